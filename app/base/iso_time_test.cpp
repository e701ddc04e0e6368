#include "app/base/iso_time.h"

#include "app/base/errors.h"
#include "testing/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <ctime>

namespace zota {
namespace {

using namespace std::chrono;

// 2026-10-27T08:00:00Z
constexpr qint64 kBaseSeconds = 1793088000;

Instant at(qint64 seconds, qint64 micros = 0) { return Instant(std::chrono::seconds(seconds)) + microseconds(micros); }

TEST(IsoTimeTest, ReadsTheFormsTheBackEndSends) {
  const struct {
    const char* text;
    Instant expected;
  } cases[] = {
      {"2026-10-27T08:00:00Z", at(kBaseSeconds)},
      {"2026-10-27T08:00:00.5Z", at(kBaseSeconds, 500000)},
      {"2026-10-27T08:00:00.123456Z", at(kBaseSeconds, 123456)},
      {"2026-10-27T08:00:00.123456789Z", at(kBaseSeconds, 123456)},  // beyond microseconds: dropped
      {"2026-10-27T16:00:00+08:00", at(kBaseSeconds)},
      {"2026-10-27T02:30:00-05:30", at(kBaseSeconds)},
      {"2026-10-27T08:00:00.000001+00:00", at(kBaseSeconds, 1)},
      {"2024-02-29T00:00:00Z", at(1709164800)},
      {"1969-12-31T23:59:59.999999Z", at(-1, 999999)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseIsoInstant(QString::fromLatin1(c.text)), c.expected) << c.text;
  }
}

TEST(IsoTimeTest, RefusesEverythingElse) {
  for (const char* text : {"", "2026-10-27", "2026-10-27T08:00:00", "2026-10-27 08:00:00Z", "2026-10-27t08:00:00Z",
                           "2026-10-27T08:00:00z", "2026-10-27T08:00Z", "2026-10-27T08:00:00.Z",
                           "2026-10-27T08:00:00.1234567890Z", "2026-10-27T08:00:00+0800", "2026-10-27T08:00:00+08",
                           "2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z", "2026-04-31T00:00:00Z",
                           "2026-10-27T24:00:00Z", "2026-10-27T08:60:00Z", "2026-10-27T08:00:60Z",
                           "2026-10-27T08:00:00+24:00", "2026-10-27T08:00:00Z ", " 2026-10-27T08:00:00Z",
                           "+2026-10-27T08:00:00Z", "2026-1-27T08:00:00Z", "２026-10-27T08:00:00Z"}) {
    EXPECT_THROW(parseIsoInstant(QString::fromUtf8(text)), FormatError) << text;
  }
}

TEST(IsoTimeTest, TheExtendedReaderTakesShortTimesCompactOffsetsAndLowerCaseLetters) {
  const struct {
    const char* text;
    Instant expected;
  } cases[] = {
      {"2026-10-27T08:00:00Z", at(kBaseSeconds)},
      {"2026-10-27T16:00+08:00", at(kBaseSeconds)},
      {"2026-10-27T16:00:00+0800", at(kBaseSeconds)},
      {"2026-10-27T16:00+0800", at(kBaseSeconds)},
      {"2026-10-27t08:00:00z", at(kBaseSeconds)},
      {"2026-10-27T08:00z", at(kBaseSeconds)},
      {"2026-10-27T08:00:00.25z", at(kBaseSeconds, 250000)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseIsoInstantExtended(QString::fromLatin1(c.text)), c.expected) << c.text;
  }
  // Still a zone, real fields and nothing around them.
  for (const char* text : {"2026-10-27T08:00", "2026-10-27T08:00:00", "2026-10-27T08:00.5Z", "2026-10-27T08:00:00+08",
                           "2026-10-27T08:00:00+080", "2026-10-27T08:00:00+2400", "2026-10-27 08:00Z",
                           "2026-10-27T8:00Z", "2026-10-27T08:00Z ", "2026-02-30T08:00Z", "2026-10-27T08:00:00x"}) {
    EXPECT_THROW(parseIsoInstantExtended(QString::fromLatin1(text)), FormatError) << text;
  }
}

TEST(IsoTimeTest, WritesUtcWithSixDigitsOrAsAsked) {
  const Instant instant = at(kBaseSeconds, 120034);
  EXPECT_EQ(formatIsoInstant(instant), QStringLiteral("2026-10-27T08:00:00.120034Z"));
  EXPECT_EQ(formatIsoInstant(instant, 3), QStringLiteral("2026-10-27T08:00:00.120Z"));
  EXPECT_EQ(formatIsoInstant(instant, 0), QStringLiteral("2026-10-27T08:00:00Z"));
  EXPECT_EQ(formatIsoInstant(instant, 6, hours(8)), QStringLiteral("2026-10-27T16:00:00.120034+08:00"));
  EXPECT_EQ(formatIsoInstant(instant, 0, -minutes(330)), QStringLiteral("2026-10-27T02:30:00-05:30"));
  EXPECT_EQ(formatIsoInstant(at(-1, 999999)), QStringLiteral("1969-12-31T23:59:59.999999Z"));
  EXPECT_THROW(formatIsoInstant(Instant(sys_days(year(10000) / 1 / 1))), FormatError);

  for (const Instant value : {instant, at(0), at(-86400 * 365, 7), at(253402300799, 999999)}) {
    EXPECT_EQ(parseIsoInstant(formatIsoInstant(value)), value);
  }
}

TEST(IsoTimeTest, WritesTheMillisecondFormWithMicrosecondsWhenPresent) {
  const struct {
    Instant instant;
    const char* text;
  } cases[] = {
      {at(kBaseSeconds), "2026-10-27T08:00:00.000Z"},
      {at(kBaseSeconds, 120000), "2026-10-27T08:00:00.120Z"},
      {at(kBaseSeconds, 120034), "2026-10-27T08:00:00.120034Z"},
      {at(kBaseSeconds, 1), "2026-10-27T08:00:00.000001Z"},
      {at(-1, 999999), "1969-12-31T23:59:59.999999Z"},
      {Instant(sys_days(year(0) / 1 / 1)), "0000-01-01T00:00:00.000Z"},
      {Instant(sys_days(year(10000) / 1 / 1)), "+010000-01-01T00:00:00.000Z"},
      {Instant(sys_days(year(-1) / 12 / 31)) + hours(23), "-000001-12-31T23:00:00.000Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatIsoInstantMilliseconds(c.instant), QString::fromLatin1(c.text)) << c.text;
  }
}

// The zone-less form follows the system zone.
using LocalZone = testing::ScopedTimeZone;

TEST(IsoTimeTest, ReadsZoneLessTextAsLocalTime) {
  {
    const LocalZone zone("Asia/Shanghai");
    EXPECT_EQ(parseIsoInstantOrLocal(u"2026-10-27T16:00:00"), at(kBaseSeconds));
    EXPECT_EQ(parseIsoInstantOrLocal(u"2026-10-27T16:00:00.000250"), at(kBaseSeconds, 250));
  }
  {
    const LocalZone zone("America/New_York");  // daylight saving: UTC-4 in October
    EXPECT_EQ(parseIsoInstantOrLocal(u"2026-10-27T04:00:00"), at(kBaseSeconds));
  }
  // The zoned forms are those of parseIsoInstant, whatever the local zone.
  EXPECT_EQ(parseIsoInstantOrLocal(u"2026-10-27T16:00:00+08:00"), at(kBaseSeconds));
  EXPECT_EQ(parseIsoInstantOrLocal(u"2026-10-27T08:00:00.5Z"), at(kBaseSeconds, 500000));
  for (const char16_t* text : {u"", u"2026-10-27", u"2026-10-27T08:00", u"2026-10-27T08:00:00\n", u"2026-10-27T08:00:00 ",
                               u"2026-02-30T08:00:00", u"2026-10-27T08:00:00+08", u"0000-01-01T00:00:00+00:01",
                               u"9999-12-31T23:59:59-00:01"}) {
    EXPECT_THROW(parseIsoInstantOrLocal(QString::fromUtf16(text)), FormatError) << QString::fromUtf16(text).toStdString();
  }
}

TEST(IsoTimeTest, TheTolerantReaderTakesLooserFormsAndGivesNoneForTheRest) {
  const LocalZone zone("Asia/Shanghai");
  const struct {
    const char16_t* text;
    std::optional<Instant> instant;
  } cases[] = {
      {u"2026-10-27T08:00:00.000000Z", at(kBaseSeconds)},
      {u" 2026-10-27 08:00:00z ", at(kBaseSeconds)},
      {u"2026-10-27t16:00:00.25+0800", at(kBaseSeconds, 250000)},
      {u"2026-10-27T16:00+08", at(kBaseSeconds)},
      {u"2026-10-27T16:00:00", at(kBaseSeconds)},  // local time
      {u"2026-10-28", at(kBaseSeconds + 8 * 3600)},  // local midnight
      {u"2026-10-27T08:00:00 Z", at(kBaseSeconds)},
      {u"", std::nullopt},
      {u"27.10.2026", std::nullopt},
      {u"2026-13-01", std::nullopt},
      {u"2026-10-27T25:00:00Z", std::nullopt},
      {u"2026-10-27T08:00:00+8", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseIsoInstantTolerant(QString::fromUtf16(c.text)), c.instant) << QString::fromUtf16(c.text).toStdString();
  }
}

TEST(IsoTimeTest, LocalFormHasNoZoneAndReadsBack) {
  const LocalZone zone("Asia/Shanghai");
  EXPECT_EQ(formatLocalIsoInstant(at(kBaseSeconds, 250)), "2026-10-27T16:00:00.000250");
  EXPECT_EQ(parseIsoInstantOrLocal(formatLocalIsoInstant(at(kBaseSeconds, 7))), at(kBaseSeconds, 7));
}

TEST(IsoTimeTest, CampusTimeIsUtcPlusEight) {
  // 16:00 UTC is midnight of the next campus day.
  const Instant midnight = at(kBaseSeconds + 8 * 3600);
  EXPECT_EQ(campusDateOf(midnight), QDate(2026, 10, 28));
  EXPECT_EQ(campusTimeOfDayOf(midnight), microseconds(0));
  EXPECT_EQ(campusDateOf(midnight - microseconds(1)), QDate(2026, 10, 27));
  EXPECT_EQ(campusTimeOfDayOf(midnight - microseconds(1)), hours(24) - microseconds(1));

  EXPECT_EQ(campusInstantOf(QDate(2026, 10, 27), hours(16)), at(kBaseSeconds));
  EXPECT_EQ(fromCampusTime(toCampusTime(at(kBaseSeconds, 42))), at(kBaseSeconds, 42));
  const auto fields = year_month_day(floor<days>(toCampusTime(at(kBaseSeconds))));
  EXPECT_EQ(fields, year(2026) / 10 / 27);
}

TEST(IsoTimeTest, CampusDateTimesShowTheCampusClockInEveryMachineZone) {
  const Instant instant = parseIsoInstant(QStringLiteral("2026-12-29T15:44:00Z"));
  for (const char* zone : {"UTC", "America/New_York", "Asia/Shanghai", "Pacific/Kiritimati"}) {
    const testing::ScopedTimeZone machine(zone);
    const QDateTime campus = campusDateTime(instant);
    EXPECT_EQ(campus.date(), QDate(2026, 12, 29)) << zone;
    EXPECT_EQ(campus.time(), QTime(23, 44)) << zone;
    EXPECT_EQ(campus.offsetFromUtc(), 8 * 3600) << zone;
    EXPECT_EQ(campus.toMSecsSinceEpoch(), toEpochMilliseconds(instant)) << zone;
  }
}

TEST(IsoTimeTest, IsoDatesPadEveryField) {
  EXPECT_EQ(formatIsoDate(QDate(2025, 9, 1)), u"2025-09-01");
  EXPECT_EQ(formatIsoDate(QDate(5, 1, 2)), u"0005-01-02");
  EXPECT_EQ(formatIsoDate(QDate(9999, 12, 31)), u"9999-12-31");
}

}  // namespace
}  // namespace zota
