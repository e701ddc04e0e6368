#include "app/settings/fixed_schedule_entry.h"

#include "app/base/account_id.h"
#include "app/base/iso_time.h"
#include "app/base/sha256.h"
#include "app/base/uuid_text.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace zota {

namespace {

const QString kInvalidWeeks = QStringLiteral("日程适用周无效");
constexpr int kMaxActiveWeeks = 520;

const Json* present(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The text form of a member: a text itself, other values as written; empty when missing or null.
QString textForm(const Json& object, const char* key) {
  const Json* value = present(object, key);
  if (!value) return QString();
  if (value->is_string()) return qStringOf(value->get<std::string>());
  if (value->is_number_float()) {
    const double number = value->get<double>();
    // Integral reals keep their ".0", as the apps that wrote these records print them.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
      return QString::number(qint64(number)) + QStringLiteral(".0");
    }
    return QString::number(number, 'g', 17);
  }
  return qStringOf(value->dump());
}

// A number member truncated toward zero; FixedEntryTypeError for another type.
std::optional<qint64> truncatedNumber(const Json& object, const char* key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) throw FixedEntryTypeError(QStringLiteral("Invalid entry field: ") + QLatin1String(key));
  if (auto integer = jsonInt64(*value)) return integer;
  const double number = value->get<double>();
  if (!std::isfinite(number) || std::fabs(number) > 9e15) {
    throw FixedEntryTypeError(QStringLiteral("Invalid entry field: ") + QLatin1String(key));
  }
  return qint64(std::trunc(number));
}

int clampToInt(qint64 value) { return int(std::clamp<qint64>(value, INT_MIN, INT_MAX)); }

// "yyyy-MM-dd", or a date-time at local midnight with optional fraction. None when malformed.
struct ParsedDay {
  QDate date;
  bool midnight = true;
};

std::optional<ParsedDay> parseDayText(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|[+-]\d{2}:?\d{2})?)?$)"));
  const auto match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
  if (!date.isValid()) return std::nullopt;
  if (match.captured(4).isEmpty()) return ParsedDay{date, true};
  const int hour = match.captured(4).toInt();
  const int minute = match.captured(5).toInt();
  const int second = match.captured(6).isEmpty() ? 0 : match.captured(6).toInt();
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const bool fractionZero = match.captured(7).isEmpty() || match.captured(7).count(QLatin1Char('0')) == match.captured(7).size();
  if (!match.captured(8).isEmpty()) {
    // An instant: its campus date.
    try {
      QString normalized = text;
      normalized.replace(QLatin1Char(' '), QLatin1Char('T'));
      const Instant instant = parseIsoInstant(normalized);
      return ParsedDay{campusDateOf(instant), false};
    } catch (const FormatError&) {
      return std::nullopt;
    }
  }
  return ParsedDay{date, hour == 0 && minute == 0 && second == 0 && fractionZero};
}

QString midnightText(QDate date) { return formatIsoDate(date) + QStringLiteral("T00:00:00.000"); }

qint64 weekStartMillis(const std::optional<QDate>& date) {
  if (!date) return 0;
  return date->startOfDay(campusTimeZone()).toMSecsSinceEpoch();
}

Json baseJson(const FixedScheduleEntry& entry, bool recordForm) {
  Json json = Json::object();
  json["id"] = utf8Of(entry.id);
  if (entry.activeWeekStarts) json["activeWeekStarts"] = activeWeeksToJson(*entry.activeWeekStarts);
  json["title"] = utf8Of(entry.title);
  json["location"] = utf8Of(entry.location);
  json["weekday"] = entry.weekday;
  json["startMinutes"] = entry.startMinutes;
  json["endMinutes"] = entry.endMinutes;
  json["repeatType"] = entry.repeatType == TaCourseRepeatType::singleWeek ? "singleWeek" : "weekly";
  if (entry.weekStart) {
    json["weekStart"] = utf8Of(recordForm ? formatIsoDate(*entry.weekStart) : midnightText(*entry.weekStart));
  } else {
    json["weekStart"] = nullptr;
  }
  if (!recordForm) json["revision"] = entry.revision;
  json["kind"] = entry.kind == FixedScheduleKind::ta ? "ta" : "schedule";
  json["courseKey"] = utf8Of(entry.courseKey);
  json["courseCode"] = utf8Of(entry.courseCode);
  json["semesterId"] = utf8Of(entry.semesterId);
  return json;
}

}  // namespace

Json fixedEntryToJson(const FixedScheduleEntry& entry) { return baseJson(entry, false); }
Json fixedEntryToRecord(const FixedScheduleEntry& entry) { return baseJson(entry, true); }

Json activeWeeksToJson(const QList<QDate>& dates) {
  QList<QDate> sorted = dates;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  Json list = Json::array();
  for (const QDate& date : sorted) list.push_back(utf8Of(formatIsoDate(date)));
  return list;
}

QDate mondayOfWeek(QDate date) { return date.addDays(1 - date.dayOfWeek()); }

std::optional<QList<QDate>> parseActiveWeekStarts(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_array() || value.size() > size_t(kMaxActiveWeeks)) throw FormatError(kInvalidWeeks);
  QList<QDate> dates;
  for (const Json& item : value) {
    if (!item.is_string()) throw FormatError(kInvalidWeeks);
    const auto day = parseDayText(qStringOf(item.get<std::string>()));
    if (!day || !day->midnight || day->date.dayOfWeek() != 1 || day->date.year() < 1 || day->date.year() > 9999) {
      throw FormatError(kInvalidWeeks);
    }
    dates.append(day->date);
  }
  std::sort(dates.begin(), dates.end());
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  return dates;
}

QString derivedEntryId(const Json& object) {
  Json map = Json::object();
  map["title"] = utf8Of(textForm(object, "title"));
  map["location"] = utf8Of(textForm(object, "location"));
  map["weekday"] = truncatedNumber(object, "weekday").value_or(1);
  map["startMinutes"] = truncatedNumber(object, "startMinutes").value_or(480);
  map["endMinutes"] = truncatedNumber(object, "endMinutes").value_or(530);
  const QString repeat = textForm(object, "repeatType");
  map["repeatType"] = utf8Of(present(object, "repeatType") ? repeat : QStringLiteral("weekly"));
  map["weekStart"] = utf8Of(textForm(object, "weekStart"));
  if (const Json* weeks = present(object, "activeWeekStarts")) {
    map["activeWeekStarts"] = activeWeeksToJson(parseActiveWeekStarts(*weeks).value_or(QList<QDate>{}));
  }
  QByteArray digest = sha256(toJsonBytes(map)).first(16);
  digest[6] = char((digest[6] & 0x0F) | 0x50);
  digest[8] = char((digest[8] & 0x3F) | 0x80);
  return formatUuid(digest);
}

FixedScheduleEntry parseFixedEntry(const Json& object) {
  if (!object.is_object()) throw FixedEntryTypeError(QStringLiteral("Invalid entry"));
  FixedScheduleEntry entry;
  entry.repeatType =
      textForm(object, "repeatType") == u"singleWeek" ? TaCourseRepeatType::singleWeek : TaCourseRepeatType::weekly;
  entry.weekday = clampToInt(truncatedNumber(object, "weekday").value_or(1));
  entry.startMinutes = clampToInt(truncatedNumber(object, "startMinutes").value_or(480));
  entry.endMinutes = clampToInt(truncatedNumber(object, "endMinutes").value_or(530));
  if (entry.weekday < 1 || entry.weekday > 7) throw FormatError(QStringLiteral("TA课 weekday 超出范围"));
  if (entry.startMinutes >= entry.endMinutes) throw FormatError(QStringLiteral("TA课结束时间必须晚于开始时间"));
  entry.revision = std::max<qint64>(0, truncatedNumber(object, "revision").value_or(0));
  const QString id = textForm(object, "id").trimmed();
  entry.id = id.isEmpty() ? derivedEntryId(object) : id;
  entry.title = textForm(object, "title");
  entry.location = textForm(object, "location");
  const auto weeks = object.find("activeWeekStarts");
  entry.activeWeekStarts = parseActiveWeekStarts(weeks == object.end() ? Json() : *weeks);
  const QString weekStart = textForm(object, "weekStart");
  if (!weekStart.isEmpty()) {
    const auto day = parseDayText(weekStart);
    if (!day) throw FormatError(QStringLiteral("日程时间无效"));
    entry.weekStart = mondayOfWeek(day->date);
  }
  const Json* kind = present(object, "kind");
  entry.kind = kind && *kind == "ta" ? FixedScheduleKind::ta : FixedScheduleKind::schedule;
  entry.courseKey = textForm(object, "courseKey");
  entry.courseCode = textForm(object, "courseCode");
  entry.semesterId = textForm(object, "semesterId");
  if (kind && !(*kind == "ta" || *kind == "schedule")) throw FormatError(QStringLiteral("未知日程类型"));
  validateFixedEntry(entry);
  return entry;
}

void validateFixedEntry(const FixedScheduleEntry& entry) {
  if (entry.activeWeekStarts) {
    if (entry.activeWeekStarts->size() > kMaxActiveWeeks) throw FormatError(kInvalidWeeks);
    for (const QDate& date : *entry.activeWeekStarts) {
      if (!date.isValid() || date.dayOfWeek() != 1 || date.year() < 1 || date.year() > 9999) {
        throw FormatError(kInvalidWeeks);
      }
    }
  }
  if (entry.weekday < 1 || entry.weekday > 7 || entry.startMinutes < 0 || entry.endMinutes > 1440 ||
      entry.startMinutes >= entry.endMinutes) {
    throw FormatError(QStringLiteral("日程时间无效"));
  }
  const bool anyCourse = !entry.courseKey.isEmpty() || !entry.courseCode.isEmpty() || !entry.semesterId.isEmpty();
  const bool allCourse = !entry.courseKey.isEmpty() && !entry.courseCode.isEmpty() && !entry.semesterId.isEmpty();
  if (entry.kind == FixedScheduleKind::ta && !allCourse) throw FormatError(QStringLiteral("TA 必须关联课程"));
  if (entry.kind == FixedScheduleKind::schedule && anyCourse) {
    throw FormatError(QStringLiteral("普通日程不能携带课程关联"));
  }
}

QList<FixedScheduleEntry> parseEntryRecords(const Json& records) {
  QList<FixedScheduleEntry> entries;
  if (!records.is_object()) return entries;
  for (const auto& item : records.items()) {
    if (item.key().rfind("entry:", 0) != 0) continue;
    if (!item.value().is_object()) throw FixedEntryTypeError(QStringLiteral("Invalid entry record"));
    entries.append(parseFixedEntry(item.value()));
  }
  return entries;
}

bool entryOccursInWeek(const FixedScheduleEntry& entry, QDate date) {
  const QDate monday = mondayOfWeek(date);
  if (entry.repeatType == TaCourseRepeatType::weekly) {
    return !entry.activeWeekStarts || entry.activeWeekStarts->contains(monday);
  }
  return entry.weekStart && mondayOfWeek(*entry.weekStart) == monday;
}

bool sameDate(const std::optional<QDate>& a, const std::optional<QDate>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

QString fixedEntryScheduleKey(const FixedScheduleEntry& entry) {
  return entry.kind == FixedScheduleKind::ta ? entry.courseCode : QStringLiteral("ta:") + entry.id;
}

QString formatMinutesOfDay(int minutesOfDay) {
  const int minutes = std::max(0, minutesOfDay);
  return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0'));
}

QString fixedEntryTimeRange(const FixedScheduleEntry& entry) {
  return formatMinutesOfDay(entry.startMinutes) + u'-' + formatMinutesOfDay(entry.endMinutes);
}

QString fixedEntryTitle(const FixedScheduleEntry& entry) {
  const QString title = entry.title.trimmed();
  if (!title.isEmpty()) return title;
  return entry.kind == FixedScheduleKind::ta ? QStringLiteral("TA") : QStringLiteral("日程");
}

QList<FixedScheduleEntry> sortFixedEntries(QList<FixedScheduleEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const FixedScheduleEntry& a, const FixedScheduleEntry& b) {
    const auto rank = [](const FixedScheduleEntry& e) { return e.repeatType == TaCourseRepeatType::weekly ? 0 : 1; };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (weekStartMillis(a.weekStart) != weekStartMillis(b.weekStart)) {
      return weekStartMillis(a.weekStart) < weekStartMillis(b.weekStart);
    }
    if (a.weekday != b.weekday) return a.weekday < b.weekday;
    if (a.startMinutes != b.startMinutes) return a.startMinutes < b.startMinutes;
    return a.id < b.id;  // UTF-16 code units
  });
  return entries;
}

FixedScheduleEntry copyFixedEntry(const FixedScheduleEntry& entry, std::optional<QString> title,
                                  std::optional<QList<QDate>> activeWeekStarts, std::optional<qint64> revision,
                                  std::optional<QString> courseCode) {
  FixedScheduleEntry copy = entry;
  if (title) copy.title = *title;
  if (activeWeekStarts) copy.activeWeekStarts = *activeWeekStarts;
  if (revision) copy.revision = *revision;
  if (courseCode) copy.courseCode = *courseCode;
  return copy;
}

bool sameActiveWeeks(const std::optional<QList<QDate>>& a, const std::optional<QList<QDate>>& b) {
  if (!a || !b) return !a && !b;
  return activeWeeksToJson(*a) == activeWeeksToJson(*b);
}

bool sameEntryContent(const FixedScheduleEntry& a, const FixedScheduleEntry& b) {
  return a.kind == b.kind && a.courseKey == b.courseKey && a.courseCode == b.courseCode &&
         a.semesterId == b.semesterId && a.title == b.title && a.location == b.location && a.weekday == b.weekday &&
         a.startMinutes == b.startMinutes && a.endMinutes == b.endMinutes && a.repeatType == b.repeatType &&
         sameDate(a.weekStart, b.weekStart) && sameActiveWeeks(a.activeWeekStarts, b.activeWeekStarts);
}

QString taCourseStorageKey(QStringView id) { return QStringLiteral("zota.ta_courses.v1.") + accountDigest(id); }

QString previousTaCourseStorageKey(QStringView id) {
  return QStringLiteral("schedule.ta_courses.v2.") +
         QString::fromLatin1(normalizeAccountId(id).toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

QString newFixedEntryId() { return newRandomUuid(); }

}  // namespace zota
