#include "app/settings/app_lock_service.h"

#include "app/base/preferences_store.h"
#include "app/settings/app_lock_test_support.h"
#include "testing/coroutine_runner.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;
using testing::ScriptedDeviceAuthentication;
using Result = BiometricAuthenticationResult;

class AppLockServiceTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  PreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  std::shared_ptr<ScriptedDeviceAuthentication> device = std::make_shared<ScriptedDeviceAuthentication>();

  void storeFlag(bool enabled) {
    runTask(preferences.setBool(QString::fromLatin1(kAppLockEnabledKey), enabled));
  }
};

TEST_F(AppLockServiceTest, AFirstStartIsCoveredOnlyUntilTheSettingIsLoaded) {
  AppLockService lock(preferences);
  EXPECT_TRUE(lock.isLoading());
  EXPECT_TRUE(lock.isLocked());
  EXPECT_TRUE(lock.isCovered());
  EXPECT_TRUE(lock.isBusy());
  QSignalSpy changes(&lock, &AppLockService::changed);
  runTask(loadAppLockSetting(lock));
  EXPECT_FALSE(lock.isLoading());
  EXPECT_FALSE(lock.isEnabled());
  EXPECT_FALSE(lock.isLocked());
  EXPECT_FALSE(lock.isCovered());
  EXPECT_FALSE(lock.isBusy());
  EXPECT_EQ(lock.availability(), DeviceBiometricType::unavailable);
  EXPECT_EQ(changes.count(), 1);
  // Nothing to lock or recheck while the lock is off.
  lock.lockAppIfEnabled();
  runTask(lock.recheckAppLock());
  EXPECT_FALSE(lock.isCovered());
  EXPECT_EQ(changes.count(), 1);
}

TEST_F(AppLockServiceTest, AStoredFlagOnTheDesktopStaysShutWithTheUnavailableMessage) {
  storeFlag(true);
  AppLockService lock(preferences);  // the desktop's own device authentication
  runTask(lock.load());
  EXPECT_TRUE(lock.isEnabled());
  EXPECT_TRUE(lock.isCovered());
  EXPECT_FALSE(lock.isBusy());
  EXPECT_EQ(lock.message(), AppLockService::unavailableMessage);
  runTask(lock.authenticateAppUnlock());
  EXPECT_TRUE(lock.isCovered());
  EXPECT_EQ(lock.message(), QStringLiteral("Face ID 或 Touch ID 当前不可用。"));
}

TEST_F(AppLockServiceTest, EachAnswerSetsItsMessageAndOnlySuccessUnlocks) {
  struct Case {
    Result answer;
    bool throws;
    std::optional<QString> message;
  };
  const Case cases[] = {
      {Result::cancelled, false, QStringLiteral("未完成身份验证。")},
      {Result::unavailable, false, QStringLiteral("Face ID 或 Touch ID 当前不可用。")},
      {Result::failed, false, QStringLiteral("身份验证失败，请重试。")},
      {Result::success, true, QStringLiteral("身份验证失败，请重试。")},  // a platform error
      {Result::success, false, std::nullopt},
  };
  storeFlag(true);
  for (const Case& c : cases) {
    auto scripted = std::make_shared<ScriptedDeviceAuthentication>();
    scripted->answer = Result::unavailable;
    AppLockService lock(preferences, scripted, [] { return QStringLiteral("reason"); });
    runTask(lock.load());
    ASSERT_EQ(scripted->attempts, 1);  // the automatic attempt
    EXPECT_EQ(scripted->lastReason, QStringLiteral("reason"));
    scripted->answer = c.answer;
    scripted->throws = c.throws;
    runTask(lock.authenticateAppUnlock());
    EXPECT_EQ(scripted->attempts, 2);
    EXPECT_EQ(lock.message(), c.message);
    EXPECT_EQ(lock.isLocked(), c.message.has_value());
    EXPECT_FALSE(lock.isAuthenticating());
  }
}

TEST_F(AppLockServiceTest, WhileAnAttemptRunsTheLockIsBusyAndASecondOneIsCancelled) {
  storeFlag(true);
  device->hold = std::make_shared<detail::AsyncLatch>();
  device->answer = Result::success;
  AppLockService lock(preferences, device);
  runTask(lock.load());  // returns while its unlock attempt waits
  EXPECT_TRUE(lock.isAuthenticating());
  EXPECT_TRUE(lock.isBusy());
  EXPECT_TRUE(lock.isCovered());
  runTask(lock.authenticateAppUnlock());  // does nothing while one runs
  EXPECT_EQ(runTask(lock.runAppLockAuthentication()), Result::cancelled);
  EXPECT_EQ(device->attempts, 1);

  device->hold->open();
  ASSERT_TRUE(testing::waitUntil([&] { return !lock.isAuthenticating(); }));
  EXPECT_FALSE(lock.isLocked());
  EXPECT_FALSE(lock.isCovered());
  EXPECT_EQ(lock.message(), std::nullopt);
}

TEST_F(AppLockServiceTest, LifecycleLocksAgainAndResumeAsksAgain) {
  storeFlag(true);
  device->answer = Result::success;
  AppLockService lock(preferences, device);
  runTask(lock.load());
  ASSERT_FALSE(lock.isCovered());

  device->answer = Result::cancelled;
  lock.lockAppIfEnabled();
  EXPECT_TRUE(lock.isCovered());
  runTask(lock.recheckAppLock());
  EXPECT_EQ(device->attempts, 2);
  EXPECT_EQ(lock.message(), AppLockService::cancelledMessage);

  // Locking again clears the old message; resume with a good answer opens.
  lock.lockAppIfEnabled();  // already locked: nothing
  EXPECT_EQ(lock.message(), AppLockService::cancelledMessage);
  device->answer = Result::success;
  runTask(lock.recheckAppLock());
  EXPECT_FALSE(lock.isCovered());
  lock.lockAppIfEnabled();
  EXPECT_TRUE(lock.isLocked());
  EXPECT_EQ(lock.message(), std::nullopt);
}

TEST_F(AppLockServiceTest, AnAttemptEndingAfterDisposalChangesNothing) {
  storeFlag(true);
  device->hold = std::make_shared<detail::AsyncLatch>();
  device->answer = Result::success;
  AppLockService lock(preferences, device);
  runTask(lock.load());
  QSignalSpy changes(&lock, &AppLockService::changed);
  lock.dispose();
  device->hold->open();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(lock.isLocked());
  EXPECT_EQ(changes.count(), 0);
}

TEST_F(AppLockServiceTest, AnUnreadablePreferencesFileUncoversTheAppAndReportsTheFailure) {
  const QString path = dir.filePath(QStringLiteral("broken.json"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[truncated");
  file.close();
  PreferencesStore broken(path);
  AppLockService lock(broken, device);
  QSignalSpy changes(&lock, &AppLockService::changed);
  EXPECT_THROW(runTask(lock.load()), PreferencesError);
  EXPECT_FALSE(lock.isLoading());
  EXPECT_FALSE(lock.isEnabled());
  EXPECT_FALSE(lock.isCovered());
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(device->attempts, 0);
}

TEST_F(AppLockServiceTest, AFlagOfAnotherTypeCountsAsOff) {
  runTask(preferences.setText(QString::fromLatin1(kAppLockEnabledKey), QStringLiteral("true")));
  AppLockService lock(preferences, device);
  runTask(lock.load());
  EXPECT_FALSE(lock.isCovered());
}

TEST(AppLockReasonTextTest, IsTheSourceTextOutsideEveryScope) {
  EXPECT_EQ(appLockReasonText(), QStringLiteral("验证身份以解锁 ZOTA.QX"));
}

}  // namespace
}  // namespace zota
