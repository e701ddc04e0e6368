// A refresh killed at any point leaves "next.json" either as it was or as the complete new manifest, and
// the next start loads a consistent set. The refresh runs in a child process (this program re-run with
// ZOTA_BACKDROP_CHILD set), killed at each step of its atomic writes or while an image downloads.
#include "app/base/atomic_file.h"
#include "app/base/sha256.h"
#include "app/core/artwork/page_backdrop_service.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/test_images.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpsServer;
using testing::FakeResponse;
using zota::testing::runTask;

// Fixed, so parent and child name the same back end (and so the same cache folder).
const QHostAddress backEndAddress(QStringLiteral("127.0.0.61"));
const QString manifestPath = QStringLiteral("/v1/public/page-backgrounds");

QByteArray png(QColor color) { return testing::solidImage(color, 16, 8); }

Json manifestWith(qint64 version, const QByteArray& image) {
  Json slotMap = Json::object();
  for (const char* key : {"directory/light", "directory/dark", "qx-life/light", "qx-life/dark", "user/light", "user/dark"})
    slotMap[key] = Json::object();
  const std::string digest = sha256Hex(image).toStdString();
  slotMap["user/dark"] = Json{{"sha256", digest}, {"image", "/v1/public/page-backgrounds/photos/" + digest}};
  return Json{{"schema_version", 1}, {"version", version}, {"slots", slotMap}};
}

std::unique_ptr<FakeHttpsServer> publish(const Json& manifest, const QByteArray& image, bool slowImage = false) {
  auto server = std::make_unique<FakeHttpsServer>(FakeHttpsServer::Options{.address = backEndAddress, .port = 443});
  server->route("GET", manifestPath).respond(FakeResponse::json(toJsonBytes(manifest)));
  const QString imagePath = manifestPath + "/photos/" + sha256Hex(image);
  server->route("GET", imagePath)
      .respond(slowImage ? FakeResponse::slow(image, 8, 200ms, "image/png") : FakeResponse(200).withBody(image));
  return server;
}

std::unique_ptr<PageBackdropService> serviceIn(const QString& dataFolder) {
  PageBackdropService::Options options;
  options.backEndBaseUrl = QStringLiteral("https://127.0.0.61");
  options.applicationDataFolder = dataFolder;
  options.client = createHttpClient(6, zota::testing::testTlsConfiguration());
  return std::make_unique<PageBackdropService>(std::move(options));
}

const QByteArray oldImage = png(Qt::red);
const QByteArray newImage = png(Qt::blue);

// The child: refresh to version 2, killing itself at the given write step (1-based), or announcing the
// image request on stdout (step 0) so the parent kills it mid-download.
TEST(PageBackdropCrashChild, Refresh) {
  const QByteArray spec = qgetenv("ZOTA_BACKDROP_CHILD");
  if (spec.isEmpty()) GTEST_SKIP() << "runs only as the child of the crash test";
  const QList<QByteArray> parts = spec.split('|');
  const QString dataFolder = QString::fromLocal8Bit(parts.value(0));
  const int killAt = parts.value(1).toInt();
  auto server = publish(manifestWith(2, newImage), newImage, killAt == 0);
  QObject::connect(server.get(), &FakeHttpsServer::requestReceived, [](const auto& request) {
    if (request.path.contains("/photos/")) {
      std::fputs("image requested\n", stdout);
      std::fflush(stdout);
    }
  });
  static std::atomic<int> steps{0};
  static int target = 0;
  target = killAt;
  setAtomicWriteStepHookForTesting([](AtomicWriteStep) {
    if (++steps == target) std::raise(SIGKILL);
  });
  auto service = serviceIn(dataFolder);
  runTask(service->requestArtworkRefresh());
  setAtomicWriteStepHookForTesting(nullptr);
}

class PageBackdropCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FakeHttpsServer::canListenOnPrivilegedPorts()) GTEST_SKIP() << "needs port 443";
  }

  // Stores version 1 the ordinary way; returns the stored "next.json".
  QByteArray storeVersionOne(const QString& dataFolder) {
    auto server = publish(manifestWith(1, oldImage), oldImage);
    auto service = serviceIn(dataFolder);
    runTask(service->requestArtworkRefresh());
    QFile file(QDir(service->artworkCacheDirectory()).filePath("next.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }

  // Runs the child; returns whether it was killed.
  bool runChild(const QString& dataFolder, int killAt) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZOTA_BACKDROP_CHILD", dataFolder + "|" + QString::number(killAt));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=PageBackdropCrashChild.Refresh"});
    EXPECT_TRUE(child.waitForStarted(5000));
    if (killAt == 0) {
      QByteArray seen;
      while (!seen.contains("image requested") && child.waitForReadyRead(10000)) seen += child.readAllStandardOutput();
      EXPECT_TRUE(seen.contains("image requested"));
      child.kill();
    }
    EXPECT_TRUE(child.waitForFinished(30000));
    return child.exitStatus() == QProcess::CrashExit;
  }
};

TEST_F(PageBackdropCrashTest, KilledRefreshLeavesNextJsonWholeAndTheNextStartConsistent) {
  const QByteArray newManifest = toJsonBytes(manifestWith(2, newImage));
  // Write steps: 1-4 the image (written, synced, renamed, folder synced), 5-8 the manifest.
  for (int killAt : {0, 1, 2, 3, 4, 5, 6, 7, 8, 99}) {
    SCOPED_TRACE(killAt);
    QTemporaryDir data;
    const QByteArray before = storeVersionOne(data.path());
    ASSERT_FALSE(before.isEmpty());
    const bool killed = runChild(data.path(), killAt);
    EXPECT_EQ(killed, killAt != 99);

    auto next = serviceIn(data.path());
    QFile file(QDir(next->artworkCacheDirectory()).filePath("next.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    const bool renamed = killAt >= 7;
    EXPECT_EQ(after, renamed ? newManifest : before);

    runTask(next->ensureArtworkLoaded());
    EXPECT_EQ(next->displayedVersion(), renamed ? 2 : 1);
    EXPECT_TRUE(next->hasStoredManifest()) << "every image the manifest names is on disk and verified";
    const std::optional<QImage> shown = next->slotImage("user/dark");
    ASSERT_TRUE(shown);
    EXPECT_EQ(QColor(shown->pixel(0, 0)), QColor(renamed ? Qt::blue : Qt::red));
  }
}

}  // namespace
}  // namespace zota
