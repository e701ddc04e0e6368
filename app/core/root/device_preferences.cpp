/*
 * Builds the preferences store on the first call and returns that same object from every later
 * one.
 */
#include "app/core/root/device_preferences.h"

#include "app/base/application_support_folder.h"

#include <QDir>

namespace zota {

PreferencesStore& devicePreferences() {
  static auto* store =
      new PreferencesStore(QDir(applicationSupportFolder()).filePath(QStringLiteral("preferences.json")));
  return *store;
}

}  // namespace zota
