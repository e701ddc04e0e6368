#include "app/lernio/course_data/course_data_reads.h"

#include "app/accounts/session/lernio_session_runner.h"
#include "app/base/url_origin.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/client/moodle_json_readers.h"
#include "app/lernio/client/moodle_site_info.h"
#include "app/net/http_client.h"
#include "app/net/http_error.h"
#include "app/net/http_limits.h"

#include <QPointer>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>

namespace zota {
namespace {

using std::chrono::seconds;

constexpr int kTeachersKept = 8;
constexpr int kDiscussionsPerPage = 10;

using moodle_calls::fail;

using moodle_calls::callObject;

using moodle_calls::callAny;

bool onSiteOrigin(const MoodleClient& client, const QUrl& url) {
  return url.isValid() && url.scheme().toLower() == u"https" && url.userInfo().isEmpty() &&
         isSameUrlOrigin(url, QUrl(client.baseUrl()));
}

// A GET through the API client without following redirects, the head within `limit`.
QCoro::Task<std::unique_ptr<HttpResponse>> getWithoutRedirects(MoodleClient& client, QUrl url, seconds limit,
                                                               QString label) {
  HttpRequest request("GET", std::move(url));
  request.followRedirects = false;
  request.headTimeout = limit;
  std::unique_ptr<HttpResponse> response;
  try {
    QCoro::Task<std::unique_ptr<HttpResponse>> sending = client.apiClient().send(std::move(request));
    response = co_await std::move(sending);
  } catch (const HttpError& error) {
    throwMoodleTransportFailure(error, label);
  }
  response->setChunkTimeout(limit);
  co_return response;
}

// The body within the limit; past it the given text.
QCoro::Task<QByteArray> readBodyWithin(HttpResponse& response, qint64 limit, QString tooLarge, QString label) {
  QByteArray body;
  try {
    QCoro::Task<QByteArray> reading = readBodyLimited(response, limit);
    body = co_await std::move(reading);
  } catch (const HttpError& error) {
    if (error.kind() == HttpError::Kind::bodyTooLarge) fail(tooLarge);
    throwMoodleTransportFailure(error, label);
  }
  co_return body;
}

bool supports(const MoodleClient& client, MoodleNormalizedCapability capability) {
  return client.siteInfo() && supportsCapability(*client.siteInfo(), capability);
}

QCoro::Task<QStringList> readTeachers(MoodleClient& client, MoodleLoginRecord record, qint64 courseId,
                                      std::optional<std::chrono::milliseconds> exchangeLimit) {
  QCoro::Task<Json> calling = callAny(client, QStringLiteral("core_course_get_courses_by_field"),
                                      Json{{"field", "id"}, {"value", QString::number(courseId).toStdString()}},
                                      record->token, exchangeLimit);
  const Json answer = co_await std::move(calling);
  QStringList names;
  const Json& courses = member(answer, "courses");
  if (!courses.is_array() || courses.empty() || !courses.front().is_object()) co_return names;
  const Json& contacts = member(courses.front(), "contacts");
  if (!contacts.is_array()) co_return names;
  for (const Json& contact : contacts) {
    if (!contact.is_object()) continue;
    const QString name = firstNonBlankText(contact, {"fullname", "displayname"});
    if (name.isEmpty() || names.contains(name)) continue;
    names.append(name);
    if (names.size() == kTeachersKept) break;
  }
  co_return names;
}

QCoro::Task<QList<LernioGradeReportItem>> readGradeItems(MoodleClient& client, MoodleLoginRecord record,
                                                         qint64 courseId) {
  if (courseId <= 0 || record->userId <= 0) fail(QStringLiteral("成绩查询缺少有效的课程或用户标识。"));
  QCoro::Task<Json> calling =
      callObject(client, QStringLiteral("gradereport_user_get_grade_items"),
                 Json{{"courseid", courseId}, {"userid", record->userId}, {"groupid", 0}}, record->token);
  const Json answer = co_await std::move(calling);
  co_return readGradesForTools(answer, record->userId);
}

QCoro::Task<QList<MoodleForumPost>> readPosts(MoodleClient& client, MoodleLoginRecord record, qint64 discussionId) {
  QList<MoodleForumPost> posts;
  if (discussionId <= 0) co_return posts;
  QCoro::Task<Json> calling = callObject(client, QStringLiteral("mod_forum_get_discussion_posts"),
                                         Json{{"discussionid", discussionId}}, record->token);
  const Json answer = co_await std::move(calling);
  for (const Json& object : readMapList(member(answer, "posts"))) posts.append(parseForumPost(object));
  std::stable_sort(posts.begin(), posts.end(),
                   [](const MoodleForumPost& a, const MoodleForumPost& b) { return a.time < b.time; });
  co_return posts;
}

// Page modules that count: visible, visible to the user, in a shown section; with downloadContent when
// the manifest asks for it.
QList<const MoodleModule*> pageModules(const QList<MoodleSection>& sections, bool needDownload) {
  QList<const MoodleModule*> found;
  for (const MoodleSection& section : sections) {
    if (!isShownSection(section)) continue;
    for (const MoodleModule& module : section.modules) {
      if (module.modName == u"page" && module.visible && module.userVisible && (!needDownload || module.downloadContent)) {
        found.append(&module);
      }
    }
  }
  return found;
}

const QString kManifestSessionMoved = QStringLiteral("登录状态已变化，请重新打开课程页面。");

QCoro::Task<CourseFileSelection> readCourseFileSelection(MoodleClient& client, MoodleLoginRecord record,
                                                         qint64 courseId, SchoolSessionTicket ticket,
                                                         std::optional<int> limit) {
  if (!record->siteInfo || !record->siteInfo->downloadFiles) fail(QStringLiteral("学校当前未开放文件读取。"));
  QCoro::Task<QList<MoodleSection>> reading = readCourseContents(client, record, courseId);
  const QList<MoodleSection> sections = co_await std::move(reading);
  if (!ticket.controller || !ticket.controller->isSchoolSessionCurrent(ticket)) fail(kManifestSessionMoved);
  QList<qint64> ids;
  for (const MoodleModule* module : pageModules(sections, true)) {
    if (!ids.contains(module->instance)) ids.append(module->instance);
  }
  QMap<qint64, QString> contents;
  try {
    QCoro::Task<QMap<qint64, QString>> loading = readCoursePageContents(client, ids, courseId, record->token);
    contents = co_await std::move(loading);
  } catch (const MoodleLoginRejectedException&) {
    throw;
  } catch (const MoodleApiException&) {
    contents.clear();
  }
  if (!ticket.controller || !ticket.controller->isSchoolSessionCurrent(ticket)) fail(kManifestSessionMoved);
  int failed = 0;
  for (qint64 id : ids) failed += contents.contains(id) ? 0 : 1;
  co_return collectCourseFiles(client.baseUrl(), contents, sections, failed, limit);
}

QCoro::Task<QString> readPageModule(MoodleClient& client, MoodleLoginRecord record, qint64 courseId, qint64 moduleId,
                                    qint64 instanceId, SchoolSessionTicket ticket) {
  const QString unavailable = QStringLiteral("内容暂不可用");
  QCoro::Task<QList<MoodleSection>> reading = readCourseContents(client, record, courseId);
  const QList<MoodleSection> sections = co_await std::move(reading);
  int candidates = 0;
  for (const MoodleModule* module : pageModules(sections, false)) {
    if (module->id == moduleId && module->instance == instanceId) ++candidates;
  }
  if (candidates != 1 || !ticket.controller || !ticket.controller->isSchoolSessionCurrent(ticket)) fail(unavailable);
  QCoro::Task<QMap<qint64, QString>> loading = readCoursePageContents(client, {instanceId}, courseId, record->token);
  const QMap<qint64, QString> contents = co_await std::move(loading);
  if (!ticket.controller || !ticket.controller->isSchoolSessionCurrent(ticket) || !contents.contains(instanceId)) {
    fail(unavailable);
  }
  co_return contents.value(instanceId);
}

// Not coroutines: the bodies are built here and moved into the runner, never inside a coroutine frame.
QCoro::Task<QStringList> runTeachers(SchoolSessionController& controller, qint64 courseId) {
  MoodleClient* client = &controller.moodleClient();
  return runLernioCall(controller, [client, courseId](MoodleLoginRecord record) {
    return readTeachers(*client, record, courseId, std::nullopt);
  });
}

QCoro::Task<QList<LernioGradeReportItem>> runGrades(SchoolSessionController& controller, qint64 courseId) {
  MoodleClient* client = &controller.moodleClient();
  return runLernioCall(controller, [client, courseId](MoodleLoginRecord record) {
    return readGradeItems(*client, record, courseId);
  });
}

QCoro::Task<QList<MoodleForumPost>> runPosts(SchoolSessionController& controller, qint64 discussionId) {
  MoodleClient* client = &controller.moodleClient();
  return runLernioCall(controller, [client, discussionId](MoodleLoginRecord record) {
    return readPosts(*client, record, discussionId);
  });
}

QCoro::Task<CourseFileSelection> runManifest(SchoolSessionController& controller, qint64 courseId,
                                             SchoolSessionTicket ticket, std::optional<int> limit) {
  MoodleClient* client = &controller.moodleClient();
  return runLernioCall(controller, [client, courseId, ticket, limit](MoodleLoginRecord record) {
    return readCourseFileSelection(*client, record, courseId, ticket, limit);
  });
}

QCoro::Task<QString> runPageModule(SchoolSessionController& controller, qint64 courseId, qint64 moduleId,
                                   qint64 instanceId, SchoolSessionTicket ticket) {
  MoodleClient* client = &controller.moodleClient();
  return runLernioCall(controller, [client, courseId, moduleId, instanceId, ticket](MoodleLoginRecord record) {
    return readPageModule(*client, record, courseId, moduleId, instanceId, ticket);
  });
}

}  // namespace

MoodleForumPost parseForumPost(const Json& object) {
  MoodleForumPost post;
  post.subject = firstNonBlankText(object, {"subject"}, QStringLiteral("无标题"));
  post.messageText = htmlToPlainText(firstNonBlankText(object, {"message"}));
  // The current function sends the author as an object; older sites send "userfullname".
  post.author = firstNonBlankText(object, {"userfullname"});
  if (post.author.isEmpty()) post.author = firstNonBlankText(member(object, "author"), {"fullname"});
  if (post.author.isEmpty()) post.author = QStringLiteral("未知用户");
  for (const char* key : {"modified", "created", "timecreated"}) {
    if (object.is_object() && object.contains(key)) {
      post.time = readIntLoose(object.at(key));
      break;
    }
  }
  post.privateReply = readBoolLoose(member(object, "isprivatereply"));
  return post;
}

QCoro::Task<LernioProfile> readLernioProfile(MoodleClient& client, MoodleLoginRecord record) {
  QCoro::Task<Json> calling = callObject(client, QStringLiteral("core_webservice_get_site_info"), Json::object(),
                                         record->token);
  const Json answer = co_await std::move(calling);
  LernioProfile profile;
  profile.displayName = readExactText(member(answer, "fullname")).value_or(QString()).trimmed();
  const QUrl picture(readExactText(member(answer, "userpictureurl")).value_or(QString()).trimmed());
  const bool qualifies = onSiteOrigin(client, picture) && picture.path().contains(u"/pluginfile.php") &&
                         !QUrlQuery(picture).hasQueryItem(QStringLiteral("token"));
  if (!qualifies) co_return profile;
  const QUrl url(tokenizePluginFileUrl(client, picture.toString(QUrl::FullyEncoded), record->token));
  QCoro::Task<std::unique_ptr<HttpResponse>> sending =
      getWithoutRedirects(client, url, seconds(12), QStringLiteral("头像"));
  std::unique_ptr<HttpResponse> response = co_await std::move(sending);
  const bool image = response->statusCode() == 200 && response->header("content-type").trimmed().toLower().startsWith("image/");
  if (!image) {
    try {
      QCoro::Task<QByteArray> draining = readBodyLimited(*response, kProfilePictureLimit);
      co_await std::move(draining);
    } catch (const HttpError&) {
      // Nothing of it is kept; the connection is simply not reused.
    }
    co_return profile;
  }
  QCoro::Task<QByteArray> reading =
      readBodyWithin(*response, kProfilePictureLimit, QStringLiteral("头像图片过大"), QStringLiteral("头像"));
  profile.picture = co_await std::move(reading);
  co_return profile;
}

QCoro::Task<QString> readModuleBodyText(MoodleClient& client, MoodleLoginRecord record, qint64 courseId,
                                        qint64 instanceId, QString moduleName, qint64 lessonPageId) {
  const QString kind = moduleName.trimmed().toLower();
  if (kind == u"page") {
    QCoro::Task<Json> calling = callAny(client, QStringLiteral("mod_page_get_pages_by_courses"),
                                        Json{{"courseids", Json::array({courseId})}}, record->token);
    const Json answer = co_await std::move(calling);
    if (!member(answer, "pages").is_array()) fail(QStringLiteral("学校未返回页面正文。"));
    QList<Json> matching;
    for (const Json& page : readMapList(member(answer, "pages"))) {
      if (readIntLoose(member(page, "id")) == instanceId && readExactText(member(page, "content"))) matching.append(page);
    }
    if (matching.size() != 1) fail(QStringLiteral("页面正文当前不可用。"));
    co_return htmlToPlainText(*readExactText(member(matching.front(), "content")));
  }
  if (kind == u"feedback") {
    QCoro::Task<Json> calling = callAny(client, QStringLiteral("mod_feedback_get_items"),
                                        Json{{"feedbackid", instanceId}, {"courseid", courseId}}, record->token);
    const Json answer = co_await std::move(calling);
    if (!member(answer, "items").is_array()) fail(QStringLiteral("学校未返回问卷题目。"));
    const Json& warnings = member(answer, "warnings");
    if (!warnings.is_null() && !(warnings.is_array() && warnings.empty())) {
      fail(QStringLiteral("学校当前未允许完整读取该问卷。"));
    }
    co_return readPageContentForTools(member(answer, "items"));
  }
  if (kind == u"lesson") {
    QCoro::Task<Json> calling = callAny(client, QStringLiteral("mod_lesson_get_pages"), Json{{"lessonid", instanceId}},
                                        record->token);
    const Json answer = co_await std::move(calling);
    if (!member(answer, "pages").is_array()) fail(QStringLiteral("学校未返回课程页面。"));
    const QList<Json> pages = readMapList(member(answer, "pages"));
    if (lessonPageId > 0) {
      // Moodle lists each page as {"page": {...}, "answerids", "jumps", …}; older answers list the page itself.
      const bool listed = std::any_of(pages.begin(), pages.end(), [&](const Json& entry) {
        const Json& page = member(entry, "page").is_object() ? member(entry, "page") : entry;
        return readIntLoose(member(page, "id")) == lessonPageId;
      });
      if (!listed) fail(QStringLiteral("课程页面引用已失效。"));
      QCoro::Task<Json> reading =
          callAny(client, QStringLiteral("mod_lesson_get_page_data"),
                  Json{{"lessonid", instanceId}, {"pageid", lessonPageId}, {"returncontents", 1}}, record->token);
      const Json data = co_await std::move(reading);
      const Json& page = member(data, "page");
      const std::optional<QString> contents = readExactText(member(page, "contents"));
      if (!page.is_object() || !contents) fail(QStringLiteral("课程页面正文当前不可用。"));
      co_return htmlToPlainText(*contents);
    }
    QStringList lines;
    for (const Json& entry : pages) {
      const Json& page = member(entry, "page").is_object() ? member(entry, "page") : entry;
      lines.append(QString::number(readIntLoose(member(page, "id"))) + QStringLiteral(": ") +
                   htmlToPlainText(readExactText(member(page, "title")).value_or(QString())));
    }
    co_return lines.join(u'\n');
  }
  fail(QStringLiteral("该模块尚无独立正文接口。"));
}

QCoro::Task<QList<MoodleForumDiscussion>> readForumDiscussionsPage(MoodleClient& client, MoodleLoginRecord record,
                                                                   qint64 forumId, qint64 page) {
  const bool paginated =
      client.siteInfo() && hasFunction(*client.siteInfo(), QStringLiteral("mod_forum_get_forum_discussions_paginated"));
  Json arguments = paginated ? Json{{"forumid", forumId}, {"page", page}, {"perpage", kDiscussionsPerPage},
                                    {"sortby", "timemodified"}, {"sortdirection", "DESC"}}
                             : Json{{"forumid", forumId}, {"page", page}, {"perpage", kDiscussionsPerPage},
                                    {"sortorder", -1}, {"groupid", 0}};
  QCoro::Task<Json> calling = callObject(client,
                                         paginated ? QStringLiteral("mod_forum_get_forum_discussions_paginated")
                                                   : QStringLiteral("mod_forum_get_forum_discussions"),
                                         std::move(arguments), record->token);
  const Json answer = co_await std::move(calling);
  co_return parseForumDiscussions(member(answer, "discussions"));
}

QCoro::Task<QByteArray> readCourseFileBytes(MoodleClient& client, MoodleLoginRecord record, QString fileUrl) {
  if (!client.token() || *client.token() != record->token) fail(QStringLiteral("学校会话已变化。"));
  QUrl url(fileUrl.trimmed());
  const QString path = url.path(QUrl::FullyEncoded);
  const bool filePath = path.startsWith(u"/webservice/pluginfile.php/") || path.startsWith(u"/pluginfile.php/");
  if (!onSiteOrigin(client, url) || !filePath) fail(QStringLiteral("课程文件来源不在当前学校会话内。"));
  if (!supports(client, MoodleNormalizedCapability::fileDownload)) fail(QStringLiteral("学校当前未开放文件读取。"));
  if (path.startsWith(u"/pluginfile.php/")) url.setPath(QStringLiteral("/webservice") + path, QUrl::TolerantMode);
  QUrlQuery query(url);
  query.removeAllQueryItems(QStringLiteral("token"));
  query.addQueryItem(QStringLiteral("token"), record->token);
  url.setQuery(query);
  QCoro::Task<std::unique_ptr<HttpResponse>> sending =
      getWithoutRedirects(client, url, seconds(20), QStringLiteral("课程文件"));
  std::unique_ptr<HttpResponse> response = co_await std::move(sending);
  if (response->statusCode() != 200) fail(QStringLiteral("课程文件当前无法读取。"));
  QCoro::Task<QByteArray> reading = readBodyWithin(*response, kCourseFileBytesLimit,
                                                   QStringLiteral("文件超过本机解析内存预算。"), QStringLiteral("课程文件"));
  QByteArray bytes = co_await std::move(reading);
  co_return bytes;
}

QCoro::Task<QMap<qint64, QString>> readCoursePageContents(MoodleClient& client, QList<qint64> pageIds,
                                                          qint64 courseId, QString token) {
  QMap<qint64, QString> contents;
  if (pageIds.isEmpty()) co_return contents;
  if (!client.token() || *client.token() != token || !client.siteInfo() || !client.siteInfo()->downloadFiles) {
    fail(QStringLiteral("学校当前未开放文件读取。"));
  }
  QCoro::Task<Json> calling = callObject(client, QStringLiteral("mod_page_get_pages_by_courses"),
                                         Json{{"courseids", Json::array({courseId})}}, token);
  const Json answer = co_await std::move(calling);
  if (!member(answer, "pages").is_array()) fail(QStringLiteral("学校未返回页面正文。"));
  const QSet<qint64> wanted(pageIds.begin(), pageIds.end());
  qint64 total = 0;
  for (const Json& page : readMapList(member(answer, "pages"))) {
    const qint64 id = readIntLoose(member(page, "id"));
    const std::optional<QString> content = readExactText(member(page, "content"));
    if (readIntLoose(member(page, "course")) != courseId || !wanted.contains(id) || !content) continue;
    const qint64 bytes = content->toUtf8().size();
    total += bytes;
    if (bytes > kPageContentLimit || total > kPageContentsTotalLimit) fail(QStringLiteral("课程页面内容超过安全读取上限。"));
    contents.insert(id, *content);
  }
  co_return contents;
}

QCoro::Task<QStringList> fetchCourseTeachers(SchoolSessionController& controller, qint64 courseId) {
  if (!controller.loginResult()) fail(QStringLiteral("请先登录后查看课程教师。"));
  QCoro::Task<QStringList> running = runTeachers(controller, courseId);
  QStringList names = co_await std::move(running);
  co_return QStringList(names);
}

QCoro::Task<QList<LernioGradeReportItem>> fetchCourseGradeItems(SchoolSessionController& controller, qint64 courseId) {
  if (!controller.loginResult()) fail(QStringLiteral("请先登录后查看成绩。"));
  QCoro::Task<QList<LernioGradeReportItem>> running = runGrades(controller, courseId);
  QList<LernioGradeReportItem> items = co_await std::move(running);
  co_return QList<LernioGradeReportItem>(items);
}

QCoro::Task<QList<MoodleForumPost>> fetchForumDiscussionPosts(SchoolSessionController& controller, qint64 discussionId) {
  if (!controller.loginResult()) fail(QStringLiteral("请先登录后查看讨论内容。"));
  QCoro::Task<QList<MoodleForumPost>> running = runPosts(controller, discussionId);
  QList<MoodleForumPost> posts = co_await std::move(running);
  co_return QList<MoodleForumPost>(posts);
}

QCoro::Task<CourseFileSelection> fetchCourseFiles(SchoolSessionController& controller, qint64 courseId,
                                                  std::optional<int> limit) {
  const std::optional<SchoolSessionTicket> ticket = controller.currentSchoolSession();
  if (!ticket) fail(QStringLiteral("请先登录后下载课件。"));
  QCoro::Task<CourseFileSelection> running = runManifest(controller, courseId, *ticket, limit);
  CourseFileSelection selection = co_await std::move(running);
  co_return CourseFileSelection(selection);
}

QCoro::Task<QString> fetchPageModuleContent(SchoolSessionController& controller, qint64 courseId, qint64 moduleId,
                                            qint64 instanceId) {
  const std::optional<SchoolSessionTicket> ticket = controller.currentSchoolSession();
  if (!ticket) fail(QStringLiteral("请先登录后查看课程内容。"));
  QCoro::Task<QString> running = runPageModule(controller, courseId, moduleId, instanceId, *ticket);
  QString html = co_await std::move(running);
  co_return QString(html);
}

QCoro::Task<QStringList> readCourseTeachers(MoodleClient& client, MoodleLoginRecord record, qint64 courseId,
                                            std::optional<std::chrono::milliseconds> exchangeLimit) {
  QCoro::Task<QStringList> reading = readTeachers(client, std::move(record), courseId, exchangeLimit);
  QStringList names = co_await std::move(reading);
  co_return names;
}

}  // namespace zota
