#include "app/assistant/agent/assistant_agent.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/agent/actions/action_binding.h"
#include "app/assistant/agent/actions/action_kinds.h"
#include "app/assistant/agent/actions/turn_context.h"
#include "app/assistant/agent/agent_turn_loop.h"
#include "app/assistant/agent/calendar/assistant_calendar_context.h"
#include "app/assistant/agent/catalog/lernio_course_catalog.h"
#include "app/assistant/agent/context/question_classifiers.h"
#include "app/assistant/agent/assistant_plan.h"
#include "app/assistant/agent/open_page_intent.h"
#include "app/assistant/agent/context/context_parts.h"
#include "app/assistant/agent/context/context_snapshot_builder.h"
#include "app/assistant/agent/context/context_sources.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/assistant/service/assistant_service_client.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "app/base/account_id.h"
#include "app/schedule/fixed_schedule_store.h"

namespace zota {

namespace {

using S = AssistantContextSource;

using assistant_errors::refuse;

[[noreturn]] void refuseAction(AssistantActionType type) {
  throw FormatError(QString::fromUtf16(u"不支持的Kiwo动作：") + assistantWireName(type));
}

QList<S> withLocalReaders(const AssistantToolRunner& runner, const QList<S>& sources) {
  QList<S> kept;
  for (const S source : sources) {
    if (runner.canRead(source)) kept.push_back(source);
  }
  return kept;
}

}  // namespace

AssistantAgent::AssistantAgent(AssistantLocalTools& tools, SchoolSessionController* session, AssistantServiceClient* client,
                               const Clock& clock, PositionSourceFactory positions, AssistantMailTools* mail,
                               MailRadarReader radar)
    : tools_(tools),
      session_(session),
      mail_(mail),
      client_(client),
      clock_(clock),
      runner_(tools, std::move(positions), clock, mail, std::move(radar)) {}

QList<AssistantContextSource> AssistantAgent::availableContextSources() {
  return withLocalReaders(runner_, zota::availableContextSources(tools_));
}

QList<AssistantContextSource> AssistantAgent::loadedContextSources() {
  return withLocalReaders(runner_, contextSourcesWithLocalData(tools_));
}

QString AssistantAgent::negotiateContextProtocol(const AssistantCapabilities& capabilities) {
  return chooseContextProtocolVersion(capabilities);
}

bool AssistantAgent::chooseContextSourcesAsksLocation(const QString& question, const QList<AssistantContextSource>& offered) {
  return offered.contains(S::currentLocation) && asksForCurrentLocation(question);
}

std::optional<AssistantOpenPageIntent> AssistantAgent::detectOpenPageIntent(const QString& question,
                                                                            const QList<AssistantActionType>& allowed) {
  return zota::detectOpenPageIntent(question, allowed);
}

QCoro::Task<AssistantPlanResult> AssistantAgent::requestAssistantPlan(AssistantPlanRequest request) {
  if (!client_) throw StateError(QStringLiteral("The assistant agent has no service client"));
  QCoro::Task<AssistantPlanResult> planning = zota::requestAssistantPlan(*client_, std::move(request));
  AssistantPlanResult plan = co_await std::move(planning);
  co_return plan;
}

void AssistantAgent::setTaToolsEnabled(bool enabled) { tools_.setFixedScheduleVersion2(enabled); }

QCoro::Task<std::optional<AssistantAgentTurnResult>> AssistantAgent::runAgentTurn(AssistantController& controller,
                                                                                   AssistantAgentTurnRequest request) {
  if (!client_) throw StateError(QStringLiteral("The assistant agent has no service client"));
  const QPointer<AssistantController> owner(&controller);
  const QString turnId = request.requestId;
  const QString account = request.account;
  const qint64 generation = request.generation;
  AssistantServiceClient* client = client_;
  AgentLoopHooks hooks;
  hooks.isCurrent = [owner, turnId, account, generation] {
    return owner && owner->isAssistantTurnCurrent(turnId, account, generation);
  };
  hooks.progress = [owner, turnId, account, generation](const QString& text) {
    if (owner && owner->isAssistantTurnCurrent(turnId, account, generation)) owner->refreshTurnProgressText(turnId, text);
  };
  hooks.setQuota = [owner](const AssistantQuota& quota) {
    if (owner) owner->setQuotaFromTurn(quota);
  };
  hooks.requestProgress = [owner, turnId, account, generation](const AssistantRequestProgress& progress) {
    if (owner) owner->applyTurnProgress(turnId, account, generation, progress);
  };
  hooks.sendRound = [client](AgentTurnInput input) { return requestAgentTurn(*client, std::move(input)); };
  const QList<AssistantHistoryEntry> history = request.history;
  const QString question = request.turnText;
  hooks.sendChat = [client, history, question, account, isCurrent = hooks.isCurrent,
                    progress = hooks.requestProgress](AssistantContextSnapshot snapshot) {
    return requestAssistantChat(*client, newRandomUuid(), std::move(snapshot), history, isCurrent, question, progress, account);
  };
  AssistantToolRunner* runner = &runner_;
  hooks.runTool = [runner](AssistantToolCallInput input) { return runner->runClientToolCall(std::move(input)); };
  QCoro::Task<std::optional<AssistantAgentTurnResult>> running = runAgentLoop(std::move(request), std::move(hooks), clock_);
  std::optional<AssistantAgentTurnResult> result = co_await std::move(running);
  co_return result;
}

QCoro::Task<QList<AssistantToolResult>> AssistantAgent::readAttachedMails(QList<AssistantMailReference> references) {
  if (!mail_) {
    if (!attachedMailKeys(references).isEmpty()) refuse(u"附加邮件暂时无法读取，请刷新邮箱后重试。");
    co_return QList<AssistantToolResult>{};
  }
  QCoro::Task<QList<AssistantToolResult>> reading = zota::readAttachedMails(*mail_, std::move(references));
  QList<AssistantToolResult> results = co_await std::move(reading);
  co_return results;
}

// The plain chat path's catalog read: the question as the query, its statistics to the observer.
QCoro::Task<AssistantCatalogSearch> AssistantAgent::searchCourseCatalog(QString question, AssistantCatalogObserver observer) {
  CatalogSearchRequest request;
  request.question = question.trimmed();
  request.includeDetails = needsCatalogDetails(request.question);
  request.detailLevel = detailLevelForQuestion(request.question, request.includeDetails);
  CatalogStatsCallback onStats;
  if (observer) onStats = [observer](const AssistantCatalogStats& stats) { observer(stats.toJson()); };
  QCoro::Task<AssistantCourseCatalog> searching = searchLernioCourseCatalog(tools_, std::move(request), std::move(onStats));
  AssistantCatalogSearch search;
  try {
    search.catalog = co_await std::move(searching);
  } catch (const StateError& error) {
    throw AssistantServiceException(error.text());
  }
  search.result = search.catalog.toJson();
  search.complete = search.catalog.complete;
  co_return search;
}

QCoro::Task<AssistantSnapshotCalendar> AssistantAgent::readCalendarContext() {
  QCoro::Task<AssistantSnapshotCalendar> reading = buildCalendarContext(tools_);
  AssistantSnapshotCalendar calendar = co_await std::move(reading);
  co_return calendar;
}

QCoro::Task<AssistantLocationFix> AssistantAgent::readCurrentLocation() {
  QCoro::Task<AssistantLocationFix> reading = runner_.readCurrentLocation();
  AssistantLocationFix fix = co_await std::move(reading);
  co_return fix;
}

QCoro::Task<AssistantFixedScheduleRead> AssistantAgent::fixedScheduleEntriesForTools() {
  QCoro::Task<FixedScheduleLoadResult> loading = tools_.fixedScheduleEntriesForTools();
  const FixedScheduleLoadResult loaded = co_await std::move(loading);
  AssistantFixedScheduleRead read;
  if (!loaded.isSuccess()) {
    read.error = loaded.errorText();
    co_return read;
  }
  const AssistantLocalData data = tools_.localData();
  for (const FixedScheduleEntry& entry : data.fixedEntries) read.entries.push_back(fixedEntryContext(data, entry));
  co_return read;
}

QCoro::Task<void> AssistantAgent::refreshTimetable() {
  QCoro::Task<void> loading = tools_.refreshTimetable();
  co_await std::move(loading);
}

std::optional<QString> AssistantAgent::timetableErrorText() {
  if (!session_) return std::nullopt;
  return session_->timetableErrorText();
}

AssistantContextSnapshot AssistantAgent::buildContextSnapshot(const QList<AssistantContextSource>& sources,
                                                              const QString& contextProtocol,
                                                              const AssistantSnapshotReads& reads) {
  AssistantSnapshotInputs inputs;
  inputs.mailResults = reads.mailResults;
  if (reads.catalog) inputs.catalog = reads.catalog->catalog;
  inputs.calendar = reads.calendar;
  inputs.location = reads.location;
  return zota::buildContextSnapshot(tools_, sources, contextProtocol, inputs);
}

QCoro::Task<std::optional<AssistantOutgoingAttachment>> AssistantAgent::buildDraftAttachment(
    QList<AssistantMailReference> references) {
  co_return zota::buildDraftAttachment(references);
}

std::optional<QString> AssistantAgent::detectFollowUpReference(const AssistantFollowUpReference& reference,
                                                               const QString& question, const AssistantMessage& lastMessage) {
  return zota::detectFollowUpReference(reference, question, lastMessage.content, lastMessage.createdAt);
}

std::optional<AssistantFollowUpReference> AssistantAgent::collectModuleReceipts(const AssistantContextSnapshot& snapshot,
                                                                                const QString& replyText, Instant at) {
  return zota::collectModuleReceipts(snapshot, replyText, at);
}

bool AssistantAgent::hasCoursePlatformToolResults(const AssistantContextSnapshot& snapshot) {
  return !snapshot.lernioToolResults.isEmpty();
}

QList<AssistantAction> AssistantAgent::buildMessageContext(const QList<AssistantAction>& actions,
                                                           const AssistantContextSnapshot& snapshot,
                                                           const QList<AssistantOutgoingAttachment>& submissionFiles) {
  AssistantBindingSources sources;
  sources.now = clock_.now();
  if (session_ && session_->isSignedIn()) {
    sources.account = accountKeyOf(session_->userId());
    sources.courses = session_->courses();
    sources.timeline = session_->timeline();
  }
  if (const FixedScheduleStore* store = tools_.fixedSchedule()) {
    sources.fixedScheduleRevision = store->revision();
    sources.fixedScheduleEntries = store->entries();
  }
  return bindActionsToContext(sources, actions, snapshot, submissionFiles);
}

AssistantActionSpec AssistantAgent::actionSpecFor(AssistantActionType type) { return zota::actionSpecFor(type); }

QCoro::Task<void> AssistantAgent::executeConfirmedAction(AssistantAction action, bool) {
  refuseAction(action.type);
  co_return;
}

}  // namespace zota
