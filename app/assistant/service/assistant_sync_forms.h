// The account's assistant data at rest and on the wire: the preference keys it is stored under, the names
// of its secure-storage entry and account record, and the bodies and answers of the history and memory
// endpoints ("/v1/assistant/history", "/v1/assistant/memories").
#pragma once

#include "app/assistant/service/assistant_conversation.h"
#include "app/assistant/service/assistant_memory.h"
#include "app/base/json_helpers.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

// The history sealing key in secure storage (base64 of 32 random bytes) and the error of a stored value
// that does not decode to 32 bytes.
inline constexpr char kHistorySealingKeyName[] = "zota.ai-assistant-history.key.v1";
inline constexpr char kInvalidHistoryKeyMessage[] = "Invalid assistant history key";
// The account record of deleted conversation ids: {"ids": [...]}, at most 4096 of them.
inline constexpr char kHistoryDeletionsRecordName[] = "history-deletions";
inline constexpr int kMaxHistoryDeletionIds = 4096;
inline constexpr int kHistoryConversationsKept = 36;
inline constexpr int kMemoryEntriesKept = 100;

// Preference keys. The digest is the lower-case hex SHA-256 of the trimmed, lower-cased account id;
// memoriesKey hashes the text as given (its callers pass the controller's account key, already normalised).
QString legacyHistoryKey(QStringView account);
QString historyKey(QStringView account);
QString memoriesKey(QStringView accountKey);
QString thinkingModeKey(QStringView account);

struct AssistantHistoryAnswer {
  qint64 version = 0;
  // Newest first, at most 36; unreadable conversations are left out.
  QList<AssistantConversation> conversations;
  // Present when the back end supports deletion sync for the account.
  std::optional<QStringList> deletedIds;
};

struct AssistantMemoriesAnswer {
  qint64 version = 0;
  // The first 100 readable entries.
  QList<AssistantMemory> entries;
};

// "Kiwo对话同步响应格式无效。" for any other shape.
AssistantHistoryAnswer historyAnswerFromJson(const Json& json);
// "Kiwo记忆同步响应格式无效。" for any other shape.
AssistantMemoriesAnswer memoriesAnswerFromJson(const Json& json);

// The conversations not deleted on the account, in their storage form (or the legacy form); "deleted_ids"
// only once the back end has shown deletion support for the account.
Json historyPutBody(qint64 expectedVersion, const QList<AssistantConversation>& conversations,
                    const QStringList& deletedIds, bool deletionSyncSupported, bool legacyForm);
// The first 100 memories.
Json memoriesPutBody(qint64 expectedVersion, const QList<AssistantMemory>& memories);

}  // namespace zota
