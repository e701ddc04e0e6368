// The map store against the school web host's route set on real HTTPS: what a restore accepts from disk,
// what a download refuses (each leaves the shown image and the last fetch as they were), the daily rule,
// single flight, an unchanged image, export, and the image check itself.
#include "app/campus/map/official_campus_map_store.h"

#include "app/base/sha256.h"
#include "testing/campus/fake_school_web.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/image_bytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpsServer;
using testing::FakeResponse;
using testing::runTask;
using testing::campus::FakeSchoolWeb;

QByteArray jpegOf(int width, int height, quint32 seed = 1) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, random.generate() | 0xFF000000u);
  return testing::encodedImage(image, "JPEG");
}

// The frame header claims another size; the data stays as it was.
QByteArray withClaimedSize(QByteArray jpeg, int width, int height) {
  const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  if (frame < 0) return {};
  jpeg[frame + 5] = char(height >> 8);
  jpeg[frame + 6] = char(height & 0xFF);
  jpeg[frame + 7] = char(width >> 8);
  jpeg[frame + 8] = char(width & 0xFF);
  return jpeg;
}

// Half of the scan data, still closed by the end marker.
QByteArray cutShort(const QByteArray& jpeg) { return jpeg.left(jpeg.size() / 2) + QByteArray("\xFF\xD9", 2); }

enum class Thrown { none, mapError, formatError };

Thrown checkImage(const QByteArray& bytes, QString* message = nullptr) {
  try {
    validateOfficialMapImage(bytes);
    return Thrown::none;
  } catch (const OfficialMapError& error) {
    if (message) *message = error.text();
    return Thrown::mapError;
  } catch (const FormatError& error) {
    if (message) *message = error.text();
    return Thrown::formatError;
  }
}

TEST(OfficialMapImageTest, MarkersHeaderSizeAndDecodeDecide) {
  const QByteArray good = jpegOf(320, 200);
  struct Row {
    const char* name;
    QByteArray bytes;
    Thrown thrown;
    QString message;
  };
  const std::vector<Row> rows = {
      {"a whole JPEG", good, Thrown::none, {}},
      {"the drawn campus", FakeSchoolWeb::publishedCampusMap(), Thrown::none, {}},
      {"three bytes", QByteArray("\xFF\xD8\xD9", 3), Thrown::mapError, "Invalid map image"},
      {"no end marker", good.chopped(2), Thrown::mapError, "Invalid map image"},
      {"a PNG", testing::encodedImage(QImage(8, 8, QImage::Format_RGB32), "PNG"), Thrown::mapError, "Invalid map image"},
      {"8000 x 6000 claimed", withClaimedSize(good, 8000, 6000), Thrown::mapError, "Map dimensions"},
      {"scan data cut short", cutShort(jpegOf(640, 480, 7)), Thrown::formatError, {}},
      {"markers around garbage", QByteArray("\xFF\xD8", 2) + QByteArray(64, 'x') + QByteArray("\xFF\xD9", 2),
       Thrown::formatError, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.bytes.isEmpty());
    QString message;
    EXPECT_EQ(checkImage(row.bytes, &message), row.thrown);
    if (!row.message.isEmpty()) {
      EXPECT_EQ(message, row.message);
    }
  }
}

class OfficialCampusMapStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    schoolWeb.mount(server);
    ASSERT_TRUE(folder.isValid());
  }

  std::unique_ptr<OfficialCampusMapStore> makeStore(std::chrono::milliseconds total = 20s,
                                                    std::chrono::milliseconds stall = 12s) {
    OfficialCampusMapStore::Options options;
    options.imageUrl = server.url(FakeSchoolWeb::campusMapPath).toString();
    options.applicationSupportFolder = folder.path();
    options.client = createHttpClient(6, testing::testTlsConfiguration());
    options.assetsFolder = QStringLiteral(ZOTA_SOURCE_DIR "/assets");
    options.clock = &clock;
    options.totalTimeout = total;
    options.stallTimeout = stall;
    return std::make_unique<OfficialCampusMapStore>(std::move(options));
  }

  QString mapFolder() const { return QDir(folder.path()).filePath(QStringLiteral("official-campus-map-v1")); }
  QString pathIn(const QString& name) const { return QDir(mapFolder()).filePath(name); }
  void writeFile(const QString& name, const QByteArray& bytes) const {
    QDir().mkpath(mapFolder());
    QFile file(pathIn(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  QByteArray readFile(const QString& name) const {
    QFile file(pathIn(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void serve(FakeResponse response) { server.route("GET", FakeSchoolWeb::campusMapPath).respond(std::move(response)); }
  int mapRequests() const {
    int count = 0;
    for (const auto& request : server.requests()) count += request.path == FakeSchoolWeb::campusMapPath;
    return count;
  }

  FakeHttpsServer server;
  FakeSchoolWeb schoolWeb;
  QTemporaryDir folder;
  FakeClock clock;
};

TEST_F(OfficialCampusMapStoreTest, AFirstLoadDownloadsVerifiesStoresAndNotifies) {
  auto store = makeStore();
  QSignalSpy changed(store.get(), &OfficialCampusMapStore::changed);
  runTask(store->loadOfficialCampusMap());
  const QByteArray& map = FakeSchoolWeb::publishedCampusMap();
  ASSERT_TRUE(store->imageBytes());
  EXPECT_EQ(*store->imageBytes(), map);
  EXPECT_EQ(store->currentDigest(), sha256Hex(map));
  EXPECT_EQ(store->currentPath(), pathIn(sha256Hex(map) + ".jpg"));
  EXPECT_EQ(readFile("current"), sha256Hex(map).toLatin1());
  EXPECT_EQ(readFile(sha256Hex(map) + ".jpg"), map);
  EXPECT_FALSE(QFileInfo::exists(pathIn("current.tmp")));
  EXPECT_EQ(store->lastFetch(), clock.now());
  EXPECT_EQ(changed.count(), 1);

  // A restart shows the stored copy without a request, since it was fetched less than a day ago.
  auto next = makeStore();
  QSignalSpy restored(next.get(), &OfficialCampusMapStore::changed);
  clock.setNow(Instant(std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch())));
  runTask(next->loadOfficialCampusMap());
  EXPECT_EQ(mapRequests(), 1);
  ASSERT_TRUE(next->imageBytes());
  EXPECT_EQ(*next->imageBytes(), map);
  EXPECT_EQ(restored.count(), 1);
}

TEST_F(OfficialCampusMapStoreTest, TheRestoreAcceptsOnlyAnExactPointerToAVerifiedImage) {
  const QByteArray map = FakeSchoolWeb::publishedCampusMap();
  const QString digest = sha256Hex(map);
  const QByteArray other = jpegOf(64, 48, 3);
  struct Row {
    const char* name;
    std::function<void()> lay;
    bool accepted;
  };
  const std::vector<Row> rows = {
      {"pointer with a trailing newline", [&] { writeFile(digest + ".jpg", map), writeFile("current", digest.toLatin1() + "\n"); }, true},
      {"pointer in upper case", [&] { writeFile(digest + ".jpg", map), writeFile("current", digest.toUpper().toLatin1()); }, false},
      {"pointer of 63 characters", [&] { writeFile(digest + ".jpg", map), writeFile("current", digest.left(63).toLatin1()); }, false},
      {"pointer naming a missing file", [&] { writeFile("current", digest.toLatin1()); }, false},
      {"image no longer matching its name", [&] { writeFile(digest + ".jpg", other), writeFile("current", digest.toLatin1()); }, false},
      {"image of 16 MiB + 1",
       [&] {
         const QByteArray big = map + QByteArray(kOfficialMapByteLimit + 1 - map.size(), '\0');
         writeFile(sha256Hex(big) + ".jpg", big), writeFile("current", sha256Hex(big).toLatin1());
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QDir(mapFolder()).removeRecursively();
    row.lay();
    serve(FakeResponse(404));  // so a download attempt shows as a request and changes nothing
    const int before = mapRequests();
    auto store = makeStore();
    clock.setNow(Instant(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch())));
    runTask(store->loadOfficialCampusMap());
    EXPECT_EQ(store->imageBytes().has_value(), row.accepted);
    EXPECT_EQ(store->lastFetch().has_value(), row.accepted);
    EXPECT_EQ(mapRequests() - before, row.accepted ? 0 : 1) << "without a stored copy a download is tried";
  }
}

TEST_F(OfficialCampusMapStoreTest, EveryRefusedDownloadLeavesTheImageAndTheLastFetch) {
  const QByteArray good = FakeSchoolWeb::publishedCampusMap();
  QByteArray noEnd = jpegOf(200, 100, 5).chopped(2);
  FakeResponse declared = FakeResponse::text(200, "x", "image/jpeg");
  declared.declaredLength = 17'000'000;
  FakeResponse streamed = FakeResponse::oversized(kOfficialMapByteLimit + 4096, "image/jpeg");
  streamed.withFraming(FakeResponse::Framing::Chunked);
  struct Row {
    const char* name;
    FakeResponse response;
  };
  const std::vector<Row> rows = {
      {"302", FakeResponse::redirect(302, "/images/elsewhere.jpg")},
      {"304", FakeResponse(304)},
      {"404", FakeResponse(404)},
      {"declared 17,000,000 bytes", declared},
      {"chunked past 16 MiB", streamed},
      {"stalls past the stall limit", FakeResponse::slow(jpegOf(400, 300, 9), 4096, 700ms, "image/jpeg")},
      {"trickles past the whole limit", FakeResponse::slow(jpegOf(400, 300, 11), 2048, 150ms, "image/jpeg")},
      {"no end marker", FakeResponse::text(200, noEnd, "image/jpeg")},
      {"8000 x 6000 claimed", FakeResponse::text(200, withClaimedSize(jpegOf(80, 60), 8000, 6000), "image/jpeg")},
      {"corrupt after a valid header", FakeResponse::text(200, cutShort(jpegOf(640, 480, 13)), "image/jpeg")},
  };
  auto store = makeStore(1500ms, 400ms);
  runTask(store->loadOfficialCampusMap());
  ASSERT_TRUE(store->imageBytes());
  const Instant fetched = *store->lastFetch();
  clock.advance(std::chrono::hours(1));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    serve(row.response);
    const int before = mapRequests();
    QSignalSpy changed(store.get(), &OfficialCampusMapStore::changed);
    runTask(store->loadOfficialCampusMap(true));
    EXPECT_EQ(mapRequests() - before, 1);
    ASSERT_TRUE(store->imageBytes());
    EXPECT_EQ(*store->imageBytes(), good);
    EXPECT_EQ(store->lastFetch(), fetched);
    EXPECT_EQ(readFile("current"), sha256Hex(good).toLatin1());
    EXPECT_EQ(changed.count(), 0);
  }
  EXPECT_EQ(QDir(mapFolder()).entryList(QDir::Files).size(), 2) << "only the image and its pointer";
}

TEST_F(OfficialCampusMapStoreTest, ADayPassesBeforeAnAutomaticRefreshAndAnUnchangedImageOnlyMovesThePointer) {
  auto store = makeStore();
  runTask(store->loadOfficialCampusMap());
  ASSERT_EQ(mapRequests(), 1);
  const QString image = store->currentPath();
  const QDateTime imageWritten = QFileInfo(image).lastModified();
  QSignalSpy changed(store.get(), &OfficialCampusMapStore::changed);

  clock.advance(std::chrono::hours(23) + std::chrono::minutes(59));
  runTask(store->loadOfficialCampusMap());
  EXPECT_EQ(mapRequests(), 1) << "23 h 59 min: nothing";

  clock.advance(std::chrono::minutes(1));
  QFile::remove(pathIn("current"));
  runTask(store->loadOfficialCampusMap());
  EXPECT_EQ(mapRequests(), 2) << "24 h: refreshed";
  EXPECT_EQ(store->lastFetch(), clock.now()) << "the next automatic refresh is a day later again";
  EXPECT_TRUE(QFileInfo::exists(pathIn("current"))) << "the pointer is written again";
  EXPECT_EQ(QFileInfo(image).lastModified(), imageWritten) << "the same image is not written again";
  EXPECT_EQ(changed.count(), 0) << "nothing changed on screen";

  runTask(store->loadOfficialCampusMap(true));
  EXPECT_EQ(mapRequests(), 3) << "forced";
}

TEST_F(OfficialCampusMapStoreTest, ANewImageReplacesTheShownOneAndKeepsTheOldFile) {
  auto store = makeStore();
  runTask(store->loadOfficialCampusMap());
  const QString first = store->currentPath();
  const QByteArray next = jpegOf(300, 200, 21);
  serve(FakeResponse::text(200, next, "image/jpeg"));
  QSignalSpy changed(store.get(), &OfficialCampusMapStore::changed);
  runTask(store->loadOfficialCampusMap(true));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(*store->imageBytes(), next);
  EXPECT_EQ(readFile("current"), sha256Hex(next).toLatin1());
  EXPECT_TRUE(QFileInfo::exists(first)) << "earlier images stay";
}

TEST_F(OfficialCampusMapStoreTest, AForcedLoadDuringARunningOneJoinsIt) {
  serve(FakeResponse::slow(FakeSchoolWeb::publishedCampusMap(), 64 * 1024, 20ms, "image/jpeg"));
  auto store = makeStore();
  QCoro::Task<void> automatic = store->loadOfficialCampusMap();
  EXPECT_TRUE(store->isLoadRunning());
  runTask(store->loadOfficialCampusMap(true));
  runTask(std::move(automatic));
  EXPECT_EQ(mapRequests(), 1);
  EXPECT_TRUE(store->imageBytes());
}

TEST_F(OfficialCampusMapStoreTest, ExportGivesTheStoredFileElseWritesTheShownPicture) {
  serve(FakeResponse(404));
  auto offline = makeStore();
  runTask(offline->loadOfficialCampusMap());
  EXPECT_FALSE(offline->imageBytes());
  const QString bundled = runTask(offline->exportOfficialCampusMap());
  EXPECT_EQ(bundled, pathIn("bundled-map.jpg"));
  QFile asset(offline->fallbackImagePath());
  ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
  EXPECT_EQ(readFile("bundled-map.jpg"), asset.readAll()) << "the fallback asset, offered for saving";

  serve(FakeResponse::text(200, FakeSchoolWeb::publishedCampusMap(), "image/jpeg"));
  auto online = makeStore();
  runTask(online->loadOfficialCampusMap(true));
  EXPECT_EQ(runTask(online->exportOfficialCampusMap()), online->currentPath());
}

TEST_F(OfficialCampusMapStoreTest, ADisposedStoreAppliesNothing) {
  serve(FakeResponse::slow(FakeSchoolWeb::publishedCampusMap(), 64 * 1024, 20ms, "image/jpeg"));
  auto store = makeStore();
  QSignalSpy changed(store.get(), &OfficialCampusMapStore::changed);
  QCoro::Task<void> load = store->loadOfficialCampusMap();
  store->dispose();
  runTask(std::move(load));
  EXPECT_FALSE(store->imageBytes());
  EXPECT_EQ(changed.count(), 0);
}

}  // namespace
}  // namespace zota
