// A refresh killed at any step of its two atomic writes (the image, then the pointer) leaves a stored map
// that the next start verifies and shows: the old one until the pointer is renamed, the new one after.
// The refresh runs in a child process (this program re-run with ZOTA_MAP_CHILD set).
#include "app/base/atomic_file.h"
#include "app/base/sha256.h"
#include "app/campus/map/official_campus_map_store.h"
#include "testing/campus/fake_school_web.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/image_bytes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>

namespace zota {
namespace {

using testing::FakeHttpsServer;
using testing::FakeResponse;
using testing::runTask;
using testing::campus::FakeSchoolWeb;

QByteArray newMap() {
  QImage image(480, 320, QImage::Format_RGB32);
  image.fill(QColor(40, 120, 200));
  return testing::encodedImage(image, "JPEG");
}

std::unique_ptr<OfficialCampusMapStore> storeIn(const QString& folder, const FakeHttpsServer& server) {
  OfficialCampusMapStore::Options options;
  options.imageUrl = server.url(FakeSchoolWeb::campusMapPath).toString();
  options.applicationSupportFolder = folder;
  options.client = createHttpClient(6, testing::testTlsConfiguration());
  options.assetsFolder = QStringLiteral(ZOTA_SOURCE_DIR "/assets");
  return std::make_unique<OfficialCampusMapStore>(std::move(options));
}

// The child: a forced refresh to the new map, killed at the given write step (1-based).
TEST(OfficialMapCrashChild, Refresh) {
  const QByteArray spec = qgetenv("ZOTA_MAP_CHILD");
  if (spec.isEmpty()) GTEST_SKIP() << "runs only as the child of the crash test";
  const QList<QByteArray> parts = spec.split('|');
  FakeHttpsServer server;
  server.route("GET", FakeSchoolWeb::campusMapPath).respond(FakeResponse::text(200, newMap(), "image/jpeg"));
  static std::atomic<int> steps{0};
  static int target = 0;
  target = parts.value(1).toInt();
  setAtomicWriteStepHookForTesting([](AtomicWriteStep) {
    if (++steps == target) std::raise(SIGKILL);
  });
  auto store = storeIn(QString::fromLocal8Bit(parts.value(0)), server);
  runTask(store->loadOfficialCampusMap(true));
  setAtomicWriteStepHookForTesting(nullptr);
}

TEST(OfficialMapCrashTest, EveryRestartShowsAVerifiedImage) {
  const QByteArray oldMap = FakeSchoolWeb::publishedCampusMap();
  // Write steps: 1-4 the image (written, synced, renamed, folder synced), 5-8 the pointer.
  for (int killAt : {1, 2, 3, 4, 5, 6, 7, 8, 99}) {
    SCOPED_TRACE(killAt);
    QTemporaryDir data;
    {
      FakeHttpsServer server;
      FakeSchoolWeb schoolWeb;
      schoolWeb.mount(server);
      auto first = storeIn(data.path(), server);
      runTask(first->loadOfficialCampusMap());
      ASSERT_TRUE(first->imageBytes());
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZOTA_MAP_CHILD", data.path() + "|" + QString::number(killAt));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=OfficialMapCrashChild.Refresh"});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus() == QProcess::CrashExit, killAt != 99);

    FakeHttpsServer offline;
    offline.route("GET", FakeSchoolWeb::campusMapPath).respond(FakeResponse(503));
    auto next = storeIn(data.path(), offline);
    runTask(next->loadOfficialCampusMap());
    ASSERT_TRUE(next->imageBytes()) << "a verified image after every kind of death";
    const bool pointerRenamed = killAt >= 7;
    EXPECT_EQ(*next->imageBytes(), pointerRenamed ? newMap() : oldMap);
    EXPECT_EQ(next->currentDigest(), sha256Hex(*next->imageBytes()));
  }
}

}  // namespace
}  // namespace zota
