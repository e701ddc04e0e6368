#include "app/base/app_lifecycle.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(AppLifecycleTest, QtStatesMapToTheAppStates) {
  EXPECT_EQ(QtAppLifecycleSource::fromQtState(Qt::ApplicationActive), AppLifecycleState::resumed);
  EXPECT_EQ(QtAppLifecycleSource::fromQtState(Qt::ApplicationInactive), AppLifecycleState::inactive);
  EXPECT_EQ(QtAppLifecycleSource::fromQtState(Qt::ApplicationHidden), AppLifecycleState::hidden);
  EXPECT_EQ(QtAppLifecycleSource::fromQtState(Qt::ApplicationSuspended), AppLifecycleState::paused);
  QtAppLifecycleSource source;
  EXPECT_EQ(source.state(), QtAppLifecycleSource::fromQtState(QGuiApplication::applicationState()));
}

TEST(AppLifecycleTest, TheManualSourceSignalsEachChangeOnce) {
  ManualLifecycleSource source(AppLifecycleState::inactive);
  AppLifecycleSource& seen = source;
  QSignalSpy spy(&seen, &AppLifecycleSource::stateChanged);
  source.setState(AppLifecycleState::resumed);
  source.setState(AppLifecycleState::resumed);
  source.setState(AppLifecycleState::detached);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(0).at(0).value<AppLifecycleState>(), AppLifecycleState::resumed);
  EXPECT_EQ(spy.at(1).at(0).value<AppLifecycleState>(), AppLifecycleState::detached);
  EXPECT_EQ(seen.state(), AppLifecycleState::detached);
}

}  // namespace
}  // namespace zota
