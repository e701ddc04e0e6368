/*
 * Answers the assistant's requests for Lernio modules, module texts, course grades, timeline
 * activities and quiz attempts by turning Moodle data into bounded result records. Each public
 * read is a coroutine that takes the session from the tools, resolves its reference or id against
 * the session's current courses or timeline, awaits the data and copies trimmed fields out. The
 * module read collects its parts first, then assembles and measures the JSON, shrinking the parts
 * in a fixed order until it fits. The session can disappear during an await, so the module and
 * content reads check it again and compare a ticket taken at the start before returning.
 */
#include "app/assistant/agent/module_tools/lernio_module_tools.h"

#include "app/accounts/session/lernio_session_runner.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/agent/content_text/content_text.h"
#include "app/assistant/agent/module_tools/module_reads.h"
#include "app/base/bounded_text.h"
#include "app/base/errors.h"
#include "app/lernio/client/moodle_site_info.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace zota {

namespace {

using Capability = MoodleNormalizedCapability;

// Being noreturn, it lets a caller write "if (!course) stale();" and use the optional on the next
// line without a further branch.
[[noreturn]] void stale() { throw StateError(QStringLiteral("Lernio 课程模块引用已失效。")); }
// Thrown after an await, when the controller has been destroyed or the ticket taken at the start
// no longer names the current session.
[[noreturn]] void sessionChanged() { throw StateError(QStringLiteral("登录状态已变化。")); }

// Negative values become 0 and large ones the maximum. Callers pass 2147483647, the greatest
// signed 32-bit number, so a size of 3000000000 is reported as 2147483647.
qint64 clampTo(qint64 value, qint64 maximum) { return std::clamp<qint64>(value, 0, maximum); }

// What the module tool found of the referenced module.
struct ModuleFound {
  MoodleCourse course;
  MoodleModule module;
  // Copied from the section while the nested loops still know it; the module must be visible in
  // its own right as well.
  bool inVisibleSection = false;
};

// A coroutine keeps a reference parameter as a reference, so the tools must outlive the returned
// task; the course id is copied into the frame.
QCoro::Task<QList<MoodleSection>> contentsOf(AssistantLocalTools& tools, qint64 courseId) {
  QCoro::Task<QList<MoodleSection>> loading = tools.lernioTools().loadCourseContentsCached(courseId);
  QList<MoodleSection> sections = co_await std::move(loading);
  co_return sections;
}

// Builds the activity part of a module result. Where several sources know the same thing, the
// activity detail wins, then the module from the course contents, then the item that
// readLernioModule made from that module.
AssistantActivityContext activityContextForModule(const LernioActivityDetail& detail, const MoodleCourse& course,
                                                  const LernioActivityItem& item, const MoodleModule& module,
                                                  const QString& ref) {
  AssistantActivityContext context;
  // The record's item id is numeric; the module's reference already names the result.
  context.courseId = course.id;
  context.courseModuleId = module.id;
  context.instanceId = module.instance;
  context.activityType = collapseAndTruncate(module.modName.trimmed().toLower(), 80);
  // A title of nothing but spaces counts as missing and gives way to the module's name; otherwise
  // the detail's title is used.
  context.title = collapseAndTruncate(detail.title.trimmed().isEmpty() ? module.name : detail.title, 300);
  const QString description = htmlFragmentToText(module.description);
  // The module description goes through htmlFragmentToText before the emptiness test, so markup
  // that yields no text falls through to the item's description.
  context.summary = collapseAndTruncate(
      !detail.summary.trimmed().isEmpty() ? detail.summary : !description.isEmpty() ? description : item.description, 2000);
  context.courseName = collapseAndTruncate(course.fullName, 240);
  const ActivityDates dates = activityDates(detail);
  // Dates stated by the detail come first. The module's own dates are searched by word only where
  // the detail has none.
  context.openAt = dates.openAt ? dates.openAt : moduleDateByWords(&module, {QStringLiteral("open"), QStringLiteral("start")});
  context.dueAt = dates.dueAt ? dates.dueAt : moduleDateByWords(&module, {QStringLiteral("due")});
  // The item's date was also looked up under "close" and "end", so a module without a "due" date
  // can still get one from its closing date.
  if (!context.dueAt) context.dueAt = item.dueAt;
  context.closeAt = dates.closeAt ? dates.closeAt : moduleDateByWords(&module, {QStringLiteral("close"), QStringLiteral("end")});
  context.submissionStatus = collapseAndTruncate(detail.submissionStatus, 80);
  context.canEditSubmission = detail.canEditSubmission;
  context.supportsFileSubmission = detail.supportsFileSubmission;
  context.supportsOnlineTextSubmission = detail.supportsOnlineTextSubmission;
  context.maxFileSubmissions = std::clamp<qint64>(detail.maxFileSubmissions, 0, 100);
  context.maxSubmissionSizeBytes = clampTo(detail.maxSubmissionSizeBytes, 2'147'483'647);
  context.gradingStatus = collapseAndTruncate(detail.gradingStatus, 80);
  context.feedbackSummary = collapseAndTruncate(htmlFragmentToText(detail.feedbackText), 1000);
  // QList::first(n) requires n to lie within the list, so the limit is lowered to the list's size
  // first. The same guard stands before the other first() calls.
  for (const MoodleAssignmentFile& file : detail.submissionFiles.first(std::min<qsizetype>(detail.submissionFiles.size(), 8))) {
    context.submissionFiles.append(submissionFileContext(file));
  }
  // An id below 1 is no forum id and leaves the field unset.
  if (detail.forumId >= 1) context.forumId = detail.forumId;
  for (const MoodleForumDiscussion& row : detail.discussions.first(std::min<qsizetype>(detail.discussions.size(), 6))) {
    context.forumDiscussions.append(compactDiscussion(row));
  }
  // The flag alone is not enough: without a usable forum id there is nothing to start a discussion
  // in.
  context.canStartDiscussion = detail.forumId >= 1 && detail.canStartDiscussion;
  context.submissionDrafts = detail.submissionDrafts;
  context.requiresSubmissionStatement = detail.requiresSubmissionStatement;
  context.teamSubmission = detail.teamSubmission;
  context.requireAllTeamMembersSubmit = detail.requireAllTeamMembersSubmit;
  context.preventSubmissionNotInGroup = detail.preventSubmissionNotInGroup;
  context.timeLimitSeconds = clampTo(detail.timeLimitSeconds, 2'147'483'647);
  context.submissionsEnabled = detail.submissionsEnabled;
  context.submissionLocked = detail.submissionLocked;
  context.canFinalizeSubmission = detail.canFinalizeSubmission;
  Q_UNUSED(ref);
  return context;
}

// The quiz part of a module result. It carries no timeline item id, because the quiz was reached
// through a module reference; readLernioQuizAttempt fills that id for its own callers.
AssistantQuizAttemptContext quizContextForModule(const QuizAttemptSnapshot& snapshot) {
  AssistantQuizAttemptContext quiz;
  quiz.quizId = snapshot.quizId;
  quiz.attemptId = snapshot.attemptId;
  quiz.state = collapseAndTruncate(snapshot.state, 80);
  quiz.canStart = snapshot.canStart;
  quiz.canSave = snapshot.canSave;
  quiz.canFinish = snapshot.canFinish;
  quiz.accessMessage = collapseAndTruncate(snapshot.accessMessage, 1000);
  quiz.questions = quizQuestionsForAssistant(
      snapshot.questions.first(std::min(snapshot.questions.size(), kQuizQuestionsForAssistant)));
  // The kept questions are compared with the snapshot's own count, so both the source's truncation
  // and the limit applied here are reported. With 50 questions read and 40 kept, 40 < 50 sets the
  // flag.
  quiz.truncated = snapshot.truncated || quiz.questions.size() < snapshot.questions.size();
  return quiz;
}

// Everything the module result is assembled from; the shrink loop changes these and assembles again.
struct ModuleParts {
  // Rebuilt from the course and the module rather than copied from the request, and used for both
  // the result key and the module reference.
  QString ref;
  MoodleCourse course;
  MoodleModule module;
  QString summary;
  QString availability;
  QStringList capabilities;
  QList<AssistantSnapshotFile> files;
  // Filled for assignments and forums. The activity, quiz and access parts come from exclusive
  // branches of readLernioModule, so at most one of them is set, and none when the read failed or
  // the site lacks the capability.
  std::optional<AssistantActivityContext> activity;
  std::optional<AssistantQuizAttemptContext> quiz;
  // Filled for choice, feedback and lesson modules. Besides the options it decides the read and
  // write capabilities and can supply the summary.
  std::optional<ActivityAccessCheck> access;
  QList<AssistantChoiceOptionContext> choiceOptions;
  // The whole questionnaire text, kept beside the chunk in content so that shrinkOnce can cut a
  // smaller chunk from the source. It is not part of the assembled result.
  std::optional<QString> questionnaireSource;
  std::optional<AssistantTextChunk> content;
  bool truncated = false;
};

// Reads the parts without changing them, so it can run again for every size trial. The time is
// passed in, which gives all trials of one call the same observedAt.
AssistantLernioToolResult assembleModuleResult(const ModuleParts& parts, Instant now) {
  AssistantLernioToolResult result;
  result.resultKey = QStringLiteral("module:") + parts.ref;
  result.kind = QStringLiteral("module");
  result.observedAt = now;
  result.courseId = parts.course.id;
  result.moduleRef = parts.ref;
  result.moduleId = parts.module.id;
  result.instanceId = parts.module.instance;
  result.moduleType = collapseAndTruncate(parts.module.modName.toLower(), 80);
  result.name = collapseAndTruncate(parts.module.name, 300);
  result.courseName = collapseAndTruncate(parts.course.fullName, 240);
  // The limit applies at assembly, so parts.summary itself may be longer than what the result
  // shows. The summary step in shrinkOnce depends on knowing this.
  result.summary = collapseAndTruncate(parts.summary, 4000);
  result.userVisible = parts.module.userVisible;
  result.availabilityInfo = parts.availability;
  result.completionTracking = std::clamp<qint64>(parts.module.completion, 0, 2);
  // Without completion data the state is 0 and completedAt is not assigned.
  result.completionState = parts.module.completionData ? std::clamp<qint64>(parts.module.completionData->state, 0, 3) : 0;
  if (parts.module.completionData) result.completedAt = dateTimeFromEpochSeconds(parts.module.completionData->timeCompleted);
  result.capabilities = parts.capabilities;
  // Sorting makes the list independent of the order in which readLernioModule appended the names.
  result.capabilities.sort();
  result.files = parts.files;
  result.activity = parts.activity;
  result.quizAttempt = parts.quiz;
  result.content = parts.content;
  result.choiceOptions = parts.choiceOptions;
  // Both choice flags are false when no access check was read.
  result.choiceAllowMultiple = parts.access && parts.access->allowMultiple;
  result.choiceAllowUpdate = parts.access && parts.access->allowUpdate;
  // Cuts made inside the quiz or the questionnaire chunk surface here too, so a reader of the
  // result needs to look at one flag only.
  result.truncated = parts.truncated || (parts.quiz && parts.quiz->truncated) ||
                     (parts.content && parts.content->state == u"truncated");
  return result;
}

// The budget is measured on the dumped JSON, so keys, quotes and escapes count as well as the
// texts.
qint64 utf8Size(const AssistantLernioToolResult& result) { return qint64(result.toJson().dump().size()); }

// One step of the shrink order; false when nothing is left to shrink.
bool shrinkOnce(ModuleParts& parts) {
  // The order of these steps sets what is given up first: lists that can be read on their own go
  // before the summary and the availability text. shrinkListAtOnce repeats the order for the
  // lists, so a change here must be made there too.
  if (!parts.files.isEmpty()) {
    parts.files.removeLast();
    return true;
  }
  if (parts.activity && !parts.activity->forumDiscussions.isEmpty()) {
    parts.activity->forumDiscussions.removeLast();
    return true;
  }
  if (parts.activity && !parts.activity->submissionFiles.isEmpty()) {
    parts.activity->submissionFiles.removeLast();
    return true;
  }
  if (parts.activity && !parts.activity->feedbackSummary.isEmpty()) {
    parts.activity->feedbackSummary.clear();
    return true;
  }
  // Halving asks for 1000, 500, 250 characters and so on from a summary of 2000, and halveText
  // turns a single character into an empty text, so this step runs out and the later ones get
  // their turn.
  if (parts.activity && !parts.activity->summary.isEmpty()) {
    parts.activity->summary = halveText(parts.activity->summary);
    return true;
  }
  if (parts.quiz && !parts.quiz->questions.isEmpty()) {
    parts.quiz->questions.removeLast();
    // The quiz part carries its own flag next to the one of the whole result, and both must tell
    // that questions are gone.
    parts.quiz->truncated = true;
    return true;
  }
  if (!parts.choiceOptions.isEmpty()) {
    parts.choiceOptions.removeLast();
    return true;
  }
  // At 4 bytes or fewer the chunk is left alone and the next step is tried; without this limit the
  // budget's floor of 4 would let the step repeat without shrinking anything.
  if (parts.questionnaireSource && parts.content && parts.content->text.toUtf8().size() > 4) {
    // Half the present size, held between 4 and 16000: 1000 bytes give 500, 40000 give 16000, and
    // 5 give 4 rather than 2. Four bytes is the longest UTF-8 form of one character.
    const qint64 budget = std::clamp<qint64>(parts.content->text.toUtf8().size() / 2, 4, 16000);
    // The cut starts from the full source at offset 0 and not from the shorter chunk, so the new
    // chunk is worked out against the whole text.
    parts.content = textChunk(*parts.questionnaireSource, 0, budget);
    return true;
  }
  if (!parts.summary.isEmpty()) {
    // The text is first brought down to the 4000 characters the result shows. Halving 20000
    // characters directly would leave 10000, and the assembled result would not get any smaller.
    parts.summary = halveText(collapseAndTruncate(parts.summary, 4000));
    return true;
  }
  if (!parts.availability.isEmpty()) {
    parts.availability = halveText(parts.availability);
    return true;
  }
  // The caller answers this with an error, since the parts that remain are not shrinkable.
  return false;
}

// When the shrink's next step is a list's (files, discussions, submission files, quiz questions, choice options),
// all of that list's removals at once: the fewest, at least one, after which the result fits, else the whole
// list. Every removal makes the result smaller, so halving finds the count that removing the last item one at a
// time reaches, in about log2(n) assemblies instead of n (a 40-question quiz page of 200 KB took 36 whole
// serialisations). False when the next step is not a list's; shrinkOnce takes it.
bool shrinkListAtOnce(ModuleParts& parts, Instant now) {
  // Searches for the number of items to remove from the end. The untouched copy in full is needed
  // because each trial overwrites the list in place, where assembleModuleResult will see it.
  const auto settle = [&](auto& list, auto mark) {
    const auto full = list;
    // The caller has already measured the complete list as too large, so removing 0 is not tried.
    // Removing everything is not measured either: it is what remains when no smaller count fits.
    qsizetype low = 1;
    qsizetype high = full.size();
    while (low < high) {
      // With 10 items of which 7 must go, the trials are 5 (too large), 8 (fits), 7 (fits) and 6
      // (too large), which ends at 7 after four assemblies.
      const qsizetype removed = low + (high - low) / 2;
      list = full.first(full.size() - removed);
      // Runs before measuring, because a changed truncated flag is itself part of the JSON whose
      // size is tested.
      mark();
      if (utf8Size(assembleModuleResult(parts, now)) <= kModuleResultBudget) {
        high = removed;
      } else {
        low = removed + 1;
      }
    }
    // The last trial need not be the answer; in the example above it removed 6 while the result is
    // 7. The list is therefore cut once more from the full copy.
    list = full.first(full.size() - low);
    mark();
    return true;
  };
  const auto nothing = [] {};
  // An empty list must not reach settle, since at least one item is taken away there. Each branch
  // tests for that first.
  if (!parts.files.isEmpty()) return settle(parts.files, nothing);
  if (parts.activity && !parts.activity->forumDiscussions.isEmpty()) {
    return settle(parts.activity->forumDiscussions, nothing);
  }
  if (parts.activity && !parts.activity->submissionFiles.isEmpty()) return settle(parts.activity->submissionFiles, nothing);
  // The feedback and summary texts come before the quiz questions in the shrink order. While
  // either is left, shrinkOnce has to take the step, or questions would be dropped too early.
  if (parts.activity && (!parts.activity->feedbackSummary.isEmpty() || !parts.activity->summary.isEmpty())) return false;
  if (parts.quiz && !parts.quiz->questions.isEmpty()) {
    return settle(parts.quiz->questions, [&parts] { parts.quiz->truncated = true; });
  }
  if (!parts.choiceOptions.isEmpty()) return settle(parts.choiceOptions, nothing);
  return false;
}

// The final return serves lessons: absorb is the one caller, and it runs for the five types tested
// here and for "lesson". The pointers refer to string literals and stay valid for the whole
// program.
const char16_t* unavailableTextOf(const QString& type) {
  if (type == u"assign") return u"该作业当前无法通过 Lernio Mobile Service 读取。";
  if (type == u"forum") return u"该论坛当前无法通过 Lernio Mobile Service 读取。";
  if (type == u"quiz") return u"该测验当前无法通过 Lernio Mobile Service 读取。";
  if (type == u"choice") return u"该 Choice 当前无法通过 Lernio Mobile Service 读取。";
  if (type == u"feedback") return u"该 Feedback 当前无法通过 Lernio Mobile Service 读取。";
  return u"该 Lesson 当前无法通过 Lernio Mobile Service 读取。";
}

// If no ticket existed at the start there is nothing to compare, and the answer is true. With a
// ticket, a destroyed session counts as changed.
bool currentAgain(SchoolSessionController* session, const std::optional<SchoolSessionTicket>& ticket) {
  return !ticket || (session && session->isSchoolSessionCurrent(*ticket));
}

}  // namespace

// A text of at most one character becomes empty, which is what lets repeated halving come to an
// end. For 7 characters the limit is 3, and spaces left at the end of the cut are removed.
QString halveText(const QString& text) {
  if (text.size() <= 1) return QString();
  QString half = truncateText(text, text.size() / 2);
  while (!half.isEmpty() && half.back().isSpace()) half.chop(1);
  return half;
}

// Resolves the reference to exactly one visible module, reads what its type offers, and returns a
// result within the budget. The strings are taken by value so that they live in the coroutine
// frame across awaits. The protocol5 flag adds the questionnaire text of feedback modules and
// changes nothing else.
QCoro::Task<AssistantLernioToolResult> readLernioModule(AssistantLocalTools& tools, QString reference, bool protocol5) {
  // The pointer becomes null when the controller is destroyed, which can happen while this
  // coroutine is suspended.
  QPointer<SchoolSessionController> session = tools.session();
  const std::optional<SchoolSessionTicket> ticket = session ? session->currentSchoolSession() : std::nullopt;
  const MoodleLoginRecord record = session ? session->loginResult() : MoodleLoginRecord();
  // A missing session gives an empty record and ends here too, so the session can be used without
  // another test until the first await.
  if (!record || !record->siteInfo || !supportsCapability(*record->siteInfo, Capability::courseCatalogRead)) {
    throw StateError(QStringLiteral("学校当前未开放 Lernio 课程目录能力。"));
  }
  // This refers into the login record, which the frame holds to the end. Capability tests thus
  // describe the site as it was at the start of the call.
  const MoodleSiteInfo& site = *record->siteInfo;
  const auto supports = [&](Capability capability) { return supportsCapability(site, capability); };
  const ModuleReference parts = parseModuleRef(reference);

  QList<MoodleCourse> courses;
  for (const MoodleCourse& course : session->courses()) {
    if (courseMatchesReference(course, parts)) courses.append(course);
  }
  // No match and several matches are treated alike, since guessing between two courses could read
  // the wrong one.
  if (courses.size() != 1) stale();
  // Copied, so that later steps do not depend on the session's course list staying as it is during
  // the awaits.
  const MoodleCourse course = courses.front();
  QCoro::Task<QList<MoodleSection>> loading = contentsOf(tools, course.id);
  const QList<MoodleSection> sections = co_await std::move(loading);
  if (!session) sessionChanged();
  QList<ModuleFound> found;
  for (const MoodleSection& section : sections) {
    for (const MoodleModule& module : section.modules) {
      if (moduleMatchesReference(module, parts, ModuleTypeMatch::normalized)) {
        found.append({course, module, section.userVisible});
      }
    }
  }
  // All sections are searched before deciding, so a second match anywhere makes the reference
  // unusable instead of letting the first one win.
  if (found.size() != 1) stale();
  const MoodleModule module = found.front().module;
  // A visible module inside a hidden section is refused, and so is a hidden module inside a
  // visible section.
  if (!module.userVisible || !found.front().inVisibleSection) {
    throw StateError(QStringLiteral("该 Lernio 课程模块当前不可见。"));
  }

  ModuleParts result;
  result.course = course;
  result.module = module;
  for (const MoodleModuleFile& file : module.contents.first(std::min<qsizetype>(module.contents.size(), 8))) {
    result.files.append(moduleFileContext(file));
  }
  // The 8 is the same limit as in the loop above: 12 files leave 8 in the result and set the flag,
  // while exactly 8 do not. Both numbers must change together.
  result.truncated = module.contents.size() > 8;
  result.ref = moduleReferenceOf(course.id, module);
  // The reference has to survive a round trip. A module that matched but now produces another
  // reference is refused, so the result's key is the one the caller asked with.
  if (result.ref != reference) throw StateError(QStringLiteral("Lernio 课程模块引用已变化。"));

  // The activity and quiz readers work on timeline items, so the module is dressed as one here
  // instead of being looked up in the timeline.
  LernioActivityItem item;
  item.id = module.id;
  item.name = module.name;
  item.moduleName = module.modName;
  item.activityKind = module.modName;
  item.description = htmlFragmentToText(module.description);
  item.courseName = course.fullName;
  item.courseId = course.id;
  item.instance = module.instance;
  item.actionUrl = module.url;
  item.dueAt = moduleDateByWords(&module, {QStringLiteral("due"), QStringLiteral("close"), QStringLiteral("end")});

  const QString type = module.modName.trimmed().toLower();
  QString unavailable;
  // A per-type read: login problems end the tool, anything else leaves the type's unavailable text.
  const auto absorb = [&](std::exception_ptr failure) {
    // Login failures must reach the caller. Other failures cost the result only its per-type part,
    // and the text set below becomes the summary.
    if (isLoginStateError(failure)) std::rethrow_exception(failure);
    unavailable = QString::fromUtf16(unavailableTextOf(type));
  };
  if ((type == u"assign" && supports(Capability::assignmentRead)) || (type == u"forum" && supports(Capability::forumRead))) {
    std::exception_ptr failure;
    try {
      QCoro::Task<LernioActivityDetail> reading = readActivityDetail(*session, item);
      const LernioActivityDetail detail = co_await std::move(reading);
      const bool assignment = type == u"assign";
      const bool valid = assignment ? detail.type == TimelineDetailType::assignment && detail.instance > 0
                                    : detail.type == TimelineDetailType::forum && detail.forumId > 0;
      // Thrown into the handler just below, so a detail of the wrong kind, or one without its
      // instance or forum id, is treated like a failed read and its message is replaced by absorb.
      if (!valid) throw StateError(QStringLiteral("activity detail of another kind"));
      if (detail.submissionFiles.size() > 6 || (!assignment && detail.discussions.size() > 6)) result.truncated = true;
      result.activity = activityContextForModule(detail, course, item, module, result.ref);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) absorb(failure);
  } else if (type == u"quiz" && supports(Capability::quizRead)) {
    std::exception_ptr failure;
    try {
      QCoro::Task<QuizAttemptSnapshot> reading = readQuizAttemptForItem(*session, item);
      const QuizAttemptSnapshot snapshot = co_await std::move(reading);
      result.quiz = quizContextForModule(snapshot);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) absorb(failure);
  } else if ((type == u"choice" && supports(Capability::choiceRead)) ||
             (type == u"feedback" && supports(Capability::feedbackRead)) ||
             (type == u"lesson" && supports(Capability::lessonRead))) {
    std::exception_ptr failure;
    try {
      QCoro::Task<ActivityAccessCheck> reading = readActivityAccess(*session, course.id, module.instance, type);
      result.access = co_await std::move(reading);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) absorb(failure);
  }
  // The per-type reads above are awaits as well, so the pointer is tested again before the
  // questionnaire read dereferences it.
  if (!session) sessionChanged();

  // The questions are read only after the access check succeeded; a feedback module whose check
  // failed keeps its unavailable text as summary.
  if (protocol5 && type == u"feedback" && result.access) {
    std::exception_ptr failure;
    try {
      // The site is asked for the function first, and its absence takes the same path as a failed
      // read: an unavailable chunk beside the access data already gathered.
      if (!hasFunction(site, QStringLiteral("mod_feedback_get_items"))) {
        throw StateError(QStringLiteral("问卷题目读取能力不可用。"));
      }
      QCoro::Task<QString> reading = readModuleBodyTextFor(*session, course.id, module.instance, type);
      result.questionnaireSource = co_await std::move(reading);
      result.content = textChunk(*result.questionnaireSource, 0);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      if (isLoginStateError(failure)) std::rethrow_exception(failure);
      // With the source gone, shrinkOnce leaves the unavailable chunk alone instead of replacing
      // it with a cut from a text that could not be used.
      result.questionnaireSource.reset();
      result.content = unavailableTextChunk();
    }
  }

  // Write capabilities from here on need two things: the module's present state must allow the
  // action, and the site must support it. They are settled before shrinking, so dropping files
  // later does not withdraw file_download.
  result.capabilities = {QStringLiteral("module_read")};
  if (!result.files.isEmpty() && module.downloadContent && supports(Capability::fileDownload)) {
    result.capabilities << QStringLiteral("file_download");
  }
  // Of the tracking values 0 to 2 only 1 offers the manual write, and then only to a tracked user
  // who can see the completion.
  if (module.completion == 1 && module.completionData && module.completionData->isTrackedUser &&
      module.completionData->userVisible && supports(Capability::completionManualWrite)) {
    result.capabilities << QStringLiteral("completion_manual_write");
  }
  if (result.activity && type == u"assign") {
    result.capabilities << QStringLiteral("assignment_read");
    if (result.activity->canEditSubmission && supports(Capability::assignmentDraftWrite)) {
      result.capabilities << QStringLiteral("assignment_draft_write");
    }
    if (result.activity->canFinalizeSubmission && supports(Capability::assignmentFinalize)) {
      result.capabilities << QStringLiteral("assignment_finalize");
    }
  }
  if (result.activity && type == u"forum") {
    result.capabilities << QStringLiteral("forum_read");
    if (result.activity->canStartDiscussion && supports(Capability::forumWrite)) result.capabilities << QStringLiteral("forum_write");
  }
  if (result.quiz) {
    result.capabilities << QStringLiteral("quiz_read");
    if (result.quiz->canStart && supports(Capability::quizStart)) result.capabilities << QStringLiteral("quiz_start");
    if (result.quiz->canSave && supports(Capability::quizSave)) result.capabilities << QStringLiteral("quiz_save");
    if (result.quiz->canFinish && supports(Capability::quizFinish)) result.capabilities << QStringLiteral("quiz_finish");
  }
  if (result.access) {
    // Access is set only for choice, feedback and lesson, so the type itself forms the name, as in
    // "choice_read" and "choice_write".
    result.capabilities << type + QStringLiteral("_read");
    const Capability write = type == u"choice"     ? Capability::choiceWrite
                             : type == u"feedback" ? Capability::feedbackWrite
                                                   : Capability::lessonWrite;
    if (result.access->canAct && supports(write)) result.capabilities << type + QStringLiteral("_write");
  }

  // An activity brings its own summary, so the result's summary stays empty beside it. Otherwise
  // the most specific reason wins: access reasons, the unavailable text, then the quiz's access
  // message. A type whose capability is missing was not read at all and ends with the plain
  // description.
  if (!result.activity) {
    if (result.access && !result.access->reasons.trimmed().isEmpty()) {
      result.summary = result.access->reasons;
    } else if (!unavailable.isEmpty()) {
      result.summary = unavailable;
    } else if (result.quiz && !result.quiz->accessMessage.isEmpty()) {
      result.summary = result.quiz->accessMessage;
    } else {
      result.summary = htmlFragmentToText(module.description);
    }
  }
  result.availability = collapseAndTruncate(htmlFragmentToText(module.availabilityInfo), 1000);
  if (result.access) {
    for (const MoodleChoiceOption& option : result.access->options) result.choiceOptions.append(choiceOptionContext(option));
    if (result.access->optionsTruncated) result.truncated = true;
  }

  // Taken once, so that the timestamp cannot change the JSON between a measurement and the result
  // that is returned.
  const Instant now = tools.clock().now();
  AssistantLernioToolResult assembled = assembleModuleResult(result, now);
  // Each pass settles one list or takes one step on a text and then measures again. Every pass
  // removes something, so the loop ends with a fitting result or the error.
  while (utf8Size(assembled) > kModuleResultBudget) {
    result.truncated = true;
    if (!shrinkListAtOnce(result, now) && !shrinkOnce(result)) {
      throw StateError(QStringLiteral("Lernio 模块结果超过安全上下文大小。"));
    }
    assembled = assembleModuleResult(result, now);
  }
  // The last test before returning: data read under one login must not be handed out once another
  // has taken its place.
  if (!currentAgain(session, ticket)) sessionChanged();
  co_return assembled;
}

// Reads the text behind a module, one chunk at a time. The kinds "files", "file" and "quiz" choose
// the source directly; for other kinds the module type does. The meaning of itemId follows that
// choice: a file index, a quiz page or a discussion id.
QCoro::Task<AssistantLernioToolResult> readLernioContent(AssistantLocalTools& tools, QString reference, qint64 itemId,
                                                         QString kind, qint64 offset, qint64 page) {
  QPointer<SchoolSessionController> session = tools.session();
  if (!session) stale();
  const std::optional<SchoolSessionTicket> ticket = session->currentSchoolSession();
  const ModuleReference parts = parseModuleRef(reference);
  std::optional<MoodleCourse> course;
  // The first matching course is taken, whereas readLernioModule insists on a single match.
  for (const MoodleCourse& candidate : session->courses()) {
    if (courseMatchesReference(candidate, parts)) {
      course = candidate;
      break;
    }
  }
  if (!course) stale();
  QCoro::Task<QList<MoodleSection>> loading = contentsOf(tools, course->id);
  const QList<MoodleSection> sections = co_await std::move(loading);
  if (!session) sessionChanged();
  std::optional<MoodleModule> module;
  for (const MoodleSection& section : sections) {
    // Modules of hidden sections are passed over, so a reference into one ends as stale.
    if (!section.userVisible) continue;
    for (const MoodleModule& row : section.modules) {
      if (moduleMatchesReference(row, parts, ModuleTypeMatch::exact) == true) {
        module = row;
        break;
      }
    }
    // The inner break leaves only the module loop; this one keeps later sections from replacing
    // the match.
    if (module) break;
  }
  if (!module) stale();
  const QString type = module->modName;
  if ((kind == u"quiz" && type != u"quiz") || (kind == u"discussion" && type != u"forum")) {
    throw StateError(QStringLiteral("正文类型与模块不匹配。"));
  }

  // A copy, because assignments append to it. For kind "file" the itemId is an index into this
  // list, so "files" and "file" must build it in the same order.
  QList<MoodleModuleFile> files = module->contents;
  if (type == u"assign" && (kind == u"files" || kind == u"file")) {
    QCoro::Task<LernioActivityItem> resolving = moduleAsActivityItem(*session, reference);
    const LernioActivityItem item = co_await std::move(resolving);
    QCoro::Task<LernioActivityDetail> reading = readActivityDetail(*session, item);
    const LernioActivityDetail detail = co_await std::move(reading);
    const auto add = [&](const MoodleAssignmentFile& file, const QString& folder) {
      // A file already listed under the same URL is not added again, so it keeps its first index
      // and the indexes after it do not shift.
      const bool listed = std::any_of(files.begin(), files.end(), [&](const MoodleModuleFile& f) { return f.fileUrl == file.fileUrl; });
      if (listed) return;
      MoodleModuleFile entry;
      entry.type = QStringLiteral("file");
      entry.fileName = folder + u'/' + file.fileName;
      entry.fileUrl = file.fileUrl;
      entry.fileSize = file.fileSize;
      entry.mimeType = file.mimeType;
      entry.timeModified = file.timeModified;
      // Taken before the append, so it equals the index the entry is about to get.
      entry.sortOrder = files.size();
      files.append(entry);
    };
    // Attachments come before submissions. With 2 module files and 1 attachment, the attachment
    // has index 2 and the first submitted file index 3.
    for (const MoodleAssignmentFile& file : detail.introAttachments) add(file, QStringLiteral("要求附件"));
    for (const MoodleAssignmentFile& file : detail.submissionFiles) add(file, QStringLiteral("已提交"));
  }

  QString text;
  std::optional<qint64> nextSourcePage;
  if (kind == u"files") {
    QStringList lines;
    // The index given to each line is the itemId by which a later "file" request names that file.
    for (qsizetype index = 0; index < files.size(); ++index) lines << moduleFileLine(index, files[index]);
    text = lines.join(u'\n');
  } else if (kind == u"file") {
    if (!module->downloadContent) throw StateError(QStringLiteral("该模块当前不允许读取文件。"));
    if (itemId >= files.size()) throw StateError(QStringLiteral("课程文件引用已失效。"));
    const MoodleModuleFile& file = files[itemId];
    // The modification time and size are part of the key, so a replaced file misses the cache and
    // is downloaded again.
    const QString key = reference + u':' + QString::number(itemId) + u':' + QString::number(file.timeModified) + u':' +
                        QString::number(file.fileSize);
    if (const std::optional<QString> cached = tools.lernioTools().courseFileText(key)) {
      text = *cached;
    } else {
      QCoro::Task<QByteArray> downloading = downloadCourseFile(*session, file.fileUrl);
      const QByteArray bytes = co_await std::move(downloading);
      QCoro::Task<QString> extracting = tools.documentTexts().cachedDocumentText(file.fileName, bytes);
      text = co_await std::move(extracting);
      // Tested before storing, not just before returning, so that text fetched under an earlier
      // login does not enter the cache after a change.
      if (!currentAgain(session, ticket)) sessionChanged();
      tools.lernioTools().storeCourseFileText(key, text);
    }
  } else if (kind == u"quiz") {
    QCoro::Task<LernioActivityItem> resolving = moduleAsActivityItem(*session, reference);
    const LernioActivityItem item = co_await std::move(resolving);
    // The back end sends the quiz page as the item id; "page" stays in the result key only.
    MoodleClient* client = &session->moodleClient();
    // The lambda takes the token from the login record it is handed and not from one remembered
    // here. The item and the page number are captured by value, so they do not depend on this
    // frame.
    QCoro::Task<QuizAttemptSnapshot> reading = runLernioCall(*session, [client, item, itemId](MoodleLoginRecord record) {
      return readQuizAttempt(*client, item, record->token, 1, itemId);
    });
    const QuizAttemptSnapshot snapshot = co_await std::move(reading);
    QStringList questions;
    for (const QuizQuestion& question : snapshot.questions) questions << quizQuestionText(question);
    // The text itself tells the reader how to go on: "next_page: -1" means there is no further
    // page.
    text = questions.join(QStringLiteral("\n\n")) + QStringLiteral("\nnext_page: ") +
           QString::number(snapshot.nextPage.value_or(-1)) + u'\n' + snapshot.accessMessage;
    nextSourcePage = snapshot.nextPage;
  } else if (type == u"assign") {
    QCoro::Task<LernioActivityItem> resolving = moduleAsActivityItem(*session, reference);
    const LernioActivityItem item = co_await std::move(resolving);
    QCoro::Task<LernioActivityDetail> reading = readActivityDetail(*session, item);
    const LernioActivityDetail detail = co_await std::move(reading);
    text = htmlFragmentToText(detail.summary);
  } else if (type == u"forum") {
    if (itemId != 0) {
      QCoro::Task<QList<MoodleForumDiscussion>> listing = readForumDiscussionPage(*session, module->instance, page);
      const QList<MoodleForumDiscussion> discussions = co_await std::move(listing);
      // The discussion must appear on the requested page of this forum's list before its posts are
      // fetched, so the caller has to pass the page on which it was listed.
      if (std::none_of(discussions.begin(), discussions.end(), [&](const MoodleForumDiscussion& d) { return d.id == itemId; })) {
        throw StateError(QStringLiteral("讨论不在当前论坛可见列表中。"));
      }
      QCoro::Task<QList<MoodleForumPost>> reading = fetchForumDiscussionPosts(*session, itemId);
      QList<MoodleForumPost> posts = co_await std::move(reading);
      // Oldest first; posts with equal times keep the order in which they were received.
      std::stable_sort(posts.begin(), posts.end(), [](const MoodleForumPost& a, const MoodleForumPost& b) { return a.time < b.time; });
      QStringList texts;
      for (const MoodleForumPost& post : posts) texts << forumPostText(post);
      text = texts.join(QStringLiteral("\n\n"));
    } else {
      QCoro::Task<QList<MoodleForumDiscussion>> listing = readForumDiscussionPage(*session, module->instance, page);
      const QList<MoodleForumDiscussion> discussions = co_await std::move(listing);
      QStringList texts;
      for (const MoodleForumDiscussion& discussion : discussions) texts << discussionText(discussion);
      text = texts.join(QStringLiteral("\n\n"));
      // Ten rows are taken as a full page, so another is offered; 7 rows end the list. A forum
      // with exactly ten discussions offers a next page that can turn out empty.
      if (discussions.size() == 10) nextSourcePage = page + 1;
    }
  } else if (type == u"page" || type == u"feedback" || type == u"lesson") {
    if (type != u"page") {
      QCoro::Task<ActivityAccessCheck> checking = readActivityAccess(*session, course->id, module->instance, type);
      // The value is not used. The check is awaited for its failure, which ends the call before
      // the body is read.
      co_await std::move(checking);
    }
    QCoro::Task<QString> reading = readModuleBodyTextFor(*session, course->id, module->instance, type, itemId);
    text = co_await std::move(reading);
  } else {
    text = htmlFragmentToText(module->description);
  }
  // Every branch above that awaits ends up here, so one test covers them all before the text is
  // put into a result.
  if (!currentAgain(session, ticket)) sessionChanged();

  AssistantTextChunk chunk = textChunk(text, offset);
  // A chunk can hold its whole text and still be marked truncated, because the source has another
  // page. The offset moves within this page's text; nextSourcePage leads to the next one.
  if (nextSourcePage) {
    chunk.state = QStringLiteral("truncated");
    chunk.nextSourcePage = nextSourcePage;
    chunk.sourceComplete = false;
  }
  AssistantLernioToolResult result;
  // All parameters that select the text are in the key, so two chunks of the same module get
  // different keys.
  result.resultKey = QStringLiteral("content:") + reference + u':' + kind + u':' + QString::number(itemId) + u':' +
                     QString::number(page) + u':' + QString::number(offset);
  result.kind = QStringLiteral("module");
  result.observedAt = tools.clock().now();
  result.courseId = course->id;
  result.moduleRef = reference;
  result.moduleId = module->id;
  result.instanceId = module->instance;
  result.moduleType = type;
  result.name = module->name;
  result.courseName = course->fullName;
  result.userVisible = true;
  result.capabilities = {QStringLiteral("module_read")};
  result.truncated = chunk.state == u"truncated";
  result.content = std::move(chunk);
  co_return result;
}

namespace {

AssistantGradeItem gradeItemOf(const LernioGradeReportItem& row) {
  AssistantGradeItem item;
  item.itemId = row.id;
  item.name = collapseAndTruncate(row.itemName, 300);
  item.moduleType = collapseAndTruncate(row.itemModule, 80);
  if (row.courseModuleId >= 1) item.courseModuleId = row.courseModuleId;
  // A hidden row keeps its name, ids, flags and dates, but its grade, range, percentage and
  // feedback are left empty, so hidden marks do not reach the assistant.
  if (!row.hidden) {
    item.grade = collapseAndTruncate(row.grade, 160);
    item.range = collapseAndTruncate(row.range, 160);
    item.percentage = collapseAndTruncate(row.percentage, 160);
    item.feedback = collapseAndTruncate(htmlFragmentToText(row.feedback), 2000);
  }
  item.hidden = row.hidden;
  item.locked = row.locked;
  item.submittedAt = dateTimeFromEpochSeconds(row.dateSubmitted);
  item.gradedAt = dateTimeFromEpochSeconds(row.dateGraded);
  return item;
}

}  // namespace

// Reads the grade rows of one open course and drops rows from the end until the result fits the
// budget.
QCoro::Task<AssistantLernioToolResult> readCourseGrades(AssistantLocalTools& tools, QString courseIdText) {
  QPointer<SchoolSessionController> session = tools.session();
  // Held as a shared pointer for the whole call; a missing session and a client without site
  // information both end in the same error below.
  const std::shared_ptr<const MoodleSiteInfo> site = session ? session->moodleClient().siteInfo() : nullptr;
  if (!site || !supportsCapability(*site, Capability::gradesRead)) {
    throw StateError(QStringLiteral("学校当前未开放 Lernio 成绩读取能力。"));
  }
  bool isNumber = false;
  // Surrounding spaces are accepted, so " 42 " gives 42. Text that is not a number gives 0 and
  // clears the flag, and both are refused after the loop.
  const qint64 courseId = courseIdText.trimmed().toLongLong(&isNumber);
  qsizetype matching = 0;
  std::optional<MoodleCourse> course;
  for (const MoodleCourse& candidate : session->courses()) {
    if (candidate.id == courseId && candidate.isOpenToUser()) {
      ++matching;
      course = candidate;
    }
  }
  // Demanding exactly one match also guarantees that the optional course is set from here on.
  if (!isNumber || courseId <= 0 || matching != 1) throw StateError(QStringLiteral("Lernio 课程标识已失效。"));
  if (!course->showGrades) throw StateError(QStringLiteral("该课程当前未向学生显示成绩。"));
  QCoro::Task<QList<LernioGradeReportItem>> reading = fetchCourseGradeItems(*session, courseId);
  const QList<LernioGradeReportItem> rows = co_await std::move(reading);

  AssistantLernioToolResult result;
  result.resultKey = QStringLiteral("course_grades:") + QString::number(courseId);
  result.kind = QStringLiteral("course_grades");
  result.observedAt = tools.clock().now();
  result.courseId = courseId;
  result.userVisible = true;
  result.capabilities = {QStringLiteral("grades_read")};
  AssistantCourseGrades grades;
  grades.courseId = courseId;
  for (const LernioGradeReportItem& row : rows.first(std::min<qsizetype>(rows.size(), 64))) grades.items.append(gradeItemOf(row));
  // Of 70 rows 64 are kept, and 64 < 70 sets the flag.
  grades.truncated = grades.items.size() < rows.size();
  // The result holds a copy of the grades, so this must run after each change to them; otherwise
  // the result and the measured size would still describe the longer list.
  const auto build = [&] {
    result.courseGrades = grades;
    result.truncated = grades.truncated;
    return qint64(result.toJson().dump().size());
  };
  qint64 size = build();
  while (size > kModuleResultBudget && !grades.items.isEmpty()) {
    grades.items.removeLast();
    grades.truncated = true;
    size = build();
  }
  // Reached with an empty list, when the rest of the result alone is too large.
  if (size > kModuleResultBudget) throw StateError(QStringLiteral("Lernio 成绩结果超过安全上下文大小。"));
  co_return result;
}

namespace {

// The id is compared as text, so "007" does not find item 7. A null session matches nothing and
// throws, which is why callers may dereference the session afterwards.
LernioActivityItem uniqueTimelineItem(SchoolSessionController* session, const QString& itemId, const char16_t* staleText) {
  QList<LernioActivityItem> matching;
  if (session) {
    for (const LernioActivityItem& item : session->timeline()) {
      if (QString::number(item.id) == itemId) matching.append(item);
    }
  }
  if (matching.size() != 1) throw StateError(QString::fromUtf16(staleText));
  return matching.front();
}

// A query with id=123 gives "123". An id that is missing or not a number gives an empty string,
// which callers can test or convert to 0.
QString courseModuleIdFromUrl(const QString& link) {
  const QUrlQuery query(QUrl(link.trimmed()));
  const QString id = query.queryItemValue(QStringLiteral("id")).trimmed();
  bool isNumber = false;
  id.toLongLong(&isNumber);
  return isNumber ? id : QString();
}

QString activityTypeOfItem(const LernioActivityItem& item) {
  QString type = item.activityKind.trimmed().toLower();
  if (type.isEmpty()) type = item.moduleName.trimmed().toLower();
  if (type.isEmpty()) {
    // Used when both type fields are blank: a path containing /mod/forum/ gives "forum". The
    // static object compiles the pattern once.
    static const QRegularExpression modPath(QStringLiteral("/mod/([^/]+)/"));
    const QRegularExpressionMatch match = modPath.match(item.actionUrl);
    type = match.hasMatch() ? match.captured(1) : QStringLiteral("unknown");
  }
  return collapseAndTruncate(type, 80);
}

// An optional lookup: any failure to load the contents becomes an empty result, so the caller can
// still answer from the detail and the item. The item is taken by value to live across the await.
QCoro::Task<std::optional<MoodleModule>> moduleOfItem(AssistantLocalTools& tools, LernioActivityItem item) {
  if (item.courseId < 1) co_return std::nullopt;
  QList<MoodleSection> sections;
  try {
    QCoro::Task<QList<MoodleSection>> loading = tools.lernioTools().loadCourseContentsCached(item.courseId);
    sections = co_await std::move(loading);
  } catch (...) {
    co_return std::nullopt;
  }
  // A link without a usable id converts to 0, and the tests for at least 1 below keep that from
  // matching a module.
  const qint64 cmid = courseModuleIdFromUrl(item.actionUrl).toLongLong();
  QList<MoodleModule> either;
  QList<MoodleModule> byId;
  for (const MoodleSection& section : sections) {
    for (const MoodleModule& module : section.modules) {
      // Moodle numbers instances separately for each module type, so an assignment and a quiz can
      // both have instance 7. Then this list holds two modules, and the one found by course module
      // id decides.
      if ((cmid >= 1 && module.id == cmid) || (item.instance >= 1 && module.instance == item.instance)) either.append(module);
      if (cmid >= 1 && module.id == cmid) byId.append(module);
    }
  }
  if (either.size() == 1) co_return either.front();
  if (byId.size() == 1) co_return byId.front();
  co_return std::nullopt;
}

}  // namespace

// Describes one timeline activity from its detail, its module and the timeline item, in that order
// of preference. A failed detail read ends the call, while a module that cannot be found only
// removes one source. The size is not measured here; the limits on each text and list bound the
// context.
QCoro::Task<AssistantActivityContext> readLernioActivity(AssistantLocalTools& tools, QString itemId) {
  QPointer<SchoolSessionController> session = tools.session();
  const LernioActivityItem item = uniqueTimelineItem(session, itemId, u"Lernio 活动稳定标识已失效。");
  QCoro::Task<LernioActivityDetail> reading = readActivityDetail(*session, item);
  const LernioActivityDetail detail = co_await std::move(reading);
  QCoro::Task<std::optional<MoodleModule>> finding = moduleOfItem(tools, item);
  const std::optional<MoodleModule> module = co_await std::move(finding);

  AssistantActivityContext context;
  context.itemId = item.id;
  if (item.courseId >= 1) context.courseId = item.courseId;
  if (module) {
    // If the module was not found, the id in the item's link still names it.
    context.courseModuleId = module->id;
  } else if (const QString cmid = courseModuleIdFromUrl(item.actionUrl); !cmid.isEmpty()) {
    context.courseModuleId = cmid.toLongLong();
  }
  if (module) {
    context.instanceId = module->instance;
  } else if (item.instance >= 1) {
    context.instanceId = item.instance;
  }
  const QString moduleType = module ? module->modName.trimmed().toLower() : QString();
  context.activityType = !moduleType.isEmpty() ? collapseAndTruncate(moduleType, 80) : activityTypeOfItem(item);
  const QString title = !detail.title.trimmed().isEmpty()                 ? detail.title
                        : module && !module->name.trimmed().isEmpty()    ? module->name
                                                                          : item.name;
  context.title = collapseAndTruncate(title, 300);
  context.courseName = collapseAndTruncate(item.courseName, 240);
  const QString description = module ? htmlFragmentToText(module->description) : QString();
  context.summary = collapseAndTruncate(
      !detail.summary.trimmed().isEmpty() ? detail.summary : !description.isEmpty() ? description : item.description, 4000);
  const ActivityDates dates = activityDates(detail);
  // Points into the local module, which lives as long as the frame, and is null when no module was
  // found.
  const MoodleModule* row = module ? &*module : nullptr;
  context.openAt = dates.openAt ? dates.openAt : moduleDateByWords(row, {QStringLiteral("open"), QStringLiteral("start")});
  context.dueAt = dates.dueAt ? dates.dueAt : moduleDateByWords(row, {QStringLiteral("due")});
  if (!context.dueAt) context.dueAt = item.dueAt;
  context.closeAt = dates.closeAt ? dates.closeAt : moduleDateByWords(row, {QStringLiteral("close"), QStringLiteral("end")});
  context.submissionStatus = collapseAndTruncate(detail.submissionStatus, 80);
  context.gradingStatus = collapseAndTruncate(detail.gradingStatus, 80);
  // The two sources are not merged: the module's own files are used only when the detail has no
  // attachments.
  if (!detail.introAttachments.isEmpty()) {
    for (const MoodleAssignmentFile& file : detail.introAttachments.first(std::min<qsizetype>(detail.introAttachments.size(), 8))) {
      context.files.append(submissionFileContext(file));
    }
  } else if (module) {
    for (const MoodleModuleFile& file : module->contents.first(std::min<qsizetype>(module->contents.size(), 8))) {
      context.files.append(moduleFileContext(file));
    }
  }
  context.feedbackSummary = collapseAndTruncate(htmlFragmentToText(detail.feedbackText), 2000);
  for (const MoodleAssignmentFile& file : detail.submissionFiles.first(std::min<qsizetype>(detail.submissionFiles.size(), 6))) {
    context.submissionFiles.append(submissionFileContext(file));
  }
  if (detail.forumId >= 1) context.forumId = detail.forumId;
  // Up to 24 discussions through fullDiscussion, against 6 compact ones in the module result.
  for (const MoodleForumDiscussion& discussion : detail.discussions.first(std::min<qsizetype>(detail.discussions.size(), 24))) {
    context.forumDiscussions.append(fullDiscussion(discussion));
  }
  context.canStartDiscussion = detail.forumId >= 1 && detail.canStartDiscussion;
  context.canEditSubmission = detail.canEditSubmission;
  context.supportsFileSubmission = detail.supportsFileSubmission;
  context.supportsOnlineTextSubmission = detail.supportsOnlineTextSubmission;
  context.maxFileSubmissions = std::clamp<qint64>(detail.maxFileSubmissions, 0, 100);
  context.maxSubmissionSizeBytes = clampTo(detail.maxSubmissionSizeBytes, 2'147'483'647);
  context.submissionDrafts = detail.submissionDrafts;
  context.requiresSubmissionStatement = detail.requiresSubmissionStatement;
  context.teamSubmission = detail.teamSubmission;
  context.requireAllTeamMembersSubmit = detail.requireAllTeamMembersSubmit;
  context.preventSubmissionNotInGroup = detail.preventSubmissionNotInGroup;
  context.timeLimitSeconds = clampTo(detail.timeLimitSeconds, 2'147'483'647);
  context.submissionsEnabled = detail.submissionsEnabled;
  context.submissionLocked = detail.submissionLocked;
  context.canFinalizeSubmission = detail.canFinalizeSubmission;
  co_return context;
}

// Reads the attempt of a quiz in the timeline and limits the questions by count first and by JSON
// size second.
QCoro::Task<AssistantQuizAttemptContext> readLernioQuizAttempt(AssistantLocalTools& tools, QString itemId) {
  QPointer<SchoolSessionController> session = tools.session();
  const LernioActivityItem item = uniqueTimelineItem(session, itemId, u"Lernio 测验稳定标识已失效。");
  // One field that mentions quiz in any letter case is enough, so an item with blank names passes
  // through a /mod/quiz/ link. The spaces keep the end of one field and the start of the next from
  // forming the word together.
  if (!(item.moduleName + u' ' + item.activityKind + u' ' + item.actionUrl).toLower().contains(u"quiz")) {
    throw StateError(QStringLiteral("该 Lernio 活动不是 Quiz。"));
  }
  QCoro::Task<QuizAttemptSnapshot> reading = readQuizAttemptForItem(*session, item);
  const QuizAttemptSnapshot snapshot = co_await std::move(reading);
  QList<AssistantQuizQuestion> questions =
      quizQuestionsForAssistant(snapshot.questions.first(std::min(snapshot.questions.size(), kQuizQuestionsForAssistant)));
  // Per-question sizes, so dropping from the end never writes the list again.
  QList<qint64> sizes;
  // Starts with the 16 bytes of the empty wrapper, so the total is that of the finished list and
  // not of the questions alone.
  qint64 total = qint64(std::string_view(R"({"questions":[]})").size());
  for (const AssistantQuizQuestion& question : questions) {
    sizes.append(qint64(question.toJson().dump().size()));
    // Each question but the first adds one byte for its comma. Questions of 100 and 200 bytes give
    // 16 + 100 + 200 + 1 = 317.
    total += sizes.back() + (sizes.size() > 1 ? 1 : 0);
  }
  while (!questions.isEmpty() && total > 98'304) {
    // The exact reverse of the addition above: dropping the 200-byte question takes off 201 and
    // leaves 116. The size must be read before removeLast discards it.
    total -= sizes.back() + (sizes.size() > 1 ? 1 : 0);
    sizes.removeLast();
    questions.removeLast();
  }
  AssistantQuizAttemptContext context;
  bool isNumber = false;
  const qint64 id = snapshot.itemId.toLongLong(&isNumber);
  // The snapshot carries the item id as text; one that is not a number leaves the field unset.
  if (isNumber) context.itemId = id;
  context.quizId = snapshot.quizId;
  context.attemptId = snapshot.attemptId;
  context.state = collapseAndTruncate(snapshot.state, 80);
  context.canStart = snapshot.canStart;
  context.canSave = snapshot.canSave;
  context.canFinish = snapshot.canFinish;
  context.accessMessage = collapseAndTruncate(snapshot.accessMessage, 1000);
  // Must come before the move below, after which the size of questions no longer tells how many
  // were kept.
  context.truncated = snapshot.truncated || questions.size() < snapshot.questions.size();
  context.questions = std::move(questions);
  co_return context;
}

}  // namespace zota
