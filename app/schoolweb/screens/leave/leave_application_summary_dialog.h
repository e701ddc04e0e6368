// LeaveApplicationSummaryDialog: the last check before the school is asked to submit — the application as
// the school now holds it, its notices and declaration, and the acknowledgement box, enabled only when the
// school allows submitting. Closes its route with true ("确认提交给学校") or false ("返回修改"). The
// school's texts are shown as they came. UI thread only.
#pragma once

#include "app/schoolweb/leave/leave_bridge_protocol.h"

#include <QWidget>

#include <memory>

namespace zota {

class ZotaButton;
class ZotaCheckRow;

// The content lines of the dialog, in order; an empty line stands for a 16 px gap.
QStringList leaveSummaryLines(const LeaveFormSnapshot& form);

class LeaveApplicationSummaryDialog : public QWidget {
  Q_OBJECT

 public:
  explicit LeaveApplicationSummaryDialog(std::shared_ptr<const LeaveFormSnapshot> form, QWidget* parent = nullptr);

  ZotaCheckRow* acknowledgement() const { return acknowledgement_; }
  ZotaButton* confirmButton() const { return confirm_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void answer(bool submit);

  std::shared_ptr<const LeaveFormSnapshot> form_;
  ZotaCheckRow* acknowledgement_;
  ZotaButton* confirm_;
};

}  // namespace zota
