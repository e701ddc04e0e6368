#include "app/assistant/service/assistant_memory_store.h"

#include "app/assistant/service/assistant_capabilities.h"
#include "app/assistant/service/assistant_history_store.h"
#include "app/assistant/service/assistant_sync_forms.h"
#include "app/base/account_id.h"
#include "app/base/json_helpers.h"
#include "app/base/preferences_store.h"

namespace zota {

namespace {

QString memoryKeyOf(const QString& account) { return memoriesKey(normalizeAccountId(account)); }

}  // namespace

QList<AssistantMemory> AssistantMemoryStore::loadMemories(const QString& account) const {
  const auto unreadable = [] { return FormatError(QStringLiteral("这台设备上的Kiwo记忆无法读取。")); };
  std::optional<QString> stored;
  try {
    stored = preferences_.readText(memoryKeyOf(account));
  } catch (const PreferencesError&) {
    throw unreadable();
  }
  if (!stored || stored->isEmpty()) return {};
  QList<AssistantMemory> memories;
  try {
    const Json list = parseJson(stored->toUtf8());
    if (!list.is_array()) throw unreadable();
    for (const Json& element : list) {
      if (!element.is_object()) continue;
      if (memories.size() == kMemoryEntriesKept) break;
      memories.append(memoryFromJson(element));
    }
  } catch (const Error&) {
    throw unreadable();
  }
  return memories;
}

QCoro::Task<void> AssistantMemoryStore::saveMemories(QString account, QList<AssistantMemory> memories) {
  Json list = Json::array();
  for (qsizetype i = 0; i < memories.size() && i < kMemoryEntriesKept; ++i) list.push_back(memoryToJson(memories[i]));
  try {
    QCoro::Task<void> storing = preferences_.setText(memoryKeyOf(account), QString::fromUtf8(toJsonBytes(list)));
    co_await std::move(storing);
  } catch (const PreferencesError&) {
    throw FormatError(QStringLiteral("无法保存Kiwo记忆。"));
  }
}

QCoro::Task<AssistantThinkingMode> AssistantThinkingStore::loadThinkingLevel(QString account) {
  std::optional<QString> stored;
  try {
    stored = preferences_.readText(thinkingModeKey(account));
  } catch (const PreferencesError&) {
    co_return AssistantThinkingMode::low;
  }
  if (!stored || stored->isEmpty()) co_return AssistantThinkingMode::low;
  AssistantThinkingMode mode = AssistantThinkingMode::low;
  try {
    mode = parseThinkingMode(Json(utf8Of(*stored)));
  } catch (const FormatError&) {
    co_return AssistantThinkingMode::low;
  }
  if (mode == AssistantThinkingMode::medium) {
    try {
      QCoro::Task<void> storing = saveThinkingLevel(account, AssistantThinkingMode::low);
      co_await std::move(storing);
    } catch (const AssistantLocalStoreException&) {
    }
    co_return AssistantThinkingMode::low;
  }
  co_return mode;
}

QCoro::Task<void> AssistantThinkingStore::saveThinkingLevel(QString account, AssistantThinkingMode mode) {
  try {
    QCoro::Task<void> storing = preferences_.setText(thinkingModeKey(account), assistantWireName(mode));
    co_await std::move(storing);
  } catch (const PreferencesError&) {
    throw AssistantLocalStoreException(QStringLiteral("无法保存Kiwo思考强度。"));
  }
}

}  // namespace zota
