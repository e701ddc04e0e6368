#include "app/settings/settings_bootstrap.h"

#include "app/base/preferences_store.h"
#include "app/settings/live_activity_preferences.h"
#include "app/ui/app_state/shell_navigation_state.h"

namespace zota {

void loadLiveActivityPreferences(LiveActivityPreferences& preferences) { preferences.load(); }

void loadNavigationExpanded(ShellNavigationState& state, const PreferencesStore& preferences) {
  std::optional<bool> expanded;
  try {
    expanded = preferences.readBool(QString::fromLatin1(kNavigationExpandedKey));
  } catch (const PreferencesError&) {
    return;
  }
  if (expanded) state.setNavigationExpanded(*expanded);
}

}  // namespace zota
