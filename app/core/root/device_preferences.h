// The preferences of this device: "preferences.json" in the application support folder. One store for
// the process (a file has one store per process), created on first use and never destroyed, because the
// process-wide account habits read it too. UI thread only.
#pragma once

#include "app/base/preferences_store.h"

namespace zota {

PreferencesStore& devicePreferences();

}  // namespace zota
