// LeaveApplicationForm: the app's own form over the school's leave form. It shows the snapshot the page
// last read, keeps the user's edits local as pending edits (only values that differ from the school's)
// and hands every action to the page's callbacks; it never talks to the bridge. A new snapshot object
// prunes the edits the school now holds and refreshes untouched text fields; the page makes a new form
// (a new revision) to start afresh. A callback the page does not give leaves its control disabled.
//
// Results that arrive after a dialog (a date, a time, a removal answer) are re-checked against the lock,
// the field and the snapshot before they count. UI thread only.
#pragma once

#include "app/schoolweb/leave/leave_bridge_protocol.h"
#include "app/ui/navigation/route.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace zota {

class PageStorage;
class Route;

using LeavePendingEdits = std::map<QString, QString>;

struct LeaveFormInputs {
  std::shared_ptr<const LeaveFormSnapshot> form;
  bool busy = false;
  bool formLocked = false;
  bool submissionStarted = false;
  bool submissionSucceeded = false;
  std::optional<QString> courseNotice;
  std::optional<QString> attachmentNotice;
  bool uploading = false;

  std::function<void(LeavePendingEdits)> onReview;
  std::function<void(bool)> onPendingEditsChanged;
  std::function<void(std::optional<QString> rowIndex, LeavePendingEdits)> onEditCourses;
  std::function<void(LeaveCourseRow)> onRemoveCourse;
  std::function<void()> onReloadCourses;
  std::function<void()> onUploadAttachment;
  std::function<void(LeaveAttachmentFile)> onRemoveAttachment;
  std::function<void()> onRefreshAttachments;
};

// The submit button's text for the page's flags, first matching line of the table.
QString submitButtonLabel(bool submissionSucceeded, bool submissionStarted, bool busy, bool formLocked);
bool isLeaveFormLocked(bool busy, bool formLocked, bool submissionStarted);
// The translated label, with " *" when required.
QString requiredLabel(const QWidget* context, const QString& label, bool required);

class LeaveApplicationForm : public QWidget {
  Q_OBJECT

 public:
  // The applicant block pairs its items at this width and above.
  static constexpr int kWideLayoutWidth = 668;

  explicit LeaveApplicationForm(LeaveFormInputs inputs, QWidget* parent = nullptr);
  ~LeaveApplicationForm() override;

  // The page's rebuild: new flags and callbacks; a different snapshot object prunes the edits.
  void setInputs(LeaveFormInputs inputs);
  const LeaveFormInputs& inputs() const { return inputs_; }

  QString currentFieldValue(const QString& name) const;
  const LeavePendingEdits& pendingEdits() const { return pendingEdits_; }
  bool isLocked() const { return isLeaveFormLocked(inputs_.busy, inputs_.formLocked, inputs_.submissionStarted); }
  bool isWideLayout() const { return wide_; }
  // Sent to the school (or being sent): shown read-only, without editing controls.
  bool isFiled() const;

  void recordPendingEdit(const QString& name, const QString& text);
  QCoro::Task<void> pickLeaveDate(QString name);
  QCoro::Task<void> pickLeaveTime(QString name);
  void openLeaveCoursePicker(std::optional<QString> rowIndex);
  QCoro::Task<void> confirmRemoveCourse(LeaveCourseRow row);

  // The text controllers of "mobile", "familyPhone" and "details".
  QLineEdit* mobileField() const { return mobile_; }
  QLineEdit* familyPhoneField() const { return familyPhone_; }
  QPlainTextEdit* detailsField() const { return details_; }
  Route* openTimePicker() const { return timePicker_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void buildContent(QVBoxLayout* column);
  void refreshTextFields(bool onlyUntouched);
  QWidget* applicantBlock();
  QWidget* periodBlock();
  QWidget* reasonBlock();
  QWidget* coursesBlock();
  QWidget* attachmentsBlock();
  LeaveFormField field(const QString& name) const;

  LeaveFormInputs inputs_;
  LeavePendingEdits pendingEdits_;
  std::unique_ptr<PageStorage> storage_;
  QLineEdit* mobile_;
  QLineEdit* familyPhone_;
  QPlainTextEdit* details_;
  QWidget* content_ = nullptr;
  bool wide_ = true;
  bool applying_ = false;
  QPointer<Route> timePicker_;
  QPointer<Route> removal_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zota
