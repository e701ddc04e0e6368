/*
 * Runs the client against a fake HTTPS server and checks the requests it sends, the retries it
 * makes and the records or failure texts that come back. The fixture mounts a fake directory on
 * the server, and a test may queue answers that replace the directory's own. Clients made in one
 * test share one cache, so a repeated URL may be answered without a request; the tests vary the
 * query, force a refresh or discard the cache where they count requests. Retry pauses go to a
 * recorder and are compared as numbers.
 */
#include "app/campus/directory/back_end_directory_client.h"

#include "app/campus/directory/directory_readers.h"
#include "app/campus/directory/directory_test_support.h"
#include "testing/campus/fake_public_directory.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpsServer;
using testing::FakeResponse;
using testing::PauseRecorder;
using testing::runTask;
using testing::campus::DirectoryJson;
using testing::campus::FakePublicDirectory;

// The assets of the source tree, so the expectations about single units below depend on the
// content of the real directory file.
const QString kAssets = QStringLiteral(ZOTA_SOURCE_DIR "/assets");

QByteArray jsonBytes(const DirectoryJson& value) {
  const std::string text = value.dump();
  return QByteArray(text.data(), qsizetype(text.size()));
}

// Turns the outcome of a call into one text that a table row can hold. The prefix "other: " tells
// an error of another type from a PublicDirectoryException. The stale flag is written only for the
// latter, so callers set it to false first; exceptions outside both types go through and fail the
// test.
QString clientFailure(const std::function<void()>& run, bool* stale = nullptr) {
  try {
    run();
  } catch (const PublicDirectoryException& error) {
    if (stale) *stale = error.stale();
    return error.text();
  } catch (const Error& error) {
    return QStringLiteral("other: ") + error.text();
  }
  return QStringLiteral("(no failure)");
}

class DirectoryClientTest : public ::testing::Test {
 protected:
  DirectoryClientTest() { directory.mount(server); }

  // The cache is built by the first call and kept for later ones, so a test can use it directly
  // only after making a client. No attemptTimer is set, which leaves the attempt limits on the
  // system sleeper while the retry pauses go to the recorder.
  std::unique_ptr<BackEndDirectoryClient> makeClient(QString assets = kAssets) {
    if (!cache) cache = testing::makeTestDirectoryCache(folder.path(), clock, 400ms);
    BackEndDirectoryClient::Options options;
    options.cache = cache.get();
    options.assetsFolder = std::move(assets);
    options.baseUrl = server.baseUrl().toString();
    options.sleeper = &pauses;
    return std::make_unique<BackEndDirectoryClient>(std::move(options));
  }

  QList<DirectoryOrganization> assetOrganizations() const {
    return parseOrganizationsDocument(readDirectoryAssetText(kAssets));
  }

  int teacherRequests() const { return directory.requestCount(FakePublicDirectory::teachersPath); }

  // The order matters at the end of a test: members are destroyed from last to first, so the cache
  // goes before the server, the clock and the folder it was built with.
  QTemporaryDir folder;
  FakeClock clock;
  PauseRecorder pauses;
  FakeHttpsServer server;
  FakePublicDirectory directory{QStringLiteral("www.campus.test")};
  std::unique_ptr<PublicDirectoryHttpCache> cache;
};

// Tests both sides of each limit: 80 and 81 characters of q, 160 and 161 of unit, page sizes 0, 1,
// 100 and 101, and offset -1. The row with spaces is 84 characters long but 80 after trimming, so
// it is sent.
TEST_F(DirectoryClientTest, TeacherArgumentsAreCheckedBeforeAnyRequest) {
  struct Row {
    int limit;
    int offset;
    QString q;
    QString unit;
    bool sent;
  };
  const QString invalid = QStringLiteral("师资目录请求参数无效。");
  const std::vector<Row> rows = {
      {20, 0, QString(80, u'张'), {}, true},
      {20, 0, QStringLiteral("  ") + QString(80, u'a') + QStringLiteral("  "), {}, true},
      {20, 0, QString(81, u'a'), {}, false},
      {20, 0, {}, QString(160, u'院'), true},
      {20, 0, {}, QString(161, u'院'), false},
      {0, 0, {}, {}, false},
      {1, 0, {}, {}, true},
      {100, 0, {}, {}, true},
      {101, 0, {}, {}, false},
      {20, -1, {}, {}, false},
  };
  auto client = makeClient();
  for (const Row& row : rows) {
    SCOPED_TRACE(QStringLiteral("limit %1 offset %2 q %3 unit %4")
                     .arg(row.limit).arg(row.offset).arg(row.q.size()).arg(row.unit.size()).toStdString());
    const int before = server.requestCount();
    const QString failure = clientFailure(
        [&] { runTask(client->loadTeacherPage(row.limit, row.offset, {.q = row.q, .unit = row.unit})); });
    // Only the argument error matters here; a sent row may end in any other way. The five sent
    // rows have different URLs, so the shared cache cannot answer one with the copy of another and
    // the count of one request holds.
    EXPECT_EQ(failure == invalid, !row.sent) << failure.toStdString();
    EXPECT_EQ(server.requestCount() - before, row.sent ? 1 : 0);
  }
}

// Without a query only offset and limit are sent. In the second call the outer spaces are trimmed,
// the inner one becomes %20 and the plus sign %2B, and the snapshot version stands between the
// unit and the offset.
TEST_F(DirectoryClientTest, QueryOrderAndEncoding) {
  auto client = makeClient();
  runTask(client->loadTeacherPage(20, 0));
  EXPECT_EQ(server.lastRequest().rawQuery, "offset=0&limit=20");
  runTask(client->loadTeacherPage(5, 10, {.q = QStringLiteral(" 张 三+ "), .unit = QStringLiteral("科技学院"),
                                          .snapshot_version = directory.snapshotVersion()}));
  EXPECT_EQ(server.lastRequest().rawQuery,
            "q=%E5%BC%A0%20%E4%B8%89%2B&unit=%E7%A7%91%E6%8A%80%E5%AD%A6%E9%99%A2&snapshot_version=snapshot-1&offset=10&limit=5");
}

TEST_F(DirectoryClientTest, SearchesTheDemoStaffPageByPage) {
  auto client = makeClient();
  // The unit has 12 people, so pages of 10 hold 10 and then 2. The second request names the
  // snapshot of the first, which ties both pages to the same state of the directory.
  const DirectoryTeacherPage first = runTask(client->loadTeacherPage(10, 0, {.unit = QStringLiteral("科技学院")}));
  EXPECT_EQ(first.items.size(), 10);
  EXPECT_EQ(first.total, 12);
  ASSERT_TRUE(first.sync);
  const QString snapshot = first.sync->version;
  const DirectoryTeacherPage second =
      runTask(client->loadTeacherPage(10, 10, {.unit = QStringLiteral("科技学院"), .snapshot_version = snapshot}));
  EXPECT_EQ(second.items.size(), 2);
  EXPECT_EQ(second.offset, 10);

  // After this the old version is answered with 409. The request repeats the URL of the second
  // page, so forceRefresh is needed to get past the copy the cache may hold.
  directory.advanceSnapshot();
  bool stale = false;
  EXPECT_EQ(clientFailure([&] {
              runTask(client->loadTeacherPage(10, 10, {.unit = QStringLiteral("科技学院"), .snapshot_version = snapshot,
                                                       .forceRefresh = true}));
            }, &stale),
            QStringLiteral("师资目录已更新，请重新加载"));
  EXPECT_TRUE(stale);
  EXPECT_TRUE(pauses.pauses.empty()) << "409 is not retried";
}

// Each row gives the answers in the order the server sends them and what must follow: the failure
// text, the number of requests and the pauses between them. Three attempts have two pauses, 300 ms
// and 900 ms; a status such as 404, 304 or 302 ends the call after one request.
TEST_F(DirectoryClientTest, TeacherStatusesAndRetries) {
  struct Row {
    const char* label;
    QList<FakeResponse> answers;
    QString failure;  // empty: a page
    int requests;
    std::vector<std::chrono::milliseconds> pauses;
  };
  // Has no sync member, which the reader accepts as a page without a snapshot.
  const DirectoryJson page{{"items", DirectoryJson::array()}, {"total", 0}, {"offset", 0}};
  const std::vector<Row> rows = {
      {"503, 503, 200", {FakeResponse(503), FakeResponse(503), FakeResponse::json(jsonBytes(page))}, {}, 3, {300ms, 900ms}},
      {"503 three times", {FakeResponse(503), FakeResponse(503), FakeResponse(503)},
       QStringLiteral("师资目录暂时不可用（HTTP 503）。"), 3, {300ms, 900ms}},
      {"429 then 200", {FakeResponse(429), FakeResponse::json(jsonBytes(page))}, {}, 2, {300ms}},
      {"404", {FakeResponse(404)}, QStringLiteral("师资目录暂时不可用（HTTP 404）。"), 1, {}},
      {"304", {FakeResponse(304)}, QStringLiteral("师资目录暂时不可用（HTTP 304）。"), 1, {}},
      {"a redirect", {FakeResponse::redirect(302, "/elsewhere")}, QStringLiteral("师资目录暂时不可用（HTTP 302）。"), 1, {}},
      {"a JSON array", {FakeResponse::json("[]")}, QStringLiteral("other: Invalid directory"), 1, {}},
      {"an array under items", {FakeResponse::json(R"({"items": [1]})")},
       QStringLiteral("other: Invalid directory list: items"), 1, {}},
      {"stalls", {FakeResponse::hang(), FakeResponse::hang(), FakeResponse::hang()},
       QStringLiteral("师资目录网络连接不稳定，请稍后重试。"), 3, {300ms, 900ms}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Every row queues exactly as many answers as it expects requests, so none is left over for
    // the next row.
    for (const FakeResponse& answer : row.answers) directory.queueAnswer(FakePublicDirectory::teachersPath, answer);
    pauses.pauses.clear();
    const int before = teacherRequests();
    auto client = makeClient();
    std::optional<DirectoryTeacherPage> result;
    const QString failure = clientFailure([&] {
      // The label serves as the search text to give each row its own URL; with the same URL, a
      // page cached by an earlier row could hide the queued answers.
      result = runTask(client->loadTeacherPage(20, 0, {.q = QString::fromUtf8(row.label)}));
    });
    EXPECT_EQ(failure, row.failure.isEmpty() ? QStringLiteral("(no failure)") : row.failure);
    EXPECT_EQ(teacherRequests() - before, row.requests);
    EXPECT_EQ(pauses.pauses, row.pauses);
  }
}

// Compares the completed units with the asset read directly, covering a unit left as served, one
// with staff in both places, one with a member from a web page, and the two that take no staff
// from the asset.
TEST_F(DirectoryClientTest, OrganisationsAreCompletedFromTheAsset) {
  auto client = makeClient();
  const QList<DirectoryOrganization> organizations = runTask(client->loadPublicOrganizations());
  ASSERT_EQ(organizations.size(), 25);
  const QList<DirectoryOrganization> shipped = assetOrganizations();
  // An unknown id gives an empty organisation, so a missing unit shows up as a failed comparison
  // of its fields.
  auto find = [](const QList<DirectoryOrganization>& list, const QString& id) {
    for (const DirectoryOrganization& organization : list)
      if (organization.id == id) return organization;
    return DirectoryOrganization{};
  };
  // A unit the answer lists with its sources is used as it is.
  const DirectoryOrganization listed = find(organizations, QStringLiteral("college-fst"));
  EXPECT_TRUE(listed.services.isEmpty());
  EXPECT_EQ(listed.sources.size(), 1);
  ASSERT_TRUE(listed.sync);
  // A unit without sources gets the asset's services, sources and the staff the answer lacks: not the member
  // taken from a web page, not one the answer lists already.
  auto namesOf = [](const DirectoryOrganization& organization) {
    QStringList names;
    for (const DirectoryPerson& person : organization.staff) names.append(person.name);
    return names;
  };
  const DirectoryOrganization office = find(organizations, QStringLiteral("admin-cs"));
  const DirectoryOrganization officeAsset = find(shipped, QStringLiteral("admin-cs"));
  EXPECT_EQ(office.services, officeAsset.services);
  EXPECT_EQ(office.sources, officeAsset.sources);
  EXPECT_EQ(namesOf(office).count(officeAsset.staff[0].name), 1) << "listed by both";
  EXPECT_EQ(office.staff.size(), 7) << "six served and the asset's own";
  const DirectoryOrganization college = find(organizations, QStringLiteral("college-fad"));
  const DirectoryOrganization collegeAsset = find(shipped, QStringLiteral("college-fad"));
  EXPECT_EQ(namesOf(college), (QStringList{collegeAsset.staff[0].name, collegeAsset.staff[2].name}))
      << "not the member taken from a web page";
  // Two units keep the back end's staff alone.
  for (const QString& id : {QStringLiteral("college-gs"), QStringLiteral("research-ias")}) {
    SCOPED_TRACE(id.toStdString());
    // Leaving out the asset's staff does not stop the rest of the completion: the services still
    // come from the asset.
    const DirectoryOrganization own = find(organizations, id);
    EXPECT_TRUE(own.staff.isEmpty());
    EXPECT_EQ(own.services, find(shipped, id).services);
  }
}

TEST_F(DirectoryClientTest, OrganisationAnswersThatAreUsedAsTheyAre) {
  // Every unit has sources: the asset is not read (this folder has none).
  DirectoryJson answer{{"organizations", DirectoryJson::array()}};
  // The empty sources array is enough: completion asks whether the key is present, not whether it
  // has entries. Reading the asset here would raise FileError, as the folder does not exist.
  answer["organizations"].push_back({{"id", "admin-x"}, {"category", "administration"}, {"name_cn", "新部门"},
                                     {"sources", DirectoryJson::array()}});
  directory.queueAnswer(FakePublicDirectory::organizationsPath, FakeResponse::json(jsonBytes(answer)));
  auto client = makeClient(folder.filePath(QStringLiteral("no-assets")));
  const QList<DirectoryOrganization> used = runTask(client->loadPublicOrganizations());
  ASSERT_EQ(used.size(), 1);
  EXPECT_EQ(used[0].name_cn, QStringLiteral("新部门"));

  // A unit without sources that the asset lacks stays as it is.
  answer["organizations"][0].erase("sources");
  answer["organizations"].push_back({{"id", "admin-ao"}, {"category", "administration"}, {"name_cn", "教务处"}});
  directory.queueAnswer(FakePublicDirectory::organizationsPath, FakeResponse::json(jsonBytes(answer)));
  // Moves the clock far enough for the cache to refresh its copy. The new client uses the same
  // cache but the real assets folder.
  clock.advance(301s);
  auto completing = makeClient();
  runTask(completing->loadPublicOrganizations());  // the copy answers; the refresh brings the new body
  // The refresh runs apart from the load that started it, so without this wait the next load could
  // still get the first body.
  ASSERT_TRUE(testing::waitUntil([&] { return cache->revision() == 2; }));
  const QList<DirectoryOrganization> mixed = runTask(completing->loadPublicOrganizations());
  ASSERT_EQ(mixed.size(), 2);
  EXPECT_TRUE(mixed[0].services.isEmpty());
  EXPECT_TRUE(mixed[0].sources.isEmpty());
  EXPECT_FALSE(mixed[1].sources.isEmpty());
}

// Covers bad statuses, bodies the readers reject and a body one byte over the size limit. All must
// give exactly the asset's list, and only the 500 row is retried.
TEST_F(DirectoryClientTest, OrganisationFailuresGiveTheAsset) {
  struct Row {
    const char* label;
    QList<FakeResponse> answers;
    int requests;
  };
  const std::vector<Row> rows = {
      {"304", {FakeResponse(304)}, 1},
      {"404", {FakeResponse(404)}, 1},
      {"500 three times", {FakeResponse(500), FakeResponse(500), FakeResponse(500)}, 3},
      {"an unknown category", {FakeResponse::json(R"({"organizations": [{"id": "a", "category": "club", "sources": []}]})")}, 1},
      {"a number in phones",
       {FakeResponse::json(R"({"organizations": [{"id": "a", "category": "college", "phones": [853], "sources": []}]})")}, 1},
      {"organizations as an object", {FakeResponse::json(R"({"organizations": {}, "items": []})")}, 1},
      {"a JSON array", {FakeResponse::json("[]")}, 1},
      {"over 4 MiB", {FakeResponse::oversized(PublicDirectoryHttpCache::kMaxBodyBytes + 1, "application/json")}, 1},
  };
  const QList<DirectoryOrganization> asset = assetOrganizations();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Both the cache object and its folder are removed, so that an answer kept from the row before
    // cannot replace the request being counted. The client of that row is already destroyed, so
    // nothing still points to the old cache.
    cache.reset();
    QDir(folder.filePath(QStringLiteral("public-directory-v1"))).removeRecursively();
    for (const FakeResponse& answer : row.answers) directory.queueAnswer(FakePublicDirectory::organizationsPath, answer);
    const int before = directory.requestCount(FakePublicDirectory::organizationsPath);
    auto client = makeClient();
    EXPECT_EQ(runTask(client->loadPublicOrganizations()), asset);
    EXPECT_EQ(directory.requestCount(FakePublicDirectory::organizationsPath) - before, row.requests);
  }
}

}  // namespace
}  // namespace zota
