#include "app/schedule/screens/applicable_weeks_picker.h"

#include "app/base/iso_time.h"
#include "app/schedule/calendar/semester_weeks.h"
#include "app/settings/fixed_schedule_entry.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/form_section.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_sheet_header.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {
namespace {

QList<QDate> sortedDays(const QSet<QDate>& days) {
  QList<QDate> list(days.begin(), days.end());
  std::sort(list.begin(), list.end());
  return list;
}

// A row on the list's card: no fill or hairline of its own, so the card's corners and dividers show.
class WeekCheckRow : public ZotaCheckRow {
 public:
  using ZotaCheckRow::ZotaCheckRow;

 protected:
  void paintEvent(QPaintEvent*) override {}
};

}  // namespace

QString weekEventLabel(const AppText& appText, const AcademicCalendarEvent& event) {
  if (event.kind == ZotaCalendarEventKind::readingWeek) return QStringLiteral("Reading Week");
  QString label = event.notice.trimmed().isEmpty() ? event.name : event.notice;
  const qsizetype split = label.indexOf(QStringLiteral(" / "));
  if (split >= 0) label = isEnglishLocale(appText) ? label.left(split) : label.mid(split + 3);
  return translateAppText(appText, label);
}

ApplicableWeeksPickerState::ApplicableWeeksPickerState(ApplicableWeeksPickerInputs inputs) : inputs_(std::move(inputs)) {
  for (const QDate& day : inputs_.initialSelection) {
    if (day.isValid()) selected_.insert(mondayOfWeek(day));
  }
  for (const QDate& monday : inputs_.semesterWeeks) candidates_.insert(mondayOfWeek(monday));
  candidates_.unite(selected_);
}

QList<QDate> ApplicableWeeksPickerState::candidates() const { return sortedDays(candidates_); }
QList<QDate> ApplicableWeeksPickerState::result() const { return sortedDays(selected_); }

void ApplicableWeeksPickerState::toggle(QDate monday) {
  monday = mondayOfWeek(monday);
  if (!selected_.remove(monday)) selected_.insert(monday);
}

void ApplicableWeeksPickerState::addWeek(QDate day) {
  if (!day.isValid()) return;
  const QDate monday = mondayOfWeek(day);
  candidates_.insert(monday);
  selected_.insert(monday);
}

void ApplicableWeeksPickerState::restoreDefaultWeeks() {
  if (!inputs_.defaultWeeks) return;
  selected_.clear();
  for (const QDate& monday : *inputs_.defaultWeeks) selected_.insert(mondayOfWeek(monday));
  candidates_.unite(selected_);
}

QString ApplicableWeeksPickerState::countLine() const {
  if (selected_.isEmpty()) return QStringLiteral("未选周将不显示、不提醒");
  return QStringLiteral("已选 %1 周").arg(selected_.size());
}

QList<ApplicableWeekRow> ApplicableWeeksPickerState::rows(const AppText& appText) const {
  const AcademicCalendarSemester* semester = inputs_.semester ? &*inputs_.semester : nullptr;
  QList<ApplicableWeekRow> rows;
  for (const QDate& monday : candidates()) {
    const WeekInfo info = describeWeek(monday, semester);
    QStringList markers;
    if (info.teachingWeek) markers.append(translateAppText(appText, QStringLiteral("第 %1 周").arg(*info.teachingWeek)));
    if (info.isFirstTeachingWeek) markers.append(translateAppText(appText, QStringLiteral("教学开始周")));
    if (info.isLastTeachingWeek) markers.append(translateAppText(appText, QStringLiteral("教学结束周")));
    if (info.isOutOfTerm) markers.append(translateAppText(appText, QStringLiteral("教学期外")));
    QStringList lines;
    if (!markers.isEmpty()) lines.append(markers.join(QStringLiteral(" · ")));
    for (const WeekOverlap& overlap : info.overlaps) {
      lines.append(formatDateRange(overlap.firstDay, overlap.lastDay) + u' ' + weekEventLabel(appText, overlap.event));
    }
    rows.append({monday, QStringLiteral("fixed-weeks-") + formatIsoDate(monday),
                 QString::number(monday.year()) + QStringLiteral(" · ") + formatDateRange(monday, monday.addDays(6)),
                 lines.join(u'\n'), selected_.contains(monday)});
  }
  return rows;
}

int applicableWeeksPanelHeight(int requested, int screenHeight) {
  return std::max(0, std::min({requested, 720, int(screenHeight * 0.7)}));
}

ApplicableWeeksPicker::ApplicableWeeksPicker(ApplicableWeeksPickerInputs inputs, QWidget* parent)
    : QWidget(parent), state_(std::move(inputs)) {
  setObjectName(QStringLiteral("fixed-weeks-panel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 4, 16, 0);
  column->setSpacing(8);
  auto* done = new PrimaryActionButton(QStringLiteral("完成"), [this] { finish(); });
  done->setObjectName(QStringLiteral("fixed-weeks-save"));
  QPointer<ApplicableWeeksPicker> self(this);
  column->addWidget(new ZotaSheetHeader({.title = QStringLiteral("选择适用周"),
                                         .trailing = done,
                                         .showClose = true,
                                         .onClose =
                                             [self] {
                                               if (!self) return;
                                               if (Route* route = Route::of(self)) route->close();
                                             },
                                         .closeKey = QStringLiteral("fixed-weeks-cancel")}));

  auto* content = new QWidget;
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(0, 4, 0, 24);
  body->setSpacing(10);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* add = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("添加其他周"), [this] { addOtherWeek(); });
  add->setObjectName(QStringLiteral("fixed-weeks-add"));
  add->setIcon(lucideIcon(lucide::plus, appThemeTokensOf(this).primary));
  buttons->addWidget(add);
  if (state_.hasDefaultWeeks()) {
    auto* restore = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("恢复教学周"), [this] {
      state_.restoreDefaultWeeks();
      rebuild();
    });
    restore->setObjectName(QStringLiteral("fixed-weeks-default"));
    buttons->addWidget(restore);
  }
  buttons->addStretch(1);
  body->addLayout(buttons);
  countLine_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::textSecondary));
  countLine_->setObjectName(QStringLiteral("fixed-weeks-count"));
  body->addWidget(countLine_);
  if (!state_.hasDefaultWeeks()) {
    auto* notice = new ToneText(QStringLiteral("当前学期校历不可用，请手动选择周"), 13, 400,
                                tone::of(&AppThemeTokens::warningForeground));
    notice->setObjectName(QStringLiteral("fixed-weeks-calendar-missing"));
    notice->setWordWrap(true);
    body->addWidget(notice);
  }
  list_ = new QWidget;
  list_->setObjectName(QStringLiteral("fixed-weeks-list"));
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  body->addWidget(list_);
  body->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("fixed-weeks-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  column->addWidget(scroll, 1);

  const QScreen* screen = this->screen();
  const int screenHeight = screen ? screen->availableGeometry().height() : 1080;
  setFixedHeight(applicableWeeksPanelHeight(state_.inputs().panelHeight, screenHeight));
  rebuild();
}

void ApplicableWeeksPicker::rebuild() {
  countLine_->setSourceText(state_.countLine());
  while (QLayoutItem* item = listLayout_->takeAt(0)) {
    if (QWidget* old = item->widget()) old->deleteLater();
    delete item;
  }
  auto* section = new FormSection;
  for (const ApplicableWeekRow& row : state_.rows(appTextOf(this))) {
    auto* check = new WeekCheckRow(row.selected, row.title,
                                   row.subtitle.isEmpty() ? std::nullopt : std::optional<QString>(row.subtitle));
    check->setObjectName(row.key);
    check->titleText()->setPixelSize(15);
    check->titleText()->setWeight(500);
    const QDate monday = row.monday;
    connect(check, &ZotaCheckRow::changed, this, [this, monday](bool) {
      state_.toggle(monday);
      countLine_->setSourceText(state_.countLine());
    });
    section->addRow(check);
  }
  listLayout_->addWidget(new FormSectionCard(section));
}

QCoro::Task<void> ApplicableWeeksPicker::addOtherWeek() {
  if (!state_.inputs().chooseWeek) co_return;
  QPointer<ApplicableWeeksPicker> self(this);
  QCoro::Task<std::optional<QDate>> choosing = state_.inputs().chooseWeek(this, state_.inputs().initialAddDate);
  const std::optional<QDate> picked = co_await std::move(choosing);
  if (!self || !self->isVisible() || !picked) co_return;
  self->state_.addWeek(*picked);
  self->rebuild();
}

void ApplicableWeeksPicker::finish() {
  if (Route* route = Route::of(this)) route->close(QVariant::fromValue(state_.result()));
}

void ApplicableWeeksPicker::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) rebuild();
}

Route* showApplicableWeeksPicker(QWidget* context, ApplicableWeeksPickerInputs inputs) {
  return showZotaTitledSheet(
      [inputs](QWidget*, ZotaAdaptiveModalPresentation) { return new ApplicableWeeksPicker(inputs); }, context,
      QStringLiteral("选择适用周"), {.maxWidth = 560, .frameKey = QStringLiteral("fixed-weeks-sheet")});
}

}  // namespace zota

#include "moc_applicable_weeks_picker.cpp"
