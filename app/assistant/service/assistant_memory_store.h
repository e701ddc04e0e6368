// The account's memories and thinking level on this device, in the preferences.
//
// Memories: a plain JSON array of memory records under memoriesKey(account key); at most 100 are read and
// written. Any unreadable element fails the whole load ("这台设备上的Kiwo记忆无法读取。"), so a list that
// cannot be read is never overwritten by a load that saw less of it. The thinking level: the wire name of
// the mode under thinkingModeKey(account); what is stored never fails the load. UI thread only.
#pragma once

#include "app/assistant/resources/assistant_enumerations.h"
#include "app/assistant/service/assistant_memory.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace zota {

class PreferencesStore;

class AssistantMemoryStore {
 public:
  explicit AssistantMemoryStore(PreferencesStore& preferences) : preferences_(preferences) {}

  // FormatError "这台设备上的Kiwo记忆无法读取。".
  QList<AssistantMemory> loadMemories(const QString& account) const;
  // FormatError "无法保存Kiwo记忆。".
  QCoro::Task<void> saveMemories(QString account, QList<AssistantMemory> memories);

 private:
  PreferencesStore& preferences_;
};

class AssistantThinkingStore {
 public:
  explicit AssistantThinkingStore(PreferencesStore& preferences) : preferences_(preferences) {}

  // Low when nothing readable is stored; a stored medium is stored back as low (a failure of that write
  // is ignored) and read as low.
  QCoro::Task<AssistantThinkingMode> loadThinkingLevel(QString account);
  // AssistantLocalStoreException "无法保存Kiwo思考强度。".
  QCoro::Task<void> saveThinkingLevel(QString account, AssistantThinkingMode mode);

 private:
  PreferencesStore& preferences_;
};

}  // namespace zota
