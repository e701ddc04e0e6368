#include "app/schedule/screens/timetable_detail_sheets.h"

#include "app/lernio/screens/timeline_summary_card.h"
#include "app/schedule/screens/timetable_board_parts.h"
#include "app/schedule/screens/timetable_page.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/accessible_node.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/titled_modal_body.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/calendar_labels.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {

namespace {

constexpr char32_t kClockGlyph = 0xE087;        // clock
constexpr char32_t kPinGlyph = 0xE111;          // map-pin
constexpr char32_t kPersonGlyph = 0xE19F;       // user

ToneText* sheetText(const QString& text, qreal size, int weight, ToneText::ColorPicker color, int maxLines = 0) {
  auto* label = new ToneText(text, size, weight, std::move(color));
  label->setWordWrap(true);
  if (maxLines > 0) label->setMaximumLines(maxLines);
  return label;
}

// A plain row that reacts to a click inside it.
class ClickRow : public QWidget {
 public:
  explicit ClickRow(std::function<void()> onTap) : onTap_(std::move(onTap)) { setCursor(Qt::PointingHandCursor); }

 protected:
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// A vertical scroll view over content that asks for the whole column up to reach: the modal sizes itself
// to its content, and what is taller scrolls.
QScrollArea* scrollingColumn(QWidget* content, int reach) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  content->setAutoFillBackground(false);  // setWidget turned it on; the sheet's surface shows through
  scroll->setMinimumHeight(std::min(content->sizeHint().height(), reach));
  return scroll;
}

// The scrolling body of a detail sheet under its titled header with the close button.
QWidget* detailSheetFrame(const QString& title, const QString& key, QWidget* content) {
  TitledModalBodyOptions options;
  options.title = title;
  options.body = scrollingColumn(content, 600);
  options.bodyPadding = QMargins(16, 8, 16, 24);
  options.showClose = true;
  auto* body = new TitledModalBody(options);
  body->setObjectName(key);
  return body;
}

constexpr int kTeacherPickerMaxHeight = 560;

void closeWith(QWidget* widget, const QVariant& result) {
  if (Route* route = Route::of(widget)) route->close(result);
}

}  // namespace

QStringList splitTeacherNames(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("\\s*(?:;|；|，|、|&|/|\\r?\\n)\\s*"));
  QStringList names;
  for (const QString& part : text.split(separators)) {
    const QString name = part.trimmed();
    if (name.isEmpty() || name == QStringLiteral("TA课") || names.contains(name)) continue;
    names.append(name);
  }
  return names;
}

QString meetingTimeText(const TimetableCourseMeeting& meeting) {
  return meeting.dayLabel + u' ' + meeting.startLabel + u'-' + meeting.endLabel;
}

QString repeatDescription(const FixedScheduleEntry& entry, const AppText& appText, const QString& unplacedSingleWeek) {
  if (entry.repeatType == TaCourseRepeatType::weekly) {
    if (!entry.activeWeekStarts) return translateAppText(appText, QStringLiteral("每周重复"));
    return translateAppText(appText, QStringLiteral("已选 %1 周").arg(entry.activeWeekStarts->size()));
  }
  if (!entry.weekStart) return translateAppText(appText, unplacedSingleWeek);
  return translateAppText(appText, formatMonthDay(*entry.weekStart, appText) + QStringLiteral(" 所在周"));
}

QWidget* buildTeacherLink(const QString& teacherText, TeacherHandler handler, const AppText& appText) {
  const QStringList names = splitTeacherNames(teacherText);
  if (names.isEmpty()) return nullptr;
  const auto tap = [names, handler] {
    if (handler) handler(names);
  };
  auto* link = new ClickRow(tap);
  link->setObjectName(QStringLiteral("schedule-teacher-link-") + teacherText);
  link->setMinimumHeight(44);
  auto* row = new QHBoxLayout(link);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addStretch(1);
  auto* text = sheetText(names.join(QStringLiteral(" · ")), 14, 700, tone::of(&AppThemeTokens::primary), 2);
  QFont font = text->font();
  font.setUnderline(true);
  text->setFont(font);
  text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(text, 0);
  row->addWidget(new LucideIconView(kPersonGlyph, 16, tone::of(&AppThemeTokens::primary)), 0, Qt::AlignVCenter);
  AccessibleNodeSpec spec;
  spec.role = QAccessible::Button;
  spec.name = translateAppText(appText, QStringLiteral("打开教师档案：") + names.join(QStringLiteral(" · ")));
  spec.press = tap;
  setAccessibleNode(link, std::move(spec));
  return link;
}

QWidget* buildCourseCard(const ScheduleBoardEntry& entry, const QString& keyPrefix, bool chevron,
                         TeacherHandler teacherHandler, std::function<void()> onTap, const AppText& appText) {
  const QColor color = entry.color;
  const auto colorPicker = [color](const AppThemeTokens&) { return color; };
  const TimetableCourseMeeting& meeting = entry.meeting;
  const QString room = meeting.room.isEmpty() ? QStringLiteral("--") : meeting.room;
  const QString suffix = entry.course.code + u'-' + QString::number(meeting.startMinutes);

  const AccentedCard accented = buildAccentedCard(color, keyPrefix + QStringLiteral("-accent-") + suffix);
  QVBoxLayout* column = accented.column;
  auto* timeRow = new QHBoxLayout;
  timeRow->setSpacing(8);
  timeRow->addWidget(new LucideIconView(kClockGlyph, 17, colorPicker));
  auto* time = sheetText(meeting.startLabel + QStringLiteral(" - ") + meeting.endLabel, 14, 600, colorPicker);
  timeRow->addWidget(time, 1);
  if (chevron) timeRow->addWidget(new LucideIconView(kLucideChevronRight, 19, tone::of(&AppThemeTokens::textTertiary)));
  column->addLayout(timeRow);
  column->addSpacing(12);
  auto* name = sheetText(entry.course.name, 16, 600, tone::of(&AppThemeTokens::textPrimary), 4);
  name->setObjectName(QStringLiteral("schedule-course-name"));
  column->addWidget(name);
  column->addSpacing(8);
  auto* placeRow = new QHBoxLayout;
  placeRow->setSpacing(4);
  placeRow->addWidget(new LucideIconView(kPinGlyph, 16, tone::of(&AppThemeTokens::textTertiary)), 0, Qt::AlignVCenter);
  placeRow->addWidget(sheetText(room, 14, 400, tone::of(&AppThemeTokens::textSecondary), 2), 1, Qt::AlignVCenter);
  if (!entry.fixedEntry && !entry.course.teacher.isEmpty()) {
    if (QWidget* link = buildTeacherLink(entry.course.teacher, std::move(teacherHandler), appText)) {
      placeRow->addSpacing(12);
      placeRow->addWidget(link, 0);
    }
  }
  column->addLayout(placeRow);

  ZotaCard* card = accented.card;
  card->setObjectName(keyPrefix + QStringLiteral("-course-") + suffix);
  if (onTap) card->setOnTap(onTap);
  AccessibleNodeSpec spec;
  spec.role = onTap ? QAccessible::Button : QAccessible::Grouping;
  spec.name = translateAppText(appText, QStringLiteral("课程：") + translateAppText(appText, entry.course.name));
  spec.value = meeting.startLabel + u'-' + meeting.endLabel + QStringLiteral("，") + room;
  spec.press = onTap;
  setAccessibleNode(card, std::move(spec));
  return card;
}

QWidget* buildCourseDetailSheet(const ScheduleBoardEntry& entry, const AppText& appText) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QPointer<QWidget> self(content);
  column->addWidget(buildCourseCard(
      entry, QStringLiteral("schedule-detail"), false,
      [self](const QStringList& names) {
        if (self) closeWith(self, names);
      },
      {}, appText));
  column->addSpacing(16);
  const TimetableCourseMeeting& meeting = entry.meeting;
  const QString unknown = translateAppText(appText, QStringLiteral("未提供"));
  const auto row = [&](const char* label, const QString& value) {
    column->addWidget(buildDetailRow(QString::fromUtf8(label), value));
  };
  row("本次时间", weekdayShortLabel(meeting.weekday, appText) + u' ' + meeting.startLabel + u'-' + meeting.endLabel);
  if (entry.fixedEntry) {
    const FixedScheduleEntry& fixed = *entry.fixedEntry;
    const bool ta = fixed.kind == FixedScheduleKind::ta;
    if (ta) row("所属课程", fixed.title + QStringLiteral(" · ") + fixed.courseCode);
    row("重复方式", repeatDescription(fixed, appText));
    row("课程类型", ta ? QStringLiteral("TA") : translateAppText(appText, QStringLiteral("日程")));
    row("本周全部上课时间", meetingTimeText(meeting));
  } else {
    const TimetableCourse& course = entry.course;
    row("课程类型", course.category.isEmpty() ? unknown : course.category);
    row("学分", course.units.isEmpty() ? unknown : course.units);
    row("节次", course.section.isEmpty() ? unknown : course.section);
    QStringList times;
    for (const TimetableCourseMeeting& each : course.meetings) times.append(meetingTimeText(each));
    row("本周全部上课时间", times.join(QStringLiteral("  /  ")));
  }
  if (!entry.course.remark.isEmpty()) row("备注", entry.course.remark);
  column->addStretch(1);
  return detailSheetFrame(QStringLiteral("课程详情"), QStringLiteral("schedule-course-detail-sheet"), content);
}

QWidget* buildDeadlineDetailSheet(const LernioActivityItem& deadline, const AppText& appText, const AppThemeTokens& tokens) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const QString due = deadlineDueLabel(deadline, appText);
  TimelineSummaryCard::Options card;
  card.item = deadline;
  card.timeText = due;
  card.statusText = deadline.overdue ? QStringLiteral("已逾期")
                                     : (deadline.typeText.trimmed().isEmpty() ? QStringLiteral("待完成")
                                                                              : deadline.typeText.trimmed());
  card.accentColor = deadlineColor(deadline, tokens);
  card.hint = QStringLiteral("打开 Lernio 活动详情");
  auto* summary = new TimelineSummaryCard(card);
  summary->setObjectName(QStringLiteral("schedule-detail-deadline-card"));
  column->addWidget(summary);
  column->addSpacing(16);
  column->addWidget(buildDetailRow(QStringLiteral("截止时间"), due));
  column->addWidget(buildDetailRow(QStringLiteral("状态"), deadline.overdue ? QStringLiteral("已逾期") : deadline.typeText));
  if (!deadline.description.isEmpty()) column->addWidget(buildDetailRow(QStringLiteral("说明"), deadline.description));
  column->addSpacing(4 + 12);
  QPointer<QWidget> self(content);
  auto* open = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("打开 Lernio 活动详情"), [self] {
    if (self) closeWith(self, true);
  });
  open->setObjectName(QStringLiteral("schedule-deadline-open-lernio"));
  column->addWidget(open);
  column->addStretch(1);
  return detailSheetFrame(QStringLiteral("DDL详情"), QStringLiteral("schedule-deadline-detail-sheet"), content);
}

Route* showCourseDetailSheet(const ScheduleBoardEntry& entry, QWidget* context, const AppText& appText) {
  ZotaAdaptiveModalOptions options;
  options.maxWidth = 760;
  options.maxHeight = 680;
  options.semanticTitle = QStringLiteral("课程详情");
  options.frameKey = QStringLiteral("schedule-course-detail-modal");
  return showZotaAdaptiveModal([entry, appText](QWidget*, ZotaAdaptiveModalPresentation) {
    return buildCourseDetailSheet(entry, appText);
  }, context, options);
}

Route* showDeadlineDetailSheet(const LernioActivityItem& deadline, QWidget* context, const AppText& appText,
                               const AppThemeTokens& tokens) {
  ZotaAdaptiveModalOptions options;
  options.maxWidth = 640;
  options.maxHeight = 620;
  options.semanticTitle = QStringLiteral("DDL详情");
  options.frameKey = QStringLiteral("schedule-deadline-detail-modal");
  return showZotaAdaptiveModal([deadline, appText, tokens](QWidget*, ZotaAdaptiveModalPresentation) {
    return buildDeadlineDetailSheet(deadline, appText, tokens);
  }, context, options);
}

Route* showTeacherChooser(const QStringList& names, QWidget* context) {
  ZotaAdaptiveModalOptions options;
  options.maxWidth = 460;
  options.maxHeight = kTeacherPickerMaxHeight;
  options.semanticTitle = QStringLiteral("选择教师");
  options.frameKey = QStringLiteral("schedule-teacher-picker");
  return showZotaAdaptiveModal([names](QWidget*, ZotaAdaptiveModalPresentation presentation) {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    QPointer<QWidget> self(list);
    for (const QString& name : names) {
      auto* row = new ClickRow([self, name] {
        if (self) closeWith(self, name);
      });
      row->setObjectName(QStringLiteral("schedule-teacher-option-") + name);
      row->setMinimumHeight(48);
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(sheetText(name, 15, 400, tone::of(&AppThemeTokens::textPrimary)), 1);
      layout->addWidget(new LucideIconView(kLucideChevronRight, 18, tone::of(&AppThemeTokens::textTertiary)));
      AccessibleNodeSpec spec;
      spec.role = QAccessible::Button;
      spec.name = name;
      setAccessibleNode(row, std::move(spec));
      column->addWidget(row);
    }
    TitledModalBodyOptions body;
    body.presentation = presentation;
    body.title = QStringLiteral("选择教师");
    body.icon = kPersonGlyph;
    // Thirty names do not fit in 560 px: they scroll below the header (about 60 px with its padding).
    body.body = scrollingColumn(list, kTeacherPickerMaxHeight - 100);
    return new TitledModalBody(body);
  }, context, options);
}

}  // namespace zota
