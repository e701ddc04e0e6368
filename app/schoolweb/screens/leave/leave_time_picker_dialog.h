// LeaveTimePickerDialog: hour and minute on two snapping wheels ("00"–"23", "00"–"59"), 176 px high, each
// entry max(44, 22 + 18) high, and "取消" / "确定". Closes its route with the QTime chosen, or with no value.
// The title is a source text. UI thread only.
#pragma once

#include "app/ui/navigation/confirm_dialog.h"

#include <QListView>
#include <QTime>
#include <QWidget>

class QStringListModel;
class QTimer;

namespace zota {

class PrimaryActionButton;

// One wheel: the entry under the middle line is the selected one; a scroll that comes to rest snaps to
// the nearest entry.
class LeaveTimeWheel : public QListView {
  Q_OBJECT

 public:
  LeaveTimeWheel(int count, int initial, QWidget* parent = nullptr);
  int selectedValue() const { return selected_; }
  void scrollToValue(int value);
  static int entryHeight();

 signals:
  void valueChanged(int value);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void settle();
  void updateSelection();
  void setAlignmentCentered();

  QStringListModel* model_;
  QTimer* settleTimer_;
  int selected_ = 0;
  int count_ = 0;
};

class LeaveTimePickerDialog : public DialogSurface {
  Q_OBJECT

 public:
  LeaveTimePickerDialog(const QString& title, QTime initial, QWidget* parent = nullptr);

  LeaveTimeWheel* hourWheel() const { return hours_; }
  LeaveTimeWheel* minuteWheel() const { return minutes_; }
  QTime selectedTime() const { return QTime(hours_->selectedValue(), minutes_->selectedValue()); }
  void confirm();
  void cancel();

 private:
  LeaveTimeWheel* hours_;
  LeaveTimeWheel* minutes_;
};

}  // namespace zota
