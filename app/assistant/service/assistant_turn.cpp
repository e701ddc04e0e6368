// Sending one turn: the checks, the recording of the user message and the pending turn, the context and
// plan, then a navigation offer, an agent turn or a plain chat request, and the reply or failure message.
#include "app/assistant/service/assistant_controller.h"

#include "app/assistant/service/assistant_request_id.h"
#include "app/assistant/service/assistant_service_client.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "app/assistant/service/assistant_sync_requests.h"
#include "app/base/sha256.h"

#include <algorithm>
#include <exception>

namespace zota {

namespace {

// Shown as the sole, still unfinished step when sendAssistantTurn records the pending turn, so the
// conversation has something to display before the first refreshTurnProgressText or progress
// report arrives.
const QString kFirstTurnStep = QStringLiteral("Kiwo正在分析需要哪些技能");
const QString kMailToolResultsWire = QStringLiteral("mail_tool_results");

struct NavigationTargetName {
  const char16_t* id;
  const char16_t* chinese;
  const char16_t* english;
};

// Lookup table behind navigationTargetName, with the id first and then the Chinese and English
// display names. A target id that has no row here gets no name, and runTurnSteps then throws
// instead of offering the page, so a new destination needs its row before a plan or an intent can
// name it.
constexpr NavigationTargetName kNavigationTargets[] = {
    {u"academic_calendar", u"官方校历 PDF", u"Academic Calendar PDF"},
    {u"class_schedule", u"官方课程计划 PDF", u"Class Schedule PDF"},
    {u"leave", u"请假申请", u"Leave Application"},
    {u"ecard", u"eCard", u"eCard"},
    {u"home", u"首页", u"Home"},
    {u"mail", u"邮箱", u"Mail"},
    {u"lernio", u"Lernio", u"Lernio"},
    {u"schedule", u"课表", u"Schedule"},
    {u"user", u"我的", u"Profile"},
};

bool containsSource(const QList<AssistantContextSource>& sources, AssistantContextSource source) {
  return sources.contains(source);
}

bool containsAnySource(const QList<AssistantContextSource>& sources, std::initializer_list<AssistantContextSource> any) {
  return std::any_of(any.begin(), any.end(), [&](AssistantContextSource source) { return sources.contains(source); });
}

// How a failure of steps C to G shows in the conversation.
struct TurnFailure {
  // Set when keepsQuestionForRecovery says so. failTurn then shows a fixed, compact notice in
  // place of the markdown, and the steps end with those of recoveryEndSteps.
  bool kept = false;
  bool mayRetry = true;
  QString markdown;
  QList<AssistantProgressStep> steps;
};

// Turns whatever ended a turn into what failTurn displays. An exception_ptr can't be inspected
// directly, so it is rethrown here and caught by reference, which keeps the concrete type for the
// helper functions. Something thrown that doesn't derive from std::exception is wrapped in a
// StateError and takes the same path.
TurnFailure classifyTurnFailure(std::exception_ptr failure, QList<AssistantProgressStep> steps) {
  const auto classify = [&](const std::exception& error) {
    TurnFailure result;
    result.kept = keepsQuestionForRecovery(error);
    result.mayRetry = userMayRetry(error);
    result.markdown = turnFailureMarkdown(error, AssistantController::assistantErrorText(error));
    result.steps = result.kept ? recoveryEndSteps(steps, error) : steps;
    return result;
  };
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return classify(error);
  } catch (...) {
    return classify(StateError(QStringLiteral("Unknown failure of an assistant turn")));
  }
}

}  // namespace

// Picks the language of a navigation offer by counting UTF-16 units. It needs at least 12 Latin
// letters and more than three times as many of them as Han characters. "Open the mail page" has 15
// and 0, so it is English; "Open mail" has 8, so it is not. "打开 Academic Calendar" has 16 against
// 2, and 16 > 6 makes it English. Digits, spaces and punctuation count for neither side.
bool isEnglishNavigationQuestion(const QString& question) {
  int latin = 0;
  int han = 0;
  for (const QChar c : question) {
    const char16_t u = c.unicode();
    if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) ++latin;
    else if (u >= 0x3400 && u <= 0x9FFF) ++han;
  }
  return latin >= 12 && latin > 3 * han;
}

// An unknown id gives nullopt, not an empty name, so the caller can tell that there is nothing to
// offer.
std::optional<QString> navigationTargetName(const QString& targetId, bool english) {
  for (const NavigationTargetName& target : kNavigationTargets) {
    if (targetId == QStringView(target.id)) return QString::fromUtf16(english ? target.english : target.chinese);
  }
  return std::nullopt;
}

// Mail references go into their own group and get no file reference. Any other attachment adds one
// reference and lands in exactly one of the two file groups, in input order. The caller expects
// that an Error can come out of here and shows its text as a refusal.
AssistantTurnAttachments splitTurnAttachments(const QList<AssistantOutgoingAttachment>& attachments) {
  AssistantTurnAttachments groups;
  for (const AssistantOutgoingAttachment& attachment : attachments) {
    if (attachment.mailReference) {
      groups.mailReferences.append(*attachment.mailReference);
      continue;
    }
    groups.references.append(attachmentReferenceOf(attachment));
    if (isLocalFileReference(attachment)) groups.submissionFiles.append(attachment);
    else groups.readingAttachments.append(attachment);
  }
  return groups;
}

// The state one turn carries from its checks to its end.
struct AssistantController::TurnState {
  QString account;
  QString conversationId;
  QString requestId;
  // Copy of generation_ taken when the turn is recorded. Later checks compare against this copy,
  // so a disable or rebind in the meantime makes the turn stale.
  qint64 generation = 0;
  Instant start;
  AssistantThinkingMode thinkingLevel = AssistantThinkingMode::low;
  AssistantCapabilities capabilities;
  QList<AssistantOutgoingAttachment> attachments;
  AssistantTurnAttachments groups;
  // The reading attachments with the draft attachment, when there is one.
  QList<AssistantOutgoingAttachment> readingAttachments;
  // Tells a draft built from mail references apart from files the user attached. It rules out the
  // follow-up lookup and adds a sentence to turnText.
  bool hasDraft = false;
  QList<AssistantMailReference> conversationMailReferences;
  QString question;
  // Set when detectFollowUpReference recognised the question as a follow-up. It replaces the
  // question in planningText and later lets the agent path renew the stored reference.
  std::optional<QString> followUpText;
  QString planningText;
  QString turnText;
  // The conversation before this question. The question itself is left out because it travels
  // separately as turnText; including it here would send it twice.
  QList<AssistantMessagePtr> historyBase;
  // The back end could not tell what it serves: the question is recorded and fails with this.
  std::exception_ptr unreachable;
};

// Refusals happen before anything is recorded: the conversation and pendingTurns_ stay as they
// were, so the status text is the whole effect and no cleanup is needed.
void AssistantController::refuseTurn(const QString& text) {
  statusText_ = text;
  notifyIfAlive();
}

// A turn is current while the account's load is current and its pending entry still exists.
// Removing the entry is therefore enough to silence a turn: its callbacks, progress reports and
// late results all fail this test afterwards.
bool AssistantController::isAssistantTurnCurrent(const QString& requestId, const std::optional<QString>& account,
                                                 qint64 generation) const {
  return isLoadCurrent(account, generation) && pendingTurnOf(requestId) != nullptr;
}

// Searches by value because pendingTurns_ is keyed by conversation id. The pointer refers into the
// container, so don't hold it across an insert, a remove or a co_await; callers copy what they
// need first.
const AssistantPendingTurn* AssistantController::pendingTurnOf(const QString& requestId) const {
  for (auto it = pendingTurns_.cbegin(); it != pendingTurns_.cend(); ++it) {
    if (it->requestId == requestId) return &*it;
  }
  return nullptr;
}

void AssistantController::setQuotaFromTurn(const AssistantQuota& quota) {
  quota_ = quota;
  notifyIfAlive();
}

// Captures a guarded pointer, so the returned function answers false once the controller is
// destroyed instead of touching it. It can be handed to requests that outlive this call.
std::function<bool()> AssistantController::turnCheck(const QString& requestId, const QString& account,
                                                     qint64 generation) const {
  const QPointer<const AssistantController> self(this);
  return [self, requestId, account, generation] {
    return self && self->isAssistantTurnCurrent(requestId, account, generation);
  };
}

bool AssistantController::turnIsCurrent(const TurnState& turn) const {
  return isAssistantTurnCurrent(turn.requestId, turn.account, turn.generation);
}

void AssistantController::finishPendingTurn(const QString& requestId) {
  const AssistantPendingTurn* turn = pendingTurnOf(requestId);
  if (!turn) return;
  // Copied before the removal below, which destroys the entry that turn points to.
  const QString conversationId = turn->conversationId;
  pendingTurns_.remove(conversationId);
  // Started but not awaited. A QCoro task begins running when it is called and goes on after its
  // Task object is gone, so titling neither delays the end of the turn nor feeds errors into it.
  QCoro::Task<void> titling = generateTitleIfDue(conversationId);
  Q_UNUSED(titling);
}

void AssistantController::refreshTurnProgressText(const QString& requestId, const QString& text) {
  const AssistantPendingTurn* turn = pendingTurnOf(requestId);
  if (!turn) return;
  // Works on a copy and writes it back under the same conversation id, since pendingTurnOf gives
  // const access. The insert replaces the existing entry.
  AssistantPendingTurn changed = *turn;
  changed.progressSteps = createTurnProgressStep(changed.progressSteps, text);
  pendingTurns_.insert(changed.conversationId, changed);
  notifyIfAlive();
}

// Must run before finishPendingTurn: once the pending entry is gone there are no steps and no
// start time, and the result is an empty list. The steps are copies marked completed; the pending
// turn itself is not changed.
QList<AssistantProgressStep> AssistantController::describeTurnTiming(const QString& requestId, bool withTiming) const {
  const AssistantPendingTurn* turn = pendingTurnOf(requestId);
  if (!turn) return {};
  QList<AssistantProgressStep> steps;
  for (AssistantProgressStep step : turn->progressSteps) {
    step.completed = true;
    steps.append(step);
  }
  if (withTiming) {
    // Whole seconds, cut off rather than rounded: a start at 10:00:00.0 and an end at 10:00:12.9
    // show 12. The max with 0 covers a clock that was set back while the turn ran.
    const qint64 seconds =
        std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - turn->startedAt).count());
    steps.append(AssistantProgressStep{QStringLiteral("用时 ") + QString::number(seconds) + QStringLiteral(" 秒"), true, false});
  }
  return steps;
}

void AssistantController::applyTurnProgress(const QString& requestId, const std::optional<QString>& account,
                                            qint64 generation, const AssistantRequestProgress& progress) {
  // Reports can arrive after the turn has ended or the account has changed. They are dropped here,
  // so they can't bring a removed pending entry back through the insert below.
  if (!isAssistantTurnCurrent(requestId, account, generation)) return;
  const AssistantPendingTurn* turn = pendingTurnOf(requestId);
  if (!turn) return;
  AssistantPendingTurn changed = *turn;
  changed.progressSteps = createTurnProgressStep(changed.progressSteps, progressStatusText(progress));
  // A report without an attempt number leaves the last known one in place.
  if (progress.attempt) changed.retryAttempt = *progress.attempt;
  pendingTurns_.insert(changed.conversationId, changed);
  notifyIfAlive();
}

AssistantProgressCallback AssistantController::turnProgressCallback(const QString& requestId, const QString& account,
                                                                    qint64 generation) {
  const QPointer<AssistantController> self(this);
  return [self, requestId, account, generation](const AssistantRequestProgress& progress) {
    if (self) self->applyTurnProgress(requestId, account, generation, progress);
  };
}

// Keeps the latest catalog result per conversation, as a second result overwrites the first. A
// result that arrives after its turn has ended is ignored, so it can't overwrite what a newer turn
// observed.
AssistantCatalogObserver AssistantController::catalogObserverFor(const QString& requestId, const QString& account,
                                                                 qint64 generation, const QString& conversationId) {
  const QPointer<AssistantController> self(this);
  return [self, requestId, account, generation, conversationId](const Json& result) {
    if (self && self->isAssistantTurnCurrent(requestId, account, generation))
      self->catalogObservations_.insert(conversationId, result);
  };
}

// Takes its arguments by value because the coroutine suspends, and references could dangle by
// then. With a retryTarget, the failed answer is replaced and the question before it is reused
// instead of being recorded again. Several conditions end the call silently, without a status
// text: a rebound account, a missing conversation, a disabled assistant, an empty question or a
// turn already pending in the conversation.
QCoro::Task<void> AssistantController::sendAssistantTurn(QString text, QList<AssistantOutgoingAttachment> attachments,
                                                         std::optional<QString> conversationId,
                                                         AssistantMessagePtr retryTarget) {
  // A. Checks and preparation.
  if (!isAccountBoundToQx()) {
    refuseTurn(QStringLiteral("请先绑定 QX 账户后使用Kiwo。"));
    co_return;
  }
  // Shared with runTurnSteps and failTurn, which are coroutines of their own and take a share, so
  // the state lives as long as the last of them.
  auto turn = std::make_shared<TurnState>();
  std::optional<QString> refusal;
  try {
    turn->groups = splitTurnAttachments(attachments);
  } catch (const Error& error) {
    refusal = error.text();
  }
  if (refusal) {
    refuseTurn(*refusal);
    co_return;
  }
  turn->attachments = attachments;
  QString question = text.trimmed();
  // Sending files without text is allowed: a default question stands in, worded by whether the
  // files are for submission. The recorded user message keeps the typed text, which is empty in
  // that case; planning and the retry use this default.
  if (question.isEmpty() && !attachments.isEmpty()) {
    question = turn->groups.submissionFiles.isEmpty() ? QStringLiteral("请查看我附上的文件。")
                                                      : QStringLiteral("请帮我提交已选择的作业文件。");
  }
  turn->question = question;
  const std::optional<QString> account = boundAccount_;
  const QString conversation = conversationId ? *conversationId : currentConversationId_.value_or(QString());
  turn->conversationId = conversation;

  const QPointer<AssistantController> self(this);
  try {
    QCoro::Task<void> refreshing = refreshCapabilitiesIfStale();
    co_await std::move(refreshing);
  } catch (const std::exception&) {
    // A failed refresh keeps the capabilities known before.
  }
  // Everything may change during a co_await, including the destruction of the controller. Hence
  // self is tested first, before any member is read, and the same pattern follows the later waits.
  if (!self || boundAccount_ != account) co_return;
  if (question.isEmpty() || !account || !conversationById(conversation) || !enabled_) co_return;
  // At most one turn runs per conversation. This is tested again after the later waits, because
  // another send may have recorded its turn while this one was suspended.
  if (pendingTurns_.contains(conversation)) co_return;
  if (!capabilities_ && services_.client) {
    // The account's load could not read them (the back end was down): ask again, and when that fails too
    // the question stays in the conversation with the failure and its retry instead of vanishing.
    const qint64 asked = generation_;
    try {
      QCoro::Task<AssistantCapabilities> reading =
          fetchCapabilities(*services_.client, *account, validityCheck(*account, asked));
      const AssistantCapabilities fetched = co_await std::move(reading);
      if (!self || !isLoadCurrent(account, asked)) co_return;
      capabilities_ = fetched;
      capabilitiesCheckedAt_ = clock_.now();
    } catch (const AssistantRequestStaleException&) {
      co_return;
    } catch (...) {
      // Held back rather than shown at once. The turn is first recorded, then runTurnSteps
      // rethrows this as its first act, so the failure takes the normal route through failTurn and
      // gets a message with its steps.
      turn->unreachable = std::current_exception();
    }
    if (!self || !isLoadCurrent(account, asked) || !enabled_ || !conversationById(conversation) ||
        pendingTurns_.contains(conversation))
      co_return;
  }
  // Reached without capabilities and without an error when there is no service client to ask;
  // nothing is recorded then.
  if (!capabilities_ && !turn->unreachable) co_return;
  // A disable or rebind during the waits before the turn is recorded ends it too.
  const qint64 checkedGeneration = generation_;
  turn->account = *account;
  if (capabilities_) turn->capabilities = *capabilities_;
  const AssistantCapabilities& capabilities = turn->capabilities;
  const AssistantTurnAttachments& groups = turn->groups;
  // Without capabilities none of the checks in the other branch can be decided, so they are
  // skipped and no draft is built. The turn fails at its start anyway; these fields are filled so
  // that it can be recorded.
  if (turn->unreachable) {
    turn->readingAttachments = groups.readingAttachments;
    turn->planningText = question;
  } else {
    if (!capabilities.available) {
      refuseTurn(QStringLiteral("Kiwo暂未配置完成。"));
      co_return;
    }
    // The two kinds take different routes. Reading attachments go to the plain chat request, while
    // submission files are bound to actions of the reply and need the agent protocol, which the
    // next check requires.
    if (!groups.submissionFiles.isEmpty() && !groups.readingAttachments.isEmpty()) {
      refuseTurn(QStringLiteral("作业提交文件需要单独发送，不能与供Kiwo阅读的附件混合。"));
      co_return;
    }
    const bool agentProtocol = capabilities.agentProtocolVersion >= 1 && capabilities.agentProtocolVersion <= 3;
    if (!groups.submissionFiles.isEmpty() && !agentProtocol) {
      refuseTurn(QStringLiteral("当前Kiwo服务暂不支持从对话准备作业文件提交。"));
      co_return;
    }
    // Mail attached to earlier messages stays part of the conversation, so its references are
    // gathered too and this turn's are added at the end. A follow-up question can thus still be
    // answered from a mail attached several messages ago.
    for (const AssistantMessagePtr& message : conversationById(conversation)->messages)
      turn->conversationMailReferences.append(message->mailReferences);
    turn->conversationMailReferences.append(groups.mailReferences);
    const bool attachesMessage = std::any_of(
        turn->conversationMailReferences.cbegin(), turn->conversationMailReferences.cend(),
        [](const AssistantMailReference& reference) { return reference.kind == AssistantMailReferenceKind::message; });
    if (attachesMessage && !capabilities.contextSources.contains(kMailToolResultsWire)) {
      refuseTurn(QStringLiteral("当前Kiwo服务暂不支持读取附加邮件。"));
      co_return;
    }

    turn->readingAttachments = groups.readingAttachments;
    if (services_.agent && !turn->conversationMailReferences.isEmpty()) {
      std::optional<AssistantOutgoingAttachment> draft;
      try {
        QCoro::Task<std::optional<AssistantOutgoingAttachment>> building =
            services_.agent->buildDraftAttachment(turn->conversationMailReferences);
        draft = co_await std::move(building);
      } catch (const AssistantServiceException& error) {
        refusal = error.text();
      }
      // The draft was built across a wait, so the conditions tested at the start are tested again
      // before its result or its error is used. A stale turn must not even leave a refusal text.
      if (!self || !isLoadCurrent(account, checkedGeneration) || !enabled_ || !conversationById(conversation) ||
          pendingTurns_.contains(conversation))
        co_return;
      if (refusal) {
        refuseTurn(*refusal);
        co_return;
      }
      if (draft) {
        turn->readingAttachments.append(*draft);
        turn->hasDraft = true;
      }
    }
    // The limit of three includes the draft: a draft with two files makes 3 and passes, a draft
    // with three files makes 4 and is refused.
    if (turn->readingAttachments.size() > 3) {
      refuseTurn(QStringLiteral("这段对话已附加邮件草稿；本次最多还能发送两个普通附件。"));
      co_return;
    }

    const AssistantConversation* current = conversationById(conversation);
    // A follow-up is considered when the last message is the assistant's, nothing new is attached,
    // no draft was built and an earlier turn left a reference for this conversation. Otherwise the
    // question is planned as typed.
    if (services_.agent && !current->messages.isEmpty() && current->messages.last()->isAssistant() &&
        attachments.isEmpty() && !turn->hasDraft && followUpReferences_.contains(conversation)) {
      turn->followUpText =
          services_.agent->detectFollowUpReference(followUpReferences_.value(conversation), question, *current->messages.last());
    }
    if (groups.submissionFiles.isEmpty()) {
      turn->planningText = turn->followUpText ? *turn->followUpText : question;
    } else {
      // The labels alone go into the text, joined by "、". The files stay in groups.submissionFiles
      // and are matched with the reply's actions in applyTurnReply, so the text tells the model
      // not to claim that it has read them.
      QStringList files;
      for (const AssistantOutgoingAttachment& file : groups.submissionFiles) files.append(submissionFileLabel(file));
      turn->planningText = question + QStringLiteral("\n\n本机已选择待提交作业文件：") + files.join(QStringLiteral("、")) +
                           QStringLiteral("。这些文件仅作为本机提交引用，请定位唯一作业后生成 upload_assignment_file "
                                          "动作；不要声称已读取文件内容，也不要声称已完成提交。");
    }
  }
  // The planner gets planningText; the answering request gets turnText, which differs from it by
  // the sentence about the draft.
  turn->turnText = turn->planningText;
  if (turn->hasDraft) turn->turnText += QStringLiteral("\n\n用户已明确附加待发送邮件草稿，请基于该草稿附件回答。");
  // Clears what the previous turn left, so that the observations and traces stored for this
  // conversation belong to the turn now starting.
  catalogObservations_.remove(conversation);
  agentToolTraces_.remove(conversation);
  // From here until the pending entry is inserted nothing is awaited, so the conversation can't
  // change between reading it and writing it back. Keep waits out of this stretch.
  turn->generation = generation_;
  turn->thinkingLevel = thinkingMode_;
  turn->requestId = newRandomUuid();
  turn->start = clock_.now();

  // B. Recording the user turn.
  const AssistantConversation* current = conversationById(conversation);
  QList<AssistantMessagePtr> messages = current->messages;
  if (!retryTarget) {
    turn->historyBase = messages;
    AssistantMessage user;
    user.role = QString::fromUtf16(kUserRole);
    user.content = text.trimmed();
    user.createdAt = turn->start;
    user.attachmentReferences = groups.references;
    user.mailReferences = groups.mailReferences;
    user.sentAttachments = attachments;
    messages.append(makeMessage(std::move(user)));
  } else {
    // A retry is accepted when its target is the last message, is a failed answer and directly
    // follows a user message. With [u0, a0, u1, e1] and e1 as the target, i is 3: messages becomes
    // [u0, a0, u1] and historyBase [u0, a0]. If the conversation has moved on, the retry does
    // nothing.
    const qsizetype i = messages.indexOf(retryTarget);
    if (i < 1 || i != messages.size() - 1 || !retryTarget->isAssistant() || !retryTarget->isError ||
        !messages[i - 1]->isUser())
      co_return;
    messages = messages.mid(0, i);
    turn->historyBase = messages.mid(0, i - 1);
  }
  QString title = current->title;
  // Tests the messages as they were before this turn, so the title is set by the first question
  // alone and a retry keeps it. Without typed text the name of the first attachment serves as the
  // title.
  if (current->messages.isEmpty()) {
    if (current->kind == AssistantConversationKind::study) {
      if (current->studyDocument) title = current->studyDocument->title;
    } else {
      const QString trimmed = text.trimmed();
      title = defaultConversationTitle(trimmed.isEmpty() && !attachments.isEmpty() ? attachments.first().name : trimmed);
    }
  }
  replaceConversation(copyConversation(*current, title, turn->start, messages));
  AssistantPendingTurn pending;
  pending.requestId = turn->requestId;
  pending.account = turn->account;
  pending.conversationId = conversation;
  pending.question = question;
  pending.progressSteps = {AssistantProgressStep{kFirstTurnStep, false, false}};
  pending.startedAt = turn->start;
  // Makes the turn current. It has to precede the save below, because turnIsCurrent right after
  // that wait looks for this entry, and because the entry blocks a second send in the meantime.
  pendingTurns_.insert(conversation, pending);
  statusText_.reset();
  notifyIfAlive();
  QCoro::Task<void> recording = persistAndSyncHistory(turn->account);
  co_await std::move(recording);
  if (!self || !turnIsCurrent(*turn)) co_return;

  // C to G; any error leads to H.
  std::exception_ptr failure;
  try {
    QCoro::Task<void> steps = runTurnSteps(turn);
    co_await std::move(steps);
  } catch (...) {
    // Stored and handled after the block because C++ doesn't allow co_await inside a catch
    // handler, and failTurn has to be awaited.
    failure = std::current_exception();
  }
  // No failure means either that the reply was delivered or that the turn went stale; runTurnSteps
  // returns normally in both cases, and neither calls for a message.
  if (!failure || !self) co_return;
  QCoro::Task<void> failing = failTurn(turn, failure);
  co_await std::move(failing);
}

// Ends in one of three ways: a message is appended and the pending entry finished; the turn is
// found stale and it returns without a trace; or it throws, and the caller hands the exception to
// failTurn. New steps should keep to this, with a currency check after each wait and a throw for
// whatever the user must learn about.
QCoro::Task<void> AssistantController::runTurnSteps(std::shared_ptr<TurnState> turn) {
  const QPointer<AssistantController> self(this);
  if (turn->unreachable) std::rethrow_exception(turn->unreachable);
  AssistantAgentServices* agent = services_.agent;
  if (!agent) throw StateError(QStringLiteral("No assistant agent (AssistantAgentServices) is available to run the turn"));
  const AssistantCapabilities& capabilities = turn->capabilities;
  const bool agentProtocol = capabilities.agentProtocolVersion >= 1 && capabilities.agentProtocolVersion <= 3;

  // C. Context and planning.
  QCoro::Task<QList<AssistantToolResult>> readingMails = agent->readAttachedMails(turn->conversationMailReferences);
  const QList<AssistantToolResult> mailResults = co_await std::move(readingMails);
  if (!self || !turnIsCurrent(*turn)) co_return;
  QList<AssistantHistoryEntry> history;
  for (const AssistantMessagePtr& message : turn->historyBase) {
    // Failed answers are left out, so the model doesn't take an error text for something it said.
    if (!message->isError) history.append(AssistantHistoryEntry{message->role, describeAttachmentMessage(*message)});
  }
  const bool taTools = capabilities.fixedScheduleVersion == 2;
  agent->setTaToolsEnabled(taTools);
  const bool mailResultsOffered = !mailResults.isEmpty() && capabilities.contextSources.contains(kMailToolResultsWire);
  QList<AssistantContextSource> offered;
  // The sources that both sides support, in the agent's order and without duplicates. Whatever is
  // missing here can't be chosen later, since the planner's selection is filtered against this
  // list.
  for (const AssistantContextSource source : agent->availableContextSources()) {
    if (capabilities.contextSources.contains(assistantWireName(source)) && !offered.contains(source)) offered.append(source);
  }
  if (mailResultsOffered && !offered.contains(AssistantContextSource::mailToolResults))
    offered.append(AssistantContextSource::mailToolResults);
  QList<AssistantActionType> allowed;
  for (const AssistantActionType type : allEnumValues<AssistantActionType>()) {
    if (capabilities.actions.contains(assistantWireName(type))) allowed.append(type);
  }
  // The TA source and the three TA actions are withdrawn together with the tools switched off
  // above, so nothing is offered that could not be carried out.
  if (!taTools) {
    offered.removeAll(AssistantContextSource::taCourses);
    allowed.removeAll(AssistantActionType::addTaCourse);
    allowed.removeAll(AssistantActionType::updateTaCourse);
    allowed.removeAll(AssistantActionType::deleteTaCourse);
  }
  const QString contextProtocol = agent->negotiateContextProtocol(capabilities);
  // Guards the location: without a request in the question itself, currentLocation is dropped
  // below even if it is offered or the planner selects it.
  const bool locationRequested = agent->chooseContextSourcesAsksLocation(turn->question, offered);
  const bool reads = !turn->readingAttachments.isEmpty();
  std::optional<AssistantOpenPageIntent> intent;
  // Recognises a plain request to open a page locally and saves the planning request. With
  // attachments of either file kind the question is about the files, so it isn't tried.
  if (!reads && turn->groups.submissionFiles.isEmpty()) intent = agent->detectOpenPageIntent(turn->question, allowed);
  // Planning is skipped when the service doesn't require it, but a turn with reading attachments
  // is planned in any case.
  const bool noPlan = !reads && !capabilities.agentPlanningRequired;
  QList<AssistantContextSource> sources;
  QStringList serverTools;
  std::optional<QString> plannedNavigation;
  if (intent) {
    // Nothing to read: the page is offered at once.
  } else if (noPlan) {
    for (const AssistantContextSource source : offered) {
      if (source != AssistantContextSource::currentLocation || locationRequested) sources.append(source);
    }
  } else {
    refreshTurnProgressText(turn->requestId, QStringLiteral("正在让Kiwo选择所需信息"));
    AssistantPlanRequest request;
    request.allowedActions = allowed;
    request.offeredSources = offered;
    request.requestId = newRandomUuid();
    request.history = history;
    request.isCurrent = turnCheck(turn->requestId, turn->account, turn->generation);
    request.planningText = turn->planningText;
    request.account = turn->account;
    QCoro::Task<AssistantPlanResult> planning = agent->requestAssistantPlan(std::move(request));
    const AssistantPlanResult plan = co_await std::move(planning);
    if (!self || !turnIsCurrent(*turn)) co_return;
    // The plan is a remote answer and is filtered. If schedule and currentLocation were offered,
    // the plan names schedule twice and currentLocation once, and the question didn't ask for the
    // location, the result is schedule alone.
    for (const AssistantContextSource source : plan.sources) {
      if (!offered.contains(source) || sources.contains(source)) continue;
      if (source != AssistantContextSource::currentLocation || locationRequested) sources.append(source);
    }
    serverTools = plan.serverTools;
    plannedNavigation = plan.navigationTargetId;
    quota_ = plan.quota;
    notifyIfAlive();
  }
  // Mail the user attached is passed on even when the planner didn't select it.
  if (mailResultsOffered && !sources.contains(AssistantContextSource::mailToolResults))
    sources.append(AssistantContextSource::mailToolResults);

  // D. Navigation offer.
  const std::optional<QString> target = intent ? std::optional<QString>(intent->targetId) : plannedNavigation;
  if (target) {
    // A planned navigation carries a target id and no kind, so it counts as opening an app tab.
    // The check below is needed for it because, unlike the intent detection, the plan's navigation
    // has not been compared with allowed in this function.
    const AssistantActionType kind = intent ? intent->kind : AssistantActionType::openAppTab;
    if (!conversationById(turn->conversationId) || !allowed.contains(kind))
      throw AssistantServiceException(QStringLiteral("Kiwo页面跳转规划已经失效。"));
    const bool english = isEnglishNavigationQuestion(turn->question);
    const std::optional<QString> name = navigationTargetName(*target, english);
    if (!name) throw StateError(QStringLiteral("The navigation target has no display name: ") + *target);
    AssistantAction action;
    action.type = kind;
    action.title = (english ? QStringLiteral("Open ") : QStringLiteral("打开")) + *name;
    action.targetId = *target;
    action.requiresConfirmation = false;
    action.actionId = QStringLiteral("planned-nav-") + turn->requestId.left(32);
    AssistantContextSnapshot empty;
    empty.version = QStringLiteral("3");
    const QList<AssistantAction> bound = agent->buildMessageContext({action}, empty, {});
    // One action goes in, so exactly one must come back; an empty result means that the target
    // could not be bound, and no offer without its action is shown.
    if (bound.size() != 1) throw AssistantServiceException(QStringLiteral("Kiwo页面跳转目标已经失效。"));
    AssistantMessage offer;
    offer.role = QString::fromUtf16(kAssistantRole);
    offer.content = english ? QStringLiteral("Ready to open ") + *name + u'.'
                            : QStringLiteral("已为你准备好打开") + *name + QStringLiteral("。");
    offer.actions = bound;
    offer.createdAt = clock_.now();
    // Read before finishPendingTurn below, which removes the steps and the start time.
    offer.activities = describeTurnTiming(turn->requestId, true);
    appendToConversation(turn->conversationId, makeMessage(std::move(offer)));
    finishPendingTurn(turn->requestId);
    notifyIfAlive();
    QCoro::Task<void> saving = persistAndSyncHistory(turn->account);
    co_await std::move(saving);
    co_return;
  }

  // E. Agent path.
  if (!reads && agentProtocol) {
    // Taken when there is nothing to read and the service speaks a supported agent protocol. A
    // turn with reading attachments goes on to the plain chat path, even where the agent protocol
    // is available.
    AssistantAgentTurnRequest request;
    request.protocolVersion = capabilities.agentProtocolVersion;
    request.locationRequested = locationRequested;
    request.allowedActions = allowed;
    request.sources = sources;
    request.contextProtocol = contextProtocol;
    // Protocol version 1 has a fixed budget of 480 seconds. Later versions get the service's own
    // budget plus a minute: 600 announced seconds give 660 here.
    request.timeBudget = capabilities.agentProtocolVersion == 1
                             ? std::chrono::seconds(480)
                             : std::chrono::seconds(capabilities.agentExecutionBudgetSeconds + 60);
    request.generation = turn->generation;
    request.history = history;
    request.mailResults = mailResults;
    request.maxOutputTokens = capabilities.agentMaxOutputTokens;
    request.turnText = turn->turnText;
    request.catalogObserver = catalogObserverFor(turn->requestId, turn->account, turn->generation, turn->conversationId);
    request.requestId = turn->requestId;
    request.account = turn->account;
    request.serverTools = serverTools;
    request.planned = !noPlan;
    request.thinkingLevel = turn->thinkingLevel;
    QCoro::Task<std::optional<AssistantAgentTurnResult>> running = agent->runAgentTurn(*this, std::move(request));
    const std::optional<AssistantAgentTurnResult> result = co_await std::move(running);
    if (!self || !result || !turnIsCurrent(*turn) || !conversationById(turn->conversationId)) co_return;
    const Instant now = clock_.now();
    std::optional<AssistantFollowUpReference> reference =
        agent->collectModuleReceipts(result->snapshot, result->reply.answer, now);
    // When this answer yields no new reference but continued an old one without reading the course
    // platform again, the old reference is kept. Its time and digest are moved to the new answer,
    // so it stays tied to the latest reply. In all other cases without a new reference it is
    // removed below.
    if (!reference && turn->followUpText && !agent->hasCoursePlatformToolResults(result->snapshot) &&
        followUpReferences_.contains(turn->conversationId)) {
      AssistantFollowUpReference renewed = followUpReferences_.value(turn->conversationId);
      renewed.repliedAt = now;
      renewed.replyDigest = sha256Hex(result->reply.answer.toUtf8());
      reference = renewed;
    }
    if (reference) followUpReferences_.insert(turn->conversationId, *reference);
    else followUpReferences_.remove(turn->conversationId);
    agentToolTraces_.insert(turn->conversationId, result->toolTraces);
    dropEntriesOfGoneConversations();
    QCoro::Task<void> applying = applyTurnReply(turn, result->snapshot, result->reply, now);
    co_await std::move(applying);
    co_return;
  }

  // F. Plain chat path.
  AssistantSnapshotReads snapshotReads;
  snapshotReads.mailResults = mailResults;
  // Only the error is looked at here. A failed read ends the turn, so that the model doesn't
  // answer from a timetable that lacks the TA courses without saying so.
  if (containsAnySource(sources, {AssistantContextSource::schedule, AssistantContextSource::taCourses})) {
    refreshTurnProgressText(turn->requestId, QStringLiteral("正在读取 TA 课程"));
    QCoro::Task<AssistantFixedScheduleRead> readingSchedule = agent->fixedScheduleEntriesForTools();
    const AssistantFixedScheduleRead schedule = co_await std::move(readingSchedule);
    if (!self || !turnIsCurrent(*turn)) co_return;
    if (schedule.error) throw AssistantServiceException(QStringLiteral("本机 TA 课程暂时无法读取，请稍后重试。"));
  }
  QList<AssistantContextSource> loaded = agent->loadedContextSources();
  if (containsAnySource(sources, {AssistantContextSource::academicProfile, AssistantContextSource::schedule,
                                  AssistantContextSource::termCourses, AssistantContextSource::examTimetable})) {
    refreshTurnProgressText(turn->requestId, QStringLiteral("正在读取课表"));
    QCoro::Task<void> refreshing = agent->refreshTimetable();
    co_await std::move(refreshing);
    if (!self || !turnIsCurrent(*turn)) co_return;
    // Asked again because the refresh can change what is available; the list from before it would
    // be out of date.
    loaded = agent->loadedContextSources();
    std::optional<QString> missing;
    if (containsSource(sources, AssistantContextSource::academicProfile) &&
        !containsSource(loaded, AssistantContextSource::academicProfile))
      missing = QStringLiteral("课表中暂时没有可识别的专业信息。");
    else if (containsSource(sources, AssistantContextSource::schedule) &&
             !containsSource(loaded, AssistantContextSource::schedule))
      missing = QStringLiteral("课表中暂时没有可识别的课程时间。");
    else if (containsSource(sources, AssistantContextSource::termCourses) &&
             !containsSource(loaded, AssistantContextSource::termCourses))
      missing = QStringLiteral("当前学期暂时没有可识别的课程。");
    if (missing) {
      // The timetable's own error explains the gap better than the general sentence, so it wins.
      // The exam timetable also triggers the refresh but has no sentence of its own: if it isn't
      // loaded, it is just filtered out below.
      const std::optional<QString> sessionError = agent->timetableErrorText();
      throw AssistantServiceException(sessionError ? *sessionError : *missing);
    }
  }
  QList<AssistantContextSource> chosen;
  for (const AssistantContextSource source : sources) {
    // Sources without loaded data are dropped. The location is judged by the request instead,
    // since it is not read until further down.
    if (source == AssistantContextSource::currentLocation ? locationRequested : loaded.contains(source)) chosen.append(source);
  }
  sources = chosen;
  // Shown once the snapshot is built, just before the request goes out. The chain below sets it
  // from the first matching source; the calendar and the location are separate steps after the
  // chain and overwrite it, so the last of them read decides the text.
  QString finalText = QStringLiteral("正在向Kiwo发送请求");
  if (containsSource(sources, AssistantContextSource::lernioCourseCatalog)) {
    refreshTurnProgressText(turn->requestId, QStringLiteral("正在读取 Lernio 课程、教师与课件目录"));
    QCoro::Task<AssistantCatalogSearch> searching = agent->searchCourseCatalog(
        turn->question, catalogObserverFor(turn->requestId, turn->account, turn->generation, turn->conversationId));
    const AssistantCatalogSearch catalog = co_await std::move(searching);
    if (!self || !turnIsCurrent(*turn)) co_return;
    snapshotReads.catalog = catalog;
    finalText = catalog.complete ? QStringLiteral("已读取 Lernio 课程目录，正在向Kiwo发送请求")
                                 : QStringLiteral("已读取部分 Lernio 课程目录，正在向Kiwo发送请求");
  } else if (containsAnySource(sources, {AssistantContextSource::mailSummaries, AssistantContextSource::selectedMail})) {
    refreshTurnProgressText(turn->requestId, QStringLiteral("正在整理邮件信息"));
    finalText = QStringLiteral("已整理邮件信息，正在向Kiwo发送请求");
  } else if (containsSource(sources, AssistantContextSource::schedule)) {
    refreshTurnProgressText(turn->requestId, QStringLiteral("正在整理课表信息"));
    finalText = QStringLiteral("已读取课表，正在向Kiwo发送请求");
  } else if (containsSource(sources, AssistantContextSource::taCourses)) {
    refreshTurnProgressText(turn->requestId, QStringLiteral("正在整理 TA 课信息"));
    finalText = QStringLiteral("已整理 TA 课，正在向Kiwo发送请求");
  } else if (containsAnySource(sources, {AssistantContextSource::deadlines, AssistantContextSource::courses})) {
    refreshTurnProgressText(turn->requestId, QStringLiteral("正在整理课程与 DDL"));
    finalText = QStringLiteral("已整理课程与 DDL，正在向Kiwo发送请求");
  }
  if (containsSource(sources, AssistantContextSource::academicCalendar)) {
    refreshTurnProgressText(turn->requestId, QStringLiteral("正在读取官方校历日期"));
    QCoro::Task<AssistantSnapshotCalendar> readingCalendar = agent->readCalendarContext();
    AssistantSnapshotCalendar calendar = co_await std::move(readingCalendar);
    if (!self || !turnIsCurrent(*turn)) co_return;
    snapshotReads.calendar = std::move(calendar);
    finalText = QStringLiteral("已读取官方校历日期，正在向Kiwo发送请求");
  }
  if (containsSource(sources, AssistantContextSource::currentLocation)) {
    if (!capabilities.contextSources.contains(QStringLiteral("current_location")))
      throw AssistantServiceException(QStringLiteral("当前位置工具暂时不可用。"));
    refreshTurnProgressText(turn->requestId, QStringLiteral("正在读取本次当前位置"));
    QCoro::Task<AssistantLocationFix> locating = agent->readCurrentLocation();
    const AssistantLocationFix location = co_await std::move(locating);
    // Just the controller's existence is tested here; the full currency check follows below and
    // covers this wait as well.
    if (!self) co_return;
    snapshotReads.location = location;
    finalText = QStringLiteral("已读取本次当前位置，正在向Kiwo发送请求");
  }
  if (!turnIsCurrent(*turn)) co_return;
  const AssistantContextSnapshot snapshot = agent->buildContextSnapshot(sources, contextProtocol, snapshotReads);
  refreshTurnProgressText(turn->requestId, finalText);
  QCoro::Task<std::optional<AssistantReply>> chatting =
      runPlainChatTurn(turn->readingAttachments, snapshot, turn->generation, history, turn->turnText, turn->requestId,
                       turn->account);
  const std::optional<AssistantReply> reply = co_await std::move(chatting);
  if (!self || !reply || !turnIsCurrent(*turn) || !conversationById(turn->conversationId)) co_return;
  QCoro::Task<void> applying = applyTurnReply(turn, snapshot, *reply, clock_.now());
  co_await std::move(applying);
}

// Does nothing when the conversation was deleted in the meantime. The list is copied and the whole
// conversation replaced, so the stored message list isn't modified in place.
void AssistantController::appendToConversation(const QString& conversationId, AssistantMessagePtr message) {
  const AssistantConversation* conversation = conversationById(conversationId);
  if (!conversation) return;
  QList<AssistantMessagePtr> messages = conversation->messages;
  messages.append(std::move(message));
  replaceConversation(copyConversation(*conversation, std::nullopt, clock_.now(), messages));
}

// Both maps are keyed by conversation id and would otherwise keep entries of deleted
// conversations. The loops advance through the iterator that erase returns, because the erased one
// is no longer valid.
void AssistantController::dropEntriesOfGoneConversations() {
  QSet<QString> ids;
  for (const AssistantConversation& conversation : conversations_) ids.insert(conversation.id);
  for (auto it = followUpReferences_.begin(); it != followUpReferences_.end();)
    it = ids.contains(it.key()) ? std::next(it) : followUpReferences_.erase(it);
  for (auto it = agentToolTraces_.begin(); it != agentToolTraces_.end();)
    it = ids.contains(it.key()) ? std::next(it) : agentToolTraces_.erase(it);
}

// Shared end of the agent and plain chat paths; both check that the turn is current right before
// calling it. The order matters: the timing is read and the answer appended while the pending
// entry exists, then finishPendingTurn removes it and starts the titling, and observers are told
// once all of that is in place. Saving comes last, so the answer is visible without waiting for
// it.
QCoro::Task<void> AssistantController::applyTurnReply(std::shared_ptr<TurnState> turn, AssistantContextSnapshot snapshot,
                                                      AssistantReply reply, Instant repliedAt) {
  AssistantMessage answer;
  answer.role = QString::fromUtf16(kAssistantRole);
  answer.content = reply.answer;
  answer.actions = services_.agent->buildMessageContext(reply.actions, snapshot, turn->groups.submissionFiles);
  answer.suggestions = reply.suggestions;
  for (const AssistantMemorySuggestion& suggestion : reply.memorySuggestions)
    answer.memorySuggestions.append(std::make_shared<const AssistantMemorySuggestion>(suggestion));
  answer.createdAt = repliedAt;
  answer.activities = describeTurnTiming(turn->requestId, true);
  appendToConversation(turn->conversationId, makeMessage(std::move(answer)));
  quota_ = reply.quota;
  finishPendingTurn(turn->requestId);
  notifyIfAlive();
  QCoro::Task<void> saving = persistAndSyncHistory(turn->account);
  co_await std::move(saving);
}

QCoro::Task<void> AssistantController::failTurn(std::shared_ptr<TurnState> turn, std::exception_ptr failure) {
  // A turn that was cancelled or whose account changed leaves no error message behind.
  if (!turnIsCurrent(*turn)) co_return;
  // Classified before finishPendingTurn for the sake of the steps. The elapsed time is left out
  // for failures.
  const TurnFailure classified = classifyTurnFailure(failure, describeTurnTiming(turn->requestId, false));
  const bool kept = classified.kept;
  finishPendingTurn(turn->requestId);
  if (conversationById(turn->conversationId)) {
    AssistantMessage message;
    message.role = QString::fromUtf16(kAssistantRole);
    message.content = kept ? QStringLiteral("网络暂时没有恢复，这轮问题已经保留。") : classified.markdown;
    message.isError = true;
    message.compactError = kept;
    // Uses the question rather than the recorded text, so a turn sent with files alone retries
    // with its default sentence. The attachments are stored in either case.
    if (classified.mayRetry) message.retryMessage = turn->question;
    message.retryAttachments = turn->attachments;
    message.activities = classified.steps;
    message.createdAt = clock_.now();
    appendToConversation(turn->conversationId, makeMessage(std::move(message)));
  }
  statusText_.reset();
  notifyIfAlive();
  QCoro::Task<void> saving = persistAndSyncHistory(turn->account);
  co_await std::move(saving);
}

// The middle part of the plain path: it sends the request and returns the reply without touching
// the conversation. nullopt means that the turn was already stale; errors pass through to
// runTurnSteps and end in failTurn. The caller checks again that the turn is current, as this
// function doesn't do so after its wait.
QCoro::Task<std::optional<AssistantReply>> AssistantController::runPlainChatTurn(
    QList<AssistantOutgoingAttachment> readingAttachments, AssistantContextSnapshot snapshot, qint64 generation,
    QList<AssistantHistoryEntry> history, QString question, QString requestId, QString account) {
  if (!isAssistantTurnCurrent(requestId, account, generation)) co_return std::nullopt;
  if (!services_.client) throw StateError(QStringLiteral("No assistant service client"));
  QCoro::Task<AssistantReply> chatting = requestAssistantChat(
      *services_.client, requestId, std::move(snapshot), std::move(history), turnCheck(requestId, account, generation),
      std::move(question), turnProgressCallback(requestId, account, generation), account, std::move(readingAttachments));
  AssistantReply reply = co_await std::move(chatting);
  co_return std::optional<AssistantReply>(reply);
}

}  // namespace zota
