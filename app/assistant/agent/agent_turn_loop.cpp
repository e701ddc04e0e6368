/*
 * Runs one assistant turn as rounds between the provider and the local tools until a reply comes.
 * Each round sends a request, checks the tool calls that come back, runs them together and returns
 * their outcomes with the continuation token. TurnRun holds the shared state; its results grow as
 * tools finish and feed the merged context, the known mail keys and the decision to fall back.
 * Some questions, certain provider errors and a spent time budget lead to runAgentFallback, which
 * reads the remaining sources itself and asks for one chat reply. A turn that is no longer current
 * ends without a result.
 */
#include "app/assistant/agent/agent_turn_loop.h"

#include "app/assistant/agent/context/context_sources.h"
#include "app/assistant/agent/context/question_classifiers.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "app/base/uuid_text.h"

#include <QSet>

#include <exception>

namespace zota {

namespace {

using S = AssistantContextSource;

using assistant_errors::refuse;

// Names the tool that can fill a source when called with empty arguments. Null means there is
// none: the catalog and the module results need arguments and have their own steps in
// runAgentFallback, and for shouldFallBackOnAgentError an uncovered source without a tool can rule
// the fallback out.
const char* fallbackToolOf(S source) {
  switch (source) {
    case S::academicProfile: return "get_academic_profile";
    case S::courses: return "get_courses";
    case S::termCourses: return "get_term_courses";
    case S::deadlines: return "get_deadlines";
    case S::schedule: return "get_schedule";
    case S::academicCalendar: return "get_academic_calendar";
    case S::examTimetable: return "get_exam_timetable";
    case S::mailSummaries: return "get_mail_summaries";
    case S::selectedMail: return "get_selected_mail";
    case S::schoolActivities: return "get_school_activities";
    case S::taCourses: return "get_ta_courses";
    case S::currentPage: return "get_current_page";
    case S::currentLocation: return "get_current_location";
    default: return nullptr;
  }
}

QSet<S> coveredSources(const QList<AssistantContextSnapshot>& results) {
  QSet<S> covered;
  for (const AssistantContextSnapshot& part : results) {
    for (const S source : part.sources) covered.insert(source);
  }
  return covered;
}

// True for an empty list as well, so both callers also test that the catalog is in it.
bool onlyCatalogFamily(const QList<S>& available) {
  for (const S source : available) {
    if (source != S::courses && source != S::lernioCourseCatalog && source != S::lernioToolResults && source != S::deadlines)
      return false;
  }
  return true;
}

int versionNumber(const QString& version) {
  bool ok = false;
  const int number = version.toInt(&ok);
  // Text that is not a number counts as 3, the same floor that mergeContextSnapshots starts from.
  return ok ? number : 3;
}

// Drops white space and case so that names compare loosely: "Quiz 1" and "quiz  1" both become
// "quiz1".
QString compactLower(const QString& text) {
  QString out;
  for (const QChar c : text.toLower()) {
    if (!c.isSpace()) out.append(c);
  }
  return out;
}

QStringList quotedTexts(const QString& message) {
  QStringList quoted;
  qsizetype open = -1;
  for (qsizetype i = 0; i < message.size(); ++i) {
    const QChar c = message[i];
    const bool closing = c == u'”' || c == u'"';
    // A straight quote opens or closes depending on whether a quotation is open, and it also
    // closes a curly one. A quotation that never closes is dropped.
    if (open >= 0 && closing) {
      if (i > open + 1) quoted.push_back(compactLower(message.mid(open + 1, i - open - 1)));
      open = -1;
    } else if (open < 0 && (c == u'“' || c == u'"')) {
      open = i;
    }
  }
  // A quotation of blanks compacts to nothing; left in the list, it would match a module whose
  // name is blank.
  quoted.removeAll(QString());
  return quoted;
}

// Appends the results whose key was not seen yet; the first of each key stays.
template <typename Result>
void appendNewKeys(QList<Result>& merged, const QList<Result>& results, QSet<QString>& seen) {
  for (const Result& result : results) {
    if (seen.contains(result.resultKey)) continue;
    seen.insert(result.resultKey);
    merged.push_back(result);
  }
}

QSet<QString> loadedMailKeysOf(const QList<AssistantContextSnapshot>& results) {
  QSet<QString> keys;
  // A uid identifies a mail only together with its folder and uid validity, so all three form the
  // key, as in "inbox:5:3". Summaries and a selected mail without a validity are left out.
  const auto key = [](const QString& folder, qint64 validity, qint64 uid) {
    return folder + u':' + QString::number(validity) + u':' + QString::number(uid);
  };
  for (const AssistantContextSnapshot& part : results) {
    for (const AssistantSnapshotMailSummary& row : part.mailSummaries) {
      if (row.mailboxUidValidity) keys.insert(key(row.folder, *row.mailboxUidValidity, row.uid));
    }
    for (const AssistantToolResult& result : part.mailToolResults) {
      for (const AssistantMailMessage& message : result.messages)
        keys.insert(key(message.folder, message.mailboxUidValidity, message.uid));
    }
    if (part.selectedMail && part.selectedMail->mailboxUidValidity)
      keys.insert(key(part.selectedMail->folder, *part.selectedMail->mailboxUidValidity, part.selectedMail->uid));
  }
  return keys;
}

// The state of one running turn.
struct TurnRun {
  AssistantAgentTurnRequest request;
  AgentLoopHooks hooks;
  // Held by reference, so the clock must outlive the turn.
  const Clock& clock;
  SteadyInstant started;
  QList<AssistantContextSnapshot> results;
  // Set from the wording of the question before any tool runs. It makes the fallback look for the
  // one module the question names.
  bool moduleReadExpected = false;

  // Without the hook a turn counts as current to its end.
  bool current() const { return !hooks.isCurrent || hooks.isCurrent(); }
  void progress(const char16_t* text) const {
    if (hooks.progress) hooks.progress(QString::fromUtf16(text));
  }
  AgentFallbackFacts facts() const {
    return {request.sources, results, moduleReadExpected,
            uniqueModuleRefOfQuestion(request.turnText, results).has_value()};
  }
  // A call of this turn: its progress goes to the turn, a catalog search's statistics to the observer.
  AssistantToolCallInput toolCall(AgentToolCall call, bool locationAllowed) const {
    AssistantToolCallInput input;
    input.call = std::move(call);
    input.locationAllowed = locationAllowed;
    input.contextProtocol = request.contextProtocol;
    input.progress = hooks.progress;
    input.question = request.turnText;
    if (request.catalogObserver) {
      // Captures a copy of the observer and not this, so the callback does not depend on the
      // lifetime of the TurnRun.
      input.catalogStats = [observer = request.catalogObserver](const AssistantCatalogStats& stats) {
        observer(stats.toJson());
      };
    }
    return input;
  }
  // Builds a call that no provider asked for, which is why it makes up its own unique call id.
  AssistantToolCallInput localCall(const char* tool, Json arguments, bool locationAllowed) const {
    return toolCall(AgentToolCall{QStringLiteral("fallback-") + newRandomUuid(), QString::fromLatin1(tool), std::move(arguments)},
                    locationAllowed);
  }
  AgentTurnInput wireInput() const {
    AgentTurnInput input;
    input.protocolVersion = request.protocolVersion;
    // New for each round, while the conversation id stays that of the turn.
    input.clientRequestId = newRandomUuid();
    input.conversationId = request.requestId;
    input.isCurrent = hooks.isCurrent;
    input.maxOutputTokens = request.maxOutputTokens;
    input.progress = hooks.requestProgress;
    input.sourcesPreplanned = request.planned;
    input.thinking = request.thinkingLevel;
    input.account = request.account;
    return input;
  }
};

QCoro::Task<AssistantClientToolOutcome> runOne(const TurnRun& run, AssistantToolCallInput input) {
  QCoro::Task<AssistantClientToolOutcome> running = run.hooks.runTool(std::move(input));
  AssistantClientToolOutcome outcome = co_await std::move(running);
  co_return outcome;
}

// Every call starts before the first is awaited; the first failure is raised once all have ended.
QCoro::Task<QList<AssistantClientToolOutcome>> runClientToolBatch(const TurnRun& run, QList<AssistantToolCallInput> calls) {
  if (calls.isEmpty() || calls.size() > 4) throw AssistantServiceException(QString::fromUtf16(u"Kiwo客户端工具批次大小无效。"));
  QSet<QString> ids;
  for (const AssistantToolCallInput& call : calls) ids.insert(call.call.callId);
  // The set shrinks when two calls share an id: a, b, a leave 2 ids for 3 calls.
  if (ids.size() != calls.size()) throw AssistantServiceException(QString::fromUtf16(u"Kiwo客户端工具批次包含重复调用。"));
  std::vector<QCoro::Task<AssistantClientToolOutcome>> running;
  running.reserve(std::size_t(calls.size()));
  // A QCoro task starts running when it is created, so this loop starts all the calls. Awaiting
  // them in the same order below keeps the outcomes in the order of the calls, whichever ends
  // first.
  for (AssistantToolCallInput& call : calls) running.push_back(runOne(run, std::move(call)));
  QList<AssistantClientToolOutcome> outcomes;
  std::exception_ptr failure;
  for (QCoro::Task<AssistantClientToolOutcome>& task : running) {
    try {
      AssistantClientToolOutcome outcome = co_await std::move(task);
      outcomes.push_back(std::move(outcome));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  co_return outcomes;
}

// Finishes the turn without further agent rounds: the catalog, then the one module, then each
// uncovered source that has a fallback tool, then a single chat request with everything merged.
// The module comes after the catalog because its reference is looked up in the catalog results.
// Failures pass to the caller, save for the one fixed schedule case below.
QCoro::Task<std::optional<AssistantAgentTurnResult>> runAgentFallback(TurnRun& run) {
  if (!run.current()) co_return std::nullopt;
  QSet<S> covered = coveredSources(run.results);
  const QList<S>& available = run.request.sources;
  if (available.contains(S::lernioCourseCatalog) && !covered.contains(S::lernioCourseCatalog) && onlyCatalogFamily(available)) {
    Json arguments = Json::object();
    arguments["query"] = jsonOf(fallbackCatalogQuery(run.request.turnText));
    arguments["include_details"] = needsCatalogDetails(run.request.turnText);
    QCoro::Task<AssistantClientToolOutcome> reading =
        runOne(run, run.localCall("search_lernio_course_catalog", std::move(arguments), false));
    AssistantClientToolOutcome outcome = co_await std::move(reading);
    run.results.push_back(std::move(outcome.context));
    covered.insert(S::lernioCourseCatalog);
  }
  const bool moduleProtocol = run.request.contextProtocol == QLatin1String("4") || run.request.contextProtocol == QLatin1String("5");
  if (moduleProtocol && run.moduleReadExpected && !covered.contains(S::lernioToolResults)) {
    const std::optional<QString> ref = uniqueModuleRefOfQuestion(run.request.turnText, run.results);
    // Reached when the question matches no module or several. The turn then ends with this refusal
    // and not with an answer about a guessed module.
    if (!ref) refuse(u"无法唯一定位需要读取的 Lernio 模块。");
    Json arguments = Json::object();
    arguments["module_ref"] = jsonOf(*ref);
    QCoro::Task<AssistantClientToolOutcome> reading = runOne(run, run.localCall("get_lernio_module", std::move(arguments), false));
    AssistantClientToolOutcome outcome = co_await std::move(reading);
    run.results.push_back(std::move(outcome.context));
  }
  AssistantContextSnapshot merged = mergeContextSnapshots(run.results);
  for (const S source : available) {
    const char* tool = fallbackToolOf(source);
    // The merged context is rebuilt after each read, so a tool whose result lists several sources
    // spares the reads for the others. A source without a tool is passed over.
    if (!tool || merged.sources.contains(source)) continue;
    try {
      QCoro::Task<AssistantClientToolOutcome> reading =
          runOne(run, run.localCall(tool, Json::object(), run.request.locationRequested));
      AssistantClientToolOutcome outcome = co_await std::move(reading);
      run.results.push_back(std::move(outcome.context));
    } catch (const AssistantServiceException& error) {
      // A fixed schedule with active weeks answers through the schedule; the rest of the answer goes on.
      if (source != S::taCourses || error.text() != QString::fromUtf16(kTaCoursesActiveWeeksText)) throw;
      continue;
    }
    merged = mergeContextSnapshots(run.results);
  }
  if (!run.current()) co_return std::nullopt;
  run.progress(u"Kiwo正在整理已有结果");
  QCoro::Task<AssistantReply> chatting = run.hooks.sendChat(merged);
  AssistantReply reply = co_await std::move(chatting);
  // The turn can be superseded while the chat request is under way; its reply is then dropped.
  if (!run.current()) co_return std::nullopt;
  // Copied first, because the reply is moved into the result on the next line.
  QList<Json> traces = reply.publicToolReceipts;
  co_return AssistantAgentTurnResult{std::move(merged), std::move(reply), std::move(traces)};
}

}  // namespace

QString fallbackCatalogQuery(const QString& message) {
  const QString trimmed = message.trimmed();
  if (trimmed.size() <= 300) return trimmed;
  qsizetype cut = 300;
  // Cutting inside a surrogate pair would leave half a character. If the 300th unit is a high
  // half, the query keeps 299 units.
  if (trimmed[cut - 1].isHighSurrogate()) --cut;
  return trimmed.left(cut);
}

// Matches the question against the module names in the catalog results so far. A name equals a
// quoted text, or it has at least 3 characters and occurs in the question, since shorter names
// would hit by chance. The references form a set: one module found in two results counts once,
// while a "Quiz 1" in two courses gives two references and so no answer.
std::optional<QString> uniqueModuleRefOfQuestion(const QString& message, const QList<AssistantContextSnapshot>& results) {
  const QString question = compactLower(message);
  const QStringList quoted = quotedTexts(message);
  const bool assignmentsOnly = isAssignmentDetailQuestion(message);
  QSet<QString> refs;
  for (const AssistantContextSnapshot& part : results) {
    if (!part.lernioCourseCatalog) continue;
    for (const AssistantCatalogCourse& course : part.lernioCourseCatalog->courses) {
      for (const AssistantCatalogSection& section : course.sections) {
        for (const AssistantCatalogModule& module : section.modules) {
          const QString ref = module.moduleRef.trimmed();
          // For a question on assignment details the other module types cannot match, so an
          // assignment is still found when a quiz or file bears the same name.
          if (ref.isEmpty() || (assignmentsOnly && module.moduleType != QLatin1String("assign"))) continue;
          const QString name = compactLower(module.name);
          if (quoted.contains(name) || (name.size() >= 3 && question.contains(name))) refs.insert(ref);
        }
      }
    }
  }
  if (refs.size() != 1) return std::nullopt;
  return *refs.begin();
}

// Decides whether runAgentFallback can still answer after a provider error. Limits on steps,
// rounds or state always allow it; invalid output and a spent token budget need at least one
// result; missing context depends on which sources are covered. For any other code the answer is
// false and the caller rethrows.
bool shouldFallBackOnAgentError(const QString& code, const AgentFallbackFacts& facts) {
  if (code == QLatin1String("agent_step_limit") || code == QLatin1String("agent_round_limit") ||
      code == QLatin1String("agent_state_too_large"))
    return true;
  if (code == QLatin1String("provider_invalid_output") || code == QLatin1String("agent_token_budget_exceeded"))
    return !facts.results.isEmpty();
  if (code != QLatin1String("agent_required_context_missing")) return false;
  const QSet<S> covered = coveredSources(facts.results);
  const QList<S>& available = facts.available;
  const bool onlyCourses = !available.isEmpty() && std::all_of(available.begin(), available.end(), [](S s) { return s == S::courses; });
  if (onlyCourses && covered.contains(S::courses)) return true;
  if (onlyCatalogFamily(available) && available.contains(S::lernioCourseCatalog)) {
    // Example: the catalog and the module results are available, the catalog has been read, a
    // module is expected, but the question fits no single one. The test falls through to the loop,
    // where the uncovered module results have no fallback tool, and the answer is false.
    const bool moduleStillMissing = facts.moduleReadExpected && !covered.contains(S::lernioToolResults) &&
                                    covered.contains(S::lernioCourseCatalog) && !facts.uniqueModuleFound;
    if (!moduleStillMissing) return true;
  }
  bool someUncovered = false;
  for (const S source : available) {
    if (covered.contains(source)) continue;
    someUncovered = true;
    if (!fallbackToolOf(source)) return false;
  }
  // With every source covered the fallback would have nothing new to read, so the error stands.
  return someUncovered;
}

// Copies just the fields that belong to the sources a part lists. Lernio and mail tool results add
// up, and the first result of a key stays; for the other sources with data a later part replaces
// an earlier one. The parts must therefore come in the order in which they were read.
AssistantContextSnapshot mergeContextSnapshots(const QList<AssistantContextSnapshot>& parts) {
  AssistantContextSnapshot merged;
  int version = 3;
  QSet<QString> lernioKeys;
  QSet<QString> mailKeys;
  for (const AssistantContextSnapshot& part : parts) {
    // The highest version wins, with 3 as the floor: "4" and "5" give "5", and no parts at all
    // give "3".
    version = std::max(version, versionNumber(part.version));
    for (const S source : part.sources) {
      addContextSource(merged.sources, source);
      switch (source) {
        case S::academicProfile: merged.academicProfile = part.academicProfile; break;
        case S::courses: merged.courses = part.courses; break;
        case S::termCourses:
          merged.term = part.term;
          merged.termCourses = part.termCourses;
          break;
        case S::lernioCourseCatalog: merged.lernioCourseCatalog = part.lernioCourseCatalog; break;
        case S::lernioActivity: merged.lernioActivity = part.lernioActivity; break;
        case S::lernioQuizAttempt: merged.lernioQuizAttempt = part.lernioQuizAttempt; break;
        case S::lernioToolResults: appendNewKeys(merged.lernioToolResults, part.lernioToolResults, lernioKeys); break;
        case S::deadlines: merged.deadlines = part.deadlines; break;
        case S::schedule: merged.schedule = part.schedule; break;
        case S::academicCalendar: merged.academicCalendar = part.academicCalendar; break;
        case S::examTimetable: merged.examTimetable = part.examTimetable; break;
        case S::mailSummaries: merged.mailSummaries = part.mailSummaries; break;
        case S::selectedMail: merged.selectedMail = part.selectedMail; break;
        case S::mailToolResults: appendNewKeys(merged.mailToolResults, part.mailToolResults, mailKeys); break;
        case S::schoolActivities: break;  // no part holds data for it
        case S::taCourses:
          merged.taCourses = part.taCourses;
          merged.taCourseCollectionRevision = part.taCourseCollectionRevision;
          merged.fixedScheduleVersion = part.fixedScheduleVersion;
          merged.fixedScheduleCourses = part.fixedScheduleCourses;
          break;
        case S::currentPage: merged.currentPage = part.currentPage; break;
        case S::currentLocation: merged.currentLocation = part.currentLocation; break;
      }
    }
  }
  merged.version = QString::number(version);
  merged.mailRadarAvailable = false;
  return merged;
}

QCoro::Task<std::optional<AssistantAgentTurnResult>> runAgentLoop(AssistantAgentTurnRequest request, AgentLoopHooks hooks,
                                                                 const Clock& clock) {
  // The values follow the member order of TurnRun. The time budget starts counting here, before
  // any tool or request.
  TurnRun run{std::move(request), std::move(hooks), clock, clock.steadyNow(), {}, false};
  if (!run.current()) co_return std::nullopt;
  const QString& message = run.request.turnText;
  // Mails read beforehand enter as the first result, so the merge and the coverage checks treat
  // them like tool output.
  if (!run.request.mailResults.isEmpty()) {
    AssistantContextSnapshot mails;
    mails.version = run.request.contextProtocol;
    mails.sources = {S::mailToolResults};
    mails.mailToolResults = run.request.mailResults;
    run.results.push_back(std::move(mails));
  }
  run.moduleReadExpected = isAssignmentDetailQuestion(message) || asksToChangeCompletion(message);
  const AssistantLernioCatalogDetailLevel level = detailLevelForQuestion(message, std::nullopt);
  const QString trimmed = message.trimmed();
  const QList<S>& available = run.request.sources;
  const bool catalogOnly = available.contains(S::lernioCourseCatalog) &&
                           std::all_of(available.begin(), available.end(), [](S s) {
                             return s == S::lernioCourseCatalog || s == S::lernioToolResults;
                           });
  // Short cut without agent rounds: if the sources are the catalog, with or without module
  // results, and the question asks for aggregates or the manual completion list, one detailed
  // search runs and the fallback answers from it. Up to 300 characters the whole question serves
  // as the query; a longer one does not take this path.
  if (!trimmed.isEmpty() && trimmed.size() <= 300 && catalogOnly &&
      (level == AssistantLernioCatalogDetailLevel::aggregates || asksForManualCompletionList(message))) {
    Json arguments = Json::object();
    arguments["query"] = jsonOf(trimmed);
    arguments["include_details"] = true;
    AssistantToolCallInput call = run.localCall("search_lernio_course_catalog", std::move(arguments), false);
    // Replaces the id from localCall, so the prefix tells a prefetch from a fallback call.
    call.call.callId = QStringLiteral("prefetch-") + newRandomUuid();
    QCoro::Task<AssistantClientToolOutcome> reading = runOne(run, std::move(call));
    AssistantClientToolOutcome outcome = co_await std::move(reading);
    run.results.push_back(std::move(outcome.context));
    QCoro::Task<std::optional<AssistantAgentTurnResult>> fallback = runAgentFallback(run);
    std::optional<AssistantAgentTurnResult> result = co_await std::move(fallback);
    co_return result;
  }
  // Attached mails also bypass the agent rounds: the fallback adds the other sources and sends
  // everything in one chat request.
  if (!run.request.mailResults.isEmpty()) {
    QCoro::Task<std::optional<AssistantAgentTurnResult>> fallback = runAgentFallback(run);
    std::optional<AssistantAgentTurnResult> result = co_await std::move(fallback);
    co_return result;
  }

  run.progress(u"Kiwo正在选择所需技能");
  // The first round alone carries the message, history, sources and actions; later rounds rely on
  // the continuation token.
  AgentTurnInput first = run.wireInput();
  first.message = message;
  first.history = run.request.history;
  first.sources = QSet<S>(available.begin(), available.end());
  first.actions = QSet<AssistantActionType>(run.request.allowedActions.begin(), run.request.allowedActions.end());
  AgentTurnInput next = std::move(first);
  while (true) {
    std::optional<AgentTurnResponse> response;
    bool fallBack = false;
    try {
      QCoro::Task<AgentTurnResponse> sending = run.hooks.sendRound(std::move(next));
      AgentTurnResponse answered = co_await std::move(sending);
      response = std::move(answered);
    } catch (const AssistantHttpException& error) {
      // The decision depends on the results so far: "provider_invalid_output" is rethrown in a
      // first round without results but falls back once a tool has delivered one.
      if (!shouldFallBackOnAgentError(error.code(), run.facts())) throw;
      // C++ does not allow co_await in a catch handler, so the handler records the decision and
      // the fallback runs after it.
      fallBack = true;
    }
    if (fallBack) {
      QCoro::Task<std::optional<AssistantAgentTurnResult>> fallback = runAgentFallback(run);
      std::optional<AssistantAgentTurnResult> result = co_await std::move(fallback);
      co_return result;
    }
    if (!run.current()) co_return std::nullopt;
    if (run.hooks.setQuota) run.hooks.setQuota(response->quota);
    if (response->reply) {
      co_return AssistantAgentTurnResult{mergeContextSnapshots(run.results), *response->reply,
                                         response->reply->publicToolReceipts};
    }
    if (response->toolCalls.isEmpty()) refuse(u"Kiwo Provider 返回了不完整的 Agent 响应，请重试。");
    if (response->toolCalls.size() > 4) refuse(u"Kiwo 单次请求了过多技能，请缩小问题范围后重试。");
    // Taken before the batch starts, so the calls of one round do not see the mails that the
    // others load.
    const QSet<QString> loadedMailKeys = loadedMailKeysOf(run.results);
    // All calls are checked before the first one runs. A single unknown tool, or one whose source
    // was not offered, refuses the whole round before any of its tools has started.
    for (const AgentToolCall& call : response->toolCalls) {
      const std::optional<S> source = clientToolSource(call.name);
      if (!source || !available.contains(*source)) refuse(u"Kiwo请求了当前不可用的客户端工具。");
    }
    QList<AssistantToolCallInput> calls;
    for (const AgentToolCall& call : response->toolCalls) {
      AssistantToolCallInput input = run.toolCall(call, run.request.locationRequested);
      input.loadedMailKeys = loadedMailKeys;
      calls.push_back(std::move(input));
    }
    QCoro::Task<QList<AssistantClientToolOutcome>> batch = runClientToolBatch(run, std::move(calls));
    QList<AssistantClientToolOutcome> outcomes = co_await std::move(batch);
    // Outcomes of a superseded turn are dropped before they reach the results.
    if (!run.current()) co_return std::nullopt;
    // The contexts are copied because the outcomes themselves go back to the provider in the next
    // round.
    for (const AssistantClientToolOutcome& outcome : outcomes) run.results.push_back(outcome.context);
    run.progress(u"Kiwo正在整合技能结果");
    // The budget is checked between rounds, after the new results are stored. A running tool or
    // request is thus not cut off, and the fallback can use what the round brought.
    if (run.clock.steadyNow() - run.started >= run.request.timeBudget) {
      QCoro::Task<std::optional<AssistantAgentTurnResult>> fallback = runAgentFallback(run);
      std::optional<AssistantAgentTurnResult> result = co_await std::move(fallback);
      co_return result;
    }
    // The old input was moved away when it was sent, so it is built anew, with a fresh request id.
    next = run.wireInput();
    next.continuationToken = response->continuationToken;
    next.toolOutcomes = std::move(outcomes);
  }
}

}  // namespace zota
