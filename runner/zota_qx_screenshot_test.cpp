// zota_qx on a real X display (the test environment's Xvfb): its window maps, a screenshot of it is
// saved into the build folder, its geometry follows the display scale, its title-bar hint follows
// the desktop colour scheme, and a close request ends the program with 0.
#include "testing/coroutine_runner.h"
#include "testing/test_programs.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

using zota::testing::testProgram;

QString output(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(testProgram(program), arguments);
  if (!process.waitForFinished(10000)) return {};
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString buildFolder(const QString& name) {
  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR")).filePath(name);
  QDir().mkpath(folder);
  return folder;
}

// One zota_qx at a time on the shared display: the windows would overlap in the screenshot.
class ZotaQxOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display (run through scripts/with-test-env.sh)";
    // Before the window waits for xwininfo: a missing tool fails here with its name.
    for (const char* tool : {"xwininfo", "xprop"}) testProgram(QString::fromLatin1(tool));
    lock_ = std::make_unique<QLockFile>(QDir(buildFolder("screenshots")).filePath(".display.lock"));
    lock_->setStaleLockTime(0);
    ASSERT_TRUE(lock_->tryLock(120000));
  }

  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(5000);
    }
  }

  // Starts zota_qx on the display and waits until its window is viewable.
  void start(const QProcessEnvironment& extra = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    for (const QString& key : extra.keys()) environment.insert(key, extra.value(key));
    program_.setProcessEnvironment(environment);
    // Errors are read here (and passed on below); standard output goes straight through.
    program_.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QByteArray errors;
    // A starved Xvfb now and then turns a connection away; Qt then aborts before anything of ours runs.
    // That is the test display's fault, so such a start is tried again, a few times at most.
    for (int attempt = 0;; ++attempt) {
      program_.start(QStringLiteral(ZOTA_QX_PATH), {});
      ASSERT_TRUE(program_.waitForStarted(10000));
      ASSERT_TRUE(zota::testing::waitUntil(
          [&] { return program_.state() != QProcess::Running || info().contains("Map State: IsViewable"); },
          std::chrono::seconds(20)));
      errors = program_.readAllStandardError();
      std::fputs(errors.constData(), stderr);
      if (program_.state() == QProcess::Running || attempt == 3 || !errors.contains("could not connect to display"))
        break;
      QThread::msleep(500);
    }
    ASSERT_EQ(program_.state(), QProcess::Running)
        << "zota_qx ended before its window was viewable: "
        << (program_.exitStatus() == QProcess::CrashExit ? "crashed" : "exited") << " with code "
        << program_.exitCode() << ", error " << program_.errorString().toStdString();
  }

  QString info() { return output("xwininfo", {"-name", "ZOTA.QX"}); }
  QString property(const QString& name) { return output("xprop", {"-name", "ZOTA.QX", name}); }

  void closeAndExpectZero() {
    program_.terminate();
    ASSERT_TRUE(program_.waitForFinished(15000));
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0);
  }

  QProcess program_;
  std::unique_ptr<QLockFile> lock_;
};

int field(const QString& text, const QString& name) {
  const auto match = QRegularExpression(QRegularExpression::escape(name) + R"(:\s*(-?\d+))").match(text);
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

TEST_F(ZotaQxOnX, WindowMapsAndIsCaptured) {
  ASSERT_NO_FATAL_FAILURE(start());
  const QString path = QDir(buildFolder("screenshots")).filePath("zota_qx_start.png");
  QFile::remove(path);
  // Give the first frame a moment to reach the server after the map.
  QThread::msleep(300);
  QProcess capture;
  capture.start(testProgram("import"), {"-window", "root", path});
  ASSERT_TRUE(capture.waitForFinished(20000));
  ASSERT_EQ(capture.exitCode(), 0) << capture.readAllStandardError().toStdString();

  QImage shot(path);
  ASSERT_FALSE(shot.isNull());
  ASSERT_GE(shot.width(), 1290);
  ASSERT_GE(shot.height(), 810);
  // The client area (at (10, 10), 1280 × 800 at 96 DPI, no window manager) is painted and differs
  // from the bare root window around it.
  const QRgb background = shot.pixel(shot.width() - 1, shot.height() - 1);
  int painted = 0;
  for (int y = 10; y < 810; y += 8) {
    for (int x = 10; x < 1290; x += 8) {
      if (shot.pixel(x, y) != background) ++painted;
    }
  }
  EXPECT_GT(painted, (1280 / 8) * (800 / 8) * 9 / 10);
  EXPECT_EQ(shot.pixel(5, 5), background);
  closeAndExpectZero();
}

TEST_F(ZotaQxOnX, ScaledDisplayGetsScaledGeometryAndMinimum) {
  QProcessEnvironment scaled;
  scaled.insert("QT_SCALE_FACTOR", "1.5");  // 144 DPI
  ASSERT_NO_FATAL_FAILURE(start(scaled));
  const QString geometry = info();
  EXPECT_EQ(field(geometry, "Absolute upper-left X"), 15) << geometry.toStdString();
  EXPECT_EQ(field(geometry, "Absolute upper-left Y"), 15);
  EXPECT_EQ(field(geometry, "Width"), 1920);
  EXPECT_EQ(field(geometry, "Height"), 1200);
  EXPECT_TRUE(property("WM_NORMAL_HINTS").contains("minimum size: 1080 by 900"))
      << property("WM_NORMAL_HINTS").toStdString();
  closeAndExpectZero();
}

TEST_F(ZotaQxOnX, TitleBarHintFollowsTheDesktopColourScheme) {
  // A bus of its own: the fake portal must not answer the other tests, which expect no portal.
  QProcess bus;
  bus.start(testProgram("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
  ASSERT_TRUE(bus.waitForStarted(10000));
  ASSERT_TRUE(bus.waitForReadyRead(10000));
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();
  ASSERT_FALSE(address.isEmpty());
  QProcessEnvironment onBus = QProcessEnvironment::systemEnvironment();
  onBus.insert("DBUS_SESSION_BUS_ADDRESS", address);

  QProcess portal;
  portal.setProcessEnvironment(onBus);
  portal.start(QStringLiteral(ZOTA_FAKE_PORTAL_PATH), {"1"});  // prefer dark
  ASSERT_TRUE(portal.waitForReadyRead(10000));
  ASSERT_EQ(portal.readLine().trimmed(), "ready");

  QProcessEnvironment extra;
  extra.insert("DBUS_SESSION_BUS_ADDRESS", address);
  ASSERT_NO_FATAL_FAILURE(start(extra));
  EXPECT_TRUE(property("_GTK_THEME_VARIANT").contains("\"dark\"")) << property("_GTK_THEME_VARIANT").toStdString();

  portal.write("set 2\n");  // prefer light
  EXPECT_TRUE(zota::testing::waitUntil([&] { return property("_GTK_THEME_VARIANT").contains("\"light\""); }));
  closeAndExpectZero();
  portal.closeWriteChannel();
  if (!portal.waitForFinished(5000)) portal.kill();
  bus.kill();
  bus.waitForFinished(5000);
}

}  // namespace
