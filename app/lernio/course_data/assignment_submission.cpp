#include "app/lernio/course_data/assignment_submission.h"

#include "app/accounts/session/lernio_session_runner.h"
#include "app/lernio/activities/activity_detail.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/client/moodle_json_readers.h"
#include "app/lernio/client/moodle_site_info.h"
#include "app/base/url_origin.h"
#include "app/net/http_client.h"
#include "app/net/http_error.h"
#include "app/net/http_limits.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QPointer>
#include <QStringDecoder>
#include <QUrlQuery>

#include <algorithm>

namespace zota {
namespace {

using moodle_calls::fail;

using moodle_calls::callAny;

bool draftsEnabledOf(const SubmissionContext& context) {
  return readBoolLoose(member(context.assignment, "submissiondrafts"));
}

// The HTML standard's escaping of a multipart file name: quotes and line breaks percent-encoded, so a
// name can never end the header or start another one.
QByteArray multipartFileName(const QString& name) {
  QByteArray bytes = name.toUtf8();
  bytes.replace('"', "%22");
  bytes.replace('\r', "%0D");
  bytes.replace('\n', "%0A");
  return bytes;
}

struct MultipartDeleter {
  void operator()(QHttpMultiPart* multipart) const {
    if (multipart) multipart->deleteLater();
  }
};

std::shared_ptr<QHttpMultiPart> uploadBody(const PickedUploadFile& file) {
  std::shared_ptr<QHttpMultiPart> multipart(new QHttpMultiPart(QHttpMultiPart::FormDataType), MultipartDeleter());
  QHttpPart license;
  license.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArrayLiteral("form-data; name=\"license\""));
  license.setBody(QByteArrayLiteral("unknown"));
  multipart->append(license);

  QHttpPart part;
  part.setHeader(QNetworkRequest::ContentDispositionHeader,
                 QByteArrayLiteral("form-data; name=\"file_1\"; filename=\"") + multipartFileName(file.fileName) + '"');
  part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
  const QString path = file.path.value_or(QString()).trimmed();
  if (!path.isEmpty()) {
    auto* device = new QFile(path, multipart.get());
    if (!device->open(QIODevice::ReadOnly)) fail(QStringLiteral("文件 ") + file.fileName + QStringLiteral(" 无法读取。"));
    part.setBodyDevice(device);
  } else if (file.bytes) {
    part.setBody(*file.bytes);
  } else {
    fail(QStringLiteral("文件 ") + file.fileName + QStringLiteral(" 无法读取。"));
  }
  multipart->append(part);
  return multipart;
}

// An upload or fetch that failed on the way: nothing was saved yet, so the outcome is known and the text is
// not the unconfirmed-write one.
[[noreturn]] void failTransfer(const HttpError& error, const QString& label, const QString& tooLarge) {
  if (error.kind() == HttpError::Kind::bodyTooLarge) fail(tooLarge);
  try {
    throwMoodleTransportFailure(error, label);
  } catch (const MoodleApiException& failure) {
    fail(failure.text());
  }
  fail(label + QStringLiteral("网络连接失败，请稍后重试。"));
}

QString cannotFetch(const MoodleAssignmentFile& file) {
  return QStringLiteral("已提交文件 ") + file.fileName + QStringLiteral(" 无法取回，请稍后重试。");
}

// The token address of a handed-in file: only the site's own pluginfile area, over https.
std::optional<QUrl> submittedFileUrl(const MoodleClient& client, const MoodleAssignmentFile& file,
                                     const QString& token) {
  const QUrl base(client.baseUrl());
  QUrl url = base.resolved(QUrl(file.fileUrl.trimmed()));
  if (!url.isValid() || url.scheme() != u"https" || !url.userInfo().isEmpty() || !isSameUrlOrigin(url, base)) {
    return std::nullopt;
  }
  const QString root = base.path().endsWith(u'/') ? base.path().chopped(1) : base.path();
  const QString path = url.path(QUrl::FullyEncoded);
  if (path.startsWith(root + QStringLiteral("/pluginfile.php/"))) {
    url.setPath(root + QStringLiteral("/webservice") + path.mid(root.size()), QUrl::StrictMode);
  } else if (!path.startsWith(root + QStringLiteral("/webservice/pluginfile.php/"))) {
    return std::nullopt;
  }
  return QUrl(tokenizePluginFileUrl(client, url.toString(QUrl::FullyEncoded), token));
}

// The file's bytes as the site holds them; a short or over-long body is refused.
QCoro::Task<QByteArray> fetchSubmittedFile(MoodleClient& client, MoodleAssignmentFile file, qint64 maxBytes,
                                           QString token) {
  const std::optional<QUrl> url = submittedFileUrl(client, file, token);
  if (!url) fail(cannotFetch(file));
  HttpRequest request("GET", *url);
  request.followRedirects = false;
  const std::shared_ptr<HttpClient> http = client.sharedApiClient();
  const qint64 limit = file.fileSize > 0 ? file.fileSize : maxBytes;
  HttpResult result;
  try {
    QCoro::Task<HttpResult> fetching = sendWithLimits(*http, std::move(request), client.fileFetchLimits(limit));
    result = co_await std::move(fetching);
  } catch (const HttpError&) {
    fail(cannotFetch(file));
  }
  if (result.statusCode != 200 || (file.fileSize > 0 && result.body.size() != file.fileSize)) fail(cannotFetch(file));
  co_return result.body;
}

// The online text as it stands, for a save that changes only the files: the site stores the text of every
// save, and one without it would empty the text.
Json currentOnlineText(const SubmissionContext& context) {
  const std::optional<SubmissionOnlineText> held = readSubmissionOnlineText(context.submission);
  return Json{{"text", held ? held->text.toStdString() : std::string()},
              {"format", held ? held->format : 1},
              {"itemid", 0}};
}

bool takesFiles(const SubmissionContext& context) {
  return isAssignmentPluginEnabled(context.assignment, QStringLiteral("file")) ||
         submissionHasPlugin(context.submission, QStringLiteral("file"));
}

bool takesOnlineText(const SubmissionContext& context) {
  return isAssignmentPluginEnabled(context.assignment, QStringLiteral("onlinetext")) ||
         submissionHasPlugin(context.submission, QStringLiteral("onlinetext"));
}

// The same handed-in file as the key names: by the path of its address (the host the page read it from may
// be another name of the site), else by its name.
bool sameSubmittedFile(const MoodleAssignmentFile& file, const QString& key) {
  if (key.isEmpty()) return false;
  if (file.fileUrl.isEmpty()) return file.fileName == key;
  const QUrl held(file.fileUrl);
  const QUrl named(key);
  return !held.path().isEmpty() && held.path(QUrl::FullyDecoded) == named.path(QUrl::FullyDecoded);
}

QString statusOf(const Json& status) {
  return firstNonBlankText(readObjectOrEmpty(member(status, "submission")), {"status"});
}

QCoro::Task<AssignmentSubmissionOutcome> runFiles(SchoolSessionController& controller, qint64 id,
                                                  QList<PickedUploadFile> files, QStringList removed) {
  MoodleClient* client = &controller.moodleClient();
  return runLernioWrite(controller, [client, id, files, removed](MoodleLoginRecord record) {
    return saveAssignmentFileSubmission(*client, id, files, record->token, removed);
  });
}

QCoro::Task<AssignmentSubmissionOutcome> runText(SchoolSessionController& controller, qint64 id, QString text) {
  MoodleClient* client = &controller.moodleClient();
  return runLernioWrite(controller, [client, id, text](MoodleLoginRecord record) {
    return saveOnlineTextSubmission(*client, id, text, record->token);
  });
}

QCoro::Task<AssignmentSubmissionOutcome> runFinal(SchoolSessionController& controller, qint64 id, bool accepted) {
  MoodleClient* client = &controller.moodleClient();
  return runLernioWrite(controller, [client, id, accepted](MoodleLoginRecord record) {
    return finalizeAssignmentSubmission(*client, id, accepted, record->token);
  });
}

QCoro::Task<AssignmentSubmissionOutcome> confirmed(QPointer<SchoolSessionController> controller,
                                                   QCoro::Task<AssignmentSubmissionOutcome> writing) {
  AssignmentSubmissionOutcome outcome = co_await std::move(writing);
  if (controller) controller->noteConfirmedLernioWrite();
  co_return outcome;
}

}  // namespace

QString AssignmentSubmissionOutcome::eventName() const {
  if (submitted) return QStringLiteral("assignment_submitted");
  if (draftSaved) return QStringLiteral("assignment_draft_saved");
  return QStringLiteral("assignment_updated");
}

QString AssignmentSubmissionOutcome::toastText() const {
  if (submitted) return QStringLiteral("作业已提交");
  if (draftSaved) return QStringLiteral("草稿已保存，尚未最终提交");
  return QStringLiteral("Lernio 已接受作业更新");
}

QCoro::Task<SubmissionContext> loadSubmissionContext(MoodleClient& client, qint64 assignmentId, QString token) {
  if (assignmentId < 1) fail(QStringLiteral("作业缺少有效的实例标识。"));
  QCoro::Task<Json> loading = loadAssignmentRecord(client, assignmentId, 0, token);
  const Json assignment = co_await std::move(loading);
  if (assignment.empty() || readBoolLoose(member(assignment, "nosubmissions"))) {
    fail(QStringLiteral("该作业当前不接受学生提交。"));
  }
  QCoro::Task<Json> reading = loadSubmissionStatus(client, assignmentId, token);
  const Json status = co_await std::move(reading);
  SubmissionContext context;
  context.lastAttempt = readObjectOrEmpty(member(status, "lastattempt"));
  context.submission = readObjectOrEmpty(member(status, "submission"));
  context.assignment = readObjectOrEmpty(assignment);
  co_return context;
}

void ensureSubmissionEditable(const SubmissionContext& context) {
  const Json& assignment = context.assignment;
  if (readBoolLoose(member(assignment, "teamsubmission")) || readBoolLoose(member(assignment, "preventsubmissionnotingroup")) ||
      readIntLoose(member(assignment, "timelimit")) > 0) {
    fail(QStringLiteral("该作业需要在 Lernio 页面完成当前提交流程。"));
  }
  const Json& attempt = context.lastAttempt;
  const bool editable = readBoolLoose(member(attempt, "submissionsenabled")) && !readBoolLoose(member(attempt, "locked")) &&
                        (readBoolLoose(member(attempt, "canedit")) || readBoolLoose(member(attempt, "caneditowner")));
  if (!editable) fail(QStringLiteral("该作业当前不允许编辑提交内容。"));
}

void ensureNoWarnings(const Json& answer, const QString& what) {
  const Json& warnings = answer.is_array() ? answer : member(answer, "warnings");
  if (warnings.is_array() && !warnings.empty()) fail(what + QStringLiteral("未被 Lernio 接受，请刷新状态后重试。"));
}

qint64 pickedFileSize(const PickedUploadFile& file) {
  if (file.bytes) return file.bytes->size();
  const QString path = file.path.value_or(QString()).trimmed();
  if (path.isEmpty()) return 0;
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile()) fail(QStringLiteral("所选文件已无法读取，请重新选择。"));
  return info.size();
}

QCoro::Task<qint64> createDraftItemId(MoodleClient& client, QString token) {
  QCoro::Task<Json> calling = callAny(client, QStringLiteral("core_files_get_unused_draft_itemid"), Json::object(), token);
  const Json answer = co_await std::move(calling);
  requireMoodleObject(answer);
  const qint64 id = readIntLoose(member(answer, "itemid"));
  if (id <= 0) fail(QStringLiteral("未能创建文件草稿空间，请稍后重试。"));
  co_return id;
}

QCoro::Task<void> uploadDraftFile(MoodleClient& client, qint64 draftItemId, PickedUploadFile file, QString token) {
  QUrl url(client.baseUrl() + QStringLiteral("/webservice/upload.php"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("token"), token);
  query.addQueryItem(QStringLiteral("itemid"), QString::number(draftItemId));
  query.addQueryItem(QStringLiteral("filepath"), QStringLiteral("/"));
  url.setQuery(query);
  HttpRequest request("POST", url);
  request.followRedirects = false;
  request.multipart = uploadBody(file);
  // The body takes as long as its size needs, so the limits are on stalls and on the wait once it is sent.
  const std::shared_ptr<HttpClient> http = client.sharedApiClient();
  HttpResult result;
  try {
    QCoro::Task<HttpResult> sending = sendWithLimits(*http, std::move(request), client.uploadLimits());
    result = co_await std::move(sending);
  } catch (const HttpError& error) {
    failTransfer(error, QStringLiteral("文件上传"), QStringLiteral("文件上传返回格式异常。"));
  }
  if (result.statusCode != 200) {
    fail(QStringLiteral("文件上传失败（HTTP ") + QString::number(result.statusCode) + QStringLiteral("）。"));
  }
  QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = strict.decode(result.body);
  if (strict.hasError()) fail(QStringLiteral("文件上传返回格式异常。"));
  Json answer;
  try {
    answer = parseJson(text.toUtf8());
  } catch (const FormatError&) {
    // A login page or a proxy's error page in place of the list.
    fail(QStringLiteral("文件上传返回格式异常。"));
  }
  // upload.php refuses (a bad token, a file over the limit, a full quota) with "error" and "errorcode" and no
  // "exception"; the web services use "exception".
  if (answer.is_object() && !firstNonBlankText(answer, {"exception", "error", "errorcode"}).isEmpty()) {
    throwSiteRefusal(answer);
  }
  if (!answer.is_array() || answer.empty()) fail(QStringLiteral("文件上传返回格式异常。"));
  // A file the site would not take (over the largest upload) comes back in the list as its error.
  for (const Json& entry : answer) {
    if (!firstNonBlankText(entry, {"error", "errortype"}).isEmpty()) throwSiteRefusal(entry);
  }
}

QCoro::Task<AssignmentSubmissionOutcome> confirmSubmissionState(MoodleClient& client, qint64 assignmentId,
                                                                bool draftsEnabled, QString token) {
  QCoro::Task<Json> reading = loadSubmissionStatus(client, assignmentId, token);
  const Json status = co_await std::move(reading);
  const QString state = statusOf(status);
  if (!(state == u"submitted" || (draftsEnabled && state == u"draft"))) {
    fail(QStringLiteral("作业保存请求已返回，但尚未确认提交状态。"));
  }
  AssignmentSubmissionOutcome outcome;
  outcome.draftSaved = draftsEnabled && state == u"draft";
  outcome.submitted = state == u"submitted";
  co_return outcome;
}

// Both kinds of submission are saved the same way and only count once the site reports the new state.
static QCoro::Task<AssignmentSubmissionOutcome> saveSubmissionAndConfirm(MoodleClient& client, qint64 assignmentId,
                                                                         Json pluginData, bool draftsEnabled, QString step,
                                                                         QString token) {
  Json arguments = Json::object();
  arguments["assignmentid"] = assignmentId;
  arguments["plugindata"] = std::move(pluginData);
  QCoro::Task<Json> saving = callAny(client, QStringLiteral("mod_assign_save_submission"), std::move(arguments), token);
  const Json answer = co_await std::move(saving);
  ensureNoWarnings(answer, step);
  QCoro::Task<AssignmentSubmissionOutcome> confirming = confirmSubmissionState(client, assignmentId, draftsEnabled, token);
  AssignmentSubmissionOutcome outcome = co_await std::move(confirming);
  co_return outcome;
}

QString submittedFileKey(const MoodleAssignmentFile& file) { return file.fileUrl.isEmpty() ? file.fileName : file.fileUrl; }

QCoro::Task<qint64> draftOfSubmission(MoodleClient& client, const SubmissionContext& context,
                                      QList<MoodleAssignmentFile> kept, QList<PickedUploadFile> added, QString token) {
  QCoro::Task<qint64> creating = createDraftItemId(client, token);
  const qint64 itemId = co_await std::move(creating);
  // The site replaces the submission's files with the draft area's: the files that stay go in first.
  const qint64 maxBytes = assignmentConfigInt(context.assignment, QStringLiteral("maxsubmissionsizebytes"));
  for (const MoodleAssignmentFile& file : kept) {
    QCoro::Task<QByteArray> fetching = fetchSubmittedFile(client, file, maxBytes > 0 ? maxBytes : kSubmittedFileFetchLimit,
                                                          token);
    const QByteArray bytes = co_await std::move(fetching);
    QCoro::Task<void> uploading = uploadDraftFile(client, itemId, PickedUploadFile{file.fileName, std::nullopt, bytes}, token);
    co_await std::move(uploading);
  }
  for (const PickedUploadFile& file : added) {
    QCoro::Task<void> uploading = uploadDraftFile(client, itemId, file, token);
    co_await std::move(uploading);
  }
  co_return itemId;
}

QCoro::Task<AssignmentSubmissionOutcome> saveAssignmentFileSubmission(MoodleClient& client, qint64 assignmentId,
                                                                      QList<PickedUploadFile> files, QString token,
                                                                      QStringList removedFiles) {
  QCoro::Task<SubmissionContext> loading = loadSubmissionContext(client, assignmentId, token);
  const SubmissionContext context = co_await std::move(loading);
  ensureSubmissionEditable(context);
  if (!takesFiles(context)) fail(QStringLiteral("该作业当前未开放文件提交。"));
  if (!client.siteInfo() || !supportsCapability(*client.siteInfo(), MoodleNormalizedCapability::fileUpload)) {
    fail(QStringLiteral("学校当前未开放 Lernio 文件上传能力。"));
  }
  QList<PickedUploadFile> added;
  for (const PickedUploadFile& file : files) {
    if (!file.path.value_or(QString()).trimmed().isEmpty() || (file.bytes && !file.bytes->isEmpty())) added.append(file);
  }
  // The files handed in stay unless the student took them off.
  QList<MoodleAssignmentFile> kept;
  bool removedAny = false;
  for (const MoodleAssignmentFile& file : readSubmissionFiles(context.submission)) {
    const bool removed = std::any_of(removedFiles.begin(), removedFiles.end(),
                                     [&file](const QString& key) { return sameSubmittedFile(file, key); });
    removedAny = removedAny || removed;
    if (!removed) kept.append(file);
  }
  if ((added.isEmpty() && !removedAny) || added.size() + kept.size() == 0) {
    fail(QStringLiteral("请至少选择一个有效文件再提交。"));
  }
  for (const PickedUploadFile& file : added) {
    for (const MoodleAssignmentFile& old : kept) {
      if (old.fileName.compare(file.fileName, Qt::CaseInsensitive) == 0) {
        fail(QStringLiteral("存在同名文件，请先移除旧文件或重命名后添加。"));
      }
    }
  }
  const qint64 maxFiles = assignmentConfigInt(context.assignment, QStringLiteral("maxfilesubmissions"));
  if (maxFiles > 0 && maxFiles < added.size() + kept.size()) fail(QStringLiteral("所选文件数量超过该作业允许的上限。"));
  const qint64 maxBytes = assignmentConfigInt(context.assignment, QStringLiteral("maxsubmissionsizebytes"));
  if (maxBytes > 0) {
    for (const PickedUploadFile& file : added) {
      if (pickedFileSize(file) > maxBytes) fail(QStringLiteral("所选文件大小超过该作业允许的上限。"));
    }
  }
  QCoro::Task<qint64> drafting = draftOfSubmission(client, context, kept, added, token);
  const qint64 itemId = co_await std::move(drafting);
  Json pluginData = Json{{"files_filemanager", itemId}};
  if (takesOnlineText(context)) pluginData["onlinetext_editor"] = currentOnlineText(context);
  QCoro::Task<AssignmentSubmissionOutcome> saving = saveSubmissionAndConfirm(
      client, assignmentId, std::move(pluginData), draftsEnabledOf(context), QStringLiteral("保存作业文件"), token);
  AssignmentSubmissionOutcome outcome = co_await std::move(saving);
  co_return outcome;
}

QCoro::Task<AssignmentSubmissionOutcome> saveOnlineTextSubmission(MoodleClient& client, qint64 assignmentId,
                                                                  QString text, QString token) {
  QCoro::Task<SubmissionContext> loading = loadSubmissionContext(client, assignmentId, token);
  const SubmissionContext context = co_await std::move(loading);
  ensureSubmissionEditable(context);
  if (!takesOnlineText(context)) fail(QStringLiteral("该作业当前未开放在线文本提交。"));
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) fail(QStringLiteral("提交内容不能为空。"));
  Json pluginData = Json{{"onlinetext_editor", Json{{"text", trimmed.toStdString()}, {"format", 1}, {"itemid", 0}}}};
  // The files go along as they are. Without a draft area the site leaves them alone, so one is made only
  // when there are files to carry and the site takes uploads.
  const QList<MoodleAssignmentFile> held = readSubmissionFiles(context.submission);
  if (takesFiles(context) && !held.isEmpty() && client.siteInfo() &&
      supportsCapability(*client.siteInfo(), MoodleNormalizedCapability::fileUpload)) {
    QCoro::Task<qint64> drafting = draftOfSubmission(client, context, held, {}, token);
    pluginData["files_filemanager"] = co_await std::move(drafting);
  }
  QCoro::Task<AssignmentSubmissionOutcome> saving = saveSubmissionAndConfirm(
      client, assignmentId, std::move(pluginData), draftsEnabledOf(context), QStringLiteral("保存作业内容"), token);
  AssignmentSubmissionOutcome outcome = co_await std::move(saving);
  co_return outcome;
}

QCoro::Task<AssignmentSubmissionOutcome> finalizeAssignmentSubmission(MoodleClient& client, qint64 assignmentId,
                                                                      bool statementAccepted, QString token) {
  QCoro::Task<SubmissionContext> loading = loadSubmissionContext(client, assignmentId, token);
  const SubmissionContext context = co_await std::move(loading);
  ensureSubmissionEditable(context);
  if (!draftsEnabledOf(context)) fail(QStringLiteral("该作业不使用独立的最终提交步骤。"));
  if (firstNonBlankText(context.submission, {"status"}) != u"draft" ||
      !readBoolLoose(member(context.lastAttempt, "cansubmit"))) {
    fail(QStringLiteral("该作业当前没有可最终提交的草稿。"));
  }
  if (readBoolLoose(member(context.assignment, "requiresubmissionstatement")) && !statementAccepted) {
    fail(QStringLiteral("最终提交前必须接受学校显示的作业提交声明。"));
  }
  QCoro::Task<Json> submitting =
      callAny(client, QStringLiteral("mod_assign_submit_for_grading"),
              Json{{"assignmentid", assignmentId}, {"acceptsubmissionstatement", statementAccepted}}, token);
  const Json answer = co_await std::move(submitting);
  ensureNoWarnings(answer, QStringLiteral("最终提交作业"));
  QCoro::Task<Json> reading = loadSubmissionStatus(client, assignmentId, token);
  const Json status = co_await std::move(reading);
  if (statusOf(status) != u"submitted") fail(QStringLiteral("作业提交请求已返回，但尚未确认最终提交状态。"));
  AssignmentSubmissionOutcome outcome;
  outcome.submitted = true;
  co_return outcome;
}

// The refusal has to surface when the task is awaited, like every other failure of the operation.
static QCoro::Task<AssignmentSubmissionOutcome> refusedBeforeStart(QString text) {
  fail(text);
  co_return AssignmentSubmissionOutcome();
}

QCoro::Task<AssignmentSubmissionOutcome> submitAssignmentFiles(SchoolSessionController& controller,
                                                               qint64 assignmentId, QList<PickedUploadFile> files,
                                                               QStringList removedFiles) {
  if (!controller.loginResult()) {
    return refusedBeforeStart(QStringLiteral("请先登录后提交作业。"));
  }
  return confirmed(QPointer<SchoolSessionController>(&controller),
                   runFiles(controller, assignmentId, std::move(files), std::move(removedFiles)));
}

QCoro::Task<AssignmentSubmissionOutcome> saveAssignmentOnlineText(SchoolSessionController& controller,
                                                                  qint64 assignmentId, QString text) {
  if (!controller.loginResult()) {
    return refusedBeforeStart(QStringLiteral("请先登录后提交作业。"));
  }
  return confirmed(QPointer<SchoolSessionController>(&controller), runText(controller, assignmentId, std::move(text)));
}

QCoro::Task<AssignmentSubmissionOutcome> submitAssignmentForGrading(SchoolSessionController& controller,
                                                                    bool statementAccepted, qint64 assignmentId) {
  if (!controller.loginResult()) {
    return refusedBeforeStart(QStringLiteral("请先登录后最终提交作业。"));
  }
  return confirmed(QPointer<SchoolSessionController>(&controller), runFinal(controller, assignmentId, statementAccepted));
}

}  // namespace zota
