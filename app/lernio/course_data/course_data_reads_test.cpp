/*
 * Drives the course-data reads against a local school platform and checks both what they return
 * and what they send. A test first shapes the platform's answers through handlers, stored files or
 * site members, then runs a read to its end through run() and compares the value, or the failure
 * text left in `error`. Recorded fields and request counts show which requests went out. Reads
 * that take the client also get the login record from SetUp, while the controller operations find
 * the session themselves. The platform keeps its state through a test, so later steps build on
 * earlier handlers and counts.
 */
#include "app/lernio/course_data/course_data_reads.h"

#include "testing/school_session_fixture.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::campus::CampusJson;
using testing::campus::FormFieldList;

// Method and path together form the key under which the platform counts file requests and keeps
// their last fields.
const QString kTokenFiles = QStringLiteral("GET /webservice/pluginfile.php");
const QString kPages = QStringLiteral("mod_page_get_pages_by_courses");

class CourseDataReadsTest : public testing::SchoolSessionFixture {
 protected:
  // The fixture has to be set up before signIn() can run; the record it returns is the one passed
  // to the reads that take a client.
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    record = signIn();
  }

  // Runs a task to completion and turns an exception into text. An empty optional means the task
  // threw, and `error` then says why. `error` is overwritten on success too, so a message from an
  // earlier call never lingers.
  template <typename T>
  std::optional<T> run(QCoro::Task<T> task, QString& error) {
    std::exception_ptr failure;
    std::optional<T> result = runWithClock(std::move(task), failure);
    error = failureText(failure);
    return result;
  }

  QString base() const { return server.baseUrl().toString(); }
  MoodleClient& client() { return controller->moodleClient(); }

  // Login taken once in SetUp. A later signIn() whose result is dropped does not update it.
  MoodleLoginRecord record;
};

// A picture address that is not accepted costs only the picture, while an oversized picture fails
// the whole profile read.
TEST_F(CourseDataReadsTest, ProfilePictureOnlyFromTheSitesPluginFiles) {
  QString error;
  std::optional<LernioProfile> profile = run(readLernioProfile(client(), record), error);
  ASSERT_TRUE(profile) << error.toStdString();
  EXPECT_EQ(profile->displayName, u"Li Wen");
  ASSERT_TRUE(profile->picture);
  EXPECT_TRUE(profile->picture->startsWith("\x89PNG"));
  EXPECT_EQ(platform.requestCount(kTokenFiles), 1);
  // The address keeps its own query, here rev=1, and the token is added after it.
  const FormFieldList sent = platform.lastFields(kTokenFiles);
  EXPECT_EQ(sent.value(0), (QPair<QString, QString>(QStringLiteral("rev"), QStringLiteral("1"))));
  EXPECT_EQ(sent.value(1), (QPair<QString, QString>(QStringLiteral("token"), record->token)));

  const QString picturePath = QStringLiteral("/webservice/pluginfile.php/5/user/icon/boost/f1");
  QUrl otherPort = server.baseUrl();
  otherPort.setPort(otherPort.port() + 1);
  QUrl withUser = server.baseUrl();
  withUser.setUserName(QStringLiteral("eve"));
  // Every entry departs from the accepted address in one respect: host, port, a user name, a path
  // outside the plugin files, a token already in the query, or the scheme.
  const QString refused[] = {
      QStringLiteral("https://other.example") + picturePath,
      otherPort.toString() + picturePath,
      withUser.toString() + picturePath,
      base() + QStringLiteral("/user/pix.php/5/f1.png"),
      base() + picturePath + QStringLiteral("?token=abc"),
      QStringLiteral("http://") + server.baseUrl().authority() + picturePath,
  };
  // The handler captures this by reference, so assigning a new address changes the next site-info
  // answer without installing the handler again.
  QString pictureUrl;
  platform.setHandler(QStringLiteral("core_webservice_get_site_info"), [&](const FormFieldList&) {
    return CampusJson{{"fullname", " Li Wen "}, {"userpictureurl", pictureUrl.toStdString()}};
  });
  for (const QString& url : refused) {
    SCOPED_TRACE(url.toStdString());
    pictureUrl = url;
    profile = run(readLernioProfile(client(), record), error);
    ASSERT_TRUE(profile) << error.toStdString();
    EXPECT_FALSE(profile->picture);
  }
  // Still the single request from the first read: none of the refused addresses led to a call on
  // the token route.
  EXPECT_EQ(platform.requestCount(kTokenFiles), 1);

  // Served as HTML: no picture. One byte past the limit: refused; exactly the limit: kept.
  pictureUrl = base() + QStringLiteral("/webservice/pluginfile.php/5/user/icon/boost/f2");
  // Files are stored under "/pluginfile.php" although the read asks for
  // "/webservice/pluginfile.php"; the platform serves both from the same entry.
  platform.putCourseFile(QStringLiteral("/pluginfile.php/5/user/icon/boost/f2"), "<html></html>", "text/html");
  profile = run(readLernioProfile(client(), record), error);
  ASSERT_TRUE(profile) << error.toStdString();
  EXPECT_FALSE(profile->picture);
  // 786433 is kProfilePictureLimit + 1 (768 * 1024 + 1). The sizes are written out, so changing
  // the constant makes this test fail until they are changed as well.
  platform.putCourseFile(QStringLiteral("/pluginfile.php/5/user/icon/boost/f2"), QByteArray(786433, 'x'), "image/jpeg");
  EXPECT_FALSE(run(readLernioProfile(client(), record), error));
  EXPECT_EQ(error, u"头像图片过大");
  platform.putCourseFile(QStringLiteral("/pluginfile.php/5/user/icon/boost/f2"), QByteArray(786432, 'x'), "image/jpeg");
  profile = run(readLernioProfile(client(), record), error);
  ASSERT_TRUE(profile) << error.toStdString();
  EXPECT_EQ(profile->picture->size(), 786432);
}

TEST_F(CourseDataReadsTest, TeachersAndGrades) {
  QString error;
  std::optional<QStringList> teachers = run(fetchCourseTeachers(*controller, 101), error);
  ASSERT_TRUE(teachers) << error.toStdString();
  EXPECT_EQ(*teachers, (QStringList{QStringLiteral("Prof. Lin"), QStringLiteral("Dr. Zhao")}));
  // mid(3) passes over the first three fields sent, leaving the arguments of this one call to
  // compare.
  EXPECT_EQ(platform.lastFields(QStringLiteral("core_course_get_courses_by_field")).mid(3),
            (FormFieldList{{QStringLiteral("field"), QStringLiteral("id")}, {QStringLiteral("value"), QStringLiteral("101")}}));

  // One teacher three times and ten others: eight distinct names in answer order.
  CampusJson contacts = CampusJson::array({{{"fullname", "Same"}}, {{"fullname", "Same"}}, {{"displayname", "Same"}}});
  // With these there are eleven distinct names, "Same" and T0 to T9. The list stops at eight, so
  // T7, T8 and T9 drop out. The third "Same" has only a displayname, which stands in for the
  // missing fullname and is then recognised as a repeat.
  for (int i = 0; i < 10; ++i) contacts.push_back({{"id", i}, {"fullname", "T" + std::to_string(i)}});
  // An entry that is not an object is skipped and does not fail the list or use up one of the
  // eight places.
  contacts.insert(contacts.begin() + 1, "not an object");
  platform.activityData()["coursecontacts"]["101"] = contacts;
  teachers = run(fetchCourseTeachers(*controller, 101), error);
  ASSERT_TRUE(teachers) << error.toStdString();
  EXPECT_EQ(*teachers, (QStringList{QStringLiteral("Same"), QStringLiteral("T0"), QStringLiteral("T1"), QStringLiteral("T2"),
                                    QStringLiteral("T3"), QStringLiteral("T4"), QStringLiteral("T5"), QStringLiteral("T6")}));
  // A course entry of the wrong type gives an empty teacher list, not a failure.
  platform.setHandler(QStringLiteral("core_course_get_courses_by_field"),
                      [](const FormFieldList&) { return CampusJson{{"courses", CampusJson::array({"x"})}}; });
  teachers = run(fetchCourseTeachers(*controller, 101), error);
  ASSERT_TRUE(teachers);
  EXPECT_TRUE(teachers->isEmpty());

  std::optional<QList<LernioGradeReportItem>> grades = run(fetchCourseGradeItems(*controller, 101), error);
  ASSERT_TRUE(grades) << error.toStdString();
  ASSERT_EQ(grades->size(), 2);
  EXPECT_EQ((*grades)[0].itemName, u"Lab 1: Variables");
  EXPECT_EQ((*grades)[0].grade, u"92.00");
  EXPECT_EQ((*grades)[0].feedback, u"<p>Well done.</p>");
  EXPECT_EQ((*grades)[0].dateGraded, 1756900000);
  EXPECT_TRUE((*grades)[1].hidden);
  // The caller passes only the course id; the user id comes from the signed-in session.
  EXPECT_EQ(platform.lastFields(QStringLiteral("gradereport_user_get_grade_items")).mid(3),
            (FormFieldList{{QStringLiteral("courseid"), QStringLiteral("101")}, {QStringLiteral("userid"), QStringLiteral("4021")},
                           {QStringLiteral("groupid"), QStringLiteral("0")}}));
  // Course id 0 is a failure here, whereas discussion id 0 in fetchForumDiscussionPosts gives an
  // empty list.
  EXPECT_FALSE(run(fetchCourseGradeItems(*controller, 0), error));
  EXPECT_EQ(error, u"成绩查询缺少有效的课程或用户标识。");
}

TEST_F(CourseDataReadsTest, ModuleTexts) {
  QString error;
  // value_or(error) compares the words whether they came back as the body or as the failure
  // message, and a mismatch then shows the cause. Where the read has to fail, EXPECT_FALSE checks
  // that separately.
  auto text = [&](qint64 course, qint64 instance, const char* kind, qint64 page = 0) {
    return run(readModuleBodyText(client(), record, course, instance, QString::fromUtf8(kind), page), error);
  };
  // The capital letter is deliberate input: the module name is matched regardless of case.
  EXPECT_EQ(text(102, 42, "Page").value_or(error), u"请按时完成 每周作业 。");
  EXPECT_EQ(text(102, 43, "page").value_or(error), u"页面正文当前不可用。");
  const std::optional<QString> feedback = text(102, 51, "feedback");
  ASSERT_TRUE(feedback) << error.toStdString();
  // The introduction comes first under its heading, a blank line separates it from the questions,
  // and the choices follow their question one per line.
  EXPECT_EQ(*feedback, u"说明\n问卷匿名，约需两分钟。\n\n2. 本课程的进度合适吗？\n- 太快\n- 合适\n- 太慢");
  // Without a page id a lesson gives its index, one "id: title" line per page. Passing one of
  // those ids gives that page's text, and an id outside the index, such as 6199, gives the
  // expired-reference sentence.
  EXPECT_EQ(text(102, 61, "lesson").value_or(error), u"6101: 矩阵乘法\n6102: 转置");
  EXPECT_EQ(text(102, 61, "lesson", 6102).value_or(error), u"转置交换行与列。");
  EXPECT_EQ(text(102, 61, "lesson", 6199).value_or(error), u"课程页面引用已失效。");
  EXPECT_EQ(text(102, 1, "forum").value_or(error), u"该模块尚无独立正文接口。");

  // Warnings on the item call replace the whole text, introduction included, so a partly readable
  // questionnaire is not shown as if complete.
  platform.faults().add(QStringLiteral("mod_feedback_get_items"),
                        testing::campus::CoursePlatformFault::of(testing::campus::CoursePlatformFault::Kind::warnings));
  EXPECT_EQ(text(102, 51, "feedback").value_or(error), u"学校当前未允许完整读取该问卷。");
  // An item that is not an object fails the read, unlike a malformed teacher contact, which is
  // skipped.
  platform.setHandler(QStringLiteral("mod_feedback_get_items"),
                      [](const FormFieldList&) { return CampusJson{{"items", CampusJson::array({1})}}; });
  EXPECT_FALSE(text(102, 51, "feedback"));
  EXPECT_EQ(error, u"other: 问卷题目格式无效。");
  platform.setHandler(kPages, [](const FormFieldList&) { return CampusJson{{"pages", "none"}}; });
  EXPECT_EQ(text(102, 42, "page").value_or(error), u"学校未返回页面正文。");
}

TEST_F(CourseDataReadsTest, ForumPostsAndDiscussionPages) {
  QString error;
  std::optional<QList<MoodleForumPost>> posts = run(fetchForumDiscussionPosts(*controller, 801), error);
  ASSERT_TRUE(posts) << error.toStdString();
  ASSERT_EQ(posts->size(), 3);
  EXPECT_EQ((*posts)[0].author, u"Prof. Lin");  // from the author object
  EXPECT_EQ((*posts)[0].messageText, u"The first lab starts on Monday .");
  EXPECT_EQ((*posts)[1].author, u"Li Wen");
  EXPECT_EQ((*posts)[2].author, u"陈晓");

  struct Case {
    Json post;
    qint64 time;
    const char* author;
  };
  // For the time, `modified` comes before `created`, and `created` before `timecreated`. A key
  // that is present wins even when it is 0, so the first row gives 0 and not 5. The second reads
  // the string "7" as a number and ignores created = 3. For the author, a blank userfullname does
  // not count, so the last row takes the object's name, trimmed to "A"; with no usable name the
  // placeholder is used.
  const Case cases[] = {
      {Json{{"created", 0}, {"timecreated", 5}, {"userfullname", "Old"}}, 0, "Old"},
      {Json{{"modified", "7"}, {"created", 3}, {"author", {{"fullname", "Obj"}}}}, 7, "Obj"},
      {Json{{"timecreated", 9}, {"author", "text"}}, 9, "未知用户"},
      {Json{{"userfullname", " "}, {"author", {{"fullname", " A "}}}}, 0, "A"},
  };
  for (const Case& c : cases) {
    const MoodleForumPost post = parseForumPost(c.post);
    EXPECT_EQ(post.time, c.time) << c.post.dump();
    EXPECT_EQ(post.author.toStdString(), c.author);
    // None of the rows has a subject, so all of them get the placeholder title.
    EXPECT_EQ(post.subject, u"无标题");
  }
  posts = run(fetchForumDiscussionPosts(*controller, 0), error);
  ASSERT_TRUE(posts);
  EXPECT_TRUE(posts->isEmpty());
  // The count is still the one from discussion 801: id 0 is answered without a request.
  EXPECT_EQ(platform.requestCount(QStringLiteral("mod_forum_get_discussion_posts")), 1);

  std::optional<QList<MoodleForumDiscussion>> page = run(readForumDiscussionsPage(client(), record, 1, 0), error);
  ASSERT_TRUE(page) << error.toStdString();
  // The demo forum's two discussions: the welcome and the locked one.
  EXPECT_EQ(page->size(), 2);
  page = run(readForumDiscussionsPage(client(), record, 1, 2), error);
  ASSERT_TRUE(page) << error.toStdString();
  EXPECT_TRUE(page->isEmpty());  // past the last page
  EXPECT_EQ(platform.lastFields(QStringLiteral("mod_forum_get_forum_discussions_paginated")).mid(3),
            (FormFieldList{{QStringLiteral("forumid"), QStringLiteral("1")}, {QStringLiteral("page"), QStringLiteral("2")},
                           {QStringLiteral("perpage"), QStringLiteral("10")}, {QStringLiteral("sortby"), QStringLiteral("timemodified")},
                           {QStringLiteral("sortdirection"), QStringLiteral("DESC")}}));

  // Both halves of the sign-out run before the checks. Afterwards each controller operation fails
  // with its own sign-in sentence, so callers can show the text as it is.
  controller->beginSignOut();
  controller->endSignOut();
  EXPECT_FALSE(run(fetchForumDiscussionPosts(*controller, 801), error));
  EXPECT_EQ(error, u"请先登录后查看讨论内容。");
  EXPECT_FALSE(run(fetchCourseTeachers(*controller, 101), error));
  EXPECT_EQ(error, u"请先登录后查看课程教师。");
  EXPECT_FALSE(run(fetchCourseGradeItems(*controller, 101), error));
  EXPECT_EQ(error, u"请先登录后查看成绩。");
  EXPECT_FALSE(run(fetchCourseFiles(*controller, 101), error));
  EXPECT_EQ(error, u"请先登录后下载课件。");
  EXPECT_FALSE(run(fetchPageModuleContent(*controller, 101, 347, 6), error));
  EXPECT_EQ(error, u"请先登录后查看课程内容。");
}

TEST_F(CourseDataReadsTest, CourseFileBytesWithTheTokenOnTheSiteOnly) {
  platform.putCourseFile(QStringLiteral("/pluginfile.php/9344/mod_resource/content/1/slides.pdf"), "%PDF-1.7 slides",
                         "application/pdf");
  QString error;
  std::optional<QByteArray> bytes = run(
      readCourseFileBytes(client(), record, base() + QStringLiteral("/pluginfile.php/9344/mod_resource/content/1/slides.pdf?forcedownload=1")),
      error);
  ASSERT_TRUE(bytes) << error.toStdString();
  EXPECT_EQ(*bytes, "%PDF-1.7 slides");
  // The address was given under "/pluginfile.php"; the read moves it to the web-service path,
  // keeps the existing query and appends the token.
  EXPECT_EQ(server.lastRequest().path, u"/webservice/pluginfile.php/9344/mod_resource/content/1/slides.pdf");
  EXPECT_EQ(platform.lastFields(kTokenFiles),
            (FormFieldList{{QStringLiteral("forcedownload"), QStringLiteral("1")}, {QStringLiteral("token"), record->token}}));

  // Counts all requests to the server, so the check after the loop shows that refused addresses
  // are turned away before anything is sent.
  const int before = server.requests().size();
  QUrl withUser = server.baseUrl();
  withUser.setUserName(QStringLiteral("eve"));
  for (const QString& url : {QStringLiteral("https://other.example/pluginfile.php/1/a.pdf"),
                             withUser.toString() + QStringLiteral("/pluginfile.php/1/a.pdf"),
                             base() + QStringLiteral("/mod/resource/view.php?id=1"),
                             QStringLiteral("http://") + server.baseUrl().authority() + QStringLiteral("/pluginfile.php/1/a")}) {
    // Unlike the profile picture, a file address outside the session's site is an error and not an
    // empty result.
    EXPECT_FALSE(run(readCourseFileBytes(client(), record, url), error));
    EXPECT_EQ(error, u"课程文件来源不在当前学校会话内。");
  }
  EXPECT_EQ(server.requests().size(), before);

  // An address already under the web-service path passes the origin check, so the failure here is
  // about the missing file.
  EXPECT_FALSE(run(readCourseFileBytes(client(), record, base() + QStringLiteral("/webservice/pluginfile.php/1/missing.pdf")), error));
  EXPECT_EQ(error, u"课程文件当前无法读取。");
  platform.putCourseFile(QStringLiteral("/pluginfile.php/1/big.bin"), QByteArray(kCourseFileBytesLimit + 1, 'b'),
                         "application/octet-stream");
  EXPECT_FALSE(run(readCourseFileBytes(client(), record, base() + QStringLiteral("/pluginfile.php/1/big.bin")), error));
  EXPECT_EQ(error, u"文件超过本机解析内存预算。");

  // A login record that is no longer the client's.
  auto stale = std::make_shared<MoodleLoginResult>(*record);
  stale->token = QStringLiteral("old-token");
  // big.bin is still over the size limit, so getting the session message shows that the record is
  // checked before the size matters.
  EXPECT_FALSE(run(readCourseFileBytes(client(), stale, base() + QStringLiteral("/pluginfile.php/1/big.bin")), error));
  EXPECT_EQ(error, u"学校会话已变化。");
}

TEST_F(CourseDataReadsTest, PageContentsWithinTheirLimits) {
  QString error;
  // Ids that yield no page of this course are left out of the map without failing the read, so
  // callers must expect fewer entries than they asked for.
  std::optional<QMap<qint64, QString>> pages = run(readCoursePageContents(client(), {6, 42, 99}, 101, record->token), error);
  ASSERT_TRUE(pages) << error.toStdString();
  EXPECT_EQ(pages->keys(), QList<qint64>{6});  // 42 is a page of another course

  const std::string mebibyte(1048576, 'a');
  CampusJson big = CampusJson::array({{{"id", 6}, {"course", 101}, {"content", mebibyte}}});
  // `big` is captured by reference: the assignments below change the answer while this handler
  // stays in place.
  platform.setHandler(kPages, [&](const FormFieldList&) { return CampusJson{{"pages", big}}; });
  pages = run(readCoursePageContents(client(), {6}, 101, record->token), error);
  ASSERT_TRUE(pages) << error.toStdString();
  EXPECT_EQ(pages->value(6).size(), 1048576);
  // One character past kPageContentLimit fails the whole map instead of dropping or cutting that
  // page. The content is ASCII, so bytes and characters count the same.
  big[0]["content"] = mebibyte + "a";
  EXPECT_FALSE(run(readCoursePageContents(client(), {6}, 101, record->token), error));
  EXPECT_EQ(error, u"课程页面内容超过安全读取上限。");
  // Two pages of 3 MiB: refused (each is past the page limit before the total counts).
  big = CampusJson::array({{{"id", 6}, {"course", 101}, {"content", std::string(3 * 1048576, 'x')}},
                           {{"id", 7}, {"course", 101}, {"content", std::string(3 * 1048576, 'y')}}});
  EXPECT_FALSE(run(readCoursePageContents(client(), {6, 7}, 101, record->token), error));
  EXPECT_EQ(error, u"课程页面内容超过安全读取上限。");
  // Four pages of 1 MiB fill the total; one byte more fails it.
  big = CampusJson::array({{{"id", 6}, {"course", 101}, {"content", std::string(1048576, 'x')}},
                           {{"id", 7}, {"course", 101}, {"content", std::string(1048576, 'y')}},
                           {{"id", 8}, {"course", 101}, {"content", std::string(1048576, 'z')}},
                           {{"id", 9}, {"course", 101}, {"content", std::string(1048576, 'w')}},
                           {{"id", 10}, {"course", 101}, {"content", "one more"}}});
  // 4 * 1048576 = 4194304, exactly kPageContentsTotalLimit. Page 10 is in the answer too, but only
  // requested pages count; asking for it below adds its 8 bytes and goes over.
  pages = run(readCoursePageContents(client(), {6, 7, 8, 9}, 101, record->token), error);
  ASSERT_TRUE(pages) << error.toStdString();
  EXPECT_FALSE(run(readCoursePageContents(client(), {6, 7, 8, 9, 10}, 101, record->token), error));
  EXPECT_EQ(error, u"课程页面内容超过安全读取上限。");

  // No ids: no request.
  const int calls = platform.requestCount(kPages);
  pages = run(readCoursePageContents(client(), {}, 101, record->token), error);
  ASSERT_TRUE(pages);
  EXPECT_EQ(platform.requestCount(kPages), calls);
}

TEST_F(CourseDataReadsTest, TheCourseManifest) {
  // One link into the site's files, with a token and a fragment, and one to another host. The
  // address is built from base() because the first link must match the running server.
  platform.activityData()["pages"][0]["content"] =
      "<h3>Week 1</h3><ul><li><a href=\"" + base().toStdString() +
      "/webservice/pluginfile.php/9347/mod_page/content/3/chapter1.pdf?token=x#p2\">Chapter 1</a></li>"
      "<li><a href=\"https://other.example/pluginfile.php/1/x.pdf\">elsewhere</a></li></ul>";
  QString error;
  std::optional<CourseFileSelection> selection = run(fetchCourseFiles(*controller, 101), error);
  ASSERT_TRUE(selection) << error.toStdString();
  EXPECT_EQ(selection->failedPages, 0);
  QStringList urls;
  for (const CourseFileEntry& file : selection->files) urls.append(file.url);
  // The link is listed in its plain form: no web-service prefix, token or fragment, and with
  // forcedownload=1 added.
  EXPECT_TRUE(urls.contains(base() + QStringLiteral("/pluginfile.php/9347/mod_page/content/3/chapter1.pdf?forcedownload=1")))
      << urls.join(u' ').toStdString();
  // The link to the other host is counted, not silently lost.
  EXPECT_EQ(selection->excludedLinks, 1);
  EXPECT_EQ(platform.lastFields(kPages).mid(3), (FormFieldList{{QStringLiteral("courseids[0]"), QStringLiteral("101")}}));

  // The page read hits a capability gap: the manifest still comes back, every page counted failed.
  CampusJson functions = CampusJson::array();
  // This list leaves out the page-reading function, which makes the page read fail while the
  // course contents can still be read.
  for (const char* name : {"core_webservice_get_site_info", "core_course_get_contents", "core_files_get_files",
                           "core_enrol_get_users_courses"}) {
    functions.push_back({{"name", name}, {"version", "2022112809"}});
  }
  platform.setSiteMember(QStringLiteral("functions"), functions);
  // The session must be opened again to pick up the changed site functions; the same holds for the
  // downloadfiles change below.
  signIn();
  selection = run(fetchCourseFiles(*controller, 101), error);
  ASSERT_TRUE(selection) << error.toStdString();
  EXPECT_EQ(selection->failedPages, 2);  // the reading list and the lab setup guide

  platform.setSiteMember(QStringLiteral("downloadfiles"), 0);
  signIn();
  // With downloads switched off the operation fails as a whole, in contrast to the page gap above,
  // which only raises failedPages.
  EXPECT_FALSE(run(fetchCourseFiles(*controller, 101), error));
  EXPECT_EQ(error, u"学校当前未开放文件读取。");
}

TEST_F(CourseDataReadsTest, OnePageModulesHtml) {
  QString error;
  std::optional<QString> html = run(fetchPageModuleContent(*controller, 101, 347, 6), error);
  ASSERT_TRUE(html) << error.toStdString();
  EXPECT_TRUE(html->startsWith(u"<h3>Week 1</h3>"));
  // Module 347 exists, but its instance is 6. Both ids have to name the same page module, and a
  // mismatch gives the same text as a module of another kind.
  EXPECT_FALSE(run(fetchPageModuleContent(*controller, 101, 347, 7), error));
  EXPECT_EQ(error, u"内容暂不可用");
  EXPECT_FALSE(run(fetchPageModuleContent(*controller, 101, 346, 21), error));  // a quiz, not a page
  EXPECT_EQ(error, u"内容暂不可用");
}

}  // namespace
}  // namespace zota
