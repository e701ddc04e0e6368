#include "app/campus/catalog/campus_catalog_service.h"

#include "app/base/errors.h"
#include "app/net/http_client.h"
#include "testing/campus/fake_campus_catalog.h"
#include "testing/campus/fake_community_service.h"
#include "testing/campus/fake_qx_service.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/image_bytes.h"
#include "testing/test_certificate_authority.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::waitUntil;
using testing::campus::FakeCampusCatalog;
using CatalogJson = nlohmann::ordered_json;

const QString kEntry = QStringLiteral("north-canteen");

template <typename T>
struct Started {
  std::optional<T> value;
  bool failed = false;
  bool done = false;
};

template <typename T>
QCoro::Task<void> finishInto(QCoro::Task<T> task, std::shared_ptr<Started<T>> into) {
  try {
    into->value = co_await std::move(task);
  } catch (const std::exception&) {
    into->failed = true;
  }
  into->done = true;
}

// Runs on without the test waiting, so that several callers can overlap.
template <typename T>
std::shared_ptr<Started<T>> startTask(QCoro::Task<T> task) {
  auto into = std::make_shared<Started<T>>();
  finishInto(std::move(task), into);
  return into;
}

QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<bool> done) {
  co_await std::move(task);
  *done = true;
}

QString hexDigest(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class CampusCatalogServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalog.mount(server);
    community.mount(server);
  }

  std::unique_ptr<CampusCatalogService> makeService(QString baseUrl = {}, std::chrono::milliseconds wait = 3s) {
    CampusCatalogService::Options options;
    options.baseUrl = baseUrl.isEmpty() ? server.baseUrl().toString() : baseUrl;
    options.client = createHttpClient(6, testing::testTlsConfiguration());
    options.applicationSupportFolder = folder.path();
    options.answerWait = wait;
    options.bodyWait = wait;
    auto service = std::make_unique<CampusCatalogService>(options);
    QObject::connect(service.get(), &CampusCatalogService::changed, [this] { ++notifications; });
    return service;
  }

  void setVersion(qint64 version, const char* title = nullptr) {
    CatalogJson document = catalog.catalogDocument();
    document["version"] = version;
    if (title) document["catalog"]["title"]["zh-Hans"] = title;
    catalog.setCatalogDocument(document);
  }

  CatalogJson rankingWith(qint64 version, CatalogJson ids) { return {{"version", version}, {"ids", std::move(ids)}}; }

  CatalogJson allIds() {
    const CatalogJson document = catalog.catalogDocument();
    CatalogJson ids = CatalogJson::array();
    for (const CatalogJson& entry : document["catalog"]["landmarks"]) ids.push_back(entry["id"]);
    return ids;
  }

  static testing::FakeResponse jsonResponse(const CatalogJson& value) {
    return testing::FakeResponse::json(QByteArray::fromStdString(value.dump()));
  }

  qint64 storedVersion(const CampusCatalogService& service) {
    QFile file(QDir(service.cacheFolder()).filePath(QStringLiteral("catalog.json")));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray bytes = file.readAll();
    return CatalogJson::parse(bytes.begin(), bytes.end())["version"].get<qint64>();
  }

  int requestsTo(const QString& path) const { return int(server.requestsTo(path).size()); }

  LandmarkPhoto firstPhoto(const CampusCatalogService& service) { return service.catalog()->landmarks.front().photos.front(); }

  testing::FakeHttpsServer server;
  testing::campus::FakeQxService qx;
  FakeCampusCatalog catalog;
  testing::campus::FakeCommunityService community{qx};
  QTemporaryDir folder;
  int notifications = 0;
};

TEST_F(CampusCatalogServiceTest, AFirstStartWithoutTheBackEndHasNoCatalogAndSaysTheRefreshFailed) {
  auto service = makeService(QStringLiteral("https://127.0.0.1:1"));
  runTask(service->loadCampusCatalog());
  EXPECT_FALSE(service->catalog());
  EXPECT_TRUE(service->lastRefreshFailed());
  EXPECT_FALSE(service->isLoading());
  EXPECT_EQ(notifications, 2);  // the start and the end
  EXPECT_EQ(service->communityGeneration(), 0);
}

TEST_F(CampusCatalogServiceTest, AStoredCopyIsAskedAgainByItsTagAndANotModifiedAnswerKeepsIt) {
  setVersion(7);
  runTask(makeService()->loadCampusCatalog());
  server.clearRequests();

  auto service = makeService();
  notifications = 0;
  runTask(service->loadCampusCatalog());
  ASSERT_TRUE(service->catalog());
  EXPECT_EQ(service->catalog()->version, 7);
  EXPECT_FALSE(service->lastRefreshFailed());
  ASSERT_EQ(requestsTo(FakeCampusCatalog::catalogPath), 1);
  EXPECT_EQ(server.requestsTo(FakeCampusCatalog::catalogPath)[0].header("If-None-Match"), "\"landmarks-7\"");
  EXPECT_EQ(requestsTo(FakeCampusCatalog::rankingPath), 1);
  EXPECT_EQ(service->rankingIds().size(), service->catalog()->landmarks.size());
  EXPECT_EQ(service->communityGeneration(), 1);
  EXPECT_EQ(notifications, 3);  // the stored copy, the start and the end
}

TEST_F(CampusCatalogServiceTest, ALowerVersionIsDroppedAndTheFileKeepsTheHeldOne) {
  setVersion(7);
  auto service = makeService();
  runTask(service->loadCampusCatalog());
  setVersion(5);
  runTask(service->refreshCatalog());
  EXPECT_EQ(service->catalog()->version, 7);
  EXPECT_FALSE(service->lastRefreshFailed());
  EXPECT_EQ(storedVersion(*service), 7);
}

TEST_F(CampusCatalogServiceTest, TheSameVersionWithOtherContentReplacesTheCatalogAndKeepsTheRanking) {
  setVersion(7);
  auto service = makeService();
  runTask(service->loadCampusCatalog());
  const QStringList ranking = service->rankingIds();
  ASSERT_FALSE(ranking.isEmpty());

  setVersion(7, "新标题");
  catalog.queueAnswer(FakeCampusCatalog::catalogPath, testing::FakeResponse::json(catalog.catalogBytes()));
  catalog.queueAnswer(FakeCampusCatalog::rankingPath, testing::FakeResponse(503));
  runTask(service->refreshCatalog());
  EXPECT_EQ(service->catalog()->title.value("zh-Hans"), QStringLiteral("新标题"));
  EXPECT_EQ(service->rankingIds(), ranking);

  setVersion(8);
  catalog.queueAnswer(FakeCampusCatalog::rankingPath, testing::FakeResponse(503));
  runTask(service->refreshCatalog());
  EXPECT_EQ(service->catalog()->version, 8);
  EXPECT_TRUE(service->rankingIds().isEmpty());  // a new version's order is not the old one's
  EXPECT_EQ(storedVersion(*service), 8);
}

TEST_F(CampusCatalogServiceTest, AnOversizeBodyOrARedirectFailsTheRefresh) {
  auto service = makeService();
  catalog.queueAnswer(FakeCampusCatalog::catalogPath,
                      testing::FakeResponse::oversized(CampusCatalogService::kCatalogBytes + 1, "application/json"));
  runTask(service->loadCampusCatalog());
  EXPECT_FALSE(service->catalog());
  EXPECT_TRUE(service->lastRefreshFailed());

  catalog.queueAnswer(FakeCampusCatalog::catalogPath,
                      testing::FakeResponse::redirect(302, server.url(FakeCampusCatalog::catalogPath).toEncoded()));
  runTask(service->loadCampusCatalog());
  EXPECT_FALSE(service->catalog());
  EXPECT_TRUE(service->lastRefreshFailed());
  EXPECT_FALSE(QFile::exists(QDir(service->cacheFolder()).filePath(QStringLiteral("catalog.json"))));

  runTask(service->loadCampusCatalog());
  EXPECT_TRUE(service->catalog());
  EXPECT_FALSE(service->lastRefreshFailed());
}

TEST_F(CampusCatalogServiceTest, AStalledAnswerFailsTheRefreshAfterItsWaitAndKeepsTheHeldCatalog) {
  auto service = makeService({}, 400ms);
  runTask(service->loadCampusCatalog());
  ASSERT_TRUE(service->catalog());
  catalog.queueAnswer(FakeCampusCatalog::catalogPath, testing::FakeResponse::hang());
  runTask(service->loadCampusCatalog());
  EXPECT_TRUE(service->lastRefreshFailed());
  EXPECT_TRUE(service->catalog());
  EXPECT_EQ(service->communityGeneration(), 1);  // only the refresh that did not fail counted
}

TEST_F(CampusCatalogServiceTest, ARankingMustNameEveryEntryOnceForTheHeldVersion) {
  const qint64 version = catalog.catalogDocument()["version"].get<qint64>();
  CatalogJson missing = allIds();
  missing.erase(missing.size() - 1);
  CatalogJson unknown = allIds();
  unknown[0] = "no-such-entry";
  for (const CatalogJson& ranking : {rankingWith(version + 1, allIds()), rankingWith(version, missing),
                                     rankingWith(version, unknown)}) {
    auto service = makeService();
    catalog.queueAnswer(FakeCampusCatalog::rankingPath, jsonResponse(ranking));
    runTask(service->loadCampusCatalog());
    ASSERT_TRUE(service->catalog());
    EXPECT_TRUE(service->rankingIds().isEmpty()) << ranking.dump();
  }
  CatalogJson reversed = allIds();
  std::reverse(reversed.begin(), reversed.end());
  auto service = makeService();
  catalog.queueAnswer(FakeCampusCatalog::rankingPath, jsonResponse(rankingWith(version, reversed)));
  runTask(service->loadCampusCatalog());
  ASSERT_FALSE(service->rankingIds().isEmpty());
  EXPECT_EQ(service->rankingIds().front(), QString::fromStdString(reversed[0].get<std::string>()));
}

TEST_F(CampusCatalogServiceTest, CallersDuringARefreshJoinItAndALaterCallStartsANewOne) {
  auto service = makeService();
  catalog.queueAnswer(FakeCampusCatalog::catalogPath,
                      testing::FakeResponse::json(catalog.catalogBytes()).withHeadersDelay(300ms));
  auto first = std::make_shared<bool>(false);
  auto second = std::make_shared<bool>(false);
  markDone(service->loadCampusCatalog(), first);
  markDone(service->loadCampusCatalog(), second);
  EXPECT_TRUE(service->isLoading());
  ASSERT_TRUE(waitUntil([&] { return *first && *second; }));
  EXPECT_EQ(requestsTo(FakeCampusCatalog::catalogPath), 1);
  runTask(service->loadCampusCatalog());
  EXPECT_EQ(requestsTo(FakeCampusCatalog::catalogPath), 2);
}

TEST_F(CampusCatalogServiceTest, SpotlightsAreCachedByEntryAndCursorAndTheOldestUnreadGoesFirst) {
  auto service = makeService();
  EXPECT_THROW(runTask(service->fetchLandmarkSpotlight(QStringLiteral("Bad Id"), 0)), FormatError);
  EXPECT_EQ(server.requestCount(), 0);

  const LandmarkSpotlight spotlight = runTask(service->fetchLandmarkSpotlight(kEntry, 0));
  EXPECT_TRUE(spotlight.policy.readComments);
  ASSERT_TRUE(spotlight.content);
  EXPECT_TRUE(service->hasCachedSpotlight(kEntry + QStringLiteral(":0")));
  const QString spotlightPath = QStringLiteral("/v2/public/landmarks/") + kEntry + QStringLiteral("/spotlight");
  runTask(service->fetchLandmarkSpotlight(kEntry, 0));
  EXPECT_EQ(requestsTo(spotlightPath), 1);
  runTask(service->fetchLandmarkSpotlight(kEntry, 1));
  EXPECT_EQ(requestsTo(spotlightPath), 2);

  // Fill the cache to its size; reading the first key keeps it, so the second one is the oldest.
  for (int cursor = 2; cursor < CampusCatalogService::kSpotlightCacheSize; ++cursor) {
    runTask(service->fetchLandmarkSpotlight(kEntry, cursor));
  }
  EXPECT_EQ(service->cachedSpotlightCount(), CampusCatalogService::kSpotlightCacheSize);
  runTask(service->fetchLandmarkSpotlight(kEntry, 0));
  runTask(service->fetchLandmarkSpotlight(kEntry, CampusCatalogService::kSpotlightCacheSize));
  EXPECT_EQ(service->cachedSpotlightCount(), CampusCatalogService::kSpotlightCacheSize);
  EXPECT_TRUE(service->hasCachedSpotlight(kEntry + QStringLiteral(":0")));
  EXPECT_FALSE(service->hasCachedSpotlight(kEntry + QStringLiteral(":1")));
}

TEST_F(CampusCatalogServiceTest, EachRefreshMovesTheTilesCursorOnAndEmptiesTheSpotlightCache) {
  auto service = makeService();
  EXPECT_EQ(landmarkSpotlightCursor(service->communityGeneration()), 0);
  runTask(service->fetchLandmarkSpotlight(kEntry, landmarkSpotlightCursor(service->communityGeneration())));
  runTask(service->loadCampusCatalog());
  EXPECT_EQ(service->communityGeneration(), 1);
  EXPECT_EQ(service->cachedSpotlightCount(), 0);
  EXPECT_EQ(landmarkSpotlightCursor(service->communityGeneration()), 0);
  for (int i = 0; i < 4; ++i) runTask(service->loadCampusCatalog());
  EXPECT_EQ(service->communityGeneration(), 5);
  const qint64 cursor = landmarkSpotlightCursor(service->communityGeneration());
  EXPECT_EQ(cursor, 4);
  runTask(service->fetchLandmarkSpotlight(kEntry, cursor));
  EXPECT_TRUE(service->hasCachedSpotlight(kEntry + QStringLiteral(":4")));
  const QList<testing::FakeHttpRequest> asked =
      server.requestsTo(QStringLiteral("/v2/public/landmarks/") + kEntry + QStringLiteral("/spotlight"));
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0].queryItem(QStringLiteral("cursor")), "0");
  EXPECT_EQ(asked[1].queryItem(QStringLiteral("cursor")), "4");
  EXPECT_EQ(landmarkSpotlightCursor(qint64(1) << 40), 2147483647);
}

TEST_F(CampusCatalogServiceTest, TwoCallersShareASpotlightRequestAndOneOverlappingARefreshIsNotCached) {
  auto service = makeService();
  const QString spotlightPath = QStringLiteral("/v2/public/landmarks/") + kEntry + QStringLiteral("/spotlight");
  auto first = startTask(service->fetchLandmarkSpotlight(kEntry, 0));
  auto second = startTask(service->fetchLandmarkSpotlight(kEntry, 0));
  ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
  EXPECT_TRUE(first->value && second->value);
  EXPECT_EQ(requestsTo(spotlightPath), 1);

  // A refresh that ends while a spotlight is on its way empties the caches; the late answer is not kept.
  catalog.queueAnswer(spotlightPath, testing::FakeResponse::json(R"({"policy":{"level":0,"revision":1,"read_comments":true,"read_ratings":true}})")
                                         .withHeadersDelay(800ms));
  auto late = startTask(service->fetchLandmarkSpotlight(kEntry, 5));
  ASSERT_TRUE(server.waitForRequests(server.requestCount() + 1));
  runTask(service->loadCampusCatalog());
  ASSERT_TRUE(waitUntil([&] { return late->done; }));
  EXPECT_TRUE(late->value);
  EXPECT_FALSE(service->hasCachedSpotlight(kEntry + QStringLiteral(":5")));
  EXPECT_EQ(service->cachedSpotlightCount(), 0);
}

TEST_F(CampusCatalogServiceTest, EveryNewPolicyLoadStartsCleanAndItsAnswerDropsNothingMore) {
  auto service = makeService();
  const QString other = QStringLiteral("central-library");
  runTask(service->fetchLandmarkSpotlight(kEntry, 0));
  runTask(service->fetchLandmarkSpotlight(other, 0));
  const CommunityPolicy open = runTask(service->sharedLandmarkFetch(kEntry));
  EXPECT_TRUE(open.readComments);
  EXPECT_FALSE(service->hasCachedSpotlight(kEntry + QStringLiteral(":0")));
  EXPECT_TRUE(service->hasCachedSpotlight(other + QStringLiteral(":0")));

  // Spotlights read while a load is under way stay whatever it answers: open, forbidding or failed.
  const QString policyPath = QStringLiteral("/v2/public/community/policy");
  const std::vector<testing::FakeResponse> answers = {
      testing::FakeResponse::json(R"({"level":0,"revision":1,"read_comments":true,"read_ratings":true})"),
      testing::FakeResponse::json(R"({"level":2,"revision":3,"read_comments":false,"read_ratings":true})"),
      testing::FakeResponse::json(R"({"detail":"unavailable"})", 503)};
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    community.queueAnswer(policyPath, testing::FakeResponse(answers[i]).withHeadersDelay(400ms));
    auto loading = startTask(service->sharedLandmarkFetch(kEntry));
    auto joined = startTask(service->sharedLandmarkFetch(kEntry));
    EXPECT_FALSE(service->hasCachedSpotlight(kEntry + QStringLiteral(":1")));
    runTask(service->fetchLandmarkSpotlight(kEntry, 1));
    ASSERT_TRUE(waitUntil([&] { return loading->done && joined->done; }));
    EXPECT_EQ(loading->failed, i == 2);
    EXPECT_EQ(joined->failed, i == 2);
    if (loading->value) EXPECT_EQ(loading->value->readComments, i == 0);
    EXPECT_TRUE(service->hasCachedSpotlight(kEntry + QStringLiteral(":1")));
    EXPECT_TRUE(service->hasCachedSpotlight(other + QStringLiteral(":0")));
  }
  EXPECT_EQ(requestsTo(policyPath), 4);
}

TEST_F(CampusCatalogServiceTest, APhotoIsKeptOnlyWhenItsBytesAndPictureCheckOut) {
  auto service = makeService();
  runTask(service->loadCampusCatalog());
  const LandmarkPhoto photo = firstPhoto(*service);
  const std::optional<QString> full = runTask(service->loadLandmarkImage(photo, true));
  ASSERT_TRUE(full);
  EXPECT_EQ(QFileInfo(*full).fileName(), photo.id + QStringLiteral("-full.jpg"));
  const std::optional<QString> thumb = runTask(service->loadLandmarkImage(photo, false));
  ASSERT_TRUE(thumb);
  const QString photoPath = FakeCampusCatalog::photosPrefix + photo.id + QStringLiteral("/full");
  runTask(service->loadLandmarkImage(photo, true));
  EXPECT_EQ(requestsTo(photoPath), 1);  // the verified file on disk

  QFile::remove(*full);
  EXPECT_TRUE(runTask(service->loadLandmarkImage(photo, true)));
  EXPECT_EQ(requestsTo(photoPath), 2);

  // A damaged file is fetched again; a full size whose digest is not its id is refused.
  QFile damaged(*full);
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
  damaged.write("not a picture");
  damaged.close();
  catalog.queueAnswer(photoPath, testing::FakeResponse::text(200, catalog.photoBytes(catalog.photoIds().back()), "image/jpeg"));
  EXPECT_FALSE(runTask(service->loadLandmarkImage(photo, true)));
  EXPECT_FALSE(QFile::exists(*full));
}

TEST_F(CampusCatalogServiceTest, APictureTooLargeOrUndecodableGivesNoPhoto) {
  auto service = makeService();
  QImage wide(CampusCatalogService::kMaxImageSide + 1, 10, QImage::Format_RGB32);
  wide.fill(Qt::darkGreen);
  const QByteArray wideBytes = testing::encodedImage(wide, "JPG");
  const QString wideId = hexDigest(wideBytes);
  catalog.queueAnswer(FakeCampusCatalog::photosPrefix + wideId + QStringLiteral("/full"),
                      testing::FakeResponse::text(200, wideBytes, "image/jpeg"));
  EXPECT_FALSE(runTask(service->loadLandmarkImage(LandmarkPhoto{wideId}, true)));

  const QByteArray junk("\xff\xd8\xff\xe0 truncated");
  const QString junkId = hexDigest(junk);
  catalog.queueAnswer(FakeCampusCatalog::photosPrefix + junkId + QStringLiteral("/full"),
                      testing::FakeResponse::text(200, junk, "image/jpeg"));
  EXPECT_FALSE(runTask(service->loadLandmarkImage(LandmarkPhoto{junkId}, true)));
  EXPECT_TRUE(QDir(service->cacheFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).isEmpty());
}

// A JPEG of the size asked for, padded after its end marker (decoders stop there).
QByteArray paddedJpeg(qint64 size, QColor colour = Qt::darkCyan) {
  QImage image(48, 32, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes = testing::encodedImage(image, "JPG");
  if (size > bytes.size()) bytes.append(QByteArray(size - bytes.size(), '\0'));
  return bytes;
}

QByteArray jpegOfSize(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkYellow);
  return testing::encodedImage(image, "JPG");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

TEST_F(CampusCatalogServiceTest, CachedAndDownloadedPhotosAreCheckedBeforeUse) {
  auto service = makeService();
  runTask(service->loadCampusCatalog());
  const QString servedId = firstPhoto(*service).id;
  const QByteArray served = catalog.photoBytes(servedId);
  const QByteArray exact = paddedJpeg(CampusCatalogService::kImageBytes);
  const QByteArray over = paddedJpeg(CampusCatalogService::kImageBytes + 1);
  const QByteArray wide = jpegOfSize(2000, 1000);
  struct Case {
    const char* name;
    QString id;
    bool full;
    std::optional<QByteArray> onDisk;
    std::optional<testing::FakeResponse> answer;  // none: the demo route set's own
    bool gives;
    int requests;
    std::optional<QByteArray> leftOnDisk;  // none: no file
  };
  const std::vector<Case> cases = {
      {"a full image whose bytes no longer hash to its id is fetched again", servedId, true, paddedJpeg(2000), {}, true,
       1, served},
      {"a thumbnail is never compared with a hash", servedId, false, paddedJpeg(2000, Qt::red), {}, true, 0,
       paddedJpeg(2000, Qt::red)},
      {"exactly 3,145,728 bytes is used", hexDigest(exact), true, exact, {}, true, 0, exact},
      {"3,145,729 bytes is ignored, kept and fetched again", hexDigest(over), true, over, {}, false, 1, over},
      {"a cached 2000 x 1000 picture is dropped", hexDigest(wide), true, wide, {}, false, 1, {}},
      {"a downloaded 2000 x 1000 picture is not written", hexDigest(wide), true, {},
       testing::FakeResponse::text(200, wide, "image/jpeg"), false, 1, {}},
      {"a truncated body gives none", servedId, true, {}, testing::FakeResponse::droppedMidBody(served.left(500), served.size()),
       false, 1, {}},
      {"a redirect is not followed", servedId, true, {},
       testing::FakeResponse::redirect(302, "/v1/public/landmarks/photos/" + servedId.toLatin1() + "/thumb"), false, 1, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    QDir(service->cacheFolder()).removeRecursively();
    const QString path = QDir(service->cacheFolder()).filePath(row.id + (row.full ? "-full.jpg" : "-thumb.jpg"));
    if (row.onDisk) writeBytes(path, *row.onDisk);
    const QString route = FakeCampusCatalog::photosPrefix + row.id + (row.full ? "/full" : "/thumb");
    if (row.answer) catalog.queueAnswer(route, *row.answer);
    server.clearRequests();
    const std::optional<QString> file = runTask(service->loadLandmarkImage(LandmarkPhoto{row.id}, row.full));
    EXPECT_EQ(file.has_value(), row.gives);
    if (file) EXPECT_EQ(*file, path);
    EXPECT_EQ(requestsTo(route), row.requests);
    QFile left(path);
    EXPECT_EQ(left.exists(), row.leftOnDisk.has_value());
    if (row.leftOnDisk && left.open(QIODevice::ReadOnly)) EXPECT_TRUE(left.readAll() == *row.leftOnDisk);
  }
}

TEST_F(CampusCatalogServiceTest, UsingACachedPhotoMovesItToTheEndOfTheEvictionOrder) {
  auto service = makeService();
  const QByteArray bytes = paddedJpeg(4000);
  const QString id = hexDigest(bytes);
  const QString path = QDir(service->cacheFolder()).filePath(id + QStringLiteral("-full.jpg"));
  writeBytes(path, bytes);
  const QDateTime old = QDateTime::currentDateTime().addDays(-3);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
  }
  ASSERT_TRUE(runTask(service->loadLandmarkImage(LandmarkPhoto{id}, true)));
  EXPECT_GT(QFileInfo(path).lastModified(), old.addDays(2));
}

// Sparse files of 2 MiB each: the trim counts their lengths, the disk holds almost nothing.
QStringList fillFolder(const QString& folder, int count, qint64 size, const QDateTime& firstTime, int stepSeconds) {
  QDir().mkpath(folder);
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    const QString path = QDir(folder).filePath(QStringLiteral("filler-%1-thumb.jpg").arg(i, 3, 10, QLatin1Char('0')));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
    EXPECT_TRUE(file.setFileTime(firstTime.addSecs(qint64(i) * stepSeconds), QFileDevice::FileModificationTime));
    paths << path;
  }
  return paths;
}

qint64 jpgBytesIn(const QString& folder) {
  qint64 total = 0;
  for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files)) total += file.size();
  return total;
}

TEST_F(CampusCatalogServiceTest, TheTrimTakesTheFolderToItsLimitOldestFirstAndKeepsTheNewPhoto) {
  constexpr qint64 kFiller = 2 * 1024 * 1024;
  // Older fillers, then fillers dated ahead so that the new photo is the oldest file of all.
  for (const int direction : {-1, +1}) {
    SCOPED_TRACE(direction);
    auto service = makeService();
    runTask(service->loadCampusCatalog());
    QDir(service->cacheFolder()).removeRecursively();
    const QDateTime start = QDateTime::currentDateTime().addSecs(direction < 0 ? -7200 : 3600);
    const QStringList fillers = fillFolder(service->cacheFolder(), 65, kFiller, start, 10);  // 130 MiB
    QDir(service->cacheFolder()).mkdir(QStringLiteral("nested.jpg"));  // not a file: never counted
    const std::optional<QString> file = runTask(service->loadLandmarkImage(firstPhoto(*service), true));
    ASSERT_TRUE(file);
    EXPECT_TRUE(QFile::exists(*file));
    const qint64 total = jpgBytesIn(service->cacheFolder());
    EXPECT_LE(total, CampusCatalogService::kImageFolderBytes);
    // Only the oldest fillers went, and no more than needed.
    int removed = 0;
    while (removed < fillers.size() && !QFile::exists(fillers[removed])) ++removed;
    for (int i = removed; i < fillers.size(); ++i) EXPECT_TRUE(QFile::exists(fillers[i])) << i;
    EXPECT_GT(total + kFiller, CampusCatalogService::kImageFolderBytes);
    EXPECT_EQ(removed, 2);
  }
}

TEST_F(CampusCatalogServiceTest, AnUnwritableCacheFolderGivesNoPhotoAndLaterWritesStillRun) {
  auto service = makeService();
  runTask(service->loadCampusCatalog());
  const LandmarkPhoto photo = firstPhoto(*service);
  QDir(service->cacheFolder()).removeRecursively();
  writeBytes(service->cacheFolder(), "a file where the folder belongs");
  EXPECT_FALSE(runTask(service->loadLandmarkImage(photo, true)));
  QFile::remove(service->cacheFolder());
  EXPECT_TRUE(runTask(service->loadLandmarkImage(photo, true)));
}

TEST_F(CampusCatalogServiceTest, FivePhotoRequestsRunThreeAtATimeInRequestOrder) {
  auto service = makeService();
  std::vector<QString> ids;
  std::vector<QString> routes;
  for (int i = 0; i < 5; ++i) {
    const QByteArray bytes = paddedJpeg(3000 + i);
    ids.push_back(hexDigest(bytes));
    routes.push_back(FakeCampusCatalog::photosPrefix + ids.back() + QStringLiteral("/full"));
    testing::FakeResponse answer = testing::FakeResponse::text(200, bytes, "image/jpeg");
    answer.withHeadersDelay(std::chrono::milliseconds(i < 3 ? 300 * (i + 1) : 0));
    catalog.queueAnswer(routes.back(), answer);
  }
  QStringList received;
  const QMetaObject::Connection listening = QObject::connect(
      &server, &testing::FakeHttpsServer::requestReceived, &server,
      [&received](const testing::FakeHttpRequest& request) { received << request.path; });
  std::vector<std::shared_ptr<Started<std::optional<QString>>>> loads;
  for (const QString& id : ids) loads.push_back(startTask(service->loadLandmarkImage(LandmarkPhoto{id}, true)));
  ASSERT_TRUE(waitUntil([&] { return received.size() >= 3; }));
  QTest::qWait(150);
  EXPECT_EQ(received.size(), 3);  // two wait for a slot
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(loads.begin(), loads.end(), [](const auto& load) { return load->done; });
  }));
  ASSERT_EQ(received.size(), 5);
  EXPECT_EQ(QSet<QString>(received.begin(), received.begin() + 3), QSet<QString>({routes[0], routes[1], routes[2]}));
  EXPECT_EQ(received[3], routes[3]);
  EXPECT_EQ(received[4], routes[4]);
  for (const auto& load : loads) EXPECT_TRUE(load->value && *load->value);
  QObject::disconnect(listening);
}

QByteArray paddedJson(QByteArray json, qint64 size) {
  if (size > json.size()) json.append(QByteArray(size - json.size(), ' '));
  return json;
}

TEST_F(CampusCatalogServiceTest, SpotlightAndPolicyBodiesAreReadUpToTheirLimits) {
  const QByteArray policy = R"({"level":0,"revision":2,"read_comments":true,"read_ratings":true})";
  const QByteArray spotlight = R"({"policy":{"level":0,"revision":2,"read_comments":true,"read_ratings":true},"score":4.5})";
  struct Case {
    const char* name;
    bool isPolicy;
    testing::FakeResponse answer;
    QString failure;  // empty: read; "*": any error
  };
  const std::vector<Case> cases = {
      {"a spotlight of 131,072 bytes", false, testing::FakeResponse::json(paddedJson(spotlight, CampusCatalogService::kSpotlightBytes)), {}},
      {"a spotlight of 131,073 bytes", false,
       testing::FakeResponse::json(paddedJson(spotlight, CampusCatalogService::kSpotlightBytes + 1)), QStringLiteral("size")},
      {"a policy of 16,384 bytes", true, testing::FakeResponse::json(paddedJson(policy, CampusCatalogService::kPolicyBytes)), {}},
      {"a policy of 16,385 bytes", true, testing::FakeResponse::json(paddedJson(policy, CampusCatalogService::kPolicyBytes + 1)),
       QStringLiteral("size")},
      {"a redirected policy", true, testing::FakeResponse::redirect(302, "/v2/public/community/policy?topic=landmark:x"),
       QStringLiteral("HTTP")},
      {"a policy that is not JSON", true, testing::FakeResponse::text(200, "<html>"), QStringLiteral("*")},
      {"a spotlight of malformed UTF-8", false, testing::FakeResponse::json("{\"policy\":{\"level\":0,\"revision\":1},\"x\":\"\xff\"}"),
       QStringLiteral("*")},
  };
  auto service = makeService();
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.isPolicy) {
      community.queueAnswer(QStringLiteral("/v2/public/community/policy"), row.answer);
    } else {
      catalog.queueAnswer(QStringLiteral("/v2/public/landmarks/") + kEntry + QStringLiteral("/spotlight"), row.answer);
    }
    QString failure;
    try {
      if (row.isPolicy) {
        EXPECT_EQ(runTask(service->sharedLandmarkFetch(kEntry)).revision, 2);
      } else {
        // A new cursor each time: a cached spotlight would answer without a request.
        static qint64 cursor = 100;
        EXPECT_EQ(runTask(service->fetchLandmarkSpotlight(kEntry, ++cursor)).score, 4.5);
      }
    } catch (const Error& error) {
      failure = error.text();
    }
    if (row.failure.isEmpty()) {
      EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    } else if (row.failure == u"*") {
      EXPECT_FALSE(failure.isEmpty());
    } else {
      EXPECT_EQ(failure, row.failure);
    }
  }
  service->dispose();
  EXPECT_THROW(runTask(service->sharedLandmarkFetch(kEntry)), StateError);
}

TEST_F(CampusCatalogServiceTest, AfterDisposeNothingIsSentAndPhotosGiveNone) {
  auto service = makeService();
  runTask(service->loadCampusCatalog());
  const LandmarkPhoto photo = firstPhoto(*service);
  service->dispose();
  server.clearRequests();
  EXPECT_FALSE(runTask(service->loadLandmarkImage(photo, true)));
  EXPECT_THROW(runTask(service->fetchLandmarkSpotlight(kEntry, 0)), StateError);
  EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
}  // namespace zota
