// The change side of the fixed schedule store: one mutation runner, the four changes the fixed schedules
// page calls (delete, save, add, import), the TA entries' check against the current timetable, the import
// plan, and the feedback texts the screens show for the store's last failure.
//
// The runner answers every failure as a value and never throws. It records a failure for the screens
// (lastError, lastConflict) only while the store still belongs to the account and generation the change
// started with; a change that outlived its account answers "登录状态已变化，请重新操作。" and leaves the
// store alone. busy is set from the start of the operation to its end (own account and generation only).
// UI thread only.
#pragma once

#include "app/schedule/fixed_schedule_store.h"

#include <functional>

namespace zota {

using FixedScheduleOperation = std::function<QCoro::Task<FixedScheduleSnapshot>(QString account)>;

QCoro::Task<FixedScheduleOperationResult> runFixedScheduleMutation(FixedScheduleStore* store, FixedScheduleOperation operation);

QCoro::Task<FixedScheduleOperationResult> deleteFixedEntry(FixedScheduleStore* store, QString entryId, qint64 expectedRevision);
// expectedRevision: the entry's revision when it was opened for editing.
QCoro::Task<FixedScheduleOperationResult> saveFixedEntry(FixedScheduleStore* store, FixedScheduleEntry entry,
                                                         qint64 expectedRevision);
QCoro::Task<FixedScheduleOperationResult> addFixedEntry(FixedScheduleStore* store, FixedScheduleEntry entry,
                                                        qint64 expectedCollectionRevision);
// Every added and updated TA entry must match its course section as it is; the plan is applied unchanged.
QCoro::Task<FixedScheduleOperationResult> importFixedEntries(FixedScheduleStore* store, FixedScheduleImportPlan plan);

// The entry as it is stored: validated (FormatError), and a TA entry with its section's course name and
// code (TaCourseStoreException "所属课程已变化，请重新选择课程。" when the section left the timetable).
FixedScheduleEntry prepareFixedEntryForSave(const FixedScheduleEntry& entry, const TimetableSnapshot* timetable);
// Validates every added and updated entry; a TA entry must already carry its section's name and code
// (TaCourseStoreException "导入的 TA 与所属课程不一致。").
void checkFixedImport(const FixedScheduleImportPlan& plan, const TimetableSnapshot* timetable);

// The imported entries (file order) against the store's entries, without reading the preferences: a
// second entry of one id and an entry whose stored revision moved are conflicts, content-equal entries
// no change, stored entries the file lacks deletions.
FixedScheduleImportPlan planFixedImport(const FixedScheduleStore& store, const QList<FixedScheduleEntry>& imported);
FixedScheduleImportPlan planFixedImport(const QString& storageSuffix, qint64 revision,
                                        const QList<FixedScheduleEntry>& current, const QList<FixedScheduleEntry>& imported);

// The text of the store's last conflict (by type), of its TaCourseStoreException, the generic
// "固定日程配置保存失败，请稍后重试。" for any other error, or none.
std::optional<QString> fixedScheduleFeedbackText(const FixedScheduleStore& store);
// Clears both and notifies when one was set.
void clearFixedScheduleFeedback(FixedScheduleStore& store);

}  // namespace zota
