#include "app/lernio/activities/activity_detail.h"

#include "app/accounts/session/lernio_session_runner.h"
#include "app/base/errors.h"
#include "app/base/url_origin.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/client/moodle_json_readers.h"
#include "app/lernio/client/moodle_site_info.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace zota {
namespace {

constexpr int kDiscussionsShown = 10;

// A member that must be a text when present: absent reads as empty, another JSON type is a format error.
QString textMember(const Json& object, std::string_view key) {
  const Json& value = member(object, key);
  if (value.is_null()) return QString();
  const std::optional<QString> text = readExactText(value);
  if (!value.is_string() || !text) {
    throw FormatError(QStringLiteral("course platform member \"%1\" is not a text").arg(QString::fromUtf8(key.data(), int(key.size()))));
  }
  return *text;
}

using moodle_calls::callObject;

// The instance of a course module of `moduleName` from a "cm" answer; 0 for another type or any site error.
QCoro::Task<qint64> instanceFromModuleCall(MoodleClient& client, QString function, Json arguments,
                                           QString moduleName, QString token) {
  Json answer;
  try {
    QCoro::Task<Json> calling = callObject(client, std::move(function), std::move(arguments), std::move(token));
    answer = co_await std::move(calling);
  } catch (const MoodleApiException&) {
    co_return qint64(0);
  }
  const Json& cm = member(answer, "cm");
  if (!cm.is_object()) co_return qint64(0);
  if (textMember(cm, "modname").toLower() != moduleName) co_return qint64(0);
  co_return readIntLoose(member(cm, "instance"));
}

qint64 courseModuleIdFromUrl(const QString& actionUrl) {
  const QUrl url(actionUrl);
  if (!url.isValid()) return 0;
  const QUrlQuery query(url);
  if (!query.hasQueryItem(QStringLiteral("id"))) return 0;
  return readIntLoose(Json(query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded).toStdString()));
}

QCoro::Task<qint64> resolveActivityInstance(MoodleClient& client, LernioActivityItem item, QString moduleName,
                                            QString token) {
  const qint64 moduleId = courseModuleIdFromUrl(item.actionUrl);
  if (moduleId > 0) {
    QCoro::Task<qint64> byModule = instanceFromModuleCall(client, QStringLiteral("core_course_get_course_module"),
                                                          Json{{"cmid", moduleId}}, moduleName, token);
    const qint64 found = co_await std::move(byModule);
    if (found > 0) co_return found;
    if (moduleId == item.id && item.instance > 0 && item.moduleName.trimmed().toLower() == moduleName) {
      co_return item.instance;
    }
  }
  if (item.instance > 0) {
    QCoro::Task<qint64> byModule = instanceFromModuleCall(client, QStringLiteral("core_course_get_course_module"),
                                                          Json{{"cmid", item.instance}}, moduleName, token);
    const qint64 asModule = co_await std::move(byModule);
    if (asModule > 0) co_return asModule;
    QCoro::Task<qint64> byInstance =
        instanceFromModuleCall(client, QStringLiteral("core_course_get_course_module_by_instance"),
                               Json{{"module", moduleName.toStdString()}, {"instance", item.instance}}, moduleName, token);
    const qint64 asInstance = co_await std::move(byInstance);
    if (asInstance > 0) co_return asInstance;
  }
  co_return qint64(0);
}

Json findAssignment(const Json& answer, qint64 assignmentId) {
  for (const Json& course : readMapList(member(answer, "courses"))) {
    for (const Json& assignment : readMapList(member(course, "assignments"))) {
      if (readIntLoose(member(assignment, "id")) == assignmentId) return assignment;
    }
  }
  return Json();
}

QList<MoodleAssignmentFile> readIntroAttachments(const MoodleClient& client, const Json& assignment,
                                                 const QString& token) {
  const Json& listed = assignment.is_object() && assignment.contains("introattachments")
                           ? member(assignment, "introattachments")
                           : member(assignment, "introfiles");
  QList<MoodleAssignmentFile> files;
  for (const Json& object : readMapList(listed)) {
    MoodleAssignmentFile file = parseAssignmentFile(object);
    file.fileUrl = tokenizePluginFileUrl(client, file.fileUrl, token);
    files.append(std::move(file));
  }
  return files;
}

LernioActivityDetail detailOf(const LernioActivityItem& item, TimelineDetailType type, QStringList notes = {}) {
  LernioActivityDetail detail;
  detail.item = item;
  detail.type = type;
  detail.notes = std::move(notes);
  return detail;
}

bool isMissingAssignment(const MoodleApiException& error) {
  return error.text().toLower().contains(QStringLiteral("can't find data record in database table assign")) ||
         error.text().toLower().contains(QStringLiteral("invalidrecord")) ||
         error.errorCode().toLower().contains(QStringLiteral("invalidrecord"));
}

QCoro::Task<LernioActivityDetail> buildAssignmentFields(MoodleClient& client, LernioActivityItem item, qint64 id,
                                                        QString token) {
  QCoro::Task<Json> loadingAssignment = loadAssignmentRecord(client, id, item.courseId, token);
  const Json assignment = co_await std::move(loadingAssignment);
  QCoro::Task<Json> loadingStatus = loadSubmissionStatus(client, id, token);
  const Json status = co_await std::move(loadingStatus);
  const Json& last = status.at("lastattempt");
  const Json& submission = status.at("submission");

  LernioActivityDetail detail = detailOf(item, TimelineDetailType::assignment);
  const QString intro = firstNonBlankText(assignment, {"intro", "activity"});
  detail.summary = htmlToPlainText(intro);
  detail.introAttachments = readIntroAttachments(client, assignment, token);
  detail.introHtml = rewritePluginFileLinks(client, intro, detail.introAttachments, token);
  detail.title = firstNonBlankText(assignment, {"name"}, item.name);
  detail.allowSubmissionsFrom = readIntLoose(member(assignment, "allowsubmissionsfromdate"));
  detail.dueDate = readIntLoose(member(assignment, "duedate"));
  detail.cutoffDate = readIntLoose(member(assignment, "cutoffdate"));
  detail.gradingDueDate = readIntLoose(member(assignment, "gradingduedate"));
  detail.submissionDrafts = readBoolLoose(member(assignment, "submissiondrafts"));
  detail.teamSubmission = readBoolLoose(member(assignment, "teamsubmission"));
  detail.preventSubmissionNotInGroup = readBoolLoose(member(assignment, "preventsubmissionnotingroup"));
  detail.timeLimitSeconds = readIntLoose(member(assignment, "timelimit"));
  detail.requiresSubmissionStatement = readBoolLoose(member(assignment, "requiresubmissionstatement"));
  detail.requireAllTeamMembersSubmit = readBoolLoose(member(assignment, "requireallteammemberssubmit"));
  detail.submissionStatement = htmlToPlainText(firstNonBlankText(assignment, {"submissionstatement"}));
  detail.submissionsEnabled = readBoolLoose(member(last, "submissionsenabled"));
  detail.submissionLocked = readBoolLoose(member(last, "locked"));
  const bool canSubmit = readBoolLoose(member(last, "cansubmit"));
  detail.submissionStatus = firstNonBlankText(submission, {"status", "submissionstatus"});
  detail.gradingStatus = firstNonBlankText(last, {"gradingstatus"});
  const bool individual = !detail.teamSubmission && !detail.preventSubmissionNotInGroup && detail.timeLimitSeconds < 1;
  const bool open = individual && detail.submissionsEnabled && !detail.submissionLocked;
  detail.canEditSubmission =
      open && (readBoolLoose(member(last, "canedit")) || readBoolLoose(member(last, "caneditowner")));
  detail.canFinalizeSubmission = detail.submissionDrafts && open && canSubmit &&
                                 firstNonBlankText(submission, {"status"}) == u"draft";
  detail.supportsFileSubmission =
      isAssignmentPluginEnabled(assignment, QStringLiteral("file")) || submissionHasPlugin(submission, QStringLiteral("file"));
  detail.supportsOnlineTextSubmission = isAssignmentPluginEnabled(assignment, QStringLiteral("onlinetext")) ||
                                        submissionHasPlugin(submission, QStringLiteral("onlinetext"));
  detail.maxFileSubmissions = assignmentConfigInt(assignment, QStringLiteral("maxfilesubmissions"));
  detail.maxSubmissionSizeBytes = assignmentConfigInt(assignment, QStringLiteral("maxsubmissionsizebytes"));
  detail.submissionFiles = readSubmissionFiles(submission);
  if (const std::optional<SubmissionOnlineText> text = readSubmissionOnlineText(submission)) detail.onlineText = text->text;
  detail.feedbackText = readSubmissionFeedbackText(submission);
  if (detail.feedbackText.isEmpty()) detail.feedbackText = readGraderFeedbackText(status.at("feedback"));
  detail.instance = id;
  co_return detail;
}

QCoro::Task<LernioActivityDetail> buildAssignmentDetail(MoodleClient& client, LernioActivityItem item, QString token) {
  QCoro::Task<qint64> resolving = resolveActivityInstance(client, item, QStringLiteral("assign"), token);
  const qint64 id = co_await std::move(resolving);
  if (id <= 0) {
    co_return detailOf(item, TimelineDetailType::assignment,
                       {QStringLiteral("未能识别作业实例 ID，暂无法获取提交状态。")});
  }
  std::optional<LernioActivityDetail> detail;
  try {
    QCoro::Task<LernioActivityDetail> building = buildAssignmentFields(client, item, id, token);
    detail.emplace(co_await std::move(building));
  } catch (const MoodleApiException& error) {
    if (!isMissingAssignment(error)) throw;
  }
  if (!detail) {
    co_return detailOf(item, TimelineDetailType::assignment,
                       {QStringLiteral("该 Timeline 事件的作业记录在服务端不可用，已切换为安全降级展示。")});
  }
  co_return LernioActivityDetail(*detail);
}

Json forumListFromAnswer(const Json& answer) {
  if (answer.is_array()) return answer;
  if (answer.is_object() && answer.contains("forums") && answer.at("forums").is_array()) return answer.at("forums");
  return Json::array();
}

QCoro::Task<LernioActivityDetail> buildForumDetail(MoodleClient& client, LernioActivityItem item, QString token) {
  QCoro::Task<qint64> resolving = resolveActivityInstance(client, item, QStringLiteral("forum"), token);
  const qint64 forumId = co_await std::move(resolving);
  if (forumId <= 0) {
    co_return detailOf(item, TimelineDetailType::forum, {QStringLiteral("未能识别论坛实例 ID，已切换为基础展示。")});
  }
  QString name = item.name;
  QString intro;
  if (item.courseId > 0) {
    try {
      QCoro::Task<Json> listing = client.callWebService(QStringLiteral("mod_forum_get_forums_by_courses"),
                                                        Json{{"courseids", Json::array({item.courseId})}}, token);
      const Json answer = co_await std::move(listing);
      for (const Json& forum : readMapList(forumListFromAnswer(answer))) {
        if (readIntLoose(member(forum, "id")) != forumId) continue;
        name = firstNonBlankText(forum, {"name"}, item.name);
        intro = htmlToPlainText(firstNonBlankText(forum, {"intro", "description"}));
        break;
      }
    } catch (const MoodleApiException&) {
      intro.clear();
    }
  }
  bool canStart = false;
  try {
    QCoro::Task<Json> reading = callObject(client, QStringLiteral("mod_forum_get_forum_access_information"),
                                           Json{{"forumid", forumId}}, token);
    const Json access = co_await std::move(reading);
    canStart = readBoolLoose(member(access, "canstartdiscussion"));
  } catch (const MoodleApiException&) {
    canStart = false;
  }
  QList<MoodleForumDiscussion> discussions;
  try {
    const bool paginated = client.siteInfo() &&
                           hasFunction(*client.siteInfo(), QStringLiteral("mod_forum_get_forum_discussions_paginated"));
    Json arguments = paginated ? Json{{"forumid", forumId}, {"sortby", "timemodified"}, {"sortdirection", "DESC"},
                                      {"page", 0}, {"perpage", kDiscussionsShown}}
                               : Json{{"forumid", forumId}, {"sortorder", -1}, {"page", 0},
                                      {"perpage", kDiscussionsShown}, {"groupid", 0}};
    QCoro::Task<Json> reading =
        callObject(client, paginated ? QStringLiteral("mod_forum_get_forum_discussions_paginated")
                                     : QStringLiteral("mod_forum_get_forum_discussions"),
                   std::move(arguments), token);
    const Json answer = co_await std::move(reading);
    discussions = parseForumDiscussions(member(answer, "discussions")).mid(0, kDiscussionsShown);
  } catch (const MoodleApiException&) {
    discussions.clear();
  }
  LernioActivityDetail detail = detailOf(item, TimelineDetailType::forum);
  detail.forumId = forumId;
  detail.forumName = name;
  detail.forumIntro = intro;
  detail.discussions = discussions;
  detail.canStartDiscussion = canStart;
  if (discussions.isEmpty()) detail.notes = {QStringLiteral("当前没有可见讨论，或课程暂未发布讨论帖。")};
  co_return detail;
}

QCoro::Task<LernioActivityDetail> buildMediasiteDetail(MoodleClient& client, LernioActivityItem item, QString token) {
  QCoro::Task<qint64> resolving = resolveActivityInstance(client, item, QStringLiteral("mediasite"), token);
  const qint64 instance = co_await std::move(resolving);
  LernioActivityDetail detail =
      detailOf(item, TimelineDetailType::mediasite,
               {QStringLiteral("已支持识别 Mediasite 活动并展示基础信息。"), QStringLiteral("后续将补齐播放/上传等原生交互能力。")});
  detail.instance = instance;
  detail.title = item.name;
  detail.mediasiteUrl = item.actionUrl;
  co_return detail;
}

bool eitherNameHas(const LernioActivityItem& item, const QString& needle) {
  return item.moduleName.toLower().contains(needle) || item.activityKind.toLower().contains(needle);
}

QCoro::Task<LernioActivityDetail> runDetailLoad(SchoolSessionController& controller, LernioActivityItem item) {
  MoodleClient* client = &controller.moodleClient();
  return runLernioCall(controller, [client, item](MoodleLoginRecord record) {
    return loadActivityDetail(*client, item, record->token);
  });
}

// An already failed task, so the refusal reaches the caller through the task like every other failure.
QCoro::Task<LernioActivityDetail> failedDetailLoad(QString text) {
  throw MoodleApiException(text);
  co_return LernioActivityDetail();
}

}  // namespace

MoodleAssignmentFile parseAssignmentFile(const Json& object) {
  MoodleAssignmentFile file;
  file.fileName = firstNonBlankText(object, {"filename", "fullname"}, QStringLiteral("未命名文件"));
  file.fileUrl = firstNonBlankText(object, {"fileurl", "url"});
  file.fileSize = readIntLoose(object.contains("filesize") ? member(object, "filesize") : member(object, "size"));
  file.mimeType = firstNonBlankText(object, {"mimetype"});
  file.timeModified =
      readIntLoose(object.contains("timemodified") ? member(object, "timemodified") : member(object, "datemodified"));
  return file;
}

MoodleForumDiscussion parseForumDiscussion(const Json& object) {
  MoodleForumDiscussion discussion;
  discussion.id = readIntLoose(object.contains("discussion") ? member(object, "discussion") : member(object, "id"));
  discussion.subject = firstNonBlankText(object, {"subject", "name"}, QStringLiteral("无标题讨论"));
  discussion.messageText = htmlToPlainText(firstNonBlankText(object, {"message", "intro"}));
  discussion.author = firstNonBlankText(object, {"userfullname", "usermodifiedfullname", "usercreatedfullname"},
                                        QStringLiteral("未知用户"));
  discussion.timeModified =
      readIntLoose(object.contains("timemodified") ? member(object, "timemodified") : member(object, "timecreated"));
  discussion.replyCount = readIntLoose(member(object, "numreplies"));
  discussion.pinned = readBoolLoose(member(object, "pinned"));
  discussion.locked = readBoolLoose(member(object, "locked"));
  return discussion;
}

QList<MoodleForumDiscussion> parseForumDiscussions(const Json& value) {
  QList<MoodleForumDiscussion> discussions;
  for (const Json& object : readMapList(value)) discussions.append(parseForumDiscussion(object));
  return discussions;
}

Json readObjectOrEmpty(const Json& value) { return value.is_object() ? value : Json::object(); }

QCoro::Task<Json> loadAssignmentRecord(MoodleClient& client, qint64 assignmentId, qint64 courseId, QString token) {
  Json arguments = courseId > 0 ? Json{{"courseids", Json::array({courseId})}} : Json::object();
  QCoro::Task<Json> first = callObject(client, QStringLiteral("mod_assign_get_assignments"), std::move(arguments), token);
  const Json answer = co_await std::move(first);
  Json found = findAssignment(answer, assignmentId);
  if (found.is_null() && courseId > 0) {
    QCoro::Task<Json> again = callObject(client, QStringLiteral("mod_assign_get_assignments"), Json::object(), token);
    const Json everything = co_await std::move(again);
    found = findAssignment(everything, assignmentId);
  }
  co_return found.is_null() ? Json::object() : found;
}

QCoro::Task<Json> loadSubmissionStatus(MoodleClient& client, qint64 assignmentId, QString token) {
  QCoro::Task<Json> calling = callObject(client, QStringLiteral("mod_assign_get_submission_status"),
                                         Json{{"assignid", assignmentId}}, token);
  const Json answer = co_await std::move(calling);
  Json last = readObjectOrEmpty(member(answer, "lastattempt"));
  Json submission = readObjectOrEmpty(member(last, "submission"));
  Json status = Json::object();
  status["lastattempt"] = std::move(last);
  status["submission"] = std::move(submission);
  status["feedback"] = readObjectOrEmpty(member(answer, "feedback"));
  co_return status;
}

std::optional<Json> assignmentConfigValue(const Json& assignment, const QString& plugin, const QString& name) {
  const Json& configs = member(assignment, "configs");
  if (!configs.is_array()) return std::nullopt;
  for (const Json& config : configs) {
    if (!config.is_object()) continue;
    if (textMember(config, "plugin").toLower() == plugin.toLower() &&
        textMember(config, "name").toLower() == name.toLower()) {
      return member(config, "value");
    }
  }
  return std::nullopt;
}

qint64 assignmentConfigInt(const Json& assignment, const QString& name) {
  const std::optional<Json> value = assignmentConfigValue(assignment, QStringLiteral("file"), name);
  return value ? readIntLoose(*value) : 0;
}

bool isAssignmentPluginEnabled(const Json& assignment, const QString& plugin) {
  const std::optional<Json> value = assignmentConfigValue(assignment, plugin, QStringLiteral("enabled"));
  return value && readBoolLoose(*value);
}

bool submissionHasPlugin(const Json& submission, const QString& type) {
  for (const Json& plugin : readMapList(member(submission, "plugins"))) {
    if (textMember(plugin, "type").toLower() == type.toLower()) return true;
  }
  return false;
}

QList<MoodleAssignmentFile> readSubmissionFiles(const Json& submission) {
  QList<MoodleAssignmentFile> files;
  for (const Json& plugin : readMapList(member(submission, "plugins"))) {
    if (!textMember(plugin, "type").toLower().contains(QStringLiteral("file"))) continue;
    for (const Json& area : readMapList(member(plugin, "fileareas"))) {
      for (const Json& file : readMapList(member(area, "files"))) files.append(parseAssignmentFile(file));
    }
  }
  return files;
}

std::optional<SubmissionOnlineText> readSubmissionOnlineText(const Json& submission) {
  for (const Json& plugin : readMapList(member(submission, "plugins"))) {
    if (textMember(plugin, "type").toLower() != u"onlinetext") continue;
    for (const Json& field : readMapList(member(plugin, "editorfields"))) {
      const std::optional<QString> text = readExactText(member(field, "text"));
      if (!text) continue;
      SubmissionOnlineText found;
      found.text = *text;
      const qint64 format = readIntLoose(member(field, "format"));
      if (format >= 0 && !member(field, "format").is_null()) found.format = format;
      return found;
    }
  }
  return std::nullopt;
}

namespace {

// The first non-blank editor text of the plugins whose type passes the test.
QString firstEditorText(const Json& plugins, const std::function<bool(const QString&)>& typeMatches) {
  for (const Json& plugin : readMapList(plugins)) {
    if (!typeMatches(textMember(plugin, "type").toLower())) continue;
    const Json& fields = member(plugin, "editorfields");
    if (!fields.is_array()) continue;
    for (const Json& field : readMapList(fields)) {
      const std::optional<QString> text = readExactText(member(field, "text"));
      if (text && !text->trimmed().isEmpty()) return text->trimmed();
    }
  }
  return QString();
}

}  // namespace

QString readSubmissionFeedbackText(const Json& submission) {
  return firstEditorText(member(submission, "plugins"),
                         [](const QString& type) { return type.contains(QStringLiteral("feedback")); });
}

QString readGraderFeedbackText(const Json& feedback) {
  return firstEditorText(member(feedback, "plugins"), [](const QString& type) { return type == u"comments"; });
}

QString encodeUriComponent(const QString& text) {
  static const QByteArray kept = QByteArrayLiteral("-_.!~*'()");
  QString encoded;
  for (const char byte : text.toUtf8()) {
    const auto c = static_cast<unsigned char>(byte);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || kept.contains(char(c))) {
      encoded.append(QChar(c));
    } else {
      encoded.append(QStringLiteral("%%1").arg(int(c), 2, 16, QChar(u'0')).toUpper());
    }
  }
  return encoded;
}

QString tokenizePluginFileUrl(const MoodleClient& client, const QString& url, const QString& token) {
  const QString trimmed = url.trimmed();
  if (trimmed.isEmpty()) return QString();
  QUrl parsed(trimmed, QUrl::StrictMode);
  if (!parsed.isValid() || !parsed.path().contains(QStringLiteral("/pluginfile.php"))) return trimmed;
  if (!parsed.scheme().isEmpty() || !parsed.authority().isEmpty()) {
    if (!isSameUrlOrigin(parsed, QUrl(client.baseUrl()))) return trimmed;
  }
  QUrlQuery query(parsed);
  if (!query.queryItemValue(QStringLiteral("token")).trimmed().isEmpty()) return trimmed;
  // One value per name, the token's value replaced.
  QUrlQuery rebuilt;
  bool tokenSet = false;
  for (const auto& [name, value] : query.queryItems(QUrl::FullyEncoded)) {
    if (rebuilt.hasQueryItem(name)) continue;
    if (name == u"token") {
      rebuilt.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(token)));
      tokenSet = true;
    } else {
      rebuilt.addQueryItem(name, value);
    }
  }
  if (!tokenSet) rebuilt.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
  parsed.setQuery(rebuilt.query(QUrl::FullyEncoded), QUrl::StrictMode);
  return parsed.toString(QUrl::FullyEncoded);
}

QString rewritePluginFileLinks(const MoodleClient& client, const QString& html,
                               const QList<MoodleAssignmentFile>& attachments, const QString& token) {
  QString text = html.trimmed();
  if (text.isEmpty()) return text;
  const QString placeholder = QStringLiteral("@@PLUGINFILE@@/");
  for (const MoodleAssignmentFile& attachment : attachments) {
    const QString link = tokenizePluginFileUrl(client, attachment.fileUrl, token);
    if (link.isEmpty()) continue;
    const QString name = attachment.fileName.trimmed();
    if (name.isEmpty()) continue;
    text.replace(placeholder + name, link);
    text.replace(placeholder + encodeUriComponent(name), link);
  }
  for (const QString& target : {QStringLiteral("/pluginfile\\.php"), QStringLiteral("/webservice/pluginfile\\.php")}) {
    const QRegularExpression pattern(QStringLiteral("https?://[^\"\\s>]*?") + target + QStringLiteral("[^\"\\s>]*"),
                                     QRegularExpression::CaseInsensitiveOption);
    QString rewritten;
    qsizetype last = 0;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
      const QRegularExpressionMatch match = matches.next();
      rewritten += text.mid(last, match.capturedStart() - last);
      rewritten += tokenizePluginFileUrl(client, match.captured(), token);
      last = match.capturedEnd();
    }
    rewritten += text.mid(last);
    text = rewritten;
  }
  text.replace(QStringLiteral("@@PLUGINFILE@@"), client.baseUrl());
  return text;
}

QCoro::Task<LernioActivityDetail> loadActivityDetail(MoodleClient& client, LernioActivityItem item, QString token) {
  const QString actionUrl = item.actionUrl.toLower();
  if (eitherNameHas(item, QStringLiteral("assign")) || actionUrl.contains(QStringLiteral("/mod/assign/"))) {
    QCoro::Task<LernioActivityDetail> building = buildAssignmentDetail(client, item, token);
    LernioActivityDetail detail = co_await std::move(building);
    co_return LernioActivityDetail(detail);
  }
  if (eitherNameHas(item, QStringLiteral("forum")) || actionUrl.contains(QStringLiteral("/mod/forum/"))) {
    QCoro::Task<LernioActivityDetail> building = buildForumDetail(client, item, token);
    LernioActivityDetail detail = co_await std::move(building);
    co_return LernioActivityDetail(detail);
  }
  if (eitherNameHas(item, QStringLiteral("mediasite")) || actionUrl.contains(QStringLiteral("/mod/mediasite/"))) {
    QCoro::Task<LernioActivityDetail> building = buildMediasiteDetail(client, item, token);
    LernioActivityDetail detail = co_await std::move(building);
    co_return LernioActivityDetail(detail);
  }
  co_return detailOf(item, TimelineDetailType::generic, {QStringLiteral("该事件类型暂未完全原生化，后续会继续搬运。")});
}

QCoro::Task<LernioActivityDetail> loadActivityDetailFor(SchoolSessionController& controller, LernioActivityItem item) {
  if (!controller.loginResult()) return failedDetailLoad(QStringLiteral("请先登录后查看详情。"));
  return runDetailLoad(controller, std::move(item));
}

}  // namespace zota
