/*
 * Lets the user choose a time on two scrolling lists, where the number on the middle line is the
 * chosen one. Code, clicks and wheel notches go through scrollToValue(), while other scrolling
 * reaches updateSelection() through the scroll bar's signal; both keep selected_ and the
 * highlighted row in step. Each movement of the bar also restarts a short timer, whose end centres
 * the selected entry. The dialog reads both wheels only when asked for the time, and hands it to
 * its route on confirm.
 */
#include "app/schoolweb/screens/leave/leave_time_picker_dialog.h"

#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zota {
namespace {

// Four entries of 44 px, with the middle line at 88. Behind two blank rows the first entry's
// centre lies at 110, so scrolling by 22 brings it to the line; behind one blank row it would lie
// at 66 and could never come down to it.
constexpr int kWheelHeight = 176;
// Blank rows above the first and below the last entry, so that each can stand on the middle line.
constexpr int kPadRows = 2;

QWidget* labelledWheel(const QString& label, LeaveTimeWheel* wheel, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* text = new ToneText(label, 14, 400, tone::of(&AppThemeTokens::textSecondary), box);
  text->setAlignment(Qt::AlignHCenter);
  column->addWidget(text);
  column->addWidget(wheel);
  wheel->setAccessibleName(translateAppText(parent, label));
  return box;
}

}  // namespace

// Gives 44, since 22 + 18 is only 40. The 22 is the font size in the constructor's style sheet, so
// the two have to change together.
int LeaveTimeWheel::entryHeight() { return std::max(44, 22 + 18); }

LeaveTimeWheel::LeaveTimeWheel(int count, int initial, QWidget* parent)
    : QListView(parent), model_(new QStringListModel(this)), settleTimer_(new QTimer(this)) {
  count_ = count;
  // A wheel of 24 gets 28 rows: value 0 stands in row 2 and value 23 in row 25. Going from row to
  // value or back therefore takes kPadRows off or adds it.
  QStringList entries(kPadRows, QString());
  for (int value = 0; value < count; ++value) entries << QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
  entries << QStringList(kPadRows, QString());
  model_->setStringList(entries);
  setModel(model_);
  setUniformItemSizes(true);
  // Scrolling by whole rows could not stop at the positions that centre an entry, such as 22 px
  // for the first.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFixedHeight(kWheelHeight);
  setFrameShape(QFrame::NoFrame);
  const AppThemeTokens tokens = appThemeTokensOf(this);
  setStyleSheet(QStringLiteral("QListView { background: transparent; font-size: 22px; color: %1; outline: 0; }"
                               "QListView::item { height: %2px; border-radius: 8px; }"
                               "QListView::item:selected { background: %3; color: %4; }")
                    .arg(tokens.textSecondary.name())
                    .arg(entryHeight())
                    .arg(tokens.surfaceMuted.name(), tokens.textPrimary.name()));
  settleTimer_->setSingleShot(true);
  settleTimer_->setInterval(120);
  connect(settleTimer_, &QTimer::timeout, this, &LeaveTimeWheel::settle);
  // The timer starts anew with each movement, so settle() runs 120 ms after the last one. Its own
  // scroll starts the timer once more; that round finds the entry centred and moves nothing.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    updateSelection();
    settleTimer_->start();
  });
  // A click on a blank row is clamped: row 0 asks for -2 and gets 0.
  connect(this, &QListView::clicked, this, [this](const QModelIndex& index) { scrollToValue(index.row() - kPadRows); });
  // Needs a count of at least 1, as std::clamp must not get an upper bound below the lower one.
  selected_ = std::clamp(initial, 0, count - 1);
  scrollToValue(selected_);
  setAlignmentCentered();
}

void LeaveTimeWheel::setAlignmentCentered() {
  for (int row = 0; row < model_->rowCount(); ++row) model_->setData(model_->index(row, 0), int(Qt::AlignCenter), Qt::TextAlignmentRole);
}

void LeaveTimeWheel::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // A new size moves the middle line, and the constructor scrolled before the list had its final
  // size.
  scrollToValue(selected_);
}

void LeaveTimeWheel::wheelEvent(QWheelEvent* event) {
  // One notch, one entry.
  const int steps = event->angleDelta().y() / 120;
  // Turning the wheel up gives +120, one step, so 7 becomes 6. The ends don't wrap: a step up from
  // 0 stays at 0.
  if (steps != 0) scrollToValue(selected_ - steps);
  // Accepted even without a step, so that a scroll area around the dialog doesn't move instead.
  event->accept();
}

void LeaveTimeWheel::scrollToValue(int value) {
  value = std::clamp(value, 0, count_ - 1);
  const QModelIndex index = model_->index(value + kPadRows, 0);
  scrollTo(index, QAbstractItemView::PositionAtCenter);
  // Compared only after scrollTo(): if that moved the bar, updateSelection() may already have
  // taken the value and sent valueChanged, and the same change must not be sent twice.
  const bool changed = selected_ != value;
  selected_ = value;
  selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  if (changed) emit valueChanged(value);
}

void LeaveTimeWheel::updateSelection() {
  const QModelIndex middle = indexAt(QPoint(viewport()->width() / 2, viewport()->height() / 2));
  const int value = middle.row() - kPadRows;
  // Blank rows give values outside the range, and a point without an entry gives row -1 and so -3.
  // The last selection then stands.
  if (!middle.isValid() || value < 0 || value >= count_ || value == selected_) return;
  selected_ = value;
  selectionModel()->select(middle, QItemSelectionModel::ClearAndSelect);
  emit valueChanged(selected_);
}

void LeaveTimeWheel::settle() { scrollTo(model_->index(selected_ + kPadRows, 0), QAbstractItemView::PositionAtCenter); }

LeaveTimePickerDialog::LeaveTimePickerDialog(const QString& title, QTime initial, QWidget* parent) : DialogSurface(parent) {
  setObjectName(QStringLiteral("leave-time-picker"));
  setMaximumWidth(360);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(16);
  auto* heading = new ToneText(title, 18, 500, tone::of(&AppThemeTokens::textPrimary), this);
  heading->setAlignment(Qt::AlignHCenter);
  column->addWidget(heading);
  // An invalid time opens the dialog at 00:00.
  const QTime start = initial.isValid() ? initial : QTime(0, 0);
  hours_ = new LeaveTimeWheel(24, start.hour(), this);
  hours_->setObjectName(QStringLiteral("leave-time-hour"));
  minutes_ = new LeaveTimeWheel(60, start.minute(), this);
  minutes_->setObjectName(QStringLiteral("leave-time-minute"));
  auto* wheels = new QHBoxLayout;
  wheels->setSpacing(16);
  wheels->addWidget(labelledWheel(QStringLiteral("小时"), hours_, this), 1);
  wheels->addWidget(labelledWheel(QStringLiteral("分钟"), minutes_, this), 1);
  column->addLayout(wheels);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  auto* cancelButton = new PrimaryActionButton(QStringLiteral("取消"), [this] { cancel(); }, 16, this);
  cancelButton->setObjectName(QStringLiteral("leave-time-cancel"));
  auto* confirmButton = new PrimaryActionButton(QStringLiteral("确定"), [this] { confirm(); }, 16, this);
  confirmButton->setObjectName(QStringLiteral("leave-time-confirm"));
  buttons->addWidget(cancelButton, 1);
  buttons->addWidget(confirmButton, 1);
  column->addLayout(buttons);
}

void LeaveTimePickerDialog::confirm() {
  // Outside a route there is nothing to close, and the call does nothing.
  if (Route* route = Route::of(this)) route->close(QVariant::fromValue(selectedTime()));
}

void LeaveTimePickerDialog::cancel() {
  if (Route* route = Route::of(this)) route->close();
}

}  // namespace zota

#include "moc_leave_time_picker_dialog.cpp"
