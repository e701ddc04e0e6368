/*
 * Runs the class-time parser and the course comparison on texts in English and Chinese. Parsed
 * meetings are written out as one line, so a table can state each expected result as text, with an
 * empty string for a refused input. The comparison tests start from one course and change a single
 * value or two, to show which differences count.
 */
#include "app/schoolweb/leave/leave_class_times.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// The brackets around the room make an empty one visible as "[]". No meetings give "".
QString written(const QList<TimetableCourseMeeting>& meetings) {
  QStringList rows;
  for (const TimetableCourseMeeting& m : meetings) {
    rows << QStringLiteral("%1 %2 %3 %4 %5 %6 [%7]")
                .arg(m.weekday)
                .arg(m.dayLabel, m.startLabel, m.endLabel)
                .arg(m.startMinutes)
                .arg(m.endMinutes)
                .arg(m.room);
  }
  return rows.join(QStringLiteral(" | "));
}

TEST(LeaveClassTimesTest, MeetingTextsParseOnlyWhenTheyAreWhollyMeetingsAndSeparators) {
  // 8:00 is 480 minutes and 9:50 is 590. The first three inputs and the one with full-width spaces
  // must all give this same line.
  const QString twoMeetings = QStringLiteral("1 mon 08:00 09:50 480 590 [] | 3 wed 10:00 11:50 600 710 []");
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("Mon 08:00-09:50, Wed 10:00–11:50"), twoMeetings},
      {QStringLiteral("周一 8:00-9:50；星期三 10:00 — 11:50"), twoMeetings},
      {QStringLiteral("Mon 8:00－9:50 / Wed 10:00-11:50；"), twoMeetings},
      {QStringLiteral("週日 9:00-10:00"), QStringLiteral("7 sun 09:00 10:00 540 600 []")},
      {QStringLiteral("星期天 9:00-10:00"), QStringLiteral("7 sun 09:00 10:00 540 600 []")},
      {QStringLiteral("MONDAY 8:00-9:00"), QStringLiteral("1 mon 08:00 09:00 480 540 []")},
      {QStringLiteral("Mon 8:00-9:50 (Lab)"), QString()},
      {QStringLiteral("Mon 8:00-9:50 and Wed 10:00-11:00"), QString()},
      {QStringLiteral("Mon 23:00-24:00"), QStringLiteral("1 mon 23:00 24:00 1380 1440 []")},
      {QStringLiteral("Mon 24:00-24:30"), QString()},
      {QStringLiteral("Mon 10:00-10:00"), QString()},
      {QStringLiteral("Mon 11:00-10:00"), QString()},
      {QStringLiteral("Mon 8:00-9:00, Mon 8:00-9:00"), QStringLiteral("1 mon 08:00 09:00 480 540 []")},
      // The full-width space separates like a blank, inside a meeting and between meetings.
      {QStringLiteral("周一\u30008:00\u3000-\u30009:50\u3000周三 10:00-11:50\u3000"), twoMeetings},
      // Digits are ASCII: full-width digits are no time.
      {QStringLiteral("Mon ８:00-9:50"), QString()},
      {QStringLiteral("TBA"), QString()},
      {QString(), QString()},
      {QStringLiteral("Mon 8:00-9:50 Tue"), QString()},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(written(parseClassTimes(input)), expected) << input.toStdString();

  QString longText = QStringLiteral("Mon 8:00-9:00");
  // The meeting has 13 characters, so 3,988 blanks bring the text to 4,001, one too many. Trailing
  // blanks are separators, so length is the sole reason for refusal, and chopping one makes it
  // parse.
  longText += QString(4001 - longText.size(), u' ');
  EXPECT_TRUE(parseClassTimes(longText).isEmpty());
  longText.chop(1);
  EXPECT_EQ(parseClassTimes(longText).size(), 1);
}

TEST(LeaveClassTimesTest, CoursesMatchOnNormalisedTextsAndParsedMeetings) {
  const LeaveCourseRow course{{QStringLiteral("code"), QStringLiteral("CS2301")},
                              {QStringLiteral("teacher"), QStringLiteral("Wang  Lei")},
                              {QStringLiteral("type"), QStringLiteral("Lecture")},
                              {QStringLiteral("time"), QStringLiteral("Wed 10:00-11:50, Mon 8:00-9:50")}};
  // Language, order, dash, separator and leading zero of the times differ, as do the blanks in the
  // teacher's name, yet it is the same course.
  LeaveCourseRow same = course;
  same[QStringLiteral("time")] = QStringLiteral("周一 08:00–09:50 / 周三 10:00-11:50");
  same[QStringLiteral("teacher")] = QStringLiteral(" Wang Lei ");
  EXPECT_TRUE(isSameLeaveCourse(course, same));

  LeaveCourseRow otherTime = course;
  otherTime[QStringLiteral("time")] = QStringLiteral("Mon 8:00-9:50");
  EXPECT_FALSE(isSameLeaveCourse(course, otherTime));

  LeaveCourseRow noTeacher = course;
  noTeacher[QStringLiteral("teacher")] = QString();
  // Compared with itself, so the empty teacher alone causes the refusal; an absent "type" acts the
  // same below.
  EXPECT_FALSE(isSameLeaveCourse(noTeacher, noTeacher));
  LeaveCourseRow absentType = course;
  absentType.erase(QStringLiteral("type"));
  EXPECT_FALSE(isSameLeaveCourse(absentType, absentType));

  LeaveCourseRow unparsed = course;
  // "TBA" makes both texts unreadable as meetings, so they are compared as normalised text, where
  // the double blank disappears.
  unparsed[QStringLiteral("time")] = QStringLiteral("Mon  8:00 - 9:50 TBA");
  LeaveCourseRow unparsedSingle = course;
  unparsedSingle[QStringLiteral("time")] = QStringLiteral("Mon 8:00 - 9:50 TBA");
  EXPECT_TRUE(isSameLeaveCourse(unparsed, unparsedSingle));
  // Just one side parses here, so the texts are compared, and they differ.
  EXPECT_FALSE(isSameLeaveCourse(unparsed, course));

  EXPECT_EQ(normalizeCourseText(std::nullopt), "");
  // Tab and full-width space count as white space.
  EXPECT_EQ(normalizeCourseText(QStringLiteral(" a \t b\u3000")), "a b");
  TimetableCourseMeeting meeting;
  meeting.weekday = 1;
  meeting.startMinutes = 480;
  meeting.endMinutes = 590;
  EXPECT_EQ(classTimeKey(meeting), "1:480:590");
}

}  // namespace
}  // namespace zota
