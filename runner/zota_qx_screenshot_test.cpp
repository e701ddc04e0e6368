// zota_qx on a real X display (the test environment's Xvfb): its window maps, a screenshot of it is
// saved into the build folder, and a close ends the program with 0.
#include "testing/coroutine_runner.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(10000)) return {};
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

bool windowIsViewable() {
  return run("xwininfo", {"-name", "ZOTA.QX"}).contains("Map State: IsViewable");
}

TEST(ZotaQxScreenshot, WindowMapsAndIsCaptured) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display (run through scripts/with-test-env.sh)";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "xcb");
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
  program.start(QStringLiteral(ZOTA_QX_PATH), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(zota::testing::waitUntil([&] { return windowIsViewable() || program.state() != QProcess::Running; },
                                       std::chrono::seconds(20)));
  ASSERT_EQ(program.state(), QProcess::Running);
  ASSERT_TRUE(windowIsViewable());

  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR")).filePath("screenshots");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = QDir(folder).filePath("zota_qx_start.png");
  QFile::remove(path);
  // Give the first frame a moment to reach the server after the map.
  QThread::msleep(300);
  QProcess capture;
  capture.start("import", {"-window", "root", path});
  ASSERT_TRUE(capture.waitForFinished(20000));
  ASSERT_EQ(capture.exitCode(), 0) << capture.readAllStandardError().toStdString();

  QImage shot(path);
  ASSERT_FALSE(shot.isNull());
  ASSERT_GE(shot.width(), 1290);
  ASSERT_GE(shot.height(), 810);
  // The window's client area (at (10, 10), 1280 × 800 at 96 DPI, no window manager) is painted,
  // and differs from the bare root window around it.
  const QRgb background = shot.pixel(shot.width() - 1, shot.height() - 1);
  int painted = 0;
  QSet<QRgb> colours;
  for (int y = 10; y < 810; y += 8) {
    for (int x = 10; x < 1290; x += 8) {
      const QRgb pixel = shot.pixel(x, y);
      colours.insert(pixel);
      if (pixel != background) ++painted;
    }
  }
  EXPECT_GT(painted, (1280 / 8) * (800 / 8) * 9 / 10);

  program.terminate();
  ASSERT_TRUE(program.waitForFinished(15000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
