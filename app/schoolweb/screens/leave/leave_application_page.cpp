/*
 * Shows the leave application page: the school's web page is loaded beneath an opaque cover, its
 * form is read over a bridge session, and a native form on the cover presents what was read. The
 * state object holds the session, the form and the submission flags, and after each change the
 * page's render rebuilds the status line and the cover from it. Control starts at
 * restartLeaveSession, which gets a ticket and a web view policy; the web view then loads, and its
 * page-finished callback starts the form read. Most of the work is asynchronous, so a generation
 * number ties callbacks to the session they belong to, and a shared alive flag tells resumed
 * coroutines whether the state object still exists. Code that resumes after a wait must check the
 * alive flag before it touches a member.
 */
#include "app/schoolweb/screens/leave/leave_application_page.h"

#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/base/errors.h"
#include "app/base/url_rules.h"
#include "app/schoolweb/screens/leave/leave_dialogs.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/confirm_dialog.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {
namespace {

using namespace std::chrono_literals;

// A read ends at whichever limit comes first, the time or the number of attempts. With 25 attempts
// there are 24 pauses of 400 ms, 9.6 s in all, so the 20 s budget cuts in first only when the
// replies themselves take more than about 10.4 s together.
constexpr auto kReadBudget = 20s;
constexpr auto kReadPause = 400ms;
constexpr int kReadAttempts = 25;

const QString kSignedOutText = QStringLiteral("登录状态已变化，请重新打开请假申请。");
const QString kReadFailedText = QStringLiteral("暂时无法读取申请资料，请检查网络后重新读取。");
const QString kInterruptedText = QStringLiteral("连接已中断，当前填写已保留。请重新打开请假申请后核对学校状态。");
const QString kPageFailedText = QStringLiteral("学校页面加载失败，请检查网络后重试。");
const QString kCourseStillPending = QStringLiteral("课程操作仍待学校确认，请稍后重新读取；不会重复操作。");

// Lays its children over each other, all filling it: the school page at the bottom, the cover on top.
class StackBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Children are placed only when the box itself is resized. A child added later keeps its own
  // geometry until then, which is why ensureWebView sets the new view's geometry by hand.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    for (QObject* child : children()) {
      if (auto* widget = qobject_cast<QWidget*>(child)) widget->setGeometry(rect());
    }
  }
};

// The opaque cover: painted in the page's background colour so the school page never shows through.
class CoverBox : public QWidget {
 public:
  explicit CoverBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground); restyle(); }

 protected:
  // setStyleSheet itself raises a StyleChange event, so without the restyling_ flag restyle would
  // call itself again and again. A StyleChange from elsewhere, such as a new theme, gets through
  // and picks up the current background colour.
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange && !restyling_) restyle();
  }

 private:
  void restyle() {
    restyling_ = true;
    setStyleSheet(QStringLiteral("CoverBox, QWidget#leave-cover { background: %1; }").arg(appThemeTokensOf(this).background.name()));
    restyling_ = false;
  }
  bool restyling_ = false;
};

// Equal stretches above and below the items keep them in the vertical middle. The layout takes the
// items as children of the panel, so discarding the panel also deletes them.
QWidget* centredPanel(QWidget* parent, const QList<QWidget*>& items) {
  auto* panel = new QWidget(parent);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch(1);
  for (QWidget* item : items) {
    // Texts take the whole width and wrap there, centred line by line; the rest sit in the middle.
    if (qobject_cast<QLabel*>(item)) {
      column->addWidget(item);
    } else {
      column->addWidget(item, 0, Qt::AlignHCenter);
    }
  }
  column->addStretch(1);
  return panel;
}

// Out of the page at once (lookups by key find only what shows), deleted once its events are done.
void discard(QWidget* widget) {
  if (!widget) return;
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

ToneText* centredText(const QString& text, qreal size, int weight, ToneText::ColorPicker color) {
  auto* label = new ToneText(text, size, weight, std::move(color));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // No cap on the width: a capped label would sit at the column's left edge, off the icon and button.
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The names are the keys looked up in both the form's fields and the pending edits, so they must
// match those maps. The order here is also the order in which missing fields are listed to the
// user.
const QList<QPair<QString, QString>>& leaveFieldLabels() {
  static const QList<QPair<QString, QString>> labels{
      {QStringLiteral("mobile"), QStringLiteral("手机号码")},     {QStringLiteral("familyPhone"), QStringLiteral("家人联系电话")},
      {QStringLiteral("beginDate"), QStringLiteral("开始日期")},  {QStringLiteral("beginTime"), QStringLiteral("开始时间")},
      {QStringLiteral("endDate"), QStringLiteral("结束日期")},    {QStringLiteral("endTime"), QStringLiteral("结束时间")},
      {QStringLiteral("reason"), QStringLiteral("请假类型")},     {QStringLiteral("details"), QStringLiteral("请假原因（英文）")}};
  return labels;
}

// Judges the form as it would look with the pending edits applied, and returns labels rather than
// field names, ready for the dialog. An empty list means that nothing required is missing.
QStringList findMissingLeaveContent(const LeaveFormSnapshot& form, const LeavePendingEdits& edits) {
  QStringList missing;
  for (const auto& [name, label] : leaveFieldLabels()) {
    const auto field = form.fields.find(name);
    if (field == form.fields.end() || !field->second.required) continue;
    const auto edited = edits.find(name);
    // An edit wins over the value read from the school even when the edit is blank. If the school
    // has "flu" and the user has typed two spaces, the value is two spaces, which trims to empty,
    // so the field counts as missing.
    const QString value = edited != edits.end() ? edited->second : field->second.value;
    if (value.trimmed().isEmpty()) missing << label;
  }
  if (form.completion.missingCourses) missing << QStringLiteral("涉及课程与教师");
  // Files count as present only if the list is known and not empty. A required attachment whose
  // list has not been learnt yet is therefore reported as missing rather than assumed to be there.
  if (form.completion.attachmentRequired && !(form.completion.filesKnown && !form.completion.files.isEmpty())) {
    missing << QStringLiteral("证明材料");
  }
  return missing;
}

QString leaveSubmissionOutcomeText(const QString& status) {
  if (status == u"submission_succeeded") return QStringLiteral("学校已确认申请提交成功，请等待审批。");
  if (status == u"submission_failed") return QStringLiteral("学校返回提交失败，申请未确认成功。请核对填写内容；不会自动重复提交。");
  if (status == u"submission_pending") {
    return QStringLiteral("学校返回了后续处理要求，当前尚不能确认申请成功。为避免重复申请，已停止重试。");
  }
  if (status == u"submission_cancelled") return QStringLiteral("已取消学校提交确认，可以继续修改。");
  if (status == u"submission_unavailable") return QStringLiteral("学校提交回执暂不可用，本次未触发提交，请稍后重试。");
  // A status not listed above lands here, so an unknown reply is shown as unconfirmed and can
  // never be mistaken for a success.
  return QStringLiteral("学校未确认提交结果。为避免重复申请，已停止重试；当前不能确认申请成功。");
}

// --- state ---

LeaveApplicationPageState::LeaveApplicationPageState(QPointer<SchoolSessionController> controller,
                                                     std::function<void()> onSubmitted, QWidget* page,
                                                     Environment environment)
    : QObject(page), controller_(std::move(controller)), onSubmitted_(std::move(onSubmitted)), page_(page),
      environment_(std::move(environment)) {}

// The flag is cleared first, so that a coroutine which resumes later finds it false through its
// own shared copy and leaves without touching this object. The page normally disposes of the state
// earlier, and then the mounted check skips the second run.
LeaveApplicationPageState::~LeaveApplicationPageState() {
  *alive_ = false;
  if (mounted_) dispose();
}

// A URL from the environment replaces the built one entirely. Otherwise trailing slashes are
// trimmed from the portal address, because the appended path brings its own leading slash.
QString LeaveApplicationPageState::leaveWorkflowUrl() const {
  if (!environment_.workflowUrl.isEmpty()) return environment_.workflowUrl;
  // On the portal the page signs on to.
  const QString portal = environment_.signOn ? environment_.signOn->portalBaseUrl : baseUrlSetting(BuildSetting::portalBaseUrl);
  return trimTrailingSlashes(portal) +
         QStringLiteral("/spa/workflow/static4form/index.html?_rdm=") + buildSettingText(BuildSetting::leaveWorkflowRdm) +
         QStringLiteral("#/main/workflow/req?iscreate=1&workflowid=") + buildSettingText(BuildSetting::leaveWorkflowId) +
         QStringLiteral("&_key=b3e7a0");
}

QUrl LeaveApplicationPageState::webViewUrl() const {
  const SchoolSignOnSettings& signOn = environment_.signOn ? *environment_.signOn : buildSchoolSignOnSettings();
  return resolveSchoolPageUrl(OfficialWebTarget::portal, pageUrl_, signOn);
}

// The test that callbacks and resumed coroutines must pass before they change state. An equal
// number is not enough: the ticket must still be the controller's current session, which covers a
// sign-out whose change signal has not been handled yet.
bool LeaveApplicationPageState::isCurrentGeneration(int generation) const {
  return mounted_ && generation == generation_ && ticket_ && controller_ && controller_->isSchoolSessionCurrent(*ticket_);
}

void LeaveApplicationPageState::start() {
  if (controller_) {
    listening_ = connect(controller_.data(), &SchoolSessionController::changed, this,
                         [this] { handleSchoolSessionChange(); });
  }
  restartLeaveSession();
}

// Can be called repeatedly; later calls return at once. It sends no notification, because the page
// calls it from its destructor and must not be rendered again at that point.
void LeaveApplicationPageState::dispose() {
  if (!mounted_) return;
  closeLeaveDialogs();
  ++generation_;
  closeSession();
  disconnect(listening_);
  form_.reset();
  schoolMessage_.reset();
  mounted_ = false;
}

void LeaveApplicationPageState::closeSession() {
  if (session_) session_->markLeavePageClosed();
}

// Each slot is emptied before its route is closed, so a handler that runs during the close finds
// no route there and does not try to close it a second time.
void LeaveApplicationPageState::closeLeaveDialogs() {
  for (QPointer<Route>* slot : {&successDialogRoute_, &openDialogRoute_, &coursePickerRoute_}) {
    Route* route = slot->data();
    *slot = nullptr;
    if (route && route->isActive()) route->close();
  }
}

// Begins again from nothing: dialogs and the old session are closed, and the new generation turns
// replies still under way into stale ones. It leaves busy_ and reconnectAttempts_ alone, so a
// caller that set busy_ must clear it first, and restarting does not renew the allowance of two
// reconnects.
void LeaveApplicationPageState::restartLeaveSession() {
  closeLeaveDialogs();
  closeSession();
  ++generation_;
  form_.reset();
  hasUnsyncedEdits_ = formLocked_ = submissionStarted_ = submissionSucceeded_ = successDialogShown_ = detached_ =
      uploading_ = false;
  schoolMessage_.reset();
  attachmentNotice_.reset();
  errorText_.reset();
  courseNotice_.reset();
  ticket_ = controller_ ? controller_->currentSchoolSession() : std::nullopt;
  signedOut_ = !ticket_;
  session_.reset();
  policy_.reset();
  policyFailed_ = false;
  policyPending_ = false;
  if (signedOut_) {
    notify();
    return;
  }
  try {
    const SchoolSignOnSettings& signOn = environment_.signOn ? *environment_.signOn : buildSchoolSignOnSettings();
    pageUrl_ = parseAllowedPortalUrl(leaveWorkflowUrl(), signOn.origins);
    webViewUrl();  // a workflow page off the portal's origin fails here, before any load
  } catch (const Error&) {
    policyFailed_ = true;
    notify();
    return;
  }
  session_ = LeaveWorkflowPageSession::create(webPageController_, *ticket_, pageUrl_, environment_.bridge);
  // The pending flag is set before the notification so that the page draws its connecting panel
  // while the policy is fetched. The generation is handed over so that a policy arriving after
  // another restart is ignored.
  policyPending_ = true;
  notify();
  loadPolicy(generation_);
}

// The controller can be used without a null check before the wait, because a ticket was obtained
// from it just before the call. A failure of any kind leaves the policy empty, which becomes
// policyFailed_ and the retry panel.
QCoro::Task<void> LeaveApplicationPageState::loadPolicy(int generation) {
  const std::shared_ptr<bool> alive = alive_;
  QPointer<SchoolSessionController> controller = controller_;
  std::optional<WebViewPolicy> policy;
  try {
    QCoro::Task<WebViewPolicy> opening = controller->openSchoolWebPage(OfficialWebTarget::portal);
    WebViewPolicy opened = co_await std::move(opening);
    policy = std::move(opened);
  } catch (...) {
  }
  // The alive flag must be tested first: if the state object is gone, even reading generation_
  // would touch freed memory. The short-circuit keeps that from happening.
  if (!*alive || generation != generation_) co_return;
  policyPending_ = false;
  policyFailed_ = !policy;
  if (policy) policy_ = std::make_shared<const WebViewPolicy>(std::move(*policy));
  notify();
}

// Ends the page's work once its ticket is no longer current. The signedOut_ flag then holds: later
// changes return at the first line, so signing in again does not revive this page by itself, and
// the user is told to reopen it.
void LeaveApplicationPageState::handleSchoolSessionChange() {
  if (!mounted_ || signedOut_) return;
  if (ticket_ && controller_ && controller_->isSchoolSessionCurrent(*ticket_)) return;
  closeLeaveDialogs();
  closeSession();
  // A policy fetch still under way becomes stale here and returns before it clears policyPending_.
  // renderBody therefore tests signedOut before policyPending, or the spinner would stay on
  // screen.
  ++generation_;
  form_.reset();
  signedOut_ = true;
  schoolMessage_.reset();
  errorText_.reset();
  courseNotice_.reset();
  attachmentNotice_.reset();
  busy_ = false;
  uploading_ = false;
  notify();
}

// What happens depends on how far the application has got. After a confirmed success the failure
// is ignored; after a submission has started, the session and dialogs are closed but the outcome
// text stays; before that, the page becomes detached and a read error is shown.
void LeaveApplicationPageState::handleSchoolPageLoadFailure(int generation) {
  if (!isCurrentGeneration(generation) || submissionSucceeded_) return;
  closeSession();
  closeLeaveDialogs();
  if (submissionStarted_) return;
  // Raising the sequence makes a read still in progress count as superseded, so a late reply
  // cannot replace the form or clear the error set below.
  ++readSequence_;
  detached_ = true;
  // A form that was already read stays visible but locked, as there is no longer a live school
  // page to write it to. With no form there is nothing to lock.
  formLocked_ = bool(form_);
  errorText_ = kReadFailedText;
  notify();
}

// Drops the portal session held by the controller and starts over, at most twice in the life of
// this object. It refuses when the page is detached with a form on screen, since a restart would
// throw away what the user has filled in.
QCoro::Task<void> LeaveApplicationPageState::reconnectSchoolPage(int generation) {
  if (!isCurrentGeneration(generation) || reconnectAttempts_ >= 2 || signedOut_ || submissionStarted_ || busy_ ||
      (detached_ && form_)) {
    co_return;
  }
  const std::shared_ptr<bool> alive = alive_;
  ++reconnectAttempts_;
  const int current = generation_;
  closeSession();
  busy_ = true;
  form_.reset();
  notify();
  bool failed = false;
  try {
    QCoro::Task<void> dropping = controller_->dropSchoolPageSession(OfficialWebTarget::portal);
    co_await std::move(dropping);
  } catch (...) {
    failed = true;
  }
  // Dropping the session can itself end the ticket and lead to the signed-out state. The
  // generation has then moved on, and a restart from here would overwrite that state.
  if (!*alive || !isCurrentGeneration(current)) co_return;
  busy_ = false;
  if (failed) {
    errorText_ = kPageFailedText;
    notify();
    co_return;
  }
  restartLeaveSession();
}

// Cookies from a stale page, or ones captured while a sign-out is running, are discarded; storing
// them could bring back part of a session that is being removed.
QCoro::Task<void> LeaveApplicationPageState::syncSchoolPageCookies(int generation, QList<WebCookie> cookies) {
  if (!isCurrentGeneration(generation) || !controller_ || controller_->isSigningOut() ||
      !controller_->currentSchoolSession()) {
    co_return;
  }
  QPointer<SchoolSessionController> controller = controller_;
  QCoro::Task<void> storing = controller->storeWebViewCookies(std::move(cookies), OfficialWebTarget::portal);
  co_await std::move(storing);
}

// Applies a submission result in two steps: first the message pushed by the page, if the session
// accepts it, then the status read back from the session. The second is used only if its status
// equals the first, so a differing answer leaves the accepted result standing.
QCoro::Task<void> LeaveApplicationPageState::handleSubmissionMessage(int generation, Json message) {
  if (!isCurrentGeneration(generation) || !session_) co_return;
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<LeaveWorkflowPageSession> session = session_;
  const std::optional<LeaveBridgeReply> accepted = session->acceptSubmissionMessage(message);
  if (!accepted) co_return;
  applySubmissionOutcome(*accepted);
  QCoro::Task<LeaveBridgeReply> reading = session->readSubmissionStatus();
  const LeaveBridgeReply answer = co_await std::move(reading);
  if (!*alive || !isCurrentGeneration(generation) || answer.status != accepted->status) co_return;
  applySubmissionOutcome(answer);
}

void LeaveApplicationPageState::applySubmissionOutcome(const LeaveBridgeReply& reply) {
  // Success is final: after submission_succeeded, a later submission_pending or submission_failed
  // changes neither the text nor the flag.
  if (submissionSucceeded_ && reply.status != u"submission_succeeded") return;
  submissionSucceeded_ = reply.status == u"submission_succeeded";
  if (reply.schoolMessage) schoolMessage_ = reply.schoolMessage;
  errorText_ = leaveSubmissionOutcomeText(reply.status);
  notify();
  // handleSubmissionMessage can report the same success twice, once from the message and once from
  // the read-back, so the flag keeps it to one dialog. The push waits for a post-frame callback,
  // with the generation checked again, because the session may end in between.
  if (submissionSucceeded_ && !successDialogShown_) {
    successDialogShown_ = true;
    const int generation = generation_;
    const std::shared_ptr<bool> alive = alive_;
    addPostFrameCallback(this, [this, generation, alive] {
      if (*alive && isCurrentGeneration(generation)) pushSuccessDialog(generation);
    });
  }
}

// Shows a dialog that cannot be dismissed by tapping outside it, so the button is the user's way
// on. The button handler holds a guarded pointer and the generation, since the page or session may
// be gone by the time it is pressed.
QCoro::Task<void> LeaveApplicationPageState::pushSuccessDialog(int generation) {
  if (!page_) co_return;
  const std::shared_ptr<bool> alive = alive_;
  LeaveDialogSpec spec;
  spec.key = QStringLiteral("leave-success");
  spec.title = {QStringLiteral("申请提交成功")};
  spec.lines = {{QStringLiteral("请等待审批。")}};
  spec.confirm = {QStringLiteral("返回")};
  QPointer<LeaveApplicationPageState> self(this);
  QWidget* dialog = leaveDialog(spec, [self, generation](bool) {
    if (!self || !self->isCurrentGeneration(generation)) return;
    Route* route = self->successDialogRoute_;
    self->successDialogRoute_ = nullptr;
    if (!route) return;
    // The navigator is fetched before the close, while the route is still attached to it. Clearing
    // the edit and busy flags and notifying then lets render lift the block on leaving the page.
    Navigator* navigator = route->navigator();
    route->close();
    self->hasUnsyncedEdits_ = false;
    self->busy_ = false;
    self->notify();
    if (self->onSubmitted_) self->onSubmitted_();
    QPointer<Navigator> guarded(navigator);
    // One frame later everything above the first route is removed, this page included. With routes
    // home, list and leave, the loop removes leave, then list, and stops at home.
    addPostFrameCallback(self, [self, generation, guarded] {
      if (!self || !self->isCurrentGeneration(generation) || !guarded) return;
      while (guarded->routes().size() > 1) guarded->removeRoute(guarded->routes().last());
    });
  });
  Route* route = nullptr;
  try {
    route = showZotaDialogRoute(dialog, page_, {.useRootNavigator = false, .barrierDismissible = false});
  } catch (const Error&) {
    // No route was created, so the dialog has no owner yet and has to be deleted here.
    delete dialog;
    co_return;
  }
  successDialogRoute_ = route;
  notify();
}

// Polls the session until it returns a form, gives another status than loading or busy, or runs
// out of time or attempts. A form read earlier is kept on failure, and only the error text is set.
// With attach true the session attaches to the form instead of merely reading it.
QCoro::Task<void> LeaveApplicationPageState::readSchoolForm(bool attach) {
  if (submissionStarted_ || detached_) co_return;
  // Each call takes a new number, and a reply counts only while its number is the latest. If
  // page-finished fires twice, read 1 stops at its next reply check and read 2 decides the result.
  const int sequence = ++readSequence_;
  const int generation = generation_;
  const std::shared_ptr<LeaveWorkflowPageSession> session = session_;
  if (!session || !isCurrentGeneration(generation)) co_return;
  const std::shared_ptr<bool> alive = alive_;
  const auto current = [&] { return *alive && isCurrentGeneration(generation) && readSequence_ == sequence; };
  const auto started = std::chrono::steady_clock::now();
  bool gaveUp = false;
  for (int attempt = 0;; ++attempt) {
    // The time left is worked out afresh for each attempt and passed on as that attempt's limit.
    // After 15 s of polling, for example, the next read gets at most 5 s, so one slow reply cannot
    // exceed the total budget by much.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(kReadBudget - (std::chrono::steady_clock::now() - started));
    if (left <= 0us) {
      gaveUp = true;
      break;
    }
    QCoro::Task<LeaveBridgeReply> reading = attach ? session->attachForm(left) : session->readForm(left);
    const LeaveBridgeReply reply = co_await std::move(reading);
    if (!current()) co_return;
    if (reply.form) {
      form_ = reply.form;
      errorText_.reset();
      notify();
      co_return;
    }
    if (reply.status != u"loading" && reply.status != u"busy") {
      // The school page answered with something other than a form, so the copy on screen may no
      // longer match it. It is locked until a successful reread unlocks it.
      if (form_) formLocked_ = true;
      gaveUp = true;
      break;
    }
    // On the last attempt, where attempt is 24 and 24 + 1 reaches 25, the loop leaves without a
    // pause that no read would follow.
    if (attempt + 1 >= kReadAttempts) {
      gaveUp = true;
      break;
    }
    QCoro::Task<void> pausing = (environment_.bridge.sleeper ? *environment_.bridge.sleeper : systemSleeper())
                                    .sleepFor(kReadPause);
    co_await std::move(pausing);
    if (!*alive || !isCurrentGeneration(generation)) co_return;
  }
  if (gaveUp && current()) {
    errorText_ = kReadFailedText;
    notify();
  }
}

// Reads the form again at the user's request. Typed content is given up only after confirmation,
// and a course operation in progress must be cancelled before the read begins.
QCoro::Task<void> LeaveApplicationPageState::rereadSchoolForm() {
  if (busy_ || signedOut_ || submissionStarted_ || !session_) co_return;
  const std::shared_ptr<bool> alive = alive_;
  if (detached_) {
    // Detached with nothing to lose, so a new session under a new generation can replace the old
    // one. With a form or a course notice present, the content is kept and the user is told to
    // reopen the page instead.
    if (!form_ && !courseNotice_) {
      closeSession();
      ++generation_;
      ++readSequence_;
      detached_ = false;
      errorText_.reset();
      session_ = LeaveWorkflowPageSession::create(webPageController_, *ticket_, pageUrl_, environment_.bridge);
    } else {
      errorText_ = kInterruptedText;
    }
    notify();
    co_return;
  }
  const int generation = generation_;
  QCoro::Task<bool> asking = confirmDiscardEdits();
  const bool discard = co_await std::move(asking);
  // busy_ is tested again because another action may have started while the question was on
  // screen.
  if (!discard || !*alive || !isCurrentGeneration(generation) || busy_) co_return;
  busy_ = true;
  notify();
  const std::shared_ptr<LeaveWorkflowPageSession> session = session_;
  bool cancelled = true;
  if (form_ || courseNotice_) {
    QCoro::Task<LeaveBridgeReply> cancelling = session->cancelCourseOperation();
    const LeaveBridgeReply reply = co_await std::move(cancelling);
    if (!*alive || !isCurrentGeneration(generation)) co_return;
    // Either status means that no course operation is left open. With any other reply the form is
    // not reread, since that operation may still take effect at the school.
    cancelled = reply.status == u"cancelled" || reply.status == u"removed";
    if (!cancelled) errorText_ = kCourseStillPending;
  }
  if (cancelled) {
    QCoro::Task<void> reading = readSchoolForm(true);
    co_await std::move(reading);
    if (!*alive || !isCurrentGeneration(generation)) co_return;
    // A successful read clears the error text, so no error together with a form means that fresh
    // data arrived. Only then are the unsynced edits dropped.
    if (!errorText_ && form_) {
      hasUnsyncedEdits_ = false;
      formLocked_ = false;
      courseNotice_.reset();
      // A changed revision makes renderBody build a new form widget instead of updating the
      // existing one, so the abandoned input does not linger in its fields.
      ++formRevision_;
    }
  }
  busy_ = false;
  notify();
}

// Answers true at once when there is nothing to lose. It does not clear the edit flag itself;
// callers do that when they act on the answer.
QCoro::Task<bool> LeaveApplicationPageState::confirmDiscardEdits() {
  if (!hasUnsyncedEdits_) co_return true;
  ConfirmQuestion question;
  question.title = QStringLiteral("放弃未同步的填写？");
  question.body = QStringLiteral("尚未写入学校表单的内容将被清除。");
  question.confirmLabel = QStringLiteral("放弃");
  question.objectPrefix = QStringLiteral("leave-discard");
  QCoro::Task<bool> asking = askConfirmation(page_, question);
  const bool answer = co_await std::move(asking);
  co_return answer;
}

// Lists the missing labels and finishes once the dialog has been closed. It can be dismissed by
// tapping outside, as nothing further depends on the button.
QCoro::Task<void> LeaveApplicationPageState::showMissingContentDialog(QStringList labels) {
  if (!page_) co_return;
  LeaveDialogSpec spec;
  spec.key = QStringLiteral("leave-missing-content");
  spec.title = {QStringLiteral("请先填写学校要求的必填内容。")};
  for (const QString& label : labels) spec.lines << LeaveDialogText{label};
  spec.confirm = {QStringLiteral("返回修改")};
  QPointer<Route> route;
  // The route exists only after the dialog has been built, so the button captures the variable by
  // reference and reads it when pressed.
  QWidget* dialog = leaveDialog(spec, [&route](bool) {
    if (route) route->close();
  });
  try {
    route = showZotaDialogRoute(dialog, page_, {.useRootNavigator = false, .barrierDismissible = true});
  } catch (const Error&) {
    delete dialog;
    co_return;
  }
  // Recorded so that closeLeaveDialogs can take the dialog down if the session ends while it is
  // open.
  openDialogRoute_ = route;
  Route* shown = route;
  QCoro::Task<QVariant> waiting = shown->result();
  co_await std::move(waiting);
}

void LeaveApplicationPageState::setHasUnsyncedEdits(bool value) {
  // An unchanged value sends no notification. The form reports through this setter and a
  // notification renders the form again, so repeated reports of the same value would cause
  // needless renders.
  if (hasUnsyncedEdits_ == value) return;
  hasUnsyncedEdits_ = value;
  notify();
}

// --- page ---

void openLeaveApplicationPage(QWidget* from, QPointer<SchoolSessionController> session, std::function<void()> onSubmitted) {
  Navigator* navigator = Navigator::of(from);
  if (!navigator) return;
  navigator->push(new Route(RouteKind::page, {}, new LeaveApplicationPage({std::move(session), std::move(onSubmitted), {}})));
}

LeaveApplicationPage::LeaveApplicationPage(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("leave-application-page"));
  setAttribute(Qt::WA_StyledBackground);
  state_ = new LeaveApplicationPageState(options_.session, options_.onSubmitted, this, options_.environment);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The layout and this connection must exist before start(), which reports its first state before
  // it returns; render then already adds to column_.
  connect(state_, &LeaveApplicationPageState::changed, this, &LeaveApplicationPage::render);
  state_->start();
}

// The state is a child object and would be deleted only later, in the base class destructor.
// Disposing of it here stops callbacks while the page's own members are still valid.
LeaveApplicationPage::~LeaveApplicationPage() { state_->dispose(); }

void LeaveApplicationPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (Route* route = Route::of(this)) {
    // The first render runs in the constructor, before the page belongs to a route, so the block
    // on leaving has to be set again once the page is shown.
    route->setPopAllowed(!state_->busy() && !state_->hasUnsyncedEdits());
    // Once per route (a unique connection needs a member function, and this is a coroutine).
    if (guardedRoute_ != route) {
      guardedRoute_ = route;
      connect(route, &Route::popRefused, this, [this] { onBackRefused(); });
    }
  }
}

void LeaveApplicationPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) render();
}

// Runs when the route refuses a back request. While busy the request is simply dropped; otherwise
// the user is asked, and leaving_ prevents a second back press from opening a second question.
QCoro::Task<void> LeaveApplicationPage::onBackRefused() {
  if (state_->busy() || leaving_) co_return;
  QPointer<LeaveApplicationPage> self(this);
  leaving_ = true;
  QCoro::Task<bool> asking = state_->confirmDiscardEdits();
  const bool discard = co_await std::move(asking);
  if (!self) co_return;
  leaving_ = false;
  if (!discard) co_return;
  state_->setHasUnsyncedEdits(false);
  // The close is left to the next frame, after the render caused by the cleared edit flag, and the
  // page is looked up again because it may be gone by then.
  addPostFrameCallback(this, [self] {
    if (!self) return;
    if (Route* route = Route::of(self)) {
      route->setPopAllowed(true);
      route->close();
    }
  });
}

QString LeaveApplicationPage::shownStatusText() const { return shownStatus_; }

void LeaveApplicationPage::paintEvent(QPaintEvent* event) {
  Q_UNUSED(event);
  // The theme's background behind the panels, the status line and the form alike.
  QPainter painter(this);
  painter.fillRect(rect(), appThemeTokensOf(this).background);
}

// Bundles a snapshot of the state with the form's callbacks. They hold a guarded pointer to the
// state, so a form awaiting deferred deletion can still call them after the state has gone.
LeaveFormInputs LeaveApplicationPage::formInputs() {
  LeaveFormInputs inputs;
  inputs.form = state_->form();
  inputs.busy = state_->busy();
  inputs.formLocked = state_->formLocked();
  inputs.submissionStarted = state_->submissionStarted();
  inputs.submissionSucceeded = state_->submissionSucceeded();
  inputs.courseNotice = state_->courseNotice();
  inputs.attachmentNotice = state_->attachmentNotice();
  inputs.uploading = state_->uploading();
  QPointer<LeaveApplicationPageState> state(state_);
  inputs.onPendingEditsChanged = [state](bool any) {
    if (state) state->setHasUnsyncedEdits(any);
  };
  inputs.onReview = [state](LeavePendingEdits edits) {
    if (state) state->applyFormAction(LeaveFormAction::review, std::move(edits), std::nullopt);
  };
  inputs.onEditCourses = [state](std::optional<QString> rowIndex, LeavePendingEdits edits) {
    if (state) state->applyFormAction(LeaveFormAction::courses, std::move(edits), std::move(rowIndex));
  };
  inputs.onRemoveCourse = [state](LeaveCourseRow row) {
    if (state) state->removeCourseRow(std::move(row));
  };
  inputs.onReloadCourses = [state] {
    if (state) state->cancelPendingCourseOperation();
  };
  // Without a file selector the upload callback stays empty, as there would be no way to choose a
  // file.
  if (options_.environment.fileSelector) {
    inputs.onUploadAttachment = [state] {
      if (state) state->pickAndUploadAttachment();
    };
  }
  inputs.onRemoveAttachment = [state](LeaveAttachmentFile file) {
    if (state) state->confirmRemoveAttachment(std::move(file));
  };
  inputs.onRefreshAttachments = [state] {
    if (state) state->refreshAttachmentStatus();
  };
  return inputs;
}

void LeaveApplicationPage::render() {
  if (Route* route = Route::of(this)) route->setPopAllowed(!state_->busy() && !state_->hasUnsyncedEdits());
  // The app bar is built on the first render and then kept, which is why the reread button is
  // remembered in a member and merely shown, hidden or enabled afterwards.
  if (!column_->count()) {
    QPointer<LeaveApplicationPage> self(this);
    auto* reread = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("重新读取表单"), [self] {
      if (self) self->state_->rereadSchoolForm();
    });
    reread->setObjectName(QStringLiteral("leave-reread-form"));
    rereadAction_ = reread;
    ZotaAppBarOptions bar;
    bar.title = QStringLiteral("请假申请");
    bar.actions = {reread};
    bar.foreground = tone::of(&AppThemeTokens::textPrimary);
    bar.background = tone::of(&AppThemeTokens::background);
    column_->addWidget(new ZotaAppBar(std::move(bar), this));
  }
  rereadAction_->setVisible(!state_->signedOut() && !state_->submissionStarted());
  // Enabled only with a form on screen; while there is none, the error panel on the cover offers
  // its own reread button.
  rereadAction_->setEnabled(!state_->busy() && bool(state_->form()));
  renderBody();
}

// Keeps the existing view while both its key and its policy match, because replacing it would
// reload the school page. A new view's callbacks carry the generation at creation, so events from
// a discarded view are recognised as stale by the state.
void LeaveApplicationPage::ensureWebView() {
  const QString key = state_->webViewKey();
  if (view_ && view_->objectName() == key && view_->parameters().policy == state_->policy()) return;
  if (view_) {
    discard(view_);
    view_ = nullptr;
  }
  const int generation = state_->generation();
  QPointer<LeaveApplicationPageState> state(state_);
  ZotaWebViewParameters parameters;
  parameters.content = WebViewContent{state_->webViewUrl().toString(), false};
  parameters.policy = state_->policy();
  parameters.controller = state_->webPageController();
  parameters.onReload = [state, generation] {
    if (state) state->reconnectSchoolPage(generation);
  };
  parameters.onPageFinished = [state, generation] {
    if (state && state->isCurrentGeneration(generation)) state->readSchoolForm(true);
  };
  parameters.onLoadFailed = [state, generation] {
    if (state) state->handleSchoolPageLoadFailure(generation);
  };
  parameters.onCookiesCaptured = [state, generation](QList<WebCookie> cookies) -> QCoro::Task<void> {
    if (!state) co_return;
    QCoro::Task<void> syncing = state->syncSchoolPageCookies(generation, std::move(cookies));
    co_await std::move(syncing);
  };
  parameters.acceptsLeaveSubmissions = true;
  parameters.onLeaveSubmission = [state, generation](Json message) {
    if (state) state->handleSubmissionMessage(generation, std::move(message));
  };
  parameters.failureTitle = QStringLiteral("学校页面加载失败");
  parameters.failureMessage = QStringLiteral("请检查网络后重新建立登录会话。");
  parameters.showsProgress = true;
  parameters.extraAuthorities = options_.environment.extraAuthorities;
  // The school page stays mapped and painted (a hidden view is throttled) but the user never reaches it.
  parameters.hiddenFromUser = true;
  view_ = new ZotaWebView(std::move(parameters), stack_);
  view_->setObjectName(key);
  view_->setGeometry(stack_->rect());
  view_->show();
  view_->lower();
}

void LeaveApplicationPage::renderBody() {
  QPointer<LeaveApplicationPage> self(this);
  const auto replaceBody = [this](QWidget* body) {
    if (body_) {
      column_->removeWidget(body_);
      discard(body_);
    }
    body_ = body;
    column_->addWidget(body_, 1);
  };
  // Without a policy there is no web view, so a plain panel takes the whole body. The view, if
  // present, is discarded here rather than left running behind the panel.
  if (state_->signedOut() || state_->policyPending() || state_->policyFailed() || !state_->policy()) {
    if (view_) {
      discard(view_);
      view_ = nullptr;
    }
    form_ = nullptr;
    // These widgets live inside the body that replaceBody is about to discard, so the pointers are
    // dropped with it. A null stack_ is also the sign for a later render to build the body anew.
    stack_ = nullptr;
    overlay_ = nullptr;
    formRevisionShown_ = -1;
    QWidget* panel = nullptr;
    if (state_->signedOut()) {
      shownStatus_ = kSignedOutText;
      panel = centredPanel(this, {centredText(kSignedOutText, 16, 400, tone::of(&AppThemeTokens::textSecondary))});
    } else if (state_->policyPending()) {
      shownStatus_ = QStringLiteral("正在连接学校系统");
      panel = centredPanel(this, {new CenteredSpinner, centredText(shownStatus_, 14, 400, tone::of(&AppThemeTokens::textSecondary))});
    } else {
      shownStatus_ = kPageFailedText;
      auto* retry = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("重试"), [self] {
        if (self) self->state_->restartLeaveSession();
      });
      retry->setObjectName(QStringLiteral("leave-retry"));
      panel = centredPanel(this, {new LucideIconView(lucide::circleAlert, 40, tone::of(&AppThemeTokens::dangerForeground)),
                                  centredText(QStringLiteral("学校页面加载失败"), 18, 600, tone::of(&AppThemeTokens::textPrimary)),
                                  centredText(kPageFailedText, 14, 400, tone::of(&AppThemeTokens::textSecondary)), retry});
    }
    panel->setObjectName(QStringLiteral("leave-panel"));
    replaceBody(panel);
    return;
  }

  // Built once and kept across renders so that the web view, a child of the stack, survives while
  // the status line and cover change around it.
  if (!stack_) {
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* status = new QWidget(body);
    status->setObjectName(QStringLiteral("leave-status"));
    new QVBoxLayout(status);
    column->addWidget(status);
    stack_ = new StackBox(body);
    column->addWidget(stack_, 1);
    overlay_ = new CoverBox(stack_);
    overlay_->setObjectName(QStringLiteral("leave-cover"));
    new QVBoxLayout(overlay_);
    overlay_->layout()->setContentsMargins(0, 0, 0, 0);
    replaceBody(body);
    formRevisionShown_ = -1;
    form_ = nullptr;
  }
  ensureWebView();

  // The status line and the school's message.
  auto* status = body_->findChild<QWidget*>(QStringLiteral("leave-status"));
  QLayout* statusLayout = status->layout();
  // The status line is rebuilt on each render. takeAt hands over the layout item but does not
  // delete its widget, so both have to be disposed of here.
  while (QLayoutItem* item = statusLayout->takeAt(0)) {
    discard(item->widget());
    delete item;
  }
  statusLayout->setContentsMargins(16, 0, 16, 0);
  if (state_->errorText()) {
    // The error text also carries the message of a confirmed submission, hence the choice between
    // the success and the danger colour.
    auto* error = new ToneText(*state_->errorText(), 14, 400,
                               tone::of(state_->submissionSucceeded() ? &AppThemeTokens::successForeground
                                                                      : &AppThemeTokens::dangerForeground));
    error->setObjectName(QStringLiteral("leave-error-text"));
    error->setWordWrap(true);
    error->setContentsMargins(0, 12, 0, 12);
    statusLayout->addWidget(error);
  }
  if (state_->schoolMessage() && !state_->schoolMessage()->isEmpty()) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("leave-school-message"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(120);
    scroll->setWidgetResizable(true);
    auto* text = new ToneText(*state_->schoolMessage(), 14, 400, tone::of(&AppThemeTokens::textSecondary));
    // These are the school's own words rather than one of the app's texts, so translation is
    // switched off for them.
    text->setTranslated(false);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(text);
    statusLayout->addWidget(scroll);
  }
  // Offered once a submission has started without confirmed success. It asks for the result and
  // does not submit again.
  if (state_->submissionStarted() && !state_->busy() && !state_->submissionSucceeded()) {
    auto* check = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("查询学校提交结果"), [self] {
      if (self) self->state_->checkSubmissionResult();
    });
    check->setObjectName(QStringLiteral("leave-check-result"));
    check->setIcon(lucideIcon(lucide::refresh, appThemeTokensOf(this).primary));
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 12);
    row->addWidget(check);
    row->addStretch(1);
    statusLayout->addWidget(line);
  }

  // The cover: the form when one is shown, else the reading panel.
  QLayout* cover = overlay_->layout();
  if (state_->form()) {
    // A new form is built when none is shown or the revision has moved on, for example from 2 to 3
    // after a reread. Other changes, such as busy or a notice, are passed to the widget already in
    // place.
    if (!form_ || formRevisionShown_ != state_->formRevision()) {
      while (QLayoutItem* item = cover->takeAt(0)) {
        discard(item->widget());
        delete item;
      }
      form_ = new LeaveApplicationForm(formInputs());
      formRevisionShown_ = state_->formRevision();
      cover->addWidget(form_);
    } else {
      form_->setInputs(formInputs());
    }
    shownStatus_ = state_->errorText().value_or(QString());
  } else {
    while (QLayoutItem* item = cover->takeAt(0)) {
      discard(item->widget());
      delete item;
    }
    form_ = nullptr;
    // The -1 records that no form revision is on screen, so the next form is built from scratch.
    formRevisionShown_ = -1;
    QWidget* panel = nullptr;
    if (!state_->errorText()) {
      shownStatus_ = QStringLiteral("正在读取学校表单");
      panel = centredPanel(overlay_, {new CenteredSpinner, centredText(shownStatus_, 14, 400, tone::of(&AppThemeTokens::textSecondary))});
    } else {
      shownStatus_ = *state_->errorText();
      auto* reread = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("重新读取申请资料"), [self] {
        if (self) self->state_->rereadSchoolForm();
      });
      reread->setObjectName(QStringLiteral("leave-reread-data"));
      reread->setEnabled(!state_->busy());
      QList<QWidget*> items{new LucideIconView(lucide::refresh, 32, tone::of(&AppThemeTokens::textTertiary)), reread};
      // The same limit of two as in reconnectSchoolPage, so the button disappears once that method
      // would refuse.
      if (state_->detached() && state_->reconnectAttempts() < 2) {
        // The web view's own "重新加载" sits under the cover: the same action is offered here.
        const int generation = state_->generation();
        auto* reload = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("重新加载"), [self, generation] {
          if (self) self->state_->reconnectSchoolPage(generation);
        });
        reload->setObjectName(QStringLiteral("leave-reload-page"));
        reload->setEnabled(!state_->busy());
        items << reload;
      }
      panel = centredPanel(overlay_, items);
    }
    panel->setObjectName(QStringLiteral("leave-panel"));
    cover->addWidget(panel);
  }
  // Keeps the cover above the web view, which may have just been added to the same stack.
  overlay_->raise();
}

}  // namespace zota

#include "moc_leave_application_page.cpp"
