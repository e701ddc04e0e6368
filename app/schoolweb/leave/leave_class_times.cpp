/*
 * Turns free text about weekly class times into meetings and uses them to compare courses.
 * parseClassTimes walks the pattern's matches and checks that what lies between them is
 * separators, so a text is taken as a whole or not at all. isSameLeaveCourse relies on this: an
 * empty result means the times are unreadable, and it then compares the normalised texts instead.
 */
#include "app/schoolweb/leave/leave_class_times.h"

#include "app/base/normalize_spaces.h"

#include <QRegularExpression>

#include <algorithm>

namespace zota {
namespace {

constexpr qsizetype kClassTimesTextLimit = 4000;

// Explicit classes: white space includes the full-width space, digits are ASCII only.
const QRegularExpression& meetingPattern() {
  // Groups: 1 weekday, 2 and 3 start, 4 and 5 end. Minutes are limited here, but hours up to 99
  // match and are bounded in parseClassTimes.
  static const QRegularExpression pattern(
      QStringLiteral("(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday|Mon|Tue|Wed|Thu|Fri|Sat|Sun|"
                     "星期[一二三四五六日天]|[周週][一二三四五六日天])[\\s\\x{3000}]*([0-9]{1,2}):([0-5][0-9])"
                     "[\\s\\x{3000}]*[\\x{2D}\\x{2013}\\x{2014}\\x{FF0D}][\\s\\x{3000}]*([0-9]{1,2}):([0-5][0-9])"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

const QRegularExpression& separatorPattern() {
  // Matches the empty string too, so meetings may follow each other directly.
  static const QRegularExpression pattern(QStringLiteral("^[\\s\\x{3000},;\\x{FF0C}\\x{FF1B}/]*$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

bool isSeparator(QStringView text) { return separatorPattern().match(text.toString()).hasMatch(); }

int weekdayOf(const QString& word) {
  static const char* const days[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  const QString lower = word.toLower();
  for (int day = 0; day < 7; ++day) {
    if (lower.startsWith(QLatin1String(days[day]))) return day + 1;
  }
  // Chinese names are told by their last character: "周三" and "星期三" both end in the third one and
  // give 3. The two words for Sunday are merged first and give 7.
  QChar last = lower.back();
  if (last == u'天') last = u'日';
  const int found = QStringLiteral("一二三四五六日").indexOf(last);
  return found < 0 ? 0 : found + 1;
}

QString clockLabel(int minutes) {
  return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString meetingsKey(const QList<TimetableCourseMeeting>& meetings) {
  QStringList keys;
  for (const TimetableCourseMeeting& meeting : meetings) keys.append(classTimeKey(meeting));
  // Sorting makes the key independent of the order in the text. It is an order of strings, not of
  // times, which is enough for an equality test.
  keys.sort();
  return keys.join(QLatin1Char('|'));
}

}  // namespace

QList<TimetableCourseMeeting> parseClassTimes(const QString& text) {
  if (text.size() > kClassTimesTextLimit) return {};
  static const char* const labels[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  QList<TimetableCourseMeeting> meetings;
  qsizetype previousEnd = 0;
  QRegularExpressionMatchIterator matches = meetingPattern().globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    // previousEnd starts at 0, so text before the first meeting is checked as well. In "Mon
    // 8:00-9:50 and Wed 10:00-11:00" the gap " and " discards the meeting already found.
    if (!isSeparator(QStringView(text).mid(previousEnd, match.capturedStart() - previousEnd))) return {};
    const int weekday = weekdayOf(match.captured(1));
    const int start = match.captured(2).toInt() * 60 + match.captured(3).toInt();
    const int end = match.captured(4).toInt() * 60 + match.captured(5).toInt();
    // 24:00 is 1440 minutes: fine as an end, refused as a start. A meeting across midnight fails
    // start < end.
    if (weekday == 0 || start >= 1440 || end > 1440 || start >= end) return {};
    const bool known = std::any_of(meetings.begin(), meetings.end(), [&](const TimetableCourseMeeting& meeting) {
      return meeting.weekday == weekday && meeting.startMinutes == start && meeting.endMinutes == end;
    });
    if (!known) {
      TimetableCourseMeeting meeting;
      meeting.weekday = weekday;
      meeting.dayLabel = QString::fromLatin1(labels[weekday - 1]);
      meeting.startLabel = clockLabel(start);
      meeting.endLabel = clockLabel(end);
      meeting.startMinutes = start;
      meeting.endMinutes = end;
      meetings.append(meeting);
    }
    // Moved on for repeats as well, or the next gap would include the repeated meeting.
    previousEnd = match.capturedEnd();
  }
  // The first test is needed because a blank text would pass as separators alone.
  if (meetings.isEmpty() || !isSeparator(QStringView(text).mid(previousEnd))) return {};
  return meetings;
}

QString normalizeCourseText(const std::optional<QString>& text) { return text ? normalizeSpaces(*text) : QString(); }

QString classTimeKey(const TimetableCourseMeeting& meeting) {
  return QStringLiteral("%1:%2:%3").arg(meeting.weekday).arg(meeting.startMinutes).arg(meeting.endMinutes);
}

bool isSameLeaveCourse(const LeaveCourseRow& a, const LeaveCourseRow& b) {
  for (const char* name : {"code", "teacher", "type", "time"}) {
    const QString key = QString::fromLatin1(name);
    const QString x = normalizeCourseText(leaveCourseValue(a, key));
    const QString y = normalizeCourseText(leaveCourseValue(b, key));
    // Unknown never equals unknown: a course without a teacher does not even match itself.
    if (x.isEmpty() || y.isEmpty()) return false;
    if (key == u"time") {
      const QList<TimetableCourseMeeting> first = parseClassTimes(x);
      const QList<TimetableCourseMeeting> second = parseClassTimes(y);
      // If one side cannot be read as meetings, control falls through to the text comparison
      // below.
      if (!first.isEmpty() && !second.isEmpty()) {
        if (meetingsKey(first) != meetingsKey(second)) return false;
        continue;
      }
    }
    if (x != y) return false;
  }
  return true;
}

}  // namespace zota
