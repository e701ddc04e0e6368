/*
 * Runs one assistant turn, or an audit of the course platform, and returns the outcome as JSON. A
 * turn passes through runAcceptanceTurn into a chain that serializes startAcceptanceTurn; that
 * step picks mode and conversation, launches the send and hands back a latch, which is awaited
 * outside the chain before the new messages are read. The audit refreshes courses and timeline,
 * then fetches contents course by course. Either controller may be gone after a co_await, so the
 * code asks controller() and session() again instead of keeping references across a suspension.
 */
#include "app/assistant/bridge/assistant_automation_host.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/bridge/acceptance_bridge_error.h"
#include "app/assistant/service/assistant_action.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/base/clock.h"
#include "app/base/enum_text.h"
#include "app/base/iso_time.h"

#include <QCoroTimer>

namespace zota {
namespace {

std::string text(const QString& value) { return utf8Of(value); }

Json instantOrNull(const std::optional<Instant>& at) {
  if (!at) return nullptr;
  return text(formatIsoInstantMilliseconds(*at));
}

// Zero and negative values count as "no date": 0 and -5 give null, while 1756700000 gives
// "2025-09-01T04:13:20.000Z".
Json unixSecondsOrNull(qint64 seconds) {
  if (seconds <= 0) return nullptr;
  return text(formatIsoInstantMilliseconds(Instant(std::chrono::seconds(seconds))));
}

Json moduleJson(int moduleIndex, const MoodleModule& module) {
  Json json = Json::object();
  json["module_index"] = moduleIndex;
  json["name"] = text(module.name);
  json["type"] = text(module.modName);
  json["visible"] = module.visible;
  json["user_visible"] = module.userVisible;
  json["availability"] = text(module.availabilityInfo);
  json["completion_tracking"] = module.completion;
  // Both branches are wrapped in Json because a plain value and nullptr have no common type for
  // the conditional operator. Null keeps a module without completion data apart from one whose
  // state is 0.
  json["completion_state"] = module.completionData ? Json(module.completionData->state) : Json(nullptr);
  json["completion_is_automatic"] = module.completionData ? Json(module.completionData->isAutomatic) : Json(nullptr);
  json["download_content"] = module.downloadContent;
  Json dates = Json::array();
  for (const MoodleModuleDate& date : module.dates) {
    Json entry = Json::object();
    entry["label"] = text(date.label);
    entry["data_id"] = text(date.dataId);
    entry["at"] = unixSecondsOrNull(date.timestamp);
    dates.push_back(std::move(entry));
  }
  json["dates"] = std::move(dates);
  Json files = Json::array();
  for (const MoodleModuleFile& file : module.contents) {
    Json entry = Json::object();
    entry["name"] = text(file.fileName);
    entry["type"] = text(file.type);
    entry["mime_type"] = text(file.mimeType);
    entry["size"] = file.fileSize;
    entry["modified_at"] = unixSecondsOrNull(file.timeModified);
    files.push_back(std::move(entry));
  }
  json["files"] = std::move(files);
  return json;
}

// Cuts everything up to and including the first dot. For a form without a dot, indexOf gives -1,
// so mid starts at 0 and the whole text is kept.
QString capabilityName(MoodleNormalizedCapability capability) {
  const QString form = moodleNormalizedCapabilityText(capability);
  return form.mid(form.indexOf(QLatin1Char('.')) + 1);
}

}  // namespace

// Casts each number from 0 to the count minus one to the enum, so the enumerators must be
// contiguous from 0 and the count must be kept in step. The result follows the enum's order, and
// the profile exports the names in that order.
QList<MoodleNormalizedCapability> lernioCapabilitySet(const MoodleSiteInfo& info) {
  QList<MoodleNormalizedCapability> supported;
  for (int i = 0; i < kMoodleNormalizedCapabilityCount; ++i) {
    const auto capability = MoodleNormalizedCapability(i);
    if (supportsCapability(info, capability)) supported.append(capability);
  }
  return supported;
}

Json auditProfileJson(const MoodleSiteInfo& info) {
  Json profile = Json::object();
  profile["release"] = text(info.release);
  profile["version"] = text(info.version);
  profile["function_count"] = qint64(info.functions.size());
  profile["download_files"] = info.downloadFiles;
  profile["upload_files"] = info.uploadFiles;
  Json names = Json::array();
  for (const MoodleNormalizedCapability capability : lernioCapabilitySet(info)) names.push_back(text(capabilityName(capability)));
  profile["normalized_capabilities"] = std::move(names);
  return profile;
}

// The caller passes courseIndex counted from 1, the same number a load failure uses to point at
// the course. The site's own course id is not exported. An empty section list gives "sections":
// [], as happens for a course whose contents failed to load.
Json auditCourseJson(int courseIndex, const MoodleCourse& course, const QList<MoodleSection>& sections) {
  Json json = Json::object();
  // Assignment order becomes the order of the exported keys, which the snapshot test compares, so
  // a new field needs its place in that list too.
  json["course_index"] = courseIndex;
  json["full_name"] = text(course.fullName);
  json["short_name"] = text(course.shortName);
  json["category"] = text(course.category);
  json["progress"] = course.progress ? Json(*course.progress) : Json(nullptr);
  json["start_at"] = instantOrNull(course.startDate);
  json["end_at"] = instantOrNull(course.endDate);
  json["visible"] = course.visible;
  json["hidden"] = course.hidden;
  json["completion_enabled"] = course.enableCompletion;
  json["completion_user_tracked"] = course.completionUserTracked;
  json["completed"] = course.completed;
  json["show_grades"] = course.showGrades;
  Json sectionList = Json::array();
  int sectionIndex = 0;
  for (const MoodleSection& section : sections) {
    Json entry = Json::object();
    entry["section_index"] = ++sectionIndex;
    entry["name"] = text(section.name);
    entry["visible"] = section.visible;
    entry["user_visible"] = section.userVisible;
    Json modules = Json::array();
    // Module numbers restart at 1 in every section, so a module is identified by course, section
    // and module index together.
    int moduleIndex = 0;
    for (const MoodleModule& module : section.modules) modules.push_back(moduleJson(++moduleIndex, module));
    entry["modules"] = std::move(modules);
    sectionList.push_back(std::move(entry));
  }
  json["sections"] = std::move(sectionList);
  return json;
}

// The item's type text is what the site says of its state ("Add submission", "Attempt quiz now"); its kind
// is the activity's type.
Json auditTimelineJson(const LernioActivityItem& item) {
  Json json = Json::object();
  json["title"] = text(item.name);
  json["activity_state"] = text(item.typeText);
  json["activity_type"] = text(item.activityKind);
  json["module_name"] = text(item.moduleName);
  json["course_name"] = text(item.courseName);
  json["sort_time"] = instantOrNull(item.dueAt);
  json["formatted_time"] = text(item.formattedTime);
  json["is_overdue"] = item.overdue;
  return json;
}

// The observer hands the catalog tool's diagnostics object itself (its statistics), which is exported as it is.
std::optional<Json> catalogDiagnosticsFor(const AssistantController& controller, const QString& conversationId) {
  const auto found = controller.catalogObservations().constFind(conversationId);
  if (found == controller.catalogObservations().constEnd()) return std::nullopt;
  return *found;
}

// A conversation without traces gives an empty list, so "public_tool_receipts" is present even
// when no tool ran.
QList<Json> publicToolReceiptsFor(const AssistantController& controller, const QString& conversationId) {
  return controller.agentToolTraces().value(conversationId);
}

// messageCount is the conversation's length before the send, and so the index of the first new
// message. The last assistant message from there on is the answer: with a count of 4, a question
// at index 4 and a reply at 5, the reply is taken. If only the question was added, the turn is
// "turn_incomplete". An answer that is itself an error is still returned, marked by is_error.
Json acceptanceTurnResult(const AssistantController& controller, const AssistantConversation& conversation,
                          qsizetype messageCount, AssistantThinkingMode thinkingMode) {
  AssistantMessagePtr answer;
  for (qsizetype i = qMax<qsizetype>(messageCount, 0); i < conversation.messages.size(); ++i) {
    if (conversation.messages[i]->isAssistant()) answer = conversation.messages[i];
  }
  if (!answer) throw acceptanceBridgeError(QStringLiteral("turn_incomplete"));
  Json result = Json::object();
  result["schema_version"] = 1;
  result["conversation_id"] = text(conversation.id);
  result["conversation_title"] = text(conversation.title);
  result["thinking_mode"] = text(enumValueName(thinkingMode));
  result["answer"] = text(answer->content);
  result["is_error"] = answer->isError;
  result["compact_error"] = answer->compactError;
  Json activities = Json::array();
  for (const AssistantProgressStep& step : answer->activities) activities.push_back(progressStepToJson(step));
  result["activities"] = std::move(activities);
  Json actions = Json::array();
  for (const AssistantAction& action : answer->actions) actions.push_back(actionToJson(action));
  result["actions"] = std::move(actions);
  Json suggestions = Json::array();
  for (const AssistantSuggestionOption& option : answer->suggestions) suggestions.push_back(suggestionOptionToJson(option));
  result["suggestions"] = std::move(suggestions);
  Json memorySuggestions = Json::array();
  for (const AssistantMemorySuggestionPtr& suggestion : answer->memorySuggestions)
    memorySuggestions.push_back(memorySuggestionToJson(*suggestion));
  result["memory_suggestions"] = std::move(memorySuggestions);
  if (const std::optional<Json> diagnostics = catalogDiagnosticsFor(controller, conversation.id))
    result["lernio_catalog_diagnostics"] = *diagnostics;
  Json receipts = Json::array();
  for (const Json& receipt : publicToolReceiptsFor(controller, conversation.id)) receipts.push_back(receipt);
  result["public_tool_receipts"] = std::move(receipts);
  result["created_at"] = text(formatIsoInstantMilliseconds(answer->createdAt));
  return result;
}

// A null clock falls back to the system clock. Both panel callbacks may be empty and are tested
// before each call. The clock is kept as a plain pointer, so it must outlive the host.
AssistantAutomationHost::AssistantAutomationHost(AssistantController* controller, SchoolSessionController* session,
                                                 std::function<void()> openPanel, std::function<bool()> panelOpen,
                                                 Clock* clock)
    : controller_(controller), session_(session), openPanel_(std::move(openPanel)), panelOpen_(std::move(panelOpen)),
      clock_(clock ? clock : &systemClock()) {}

// Checks for a null or disposed controller on each call and throws StateError, not a bridge error.
// Use the reference only up to the next co_await, then call this again.
AssistantController& AssistantAutomationHost::controller() const {
  if (!controller_ || controller_->isDisposed()) throw StateError(QStringLiteral("The assistant controller is gone"));
  return *controller_;
}

SchoolSessionController& AssistantAutomationHost::session() const {
  if (!session_ || session_->isDisposed()) throw StateError(QStringLiteral("The school session is gone"));
  return *session_;
}

// Both controllers must be alive, since controller() and session() throw otherwise. Without a
// panelOpen callback the panel is reported as not presented.
Json AssistantAutomationHost::assistantStateSnapshot() const {
  const AssistantController& assistant = controller();
  Json state = Json::object();
  state["logged_in"] = session().isSignedIn();
  state["assistant_enabled"] = assistant.isEnabled();
  state["assistant_loading"] = assistant.isLoading();
  state["assistant_sending"] = !assistant.pendingTurns().isEmpty();
  state["assistant_presented"] = panelOpen_ ? panelOpen_() : false;
  state["thinking_mode"] = text(enumValueName(assistant.thinkingMode()));
  return state;
}

// A course-platform login and a user id that is not blank.
void AssistantAutomationHost::requireSignedIn() const {
  // A session that is gone throws StateError here, so "not_logged_in" is raised only for a live
  // session without a usable login.
  const SchoolSessionController& school = session();
  if (!school.isSignedIn() || school.userId().trimmed().isEmpty()) {
    throw acceptanceBridgeError(QStringLiteral("not_logged_in"));
  }
}

// Runs start steps one after another. Without this, two requests could interleave between opening
// a new conversation and reading which one is current, and both could end up in the same
// conversation.
QCoro::Task<AcceptanceTurnStart> AssistantAutomationHost::runTurnStartSerialized(
    std::function<QCoro::Task<AcceptanceTurnStart>()> step) {
  // The chain hands a step's failure to its own caller only and starts the next step all the same.
  QCoro::Task<AcceptanceTurnStart> queued = startChain_.run(std::move(step));
  AcceptanceTurnStart start = co_await std::move(queued);
  co_return start;
}

// Prepares a turn and launches its send, but returns without waiting for the answer. The request
// is taken by value because it is read after suspensions, when a caller's object might no longer
// exist.
QCoro::Task<AcceptanceTurnStart> AssistantAutomationHost::startAcceptanceTurn(AcceptanceTurnRequest request) {
  {
    QCoro::Task<void> loading = controller().ensureAssistantLoaded();
    co_await std::move(loading);
  }
  AssistantController& assistant = controller();
  // Read only after the load has finished; capabilities() can be null and is checked before it is
  // used.
  const bool usable = assistant.isEnabled() && assistant.capabilities() && assistant.capabilities()->available;
  if (!usable) {
    throw acceptanceBridgeError(QStringLiteral("assistant_unavailable"),
                                assistant.statusText().value_or(QStringLiteral("Kiwo当前不可用。")));
  }
  if (request.thinkingMode) {
    const std::optional<AssistantThinkingMode> mode = enumFromValueName<AssistantThinkingMode>(*request.thinkingMode);
    // A name that matches no enumerator is skipped and the current mode stays. Requests from
    // parseAcceptanceTurnRequest hold only "low", "medium" or "high".
    if (mode) {
      QCoro::Task<void> setting = assistant.setThinkingLevel(*mode);
      co_await std::move(setting);
    }
  }
  AcceptanceTurnStart start;
  // Read back from the controller after the change, so the result reports the mode in force rather
  // than the one asked for.
  start.thinkingMode = controller().thinkingMode();
  // Otherwise the turn continues in whichever conversation is current.
  if (request.newConversation) {
    QCoro::Task<void> starting = controller().startNewConversation();
    co_await std::move(starting);
  }
  {
    AssistantController& now = controller();
    const AssistantConversation* current = now.currentConversation();
    if (!now.currentConversationId() || !current) {
      throw acceptanceBridgeError(QStringLiteral("conversation_unavailable"));
    }
    start.conversationId = current->id;
    // Taken before the send, so that messages already in the conversation cannot be mistaken for
    // this turn's answer.
    start.messageCount = current->messages.size();
  }
  // A missing panelOpen callback counts as a closed panel, so openPanel is then called each time
  // the request asks for the UI.
  if (request.openUi && !(panelOpen_ && panelOpen_())) {
    if (openPanel_) openPanel_();
    // One turn of the event loop, so that the panel can begin to open.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  }
  // Shared by the returned start and the send below, so the latch stays alive whichever of the two
  // finishes first.
  start.sendEnded = std::make_shared<detail::AsyncLatch>();
  // The lambda captures nothing and takes its values as parameters, because parameters are copied
  // into the coroutine's frame while captures would die with the temporary closure at the end of
  // this statement. The returned task is dropped: a QCoro task starts at once and runs on without
  // its handle.
  [](QPointer<AssistantController> assistant, QString prompt, QString conversationId,
     std::shared_ptr<detail::AsyncLatch> ended) -> QCoro::Task<void> {
    // Created before the first exit, so the latch opens on every way out, including the early
    // return when the controller is gone. Otherwise runAcceptanceTurn would wait forever.
    const detail::LatchOpener opener{std::move(ended)};
    if (!assistant) co_return;
    try {
      QCoro::Task<void> sending = assistant->sendAssistantTurn(prompt, {}, conversationId);
      co_await std::move(sending);
    } catch (...) {
      // The send records its own failures; whatever escapes ends the wait all the same.
    }
  }(controller_, request.prompt, start.conversationId, start.sendEnded);
  co_return start;
}

// Checks the login before queueing, so a signed-out caller is refused without waiting for earlier
// starts. Only the start is serialized; while this turn awaits its answer, the next request can
// already begin.
QCoro::Task<Json> AssistantAutomationHost::runAcceptanceTurn(AcceptanceTurnRequest request) {
  requireSignedIn();
  // The step holds its own copy of the request but only a pointer to the host, which must
  // therefore outlive every queued step.
  std::function<QCoro::Task<AcceptanceTurnStart>()> step = [this, request]() { return startAcceptanceTurn(request); };
  QCoro::Task<AcceptanceTurnStart> starting = runTurnStartSerialized(std::move(step));
  AcceptanceTurnStart start = co_await std::move(starting);
  co_await start.sendEnded->wait();
  AssistantController& assistant = controller();
  // Looked up by the id saved at the start, because another conversation may have become current
  // during the wait.
  const AssistantConversation* conversation = assistant.conversationById(start.conversationId);
  // Growth decides which error applies: with a count of 4, a size still at 4 means the turn never
  // started, while a size of 5 holding only the question is left to acceptanceTurnResult as
  // incomplete.
  if (conversation && conversation->messages.size() > start.messageCount) {
    co_return acceptanceTurnResult(assistant, *conversation, start.messageCount, start.thinkingMode);
  }
  throw acceptanceBridgeError(QStringLiteral("turn_not_started"),
                              assistant.statusText().value_or(QStringLiteral("Kiwo没有开始处理这轮问题。")));
}

// A failure while loading the course list or the timeline ends the audit with that exception. Only
// a failure to fetch one course's contents is recorded and passed over.
QCoro::Task<Json> AssistantAutomationHost::captureAuditSnapshot() {
  requireSignedIn();
  {
    QCoro::Task<void> courses = session().loadEnrolledCourses();
    co_await std::move(courses);
  }
  {
    QCoro::Task<void> timeline = session().refreshTimeline();
    co_await std::move(timeline);
  }
  // A copy, since the loop suspends at every fetch and the session's own list could change
  // meanwhile.
  const QList<MoodleCourse> courses = session().courses();
  Json courseList = Json::array();
  Json failures = Json::array();
  int courseIndex = 0;
  for (const MoodleCourse& course : courses) {
    // Counted before the fetch, so a failed course keeps its number and later courses are not
    // shifted.
    ++courseIndex;
    QList<MoodleSection> sections;
    bool failed = false;
    try {
      QCoro::Task<QList<MoodleSection>> fetching = session().fetchCourseContents(course.id);
      sections = co_await std::move(fetching);
    } catch (...) {
      failed = true;
    }
    if (failed) {
      sections.clear();
      Json failure = Json::object();
      failure["course_index"] = courseIndex;
      failure["reason"] = "course_contents_unavailable";
      failures.push_back(std::move(failure));
    }
    // Failed courses are listed too, with no sections, so the course list stays complete.
    courseList.push_back(auditCourseJson(courseIndex, course, sections));
  }
  // No suspension follows, so these references stay valid to the end. Login and timeline are those
  // in force after the last fetch, whereas the course list dates from before the loop.
  const SchoolSessionController& school = session();
  const MoodleLoginRecord& login = school.loginResult();
  Json timeline = Json::array();
  for (const LernioActivityItem& item : school.timeline()) timeline.push_back(auditTimelineJson(item));
  Json snapshot = Json::object();
  snapshot["schema_version"] = 1;
  // Stamped when the snapshot is put together, after all loads, not when the audit was requested.
  snapshot["captured_at"] = text(formatIsoInstantMilliseconds(clock_->now()));
  // Both the login record and its site information can be absent; either case gives a null profile
  // and the rest of the snapshot is still returned.
  snapshot["profile"] = login && login->siteInfo ? auditProfileJson(*login->siteInfo) : Json(nullptr);
  snapshot["courses"] = std::move(courseList);
  snapshot["timeline"] = std::move(timeline);
  snapshot["load_failures"] = std::move(failures);
  co_return snapshot;
}

}  // namespace zota
