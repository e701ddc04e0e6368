// The change maps the course screens make from two course display values, and the two store operations
// they write through.
//
// diffCourseDisplaySettings(newer, base) gives the change map that turns base into newer: "name:<id>" for a
// name that differs (null when newer has none), "hidden:<id>" only where the membership differs, "order"
// when the orders differ in sequence or content.
//
// applyCourseDisplayEdits(store, newer, base) applies only that difference to the store's current value, so
// edits of other courses made since base was taken (a rename, a sync) stay. It does nothing when the store
// is not loaded, has no owner or is disposed, or when there is no difference; a failed write reaches the
// caller. setCourseDisplayName fails with StateError "Preferences binding expired" when the store no longer
// holds the binding of `generation`; renaming to the stored name writes nothing unless the last write had
// failed, then the record is written again. Names out of the settings' limits fail with FormatError before
// anything changes. UI thread only; the store must outlive the calls.
#pragma once

#include "app/base/json_helpers.h"
#include "app/settings/course_display_settings.h"

#include <QCoroTask>

#include <optional>

namespace zota {

class CourseDisplayPreferenceStore;

Json diffCourseDisplaySettings(const CourseDisplaySettings& newer, const CourseDisplaySettings& base);
QCoro::Task<void> applyCourseDisplayEdits(CourseDisplayPreferenceStore& store, CourseDisplaySettings newer,
                                          CourseDisplaySettings base);
QCoro::Task<void> setCourseDisplayName(CourseDisplayPreferenceStore& store, qint64 courseId,
                                       std::optional<QString> name, qint64 generation);

}  // namespace zota
