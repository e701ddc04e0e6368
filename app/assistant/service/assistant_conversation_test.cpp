#include "app/assistant/service/assistant_conversation.h"

#include "app/assistant/service/assistant_json_fields.h"
#include "app/assistant/service/assistant_test_support.h"
#include "app/base/iso_time.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace assistant_test;

const Json kConversationRecord = json(R"({"id": "c1", "title": "", "created_at": "2024-03-01T08:00:00.000Z",
    "updated_at": "2024-03-01T09:00:00.000Z", "messages": [
      {"role": "user", "content": "你好", "created_at": "2024-03-01T08:00:00.000Z"}]})");
const Json kStudyDocument = json(R"({"key": "k", "title": "讲义", "source_url": "https://x/y.pdf"})");

TEST(AssistantConversationTest, GoldenConversationsRoundTripByteForByte) {
  for (const char* name : {"conversation_general.json", "conversation_study.json"}) {
    const QByteArray bytes = goldenBytes(name);
    const Json file = parseJson(bytes);
    const AssistantConversation conversation = conversationFromJson(file);
    EXPECT_EQ(conversation.messages.size(), file["messages"].size()) << name;
    EXPECT_EQ(goldenLayout(conversationToJson(conversation)), bytes) << name;
    EXPECT_EQ(toJsonBytes(conversationToJson(conversation)), toJsonBytes(file)) << name;
  }
  const AssistantConversation general = conversationFromJson(parseJson(goldenBytes("conversation_general.json")));
  EXPECT_EQ(general.kind, AssistantConversationKind::general);
  EXPECT_EQ(general.branchedFromMessageIndex, 0);
  EXPECT_EQ(general.assistantMessageCount(), 2);
  ASSERT_EQ(general.messages[0]->mailReferences.size(), 1);
  EXPECT_EQ(general.messages[0]->mailReferences[0].receivedAt, parseIsoInstant(u"2024-02-29T23:59:59.123456Z"));
  EXPECT_TRUE(general.messages[2]->compactError);
  EXPECT_EQ(general.messages[1]->actions.size(), 3);
  const AssistantConversation study = conversationFromJson(parseJson(goldenBytes("conversation_study.json")));
  ASSERT_TRUE(study.studyDocument.has_value());
  EXPECT_EQ(study.studyDocument->key, QStringLiteral(" doc:42 "));
}

TEST(AssistantConversationTest, RefusesInTheOrderOfTheChecks) {
  Json study = with(kConversationRecord, json(R"({"kind": "study"})"));
  study["study_document"] = kStudyDocument;
  study["messages"][0]["study_context"] = json(R"({"type": "question", "pages": [1], "scope": "current_page"})");

  const struct {
    Json conversation;
    const char16_t* error;
  } cases[] = {
      {kConversationRecord, nullptr},
      {study, nullptr},
      {with(kConversationRecord, json(R"({"kind": "chat", "id": null})")), u"不支持的Kiwo会话类型：chat"},
      {with(kConversationRecord, json(R"({"kind": 1})")), u"不支持的Kiwo会话类型：1"},
      {with(kConversationRecord, json(R"({"kind": ""})")), nullptr},
      {with(kConversationRecord, json(R"({"study_document": {"key": ""}, "id": null})")), u"Kiwo学业文件格式无效。"},
      {with(kConversationRecord, json(R"({"study_document": "doc"})")), nullptr},  // not an object: none
      {with(kConversationRecord, json(R"({"id": ""})")), u"Kiwo本地会话格式无效。"},
      {with(kConversationRecord, json(R"({"id": 7})")), u"Kiwo本地会话格式无效。"},
      {with(kConversationRecord, json(R"({"title": null})")), u"Kiwo本地会话格式无效。"},
      {with(kConversationRecord, json(R"({"updated_at": "later"})")), u"Kiwo本地会话格式无效。"},
      {with(kConversationRecord, json(R"({"messages": {}})")), u"Kiwo本地会话格式无效。"},
      {with(kConversationRecord, json(R"({"branch_group_id": ""})")), u"Kiwo本地分支格式无效。"},
      {with(kConversationRecord, json(R"({"branch_group_id": 3})")), u"Kiwo本地分支格式无效。"},
      {with(kConversationRecord, json(R"({"branched_from_message_index": -1})")), u"Kiwo本地分支格式无效。"},
      {with(kConversationRecord, json(R"({"branched_from_message_index": 1.0})")), u"Kiwo本地分支格式无效。"},
      {with(kConversationRecord, json(R"({"branched_from_message_index": 0, "branch_group_id": "g"})")), nullptr},
      {with(study, json(R"({"study_document": null})")), u"Kiwo本地分支格式无效。"},
      {with(kConversationRecord, json(R"({"study_document": {"key": "k", "title": "t", "source_url": "u"}})")),
       u"Kiwo本地分支格式无效。"},
      {with(study, json(R"({"messages": [{"role": "user", "content": "x", "created_at": "2024-03-01T08:00:00Z"}]})")),
       u"Kiwo学业会话消息格式无效。"},
      {with(kConversationRecord, json(R"({"messages": [{"role": "user", "content": "x", "created_at": "2024-03-01T08:00:00Z",
           "study_context": {"type": "question", "pages": [1], "scope": "a"}}]})")),
       u"Kiwo学业会话消息格式无效。"},
  };
  for (const auto& c : cases) {
    const QString expected = c.error ? QString::fromUtf16(c.error) : QString();
    EXPECT_EQ(refusal([&] { conversationFromJson(c.conversation); }), expected) << c.conversation.dump();
  }
  EXPECT_THROW(conversationFromJson(json("[]")), AssistantTypeError);
}

TEST(AssistantConversationTest, SkipsUnreadableMessagesOnly) {
  Json conversation = kConversationRecord;
  conversation["messages"].push_back(json(R"({"role": "user", "content": 1})"));             // format error
  conversation["messages"].push_back(json(R"({"role": "assistant", "content": "x",
      "created_at": "2024-03-01T08:00:00Z", "receipt_key": 9})"));                               // type error
  conversation["messages"].push_back(json(R"("text")"));                                      // not an object
  conversation["messages"].push_back(json(R"({"role": "assistant", "content": "好的",
      "created_at": "2024-03-01T08:00:01Z", "actions": [{"type": "open_page"}]})"));            // bad action
  conversation["messages"].push_back(json(R"({"role": "assistant", "content": "好的",
      "created_at": "2024-03-01T08:00:02Z"})"));
  const AssistantConversation read = conversationFromJson(conversation);
  ASSERT_EQ(read.messages.size(), 2);
  EXPECT_EQ(read.messages[1]->content, QStringLiteral("好的"));
  EXPECT_EQ(read.kind, AssistantConversationKind::general);
  EXPECT_FALSE(conversationToJson(read).contains("kind"));
}

TEST(AssistantConversationTest, NewLocalConversationsUseTheClockAndSecureSuffix) {
  FakeClock clock(parseIsoInstant(u"2024-03-01T08:30:00.000123Z"));
  const AssistantConversation first = newLocalConversation(clock);
  const AssistantConversation second = newLocalConversation(clock);
  static const QRegularExpression pattern(QStringLiteral("\\Alocal-1709281800000123-[A-Za-z0-9_-]{8}\\z"));
  EXPECT_TRUE(pattern.match(first.id).hasMatch()) << first.id.toStdString();
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(first.title, QStringLiteral("新对话"));
  EXPECT_EQ(first.createdAt, clock.now());
  EXPECT_EQ(first.updatedAt, clock.now());
  EXPECT_TRUE(first.messages.isEmpty());
  EXPECT_EQ(keysOf(conversationToJson(first)), QStringLiteral("id,title,created_at,updated_at,messages"));
  EXPECT_EQ(randomIdSuffix().size(), 8);

  const AssistantConversation renamed = copyConversation(first, QStringLiteral("新标题"));
  EXPECT_EQ(renamed.id, first.id);
  EXPECT_EQ(renamed.title, QStringLiteral("新标题"));
  EXPECT_EQ(renamed.updatedAt, first.updatedAt);
}

TEST(AssistantConversationTest, MessagesAreFoundByIdentity) {
  const AssistantConversation read = conversationFromJson(kConversationRecord);
  const AssistantConversation copy = copyConversation(read, QStringLiteral("t"));
  EXPECT_EQ(copy.messages[0], read.messages[0]);  // the same record, not an equal one
  const AssistantConversation again = conversationFromJson(kConversationRecord);
  EXPECT_NE(again.messages[0], read.messages[0]);
  EXPECT_EQ(*again.messages[0], *read.messages[0]);
}

}  // namespace
}  // namespace zota

namespace zota {
namespace {

// Every member of every object in the document, as a JSON pointer.
void collectPointers(const Json& value, const Json::json_pointer& at, std::vector<Json::json_pointer>& out) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      out.push_back(at / it.key());
      collectPointers(it.value(), at / it.key(), out);
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) collectPointers(value[i], at / i, out);
  }
}

TEST(AssistantConversationTest, HostileValuesAtEveryFieldAreRefusedOrSkippedNeverCrash) {
  const Json golden = parseJson(goldenBytes("conversation_general.json"));
  std::vector<Json::json_pointer> pointers;
  collectPointers(golden, Json::json_pointer(), pointers);
  const Json hostile[] = {Json(), Json(1.0), Json(0), Json(-1), Json(18446744073709551615ull), Json("x\n"),
                          Json(""), Json::array(), Json::object(), Json(true)};
  int refused = 0;
  for (const Json::json_pointer& pointer : pointers) {
    for (const Json& value : hostile) {
      Json changed = golden;
      changed[pointer] = value;
      try {
        const AssistantConversation read = conversationFromJson(changed);
        // What was read writes back without failing.
        toJsonBytes(conversationToJson(read));
      } catch (const FormatError&) {
        ++refused;
      } catch (const AssistantTypeError&) {
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace zota
