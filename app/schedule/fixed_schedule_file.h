// The fixed schedule exchange file ("fixed_schedules.json") that the fixed schedules page exports and
// imports: compact UTF-8 JSON {"version": 3, "fixedSchedules": [entries]}. Reading takes versions 1 to 3
// (absent or null = 1; 1 and 2 keep their list in "entries") or a bare list, strict UTF-8, at most
// kMaxFixedScheduleFileBytes. Every refusal is a FormatError; the page shows one text for all of them.
// Pure functions.
#pragma once

#include "app/schedule/ta_course_sync_store.h"

#include <QByteArray>

namespace zota {

inline constexpr char kFixedScheduleFileName[] = "fixed_schedules.json";
// A larger file is refused unread: no real collection of 500 entries comes near it.
inline constexpr qint64 kMaxFixedScheduleFileBytes = 2 * 1024 * 1024;

Json fixedScheduleFileJson(const QList<FixedScheduleEntry>& entries);
QByteArray fixedScheduleFileBytes(const QList<FixedScheduleEntry>& entries);
// The entries in file order; an element without an id gets its content-derived id.
QList<FixedScheduleEntry> parseFixedScheduleFile(QByteArrayView bytes);

// "已导入：新增 a 条、更新 u 条、删除 d 条".
QString fixedImportDoneText(const FixedScheduleImportPlan& plan);

}  // namespace zota
