// Course display tests' store: a scratch preferences file and a display store bound to "alice", whose
// writes can be refused on demand.
#pragma once

#include "app/base/json_helpers.h"
#include "app/base/preferences_store.h"
#include "app/settings/course_display_preference_store.h"
#include "app/settings/personal_settings_map.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota::testing {

struct CourseDisplayStoreFolder {
  CourseDisplayStoreFolder() { store.bindCourseDisplayOwner(QStringLiteral("alice")); }
  // A directory where the temporary file goes refuses every write until it is removed.
  void blockWrites(bool blocked) {
    const QString name = QStringLiteral("preferences.json.tmp");
    ASSERT_TRUE(blocked ? QDir(dir.path()).mkdir(name) : QDir(dir.path()).rmdir(name));
  }
  Json storedRecord() {
    const auto text = preferences.readText(courseDisplayPreferenceKey(QStringLiteral("alice")));
    return text ? parseJson(text->toUtf8()) : Json();
  }
  QTemporaryDir dir;
  PreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  CourseDisplayPreferenceStore store{preferences};
};

}  // namespace zota::testing
