/*
 * Exercises the directory cache over a fake HTTPS server, a temporary support folder and a
 * hand-driven clock, so that 300 s of ageing needs no real waiting. A test scripts the server's
 * answers, makes a cache, sends requests and then compares bodies, the server's request count, the
 * stored files and `revision`. An answer can arrive while a refresh is still running, so tests
 * wait for the request to arrive and for the downloads in flight to drop to zero before they check
 * what the refresh changed.
 */
#include "app/campus/directory/public_directory_http_cache.h"

#include "app/base/errors.h"
#include "app/base/sha256.h"
#include "app/campus/directory/directory_test_support.h"
#include "app/net/http_error.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpsServer;
using testing::FakeResponse;
using testing::runTask;
using testing::waitUntil;

const QString kTeachers = QStringLiteral("/v1/directory/public/teachers");
const QString kContacts = QStringLiteral("/v1/directory/public/contacts");

// The smallest body the cache accepts. The marker makes two downloads differ, which is what moves
// `revision` and shows which download an answer came from.
QByteArray itemsBody(const QByteArray& marker) { return R"({"items":[],"marker":")" + marker + R"("})"; }

// A directory body of exactly `size` bytes.
QByteArray paddedBody(qint64 size) {
  // The opening takes 19 bytes and the closing 2, so `size` must be at least 21. For 4,194,304
  // bytes the padding is 4,194,283 characters, and the result is valid JSON, leaving its length as
  // the one thing under test.
  QByteArray body = R"({"items":[],"pad":")";
  body += QByteArray(size - body.size() - 2, 'x');
  body += "\"}";
  return body;
}

// Turns a thrown Error into its text, so that table rows can compare failures as strings.
// Exceptions of other types pass through and fail the test.
QString failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const Error& error) {
    return error.text();
  }
  return QStringLiteral("(no failure)");
}

class DirectoryCacheTest : public ::testing::Test {
 protected:
  // Caches made within one test share the folder and the clock but start with empty memory, so
  // making a second one acts as a restart that finds the earlier files.
  std::unique_ptr<PublicDirectoryHttpCache> makeCache() {
    return testing::makeTestDirectoryCache(folder.path(), clock, 1500ms);
  }

  // Runs the event loop until the answer is there. A background refresh started by the same call
  // may still be running on return.
  HttpResult get(PublicDirectoryHttpCache& cache, const QString& pathAndQuery, HttpHeaders headers = {},
                 QByteArray method = "GET") {
    HttpRequest request(std::move(method), server.url(pathAndQuery));
    request.headers = std::move(headers);
    return runTask(cache.send(std::move(request)));
  }

  // Counts finished copies: a leftover ".tmp" file does not match the filter, and a missing folder
  // gives 0.
  int storedFiles() const {
    return int(QDir(folder.filePath(QStringLiteral("public-directory-v1")))
                   .entryList({QStringLiteral("*.json")}, QDir::Files)
                   .size());
  }

  // Plants a file copy as if an earlier run had stored it. The URL has to be spelled as the cache
  // spells its key, or the file lands under another hash and is never found. A failed ASSERT here
  // leaves this helper, not the calling test.
  void writeStoredFile(PublicDirectoryHttpCache& cache, const QString& pathAndQuery, const QByteArray& bytes) {
    const QString path = cache.filePathFor(server.url(pathAndQuery).toString(QUrl::FullyEncoded));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  // The caches are locals of the test bodies, so they are destroyed before the folder, clock and
  // server they use.
  QTemporaryDir folder;
  FakeClock clock;
  FakeHttpsServer server;
};

TEST(DirectoryCacheRules, WhichRequestsAreCached) {
  struct Row {
    QByteArray method;
    QString url;
    // The name of one extra header, sent with the value "x"; empty means no extra header.
    QByteArray header;
    bool cacheable;
  };
  // The refused rows mostly change one thing in an accepted request: a trailing slash, a cut path,
  // plain http, user information (even an empty one before the "@"), a credential header or the
  // method. "COOKIE" shows that header names are matched without regard to case, "get" that the
  // method is not.
  const std::vector<Row> rows = {
      {"GET", "https://api.test/v1/directory/public/organizations", {}, true},
      {"GET", "https://api.test/v1/directory/public/teachers?q=a&offset=0&limit=20", {}, true},
      {"GET", "https://api.test:8443/v1/directory/public/contacts", "Accept", true},
      {"GET", "https://api.test/v1/directory/public/contacts/", {}, false},
      {"GET", "https://api.test/v1/directory/public/contact", {}, false},
      {"GET", "https://api.test/v1/directory/public", {}, false},
      {"GET", "http://api.test/v1/directory/public/contacts", {}, false},
      {"GET", "https://user@api.test/v1/directory/public/contacts", {}, false},
      {"GET", "https://@api.test/v1/directory/public/contacts", {}, false},
      {"GET", "https://api.test/v1/directory/public/contacts", "Authorization", false},
      {"GET", "https://api.test/v1/directory/public/contacts", "COOKIE", false},
      {"POST", "https://api.test/v1/directory/public/contacts", {}, false},
      {"get", "https://api.test/v1/directory/public/contacts", {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE((row.method + " " + row.url.toUtf8() + " " + row.header).toStdString());
    HttpRequest request(row.method, QUrl(row.url));
    if (!row.header.isEmpty()) request.setHeader(row.header, "x");
    EXPECT_EQ(PublicDirectoryHttpCache::isCacheableDirectoryRequest(request), row.cacheable);
  }
}

TEST_F(DirectoryCacheTest, AnswersFromMemoryAndRevalidatesAfterFiveMinutes) {
  server.route("GET", kContacts).respondInOrder({FakeResponse::json(itemsBody("a")), FakeResponse::json(itemsBody("a")),
                                                 FakeResponse::json(itemsBody("b"))});
  auto cache = makeCache();
  EXPECT_EQ(get(*cache, kContacts).body, itemsBody("a"));
  EXPECT_EQ(cache->revision(), 1);
  // At 299 s the copy is still fresh, so the request count stays at 1.
  clock.advance(299s);
  EXPECT_EQ(get(*cache, kContacts).body, itemsBody("a"));
  EXPECT_EQ(server.requestCount(), 1);

  // Now 301 s after the download: the copy answers and a refresh starts in the background.
  clock.advance(2s);
  EXPECT_EQ(get(*cache, kContacts).statusCode, 200);
  ASSERT_TRUE(server.waitForRequests(2));
  // The server seeing the request does not mean that the cache has handled the answer, so
  // `revision` is read after the download has ended.
  ASSERT_TRUE(waitUntil([&] { return cache->downloadsInFlight() == 0; }));
  EXPECT_EQ(cache->revision(), 1) << "the same body again";
  // The age counts from the last refresh, made at 301 s, so another 301 s are needed to make the
  // copy stale again.
  clock.advance(301s);
  EXPECT_EQ(get(*cache, kContacts).body, itemsBody("a")) << "the copy answers while the refresh runs";
  ASSERT_TRUE(waitUntil([&] { return cache->revision() == 2; }));
  EXPECT_EQ(get(*cache, kContacts).body, itemsBody("b"));
  EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(DirectoryCacheTest, ConcurrentRequestsShareOneDownload) {
  // The delay keeps the first download open while the second request is made; without it the
  // second might simply be answered from memory.
  server.route("GET", kTeachers).respond(FakeResponse::json(itemsBody("t")).withHeadersDelay(200ms));
  auto cache = makeCache();
  QCoro::Task<HttpResult> first = cache->send(HttpRequest("GET", server.url(kTeachers + "?offset=0&limit=5")));
  QCoro::Task<HttpResult> second = cache->send(HttpRequest("GET", server.url(kTeachers + "?offset=0&limit=5")));
  const HttpResult a = runTask(std::move(first));
  const HttpResult b = runTask(std::move(second));
  EXPECT_EQ(server.requestCount(), 1);
  EXPECT_EQ(a.statusCode, b.statusCode);
  EXPECT_EQ(a.body, b.body);
  // Another query is another entry and another file.
  get(*cache, kTeachers + "?offset=0&limit=6");
  EXPECT_EQ(cache->memoryEntryCount(), 2);
  EXPECT_EQ(storedFiles(), 2);
}

TEST_F(DirectoryCacheTest, AFileCopyAnswersAfterARestartAndIsRevalidatedOnce) {
  struct Row {
    QByteArray network;
    // Expected after the refresh: 0 when the network repeats the file's body, 1 when it differs.
    // Loading the file does not count as a change.
    int revision;
  };
  for (const Row& row : {Row{itemsBody("old"), 0}, Row{itemsBody("new"), 1}}) {
    SCOPED_TRACE(row.network.toStdString());
    server.clearRoutes();
    server.clearRequests();
    server.route("GET", kContacts).respond(FakeResponse::json(row.network));
    auto cache = makeCache();
    // Must be rewritten for each row, because the previous row's refresh has stored its own body
    // in the shared folder.
    writeStoredFile(*cache, kContacts, itemsBody("old"));
    const HttpResult answer = get(*cache, kContacts);
    EXPECT_EQ(answer.body, itemsBody("old"));
    // The planted file holds nothing but the body, so the cache supplies this header itself.
    EXPECT_EQ(answer.header("content-type"), "application/json; charset=utf-8");
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(waitUntil([&] { return cache->downloadsInFlight() == 0; }));
    EXPECT_EQ(cache->revision(), row.revision);
    get(*cache, kContacts);
    // The clock has not moved since the refresh, so the second request adds no download.
    EXPECT_EQ(server.requestCount(), 1);
  }
}

TEST_F(DirectoryCacheTest, BrokenFilesAreNotUsed) {
  // In order: a byte that cannot occur in UTF-8, JSON cut short, valid JSON one byte over the
  // limit, and an empty file. Each has to count as no copy, which makes the caller wait for the
  // network body.
  const std::vector<QByteArray> files = {QByteArray("{\"items\": [\xff]}"), QByteArray("{\"items\": ["),
                                         paddedBody(PublicDirectoryHttpCache::kMaxBodyBytes + 1), QByteArray()};
  for (const QByteArray& bytes : files) {
    SCOPED_TRACE(bytes.left(20).toStdString());
    server.clearRoutes();
    server.route("GET", kContacts).respond(FakeResponse::json(itemsBody("net")));
    auto cache = makeCache();
    writeStoredFile(*cache, kContacts, bytes);
    EXPECT_EQ(get(*cache, kContacts).body, itemsBody("net"));
  }
}

// A process killed while storing a copy leaves the old file with a cut ".tmp" beside it: the old copy
// answers, and the next store replaces both.
TEST_F(DirectoryCacheTest, AStoreCutShortLeavesTheOldCopyUsable) {
  server.route("GET", kContacts).respond(FakeResponse::json(itemsBody("new")));
  auto cache = makeCache();
  writeStoredFile(*cache, kContacts, itemsBody("old"));
  const QString path = cache->filePathFor(server.url(kContacts).toString(QUrl::FullyEncoded));
  QFile cut(path + QStringLiteral(".tmp"));
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  cut.write(itemsBody("new").left(5));
  // Closing flushes the five bytes to disk before the cache gets to write beside them.
  cut.close();
  EXPECT_EQ(get(*cache, kContacts).body, itemsBody("old"));
  ASSERT_TRUE(server.waitForRequests(1));
  ASSERT_TRUE(waitUntil([&] { return cache->downloadsInFlight() == 0; }));
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
  QFile stored(path);
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(stored.readAll(), itemsBody("new"));
}

TEST_F(DirectoryCacheTest, BodyLimitAndShapes) {
  struct Row {
    const char* label;
    FakeResponse answer;
    QString failure;  // empty: the answer comes back
    // Compared only when `failure` is empty; the failing rows carry 0 as a filler.
    int status;
    bool stored;
  };
  // The limit is inclusive. A list key must hold an array, and one of the two keys is enough.
  // Statuses such as 409, 304 and 302 reach the caller as ordinary answers but leave nothing
  // behind, while a bad 200 body or a stall becomes an Error.
  const std::vector<Row> rows = {
      {"exactly 4 MiB", FakeResponse::json(paddedBody(PublicDirectoryHttpCache::kMaxBodyBytes)), {}, 200, true},
      {"one byte more", FakeResponse::json(paddedBody(PublicDirectoryHttpCache::kMaxBodyBytes + 1)),
       QStringLiteral("Directory too large"), 0, false},
      {"a JSON array", FakeResponse::json("[]"), QStringLiteral("Invalid directory"), 0, false},
      {"an object without lists", FakeResponse::json(R"({"items": {}, "organizations": 3})"),
       QStringLiteral("Invalid directory"), 0, false},
      {"organisations", FakeResponse::json(R"({"organizations": []})"), {}, 200, true},
      {"not JSON", FakeResponse::json("{"), QStringLiteral("Invalid JSON"), 0, false},
      {"stale snapshot", FakeResponse::json(R"({"error":"stale"})", 409), {}, 409, false},
      {"not modified", FakeResponse(304), {}, 304, false},
      {"a redirect", FakeResponse::redirect(302, "/v1/directory/public/organizations"), {}, 302, false},
      {"a stall", FakeResponse::hang(), QStringLiteral("Request took too long"), 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    server.clearRoutes();
    server.clearRequests();
    server.route("GET", kTeachers).respond(row.answer);
    // Without this the file stored by an accepted row would answer the next one, and its network
    // answer would not decide the result.
    QDir(folder.filePath(QStringLiteral("public-directory-v1"))).removeRecursively();
    auto cache = makeCache();
    // Stays empty when `get` throws, which tells a failure from an answer.
    std::optional<HttpResult> answer;
    const QString failure = failureOf([&] { answer = get(*cache, kTeachers); });
    if (!row.failure.isEmpty()) {
      EXPECT_EQ(failure, row.failure);
    } else {
      ASSERT_TRUE(answer) << failure.toStdString();
      EXPECT_EQ(answer->statusCode, row.status);
    }
    // Memory, file and `revision` move together: a kept body changes each of them by one, a
    // refused one none.
    EXPECT_EQ(cache->memoryEntryCount(), row.stored ? 1 : 0);
    EXPECT_EQ(storedFiles(), row.stored ? 1 : 0);
    EXPECT_EQ(cache->revision(), row.stored ? 1 : 0);
    EXPECT_EQ(server.requestCount(), 1) << "no redirect is followed";
  }
}

TEST_F(DirectoryCacheTest, SixtyFiveUrlsKeepTheNewestSixtyFour) {
  server.route("GET", kTeachers).respond(FakeResponse::json(itemsBody("t")));
  auto cache = makeCache();
  for (int i = 0; i < 65; ++i) {
    get(*cache, kTeachers + QStringLiteral("?offset=%1&limit=10").arg(i));
    // Files are ordered by modification time, which has a coarse step on some file systems.
    const QString path = cache->filePathFor(server.url(kTeachers + QStringLiteral("?offset=%1&limit=10").arg(i)).toString());
    QFile file(path);
    // ReadWrite keeps the contents, whereas WriteOnly alone would truncate the stored body. The
    // file must be open for its time to be set.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Gives offset 0 a time 100 s back and offset 64 one 36 s back, so the order is clear and a
    // file stored later is newer than them all.
    file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(i - 100), QFileDevice::FileModificationTime);
  }
  // Offsets 1 to 64 remain. Fetching offset 0 again is request 66, and storing it pushes out
  // offset 1, now the oldest.
  EXPECT_EQ(cache->memoryEntryCount(), 64);
  get(*cache, kTeachers + QStringLiteral("?offset=0&limit=10"));  // the oldest went: a download again
  EXPECT_EQ(server.requestCount(), 66);
  EXPECT_EQ(storedFiles(), 64);
  EXPECT_FALSE(QFile::exists(cache->filePathFor(server.url(kTeachers + "?offset=1&limit=10").toString())));
}

TEST_F(DirectoryCacheTest, AFailedRefreshCountsAsAFetchAndKeepsTheCopy) {
  server.route("GET", kContacts).respondInOrder({FakeResponse::json(itemsBody("a")), FakeResponse(503)});
  auto cache = makeCache();
  get(*cache, kContacts);
  clock.advance(301s);
  EXPECT_EQ(get(*cache, kContacts).body, itemsBody("a"));
  ASSERT_TRUE(server.waitForRequests(2));
  ASSERT_TRUE(waitUntil([&] { return cache->downloadsInFlight() == 0; }));
  // 501 s after the good download but 200 s after the failed refresh, so no new attempt is due.
  clock.advance(200s);
  EXPECT_EQ(get(*cache, kContacts).body, itemsBody("a"));
  // A refresh would run in the background, so pending events get a turn before the requests are
  // counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(server.requestCount(), 2);
  EXPECT_EQ(cache->revision(), 1);
}

TEST_F(DirectoryCacheTest, OtherRequestsPassThroughAndAreNeverKept) {
  server.route("", kContacts + "/").respond(FakeResponse::json(itemsBody("p")));
  server.route("", kContacts).respond(FakeResponse::json(itemsBody("p")));
  auto cache = makeCache();
  // The second round shows that nothing was kept: three requests in each of two rounds all reach
  // the server, giving 6.
  for (int round = 0; round < 2; ++round) {
    get(*cache, kContacts + "/");
    get(*cache, kContacts, {{"Authorization", "Bearer x"}});
    get(*cache, kContacts, {}, "POST");
  }
  EXPECT_EQ(server.requestCount(), 6);
  EXPECT_EQ(cache->memoryEntryCount(), 0);
  EXPECT_EQ(storedFiles(), 0);
  // The URL is refused before anything is sent, so the count below is still 6.
  EXPECT_THROW(runTask(cache->forceFetchDirectoryUrl(server.url(kContacts + "/"))), ArgumentError);
  EXPECT_EQ(server.requestCount(), 6);
}

TEST_F(DirectoryCacheTest, ForcedFetchBypassesTheCopy) {
  server.route("GET", kContacts).respondInOrder({FakeResponse::json(itemsBody("a")), FakeResponse::json(itemsBody("b"))});
  auto cache = makeCache();
  get(*cache, kContacts);
  // The clock has not moved, so a plain request would get "a" from memory. The forced one brings
  // "b", which also replaces the copy and raises `revision` to 2.
  const HttpResult forced = runTask(cache->forceFetchDirectoryUrl(server.url(kContacts)));
  EXPECT_EQ(forced.body, itemsBody("b"));
  EXPECT_EQ(cache->revision(), 2);
}

}  // namespace
}  // namespace zota
