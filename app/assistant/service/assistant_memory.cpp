#include "app/assistant/service/assistant_memory.h"

#include "app/assistant/service/assistant_json_fields.h"
#include "app/assistant/service/assistant_message.h"

#include <QHash>

#include <algorithm>

namespace zota {

Json memoryToJson(const AssistantMemory& memory) {
  Json json = Json::object();
  json["id"] = jsonOf(memory.id);
  json["content"] = jsonOf(memory.content);
  json["created_at"] = jsonOf(memory.createdAt);
  json["updated_at"] = jsonOf(memory.updatedAt);
  json["deleted"] = memory.deleted;
  json["memory_type"] = jsonOf(memory.memoryType);
  json["source_id"] = jsonOf(memory.sourceId);
  return json;
}

AssistantMemory memoryFromJson(const Json& json) {
  requireJsonRecord(json, "Memory");
  const std::optional<QString> id = textIfText(json, "id");
  const std::optional<QString> content = textIfText(json, "content");
  const std::optional<Instant> createdAt = assistantTimeOf(assistantField(json, "created_at"));
  const std::optional<Instant> updatedAt = assistantTimeOf(assistantField(json, "updated_at"));
  if (!id || id->isEmpty() || !content || !createdAt || !updatedAt) {
    throw FormatError(QStringLiteral("Kiwo记忆格式无效。"));
  }
  AssistantMemory memory;
  memory.id = *id;
  memory.content = *content;
  memory.createdAt = *createdAt;
  memory.updatedAt = *updatedAt;
  memory.deleted = isExactlyTrue(json, "deleted");
  memory.memoryType = normalizedMemoryType(assistantField(json, "memory_type"));
  memory.sourceId = textIfText(json, "source_id").value_or(QString());
  return memory;
}

QList<AssistantMemory> normalizeMemories(QList<AssistantMemory> memories) {
  std::stable_sort(memories.begin(), memories.end(),
                   [](const AssistantMemory& a, const AssistantMemory& b) { return a.updatedAt > b.updatedAt; });
  QList<AssistantMemory> live;
  QList<AssistantMemory> deleted;
  for (AssistantMemory& memory : memories) {
    QList<AssistantMemory>& target = memory.deleted ? deleted : live;
    if (target.size() < (memory.deleted ? kDeletedMemoriesKept : kLiveMemoriesKept)) target.append(std::move(memory));
  }
  live.append(std::move(deleted));
  return live;
}

QList<AssistantMemory> mergeMemories(const QList<AssistantMemory>& local, const QList<AssistantMemory>& server) {
  QList<AssistantMemory> kept;
  QHash<QString, qsizetype> positionById;
  const auto take = [&](const AssistantMemory& memory) {
    const auto found = positionById.constFind(memory.id);
    if (found == positionById.cend()) {
      positionById.insert(memory.id, kept.size());
      kept.append(memory);
      return;
    }
    AssistantMemory& current = kept[*found];
    if (memory.updatedAt > current.updatedAt ||
        (memory.updatedAt == current.updatedAt && memory.deleted && !current.deleted)) {
      current = memory;
    }
  };
  for (const AssistantMemory& memory : server) take(memory);
  for (const AssistantMemory& memory : local) take(memory);
  return normalizeMemories(std::move(kept));
}

}  // namespace zota
