/*
 * Checks the preference keys and both directions of the sync JSON: answers are parsed from
 * hand-made bodies, and request bodies are built from conversations and memories and then
 * inspected. The fixtures exceed the limits on purpose, and some are unreadable, so that cutting,
 * ordering and skipping can each be told apart. conversationJson supplies the conversations for
 * both directions, with ids that reveal their age.
 */
#include "app/assistant/service/assistant_sync_forms.h"

#include "app/assistant/service/assistant_test_support.h"
#include "app/assistant/service/conversation_storage.h"
#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace assistant_test;

// The digest of "s1". The normalising keys must reach it from " S1 " as well, while memoriesKey
// reaches it only from the exact text.
constexpr char kDigestOfS1[] = "e8bc163c82eee18733288c7d4ac636db3a6deb013ef2d37b68322be20edc45cc";

// A larger hour means a newer conversation, and the default id repeats the hour. Adding to an
// instant lets hours above 23 run into the next day: 39 gives 15:00 on 2 March.
Json conversationJson(int hour, const char* id = nullptr) {
  Json conversation = json(R"({"title": "t", "created_at": "2024-03-01T00:00:00Z", "messages": [
      {"role": "user", "content": "x", "created_at": "2024-03-01T00:00:00Z"}]})");
  conversation["id"] = id ? std::string(id) : "c" + std::to_string(hour);
  conversation["updated_at"] = utf8Of(formatIsoInstantMilliseconds(parseIsoInstant(u"2024-03-01T00:00:00Z") +
                                                                    std::chrono::hours(hour)));
  return conversation;
}

TEST(AssistantSyncFormsTest, PreferenceKeysHashTheNormalisedAccountExceptMemories) {
  const QString digest = QString::fromLatin1(kDigestOfS1);
  EXPECT_EQ(historyKey(u" S1 "), QStringLiteral("zota.ai_assistant.history.v2.") + digest);
  EXPECT_EQ(legacyHistoryKey(u"S1"), QStringLiteral("zota.ai_assistant.history.v1.") + digest);
  EXPECT_EQ(thinkingModeKey(u"s1 "), QStringLiteral("zota.ai_assistant.thinking_mode.v1.") + digest);
  EXPECT_EQ(memoriesKey(u"s1"), QStringLiteral("zota.ai_assistant.memories.") + digest);
  // Spaces and capitals are hashed as they are, so this key differs from the one for "s1". A
  // caller that forgets to normalise would look under another key.
  EXPECT_EQ(memoriesKey(u" S1 "),
            QStringLiteral("zota.ai_assistant.memories.3dfca7957c4b1230822105f4595fd03e0d93455078ef2c5dddba46d02a209f6d"));
}

TEST(AssistantSyncFormsTest, HistoryAnswerKeepsTheNewestReadableConversations) {
  Json answer = json(R"({"version": 4, "updated_at": "not used"})");
  // Added oldest first, so the expected order can only come from sorting.
  for (int hour = 0; hour < 40; ++hour) answer["conversations"].push_back(conversationJson(hour));
  // Hour 99 would make this the newest conversation. That "c39" comes first proves it was skipped,
  // not merely sorted or cut away.
  Json broken = conversationJson(99);
  broken["messages"] = "none";
  answer["conversations"].push_back(broken);
  answer["conversations"].push_back(json("12"));
  const AssistantHistoryAnswer read = historyAnswerFromJson(answer);
  EXPECT_EQ(read.version, 4);
  // Of the 40 readable conversations, "c39" down to "c4" remain; "c3" to "c0" fall to the limit.
  ASSERT_EQ(read.conversations.size(), 36);
  EXPECT_EQ(read.conversations.first().id, QStringLiteral("c39"));
  EXPECT_EQ(read.conversations.last().id, QStringLiteral("c4"));
  EXPECT_FALSE(read.deletedIds.has_value());

  answer["deleted_ids"] = json(R"(["c1", "c2"])");
  EXPECT_EQ(historyAnswerFromJson(answer).deletedIds, (QStringList{QStringLiteral("c1"), QStringLiteral("c2")}));
  // Each body breaks one rule of the outer shape. The version 1.0 is refused although its value is
  // whole, because it is not written as an integer.
  for (const char* bad : {R"({"version": -1, "conversations": []})", R"({"version": 1.0, "conversations": []})",
                          R"({"conversations": []})", R"({"version": 1, "conversations": {}})",
                          R"({"version": 1, "conversations": [], "deleted_ids": "c1"})",
                          R"({"version": 1, "conversations": [], "deleted_ids": [1]})", R"([])"}) {
    EXPECT_EQ(refusal([&] { historyAnswerFromJson(json(bad)); }), QStringLiteral("Kiwo对话同步响应格式无效。")) << bad;
  }
}

TEST(AssistantSyncFormsTest, MemoriesAnswerKeepsTheFirstHundredReadable) {
  // Two unreadable entries stand in front. If they counted towards the limit, the last entry kept
  // would be "m97" and not "m99".
  Json answer = json(R"({"version": 0, "entries": [1, {"id": ""}]})");
  for (int i = 0; i < 120; ++i) {
    Json entry = json(R"({"content": "c", "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-01-01T00:00:00Z"})");
    entry["id"] = "m" + std::to_string(i);
    answer["entries"].push_back(entry);
  }
  const AssistantMemoriesAnswer read = memoriesAnswerFromJson(answer);
  ASSERT_EQ(read.entries.size(), 100);
  EXPECT_EQ(read.entries.first().id, QStringLiteral("m0"));
  EXPECT_EQ(read.entries.last().id, QStringLiteral("m99"));
  EXPECT_EQ(refusal([] { memoriesAnswerFromJson(json(R"({"version": 0, "entries": null})")); }),
            QStringLiteral("Kiwo记忆同步响应格式无效。"));
}

TEST(AssistantSyncFormsTest, PutBodies) {
  QList<AssistantConversation> conversations;
  // Given oldest first, so the body below also shows the reordering.
  for (int hour : {1, 2, 3}) conversations.append(conversationFromJson(conversationJson(hour)));
  const QStringList deleted{QStringLiteral("c2")};

  // Deletion sync is off here, yet "c2" is still left out of the list.
  const Json body = historyPutBody(7, conversations, deleted, false, false);
  EXPECT_EQ(keysOf(body), QStringLiteral("expected_version,conversations"));
  EXPECT_EQ(body["expected_version"], 7);
  ASSERT_EQ(body["conversations"].size(), 2u);
  EXPECT_EQ(body["conversations"][0]["id"], "c3");  // storage order: newest first
  EXPECT_EQ(body["conversations"][1]["id"], "c1");
  EXPECT_EQ(historyPutBody(7, conversations, deleted, true, false)["deleted_ids"], json(R"(["c2"])"));

  // Works on a copy, so the existing message stays unchanged and only the appended one carries the
  // error flags.
  AssistantMessage offline = *conversations[0].messages[0];
  offline.role = QStringLiteral("assistant");
  offline.isError = true;
  offline.compactError = true;
  conversations[0].messages.append(makeMessage(offline));
  const Json legacy = historyPutBody(7, conversations, {}, false, true);
  EXPECT_FALSE(usesNewMessageFields(legacy["conversations"]));
  // Proves that the fixture really has newer fields in the normal form; otherwise the legacy check
  // before it could pass without testing anything.
  EXPECT_TRUE(usesNewMessageFields(historyPutBody(7, conversations, {}, false, false)["conversations"]));

  QList<AssistantMemory> memories;
  // Five more than the limit, so the size below shows the cut.
  for (int i = 0; i < 105; ++i) memories.append(AssistantMemory{QString::number(i), {}, {}, {}, false, {}, {}});
  const Json memoryBody = memoriesPutBody(3, memories);
  EXPECT_EQ(keysOf(memoryBody), QStringLiteral("expected_version,entries"));
  EXPECT_EQ(memoryBody["entries"].size(), 100u);
}

}  // namespace
}  // namespace zota
