#include "app/schedule/screens/fixed_schedule_editor.h"

#include "app/base/clock.h"
#include "app/base/iso_time.h"
#include "app/schedule/model/course_colors.h"
#include "app/schedule/screens/week_chooser.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/editor_sheet.h"
#include "app/ui/kit/form_section.h"
#include "app/ui/kit/labeled_value_row.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/titled_modal_body.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_date_picker.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/kit/zota_sheet_header.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/mail_date_format.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace zota {
namespace {


const char* const kWeekdayNames[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};

QString repeatName(TaCourseRepeatType repeat) {
  return repeat == TaCourseRepeatType::weekly ? QStringLiteral("每周") : QStringLiteral("单独一周");
}

QDate campusToday() { return campusDateOf(systemClock().now()); }

// The date picker over the whole range it can show, today's campus date marked.
Route* showDatePickerAt(QWidget* context, QDate initial, const QString& helpText) {
  return showZotaDatePicker(context, {.initialDate = initial,
                                      .firstDate = QDate(1, 1, 1),
                                      .lastDate = QDate(9999, 12, 31),
                                      .helpText = helpText,
                                      .today = campusToday()});
}

// A tappable row's value: the text and a chevron.
QWidget* chevronValue(ToneText** text) {
  auto* value = new QWidget;
  auto* line = new QHBoxLayout(value);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(4);
  *text = new ToneText(QString(), 16, 400, tone::of(&AppThemeTokens::textSecondary));
  (*text)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  line->addWidget(*text, 1);
  line->addWidget(new LucideIconView(kLucideChevronRight, 18, tone::of(&AppThemeTokens::textTertiary)), 0, Qt::AlignVCenter);
  return value;
}

ZotaMenuButton* menuButton(const QString& key, QList<std::pair<int, QString>> items) {
  auto* button = new ZotaMenuButton([items] {
    QList<ZotaMenuEntry> entries;
    for (const auto& [value, text] : items) entries.append(PlainMenuEntry{.value = value, .text = text});
    return entries;
  });
  button->setObjectName(key);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setLayoutDirection(Qt::RightToLeft);  // the chevron after the value
  button->setMinimumHeight(36);
  return button;
}

void setMenuValue(ZotaMenuButton* button, int value, const QString& source) {
  button->setInitialValue(value);
  button->setText(translateAppText(appTextOf(button), source));
  button->setIcon(QIcon(lucideIconPixmap(lucide::chevronDown, 16, appThemeTokensOf(button).textSecondary)));
}

QWidget* sectionCard(const QList<QWidget*>& rows) { return new FormSectionCard(new FormSection(rows)); }

// The chooser's row: colour bar, name and code, a check on the linked course.
class CourseChoiceRow : public TapSurface {
 public:
  CourseChoiceRow(const TimetableCourse& course, const QColor& color, bool linked) {
    setObjectName(QStringLiteral("fixed-schedule-course-") + course.code);
    setTappable(true);
    setRadius(10);
    setMinimumHeight(52);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(12);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("fixed-schedule-course-bar"));
    bar->setFixedSize(2, 30);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;").arg(color.name()));
    line->addWidget(bar, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ToneText(course.name, 15, 500, tone::of(&AppThemeTokens::textPrimary));
    name->setWordWrap(true);
    texts->addWidget(name);
    texts->addWidget(new ToneText(course.code, 12, 400, tone::of(&AppThemeTokens::textSecondary)));
    line->addLayout(texts, 1);
    if (linked) {
      auto* check = new LucideIconView(lucide::check, 20, tone::of(&AppThemeTokens::primary));
      check->setObjectName(QStringLiteral("fixed-schedule-course-check"));
      line->addWidget(check, 0, Qt::AlignVCenter);
    }
  }
};

}  // namespace

FixedScheduleEditor::FixedScheduleEditor(FixedScheduleEditorInputs inputs, WeekChooserFunction chooseWeek, QWidget* parent)
    : QWidget(parent), state_(std::move(inputs)), chooseWeek_(std::move(chooseWeek)) {
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("ta-course-editor-content"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 4, 0, 0);
  column->setSpacing(24);

  // Kind switch: two segments on a muted track, the chosen one on a pill that slides between them.
  kindTrack_ = new QWidget;
  kindTrack_->setObjectName(QStringLiteral("fixed-schedule-kind"));
  kindTrack_->setAttribute(Qt::WA_StyledBackground);
  kindPill_ = new QWidget(kindTrack_);
  kindPill_->setObjectName(QStringLiteral("fixed-schedule-kind-pill"));
  kindPill_->setAttribute(Qt::WA_StyledBackground);
  auto* kindLine = new QHBoxLayout(kindTrack_);
  kindLine->setContentsMargins(3, 3, 3, 3);
  kindLine->setSpacing(0);
  kindSchedule_ = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("日程"), [this] {
    state_.chooseKind(FixedScheduleKind::schedule);
    refresh();
  });
  kindSchedule_->setObjectName(QStringLiteral("fixed-schedule-kind-schedule"));
  kindTa_ = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("TA课"), [this] {
    state_.chooseKind(FixedScheduleKind::ta);
    refresh();
  });
  kindTa_->setObjectName(QStringLiteral("fixed-schedule-kind-ta"));
  kindLine->addWidget(kindSchedule_, 1);
  kindLine->addWidget(kindTa_, 1);
  // The segments' own geometry events: they come after the track's layout has placed them.
  kindSchedule_->installEventFilter(this);
  kindTa_->installEventFilter(this);
  column->addWidget(kindTrack_);

  // Repeat, date or weeks.
  repeatMenu_ = menuButton(QStringLiteral("fixed-schedule-repeat"),
                           {{int(TaCourseRepeatType::weekly), QStringLiteral("每周")},
                            {int(TaCourseRepeatType::singleWeek), QStringLiteral("单独一周")}});
  connect(repeatMenu_, &ZotaMenuButton::selected, this, [this](const QVariant& value) {
    state_.chooseRepeat(TaCourseRepeatType(value.toInt()));
    refresh();
  });
  auto* repeatRow = new LabeledValueRow(QStringLiteral("fixed-schedule-repeat-row"), QStringLiteral("重复"), repeatMenu_);
  dateRow_ = new LabeledValueRow(QStringLiteral("fixed-schedule-date"), QStringLiteral("日期"), chevronValue(&dateValue_),
                                 [this] { pickSingleWeekDate(); });
  weeksRow_ = new LabeledValueRow(QStringLiteral("fixed-schedule-weeks"), QStringLiteral("适用周"),
                                  chevronValue(&weeksValue_), [this] { pickApplicableWeeks(); });
  column->addWidget(sectionCard({repeatRow, dateRow_, weeksRow_}));

  // Course or name, and location.
  courseRow_ = new LabeledValueRow(QStringLiteral("fixed-schedule-course"), QStringLiteral("所属课程"),
                                   chevronValue(&courseValue_), [this] { pickLinkedCourse(); });
  title_ = makeTextRow(QStringLiteral("fixed-schedule-title"), QStringLiteral("名称"), false);
  location_ = makeTextRow(QStringLiteral("fixed-schedule-location"), QStringLiteral("地点"), false);
  column->addWidget(sectionCard({courseRow_, title_.row, location_.row}));

  // Weekday and times.
  QList<std::pair<int, QString>> weekdays;
  for (int day = 1; day <= 7; ++day) weekdays.append({day, QString::fromUtf8(kWeekdayNames[day - 1])});
  weekdayMenu_ = menuButton(QStringLiteral("fixed-schedule-weekday"), weekdays);
  connect(weekdayMenu_, &ZotaMenuButton::selected, this, [this](const QVariant& value) {
    state_.chooseWeekday(value.toInt());
    refresh();
  });
  weekdayRow_ = new LabeledValueRow(QStringLiteral("fixed-schedule-weekday-row"), QStringLiteral("星期"), weekdayMenu_);
  start_ = makeTextRow(QStringLiteral("fixed-schedule-start"), QStringLiteral("开始时间"), true);
  end_ = makeTextRow(QStringLiteral("fixed-schedule-end"), QStringLiteral("结束时间"), true);
  column->addWidget(sectionCard({weekdayRow_, start_.row, end_.row}));

  errorLine_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::dangerForeground));
  errorLine_->setObjectName(QStringLiteral("fixed-schedule-error"));
  errorLine_->setWordWrap(true);
  column->addWidget(errorLine_);
  column->addStretch(1);

  title_.field->setText(state_.name);
  location_.field->setText(state_.location);
  start_.field->setText(state_.startText);
  end_.field->setText(state_.endText);
  connect(title_.field, &QLineEdit::textChanged, this, [this](const QString& text) { state_.name = text; });
  connect(location_.field, &QLineEdit::textChanged, this, [this](const QString& text) { state_.location = text; });
  connect(start_.field, &QLineEdit::textChanged, this, [this](const QString& text) { state_.startText = text; });
  connect(end_.field, &QLineEdit::textChanged, this, [this](const QString& text) { state_.endText = text; });

  auto* save = new PrimaryActionButton(QStringLiteral("保存"), [this] { saveFixedSchedule(); });
  save->setObjectName(QStringLiteral("ta-course-editor-save"));
  sheet_ = new EditorSheet({.key = QStringLiteral("ta-course-editor-sheet"),
                            .title = state_.heading(),
                            .action = save,
                            .body = body,
                            .showClose = true},
                           this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sheet_);
  restyle();
  refresh();
}

FixedScheduleEditor::TextRow FixedScheduleEditor::makeTextRow(const QString& key, const QString& label, bool time) {
  TextRow text;
  text.row = new QWidget;
  text.row->setObjectName(key + QStringLiteral("-row"));
  auto* column = new QVBoxLayout(text.row);
  column->setContentsMargins(16, 0, 16, 0);
  column->setSpacing(0);
  auto* line = new QHBoxLayout;
  line->setSpacing(20);
  auto* caption = new ToneText(label, 16, 400, tone::of(&AppThemeTokens::textPrimary));
  caption->setMinimumHeight(52);
  line->addWidget(caption, time ? 1 : 0);
  text.field = new QLineEdit;
  text.field->setObjectName(key);
  text.field->setFrame(false);
  if (time) {
    // No date-and-time keyboard on the desktop: a plain field that asks for digits.
    text.field->setFixedSize(88, 36);
    text.field->setAlignment(Qt::AlignCenter);
    text.field->setInputMethodHints(Qt::ImhPreferNumbers);
    text.field->setMaxLength(5);
    line->addWidget(text.field, 0, Qt::AlignVCenter);
  } else {
    text.field->setMaxLength(FixedScheduleEditorState::kMaxTextLength);
    text.field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(text.field, 1);
  }
  column->addLayout(line);
  text.message = new ToneText(QString(), 12, 400, tone::of(&AppThemeTokens::dangerForeground));
  text.message->setObjectName(key + QStringLiteral("-message"));
  text.message->setAlignment(Qt::AlignRight);
  text.message->setContentsMargins(0, 0, 0, 8);
  text.message->hide();
  column->addWidget(text.message);
  return text;
}

void FixedScheduleEditor::refresh() {
  const bool ta = state_.kind() == FixedScheduleKind::ta;
  const bool weekly = state_.repeat() == TaCourseRepeatType::weekly;
  kindSchedule_->setProperty("segmentSelected", !ta);
  kindTa_->setProperty("segmentSelected", ta);
  restyle();
  placeKindPill(isVisible());
  setMenuValue(repeatMenu_, int(state_.repeat()), repeatName(state_.repeat()));
  dateRow_->setVisible(!weekly);
  const std::optional<QDate> date = state_.singleWeekDate();
  // The date is shown as it stands in every language, so it is formatted here and not translated.
  dateValue_->setSourceText(date ? formatLongDate(appTextOf(this), *date) : QStringLiteral("选择日期"));
  weeksRow_->setVisible(weekly);
  weeksValue_->setSourceText(state_.weeksRowText());
  courseRow_->setVisible(ta);
  courseValue_->setSourceText(state_.courseRowText());
  title_.row->setVisible(!ta);
  weekdayRow_->setVisible(weekly);
  setMenuValue(weekdayMenu_, state_.weekday(), QString::fromUtf8(kWeekdayNames[state_.weekday() - 1]));
  for (TextRow* row : {&title_, &start_, &end_}) {
    const QString& message = row == &title_ ? state_.nameMessage() : row == &start_ ? state_.startMessage() : state_.endMessage();
    row->message->setSourceText(message);
    row->message->setVisible(!message.isEmpty());
  }
  errorLine_->setSourceText(state_.errorLine().value_or(QString()));
  errorLine_->setVisible(state_.errorLine().has_value());
  updateGeometry();
}

void FixedScheduleEditor::restyle() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  kindTrack_->setStyleSheet(QStringLiteral("#fixed-schedule-kind { background: %1; border-radius: 10px; }"
                                           "#fixed-schedule-kind-pill { background: %2; border-radius: 8px; }")
                                .arg(tokens.surfaceMuted.name(), tokens.surface.name()));
  for (ZotaButton* segment : {kindSchedule_, kindTa_}) {
    const bool selected = segment->property("segmentSelected").toBool();
    segment->setStyleSheet(QStringLiteral("QPushButton { min-height: 34px; border-radius: 8px; font-size: 15px;"
                                          " font-weight: %1; color: %2; background: transparent; border: none; }")
                               .arg(selected ? 500 : 400)
                               .arg(selected ? tokens.textPrimary.name() : tokens.textSecondary.name()));
  }
  const QString field = QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; font-size: 16px;"
                                       " selection-background-color: %2; }")
                            .arg(tokens.textPrimary.name(), tokens.primary.name());
  const QString timeField = QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 8px; color: %2;"
                                           " font-size: 16px; padding: 0px; selection-background-color: %3; }")
                                .arg(tokens.surfaceMuted.name(), tokens.textPrimary.name(), tokens.primary.name());
  for (TextRow* row : {&title_, &location_}) row->field->setStyleSheet(field);
  const QString menu = QStringLiteral("QToolButton { font-size: 16px; color: %1; border: none; background: transparent;"
                                      " padding: 4px 0px; }")
                           .arg(tokens.textSecondary.name());
  repeatMenu_->setStyleSheet(menu);
  weekdayMenu_->setStyleSheet(menu);
  for (TextRow* row : {&start_, &end_}) {
    row->field->setStyleSheet(timeField);
    row->field->setFixedSize(88, 36);
  }
  title_.field->setPlaceholderText(translateAppText(appTextOf(this), QStringLiteral("请输入")));
  location_.field->setPlaceholderText(translateAppText(appTextOf(this), QStringLiteral("可选")));
}

void FixedScheduleEditor::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) refresh();
}

bool FixedScheduleEditor::isStillShown() const { return isVisible(); }

void FixedScheduleEditor::placeKindPill(bool animated) {
  const QRect target = (state_.kind() == FixedScheduleKind::ta ? kindTa_ : kindSchedule_)->geometry();
  if (target.isEmpty()) return;
  kindPill_->lower();
  auto* running = kindPill_->findChild<QPropertyAnimation*>();
  if (running) running->stop();
  if (!animated || appAccessibilityFeaturesOf(this).disableAnimations || kindPill_->geometry() == target) {
    kindPill_->setGeometry(target);
    return;
  }
  auto* slide = running ? running : new QPropertyAnimation(kindPill_, "geometry", kindPill_);
  slide->setDuration(200);
  slide->setEasingCurve(QEasingCurve::OutCubic);
  slide->setStartValue(kindPill_->geometry());
  slide->setEndValue(target);
  slide->start();
}

bool FixedScheduleEditor::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == kindSchedule_ || watched == kindTa_) && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    placeKindPill(false);
  }
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<QVariant> FixedScheduleEditor::awaitPicked(Route* route) {
  QPointer<FixedScheduleEditor> self(this);
  QCoro::Task<QVariant> answer = route->result();
  const QVariant picked = co_await std::move(answer);
  if (!self) co_return QVariant();
  self->picking_ = false;
  if (!self->isStillShown()) co_return QVariant();
  co_return picked;
}

QCoro::Task<void> FixedScheduleEditor::pickLinkedCourse() {
  if (picking_) co_return;
  QPointer<FixedScheduleEditor> self(this);
  picking_ = true;
  const TimetableSnapshot* timetable = state_.inputs().timetable ? &*state_.inputs().timetable : nullptr;
  const TimetableCourse* linked = state_.linkedCourse() ? &*state_.linkedCourse() : nullptr;
  QCoro::Task<QVariant> answer = awaitPicked(showLinkedCourseChooser(this, timetable, linked));
  const QVariant picked = co_await std::move(answer);
  if (!self || !picked.isValid()) co_return;
  const std::optional<TimetableSnapshot>& shown = self->state_.inputs().timetable;
  const int index = picked.toInt();
  if (!shown || index < 0 || index >= shown->courses.size()) co_return;
  self->state_.chooseLinkedCourse(shown->courses[index]);
  self->refresh();
}

QCoro::Task<void> FixedScheduleEditor::pickSingleWeekDate() {
  if (picking_) co_return;
  QPointer<FixedScheduleEditor> self(this);
  picking_ = true;
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  const QDate today = campusToday();
  QCoro::Task<QVariant> answer =
      awaitPicked(showDatePickerAt(this, state_.singleWeekDate().value_or(today), QStringLiteral("选择日期")));
  const QVariant picked = co_await std::move(answer);
  if (!self || !picked.isValid()) co_return;
  self->state_.chooseSingleWeekDate(picked.toDate());
  self->refresh();
}

QCoro::Task<void> FixedScheduleEditor::pickApplicableWeeks() {
  if (picking_) co_return;
  QPointer<FixedScheduleEditor> self(this);
  picking_ = true;
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  const int measured = sheet_->height() > 0 ? sheet_->height() : 620;
  const FixedScheduleWeeksRequest request = state_.weeksRequest(campusToday());
  WeekChooserFunction chooser = chooseWeek_ ? chooseWeek_ : WeekChooserFunction(chooseWeekInModal);
  QCoro::Task<QVariant> answer = awaitPicked(showApplicableWeeksPicker(this, {.panelHeight = measured,
                                                                              .semester = state_.inputs().semester,
                                                                              .initialSelection = request.initialSelection,
                                                                              .semesterWeeks = request.semesterWeeks,
                                                                              .defaultWeeks = request.defaultWeeks,
                                                                              .initialAddDate = request.initialAddDate,
                                                                              .chooseWeek = chooser}));
  const QVariant picked = co_await std::move(answer);
  if (!self || !picked.isValid()) co_return;
  self->state_.applyPickedWeeks(picked.value<QList<QDate>>());
  self->refresh();
}

void FixedScheduleEditor::saveFixedSchedule() {
  const std::optional<FixedScheduleEntry> entry = state_.save();
  refresh();
  if (!entry) return;
  if (Route* route = Route::of(this)) route->close(QVariant::fromValue(*entry));
}

Route* showLinkedCourseChooser(QWidget* context, const TimetableSnapshot* timetable, const TimetableCourse* linked) {
  QList<TimetableCourse> courses = timetable ? timetable->courses : QList<TimetableCourse>();
  const QString linkedKey = linked && timetable ? courseStableKey(*timetable, *linked) : QString();
  QStringList keys;
  for (const TimetableCourse& course : courses) keys.append(courseDisplayName(course));
  QStringList stableKeys = timetable ? courseStableKeys(*timetable) : QStringList();
  return showZotaAdaptiveModal(
      [courses, keys, stableKeys, linkedKey](QWidget* modalContext, ZotaAdaptiveModalPresentation presentation) -> QWidget* {
        const AppThemeTokens tokens = appThemeTokensOf(modalContext);
        const QHash<QString, QColor> colors = assignCourseColors(keys, {}, tokens);
        auto* list = new QWidget;
        list->setObjectName(QStringLiteral("fixed-schedule-course-list"));
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        if (courses.isEmpty()) {
          auto* empty = new ToneText(QStringLiteral("暂无可关联课程"), 15, 400, tone::of(&AppThemeTokens::textSecondary));
          empty->setObjectName(QStringLiteral("fixed-schedule-course-empty"));
          empty->setAlignment(Qt::AlignCenter);
          empty->setMinimumHeight(80);
          rows->addWidget(empty);
        }
        QPointer<QWidget> guard(list);
        for (qsizetype i = 0; i < courses.size(); ++i) {
          const QColor color = colors.value(keys[i], paletteColorForHash(keys[i], tokens));
          auto* row = new CourseChoiceRow(courses[i], color, !linkedKey.isEmpty() && stableKeys.value(i) == linkedKey);
          QObject::connect(row, &TapSurface::tapped, row, [guard, i] {
            if (!guard) return;
            if (Route* route = Route::of(guard)) route->close(int(i));
          });
          rows->addWidget(row);
        }
        rows->addStretch(1);
        return new TitledModalBody({.presentation = presentation,
                                    .title = QStringLiteral("选择课程"),
                                    .body = list,
                                    .bodyPadding = QMargins(8, 4, 8, 12),
                                    .showClose = true});
      },
      context, {.maxWidth = 520, .semanticTitle = QStringLiteral("选择课程"), .frameKey = QStringLiteral("fixed-schedule-course-sheet")});
}

Route* showFixedScheduleEditor(QWidget* context, FixedScheduleEditorInputs inputs, WeekChooserFunction chooseWeek) {
  const QString title = inputs.entry && !inputs.proposal ? QStringLiteral("编辑日程") : QStringLiteral("新增日程");
  return showZotaAdaptiveModal(
      [inputs, chooseWeek](QWidget*, ZotaAdaptiveModalPresentation) {
        return new FixedScheduleEditor(inputs, chooseWeek);
      },
      context,
      {.maxWidth = 680,
       .maxHeight = 720,
       .dialogBorderRadius = 20,
       .semanticTitle = translateAppText(context, title),
       .frameKey = QStringLiteral("ta-course-editor-modal")});
}

}  // namespace zota

#include "moc_fixed_schedule_editor.cpp"
