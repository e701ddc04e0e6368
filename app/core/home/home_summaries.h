// What the home screen's two summary cards and its date show: the next class of the timetable, the next
// course-platform deadline, their texts, tones and colours, and the date labels.
//
// Everything here is a pure function of data already held (timetable, timeline, loading flags, sign-in)
// and of the `now` the caller passes; nothing waits or fetches. Class times are campus wall-clock times
// (UTC+8); due times and the date line are shown in local time. Texts are untranslated source texts
// except the date labels, which take the AppText they are shown in.
#pragma once

#include "app/base/instant.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/lernio/screens/timeline_summary_card.h"
#include "app/schedule/model/calendar_day_rule.h"
#include "app/schedule/model/timetable_snapshot.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/text/app_enumerations.h"
#include "app/ui/text/app_text.h"
#include "app/ui/text/calendar_labels.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QColor>
#include <QDate>
#include <QMap>
#include <QString>

#include <chrono>
#include <optional>
#include <variant>

namespace zota {

struct NextCourseEntry {
  TimetableCourse course;
  TimetableCourseMeeting meeting;
  Instant start;
  Instant end;
  HomeCoursePhase status = HomeCoursePhase::future;
};

struct NextDeadlineEntry {
  LernioActivityItem item;
  Instant due;
  HomeDeadlinePhase urgency = HomeDeadlinePhase::future;
};

// A class in progress first, else the earliest start; none without a timetable or a class. The rule is
// asked at most once per date.
std::optional<NextCourseEntry> findNextCourse(const TimetableSnapshot* timetable, Instant now,
                                              const CalendarDayRule& rule);
HomeCoursePhase courseStatusAt(Instant start, Instant end, Instant now);

// The earliest open deadline; with none, the latest passed one (overdue); none without due times.
std::optional<NextDeadlineEntry> findNextDeadline(const QList<LernioActivityItem>& items, Instant now);
HomeDeadlinePhase deadlineUrgency(Instant due, Instant now);

QString courseRelativeLabel(const NextCourseEntry& entry, Instant now);
QString deadlineCountdownText(const NextDeadlineEntry& entry, Instant now);
QString compactDurationText(std::chrono::microseconds duration);
ZotaStatusKind courseBadgeTone(std::optional<HomeCoursePhase> status);

// Danger for an item flagged overdue or due before now, else primary.
QColor accentColorIfMatched(const LernioActivityItem& item, const AppThemeTokens& tokens, Instant now);
// The course's colour among the timetable's courses (keyed by courseDisplayName).
QColor courseColor(const TimetableCourse& course, const TimetableSnapshot& timetable, const AppThemeTokens& tokens);

// Date labels: English forms when the AppText is English, Chinese ones otherwise (the weekday and
// month-day forms are calendar_labels.h's).
QString homeDateLine(QDate date, const AppText& appText);
QString homeMonthLabel(QDate date, const AppText& appText);

// The contents of a home summary card (the next class, or the deadline card's empty state).
struct HomeSummaryCardContent {
  QString key;
  QString eyebrow;
  QString detail;
  QString status;
  QString timeText;
  QString headline;
  char32_t icon = 0;
  LucideWeight iconWeight = LucideWeight::w300;
  ZotaStatusKind tone = ZotaStatusKind::neutral;
  std::optional<QColor> accent;  // none: the tone's colour
  QString hint;                  // the accessibility label, as written
  bool tappable = false;
};

struct NextCourseCardInput {
  const std::optional<NextCourseEntry>& entry;
  const TimetableSnapshot* timetable;
  bool timetableLoading;
  std::optional<QString> timetableError;
  bool signedIn;
};
HomeSummaryCardContent buildNextCourseCard(const NextCourseCardInput& input, Instant now, const AppThemeTokens& tokens);

// With an entry, the timeline card's options (its tap action left to the caller); without, the empty card.
std::variant<TimelineSummaryCard::Options, HomeSummaryCardContent> buildNextDeadlineCard(
    const std::optional<NextDeadlineEntry>& entry, bool timelineLoading, bool signedIn, Instant now,
    const AppThemeTokens& tokens, const AppText& appText);

}  // namespace zota
