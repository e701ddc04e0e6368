#include "app/schedule/screens/list_board.h"

#include "app/base/iso_time.h"
#include "app/schedule/screens/timetable_board_parts.h"
#include "app/schedule/screens/timetable_detail_sheets.h"
#include "app/schedule/screens/timetable_page.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/accessible_node.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/notices/status_badge.h"
#include "app/ui/text/calendar_labels.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {

namespace {

ToneText* listText(const QString& text, qreal size, int weight, ToneText::ColorPicker color, int maxLines) {
  auto* label = new ToneText(text, size, weight, std::move(color));
  label->setWordWrap(true);
  label->setMaximumLines(maxLines);
  return label;
}

}  // namespace

QWidget* buildDeadlineCard(const LernioActivityItem& deadline, const QString& key, std::function<void()> onTap,
                           const AppText& appText, const AppThemeTokens& tokens) {
  const QColor color = deadlineColor(deadline, tokens);
  const auto colorPicker = [color](const AppThemeTokens&) { return color; };
  const QString due = deadlineDueLabel(deadline, appText);
  const AccentedCard accented = buildAccentedCard(color, {}, 96);
  QVBoxLayout* column = accented.column;
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  top->addWidget(new LucideIconView(kDeadlineGlyph, 17, colorPicker), 0, Qt::AlignTop);
  top->addWidget(listText(due, 14, 600, colorPicker, 2), 1);
  top->addWidget(new LucideIconView(kLucideChevronRight, 19, tone::of(&AppThemeTokens::textTertiary)), 0, Qt::AlignTop);
  column->addLayout(top);
  column->addSpacing(12);
  column->addWidget(listText(deadline.name, 16, 600, tone::of(&AppThemeTokens::textPrimary), 4));
  column->addSpacing(8);
  column->addWidget(listText(deadline.courseName.isEmpty() ? QStringLiteral("DDL") : deadline.courseName, 14, 400,
                             tone::of(&AppThemeTokens::textSecondary), 2));

  ZotaCard* card = accented.card;
  card->setObjectName(key);
  card->setOnTap(onTap);
  AccessibleNodeSpec spec;
  spec.role = QAccessible::Button;
  spec.name = translateAppText(appText, QStringLiteral("截止时间 ") + due);
  spec.value = QStringLiteral("DDL：") + deadline.name;
  spec.press = std::move(onTap);
  setAccessibleNode(card, std::move(spec));
  return card;
}

QWidget* buildListDaySection(const ListDayInputs& inputs, TimetablePageState& state, const WeekBoardContext& context,
                             const WeekGridActions& actions) {
  const QString dateKey = inputs.day.toString(QStringLiteral("yyyy-MM-dd"));
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("schedule-list-day-") + dateKey);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  const bool today = inputs.day == campusDateOf(state.now());
  const std::optional<TodayAccentColors> colors = today ? context.today : std::nullopt;
  auto* title = new ToneText(weekdayShortLabel(inputs.day.dayOfWeek(), context.appText) + u' ' + monthDaySlash(inputs.day), 15, 600,
                             colors ? ToneText::ColorPicker([accent = colors->accent](const AppThemeTokens&) { return accent; })
                                    : tone::of(&AppThemeTokens::textPrimary));
  if (today) title->setObjectName(QStringLiteral("schedule-list-today-title"));
  column->addWidget(title);
  column->addSpacing(12);

  QList<ScheduleBoardEntry> entries = inputs.entries;
  std::stable_sort(entries.begin(), entries.end(), [](const ScheduleBoardEntry& a, const ScheduleBoardEntry& b) {
    return a.meeting.startMinutes < b.meeting.startMinutes;
  });
  QList<LernioActivityItem> deadlines = inputs.deadlines;
  std::stable_sort(deadlines.begin(), deadlines.end(), [](const LernioActivityItem& a, const LernioActivityItem& b) {
    return a.dueAt.value_or(Instant{}) < b.dueAt.value_or(Instant{});
  });
  const bool more = !inputs.exams.isEmpty() || !entries.isEmpty() || !deadlines.isEmpty();

  if (!inputs.dayLabel.isEmpty()) {
    auto* badge = new StatusBadge(inputs.dayLabel, ZotaStatusKind::warning, kPalmGlyph);
    badge->setObjectName(QStringLiteral("schedule-list-day-label-") + dateKey);
    column->addWidget(badge, 0, Qt::AlignLeft);
    if (more) column->addSpacing(12);
  }
  if (!inputs.exams.isEmpty()) {
    column->addWidget(buildExamSection(inputs.exams, false, context.appText));
    if (!entries.isEmpty() || !deadlines.isEmpty()) column->addSpacing(12);
  }
  const std::optional<CourseFocusRequest>& focus = state.courseFocus();
  for (int i = 0; i < entries.size(); ++i) {
    const ScheduleBoardEntry entry = entries[i];
    QWidget* card = buildCourseCard(entry, QStringLiteral("schedule-list-") + dateKey, true, actions.openTeachers, {},
                                    context.appText);
    if (auto* zota = qobject_cast<ZotaCard*>(card)) {
      QPointer<QWidget> guard(card);
      zota->setOnTap([guard, open = actions.openCourse, entry] {
        if (guard && open) open(entry, guard);
      });
    }
    if (inputs.isCurrentPage && isFocusedCourseEntry(focus, entry)) {
      card->setObjectName(QStringLiteral("schedule-focused-course-block"));
    }
    column->addWidget(card);
    if (i + 1 < entries.size() || !deadlines.isEmpty()) column->addSpacing(12);
  }
  for (int i = 0; i < deadlines.size(); ++i) {
    const LernioActivityItem deadline = deadlines[i];
    auto* holder = new QWidget;
    QPointer<QWidget> guard(holder);
    QWidget* card = buildDeadlineCard(
        deadline, QStringLiteral("schedule-list-%1-deadline-%2").arg(dateKey).arg(deadline.id),
        [guard, open = actions.openDeadline, deadline] {
          if (guard && open) open(deadline, guard);
        },
        context.appText, context.tokens);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(card);
    column->addWidget(holder);
    if (i + 1 < deadlines.size()) column->addSpacing(12);
  }
  if (inputs.dayLabel.isEmpty() && !more) {
    auto* empty = new ToneText(QStringLiteral("无安排"), 14, 400, tone::of(&AppThemeTokens::textSecondary));
    empty->setObjectName(QStringLiteral("schedule-list-empty-") + dateKey);
    column->addWidget(empty);
  }
  return section;
}

QWidget* buildListBoard(const WeekBoardData& board, TimetablePageState& state, const WeekBoardContext& context,
                        bool isCurrentPage, double viewportHeight, const WeekGridActions& actions) {
  auto* widget = new QWidget;
  widget->setObjectName(QStringLiteral("schedule-mac-agenda-board"));
  AccessibleNodeSpec spec;
  spec.name = translateAppText(context.appText, QStringLiteral("课表竖表视图"));
  setAccessibleNode(widget, std::move(spec));
  auto* column = new QVBoxLayout(widget);
  column->setContentsMargins(0, 24, 0, 0);
  column->setSpacing(24);
  const bool showDeadlines = context.sources.showDeadlines && state.showDeadlines();
  const QDate today = campusDateOf(state.now());
  QWidget* todaySection = nullptr;
  for (const QDate& day : board.days) {
    const int weekday = day.dayOfWeek();
    ListDayInputs inputs;
    inputs.day = day;
    inputs.isCurrentPage = isCurrentPage;
    if (showDeadlines) inputs.deadlines = board.deadlinesByWeekday.value(weekday);
    inputs.exams = board.examsByWeekday.value(weekday);
    inputs.dayLabel = board.holidayLabels.value(weekday);
    inputs.entries = board.entriesByWeekday.value(weekday);
    QWidget* section = buildListDaySection(inputs, state, context, actions);
    if (isCurrentPage && day == today) todaySection = section;
    column->addWidget(section);
  }
  const bool weekOfNow = !board.days.isEmpty() && today.addDays(1 - today.dayOfWeek()) == board.days.first();
  auto* trailing = new QWidget;
  trailing->setObjectName(QStringLiteral("schedule-list-trailing-space"));
  trailing->setFixedHeight(int(std::lround(weekOfNow ? std::max(24.0, 0.62 * viewportHeight) : 24.0)));
  column->addWidget(trailing);
  column->addStretch(1);

  if (isCurrentPage && board.days.value(0) == state.selectedWeek()) {
    QPointer<QWidget> target = todaySection ? todaySection : widget;
    state.requestListScrollToToday([target, scrollIntoView = context.scrollIntoView] {
      if (target && scrollIntoView) scrollIntoView(target);
    });
  }
  return widget;
}

}  // namespace zota
