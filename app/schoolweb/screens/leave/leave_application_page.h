// LeaveApplicationPage: applying for leave on the school portal's own workflow page, which loads hidden in
// a web view under the app's form and is driven only through the leave bridge.
//
// LeaveApplicationPageState holds what the page shows and runs its flows. Three guards keep the flows
// apart: `generation` (raised by every restart, sign-out, renewal and disposal; a step that finds it moved
// after an await changes nothing), `readSequence` (only the newest form read applies) and `busy` (one user
// flow at a time). Dialogs the page opens are recorded, so a restart, a sign-out, a detach or the page's
// end removes them. The success dialog shows at most once per page session. UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/net/web_cookie.h"
#include "app/schoolweb/leave/leave_workflow_page_session.h"
#include "app/schoolweb/screens/leave/leave_application_form.h"
#include "app/schoolweb/screens/school_sign_on_urls.h"
#include "app/schoolweb/webview/web_page_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QSslCertificate>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace zota {

namespace plugins {
class FileSelectorService;
}

class Route;
class ZotaWebView;
struct LeaveCoursePickerInputs;

enum class LeaveFormAction { review, courses };

// Field name to label of the fields the required-content check looks at, in its order.
const QList<QPair<QString, QString>>& leaveFieldLabels();
// The labels of required content still empty: required fields blank after trimming (the edited value
// when there is one), then the courses and the proof the completion state asks for.
QStringList findMissingLeaveContent(const LeaveFormSnapshot& form, const LeavePendingEdits& edits = {});
// The page's status line for a submission outcome.
QString leaveSubmissionOutcomeText(const QString& status);

class LeaveApplicationPageState : public QObject {
  Q_OBJECT

 public:
  struct Environment {
    std::optional<QList<QSslCertificate>> extraAuthorities;  // none: the build's
    std::optional<SchoolSignOnSettings> signOn;               // none: the build's
    QString workflowUrl;  // empty: the build's workflow on signOn's portal
    LeaveWorkflowPageSession::Environment bridge;  // its clock and sleeper time the page's flows too
    plugins::FileSelectorService* fileSelector = nullptr;  // none: attachments cannot be picked
  };

  LeaveApplicationPageState(QPointer<SchoolSessionController> controller, std::function<void()> onSubmitted,
                            QWidget* page, Environment environment);
  ~LeaveApplicationPageState() override;

  // Subscribes to the session controller and restarts.
  void start();
  void dispose();

  // Fields the page shows.
  const std::shared_ptr<WebPageController>& webPageController() const { return webPageController_; }
  const std::shared_ptr<LeaveWorkflowPageSession>& session() const { return session_; }
  bool signedOut() const { return signedOut_; }
  bool policyPending() const { return policyPending_; }
  bool policyFailed() const { return policyFailed_; }
  const std::shared_ptr<const WebViewPolicy>& policy() const { return policy_; }
  int generation() const { return generation_; }
  int readSequence() const { return readSequence_; }
  int formRevision() const { return formRevision_; }
  int reconnectAttempts() const { return reconnectAttempts_; }
  const std::shared_ptr<const LeaveFormSnapshot>& form() const { return form_; }
  bool busy() const { return busy_; }
  bool hasUnsyncedEdits() const { return hasUnsyncedEdits_; }
  bool formLocked() const { return formLocked_; }
  bool detached() const { return detached_; }
  bool submissionStarted() const { return submissionStarted_; }
  bool submissionSucceeded() const { return submissionSucceeded_; }
  bool successDialogShown() const { return successDialogShown_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  const std::optional<QString>& courseNotice() const { return courseNotice_; }
  const std::optional<QString>& attachmentNotice() const { return attachmentNotice_; }
  bool uploading() const { return uploading_; }
  const std::optional<QString>& schoolMessage() const { return schoolMessage_; }
  Route* successDialogRoute() const { return successDialogRoute_; }
  Route* openDialogRoute() const { return openDialogRoute_; }
  Route* coursePickerRoute() const { return coursePickerRoute_; }
  // The page URL (parsed) and the web view's start address.
  const QUrl& pageUrl() const { return pageUrl_; }
  QUrl webViewUrl() const;
  QString webViewKey() const { return QStringLiteral("leave-document-%1").arg(generation_); }

  QString leaveWorkflowUrl() const;
  bool isCurrentGeneration(int generation) const;

  void restartLeaveSession();
  void closeLeaveDialogs();
  void handleSchoolSessionChange();
  void handleSchoolPageLoadFailure(int generation);
  QCoro::Task<void> reconnectSchoolPage(int generation);
  QCoro::Task<void> syncSchoolPageCookies(int generation, QList<WebCookie> cookies);
  QCoro::Task<void> handleSubmissionMessage(int generation, Json message);
  void applySubmissionOutcome(const LeaveBridgeReply& reply);
  QCoro::Task<void> readSchoolForm(bool attach);
  QCoro::Task<void> rereadSchoolForm();
  QCoro::Task<bool> confirmDiscardEdits();
  // The missing-content dialog for the labels, held as the open page dialog; completes when it closes.
  QCoro::Task<void> showMissingContentDialog(QStringList labels);
  void setHasUnsyncedEdits(bool value);

  // The user's flows over the session: each refused at once when its preconditions fail, one at a time
  // (busy), every change sent once; an unconfirmed step ends in a notice or the error line.
  QCoro::Task<void> applyFormAction(LeaveFormAction action, LeavePendingEdits changes, std::optional<QString> rowIndex);
  QCoro::Task<void> removeCourseRow(LeaveCourseRow row);
  QCoro::Task<void> cancelPendingCourseOperation();
  QCoro::Task<void> pickAndUploadAttachment();
  QCoro::Task<void> confirmRemoveAttachment(LeaveAttachmentFile file);
  QCoro::Task<void> refreshAttachmentStatus();
  QCoro::Task<void> checkSubmissionResult();
  // The picker's in-place choice for a new course, and the wait for an unconfirmed one.
  QCoro::Task<LeaveBridgeReply> chooseCourseFromPicker(LeaveCourseChoice choice);
  QCoro::Task<LeaveBridgeReply> confirmCourseChoice(LeaveCourseChoice choice);
  // Pushes the picker sheet ("leave-course-picker", at most 900 px wide), held as coursePickerRoute.
  Route* showLeaveCoursePickerSheet(LeaveCoursePickerInputs inputs);

 signals:
  void changed();

 private:
  QCoro::Task<void> loadPolicy(int generation);
  void closeSession();
  void notify() { emit changed(); }
  QCoro::Task<void> pushSuccessDialog(int generation);
  Clock& flowClock() const;
  Sleeper& flowSleeper() const;
  bool isLiveGeneration(int generation) const { return isCurrentGeneration(generation) && !detached_; }
  // What a user flow holds on to: set busy at its start; clears busy (and uploading) at its end, while the
  // page lives.
  struct UserFlow {
    std::shared_ptr<bool> alive;
    int generation;
    std::shared_ptr<LeaveWorkflowPageSession> session;
  };
  UserFlow beginUserFlow();
  void endUserFlow(const std::shared_ptr<bool>& alive);
  // A dialog held as openDialogRoute while it is open; its result, invalid when it could not open.
  QCoro::Task<QVariant> showPageDialog(QWidget* dialog, bool barrierDismissible);
  QCoro::Task<void> runFormAction(LeaveFormAction action, LeavePendingEdits changes, std::optional<QString> rowIndex,
                                  int generation);
  QCoro::Task<void> runCourseAction(std::optional<QString> rowIndex, int generation);
  QCoro::Task<std::shared_ptr<const LeaveFormSnapshot>> awaitCourseInForm(LeaveCourseChoice choice, int generation);
  QCoro::Task<void> runUpload(int generation);
  QCoro::Task<void> submitApplication(int generation);
  QCoro::Task<void> runSubmissionConfirmations(LeaveBridgeReply reply, int generation);

  QPointer<SchoolSessionController> controller_;
  std::function<void()> onSubmitted_;
  QPointer<QWidget> page_;
  Environment environment_;
  QMetaObject::Connection listening_;
  std::shared_ptr<WebPageController> webPageController_ = std::make_shared<WebPageController>();
  std::optional<SchoolSessionTicket> ticket_;
  bool signedOut_ = false;
  std::shared_ptr<LeaveWorkflowPageSession> session_;
  bool policyPending_ = false;
  bool policyFailed_ = false;
  std::shared_ptr<const WebViewPolicy> policy_;
  int generation_ = 0;
  int readSequence_ = 0;
  int formRevision_ = 0;
  int reconnectAttempts_ = 0;
  std::shared_ptr<const LeaveFormSnapshot> form_;
  bool busy_ = false;
  bool hasUnsyncedEdits_ = false;
  bool formLocked_ = false;
  bool detached_ = false;
  bool submissionStarted_ = false;
  bool submissionSucceeded_ = false;
  bool successDialogShown_ = false;
  std::optional<QString> errorText_;
  std::optional<QString> courseNotice_;
  std::optional<QString> attachmentNotice_;
  bool uploading_ = false;
  std::optional<QString> schoolMessage_;
  QPointer<Route> successDialogRoute_;
  QPointer<Route> openDialogRoute_;
  QPointer<Route> coursePickerRoute_;
  QUrl pageUrl_;
  bool mounted_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class LeaveApplicationPage : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QPointer<SchoolSessionController> session;
    std::function<void()> onSubmitted;
    LeaveApplicationPageState::Environment environment;
  };

  explicit LeaveApplicationPage(Options options, QWidget* parent = nullptr);
  ~LeaveApplicationPage() override;

  LeaveApplicationPageState* state() const { return state_; }
  ZotaWebView* webView() const { return view_; }
  LeaveApplicationForm* form() const { return form_; }
  // The source text of the centred panel or status now (tests).
  QString shownStatusText() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void render();
  void renderBody();
  void ensureWebView();
  LeaveFormInputs formInputs();
  QCoro::Task<void> onBackRefused();

  Options options_;
  LeaveApplicationPageState* state_;
  QVBoxLayout* column_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* stack_ = nullptr;
  QWidget* overlay_ = nullptr;
  ZotaWebView* view_ = nullptr;
  LeaveApplicationForm* form_ = nullptr;
  int formRevisionShown_ = -1;
  QString shownStatus_;
  QWidget* rereadAction_ = nullptr;
  QPointer<Route> guardedRoute_;
  bool leaving_ = false;
};

// Pushes the page above `from` on its navigator.
void openLeaveApplicationPage(QWidget* from, QPointer<SchoolSessionController> session,
                              std::function<void()> onSubmitted = {});

}  // namespace zota
