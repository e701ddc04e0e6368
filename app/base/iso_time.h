// ISO-8601 instants with microseconds, and campus time (a fixed UTC+8 without daylight saving).
//
// parseIsoInstant accepts exactly "YYYY-MM-DDTHH:MM:SS", an optional fraction of 1 to 9 digits, then "Z" or
// an offset "+hh:mm" / "-hh:mm" (the forms the back end sends); digits beyond microseconds are dropped
// (rounded towards the past). Anything else, including impossible dates and times, raises FormatError.
#pragma once

#include "app/base/instant.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <chrono>
#include <optional>

namespace zota {

Instant parseIsoInstant(QStringView text);
// The forms of parseIsoInstant, plus a lower-case "t" or "z", minutes without seconds ("2025-09-01T18:30Z",
// no fraction then) and offsets without the colon ("+0800"). A zone is still required. Raises FormatError.
Instant parseIsoInstantExtended(QStringView text);

// UTC with "Z" and 6 fractional digits by default: "2026-10-27T08:00:00.000000Z". fractionDigits 0 to 6
// (0 writes no "."); a non-zero offset writes the local fields followed by "+hh:mm" / "-hh:mm".
// Raises FormatError for a year outside 0 to 9999.
QString formatIsoInstant(Instant instant, int fractionDigits = 6, std::chrono::minutes offset = std::chrono::minutes(0));

// The assistant's records: UTC with "Z", always three digits of milliseconds and three more when the
// microseconds within the millisecond are not zero ("2024-03-01T08:30:00.000Z", "...:00.123456Z"). Never
// raises: a year outside 0 to 9999 is written with a sign and six digits ("+010000-01-01T...").
QString formatIsoInstantMilliseconds(Instant instant);
// The forms of parseIsoInstant, plus the same text without "Z" or an offset, which is taken as the system's
// local time. An instant whose UTC year falls outside 0 to 9999 is refused too, so that everything read can
// be written back in the four-digit form. Raises FormatError.
Instant parseIsoInstantOrLocal(QStringView text);
// A tolerant reader for stored dates: the forms of parseIsoInstantOrLocal, and also a space for the "T", a
// lower-case "t" or "z", a date alone (local midnight), minutes without seconds, offsets "+hh", "+hhmm",
// and surrounding blanks. None for anything else.
std::optional<Instant> parseIsoInstantTolerant(QStringView text);
// The local wall-clock fields of the instant without a zone designator, microseconds always
// ("2026-10-27T16:00:00.000000"); read back by parseIsoInstantOrLocal.
QString formatLocalIsoInstant(Instant instant);

// Campus wall-clock time: the fields of the instant in UTC+8, carried as a zone-less local time and used
// only for its fields, never as an instant.
using CampusTime = std::chrono::local_time<std::chrono::microseconds>;
inline constexpr std::chrono::hours kCampusUtcOffset{8};

CampusTime toCampusTime(Instant instant);
Instant fromCampusTime(CampusTime campusTime);

QDate campusDateOf(Instant instant);
// The date as "yyyy-MM-dd" (for example 2025-09-01), the year zero-padded to four digits.
QString formatIsoDate(QDate date);
// Time since campus midnight, 0 to 24 h exclusive.
std::chrono::microseconds campusTimeOfDayOf(Instant instant);
// The instant at which the campus clock shows the date and time of day.
Instant campusInstantOf(QDate date, std::chrono::microseconds timeOfDay);
// The instant at which the campus day of the date begins.
Instant campusMidnight(QDate date);

// Campus time for Qt's date types: every QDateTime the app shows or compares is in this zone, whatever the
// machine's zone is.
QTimeZone campusTimeZone();
QDateTime campusDateTime(Instant instant);

}  // namespace zota
