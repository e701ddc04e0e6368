#include "app/assistant/agent/actions/action_preparation.h"

#include "app/assistant/agent/actions/action_destinations.h"
#include "app/assistant/agent/actions/action_session.h"
#include "app/assistant/agent/actions/action_kinds.h"
#include "app/assistant/agent/actions/target_identities.h"
#include "app/assistant/agent/module_tools/module_reads.h"
#include "app/assistant/service/assistant_write_summary.h"
#include "app/assistant/service/mail_reference.h"
#include "app/base/enum_text.h"
#include "app/base/iso_time.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/reading/mail_message_reader.h"
#include "app/schedule/fixed_schedule_store.h"
#include "app/schedule/model/timetable_snapshot.h"
#include "app/settings/school_domains.h"
#include "app/ui/text/mail_date_format.h"

#include <QRegularExpression>
#include <QSet>

#include <exception>

namespace zota {

namespace {

using T = AssistantActionType;
using H = AssistantActionHandoffKind;
using Status = AssistantActionPreparationStatus;

constexpr qsizetype kOnlineTextLimit = 8000;

[[noreturn]] void refuse(const QString& text) { throw AssistantActionException(text); }
[[noreturn]] void refuse(const char16_t* text) { throw AssistantActionException(QString::fromUtf16(text)); }

// A one-press write runs only when its free-text title agrees with what it writes.
const char16_t kTitleContradictsText[] = u"按钮上的说明与Kiwo准备写入的内容不一致，已阻止执行。";

const QRegularExpression& catalogEntryPattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9-]{1,64}")));
  return pattern;
}

bool isModuleReference(const QString& targetId) { return isActivityModuleReference(targetId.trimmed()); }

std::optional<qint64> integerOf(const QString& text) {
  bool ok = false;
  const qint64 value = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The run's own view of the ticket: every wait is followed by a look at it.
struct Run {
  AssistantActionRunnerContext context;
  AssistantAction action;
  SchoolSessionTicket ticket;
  AssistantActionPreparation result;

  bool current() const { return context.session && context.session->isSchoolSessionCurrent(ticket); }
  SchoolSessionController& session() const { return *context.session; }
  Instant now() const { return (context.clock ? *context.clock : systemClock()).now(); }

  AssistantActionPreparation stale() const {
    AssistantActionPreparation gone;
    gone.action = action;
    gone.status = Status::stale;
    return gone;
  }
  AssistantActionPreparation ready(H handoff, QString summary) {
    result.status = Status::ready;
    result.handoffKind = handoff;
    result.summary = std::move(summary);
    return result;
  }
};

// The value of a read, or none when the session stopped being current while it ran: then whatever the read
// ended with no longer matters. Its errors pass through otherwise.
template <typename V>
QCoro::Task<std::optional<V>> guarded(const Run& run, QCoro::Task<V> task) {
  std::exception_ptr failure;
  std::optional<V> value;
  try {
    value = co_await std::move(task);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!run.current()) co_return std::nullopt;
  if (failure) std::rethrow_exception(failure);
  co_return value;
}

const MoodleCourse& resolveActionCourse(const Run& run) {
  const std::optional<qint64> id = integerOf(run.action.targetId);
  const MoodleCourse* found = nullptr;
  if (id) {
    for (const MoodleCourse& course : run.session().courses()) {
      if (course.id == *id) {
        found = &course;
        break;
      }
    }
  }
  if (!found) refuse(u"没有找到对应课程。");
  const QString identity = run.action.targetIdentity.trimmed();
  if (identity.isEmpty() || identity != courseTargetIdentity(*found)) refuse(u"这个课程引用已更新，请刷新后重试。");
  return *found;
}

// None when the session went stale during the module read.
QCoro::Task<std::optional<LernioActivityItem>> resolveActionActivity(const Run& run) {
  const QString targetId = run.action.targetId.trimmed();
  if (isModuleReference(targetId)) {
    if (run.action.targetIdentity != moduleTargetIdentity(run.action.targetId))
      refuse(u"这个 Lernio 模块已更新，请重新读取后重试。");
    try {
      QCoro::Task<std::optional<LernioActivityItem>> reading = guarded(run, moduleAsActivityItem(run.session(), targetId));
      co_return co_await std::move(reading);
    } catch (const MoodleApiException&) {
      refuse(u"没有找到对应的 Lernio 课程模块。");
    }
  }
  const std::optional<qint64> id = integerOf(targetId);
  if (id) {
    for (const LernioActivityItem& item : run.session().timeline()) {
      if (item.id != *id) continue;
      const QString identity = run.action.targetIdentity.trimmed();
      if (identity.isEmpty() || identity != timelineTargetIdentity(item)) refuse(u"这个 DDL 或作业已更新，请刷新后重试。");
      co_return item;
    }
  }
  refuse(u"没有找到对应的 DDL 或作业。");
}

QString mailDomainOf(const Run& run) {
  return run.context.schoolMailDomain.isEmpty() ? schoolMailDomain() : run.context.schoolMailDomain;
}

QString senderAddressOf(const QString& from) {
  static const QRegularExpression angle(QStringLiteral("<([^<>]+)>"));
  const QRegularExpressionMatch match = angle.match(from);
  return (match.hasMatch() ? match.captured(1) : from).trimmed().toLower();
}

QCoro::Task<AssistantActionPreparation> prepareComposeEmail(Run run) {
  const AssistantAction& action = run.action;
  const QString recipient = action.recipient.trimmed().toLower();
  const QString subject = trimToLength(action.subject, 300);
  const QString body = trimToLength(action.body, 8000);
  const QString domain = mailDomainOf(run);
  if (!action.mailUid && !isSchoolMailAddress(recipient, domain)) refuse(u"邮件收件人需使用有效的 ZOTA 官方邮箱。");
  if (subject.isEmpty() || body.isEmpty()) refuse(u"邮件主题和正文不能为空。");
  QCoro::Task<std::optional<MailCredentials>> asking =
      run.context.mailCredentials ? run.context.mailCredentials() : run.session().currentMailCredentials();
  const std::optional<MailCredentials> credentials = co_await std::move(asking);
  if (!run.current()) co_return run.stale();
  if (!credentials) refuse(u"当前登录状态无法发送邮件。");
  run.result.mailCredentials = credentials;

  if (action.mailUid) {
    const MailReference reference = resolveMailReference(action);
    const bool draft = action.mailMode == u"draft";
    const bool forward = action.mailMode == u"forward";
    if (draft && reference.folder != MailFolder::drafts) refuse(u"目标邮件不在草稿箱。");
    // A draft keeps its recipient, so an outside address must not be slipped onto it either.
    if ((forward || (draft && !recipient.isEmpty())) && !isSchoolMailAddress(recipient, domain))
      refuse(u"请在原生写信页确认收件人。");
    if (!run.context.mailServices) refuse(u"当前登录状态无法发送邮件。");
    std::unique_ptr<ImapMailService> service = run.context.mailServices();
    std::exception_ptr failure;
    std::optional<MailMessageDetail> detail;
    try {
      MailMessageReader reader(*service);
      QCoro::Task<QList<MailMessageDetail>> fetching = reader.fetchMessageDetails(
          *credentials, {MailMessageKey{reference.folder, reference.uid, reference.uidValidity}});
      const QList<MailMessageDetail> details = co_await std::move(fetching);
      if (!details.isEmpty()) detail = details.first();
    } catch (...) {
      failure = std::current_exception();
    }
    QCoro::Task<void> closing = service->disconnect();
    co_await std::move(closing);
    if (!run.current()) co_return run.stale();
    if (failure) std::rethrow_exception(failure);
    const bool sameMail = detail && detail->uid == reference.uid && detail->uidValidity == reference.uidValidity &&
                          detail->folder == reference.folder;
    const bool reply = !forward && !draft;
    if (!sameMail || (reply && senderAddressOf(detail->sender) != recipient))
      refuse(u"邮件回复对象已变化，请重新读取原邮件。");
    run.result.sourceMessage = detail;
  }
  run.result.recipient = recipient;
  run.result.subject = subject;
  run.result.body = body;
  co_return run.ready(H::mailCompose, QStringLiteral("将在原生写邮件页面预填内容，由你最终发送。"));
}

QCoro::Task<AssistantActionPreparation> prepareAssignment(Run run) {
  const T type = run.action.type;
  QString text;
  if (type == T::submitAssignment) {
    text = run.action.body.trimmed();
    if (text.isEmpty()) refuse(u"作业提交内容不能为空。");
    // Cutting a longer draft would hand in a different text than the one the student read.
    if (text.size() > kOnlineTextLimit) refuse(u"作业在线文本超过 8000 字，请让Kiwo精简后重试。");
  }
  QCoro::Task<std::optional<LernioActivityItem>> resolving = resolveActionActivity(run);
  std::optional<LernioActivityItem> item = co_await std::move(resolving);
  if (!item) co_return run.stale();
  if (type == T::openAssignment) {
    run.result.activityItem = item;
    co_return run.ready(H::assignmentDetail, item->courseName);
  }
  QCoro::Task<std::optional<LernioActivityDetail>> reading = guarded(run, readActivityDetail(run.session(), *item));
  const std::optional<LernioActivityDetail> read = co_await std::move(reading);
  if (!read) co_return run.stale();
  const LernioActivityDetail& detail = *read;
  QCoro::Task<std::optional<LernioActivityItem>> again = resolveActionActivity(run);
  item = co_await std::move(again);
  if (!item) co_return run.stale();
  const bool assignment = detail.type == TimelineDetailType::assignment && detail.instance > 0 && detail.canEditSubmission;
  run.result.activityItem = item;
  run.result.activityDetail = detail;
  if (type == T::submitAssignment) {
    if (!assignment || !detail.supportsOnlineTextSubmission) refuse(u"该作业当前不支持在线文本提交。");
    run.result.onlineText = text;
    co_return run.ready(H::assignmentOnlineText, QStringLiteral("将在原生作业页预填在线文本草稿，由你再次确认后提交。"));
  }
  if (!assignment || !detail.supportsFileSubmission) refuse(u"该作业当前不支持文件提交。");
  QList<PickedUploadFile> files;
  bool oversized = false;
  for (const AssistantOutgoingAttachment& attachment : run.action.uploadFiles) {
    const bool hasPath = attachment.localFilePath && !attachment.localFilePath->trimmed().isEmpty();
    if (!hasPath && attachment.bytes.isEmpty()) continue;
    PickedUploadFile file;
    file.fileName = attachment.name;
    if (hasPath) file.path = attachment.localFilePath;
    else file.bytes = attachment.bytes;
    files.push_back(file);
    const qint64 size = attachment.localFileSize ? *attachment.localFileSize : attachment.bytes.size();
    if (detail.maxSubmissionSizeBytes > 0 && size > detail.maxSubmissionSizeBytes) oversized = true;
  }
  if (detail.maxFileSubmissions > 0 && detail.maxFileSubmissions < files.size())
    refuse(QStringLiteral("该作业最多允许 ") + QString::number(detail.maxFileSubmissions) + QStringLiteral(" 个文件。"));
  if (oversized) refuse(u"选择的文件超过该作业允许的单文件大小。");
  run.result.files = files;
  const QString summary =
      files.isEmpty() ? QStringLiteral("将在原生作业页重新校验状态并打开文件选择器，不会自动提交。")
                      : QStringLiteral("已准备 ") + QString::number(files.size()) +
                            QStringLiteral(" 个本机文件；将在原生作业页再次由你确认提交。");
  co_return run.ready(H::assignmentFileUpload, summary);
}

QList<AssistantQuizResponse> validateQuizResponses(const AssistantAction& action, const QuizAttemptSnapshot& snapshot) {
  if (action.quizResponses.isEmpty()) refuse(u"没有可处理的 Quiz 答案。");
  QSet<QPair<qint64, QString>> seen;
  QList<AssistantQuizResponse> validated;
  for (const AssistantQuizResponse& response : action.quizResponses) {
    const QuizQuestion* question = nullptr;
    for (const QuizQuestion& candidate : snapshot.questions) {
      if (candidate.slot == response.slot) {
        question = &candidate;
        break;
      }
    }
    const QPair<qint64, QString> key{response.slot, response.fieldName};
    if (seen.contains(key) || !question) refuse(u"Quiz 答案包含失效或重复字段。");
    seen.insert(key);
    const QuizAnswerField* field = nullptr;
    int matches = 0;
    for (const QuizAnswerField& candidate : question->fields) {
      if (candidate.name != response.fieldName) continue;
      field = &candidate;
      ++matches;
    }
    if (matches != 1) refuse(u"Quiz 答案字段已变化，请重新生成答案。");
    bool allowed = field->maxLength <= 0 || response.value.size() <= field->maxLength;
    if (allowed && !field->options.isEmpty()) {
      allowed = std::any_of(field->options.begin(), field->options.end(),
                            [&](const QuizFieldOption& option) { return option.value == response.value; });
    }
    if (!allowed) refuse(u"Quiz 答案值不在当前允许范围内。");
    validated.push_back(response);
  }
  return validated;
}

QCoro::Task<AssistantActionPreparation> prepareQuiz(Run run) {
  const T type = run.action.type;
  QCoro::Task<std::optional<LernioActivityItem>> resolving = resolveActionActivity(run);
  const std::optional<LernioActivityItem> item = co_await std::move(resolving);
  if (!item) co_return run.stale();
  QCoro::Task<std::optional<QuizAttemptSnapshot>> reading = guarded(run, readQuizAttemptForItem(run.session(), *item));
  const std::optional<QuizAttemptSnapshot> read = co_await std::move(reading);
  if (!read) co_return run.stale();
  const QuizAttemptSnapshot& snapshot = *read;
  if (!isModuleReference(run.action.targetId) && snapshot.itemId != run.action.targetId.trimmed())
    refuse(u"Quiz 活动标识已变化，请重新读取题目。");
  run.result.activityItem = item;
  run.result.quizSnapshot = snapshot;
  if (type == T::startQuizAttempt) {
    if (!snapshot.canStart || isAttemptInProgress(snapshot)) refuse(u"Quiz 已经开始或当前无法开始。");
    co_return run.ready(H::quizMutation, QStringLiteral("确认后将创建新的作答 attempt；不会自动交卷。"));
  }
  if (!isAttemptInProgress(snapshot) || !run.action.quizAttemptId || snapshot.attemptId != *run.action.quizAttemptId)
    refuse(u"Quiz attempt 已变化，请重新生成答案。");
  const bool submit = type == T::submitQuizAttempt;
  if (submit ? !snapshot.canFinish : !snapshot.canSave) refuse(u"Quiz 当前不允许执行该操作。");
  run.result.quizResponses = validateQuizResponses(run.action, snapshot);
  co_return run.ready(H::quizMutation, submit ? QStringLiteral("确认后将结束 attempt 并最终交卷，此操作不可撤回。")
                                              : QStringLiteral("确认后只保存答案，保留 attempt，不会交卷。"));
}

QCoro::Task<AssistantActionPreparation> prepareLernioMutation(Run run) {
  const AssistantAction& action = run.action;
  if (action.targetIdentity != moduleTargetIdentity(action.targetId)) refuse(u"Lernio 课程模块已变化，请重新询问Kiwo。");
  if (action.type == T::setLernioCompletion) {
    if (!action.lernioCompleted || !action.choiceOptionIds.isEmpty()) refuse(u"Kiwo返回的完成状态无效。");
    if (completionTitleContradicts(action.title, *action.lernioCompleted)) refuse(kTitleContradictsText);
    QCoro::Task<std::optional<ManualCompletionRead>> reading =
        guarded(run, readManualCompletion(run.session(), action.targetId.trimmed()));
    const std::optional<ManualCompletionRead> read = co_await std::move(reading);
    if (!read) co_return run.stale();
    // The module's name, as the run repeats it once written.
    co_return run.ready(H::lernioMutation, read->moduleName.simplified());
  }
  if (action.type != T::submitLernioChoice) refuse(u"Lernio 操作类型无效。");
  QList<qint64> chosen;
  for (const QString& text : action.choiceOptionIds) {
    const std::optional<qint64> id = integerOf(text);
    if (!id || chosen.contains(*id)) refuse(u"Kiwo返回的 Choice 选项无效。");
    chosen.push_back(*id);
  }
  if (chosen.isEmpty()) refuse(u"Kiwo返回的 Choice 选项无效。");
  QCoro::Task<std::optional<ActivityAccessCheck>> reading =
      guarded(run, readModuleActivityAccess(run.session(), action.targetId.trimmed()));
  const std::optional<ActivityAccessCheck> read = co_await std::move(reading);
  if (!read) co_return run.stale();
  const ActivityAccessCheck& access = *read;
  QStringList labels;
  for (const qint64 id : chosen) {
    const auto option = std::find_if(access.options.begin(), access.options.end(),
                                     [id](const MoodleChoiceOption& candidate) { return candidate.id == id; });
    if (!access.canAct || option == access.options.end() || option->disabled)
      refuse(u"该 Choice 当前不允许提交所选选项。");
    labels.push_back(option->text);
  }
  if (chosen.size() > 1 && !access.allowMultiple) refuse(u"该 Choice 当前只允许选择一个选项。");
  if (titleTimesContradict(action.title, labels)) refuse(kTitleContradictsText);
  co_return run.ready(H::lernioMutation, labels.join(QStringLiteral("、")));
}

FixedScheduleEntry buildFixedEntry(const Run& run, QString id, qint64 revision) {
  const AssistantAction& action = run.action;
  const QString title = trimToLength(action.taTitle, 160);
  const QString location = trimToLength(action.taLocation, 160);
  const std::optional<TaCourseRepeatType> repeat = enumFromValueName<TaCourseRepeatType>(action.taRepeatType);
  const bool complete = !title.isEmpty() && action.taWeekday && *action.taWeekday >= 1 && *action.taWeekday <= 7 &&
                        action.taStartMinutes && *action.taStartMinutes >= 0 && *action.taStartMinutes <= 1439 &&
                        action.taEndMinutes && *action.taEndMinutes > *action.taStartMinutes &&
                        *action.taEndMinutes <= 1440 && repeat &&
                        (*repeat != TaCourseRepeatType::singleWeek || action.taWeekStart);
  if (!complete) refuse(u"Kiwo返回的 日程草稿格式无效。");
  const bool ta = action.scheduleKind == u"ta";
  if (!ta && !action.scheduleCourseKey.isEmpty()) refuse(u"普通日程不能携带课程关联。");
  if (!ta && !action.scheduleKind.isEmpty() && action.scheduleKind != u"schedule") refuse(u"请重新生成固定日程。");
  FixedScheduleEntry entry;
  entry.id = std::move(id);
  entry.revision = revision;
  entry.title = title;
  entry.location = location;
  entry.weekday = int(*action.taWeekday);
  entry.startMinutes = int(*action.taStartMinutes);
  entry.endMinutes = int(*action.taEndMinutes);
  entry.repeatType = *repeat;
  if (*repeat == TaCourseRepeatType::singleWeek) entry.weekStart = mondayOfWeek(campusDateOf(*action.taWeekStart));
  entry.kind = ta ? FixedScheduleKind::ta : FixedScheduleKind::schedule;
  if (ta) {
    const TimetableSnapshot* timetable = run.session().timetable();
    const TimetableCourse* section = nullptr;
    int matches = 0;
    if (timetable) {
      for (const TimetableCourse& course : timetable->courses) {
        if (courseStableKey(*timetable, course) != action.scheduleCourseKey) continue;
        section = &course;
        ++matches;
      }
    }
    if (matches != 1) refuse(u"请选择真实的所属课程。");
    entry.title = section->name;
    entry.courseKey = action.scheduleCourseKey;
    entry.courseCode = section->code;
    entry.semesterId = timetable->selectedSemesterId;
  }
  return entry;
}

AssistantActionPreparation prepareFixedSchedule(Run run) {
  const AssistantAction& action = run.action;
  FixedScheduleStore* store = run.context.fixedSchedule;
  const QString changed = QStringLiteral("固定日程列表已更新，请重新询问Kiwo。");
  if (!store || !action.taExpectedCollectionRevision || *action.taExpectedCollectionRevision != store->revision())
    refuse(changed);
  const qint64 revision = store->revision();
  AssistantTaCourseIntent intent;
  intent.expectedCollectionRevision = revision;
  if (action.type == T::addTaCourse) {
    if (action.targetIdentity != taCollectionReference(revision)) refuse(changed);
    intent.kind = AssistantTaCourseIntentKind::add;
    intent.entry = buildFixedEntry(run, newFixedEntryId(), 0);
    intent.reference = action.targetIdentity;
  } else {
    const FixedScheduleEntry* stored = nullptr;
    int matches = 0;
    for (const FixedScheduleEntry& entry : store->entries()) {
      if (entry.id != action.targetId) continue;
      stored = &entry;
      ++matches;
    }
    if (matches != 1) refuse(u"没有找到对应的 日程。");
    if (!action.taExpectedEntryRevision || *action.taExpectedEntryRevision != stored->revision ||
        action.targetIdentity != taEntryReference(revision, *stored))
      refuse(u"这条 日程已更新，请重新询问Kiwo。");
    intent.expectedEntryRevision = stored->revision;
    intent.reference = action.targetIdentity;
    if (action.type == T::deleteTaCourse) {
      intent.kind = AssistantTaCourseIntentKind::deleteEntry;
      intent.entry = *stored;
    } else {
      intent.kind = AssistantTaCourseIntentKind::update;
      FixedScheduleEntry entry = buildFixedEntry(run, stored->id, stored->revision);
      entry.activeWeekStarts = stored->activeWeekStarts;
      intent.entry = entry;
    }
  }
  run.result.taIntent = intent;
  return run.ready(H::taCourseManager,
                   fixedEntryTitle(*intent.entry) + QStringLiteral(" · ") + fixedEntryTimeRange(*intent.entry));
}

AssistantActionPreparation prepareReminder(Run run) {
  const AssistantAction& action = run.action;
  const QString title = action.notificationTitle.trimmed();
  const QString body = action.notificationBody.trimmed();
  if (title.isEmpty() || body.isEmpty() || !action.notificationAt) refuse(u"提醒信息不完整，请让Kiwo重新生成。");
  if (title.size() > 160 || body.size() > 1000) refuse(u"提醒内容过长，请精简后重试。");
  const Instant at = *action.notificationAt;
  const Instant now = run.now();
  if (at <= now + std::chrono::minutes(1)) refuse(u"提醒时间必须至少晚于现在 1 分钟。");
  if (at > now + std::chrono::days(366)) refuse(u"提醒时间不能超过未来 366 天。");
  if (reminderTitleContradicts(action.title, at)) refuse(kTitleContradictsText);
  run.result.reminderTitle = title;
  run.result.reminderBody = body;
  run.result.reminderTime = at;
  const QString when = mailDateFormat(run.context.appText, true).format(toCampusTime(at));
  return run.ready(H::localNotification, QStringLiteral("将在 ") + when + QStringLiteral(" 发送本地提醒"));
}

AssistantActionPreparation prepareCampusPage(Run run) {
  const AssistantAction& action = run.action;
  static const QStringList targets{QStringLiteral("academic_calendar"), QStringLiteral("class_schedule"),
                                   QStringLiteral("leave"), QStringLiteral("ecard"), QStringLiteral("schedule")};
  const bool viewOk = action.scheduleView.isEmpty() || action.scheduleView == u"horizontal" ||
                      action.scheduleView == u"vertical";
  if (!targets.contains(action.targetId) || !action.url.isEmpty() || action.requiresConfirmation || !viewOk)
    refuse(u"校园页面参数无效。");
  if (action.targetId != u"schedule" && (!action.scheduleDate.isEmpty() || !action.scheduleView.isEmpty()))
    refuse(u"该页面不接受课表参数。");
  if (!action.scheduleDate.isEmpty()) {
    static const QRegularExpression datePattern(QRegularExpression::anchoredPattern(QStringLiteral(R"(\d{4}-\d{2}-\d{2})")));
    const QDate date = QDate::fromString(action.scheduleDate, Qt::ISODate);
    if (!datePattern.match(action.scheduleDate).hasMatch() || !date.isValid() ||
        formatIsoDate(date) != action.scheduleDate.left(10))
      refuse(u"课表日期无效。");
  }
  // The campus card page exists on phones and tablets only.
  if (action.targetId == u"ecard" && !isMobilePlatform(currentPlatformName()).value_or(false)) {
    run.result.status = Status::unsupported;
    run.result.handoffKind = H::none;
    run.result.summary = run.result.failureText = QStringLiteral("eCard仅在手机和平板提供。");
    return run.result;
  }
  return run.ready(H::campusPage, QStringLiteral("打开校园页面"));
}

QCoro::Task<AssistantActionPreparation> prepareQxLifeEntry(Run run) {
  const AssistantAction& action = run.action;
  // No entry id opens the campus-life hub.
  if (!action.url.isEmpty() || action.requiresConfirmation ||
      (!action.targetId.isEmpty() && !catalogEntryPattern().match(action.targetId).hasMatch()))
    refuse(u"QX生活条目参数无效。");
  std::optional<QStringList> entries;
  if (run.context.loadCampusCatalog) {
    QCoro::Task<std::optional<std::optional<QStringList>>> loading = guarded(run, run.context.loadCampusCatalog());
    const std::optional<std::optional<QStringList>> loaded = co_await std::move(loading);
    if (!loaded) co_return run.stale();
    entries = *loaded;
  }
  if (!run.current()) co_return run.stale();
  if (!entries) refuse(u"QX生活目录暂时无法更新，请稍后重试。");
  if (!action.targetId.isEmpty() && !entries->contains(action.targetId))
    refuse(u"该条目已更新或下架，请重新询问Kiwo。");
  co_return run.ready(H::qxLifeEntry, QStringLiteral("打开QX生活"));
}

AssistantActionPreparation prepareOfficialSystem(Run run) {
  QString title;
  QUrl origin;
  if (run.action.targetId == u"portal") {
    title = QStringLiteral("ZOTA Portal");
    origin = run.context.origins.portal;
  } else if (run.action.targetId == u"mis") {
    title = QStringLiteral("ZOTA MIS");
    origin = run.context.origins.mis;
  } else {
    refuse(u"Kiwo返回了无效的学校系统。");
  }
  try {
    run.result.pageUrl = parseAllowedPortalUrl(origin.toString(), run.context.origins, run.context.privacyOrigin);
  } catch (const FormatError&) {
    refuse(u"学校系统地址配置无效。");
  } catch (const ArgumentError&) {
    refuse(u"学校系统地址配置无效。");
  }
  run.result.pageTitle = title;
  return run.ready(H::officialPage, QStringLiteral("将在 App 内安全打开并使用当前学校登录会话。"));
}

AssistantActionPreparation prepareMailKind(Run run) {
  const AssistantAction& action = run.action;
  if (action.type == T::openMail) {
    verifyMailReference(action);
    return run.ready(H::mailDetail, QStringLiteral("将按 mailbox、UID 和 UIDVALIDITY 重新读取邮件。"));
  }
  if (action.type == T::downloadAttachment) {
    const MailReference reference = resolveMailReference(action);
    const QString part = trimToLength(action.mailPartId, 160);
    const QString name = trimToLength(action.attachmentName, 255);
    if (part.isEmpty() || name.isEmpty()) refuse(u"附件引用不完整，请重新打开邮件后再试。");
    if (attachmentTargetIdentity(reference.folder, reference.uid, reference.uidValidity, part) != action.targetIdentity)
      refuse(u"附件引用已失效，请重新打开邮件后再试。");
    return run.ready(H::mailAttachment, name);
  }
  const MailReference reference = verifyMailReference(action);
  const bool restore = action.type == T::restoreMail;
  if (restore && reference.folder != MailFolder::trash) refuse(u"只有已删除邮箱中的邮件可以恢复。");
  if (!restore && reference.folder == MailFolder::trash) refuse(u"Kiwo不能请求永久删除已删除邮箱中的邮件。");
  run.result.mailMutation =
      AssistantMailMutation{restore ? AssistantMailMutationKind::restore : AssistantMailMutationKind::remove,
                            reference.folder, reference.uid, reference.uidValidity, action.targetIdentity};
  return run.ready(H::mailMutation, QStringLiteral("将在原生邮箱重新读取并校验邮件，由你最终确认。"));
}

AssistantActionPreparation prepareNavigation(Run run) {
  const AssistantAction& action = run.action;
  switch (action.type) {
    case T::openPage: {
      try {
        run.result.pageUrl = parseOfficialHttpsUrl(action.url, run.context.origins);
      } catch (const FormatError&) {
        refuse(u"Kiwo返回的页面需为 ZOTA 官方 HTTPS 页面。");
      } catch (const ArgumentError&) {
        refuse(u"Kiwo返回的页面需为 ZOTA 官方 HTTPS 页面。");
      }
      const QString title = trimToLength(action.title, 80);
      run.result.pageTitle = title.isEmpty() ? QStringLiteral("ZOTA 官网") : title;
      return run.ready(H::officialPage, run.result.pageUrl.toString());
    }
    case T::openCourse:
    case T::prepareCoursePack:
    case T::batchDownloadCourseFiles: {
      const MoodleCourse& course = resolveActionCourse(run);
      run.result.course = course;
      if (action.type == T::openCourse) return run.ready(H::courseDetail, course.shortName);
      if (action.type == T::prepareCoursePack)
        return run.ready(H::courseDetail, QStringLiteral("Kiwo只会打开课程资料清单，不会自动批量下载。"));
      QString scope = QStringLiteral("全部文件");
      switch (action.courseFileScope.value_or(AssistantCourseFileScope::all)) {
        case AssistantCourseFileScope::presentations: scope = QStringLiteral("演示文稿"); break;
        case AssistantCourseFileScope::presentationsAndPdf: scope = QStringLiteral("演示文稿与 PDF 课件"); break;
        case AssistantCourseFileScope::documents: scope = QStringLiteral("文档"); break;
        case AssistantCourseFileScope::media: scope = QStringLiteral("音视频"); break;
        case AssistantCourseFileScope::archives: scope = QStringLiteral("压缩包"); break;
        case AssistantCourseFileScope::all: break;
      }
      return run.ready(H::courseBatchDownload, course.fullName + QStringLiteral(" · 将重新读取真实文件清单，预选安全范围内的") +
                                                   scope + QStringLiteral("，确认实际数量与大小后在本机生成 ZIP。"));
    }
    case T::showCampusPlace: {
      const QString query = trimToLength(action.placeQuery, 160);
      if (query.isEmpty()) refuse(u"Kiwo没有提供要打开的校园地点。");
      run.result.placeQuery = query;
      return run.ready(H::campusPlace, query);
    }
    case T::openAppTab: {
      const std::optional<AppTab> tab = isAppTabTarget(action.targetId) ? enumFromValueName<AppTab>(action.targetId)
                                                                         : std::nullopt;
      if (!tab) refuse(u"Kiwo返回了无效的应用页面。");
      run.result.tab = tab;
      return run.ready(H::appTab, QStringLiteral("切换到应用内现有页面。"));
    }
    case T::openDirectoryEntry:
      if (!action.url.isEmpty() || action.requiresConfirmation || action.targetId.isEmpty() ||
          !catalogEntryPattern().match(action.targetId).hasMatch())
        refuse(u"政教目录参数无效。");
      return run.ready(H::directoryEntry, QStringLiteral("打开政教目录"));
    case T::openOfficialSystem:
      return prepareOfficialSystem(std::move(run));
    case T::openCampusPage:
      return prepareCampusPage(std::move(run));
    case T::openTaCourseManager: {
      const qint64 revision = run.context.fixedSchedule ? run.context.fixedSchedule->revision() : 0;
      AssistantTaCourseIntent intent;
      intent.kind = AssistantTaCourseIntentKind::open;
      intent.expectedCollectionRevision = revision;
      intent.reference = taCollectionReference(revision);
      run.result.taIntent = intent;
      return run.ready(H::taCourseManager, QStringLiteral("将在原生 固定日程管理页继续操作。"));
    }
    case T::openMail:
    case T::downloadAttachment:
    case T::deleteMail:
    case T::restoreMail:
      return prepareMailKind(std::move(run));
    case T::addTaCourse:
    case T::updateTaCourse:
    case T::deleteTaCourse:
      return prepareFixedSchedule(std::move(run));
    case T::scheduleNotification:
      return prepareReminder(std::move(run));
    default:
      break;
  }
  throw StateError(QStringLiteral("Not a kind prepared without waiting"));
}

}  // namespace

QString trimToLength(const QString& text, qsizetype n) { return text.trimmed().left(n); }

bool isSchoolMailAddress(const QString& address, const QString& mailDomain) {
  static const QRegularExpression local(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9._%+-]{1,64}")));
  const QStringList parts = address.split(QLatin1Char('@'));
  if (parts.size() != 2 || mailDomain.isEmpty()) return false;
  const QString domain = mailDomain.toLower();
  return local.match(parts[0]).hasMatch() && (parts[1] == domain || parts[1].endsWith(QLatin1Char('.') + domain));
}

namespace {

QCoro::Task<std::optional<QStringList>> loadLifeEntryIdsOf(QPointer<CampusCatalogService> service) {
  if (!service || service->isDisposed()) co_return std::nullopt;
  QCoro::Task<void> loading = service->loadCampusCatalog();
  co_await std::move(loading);
  if (!service || service->lastRefreshFailed() || !service->catalog()) co_return std::nullopt;
  QStringList ids;
  for (const CampusLandmark& entry : service->catalog()->landmarks) ids.append(entry.id);
  co_return ids;
}

}  // namespace

CampusLifeCatalogLoader campusLifeCatalogLoader(CampusCatalogService* service) {
  if (!service) return {};
  return [held = QPointer<CampusCatalogService>(service)] { return loadLifeEntryIdsOf(held); };
}

QCoro::Task<AssistantActionPreparation> prepareAction(AssistantActionRunnerContext context, AssistantAction action) {
  const AssistantActionSpec& spec = actionSpecFor(action.type);
  if (spec.requiresConfirmation && !action.requiresConfirmation)
    refuse(u"Kiwo返回了未声明确认要求的操作，已阻止执行。");
  const Instant now = (context.clock ? *context.clock : systemClock()).now();
  const SchoolSessionTicket ticket = requireActionSession(action, context.session, now);
  Run run{std::move(context), action, ticket, {}};
  run.result.action = action;
  run.result.ticket = ticket;
  if (spec.executionMode == AssistantToolExecutionMode::unsupported) {
    run.result.status = Status::unsupported;
    co_return run.result;
  }
  switch (action.type) {
    case T::composeEmail: {
      QCoro::Task<AssistantActionPreparation> preparing = prepareComposeEmail(std::move(run));
      co_return co_await std::move(preparing);
    }
    case T::openAssignment:
    case T::submitAssignment:
    case T::uploadAssignmentFile: {
      QCoro::Task<AssistantActionPreparation> preparing = prepareAssignment(std::move(run));
      co_return co_await std::move(preparing);
    }
    case T::startQuizAttempt:
    case T::saveQuizAnswers:
    case T::submitQuizAttempt: {
      QCoro::Task<AssistantActionPreparation> preparing = prepareQuiz(std::move(run));
      co_return co_await std::move(preparing);
    }
    case T::setLernioCompletion:
    case T::submitLernioChoice: {
      QCoro::Task<AssistantActionPreparation> preparing = prepareLernioMutation(std::move(run));
      co_return co_await std::move(preparing);
    }
    case T::openQxLifeEntry: {
      QCoro::Task<AssistantActionPreparation> preparing = prepareQxLifeEntry(std::move(run));
      co_return co_await std::move(preparing);
    }
    default:
      co_return prepareNavigation(std::move(run));
  }
}

}  // namespace zota
