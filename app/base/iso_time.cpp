#include "app/base/iso_time.h"

#include "app/base/campus_minute_text.h"
#include "app/base/errors.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <optional>

namespace zota {

namespace {

using namespace std::chrono;

[[noreturn]] void refuse() { throw FormatError(QStringLiteral("Invalid ISO-8601 instant")); }

class Cursor {
 public:
  explicit Cursor(QStringView text) : text_(text) {}

  bool atEnd() const { return pos_ == text_.size(); }
  QChar peek() const { return atEnd() ? QChar() : text_[pos_]; }

  void expect(char c) {
    if (peek() != QLatin1Char(c)) refuse();
    ++pos_;
  }

  bool take(char c) {
    if (peek() != QLatin1Char(c)) return false;
    ++pos_;
    return true;
  }

  // Either case of a letter.
  bool takeLetter(char upper, bool lowerToo) {
    if (peek() != QLatin1Char(upper) && !(lowerToo && peek() == QLatin1Char(char(upper + ('a' - 'A'))))) return false;
    ++pos_;
    return true;
  }

  int digits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const QChar c = peek();
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) refuse();
      value = value * 10 + (c.unicode() - '0');
      ++pos_;
    }
    return value;
  }

  bool peekDigit() const { return peek() >= QLatin1Char('0') && peek() <= QLatin1Char('9'); }

 private:
  QStringView text_;
  qsizetype pos_ = 0;
};

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

namespace {

struct IsoFields {
  year_month_day date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  microseconds fraction{0};
  std::optional<minutes> offset;  // none: no zone was written
};

// What a reader accepts beyond "YYYY-MM-DDTHH:MM:SS[.f](Z|+hh:mm)".
struct IsoForms {
  bool zoneOptional = false;
  bool extended = false;  // lower-case "t"/"z", minutes without seconds, "+hhmm"
};

IsoFields parseIsoFields(QStringView text, IsoForms forms) {
  const bool zoneOptional = forms.zoneOptional;
  Cursor in(text);
  const int yearValue = in.digits(4);
  in.expect('-');
  const int monthValue = in.digits(2);
  in.expect('-');
  const int dayValue = in.digits(2);
  if (!in.takeLetter('T', forms.extended)) refuse();
  IsoFields fields;
  fields.hour = in.digits(2);
  in.expect(':');
  fields.minute = in.digits(2);
  const bool hasSeconds = !forms.extended || in.peek() == QLatin1Char(':');
  if (hasSeconds) {
    in.expect(':');
    fields.second = in.digits(2);
  }
  if (hasSeconds && in.take('.')) {
    int count = 0;
    qint64 micros = 0;
    while (in.peekDigit()) {
      const int digit = in.digits(1);
      if (++count > 9) refuse();
      if (count <= 6) micros = micros * 10 + digit;
    }
    if (count == 0) refuse();
    for (int i = count; i < 6; ++i) micros *= 10;
    fields.fraction = microseconds(micros);
  }
  if (in.takeLetter('Z', forms.extended)) {
    fields.offset = minutes(0);
  } else if (!(zoneOptional && in.atEnd())) {
    int sign = 0;
    if (in.take('+')) {
      sign = 1;
    } else if (in.take('-')) {
      sign = -1;
    } else {
      refuse();
    }
    const int offsetHours = in.digits(2);
    if (!(forms.extended && in.peekDigit())) in.expect(':');
    const int offsetMinutes = in.digits(2);
    if (offsetHours > 23 || offsetMinutes > 59) refuse();
    fields.offset = minutes(sign * (offsetHours * 60 + offsetMinutes));
  }
  if (!in.atEnd()) refuse();

  fields.date = year_month_day{year(yearValue), month(static_cast<unsigned>(monthValue)),
                               day(static_cast<unsigned>(dayValue))};
  if (!fields.date.ok() || fields.hour > 23 || fields.minute > 59 || fields.second > 59) refuse();
  return fields;
}

Instant utcInstantOf(const IsoFields& fields) {
  return Instant(sys_days(fields.date)) + hours(fields.hour) + minutes(fields.minute) + seconds(fields.second) +
         fields.fraction - *fields.offset;
}

}  // namespace

Instant parseIsoInstant(QStringView text) { return utcInstantOf(parseIsoFields(text, {})); }

Instant parseIsoInstantExtended(QStringView text) {
  return utcInstantOf(parseIsoFields(text, {.zoneOptional = false, .extended = true}));
}

Instant parseIsoInstantOrLocal(QStringView text) {
  const IsoFields fields = parseIsoFields(text, {.zoneOptional = true, .extended = false});
  Instant instant;
  if (fields.offset) {
    instant = utcInstantOf(fields);
  } else {
    // The standard library here has no zone database; Qt reads the system's.
    const QDate date(static_cast<int>(fields.date.year()), static_cast<int>(static_cast<unsigned>(fields.date.month())),
                     static_cast<int>(static_cast<unsigned>(fields.date.day())));
    const QTime time(fields.hour, fields.minute, fields.second);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime local = zone.isValid() ? QDateTime(date, time, zone) : QDateTime(date, time, Qt::LocalTime);
    if (!local.isValid()) refuse();
    instant = Instant(std::chrono::seconds(local.toSecsSinceEpoch())) + fields.fraction;
  }
  const int utcYear = static_cast<int>(year_month_day{floor<days>(instant)}.year());
  if (utcYear < 0 || utcYear > 9999) refuse();
  return instant;
}

QString formatIsoInstantMilliseconds(Instant instant) {
  const auto dayStart = floor<days>(instant);
  const year_month_day date{dayStart};
  const int yearValue = static_cast<int>(date.year());
  const hh_mm_ss<microseconds> time{instant - dayStart};
  const qint64 micros = time.subseconds().count();

  QString out;
  if (yearValue >= 0 && yearValue <= 9999) {
    out = QStringLiteral("%1").arg(yearValue, 4, 10, QLatin1Char('0'));
  } else {
    const int magnitude = yearValue < 0 ? -yearValue : yearValue;
    out = (yearValue < 0 ? QLatin1Char('-') : QLatin1Char('+')) + QStringLiteral("%1").arg(magnitude, 6, 10, QLatin1Char('0'));
  }
  out += QStringLiteral("-%1-%2T%3:%4:%5.%6")
             .arg(twoDigits(static_cast<int>(static_cast<unsigned>(date.month()))),
                  twoDigits(static_cast<int>(static_cast<unsigned>(date.day()))),
                  twoDigits(static_cast<int>(time.hours().count())),
                  twoDigits(static_cast<int>(time.minutes().count())),
                  twoDigits(static_cast<int>(time.seconds().count())))
             .arg(micros / 1000, 3, 10, QLatin1Char('0'));
  if (micros % 1000 != 0) out += QStringLiteral("%1").arg(micros % 1000, 3, 10, QLatin1Char('0'));
  out += QLatin1Char('Z');
  return out;
}

QString formatIsoInstant(Instant instant, int fractionDigits, minutes offset) {
  fractionDigits = std::clamp(fractionDigits, 0, 6);
  const auto local = instant + offset;
  const auto dayStart = floor<days>(local);
  const year_month_day date{dayStart};
  const int yearValue = static_cast<int>(date.year());
  if (yearValue < 0 || yearValue > 9999) throw FormatError(QStringLiteral("Instant out of range"));
  const hh_mm_ss<microseconds> time{local - dayStart};

  QString out = QStringLiteral("%1-%2-%3T%4:%5:%6")
                    .arg(yearValue, 4, 10, QLatin1Char('0'))
                    .arg(twoDigits(static_cast<int>(static_cast<unsigned>(date.month()))),
                         twoDigits(static_cast<int>(static_cast<unsigned>(date.day()))),
                         twoDigits(static_cast<int>(time.hours().count())),
                         twoDigits(static_cast<int>(time.minutes().count())),
                         twoDigits(static_cast<int>(time.seconds().count())));
  if (fractionDigits > 0) {
    const QString micros = QStringLiteral("%1").arg(time.subseconds().count(), 6, 10, QLatin1Char('0'));
    out += QLatin1Char('.') + micros.left(fractionDigits);
  }
  if (offset == minutes(0)) {
    out += QLatin1Char('Z');
  } else {
    const int total = static_cast<int>(offset.count());
    const int magnitude = total < 0 ? -total : total;
    out += (total < 0 ? QLatin1Char('-') : QLatin1Char('+')) + twoDigits(magnitude / 60) + QLatin1Char(':') +
           twoDigits(magnitude % 60);
  }
  return out;
}

CampusTime toCampusTime(Instant instant) {
  return CampusTime(instant.time_since_epoch() + duration_cast<microseconds>(kCampusUtcOffset));
}

Instant fromCampusTime(CampusTime campusTime) {
  return Instant(campusTime.time_since_epoch() - duration_cast<microseconds>(kCampusUtcOffset));
}

QString formatIsoDate(QDate date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

QDate campusDateOf(Instant instant) {
  const year_month_day date{floor<days>(toCampusTime(instant))};
  return QDate(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
               static_cast<int>(static_cast<unsigned>(date.day())));
}

microseconds campusTimeOfDayOf(Instant instant) {
  const CampusTime campus = toCampusTime(instant);
  return campus - floor<days>(campus);
}

Instant campusInstantOf(QDate date, microseconds timeOfDay) {
  const year_month_day ymd{year(date.year()), month(static_cast<unsigned>(date.month())),
                           day(static_cast<unsigned>(date.day()))};
  return fromCampusTime(CampusTime(local_days(ymd)) + timeOfDay);
}

Instant campusMidnight(QDate date) { return campusInstantOf(date, microseconds(0)); }

std::optional<Instant> parseIsoInstantTolerant(QStringView text) {
  static const QRegularExpression form(QStringLiteral(
      "^(\\d{4}-\\d{2}-\\d{2})(?:[Tt ](\\d{2}):(\\d{2})(?::(\\d{2})(\\.\\d{1,9})?)?)?\\s*"
      "(?:([Zz])|([+-])(\\d{2})(?::?(\\d{2}))?)?$"));
  const QRegularExpressionMatch match = form.match(text.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  QString normalized = match.captured(1) + u'T';
  normalized += match.hasCaptured(2) ? match.captured(2) + u':' + match.captured(3) : QStringLiteral("00:00");
  normalized += u':' + (match.hasCaptured(4) ? match.captured(4) : QStringLiteral("00"));
  normalized += match.captured(5);
  if (match.hasCaptured(6)) {
    normalized += u'Z';
  } else if (match.hasCaptured(7)) {
    normalized += match.captured(7) + match.captured(8) + u':' +
                  (match.hasCaptured(9) ? match.captured(9) : QStringLiteral("00"));
  }
  try {
    return parseIsoInstantOrLocal(normalized);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

QString formatLocalIsoInstant(Instant instant) {
  const auto seconds = floor<std::chrono::seconds>(instant);
  const qint64 micros = (instant - seconds).count();
  const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds.time_since_epoch().count(), Qt::LocalTime);
  return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'.' +
         QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0'));
}

QTimeZone campusTimeZone() {
  static const QTimeZone zone(static_cast<int>(std::chrono::seconds(kCampusUtcOffset).count()));
  return zone;
}

QDateTime campusDateTime(Instant instant) {
  return QDateTime::fromMSecsSinceEpoch(toEpochMilliseconds(instant), campusTimeZone());
}

QString campusMinuteText(Instant instant) {
  const QDate date = campusDateOf(instant);
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(campusTimeOfDayOf(instant)).count();
  return QStringLiteral("%1 %2:%3")
      .arg(formatIsoDate(date))
      .arg(int(minutes / 60), 2, 10, QLatin1Char('0'))
      .arg(int(minutes % 60), 2, 10, QLatin1Char('0'));
}

}  // namespace zota
