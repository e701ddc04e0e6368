// The root state's start-up loads of device settings that need no object of their own. The appearance,
// language and app-lock loads live with their settings objects (appearance_settings.h,
// app_language_settings.h, app_lock_service.h). UI thread only.
#pragma once

namespace zota {

class LiveActivityPreferences;
class PreferencesStore;
class ShellNavigationState;

inline constexpr char kNavigationExpandedKey[] = "shell.navigation_expanded.v1";

// preferences.load(): notifies when a value changed; an unreadable preferences file throws
// PreferencesError and keeps the values as they were.
void loadLiveActivityPreferences(LiveActivityPreferences& preferences);

// Stores "shell.navigation_expanded.v1" in the state when present (the state notifies when it differs).
// Every failure is ignored: the side navigation then keeps its form.
void loadNavigationExpanded(ShellNavigationState& state, const PreferencesStore& preferences);

}  // namespace zota
