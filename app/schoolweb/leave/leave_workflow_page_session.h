// LeaveWorkflowPageSession: one load of the school's leave workflow page, seen through the bridge script.
//
// Every operation answers a LeaveBridgeReply and none throws. A change to the school form (a field write, a
// course choice, removal or cancellation, an attachment dispatch or removal, the acknowledgement, the submit
// and each confirmation answer) is sent at most once per call and never repeated here; only reads are
// repeated, each within fixed attempts and time. Calls are not serialised: several may be in flight, each
// reply belongs to the call that evaluated it, and their order is the page's business.
//
// The submission lock is taken by acknowledgeAndSubmit (and kept when the acknowledgement fails) and released
// only by "submission_unavailable" after the submit and "submission_cancelled" after a decision. While it is
// held the first final status that arrives, by a reply or by an accepted page message, is recorded; only a
// reply of the same status with a school message replaces it. Once closed (markLeavePageClosed) or once its
// ticket is no longer current, every call answers "stale" without sending anything.
//
// Held through a shared pointer: a call keeps its session alive until it ends. UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/base/clock.h"
#include "app/base/json_helpers.h"
#include "app/schoolweb/leave/leave_bridge_protocol.h"
#include "app/schoolweb/webview/web_page_controller.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zota {

// Field name to new value, in the order the user's edits are to be validated.
using LeaveFieldChanges = QList<QPair<QString, QString>>;
// The next chunk of a file being uploaded, none at its end; throws when the file cannot be read.
using LeaveByteStream = std::function<QCoro::Task<std::optional<QByteArray>>()>;

// Chunks of the file at `path`, read as they are asked for.
LeaveByteStream leaveFileStream(const QString& path);

class LeaveWorkflowPageSession : public std::enable_shared_from_this<LeaveWorkflowPageSession> {
 public:
  struct Environment {
    Clock* clock = nullptr;      // none: the system's
    Sleeper* sleeper = nullptr;  // none: the system's
    // The bridge script; none: the app's asset. Asked once per session; none back fails every call.
    std::function<std::optional<QString>()> loadScript;
    // Secure random bytes; none: the app's source.
    std::function<QByteArray(qsizetype)> randomBytes;
  };

  static std::shared_ptr<LeaveWorkflowPageSession> create(std::shared_ptr<WebPageController> controller,
                                                          SchoolSessionTicket ticket, QUrl pageUrl,
                                                          Environment environment);
  static std::shared_ptr<LeaveWorkflowPageSession> create(std::shared_ptr<WebPageController> controller,
                                                          SchoolSessionTicket ticket, QUrl pageUrl);

  const QString& nonce() const { return nonce_; }
  const QUrl& pageUrl() const { return pageUrl_; }
  const SchoolSessionTicket& ticket() const { return ticket_; }
  const std::shared_ptr<WebPageController>& pageController() const { return controller_; }
  bool isClosed() const { return closed_; }
  bool isAttached() const { return attached_; }
  bool isSubmissionLocked() const { return submissionLocked_; }
  const std::optional<LeaveBridgeReply>& recordedResult() const { return recorded_; }

  // Not closed and the ticket still current.
  bool isSessionCurrent() const;

  // One call: "stale", "timeout" (the budget, at most 15 s), the failure of its kind, or the script's reply.
  QCoro::Task<LeaveBridgeReply> callBridge(QString operation, Json arguments = Json::object(),
                                           std::optional<std::chrono::microseconds> timeout = std::nullopt);
  QCoro::Task<LeaveBridgeReply> readForm(std::optional<std::chrono::microseconds> timeout = std::nullopt);
  // "attach" until a form came back through it, "read" afterwards.
  QCoro::Task<LeaveBridgeReply> attachForm(std::optional<std::chrono::microseconds> timeout);
  // "validate", then each known field's "write" verified by reads; "written", "conflict" or the failing reply.
  QCoro::Task<LeaveBridgeReply> writeFieldChanges(std::shared_ptr<const LeaveFormSnapshot> form,
                                                  LeaveFieldChanges changes);
  QCoro::Task<LeaveBridgeReply> pollCourseState(QString operation = QStringLiteral("course_read"));
  QCoro::Task<LeaveBridgeReply> openCoursePicker(std::optional<QString> rowIndex);
  QCoro::Task<LeaveBridgeReply> turnCoursePage(LeaveCoursePicker picker, bool forward);
  QCoro::Task<LeaveBridgeReply> chooseCourse(LeaveCourseChoice choice);
  QCoro::Task<LeaveBridgeReply> removeCourse(QString token);
  QCoro::Task<LeaveBridgeReply> cancelCourseOperation();
  // The file in pieces of at most 64 KiB; "uploaded", "upload_not_sent" (nothing dispatched, the abort
  // confirmed), "upload_unconfirmed", or the refusal of "upload_begin".
  QCoro::Task<LeaveBridgeReply> uploadAttachment(LeaveByteStream stream, QString name, qint64 size, QString token);
  QCoro::Task<LeaveBridgeReply> readUploadStatus();
  QCoro::Task<LeaveBridgeReply> removeAttachment(QString token, QString key);
  QCoro::Task<LeaveBridgeReply> acknowledgeAndSubmit(QString token);
  QCoro::Task<LeaveBridgeReply> answerSubmissionConfirmation(LeaveSubmissionConfirmation confirmation, bool answer);
  QCoro::Task<LeaveBridgeReply> readSubmissionStatus();
  QCoro::Task<LeaveBridgeReply> awaitSubmissionResult();

  // The page's pushed result, when it counts: it is then recorded and returned.
  std::optional<LeaveBridgeReply> acceptSubmissionMessage(const Json& message);
  void markLeavePageClosed();

 private:
  struct ResultRace;
  LeaveWorkflowPageSession(std::shared_ptr<WebPageController> controller, SchoolSessionTicket ticket, QUrl pageUrl,
                           Environment environment);

  std::chrono::microseconds elapsedSince(SteadyInstant start) const;
  void record(const LeaveBridgeReply& reply);
  void completeResult(const QString& status);
  // Waits at most `limit` for the call; none when it did not answer in time.
  QCoro::Task<std::optional<LeaveBridgeReply>> callWithin(QString operation, Json arguments,
                                                          std::chrono::microseconds limit);
  QCoro::Task<LeaveBridgeReply> abortUpload(bool dispatched);

  std::shared_ptr<WebPageController> controller_;
  SchoolSessionTicket ticket_;
  QUrl pageUrl_;
  QString origin_;
  Clock& clock_;
  Sleeper& sleeper_;
  std::function<std::optional<QString>()> loadScript_;
  QString nonce_;
  std::optional<std::optional<QString>> script_;
  bool closed_ = false;
  bool attached_ = false;
  bool submissionLocked_ = false;
  bool resultCompleted_ = false;
  std::optional<LeaveBridgeReply> recorded_;
  std::set<QString> decidedTokens_;
  std::vector<std::weak_ptr<ResultRace>> resultWaiters_;
};

}  // namespace zota
