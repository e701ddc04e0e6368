/*
 * Converts fixed schedule entries to and from the exchange file's JSON and words the summary of an
 * import plan. Reading narrows the input in steps (size, JSON, version, list, element) and throws
 * at the first step that fails, so a caller gets the whole list or nothing.
 */
#include "app/schedule/fixed_schedule_file.h"

namespace zota {

Json fixedScheduleFileJson(const QList<FixedScheduleEntry>& entries) {
  Json list = Json::array();
  for (const FixedScheduleEntry& entry : entries) list.push_back(fixedEntryToJson(entry));
  return Json{{"version", 3}, {"fixedSchedules", std::move(list)}};
}

QByteArray fixedScheduleFileBytes(const QList<FixedScheduleEntry>& entries) { return toJsonBytes(fixedScheduleFileJson(entries)); }

QList<FixedScheduleEntry> parseFixedScheduleFile(QByteArrayView bytes) {
  // Compared before parsing, so the size of what parseJson sees is bounded; a file of exactly
  // 2097152 bytes still passes.
  if (bytes.size() > kMaxFixedScheduleFileBytes) throw FormatError(QStringLiteral("导入文件格式不正确"));
  const Json document = parseJson(bytes);
  const Json* list = &document;
  if (document.is_object()) {
    const auto version = document.find("version");
    qint64 number = 1;
    if (version != document.end() && !version->is_null()) {
      const std::optional<qint64> whole = jsonWholeNumber(*version);
      if (!whole || *whole < 1 || *whole > 3) throw FormatError(QStringLiteral("不支持的日程版本"));
      number = *whole;
    }
    // The version alone picks the member name: a version 3 object that holds its list under
    // "entries" is refused.
    const auto member = document.find(number == 3 ? "fixedSchedules" : "entries");
    if (member == document.end()) throw FormatError(QStringLiteral("导入文件格式不正确"));
    list = &*member;
  }
  if (!list->is_array()) throw FormatError(QStringLiteral("导入文件格式不正确"));
  QList<FixedScheduleEntry> entries;
  for (const Json& element : *list) {
    if (!element.is_object()) throw FormatError(QStringLiteral("日程格式不正确"));
    entries.append(parseFixedEntry(element));
  }
  return entries;
}

QString fixedImportDoneText(const FixedScheduleImportPlan& plan) {
  return QStringLiteral("已导入：新增 %1 条、更新 %2 条、删除 %3 条")
      .arg(plan.added.size())
      .arg(plan.updated.size())
      .arg(plan.deleted.size());
}

}  // namespace zota
