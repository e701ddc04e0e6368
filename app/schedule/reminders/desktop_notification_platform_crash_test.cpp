// A notification shown just before the app is killed is not shown again at the next start: the platform
// runs in a child process (this program re-run with ZOTA_NOTIFY_CHILD set), killed by the daemon the
// moment its Notify arrives.
#include "app/schedule/reminders/desktop_notification_platform.h"
#include "app/schedule/reminders/reminder_notification.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_notification_daemon.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace zota {
namespace {

using namespace std::chrono_literals;
using zota::testing::FakeNotificationDaemon;
using zota::testing::PrivateSessionBus;
using zota::testing::runTask;
using zota::testing::waitUntil;

constexpr char kChildVariable[] = "ZOTA_NOTIFY_CHILD";
const NotificationPlatformSettings kCrashSettings{QStringLiteral("ZOTA.QX"), QStringLiteral("ZOTAQX.VorlaZOTA"),
                                                  QStringLiteral("{6B3F0C52-8E1D-4E7A-9C41-2F5D7A9B3E10}")};

std::unique_ptr<DesktopNotificationPlatform> platformOn(QDBusConnection bus, const QString& file) {
  DesktopNotificationPlatform::Options options;
  options.scheduleFilePath = file;
  options.bus = bus;
  options.sleepBus = bus;
  options.retryInterval = 50ms;
  return std::make_unique<DesktopNotificationPlatform>(std::move(options));
}

// The child: the app with the schedule file, running until it is killed.
TEST(NotificationCrashChild, Run) {
  const QByteArray spec = qgetenv(kChildVariable);
  if (spec.isEmpty()) GTEST_SKIP() << "runs only as the child of the crash test";
  const QList<QByteArray> parts = spec.split('|');
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(parts.value(0)), QStringLiteral("child"));
  ASSERT_TRUE(bus.isConnected());
  auto platform = platformOn(bus, QString::fromLocal8Bit(parts.value(1)));
  runTask(platform->initialize(kCrashSettings));
  waitUntil([] { return false; }, 20s);  // killed long before
}

TEST(NotificationCrashTest, AKillRightAfterAShowDoesNotShowItAgain) {
  PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  QTemporaryDir data;
  const QString file = data.filePath(QStringLiteral("local_notifications.json"));
  const int id = kCourseReminderBit | 42;
  {
    auto platform = platformOn(bus.connect(QStringLiteral("setup")), file);
    runTask(platform->schedule({id, QStringLiteral("程序设计"), QStringLiteral("A101 · 北京时间 08:00\u201309:50"),
                                systemClock().now() + 1s, QStringLiteral("zotaqx://schedule"),
                                {QStringLiteral("course_reminders"), QStringLiteral("课程提醒"),
                                 QStringLiteral("即将开始的课程提醒")}}));
    QCoreApplication::processEvents();
  }

  FakeNotificationDaemon daemon(bus);
  QProcess child;
  // Killed inside the daemon's Notify, before the answer reaches the child.
  daemon.onNotify = [&] {
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished(5000);
  };
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildVariable), bus.address() + u'|' + file);
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=NotificationCrashChild.Run")});
  ASSERT_TRUE(child.waitForStarted(5000));
  ASSERT_TRUE(waitUntil([&] { return !daemon.notifications().isEmpty(); }, 15s));
  daemon.onNotify = nullptr;
  ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 5s));
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

  // The next start.
  auto platform = platformOn(bus.connect(QStringLiteral("restart")), file);
  runTask(platform->initialize(kCrashSettings));
  waitUntil([] { return false; }, 500ms);  // every chance to show it again
  EXPECT_EQ(daemon.notifications().size(), 1);
  EXPECT_TRUE(runTask(platform->pendingRequestIds()).isEmpty());
  EXPECT_EQ(runTask(platform->deliveredRequestIds()), QList<int>({id}));
}

}  // namespace
}  // namespace zota
