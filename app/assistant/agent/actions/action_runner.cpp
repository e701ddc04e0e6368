#include "app/assistant/agent/actions/action_runner.h"

#include "app/assistant/agent/actions/action_kinds.h"
#include "app/assistant/service/assistant_write_summary.h"
#include "app/assistant/service/mail_reference.h"
#include "app/lernio/activities/activity_access.h"
#include "app/lernio/activities/quiz_attempt.h"
#include "app/mail/access/pending_mail_mutation.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/reading/mail_message_reader.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"

#include <QDate>

#include <exception>

namespace zota {

namespace {

using H = AssistantActionHandoffKind;
using T = AssistantActionType;

[[noreturn]] void refuseRun(const char16_t* text) { throw AssistantActionException(QString::fromUtf16(text)); }

const char16_t kNoPageText[] = u"当前页面暂时无法执行该操作。";

// One hand-off: the services as the run started, its navigator and its ticket.
struct HandoffRun {
  AssistantActionRunnerServices services;
  QPointer<Navigator> navigator;
  AssistantActionPreparation preparation;

  SchoolSessionController* session() const { return services.preparation.session; }
  bool current() const {
    const SchoolSessionController* controller = session();
    return controller && preparation.ticket && controller->isSchoolSessionCurrent(*preparation.ticket);
  }
  // Current and still on a navigator: a page may be pushed or a toast shown.
  bool mounted() const { return current() && navigator; }
  void report(const QString& code, const QString& detail = {}) const {
    if (current() && services.recordOutcome) services.recordOutcome(preparation.action, code, detail);
  }
  void toast(const QString& text, const QString& detail = {}) const {
    if (mounted() && services.showToast) services.showToast(navigator.data(), text, detail);
  }
  AssistantDestinationRequest request() const {
    AssistantDestinationRequest request;
    request.preparation = &preparation;
    request.session = session();
    request.navigator = navigator.data();
    request.userId = preparation.ticket ? preparation.ticket->userId : QString();
    const std::optional<SchoolSessionTicket> ticket = preparation.ticket;
    const QPointer<const SchoolSessionController> watched(session());
    request.isSessionCurrent = [watched, ticket] { return watched && ticket && watched->isSchoolSessionCurrent(*ticket); };
    const auto record = services.recordOutcome;
    const AssistantAction action = preparation.action;
    const auto isCurrent = request.isSessionCurrent;
    request.report = [record, action, isCurrent](const QString& code) {
      if (record && isCurrent()) record(action, code, {});
    };
    request.targetId = preparation.action.targetId.trimmed();
    return request;
  }
};

QCoro::Task<void> closePanelOf(const AssistantActionRunnerServices& services) {
  if (!services.closePanel) co_return;
  QCoro::Task<void> closing = services.closePanel();
  co_await std::move(closing);
}

// Builds the page of `key` and pushes it; with `wait`, completes once the page is closed. False when the run
// stopped (not mounted) before the push.
QCoro::Task<bool> pushDestination(const HandoffRun& run, QString key, AssistantDestinationRequest request, bool wait) {
  if (!run.mounted()) co_return false;
  Route* route = run.services.destinations ? run.services.destinations->build(key, request) : nullptr;
  if (!route) refuseRun(kNoPageText);
  run.navigator->push(route);
  if (!wait) co_return true;
  QCoro::Task<QVariant> closing = route->result();
  co_await std::move(closing);
  co_return true;
}

// The panel closed first, then the page; false when the run stopped on the way.
QCoro::Task<bool> closeThenPush(const HandoffRun& run, QString key, AssistantDestinationRequest request, bool wait) {
  QCoro::Task<void> closing = closePanelOf(run.services);
  co_await std::move(closing);
  QCoro::Task<bool> pushing = pushDestination(run, std::move(key), std::move(request), wait);
  co_return co_await std::move(pushing);
}

QCoro::Task<std::optional<MailCredentials>> mailCredentialsOf(const HandoffRun& run) {
  const AssistantActionRunnerContext& context = run.services.preparation;
  QCoro::Task<std::optional<MailCredentials>> asking =
      context.mailCredentials ? context.mailCredentials() : run.session()->currentMailCredentials();
  co_return co_await std::move(asking);
}

QCoro::Task<void> disconnectService(std::shared_ptr<ImapMailService> service) {
  if (!service) co_return;
  try {
    QCoro::Task<void> closing = service->disconnect();
    co_await std::move(closing);
  } catch (...) {
    // A connection that cannot close cleanly is dropped with the service.
  }
}

// The reader for a mail or one of its attachments, on a mail service of the run's own.
QCoro::Task<void> openMailForAction(HandoffRun run, bool attachment) {
  const AssistantAction& action = run.preparation.action;
  const MailReference reference = attachment ? resolveMailReference(action) : verifyMailReference(action);
  const QString partId = action.mailPartId.trimmed();
  const QString name = action.attachmentName.trimmed();
  QCoro::Task<void> closing = closePanelOf(run.services);
  co_await std::move(closing);
  if (!run.current()) co_return;
  QCoro::Task<std::optional<MailCredentials>> asking = mailCredentialsOf(run);
  const std::optional<MailCredentials> credentials = co_await std::move(asking);
  if (!run.current()) co_return;
  if (!credentials) refuseRun(u"当前登录状态无法读取邮箱。");
  if (!run.services.preparation.mailServices) refuseRun(u"当前登录状态无法读取邮箱。");
  const std::shared_ptr<ImapMailService> service(run.services.preparation.mailServices().release());
  if (!service) refuseRun(u"当前登录状态无法读取邮箱。");
  std::exception_ptr failure;
  try {
    MailMessageReader reader(*service);
    QCoro::Task<MailMessageDetail> fetching =
        reader.fetchMessageDetail(*credentials, reference.uidValidity, reference.folder, reference.uid, true);
    const MailMessageDetail detail = co_await std::move(fetching);
    if (run.current()) {
      if (detail.uid != reference.uid || detail.uidValidity != reference.uidValidity || detail.folder != reference.folder)
        refuseRun(u"邮件引用已失效，请刷新邮箱后重试。");
      if (attachment) {
        int matches = 0;
        for (const MailAttachmentInfo& info : detail.attachments) {
          if (info.partId && info.partId->trimmed() == partId && info.name.trimmed() == name) ++matches;
        }
        if (matches != 1) refuseRun(u"附件已变化，请重新打开邮件后再试。");
      }
      AssistantDestinationRequest request = run.request();
      request.mailService = service.get();
      request.mailCredentials = credentials;
      request.message = detail;
      if (attachment) {
        request.attachmentPartId = partId;
        request.attachmentName = name;
      }
      QCoro::Task<bool> showing = pushDestination(run, QString::fromLatin1(kMailDetailDestination), request, true);
      co_await std::move(showing);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  QCoro::Task<void> disconnecting = disconnectService(service);
  co_await std::move(disconnecting);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> openComposeForAction(HandoffRun run) {
  QCoro::Task<void> closing = closePanelOf(run.services);
  co_await std::move(closing);
  if (!run.mounted()) co_return;
  if (!run.services.preparation.mailServices) refuseRun(u"当前登录状态无法发送邮件。");
  std::unique_ptr<ImapMailService> service = run.services.preparation.mailServices();
  if (!service) refuseRun(u"当前登录状态无法发送邮件。");
  const auto outcome = std::make_shared<QString>(QStringLiteral("cancelled"));
  AssistantDestinationRequest request = run.request();
  const auto report = request.report;
  request.report = [outcome, report](const QString& code) {
    *outcome = code;
    report(code);
  };
  request.mailService = service.get();
  request.mailCredentials = run.preparation.mailCredentials;
  request.message = run.preparation.sourceMessage;
  Route* route = run.services.destinations
                     ? run.services.destinations->build(QString::fromLatin1(kComposeMailDestination), request)
                     : nullptr;
  if (!route) {
    // The page never took the service over.
    QCoro::Task<void> disconnecting = disconnectService(std::shared_ptr<ImapMailService>(std::move(service)));
    co_await std::move(disconnecting);
    refuseRun(kNoPageText);
  }
  // The compose page disconnects and deletes the service when it goes.
  service.release();
  run.navigator->push(route);
  QCoro::Task<QVariant> waiting = route->result();
  co_await std::move(waiting);
  if (run.current() && *outcome == u"cancelled") run.report(*outcome);
}

QList<QuizResponse> quizResponsesOf(const AssistantActionPreparation& preparation) {
  QList<QuizResponse> responses;
  for (const AssistantQuizResponse& response : preparation.quizResponses)
    responses.append(QuizResponse{response.slot, response.fieldName, response.value});
  return responses;
}

QCoro::Task<void> runQuizMutation(HandoffRun run) {
  SchoolSessionController& session = *run.session();
  const AssistantActionPreparation& preparation = run.preparation;
  if (!preparation.activityItem || !preparation.quizSnapshot) refuseRun(u"Quiz 操作类型无效。");
  switch (preparation.action.type) {
    case T::startQuizAttempt: {
      QCoro::Task<QuizAttemptSnapshot> starting = startQuizAttempt(session, *preparation.activityItem);
      co_await std::move(starting);
      run.toast(QStringLiteral("Quiz 已开始，可继续让Kiwo读取题目"));
      co_return;
    }
    case T::saveQuizAnswers: {
      QCoro::Task<void> saving = saveQuizAnswers(session, quizResponsesOf(preparation), *preparation.quizSnapshot);
      co_await std::move(saving);
      run.toast(QStringLiteral("Quiz 答案已保存，尚未交卷"));
      co_return;
    }
    case T::submitQuizAttempt: {
      QCoro::Task<void> finishing = finishQuizAttempt(session, quizResponsesOf(preparation), *preparation.quizSnapshot);
      co_await std::move(finishing);
      run.toast(QStringLiteral("Quiz 已最终提交"));
      co_return;
    }
    default:
      refuseRun(u"Quiz 操作类型无效。");
  }
}

QCoro::Task<void> runLernioMutation(HandoffRun run) {
  SchoolSessionController& session = *run.session();
  const AssistantAction& action = run.preparation.action;
  const QString reference = action.targetId.trimmed();
  if (action.type == T::setLernioCompletion && action.lernioCompleted) {
    const bool completed = *action.lernioCompleted;
    QCoro::Task<void> writing = setManualCompletion(session, reference, completed);
    co_await std::move(writing);
    // The preparation's summary holds the module's name as read.
    const QString module = run.preparation.summary.isEmpty() ? moduleReferenceLabel(reference) : run.preparation.summary;
    run.toast(completed ? QStringLiteral("已标记为完成") : QStringLiteral("已标记为未完成"), module);
    run.report(completed ? QStringLiteral("completion_set") : QStringLiteral("completion_cleared"), module);
    co_return;
  }
  if (action.type == T::submitLernioChoice) {
    QList<qint64> options;
    for (const QString& id : action.choiceOptionIds) options.append(id.trimmed().toLongLong());
    QCoro::Task<ActivityAccessCheck> writing = submitChoice(session, reference, options);
    co_await std::move(writing);
    // The preparation's summary holds the texts of the options it checked.
    run.toast(QStringLiteral("Choice 已提交"), run.preparation.summary);
    run.report(QStringLiteral("choice_submitted"), run.preparation.summary);
    co_return;
  }
  refuseRun(u"Lernio 操作类型无效。");
}

QCoro::Task<void> scheduleReminder(HandoffRun run) {
  const AssistantActionPreparation& preparation = run.preparation;
  if (!preparation.reminderTime) refuseRun(u"提醒设置失败，请稍后重试。");
  QCoro::Task<std::optional<QString>> scheduling =
      run.session()->setAssistantReminder(preparation.reminderBody, *preparation.reminderTime, preparation.reminderTitle);
  const std::optional<QString> refused = co_await std::move(scheduling);
  if (!run.current()) co_return;
  if (refused) throw AssistantActionException(*refused);
  const QString when = campusMinuteText(*preparation.reminderTime) + QStringLiteral(" · ") + preparation.reminderTitle;
  run.toast(QStringLiteral("提醒已设置"), when);
  run.report(QStringLiteral("reminder_scheduled"), when);
}

QCoro::Task<void> carryOut(HandoffRun run) {
  const AssistantActionPreparation& preparation = run.preparation;
  const std::optional<QString> key = destinationKeyFor(preparation);
  if (!key) refuseRun(u"校园页面无效。");
  // A page that is not in the table fails before anything changed.
  if (!key->isEmpty() && (!run.services.destinations || !run.services.destinations->contains(*key))) refuseRun(kNoPageText);
  const auto closeFirst = [&run]() -> QCoro::Task<bool> {
    QCoro::Task<void> closing = closePanelOf(run.services);
    co_await std::move(closing);
    co_return run.mounted();
  };
  switch (preparation.handoffKind) {
    case H::none:
      co_return;
    case H::appTab: {
      QCoro::Task<bool> closing = closeFirst();
      if (!co_await std::move(closing)) co_return;
      if (run.services.shellNavigation && preparation.tab) run.services.shellNavigation->selectTab(*preparation.tab);
      co_return;
    }
    case H::campusPage: {
      if (key->isEmpty()) {
        QCoro::Task<bool> closing = closeFirst();
        if (!co_await std::move(closing)) co_return;
        if (!run.services.shellNavigation) refuseRun(kNoPageText);
        const QDate date = QDate::fromString(preparation.action.scheduleDate, Qt::ISODate);
        run.services.shellNavigation->openScheduleTab(date, preparation.action.scheduleView);
        run.report(QStringLiteral("opened"));
        co_return;
      }
      AssistantDestinationRequest request = run.request();
      request.documentIndex = *key == QLatin1String(kClassScheduleDestination) ? 1 : 0;
      QCoro::Task<bool> showing = closeThenPush(run, *key, request, true);
      if (co_await std::move(showing)) run.report(QStringLiteral("opened"));
      co_return;
    }
    case H::qxLifeEntry:
    case H::directoryEntry: {
      if (preparation.handoffKind == H::qxLifeEntry && !preparation.action.targetId.isEmpty()) {
        QCoro::Task<bool> closing = closeFirst();
        if (!co_await std::move(closing)) co_return;
        // The entry must still be listed by the catalog as it is loaded now.
        const CampusLifeCatalogLoader& load = run.services.preparation.loadCampusCatalog;
        std::optional<QStringList> entries;
        if (load) {
          QCoro::Task<std::optional<QStringList>> loading = load();
          entries = co_await std::move(loading);
        }
        if (!run.mounted()) co_return;
        if (!entries || !entries->contains(preparation.action.targetId))
          refuseRun(u"该条目已更新或下架，请重新询问Kiwo。");
        QCoro::Task<bool> showing = pushDestination(run, *key, run.request(), false);
        if (co_await std::move(showing)) run.report(QStringLiteral("opened"));
        co_return;
      }
      QCoro::Task<bool> showing = closeThenPush(run, *key, run.request(), false);
      if (co_await std::move(showing)) run.report(QStringLiteral("opened"));
      co_return;
    }
    case H::officialPage:
    case H::assignmentDetail:
    case H::campusPlace:
    case H::taCourseManager: {
      QCoro::Task<bool> showing = closeThenPush(run, *key, run.request(), true);
      co_await std::move(showing);
      co_return;
    }
    case H::assignmentFileUpload:
    case H::assignmentOnlineText: {
      AssistantDestinationRequest request = run.request();
      request.openFilePicker = preparation.handoffKind == H::assignmentFileUpload && preparation.files.isEmpty();
      QCoro::Task<bool> showing = closeThenPush(run, *key, request, true);
      co_await std::move(showing);
      co_return;
    }
    case H::courseDetail:
    case H::courseBatchDownload: {
      if (preparation.action.type == T::prepareCoursePack) run.toast(preparation.summary);
      AssistantDestinationRequest request = run.request();
      request.batchDownload = preparation.handoffKind == H::courseBatchDownload;
      if (request.batchDownload)
        request.fileScope = preparation.action.courseFileScope.value_or(AssistantCourseFileScope::all);
      QCoro::Task<bool> showing = closeThenPush(run, *key, request, true);
      co_await std::move(showing);
      co_return;
    }
    case H::mailDetail:
    case H::mailAttachment: {
      QCoro::Task<void> opening = openMailForAction(run, preparation.handoffKind == H::mailAttachment);
      co_await std::move(opening);
      co_return;
    }
    case H::mailMutation: {
      QCoro::Task<bool> closing = closeFirst();
      if (!co_await std::move(closing)) co_return;
      if (!run.services.pendingMailMutation || !run.services.shellNavigation || !preparation.mailMutation)
        refuseRun(kNoPageText);
      run.services.pendingMailMutation->setPendingMailMutation(*preparation.mailMutation);
      run.services.shellNavigation->selectTab(AppTab::mail);
      co_return;
    }
    case H::mailCompose: {
      QCoro::Task<void> composing = openComposeForAction(run);
      co_await std::move(composing);
      co_return;
    }
    case H::localNotification: {
      QCoro::Task<void> scheduling = scheduleReminder(run);
      co_await std::move(scheduling);
      co_return;
    }
    case H::quizMutation: {
      QCoro::Task<void> writing = runQuizMutation(run);
      co_await std::move(writing);
      co_return;
    }
    case H::lernioMutation: {
      QCoro::Task<void> writing = runLernioMutation(run);
      co_await std::move(writing);
      co_return;
    }
  }
}

}  // namespace

QString actionOutcomeText(const QString& code) {
  static const QHash<QString, QString> texts{
      {QStringLiteral("assignment_submitted"), QStringLiteral("作业已最终提交并核对状态。")},
      {QStringLiteral("assignment_draft_saved"), QStringLiteral("作业草稿已保存，尚未最终提交。")},
      {QStringLiteral("assignment_updated"), QStringLiteral("Lernio已接受作业更新。")},
      {QStringLiteral("sent"), QStringLiteral("邮件已由你确认发送，邮件服务器已接受发送请求。")},
      {QStringLiteral("draft_saved"), QStringLiteral("草稿已保存，尚未发送。")},
      {QStringLiteral("cancelled"), QStringLiteral("你已关闭此次操作。")},
      {QStringLiteral("failed"), QStringLiteral("此次操作未完成，请检查后重试。")},
      {QStringLiteral("reminder_scheduled"), QStringLiteral("提醒已登记到本机通知。")},
      {QStringLiteral("completion_set"), QStringLiteral("已在Lernio标记为完成。")},
      {QStringLiteral("completion_cleared"), QStringLiteral("已在Lernio标记为未完成。")},
      {QStringLiteral("choice_submitted"), QStringLiteral("Choice 已在Lernio提交。")},
      {QStringLiteral("downloaded"), QStringLiteral("文件已下载到本机。")},
      {QStringLiteral("opened"), QStringLiteral("已打开目标页面。")},
  };
  return texts.value(code);
}

AssistantActionRunner::AssistantActionRunner(AssistantActionRunnerServices services) : services_(std::move(services)) {}

QCoro::Task<void> AssistantActionRunner::dismissAssistantPanel() {
  QCoro::Task<void> closing = closePanelOf(services_);
  co_await std::move(closing);
}

QCoro::Task<void> AssistantActionRunner::carryOutPreparation(QPointer<Navigator> context,
                                                             AssistantActionPreparation preparation) {
  HandoffRun run{services_, std::move(context), std::move(preparation)};
  if (!run.mounted()) co_return;
  QCoro::Task<void> running = carryOut(std::move(run));
  co_await std::move(running);
}

QCoro::Task<void> AssistantActionRunner::executeAction(AssistantAction action, bool confirmed) {
  // The run keeps its own copy: the runner may go while a page is open.
  const AssistantActionRunnerServices services = services_;
  const QPointer<Navigator> context(services.navigator ? services.navigator() : nullptr);
  if (!context) refuseRun(kNoPageText);
  const AssistantActionSpec& spec = actionSpecFor(action.type);
  if (spec.requiresConfirmation && !action.requiresConfirmation)
    refuseRun(u"Kiwo返回了未声明确认要求的操作，已阻止执行。");
  if (action.requiresConfirmation && !confirmed) refuseRun(u"该操作必须先由用户确认。");
  std::optional<SchoolSessionTicket> ticket;
  try {
    QCoro::Task<AssistantActionPreparation> preparing = prepareAction(services.preparation, action);
    AssistantActionPreparation preparation = co_await std::move(preparing);
    if (preparation.status == AssistantActionPreparationStatus::stale) co_return;
    if (preparation.status == AssistantActionPreparationStatus::unsupported) {
      throw AssistantActionException(preparation.failureText.isEmpty() ? QStringLiteral("Kiwo暂时不可用。")
                                                                       : preparation.failureText);
    }
    ticket = preparation.ticket;
    HandoffRun run{services, context, std::move(preparation)};
    if (!run.mounted()) co_return;
    QCoro::Task<void> running = carryOut(std::move(run));
    co_await std::move(running);
  } catch (...) {
    // A run whose session ended meanwhile ends without a word, whatever the last wait raised.
    const SchoolSessionController* session = services.preparation.session;
    if (ticket && (!session || !session->isSchoolSessionCurrent(*ticket))) co_return;
    if (services.recordOutcome) services.recordOutcome(action, QStringLiteral("failed"), {});
    throw;
  }
}

}  // namespace zota
