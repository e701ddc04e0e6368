// The course index of the assistant's course-platform tools: which enrolled courses and timeline items a
// free-text question talks about. One normalisation of match texts (lower case; only a–z, 0–9 and CJK
// ideographs kept, single spaces), a whole-term matcher that treats "comp1003" and "comp 1003" alike,
// quoted names, the match keys of a course, the six-stage course matcher, and the candidate courses of a
// catalog question. Patterns keep the meaning of the assistant's other matchers: ASCII \b and \d, "." not
// matching line ends. Pure; any thread.
#pragma once

#include "app/base/instant.h"
#include "app/lernio/client/moodle_course_records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

inline constexpr qsizetype kCatalogVisibleCourseLimit = 80;

QString normalizeMatchText(const QString& text);
// "comp1003a" → "comp 1003 a".
QString splitLetterDigitRuns(const QString& text);
// Whether the needle (at least 3 characters once normalised) stands as a whole term in the haystack.
bool termMatchesText(const QString& haystack, const QString& needle);
// The normalised texts between “…”, "…", 「…」 and 『…』, in that order of styles, without repeats.
QStringList extractQuotedTexts(const QString& text);
// The first letter of every run of Latin letters: "Data Structures and Algorithms" → "dsaa".
QString courseInitials(const QString& name);
// The course's normalised match keys of at least 3 characters: names, course codes, the name without a
// bracketed suffix or a teacher in parentheses, and with trailing "(n)" peeled off one by one.
QStringList courseAliases(const MoodleCourse& course);
// The courses of the first matching stage (quoted full name, quoted short name, full name, short name,
// alias, initials), in input order; empty when no stage matches.
QList<MoodleCourse> matchCoursesToQuestion(const QString& question, const QList<MoodleCourse>& courses);

// The enrolled courses with an id, visible and not hidden, the first 80.
QList<MoodleCourse> visibleCatalogCourses(const QList<MoodleCourse>& enrolled);
// Timeline items with a course whose name is a whole term of the question, in timeline order.
QList<LernioActivityItem> timelineItemsNamedIn(const QString& question, const QList<LernioActivityItem>& timeline);
bool anyTimelineItemNamedIn(const QString& question, const QList<LernioActivityItem>& timeline);

// The year a lower-cased question asks about: last year for "去年"/"last year", else the first 20xx not after
// next year.
std::optional<int> yearOfQuestion(const QString& loweredQuestion, int currentYear);
bool mentionsPastCourses(const QString& loweredQuestion);
// By start date (else end date), keyless courses last, then by full name.
int compareCoursesByStart(const MoodleCourse& a, const MoodleCourse& b);

// What the catalog question is read against: the session's lists and the device's local time now.
struct CourseIndexInputs {
  QList<MoodleCourse> enrolled;
  QList<LernioActivityItem> timeline;
  Instant now;
};
// The candidate courses of a catalog question: named courses, else the courses of named timeline items,
// else the courses of an asked-for past year, else last semester's courses when asked, else all visible.
QList<MoodleCourse> selectCatalogCourses(const QString& question, const CourseIndexInputs& inputs);

// The runner's two classifiers of the user's message.
bool questionNamesCourse(const QString& text, const CourseIndexInputs& inputs);
// A named timeline item, or at least two quoted texts of which one is a course key and one is not.
bool questionNeedsModuleDetail(const QString& text, const CourseIndexInputs& inputs);

}  // namespace zota
