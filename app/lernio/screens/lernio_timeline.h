// The Lernio dashboard's timeline rules and the tab's course listing rules, kept apart from the widgets so
// that the windows, orders, headings and remaining-time texts are plain functions of their inputs.
//
// "Local time" is campus time (fixed UTC+8): due dates, headings and the month windows all follow the
// campus calendar, whatever zone the machine is in.
#pragma once

#include "app/base/instant.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/settings/course_display_settings.h"
#include "app/ui/text/app_text.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace zota {

enum class TimelineDateFilter { all, overdue, next7Days, next30Days, next3Months, next6Months };
enum class TimelineSortMode { byDates, byCourses };

inline constexpr TimelineDateFilter kTimelineDateFilters[] = {
    TimelineDateFilter::all,         TimelineDateFilter::overdue,     TimelineDateFilter::next7Days,
    TimelineDateFilter::next30Days,  TimelineDateFilter::next3Months, TimelineDateFilter::next6Months};
inline constexpr TimelineSortMode kTimelineSortModes[] = {TimelineSortMode::byDates, TimelineSortMode::byCourses};

// The stored names ("all", "next7Days", "byCourses", ...) and the source labels ("全部", "按课程排序", ...).
QString timelineDateFilterName(TimelineDateFilter filter);
QString timelineDateFilterLabel(TimelineDateFilter filter);
std::optional<TimelineDateFilter> timelineDateFilterNamed(const QString& name);
QString timelineSortModeName(TimelineSortMode mode);
QString timelineSortModeLabel(TimelineSortMode mode);
std::optional<TimelineSortMode> timelineSortModeNamed(const QString& name);

// The inclusive end of a windowed filter as seen at `now`; none for all and overdue. The month windows end
// at campus midnight of the same day number months later, an overflowing day carried into the next month.
std::optional<Instant> timelineWindowEnd(TimelineDateFilter filter, Instant now);
bool timelineEventPasses(const LernioActivityItem& item, TimelineDateFilter filter, Instant now);

// "无日期", "已逾期", "5h 7m" up to 48 hours left, then whole days rounded up ("3 天"). Source texts.
QString timelineRemainingText(const LernioActivityItem& item, Instant now);
// Due before now, or flagged overdue by the platform: drawn in the danger colour.
bool isTimelineEventLate(const LernioActivityItem& item, Instant now);
// The trimmed course name, or "未知课程".
QString timelineCourseLabel(const LernioActivityItem& item);

struct TimelineHeadingRow {
  QString label;
};
using TimelineRow = std::variant<TimelineHeadingRow, LernioActivityItem>;

// Filters, orders and groups the events under headings: due dates ("无日期", "March 2, 2027" in English,
// "2027年3月2日" otherwise) by date, course labels by course.
QList<TimelineRow> buildTimelineRows(const QList<LernioActivityItem>& events, TimelineDateFilter filter,
                                     TimelineSortMode mode, Instant now, const AppText& appText);
// The card's time line: "Mar 2, 2027, 08:00" / "2027年3月2日 08:00", else the platform's text, else
// "无时间信息" (translated).
QString timelineTimeText(const LernioActivityItem& item, const AppText& appText);

// Courses in the saved order first, then the others in site order; hidden ones left out unless asked.
QList<MoodleCourse> visibleCourses(const CourseDisplaySettings& settings, const QList<MoodleCourse>& courses,
                                   bool includeHidden = false);
// The custom name, else (when preferred and not empty) the short name, else the full name.
QString lernioCourseTitle(const CourseDisplaySettings& settings, const MoodleCourse& course,
                          bool preferShortName = false);

// What the tab's width and the pane flag decide.
struct LernioLayout {
  bool wide = false;               // 880 px and up
  bool compactWindow = false;      // 699 px and less
  bool paneShown = false;          // the side pane with the rail
  bool drawerAvailable = false;    // narrow layouts open the rail in a drawer
  bool topBarRefreshShown = false; // the dashboard's own refresh button
};
inline constexpr int kLernioWideMinWidth = 880;
inline constexpr int kLernioPaneWidth = 240;
LernioLayout lernioLayoutFor(int width, bool navigationPaneVisible);

}  // namespace zota
