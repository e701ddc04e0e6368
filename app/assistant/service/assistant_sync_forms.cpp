/*
 * Derives the preference keys of an account and converts its conversations and memories between
 * JSON and the assistant's types. Reading is strict about the outer shape but lenient inside the
 * list: a bad version or list refuses the whole answer, while a single unreadable element is
 * skipped. Writing drops deleted conversations, puts the rest into storage form and adds the
 * version the caller expects.
 */
#include "app/assistant/service/assistant_sync_forms.h"

#include "app/assistant/service/assistant_json_fields.h"
#include "app/assistant/service/conversation_storage.h"
#include "app/base/account_id.h"
#include "app/base/sha256.h"
#include "app/base/utf8.h"

#include <algorithm>

namespace zota {

namespace {

// The answer's version: an integer >= 0.
std::optional<qint64> versionOf(const Json& json) {
  const Json* version = assistantField(json, "version");
  const std::optional<qint64> number = version ? jsonInt64(*version) : std::nullopt;
  // A missing, non-integer or negative version all give an empty result, which both readers turn
  // into their own FormatError.
  if (!number || *number < 0) return std::nullopt;
  return number;
}

}  // namespace

// Differs from historyKey only in the version part, so the two entries of one account can exist
// side by side.
QString legacyHistoryKey(QStringView account) {
  return QStringLiteral("zota.ai_assistant.history.v1.") + accountDigest(account);
}

QString historyKey(QStringView account) {
  return QStringLiteral("zota.ai_assistant.history.") + QStringLiteral("v2") + u'.' + accountDigest(account);
}

QString memoriesKey(QStringView accountKey) {
  return QStringLiteral("zota.ai_assistant.memories.") + sha256Hex(encodeUtf8(accountKey));
}

QString thinkingModeKey(QStringView account) {
  return QStringLiteral("zota.ai_assistant.thinking_mode.v1.") + accountDigest(account);
}

AssistantHistoryAnswer historyAnswerFromJson(const Json& json) {
  const auto invalid = [] { return FormatError(QStringLiteral("Kiwo对话同步响应格式无效。")); };
  const std::optional<qint64> version = versionOf(json);
  const Json* conversations = assistantField(json, "conversations");
  // The fields are looked up before the check for an object, so assistantField also has to cope
  // with an array such as [].
  if (!json.is_object() || !version || !conversations || !conversations->is_array()) throw invalid();
  AssistantHistoryAnswer answer;
  answer.version = *version;
  // An absent field leaves deletedIds empty, while an empty array gives a present but empty list;
  // callers can tell the two apart. One id that is not a string refuses the whole answer.
  if (const Json* deleted = assistantField(json, "deleted_ids")) {
    if (!deleted->is_array()) throw invalid();
    QStringList ids;
    for (const Json& id : *deleted) {
      if (!id.is_string()) throw invalid();
      ids.append(assistantTextOf(id));
    }
    answer.deletedIds = std::move(ids);
  }
  for (const Json& element : *conversations) {
    if (!element.is_object()) continue;
    try {
      answer.conversations.append(conversationFromJson(element));
    } catch (const FormatError&) {
    } catch (const AssistantTypeError&) {
    }
  }
  // Sorting has to come before the cut, or the newest conversations could be lost. Equal times
  // keep the order in which they arrived.
  std::stable_sort(answer.conversations.begin(), answer.conversations.end(),
                   [](const AssistantConversation& a, const AssistantConversation& b) { return a.updatedAt > b.updatedAt; });
  if (answer.conversations.size() > kHistoryConversationsKept) answer.conversations.resize(kHistoryConversationsKept);
  return answer;
}

AssistantMemoriesAnswer memoriesAnswerFromJson(const Json& json) {
  const std::optional<qint64> version = versionOf(json);
  const Json* entries = assistantField(json, "entries");
  if (!json.is_object() || !version || !entries || !entries->is_array()) {
    throw FormatError(QStringLiteral("Kiwo记忆同步响应格式无效。"));
  }
  AssistantMemoriesAnswer answer;
  answer.version = *version;
  for (const Json& element : *entries) {
    // Counts only entries that were read, so skipped ones do not use up a place. The order
    // received is kept.
    if (answer.entries.size() == kMemoryEntriesKept) break;
    if (!element.is_object()) continue;
    try {
      answer.entries.append(memoryFromJson(element));
    } catch (const FormatError&) {
    } catch (const AssistantTypeError&) {
    }
  }
  return answer;
}

Json historyPutBody(qint64 expectedVersion, const QList<AssistantConversation>& conversations,
                    const QStringList& deletedIds, bool deletionSyncSupported, bool legacyForm) {
  const QSet<QString> deleted(deletedIds.cbegin(), deletedIds.cend());
  QList<AssistantConversation> kept;
  for (const AssistantConversation& conversation : conversations) {
    // Applies even when the back end has not shown deletion support.
    if (!deleted.contains(conversation.id)) kept.append(conversation);
  }
  Json list = Json::array();
  for (const AssistantConversation& conversation : prepareConversationsForStorage(kept)) {
    Json json = conversationToJson(conversation);
    list.push_back(legacyForm ? toLegacyConversationJson(json) : std::move(json));
  }
  Json body = Json::object();
  body["expected_version"] = expectedVersion;
  body["conversations"] = std::move(list);
  // Without support the field is absent, not empty; with support even an empty list is sent.
  if (deletionSyncSupported) body["deleted_ids"] = jsonOf(deletedIds);
  return body;
}

Json memoriesPutBody(qint64 expectedVersion, const QList<AssistantMemory>& memories) {
  Json entries = Json::array();
  // With 105 memories, indices 0 to 99 are sent and the last five are silently left out.
  for (qsizetype i = 0; i < memories.size() && i < kMemoryEntriesKept; ++i) entries.push_back(memoryToJson(memories[i]));
  Json body = Json::object();
  body["expected_version"] = expectedVersion;
  body["entries"] = std::move(entries);
  return body;
}

}  // namespace zota
