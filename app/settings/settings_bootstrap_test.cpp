#include "app/settings/settings_bootstrap.h"

#include "app/base/preferences_store.h"
#include "app/settings/live_activity_preferences.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "testing/coroutine_runner.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

TEST(SettingsBootstrapTest, NavigationExpandedLoadsWhenPresentAndIgnoresFailures) {
  QTemporaryDir dir;
  PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
  ShellNavigationState state;
  QSignalSpy changes(&state, &ShellNavigationState::changed);
  loadNavigationExpanded(state, preferences);
  EXPECT_EQ(state.navigationExpanded(), std::nullopt);
  runTask(preferences.setBool(QString::fromLatin1(kNavigationExpandedKey), true));
  loadNavigationExpanded(state, preferences);
  EXPECT_EQ(state.navigationExpanded(), true);
  loadNavigationExpanded(state, preferences);
  EXPECT_EQ(changes.count(), 1);

  runTask(preferences.setText(QString::fromLatin1(kNavigationExpandedKey), QStringLiteral("no")));
  loadNavigationExpanded(state, preferences);
  EXPECT_EQ(state.navigationExpanded(), true);

  const QString broken = dir.filePath(QStringLiteral("broken.json"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{");
  file.close();
  PreferencesStore unreadable(broken);
  EXPECT_NO_THROW(loadNavigationExpanded(state, unreadable));
}

TEST(SettingsBootstrapTest, LiveActivityLoadNotifiesOnlyWhenAValueChanged) {
  QTemporaryDir dir;
  PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
  LiveActivityPreferences live(preferences);
  QSignalSpy changes(&live, &LiveActivityPreferences::changed);
  loadLiveActivityPreferences(live);
  EXPECT_EQ(changes.count(), 0);
  runTask(preferences.setInt(QStringLiteral("app.notifications.ios_live_activity_class_lead_minutes"), 20));
  loadLiveActivityPreferences(live);
  EXPECT_EQ(live.classLeadMinutes(), 20);
  EXPECT_EQ(changes.count(), 1);
  live.dispose();
  runTask(preferences.setInt(QStringLiteral("app.notifications.ios_live_activity_class_lead_minutes"), 25));
  loadLiveActivityPreferences(live);
  EXPECT_EQ(changes.count(), 1);
}

}  // namespace
}  // namespace zota
