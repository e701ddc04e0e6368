/*
 * Runs CourseArchiveBuilder against a fake course platform and reads its ZIPs back, next to plain
 * tests of the naming, login page and summary helpers. The fixture signs in, keeps the site's base
 * address and cookie header, and its build() turns one pack into an Outcome. Tests script the
 * platform's answers per path, then check the outcome, the hits per path and the files left on
 * disk. Polling QTimers trigger events in the middle of a download. Hits, progress reports and
 * recorded waits add up over a test, so some checks compare differences or depend on the order of
 * builds.
 */
#include "app/lernio/course_pack/course_archive_builder.h"

#include "testing/school_session_fixture.h"
#include "app/net/web_cookie.h"
#include "testing/test_programs.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <zip.h>

namespace zota {
namespace {

using testing::FakeResponse;
using testing::FakeHttpRequest;

// Waits finish at once; their lengths are kept.
class RecordingSleeper : public Sleeper {
 public:
  // Returning without suspending makes a retry immediate, so the length of the wait is checked
  // from the record and not from the clock.
  QCoro::Task<void> sleepFor(std::chrono::microseconds duration) override {
    waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    co_return;
  }
  // In call order. An empty list proves that no wait was asked for; a single 400 ms element proves
  // exactly one retry wait.
  std::vector<std::chrono::milliseconds> waits;
};

// Holds copies, so the entries stay usable after the archive they came from is closed.
struct ZipEntry {
  QString name;
  QByteArray data;
  zip_uint16_t method = 0;
  time_t mtime = 0;
};

// Every entry of a ZIP, read back by libzip.
QList<ZipEntry> readZip(const QString& path) {
  QList<ZipEntry> entries;
  int code = 0;
  // ZIP_CHECKCONS makes libzip compare the archive's own records with each other and refuse to
  // open on a mismatch, so opening is already part of the check.
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) {
    // ADD_FAILURE does not stop the test; the empty list then also fails the caller's check of the
    // entry count.
    ADD_FAILURE() << "libzip cannot open " << path.toStdString() << " (" << code << ")";
    return entries;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
    // stat.name points into memory owned by the archive, so it has to be copied before zip_close.
    ZipEntry entry{QString::fromUtf8(stat.name), {}, stat.comp_method, stat.mtime};
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
    // Sized from the uncompressed length in the directory. If the entry cannot be opened, the
    // buffer keeps its zero bytes and a comparison with the expected content fails.
    QByteArray data(qsizetype(stat.size), '\0');
    if (file) {
      zip_fread(file, data.data(), stat.size);
      zip_fclose(file);
    }
    entry.data = data;
    entries.append(entry);
  }
  zip_close(archive);
  return entries;
}

// A second opinion beside libzip: "-t" makes unzip decompress every entry and compare its CRC
// without writing files. The exit code means something only after a normal exit, hence both
// conditions.
bool unzipTests(const QString& path) {
  QProcess unzip;
  unzip.start(testing::testProgram(QStringLiteral("unzip")), {QStringLiteral("-tq"), path});
  unzip.waitForFinished(60'000);
  return unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0;
}

// Every file below a folder, relative to it.
QStringList filesBelow(const QString& folder) {
  QStringList files;
  // Hidden files are included so that a leftover whose name begins with a dot is seen as well.
  // Only files are listed, so an empty folder that a build leaves behind does not count.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  // QDirIterator promises no order; sorting makes the list comparable as a whole.
  files.sort();
  return files;
}

// Every test here starts signed in, with an empty temporary work folder and a cookie header taken
// from a real web session opening on the fake platform.
class CourseArchiveBuilderTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    std::exception_ptr failure;
    std::optional<WebViewPolicy> web = runWithClock(controller->openLernioWebSession(), failure);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
    // base or cookie header.
    ASSERT_TRUE(web) << failureText(failure).toStdString();
    base = web->baseUrl;
    cookies = webCookieHeader(web->cookies);
    ASSERT_TRUE(cookies.contains(QLatin1String("MoodleSession=")));
  }

  CourseArchiveOptions options() {
    CourseArchiveOptions result;
    result.tls = testing::testTlsConfiguration();
    // The builder gets a bare pointer. The sleeper is a fixture member and therefore outlives
    // every builder created in a test body.
    result.sleeper = &sleeper;
    // Shorter than the 30 s default, but still long enough for the cancel test to tell an aborted
    // request from a time-out.
    result.headTimeout = std::chrono::seconds(10);
    result.chunkTimeout = std::chrono::seconds(10);
    return result;
  }

  // A file of the course: "/pluginfile.php/<n>/<name>" served with the body.
  CourseFileEntry file(const QString& path, const QByteArray& body, const QString& section = QStringLiteral("第一章"),
                       const QString& module = QStringLiteral("讲义"), const QByteArray& type = "application/pdf") {
    platform.putCourseFile(path, body, type);
    // The entry's size comes from the body, and the size is part of the cache key. The same path
    // built through entryFor() with its default size of 0 is a different cache entry.
    return entryFor(path, section, module, body.size());
  }
  CourseFileEntry entryFor(const QString& path, const QString& section = QStringLiteral("第一章"),
                           const QString& module = QStringLiteral("讲义"), qint64 size = 0) {
    CourseFileEntry entry;
    entry.url = base + path + QStringLiteral("?forcedownload=1");
    entry.sectionName = section;
    entry.modulePath = module;
    // The last path segment, percent-decoded: "/pluginfile.php/2/a.pdf" gives "a.pdf". The query
    // is added to the URL only, so it does not reach the name.
    entry.fileName = QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toUtf8());
    entry.size = size;
    return entry;
  }

  // Either result is set, or error and the fields after it describe the CourseArchiveError.
  struct Outcome {
    std::optional<CourseArchiveResult> result;
    QString error;
    bool abortAll = false;
    bool retryable = false;
    QList<CourseArchiveFailure> failures;
  };

  // Runs one build to its end with the fixture's base, cookies and work folder. Only
  // CourseArchiveError is turned into an Outcome; any other exception escapes and fails the test.
  // The builder is not touched after the task has been created, which lets a test destroy it while
  // the build runs.
  Outcome build(CourseArchiveBuilder& builder, const QList<CourseFileEntry>& entries,
                const QString& course = QStringLiteral("高等数学"), std::function<bool()> isValid = [] { return true; },
                std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    Outcome outcome;
    try {
      outcome.result = testing::runTask(builder.build(course, base, work.path(), cookies, entries,
                                                      [this](CourseArchiveProgress progress) { progressSeen.append(progress); },
                                                      std::move(isValid)),
                                        limit);
    } catch (const CourseArchiveError& error) {
      outcome.error = error.text();
      outcome.abortAll = error.abortAll();
      outcome.retryable = error.retryable();
      outcome.failures = error.failures();
    }
    return outcome;
  }

  // Neither a finished nor a half-written ZIP is left, nor a cache file.
  void expectNothingLeft() {
    // One failure per file, so the log names everything that was left and not just the first find.
    // A test that produced a ZIP must remove it before calling this.
    for (const QString& name : filesBelow(work.path())) ADD_FAILURE() << "left behind: " << name.toStdString();
  }

  QString base;
  QString cookies;
  QTemporaryDir work;
  RecordingSleeper sleeper;
  // Not cleared between builds; a test that counts reports has to run a single build or allow for
  // the earlier ones.
  QList<CourseArchiveProgress> progressSeen;
};

TEST(CourseArchiveNamesTest, NamePartsAndCollisions) {
  // 100 characters, so the row below shows the cut to 80.
  const QString longName(100, QChar(u'课'));
  const struct {
    QString text;
    QString expected;
  } parts[] = {
      {QString(), QStringLiteral("课程课件")},
      {QStringLiteral(".."), QStringLiteral("课程课件")},
      {QStringLiteral(" <>:\"/\\|?* "), QStringLiteral("课程课件")},
      {QStringLiteral(". 高等\t数学 (A) ."), QStringLiteral("高等 数学 (A)")},
      {longName, longName.left(80)},
  };
  // The rows show the order of the rules by their results: dots and spaces are trimmed from both
  // ends, a tab becomes a space, and a text with nothing usable left, such as ".." or only
  // forbidden characters, gives way to the fallback.
  for (const auto& part : parts) {
    EXPECT_EQ(archiveNamePart(part.text, QStringLiteral("课程课件")), part.expected) << part.text.toStdString();
  }

  // Shared by all rows below, so their order matters: each chosen name blocks the same name for
  // the rows after it.
  QSet<QString> used;
  const auto entry = [](const QString& section, const QString& module, const QString& name) {
    CourseFileEntry result;
    result.sectionName = section;
    result.modulePath = module;
    result.fileName = name;
    return result;
  };
  const struct {
    CourseFileEntry entry;
    QString expected;
  } names[] = {
      {entry(QStringLiteral("Week 1"), QStringLiteral("Slides"), QStringLiteral("Intro.PDF")), QStringLiteral("Week 1/Slides/Intro.PDF")},
      {entry(QStringLiteral("week 1"), QStringLiteral("slides"), QStringLiteral("intro.pdf")), QStringLiteral("week 1/slides/intro (2).pdf")},
      {entry(QStringLiteral("Week 1"), QStringLiteral("Slides"), QStringLiteral("INTRO.pdf")), QStringLiteral("Week 1/Slides/INTRO (3).pdf")},
      {entry(QStringLiteral("Week 1"), QStringLiteral("Slides"), QStringLiteral("README")), QStringLiteral("Week 1/Slides/README")},
      {entry(QStringLiteral("Week 1"), QStringLiteral("Slides"), QStringLiteral("readme")), QStringLiteral("Week 1/Slides/readme (2)")},
      {entry(QStringLiteral("Week 1"), QStringLiteral("Slides"), QStringLiteral(".env")), QStringLiteral("Week 1/Slides/.env")},
      {entry(QStringLiteral("Week 1"), QStringLiteral("Slides"), QStringLiteral(".ENV")), QStringLiteral("Week 1/Slides/.ENV (2)")},
      {entry(QString(), QString(), QStringLiteral("a:b.txt")), QStringLiteral("未分类章节/课程资料/a_b.txt")},
  };
  // "INTRO.pdf" gets (3) because "intro.pdf" and "intro (2).pdf" are both taken in lower case by
  // then. ".ENV" gets its number at the end, since a leading dot starts a name and not an
  // extension. Empty section and activity names take their own fallbacks, and the colon in
  // "a:b.txt" becomes an underscore.
  for (const auto& name : names) EXPECT_EQ(archiveEntryName(name.entry, used), name.expected);
}

TEST(CourseArchiveNamesTest, LoginPagesAndSummary) {
  EXPECT_TRUE(looksLikeLoginPage("<FORM action=x><input TYPE='password'>"));
  EXPECT_TRUE(looksLikeLoginPage("<form><input type=\"password\" name=p>"));
  // The password type has to be quoted, with either quote sign; a form alone is not enough. The
  // comparison ignores case, as the first line shows.
  EXPECT_FALSE(looksLikeLoginPage("<form><input type=password>"));
  EXPECT_TRUE(looksLikeLoginPage("see /LOGIN/index.php"));
  EXPECT_TRUE(looksLikeLoginPage("欢迎使用统一身份认证"));
  EXPECT_FALSE(looksLikeLoginPage("<html><body>Error 500</body></html>"));
  EXPECT_TRUE(looksLikeMarkup("\xEF\xBB\xBF \r\n<html>"));
  // Only the beginning counts: a text that mentions a tag or the login path later on is still an
  // ordinary document.
  EXPECT_FALSE(looksLikeMarkup("Notes: <b> see /login/index.php"));
  EXPECT_FALSE(looksLikeMarkup(""));

  QStringList thirty;
  for (int i = 1; i <= 30; ++i) thirty << QStringLiteral("f%1.pdf").arg(i);
  const QString summary = courseArchiveSummary(30, thirty, 4096);
  EXPECT_TRUE(summary.startsWith(QStringLiteral("设备端生成的课程 ZIP，包含 30 个文件，共 4096 字节。 文件：f1.pdf、f2.pdf")));
  // The summary lists at most 24 names and counts the rest: 30 - 24 = 6.
  EXPECT_TRUE(summary.contains(QStringLiteral("f24.pdf 另有 6 个文件未在摘要中列出。")));
  EXPECT_FALSE(summary.contains(QStringLiteral("f25.pdf")));
  // Blank names are dropped, and with none left the whole list of names is omitted. The file count
  // is the argument and is not derived from the list.
  EXPECT_EQ(courseArchiveSummary(1, {QStringLiteral("  "), QString()}, 1), QStringLiteral("设备端生成的课程 ZIP，包含 1 个文件，共 1 字节。"));
}

TEST_F(CourseArchiveBuilderTest, PacksByChapterAndActivityReadableByLibzipAndUnzip) {
  CourseArchiveBuilder builder(false, options());
  const QList<CourseFileEntry> entries{
      file(QStringLiteral("/pluginfile.php/11/mod_resource/content/1/Intro.pdf"), "%PDF-1.4 intro"),
      file(QStringLiteral("/pluginfile.php/12/mod_resource/content/1/intro.pdf"), "%PDF-1.4 second"),
      file(QStringLiteral("/pluginfile.php/13/mod_resource/content/1/notes.txt"), "Log in at /login/index.php first.",
           QString(), QString(), "text/plain"),
  };
  // ".." is a course name without a usable character, so the ZIP is named after the fallback and
  // cannot point to the parent folder.
  const Outcome outcome = build(builder, entries, QStringLiteral(".."));
  ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
  const CourseArchiveResult& result = *outcome.result;
  EXPECT_EQ(result.fileName, u"课程课件.zip");
  EXPECT_EQ(result.fileCount, 3);
  // The lengths of the three bodies before compression, not the size of the ZIP.
  EXPECT_EQ(result.byteCount, 14 + 15 + 33);
  EXPECT_TRUE(result.failures.isEmpty());
  // The names as the course gives them; the " (2)" that separates the two intros exists only
  // inside the ZIP.
  EXPECT_EQ(result.includedNames, (QStringList{"Intro.pdf", "intro.pdf", "notes.txt"}));
  EXPECT_TRUE(result.path.startsWith(work.path() + QStringLiteral("/course_archives/")));

  const QList<ZipEntry> zip = readZip(result.path);
  ASSERT_EQ(zip.size(), 3);
  EXPECT_EQ(zip[0].name, u"第一章/讲义/Intro.pdf");
  EXPECT_EQ(zip[1].name, u"第一章/讲义/intro (2).pdf");
  EXPECT_EQ(zip[2].name, u"未分类章节/课程资料/notes.txt");
  EXPECT_EQ(zip[1].data, "%PDF-1.4 second");
  // The login path in a plain text file must not make it count as a login page.
  EXPECT_EQ(zip[2].data, "Log in at /login/index.php first.");
  for (const ZipEntry& entry : zip) {
    EXPECT_EQ(entry.method, ZIP_CM_DEFLATE);
    // ZIP time stamps count in steps of two seconds and the build takes time itself, so the check
    // allows two minutes.
    EXPECT_LT(std::abs(qint64(entry.mtime) - QDateTime::currentSecsSinceEpoch()), 120);
  }
  EXPECT_TRUE(unzipTests(result.path));

  // Cookie form, the session's cookie; progress from 0 to 3 per file; the strict builder keeps no cache.
  const QList<FakeHttpRequest> sent = server.requestsTo(QStringLiteral("/pluginfile.php/11/mod_resource/content/1/Intro.pdf"));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_TRUE(sent[0].header("Cookie").contains("MoodleSession="));
  EXPECT_EQ(sent[0].header("Accept"), "*/*");
  // Asking for no content coding keeps the announced length and the streamed bytes equal to the
  // file's own size, which the byte budget counts.
  EXPECT_EQ(sent[0].header("Accept-Encoding"), "identity");
  EXPECT_FALSE(sent[0].rawQuery.contains("token"));
  // Two reports for each of the three files.
  ASSERT_EQ(progressSeen.size(), 6);
  EXPECT_EQ(progressSeen.first().done, 0);
  EXPECT_EQ(progressSeen.last().done, 3);
  EXPECT_EQ(progressSeen.last().total, 3);
  EXPECT_EQ(builder.cachedFileCount(), 0);
  // The ZIP is the only file below the work folder, so the cache files and the half-written ZIP
  // are gone.
  EXPECT_EQ(filesBelow(work.path()), QStringList{QDir(work.path()).relativeFilePath(result.path)});
  EXPECT_FALSE(builder.isActive());
}

TEST_F(CourseArchiveBuilderTest, RefusesBeforeAnyFetch) {
  const QString path = QStringLiteral("/pluginfile.php/1/a.pdf");
  const CourseFileEntry good = file(path, "%PDF");
  // Same host with another port: the origin includes the port, so this must be refused like a
  // foreign host.
  QUrl otherPort(base);
  otherPort.setPort(otherPort.port() + 1);
  QUrl withUser(base);
  withUser.setUserName(QStringLiteral("eve"));
  const auto withUrl = [&](const QString& url) {
    CourseFileEntry entry = good;
    entry.url = url;
    return entry;
  };
  const struct {
    const char* name;
    QString base;
    QString cookies;
    QList<CourseFileEntry> entries;
    QString expected;
  } cases[] = {
      {"http base", QStringLiteral("http://") + QUrl(base).authority(), cookies, {good}, QStringLiteral("Lernio 下载地址无效。")},
      {"base with user", withUser.toString(), cookies, {good}, QStringLiteral("Lernio 下载地址无效。")},
      {"blank cookies", base, QStringLiteral("  "), {good}, QStringLiteral("Lernio 下载会话无效。")},
      {"no entries", base, cookies, {}, QStringLiteral("没有可打包的课程文件。")},
      {"http entry", base, cookies, {good, withUrl(QStringLiteral("http://") + QUrl(base).authority() + path)},
       QStringLiteral("课程文件的下载地址不安全。")},
      {"other host", base, cookies, {good, withUrl(QStringLiteral("https://files.example") + path)},
       QStringLiteral("课程文件的下载地址不安全。")},
      {"other port", base, cookies, {good, withUrl(otherPort.toString() + path)}, QStringLiteral("课程文件的下载地址不安全。")},
      {"user info", base, cookies, {good, withUrl(withUser.toString() + path)}, QStringLiteral("课程文件的下载地址不安全。")},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Tolerant on purpose: these errors concern the request as a whole and are raised even where
    // single file failures would be recorded.
    CourseArchiveBuilder builder(true, options());
    QString error;
    try {
      // Called directly because the fixture's build() would put in its own base and cookies. If no
      // error is raised, the text stays empty and the comparison fails.
      testing::runTask(builder.build(QStringLiteral("C"), test.base, work.path(), test.cookies, test.entries, {},
                                     [] { return true; }));
    } catch (const CourseArchiveError& failure) {
      error = failure.text();
    }
    EXPECT_EQ(error, test.expected);
    EXPECT_FALSE(builder.isActive());
  }
  // Several rows put the good file before the bad one. No hit on it proves that the whole list is
  // checked before the first request.
  EXPECT_EQ(platform.courseFileHits(path), 0);
  expectNothingLeft();
}

// How one file answers, and what a strict build makes of it.
TEST_F(CourseArchiveBuilderTest, OneFileAnswersTable) {
  const QString path = QStringLiteral("/pluginfile.php/7/mod_resource/content/1/file.pdf");
  // Redirects until the "hop" number in the query reaches `hops`, then lets the platform serve the
  // stored file. With 5 hops, requests 0 to 4 are redirected and the sixth gets the file: 6 hits.
  // With 6, the sixth request is redirected once more, which is one too many, so it is also 6
  // hits. The relative location also tests that it is resolved against the current address.
  const auto redirectChain = [&](int hops) -> testing::campus::FakeCoursePlatform::CourseFileScript {
    return [hops](const FakeHttpRequest& request, int) -> std::optional<FakeResponse> {
      const int hop = request.queryItem(QStringLiteral("hop")).toInt();
      if (hop >= hops) return std::nullopt;
      return FakeResponse::redirect(302, "file.pdf?forcedownload=1&hop=" + QByteArray::number(hop + 1));
    };
  };
  const auto answer = [](FakeResponse response) -> testing::campus::FakeCoursePlatform::CourseFileScript {
    return [response](const FakeHttpRequest&, int) { return std::optional<FakeResponse>(response); };
  };
  // Announces 4096 bytes but ends after 18, so the length has to be compared at the end of the
  // body.
  FakeResponse shortBody = FakeResponse::droppedMidBody("%PDF-1.4 only part", 4096);
  const struct {
    const char* name;
    testing::campus::FakeCoursePlatform::CourseFileScript script;
    // The expected text also decides whether a ZIP is expected at all.
    QString expected;  // empty: packed
    int hits;
    bool abortAll = false;
    // Marks 429 and 503 as worth another try. Their hits stay at 1 because a strict builder
    // reports the flag without acting on it.
    bool retryable = false;
  } cases[] = {
      {"five redirects", redirectChain(5), QString(), 6},
      {"six redirects", redirectChain(6), QStringLiteral("课程文件下载跳转过多。"), 6},
      {"redirect off the site", answer(FakeResponse::redirect(302, "https://files.example/file.pdf")),
       QStringLiteral("下载跳转离开了 Lernio，已阻止。"), 1, true},
      {"redirect without location", answer(FakeResponse(302)), QStringLiteral("课程文件下载跳转无效。"), 1},
      {"401", answer(FakeResponse::text(401, "no")), QStringLiteral("文件访问被拒绝，请检查登录状态或课程权限。"), 1},
      {"403", answer(FakeResponse::text(403, "no")), QStringLiteral("文件访问被拒绝，请检查登录状态或课程权限。"), 1},
      {"404", answer(FakeResponse::text(404, "no")), QStringLiteral("文件暂时不可用，请稍后重试。"), 1},
      {"429", answer(FakeResponse::text(429, "slow down")), QStringLiteral("文件暂时不可用，请稍后重试。"), 1, false, true},
      {"503", answer(FakeResponse::text(503, "busy")), QStringLiteral("文件暂时不可用，请稍后重试。"), 1, false, true},
      {"HTML login form", answer(FakeResponse::html("<html><form action=/login/index.php><input type=\"password\">")),
       QStringLiteral("Lernio 登录状态已失效，请重新登录。"), 1},
      {"HTML sign-on page", answer(FakeResponse::html("<html><title>统一身份认证</title></html>")),
       QStringLiteral("Lernio 登录状态已失效，请重新登录。"), 1},
      {"HTML error page", answer(FakeResponse::html("<html><body>Sorry, the requested file could not be found</body></html>")),
       QStringLiteral("文件链接返回了网页，无法作为课件下载。"), 1},
      {"login page as octet-stream",
       answer(FakeResponse::text(200, "\n <html><form><input type='password'></form>", "application/octet-stream")),
       QStringLiteral("Lernio 登录状态已失效，请重新登录。"), 1},
      {"markdown mentioning the sign-on", answer(FakeResponse::text(200, "# 统一身份认证 /login/index.php", "text/markdown")),
       QString(), 1},
      {"empty body", answer(FakeResponse::text(200, "", "application/pdf")), QStringLiteral("课程文件内容为空。"), 1},
      {"body shorter than announced", answer(shortBody), QStringLiteral("文件下载暂时失败，请重试。"), 1},
      {"slow chunks", answer(FakeResponse::chunked({"%PDF-1.4 ", "slow ", "chunks"}, std::chrono::milliseconds(50))),
       QString(), 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    platform.putCourseFile(path, "%PDF-1.4 the file", "application/pdf");
    platform.setCourseFileScript(path, test.script);
    // All rows use the same path and the platform's counter keeps running, so only the difference
    // belongs to this row.
    const int before = platform.courseFileHits(path);
    CourseArchiveBuilder builder(false, options());
    const Outcome outcome = build(builder, {entryFor(path)});
    EXPECT_EQ(outcome.error, test.expected);
    EXPECT_EQ(outcome.result.has_value(), test.expected.isEmpty());
    EXPECT_EQ(outcome.abortAll, test.abortAll);
    EXPECT_EQ(outcome.retryable, test.retryable);
    EXPECT_EQ(platform.courseFileHits(path) - before, test.hits);
    if (outcome.result) {
      EXPECT_EQ(outcome.result->fileCount, 1);
      // A packed row leaves its ZIP on purpose; with its folder removed, anything found below is a
      // real leftover.
      QDir(QFileInfo(outcome.result->path).path()).removeRecursively();
    }
    expectNothingLeft();
  }
  EXPECT_TRUE(sleeper.waits.empty());  // a strict builder never retries
}

TEST_F(CourseArchiveBuilderTest, TolerantBuildKeepsWhatArrivedAndRetriesOnlyTheMissing) {
  const QString missing = QStringLiteral("/pluginfile.php/3/b.pdf");
  // The missing file is in the middle, so the second build has to put it between two cached ones.
  QList<CourseFileEntry> entries{file(QStringLiteral("/pluginfile.php/2/a.pdf"), "%PDF a"), entryFor(missing),
                                 file(QStringLiteral("/pluginfile.php/4/c.pdf"), "%PDF c")};
  // A transient status is retried once after 400 ms, a 404 is not.
  platform.setCourseFileScript(missing, [](const FakeHttpRequest&, int hit) -> std::optional<FakeResponse> {
    // The first hit gets a transient status and earns the retry; the second gets a 404 and ends
    // it. That makes two hits and one recorded wait.
    return FakeResponse::text(hit == 1 ? 503 : 404, "gone");
  });
  CourseArchiveBuilder builder(true, options());
  Outcome outcome = build(builder, entries);
  ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
  EXPECT_EQ(outcome.result->fileName, u"高等数学-partial.zip");
  EXPECT_EQ(outcome.result->fileCount, 2);
  ASSERT_EQ(outcome.result->failures.size(), 1);
  EXPECT_EQ(outcome.result->failures[0].entry.url, entries[1].url);
  EXPECT_EQ(outcome.result->failures[0].message, u"文件暂时不可用，请稍后重试。");
  EXPECT_EQ(platform.courseFileHits(missing), 2);
  EXPECT_EQ(sleeper.waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(400)}));
  EXPECT_EQ(readZip(outcome.result->path).size(), 2);
  // The two files that arrived stay cached because the build was tolerant, ended partial and the
  // session remained valid.
  EXPECT_EQ(builder.cachedFileCount(), 2);
  EXPECT_FALSE(QFileInfo::exists(outcome.result->path + QStringLiteral(".partial")));

  // The retry fetches the missing file only; the finished pack clears the cache folder.
  platform.putCourseFile(missing, "%PDF b", "application/pdf");
  platform.setCourseFileScript(missing, nullptr);
  // Copied now, since the next build completes the pack and clears the cache together with its
  // folder.
  const QString cacheFolder = *builder.cacheFolder();
  outcome = build(builder, entries);
  ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
  EXPECT_EQ(outcome.result->fileName, u"高等数学.zip");
  EXPECT_EQ(outcome.result->fileCount, 3);
  EXPECT_EQ(platform.courseFileHits(QStringLiteral("/pluginfile.php/2/a.pdf")), 1);
  EXPECT_EQ(platform.courseFileHits(QStringLiteral("/pluginfile.php/4/c.pdf")), 1);
  // Two hits from the first build and one from this one, while the cached files stay at one hit
  // each.
  EXPECT_EQ(platform.courseFileHits(missing), 3);
  const QList<ZipEntry> zip = readZip(outcome.result->path);
  ASSERT_EQ(zip.size(), 3);
  // The ZIP follows the order of the entries and not the order of arrival: this file was fetched
  // last but is in second place.
  EXPECT_EQ(zip[1].data, "%PDF b");
  EXPECT_EQ(builder.cachedFileCount(), 0);
  EXPECT_FALSE(QFileInfo::exists(cacheFolder));

  // Every file failing: no ZIP, every failure listed.
  for (const CourseFileEntry& entry : entries) {
    // Scripts are registered by path alone, so the host and the "?forcedownload=1" of the entry's
    // URL are stripped.
    platform.setCourseFileScript(QUrl(entry.url).path(), [](const FakeHttpRequest&, int) {
      return std::optional<FakeResponse>(FakeResponse::text(403, "no"));
    });
  }
  // Clears the two earlier ZIPs for the check at the end, and the work folder with them, so the
  // next build starts without one.
  QDir(work.path()).removeRecursively();
  outcome = build(builder, entries);
  EXPECT_EQ(outcome.error, u"没有文件下载成功，请重试失败项。");
  EXPECT_EQ(outcome.failures.size(), 3);
  expectNothingLeft();
}

TEST_F(CourseArchiveBuilderTest, OffSiteRedirectStopsEvenATolerantBuild) {
  const QString away = QStringLiteral("/pluginfile.php/5/away.pdf");
  // The redirecting file comes first, so a build that only recorded its failure would go on to
  // request the second one.
  const QList<CourseFileEntry> entries{entryFor(away), file(QStringLiteral("/pluginfile.php/6/next.pdf"), "%PDF next")};
  platform.setCourseFileScript(away, [this](const FakeHttpRequest&, int) {
    QUrl other(base);
    // The smallest step off the site: only the port differs.
    other.setPort(other.port() + 1);
    return std::optional<FakeResponse>(FakeResponse::redirect(302, other.toString().toUtf8() + "/away.pdf"));
  });
  CourseArchiveBuilder builder(true, options());
  const Outcome outcome = build(builder, entries);
  EXPECT_EQ(outcome.error, u"下载跳转离开了 Lernio，已阻止。");
  EXPECT_TRUE(outcome.abortAll);
  EXPECT_EQ(platform.courseFileHits(QStringLiteral("/pluginfile.php/6/next.pdf")), 0);
  expectNothingLeft();
}

TEST_F(CourseArchiveBuilderTest, SignOutMidChunkLeavesNothing) {
  const QString slow = QStringLiteral("/pluginfile.php/8/slow.bin");
  QList<QByteArray> chunks;
  // 40 chunks at 25 ms take about a second, well beyond the 200 ms after which the session ends.
  for (int i = 0; i < 40; ++i) chunks << QByteArray(1024, 's');
  platform.setCourseFileScript(slow, [&](const FakeHttpRequest&, int) {
    return std::optional<FakeResponse>(FakeResponse::chunked(chunks, std::chrono::milliseconds(25)));
  });
  const QList<CourseFileEntry> entries{file(QStringLiteral("/pluginfile.php/9/first.pdf"), "%PDF first"), entryFor(slow)};
  bool signedIn = true;
  // The session ends while the slow body streams (a chunk every 25 ms).
  QTimer signOut;
  signOut.setSingleShot(true);
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // The timer polls every 5 ms, so the conditions let the countdown start just once: not while
    // it runs, and not after it has cleared signedIn.
    if (platform.courseFileHits(slow) == 1 && !signOut.isActive() && signedIn) signOut.start(200);
  });
  QObject::connect(&signOut, &QTimer::timeout, [&] { signedIn = false; });
  watch.start(5);
  CourseArchiveBuilder builder(true, options());
  const Outcome outcome = build(builder, entries, QStringLiteral("C"), [&] { return signedIn; });
  // The build is tolerant, yet a lost session ends it as a whole instead of becoming the failure
  // of one file.
  EXPECT_EQ(outcome.error, u"登录状态已变化，已停止下载。");
  EXPECT_FALSE(signedIn);
  // The first file had been cached by then; it is dropped too, because the session it was fetched
  // with is no longer valid.
  EXPECT_EQ(builder.cachedFileCount(), 0);
  expectNothingLeft();
}

TEST_F(CourseArchiveBuilderTest, CancelAbortsTheRequestInFlightAndIsFinal) {
  const QString hanging = QStringLiteral("/pluginfile.php/10/hang.pdf");
  platform.setCourseFileScript(hanging, [](const FakeHttpRequest&, int) {
    return std::optional<FakeResponse>(FakeResponse::hang());
  });
  CourseArchiveBuilder builder(true, options());
  bool resetRefused = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // Waits until the request has reached the server, so that it is really in flight, and does
    // nothing on the ticks after the cancel.
    if (platform.courseFileHits(hanging) != 1 || builder.isCancelled()) return;
    try {
      // Has to come before the cancel, while the build is plainly active; the refusal is stored
      // here and checked at the end, outside the timer callback.
      builder.resetArchiveBuild();
    } catch (const StateError& error) {
      resetRefused = error.text() == u"Cannot reset an active archive build.";
    }
    builder.cancelArchiveBuild();
  });
  watch.start(5);
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = build(builder, {entryFor(hanging)});
  EXPECT_EQ(outcome.error, u"下载已取消。");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));  // not the 10 s head time-out
  expectNothingLeft();

  // The same builder with a file that would be served normally: it must refuse without sending a
  // request.
  const Outcome again = build(builder, {file(QStringLiteral("/pluginfile.php/1/a.pdf"), "%PDF")});
  EXPECT_EQ(again.error, u"下载已取消。");
  EXPECT_EQ(platform.courseFileHits(QStringLiteral("/pluginfile.php/1/a.pdf")), 0);
  EXPECT_TRUE(resetRefused);
}

// The screen that owned the builder goes while a body streams: the build ends cancelled and the files it
// had already fetched go with it.
TEST_F(CourseArchiveBuilderTest, ABuilderDestroyedMidDownloadLeavesNothing) {
  const QString slow = QStringLiteral("/pluginfile.php/8/slow.bin");
  QList<QByteArray> chunks;
  for (int i = 0; i < 40; ++i) chunks << QByteArray(1024, 's');
  platform.setCourseFileScript(slow, [&](const FakeHttpRequest&, int) {
    return std::optional<FakeResponse>(FakeResponse::chunked(chunks, std::chrono::milliseconds(25)));
  });
  const QList<CourseFileEntry> entries{file(QStringLiteral("/pluginfile.php/9/first.pdf"), "%PDF first"), entryFor(slow)};
  // Held by pointer so that the timer below can destroy it while build() is still waiting.
  auto builder = std::make_unique<CourseArchiveBuilder>(true, options());
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // The first file accounts for two progress reports, so at this point it is on disk and the
    // second is streaming. After the reset the null check ends the polling.
    if (builder && platform.courseFileHits(slow) == 1 && progressSeen.size() >= 2) builder.reset();
  });
  watch.start(5);
  const Outcome outcome = build(*builder, entries);
  EXPECT_FALSE(builder);
  EXPECT_EQ(outcome.error, u"下载已取消。");
  expectNothingLeft();
}

// 512 MiB in all pass; one byte more fails, while streaming a body of no announced length and before reading
// one whose announced length is too long. The big file streams once: the tolerant builder's cache keeps it
// across the partial packs.
TEST_F(CourseArchiveBuilderTest, TheWholePackStopsAt512MiB) {
  const QString head = QStringLiteral("/pluginfile.php/21/head.bin");
  const QString big = QStringLiteral("/pluginfile.php/20/big.bin");
  const QString extra = QStringLiteral("/pluginfile.php/22/extra.bin");
  const QString tail = QStringLiteral("/pluginfile.php/23/tail.bin");
  platform.putCourseFile(head, "a", "application/octet-stream");
  // With the one byte of head.bin, this leaves exactly one byte of the limit.
  platform.putGeneratedCourseFile(big, kCourseArchiveByteLimit - 2, "application/octet-stream");
  const auto answer = [&](const QString& path, std::optional<FakeResponse> response) {
    platform.setCourseFileScript(path, [response](const FakeHttpRequest&, int) { return response; });
  };
  // Chunked framing: no Content-Length to refuse up front.
  const auto unannounced = [](QList<QByteArray> chunks) {
    return FakeResponse::chunked(chunks, std::chrono::milliseconds(20), "application/octet-stream");
  };
  // The two 404s keep the packs partial, and only a partial pack keeps the cache that saves
  // streaming the big file again.
  answer(extra, FakeResponse::text(404, "gone"));
  answer(tail, FakeResponse::text(404, "gone"));
  const QList<CourseFileEntry> entries{entryFor(head), entryFor(big), entryFor(extra), entryFor(tail)};
  // Half a gibibyte is streamed, written, compressed and tested, which does not fit into the usual
  // 60 s.
  const auto limit = std::chrono::seconds(240);
  CourseArchiveBuilder builder(true, options());
  Outcome outcome = build(builder, entries, QStringLiteral("C"), [] { return true; }, limit);
  ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
  // 1 + (limit - 2) = limit - 1.
  EXPECT_EQ(outcome.result->byteCount, kCourseArchiveByteLimit - 1);
  EXPECT_EQ(builder.cachedFileCount(), 2);
  QFile::remove(outcome.result->path);

  // The last byte of the budget arrives unannounced: exactly 512 MiB pass.
  answer(tail, unannounced({"z"}));
  outcome = build(builder, entries, QStringLiteral("C"), [] { return true; }, limit);
  ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
  EXPECT_EQ(outcome.result->byteCount, kCourseArchiveByteLimit);
  ASSERT_EQ(outcome.result->failures.size(), 1);
  // entries[2] is the extra file, still answering 404. That keeps this pack partial as well, and
  // the cache alive for the next build.
  EXPECT_EQ(outcome.result->failures[0].entry.url, entries[2].url);
  EXPECT_TRUE(unzipTests(outcome.result->path));
  QFile::remove(outcome.result->path);

  // One byte left for the extra file, whose unannounced body brings two: refused while it streams.
  answer(extra, unannounced({"x", "y"}));
  const int extraHits = platform.courseFileHits(extra);
  outcome = build(builder, entries, QStringLiteral("C"), [] { return true; }, limit);
  EXPECT_EQ(outcome.error, u"课程文件总大小超过 512 MB。");
  EXPECT_TRUE(outcome.abortAll);
  // One further hit only: exceeding the limit is not a transient failure, so even the tolerant
  // builder does not retry it.
  EXPECT_EQ(platform.courseFileHits(extra), extraHits + 1);
  // Still the single request from the first of the three builds.
  EXPECT_EQ(platform.courseFileHits(big), 1);
  // Exceeding the limit ends the build with an error and not as a partial pack, so the cached
  // files are deleted.
  EXPECT_EQ(builder.cachedFileCount(), 0);
  expectNothingLeft();

  // One byte more before the big file: its announced length is refused unread.
  platform.putCourseFile(head, "abc", "application/octet-stream");
  // 3 + (limit - 2) = limit + 1. A failed build, unlike a cancelled one, leaves the builder
  // usable.
  outcome = build(builder, {entryFor(head), entryFor(big)}, QStringLiteral("C"), [] { return true; }, limit);
  EXPECT_EQ(outcome.error, u"课程文件总大小超过 512 MB。");
  EXPECT_TRUE(outcome.abortAll);
  // The cache is empty again, so the big file is requested a second time; its length is known only
  // from the head of that answer.
  EXPECT_EQ(platform.courseFileHits(big), 2);
  expectNothingLeft();
}

}  // namespace
}  // namespace zota
