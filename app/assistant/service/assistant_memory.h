// The assistant's memories (facts and instructions it may use, synced across devices) with their JSON, the
// order they are kept in, and the merge of this device's list with the server's.
#pragma once

#include "app/base/instant.h"
#include "app/base/json_helpers.h"

#include <QList>
#include <QString>

namespace zota {

inline constexpr int kLiveMemoriesKept = 50;
inline constexpr int kDeletedMemoriesKept = 50;

struct AssistantMemory {
  QString id;
  QString content;
  Instant createdAt;
  Instant updatedAt;
  // A tombstone that stays for sync.
  bool deleted = false;
  QString memoryType;  // "episodic", "instruction" or "persona"
  QString sourceId;

  friend bool operator==(const AssistantMemory&, const AssistantMemory&) = default;
};

// Every key, always.
Json memoryToJson(const AssistantMemory& memory);
// "Kiwo记忆格式无效。" for a missing or bad id, content, created at or updated at.
AssistantMemory memoryFromJson(const Json& json);

// Newest updated at first (ties keep their order): the first 50 live memories, then the first 50 deleted.
QList<AssistantMemory> normalizeMemories(QList<AssistantMemory> memories);
// One memory per id, the server's list walked first: a later copy replaces the kept one when it is strictly
// newer, or equally new and deleted while the kept one is not. Then normalizeMemories.
QList<AssistantMemory> mergeMemories(const QList<AssistantMemory>& local, const QList<AssistantMemory>& server);

}  // namespace zota
