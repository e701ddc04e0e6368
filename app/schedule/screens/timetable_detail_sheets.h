// The course card and the two detail sheets the boards open: the course detail (its card, the rows and
// the teacher link) and the deadline detail (the timeline row, the rows and the step to the activity),
// with the teacher-name splitting and the teacher picker. Texts are source texts shown translated.
// UI thread only.
#pragma once

#include "app/schedule/model/week_board.h"
#include "app/schedule/screens/week_grid.h"
#include "app/ui/text/app_text.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace zota {

class Route;
struct WeekBoardContext;

// Split at ; ； ， 、 & / and line breaks (not at an ASCII comma); trimmed, without "TA课", first
// occurrence of each name kept.
QStringList splitTeacherNames(const QString& text);
// dayLabel + " " + start + "-" + end.
QString meetingTimeText(const TimetableCourseMeeting& meeting);
// "每周重复", "已选 N 周", "单独一周" or "<month day> 所在周".
// unplacedSingleWeek: the text of a single-week entry without its week (the list says "单独周").
QString repeatDescription(const FixedScheduleEntry& entry, const AppText& appText,
                          const QString& unplacedSingleWeek = QStringLiteral("单独一周"));

using TeacherHandler = std::function<void(const QStringList& names)>;
// Null when the text names nobody.
QWidget* buildTeacherLink(const QString& teacherText, TeacherHandler handler, const AppText& appText);
// The card of a list row and of the course detail's head; keys from the prefix.
QWidget* buildCourseCard(const ScheduleBoardEntry& entry, const QString& keyPrefix, bool chevron,
                         TeacherHandler teacherHandler, std::function<void()> onTap, const AppText& appText);

// The course detail's content; closes its route with the teacher names when a teacher link is tapped.
QWidget* buildCourseDetailSheet(const ScheduleBoardEntry& entry, const AppText& appText);
// The deadline detail's content; closes its route with true from the "打开 Lernio 活动详情" button.
QWidget* buildDeadlineDetailSheet(const LernioActivityItem& deadline, const AppText& appText, const AppThemeTokens& tokens);

// The two detail modals ("schedule-course-detail-modal" up to 760 x 680, "schedule-deadline-detail-modal"
// up to 640 x 620) around the sheets above.
Route* showCourseDetailSheet(const ScheduleBoardEntry& entry, QWidget* context, const AppText& appText);
Route* showDeadlineDetailSheet(const LernioActivityItem& deadline, QWidget* context, const AppText& appText,
                               const AppThemeTokens& tokens);
// "选择教师": one row per name; the route closes with the chosen name, or nothing when dismissed.
Route* showTeacherChooser(const QStringList& names, QWidget* context);

}  // namespace zota
