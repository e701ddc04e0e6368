/*
 * Checks how messages and their small records are read from JSON and written back, by comparing
 * refusal texts, resulting records and dumped output. Most cases start from a small valid message,
 * put one changed key or list on a copy of it and pass that to messageFromJson, so the outcome can
 * be put down to that change. The sub-record readers and writers are also called directly where
 * limits, trimming and defaults matter. The last test builds outgoing attachments in memory
 * instead, because a message never writes them.
 */
#include "app/assistant/service/assistant_message.h"

#include "app/assistant/service/assistant_json_fields.h"
#include "app/assistant/service/assistant_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace assistant_test;

// These base messages must stay acceptable as they stand. If one of them broke a rule itself, the
// refusal cases built on it could pass for the wrong reason.
const Json kUser = json(R"({"role": "user", "content": "你好", "created_at": "2024-03-01T08:30:00.000Z"})");
const Json kReply = json(R"({"role": "assistant", "content": "好的", "created_at": "2024-03-01T08:30:01.000Z"})");
const Json kError = json(
    R"({"role": "assistant", "content": "出错了", "created_at": "2024-03-01T08:30:01.000Z", "is_error": true})");
// Kept as JSON text because withList parses its elements. Together, in this order, the two form
// the smallest valid option set: one submit option, then the other option.
const char* kSubmitA = R"({"label": "好", "message": "好的", "kind": "submit"})";
const char* kOther = R"({"label": "其他", "message": "", "kind": "other"})";

// Sets the key on a copy, so the shared base stays unchanged for later cases. Each element is JSON
// source, not a plain string: "1" becomes the number 1, and a string element has to bring its own
// quotes.
Json withList(const Json& base, const char* key, std::initializer_list<const char*> elements) {
  Json list = Json::array();
  for (const char* element : elements) list.push_back(json(element));
  Json result = base;
  result[key] = std::move(list);
  return result;
}

// A sub-record with a fault of its own is reported in that record's words, while well-formed parts
// that do not belong together give the general rule text. The option pairs isolate one clash each:
// "Yes" and "yes" have different messages, and "Same" and "same" have different labels. Five
// submit options plus the other option make six, one over the limit. Pages [3, 1, 3] are refused
// for the repeated 3, since unordered pages alone are accepted and sorted.
TEST(AssistantMessageTest, RefusesWhatAMessageMayNotHold) {
  // Expected when a basic field is unusable: an unknown role, content that is not text, or a time
  // that cannot be read.
  const char16_t* kMessage = u"Kiwo本地消息格式无效。";
  // Expected when the fields can be read but the combination is not allowed, such as feedback on a
  // user message or on an error, or a retry text on a reply that is no error.
  const char16_t* kRule = u"Kiwo本地建议选项格式无效。";
  const struct {
    Json message;
    // Null means the message must be accepted. Those rows mark the near side of a rule: empty
    // feedback reads as none, while "sideways" is refused.
    const char16_t* error;
  } cases[] = {
      {kUser, nullptr},
      {with(kUser, json(R"({"role": "system"})")), kMessage},
      {with(kUser, json(R"({"content": 5})")), kMessage},
      {with(kUser, json(R"({"created_at": "yesterday"})")), kMessage},
      {with(kUser, json(R"({"content": "  "})")), kRule},
      {with(kUser, json(R"({"is_error": true})")), kRule},
      {with(kUser, json(R"({"compact_error": true})")), kRule},
      {with(kReply, json(R"({"compact_error": true})")), kRule},
      {with(kUser, json(R"({"feedback": "up"})")), kRule},
      {with(kError, json(R"({"feedback": "up"})")), kRule},
      {with(kReply, json(R"({"feedback": "sideways"})")), u"不支持的Kiwo回复反馈：sideways"},
      {with(kReply, json(R"({"feedback": ""})")), nullptr},
      {withList(kUser, "activities", {R"({"label": "读取"})"}), kRule},
      {withList(kReply, "attachment_references", {R"({"kind": "file", "name": "a.pdf"})"}), kRule},
      {withList(kUser, "suggestions", {kSubmitA, kOther}), kRule},
      {withList(kUser, "memory_suggestions", {R"({"content": "记住"})"}), kRule},
      {withList(kError, "suggestions", {kSubmitA, kOther}), kRule},
      {withList(kError, "actions", {R"({"type": "open_page", "title": "t", "requires_confirmation": false})"}), kRule},
      {with(kError, json(R"({"retry_message": "再试"})")), nullptr},
      {with(kError, json(R"({"retry_message": " "})")), kRule},
      {with(kError, json(R"({"retry_message": 1})")), kRule},
      {with(kReply, json(R"({"retry_message": ""})")), kRule},
      // Option sets.
      {withList(kReply, "suggestions", {kSubmitA, kOther}), nullptr},
      {withList(kReply, "suggestions", {kOther}), kRule},
      {withList(kReply, "suggestions", {kSubmitA}), kRule},
      {withList(kReply, "suggestions", {kOther, kSubmitA}), kRule},
      {withList(kReply, "suggestions", {R"({"label": "Yes", "message": "a", "kind": "submit"})",
                                        R"({"label": "yes", "message": "b", "kind": "submit"})", kOther}),
       kRule},
      {withList(kReply, "suggestions", {R"({"label": "A", "message": "Same", "kind": "submit"})",
                                        R"({"label": "B", "message": "same", "kind": "submit"})", kOther}),
       kRule},
      {withList(kReply, "suggestions",
                {R"({"label": "1", "message": "1", "kind": "submit"})", R"({"label": "2", "message": "2", "kind": "submit"})",
                 R"({"label": "3", "message": "3", "kind": "submit"})", R"({"label": "4", "message": "4", "kind": "submit"})",
                 R"({"label": "5", "message": "5", "kind": "submit"})", kOther}),
       kRule},
      {withList(kReply, "suggestions", {R"({"label": "其他", "message": "x", "kind": "submit"})", kOther}),
       u"Kiwo建议选项格式无效。"},
      {withList(kReply, "suggestions", {kSubmitA, R"({"label": "其他", "message": "x", "kind": "other"})"}),
       u"Kiwo建议选项格式无效。"},
      {withList(kReply, "suggestions", {R"({"label": "好", "message": "好的", "kind": "pick"})", kOther}),
       u"Kiwo建议选项格式无效。"},
      {withList(kReply, "suggestions", {R"({"label": " ", "message": "好的", "kind": "submit"})", kOther}),
       u"Kiwo服务响应缺少必要文本字段。"},
      // Sub-records fail the whole message with their own texts.
      {withList(kReply, "memory_suggestions", {R"({"content": "记住", "status": "archived"})"}), u"Kiwo记忆建议格式无效。"},
      {withList(kReply, "activities", {R"({"label": ""})"}), u"Kiwo调用过程格式无效。"},
      {withList(kUser, "attachment_references", {R"({"kind": "video", "name": "a.mp4"})"}), u"Kiwo附件引用类型无效。"},
      {withList(kUser, "attachment_references", {R"({"kind": "file", "name": " "})"}), u"Kiwo附件引用名称无效。"},
      {withList(kUser, "mail_references",
                {R"({"kind": "message", "folder": "INBOX", "uid": 1, "mailbox_uid_validity": 2, "sender": "a",
                     "subject": "s"})"}),
       u"Kiwo邮件引用格式无效。"},
      {withList(kUser, "mail_references",
                {R"({"kind": "message", "folder": "INBOX", "uid": 0, "mailbox_uid_validity": 2, "sender": "a",
                     "subject": "s", "received_at": "2024-03-01T00:00:00Z"})"}),
       u"Kiwo邮件引用格式无效。"},
      {withList(kUser, "mail_references", {R"({"kind": "draft", "recipients": "a", "subject": "s"})"}),
       u"Kiwo邮件草稿引用格式无效。"},
      {withList(kUser, "mail_references", {R"({"kind": "note", "subject": "s"})"}), u"Kiwo邮件引用格式无效。"},
      {with(kUser, json(R"({"study_context": {"type": "question", "pages": [3, 1, 3], "scope": "current_page"}})")),
       u"Kiwo学业页范围格式无效。"},
      {with(kUser, json(R"({"study_context": {"type": "essay", "pages": [1], "scope": "current_page"}})")),
       u"不支持的学业记录类型：essay"},
  };
  for (const auto& c : cases) {
    // A null entry becomes an empty QString, which is what refusal gives when nothing is thrown,
    // so accepted and refused rows share one comparison. The dumped message names the failing row.
    const QString expected = c.error ? QString::fromUtf16(c.error) : QString();
    EXPECT_EQ(refusal([&] { messageFromJson(c.message); }), expected) << c.message.dump();
  }
}

// A value of the wrong JSON type in place of a record raises a different exception from a record
// with bad contents, so the type is checked here instead of a text. The inputs put a number and a
// string where records belong, a number where the receipt key's text belongs, and a list where the
// whole message belongs.
TEST(AssistantMessageTest, WrongTypesWhereARecordBelongsAreTypeErrors) {
  for (const Json& message : {withList(kReply, "actions", {"1"}), withList(kReply, "suggestions", {R"("a")"}),
                              with(kReply, json(R"({"receipt_key": 5})")), json("[]")}) {
    EXPECT_THROW(messageFromJson(message), AssistantTypeError) << message.dump();
  }
  // A list member that is not a list reads as empty.
  EXPECT_TRUE(messageFromJson(with(kReply, json(R"({"actions": {}, "activities": "x"})"))).actions.isEmpty());
}

TEST(AssistantMessageTest, ReadsOnlyTheFirstEntriesOfTheCappedLists) {
  Json user = kUser;
  // Four valid references are one more than the three that are kept, so the cut has to drop f3 as
  // well as the malformed entry after it. The first push_back creates the list, as the base
  // message has no such key.
  for (int i = 0; i < 4; ++i) {
    user["attachment_references"].push_back(json(R"({"kind": "file"})"));
    user["attachment_references"].back()["name"] = "f" + std::to_string(i);
  }
  user["attachment_references"].push_back(json("7"));  // beyond the cut: never read
  const AssistantMessage read = messageFromJson(user);
  ASSERT_EQ(read.attachmentReferences.size(), 3);
  EXPECT_EQ(read.attachmentReferences[2].name, QStringLiteral("f2"));

  Json reply = kReply;
  // Forty good steps are followed by one with an empty label, which would be refused if it were
  // read. Getting 32 steps and no error shows that the cut comes before the entries are checked.
  for (int i = 0; i < 40; ++i) reply["activities"].push_back(json(R"({"label": "步骤"})"));
  reply["activities"].push_back(json(R"({"label": ""})"));
  EXPECT_EQ(messageFromJson(reply).activities.size(), 32);
}

TEST(AssistantMessageTest, StripsTheAttachmentLineOfItsOwnMailsOnly) {
  // The first mail has a blank subject, so its title falls back to a fixed text; the second uses
  // its subject. The line to strip is built from these titles in list order.
  const Json mails = json(
      R"([{"kind": "message", "folder": "INBOX", "uid": 1, "mailbox_uid_validity": 2, "sender": "a", "subject": " ",
           "received_at": "2024-03-01T00:00:00Z"},
          {"kind": "draft", "recipients": "", "body": "", "subject": "周报"}])");
  // Returns the content as messageFromJson leaves it, because the line is removed during reading
  // and not by a separate call.
  const auto read = [&](const char* content) {
    Json user = kUser;
    user["content"] = content;
    user["mail_references"] = mails;
    return messageFromJson(user).content;
  };
  EXPECT_EQ(read("看看这两封\n\n附件：无主题邮件、周报"), QStringLiteral("看看这两封"));
  // The same titles in the other order do not make the same line, so the text is left whole.
  EXPECT_EQ(read("看看这两封\n\n附件：周报、无主题邮件"), QStringLiteral("看看这两封\n\n附件：周报、无主题邮件"));
  EXPECT_EQ(read("\n\n附件：无主题邮件、周报"), QString());  // the references carry the message
  // This reply has no mail references, so there is no line of its own to remove and the similar
  // ending stays as ordinary text.
  Json reply = kReply;
  reply["content"] = "x\n\n附件：无主题邮件";
  EXPECT_EQ(messageFromJson(reply).content, QStringLiteral("x\n\n附件：无主题邮件"));
}

TEST(AssistantMessageTest, DerivesTheCompactErrorAndStepFlags) {
  // Neither compact_error nor failed is in the input, and completed is false. The offline label
  // alone turns the step into a completed, failed one and marks the error as compact.
  Json error = withList(kError, "activities", {R"({"label": "网络连接暂未恢复，已保留这轮问题", "completed": false})"});
  const AssistantMessage read = messageFromJson(error);
  EXPECT_TRUE(read.compactError);
  ASSERT_EQ(read.activities.size(), 1);
  EXPECT_TRUE(read.activities[0].failed);
  EXPECT_TRUE(read.activities[0].completed);
  // An ordinary failed step on a reply that is not an error leaves the flag unset.
  EXPECT_FALSE(messageFromJson(withList(kReply, "activities", {R"({"label": "x", "failed": true})"})).compactError);

  const AssistantProgressStep step = progressStepFromJson(json(R"({"label": "  读取邮件 ", "completed": false})"));
  EXPECT_EQ(step, (AssistantProgressStep{QStringLiteral("读取邮件"), false, false}));
  // The failed key is written only when it is true, so a step that has not failed shows just its
  // label and completed.
  EXPECT_EQ(progressStepToJson(step).dump(), R"({"label":"读取邮件","completed":false})");
  // Values that are not booleans are not converted: "no" and 1 are passed over, and the defaults
  // of completed true and failed false stand.
  EXPECT_EQ(progressStepFromJson(json(R"({"label": "x", "completed": "no", "failed": 1})")),
            (AssistantProgressStep{QStringLiteral("x"), true, false}));
  // 161 characters is one over the limit for a label.
  EXPECT_EQ(refusal([&] { progressStepFromJson(with(json(R"({})"), Json{{"label", std::string(161, 'a')}})); }),
            QStringLiteral("Kiwo调用过程格式无效。"));
}

TEST(AssistantMessageTest, SmallRecordsReadAndWriteTheirForms) {
  // An unfamiliar scope such as "custom" is kept as sent, while the pages come out in ascending
  // order.
  const AssistantStudyContext context =
      studyContextFromJson(json(R"({"type": "organization", "pages": [3, 1], "scope": "custom"})"));
  EXPECT_EQ(context.pages, (QList<qint64>{1, 3}));
  EXPECT_EQ(studyContextToJson(context).dump(), R"({"type":"organization","pages":[1,3],"scope":"custom"})");
  // Each text breaks one rule: no pages, a page below 1, a page written as a fraction (1.0 does
  // not count as an integer), an empty scope, and a scope of 33 characters where 32 is the most.
  for (const char* bad : {R"({"type": "question", "pages": [], "scope": "a"})",
                          R"({"type": "question", "pages": [0], "scope": "a"})",
                          R"({"type": "question", "pages": [1.0], "scope": "a"})",
                          R"({"type": "question", "pages": [1], "scope": ""})",
                          R"({"type": "question", "pages": [1], "scope": "123456789012345678901234567890123"})"}) {
    EXPECT_EQ(refusal([&] { studyContextFromJson(json(bad)); }), QStringLiteral("Kiwo学业页范围格式无效。")) << bad;
  }
  // Pages 1 to 121 are distinct, ascending and in range, so only their number, one over 120, can
  // cause the refusal.
  Json pages = json(R"({"type": "question", "scope": "a"})");
  for (int i = 1; i <= 121; ++i) pages["pages"].push_back(i);
  EXPECT_EQ(refusal([&] { studyContextFromJson(pages); }), QStringLiteral("Kiwo学业页范围格式无效。"));

  // The title and address are trimmed, but the key keeps its spaces because it is stored exactly
  // as sent.
  const AssistantStudyDocument document =
      studyDocumentFromJson(json(R"({"key": " k ", "title": " 讲义 ", "source_url": " https://a/b "})"));
  EXPECT_EQ(document, (AssistantStudyDocument{QStringLiteral(" k "), QStringLiteral("讲义"), QStringLiteral("https://a/b")}));
  EXPECT_EQ(refusal([&] { studyDocumentFromJson(json(R"({"key": "", "title": "t", "source_url": "u"})")); }),
            QStringLiteral("Kiwo学业文件格式无效。"));

  // Shows the fallbacks together: an unknown type becomes "persona", a null source becomes empty
  // text, and a missing status means pending. The written form still includes the empty source_id.
  const AssistantMemorySuggestion memory =
      memorySuggestionFromJson(json(R"({"content": " 记住这个 ", "memory_type": "fact", "source_id": null})"));
  EXPECT_EQ(memory, (AssistantMemorySuggestion{QStringLiteral("记住这个"), AssistantMemorySuggestionStatus::pending,
                                               QStringLiteral("persona"), QString()}));
  EXPECT_EQ(memorySuggestionToJson(memory).dump(),
            R"({"content":"记住这个","status":"pending","memory_type":"persona","source_id":""})");
  Json longMemory = json("{}");
  longMemory["content"] = std::string(1001, 'a');
  EXPECT_EQ(refusal([&] { memorySuggestionFromJson(longMemory); }), QStringLiteral("Kiwo记忆建议格式无效。"));
  EXPECT_EQ(memorySuggestionFromJson(json(R"({"content": "a", "status": "dismissed"})")).status,
            AssistantMemorySuggestionStatus::dismissed);

  const AssistantMailReference draft =
      mailReferenceFromJson(json(R"({"kind": "draft", "recipients": "a@b", "body": "正文", "subject": " "})"));
  // The fallback title is for display only; the written form keeps the blank subject as it was
  // read.
  EXPECT_EQ(mailReferenceTitle(draft), QStringLiteral("未命名邮件草稿"));
  EXPECT_EQ(mailReferenceToJson(draft).dump(), R"({"kind":"draft","recipients":"a@b","body":"正文","subject":" "})");
  Json bigDraft = json(R"({"kind": "draft", "recipients": "", "subject": ""})");
  // The body limit is tested from both sides: 12001 is refused and 12000 accepted, where an empty
  // refusal text means success.
  bigDraft["body"] = std::string(12001, 'b');
  EXPECT_EQ(refusal([&] { mailReferenceFromJson(bigDraft); }), QStringLiteral("Kiwo邮件草稿引用格式无效。"));
  bigDraft["body"] = std::string(12000, 'b');
  EXPECT_EQ(refusal([&] { mailReferenceFromJson(bigDraft); }), QString());
}

// The key lists are compared in written order, so moving a key in the output fails this test too.
// A bare message already writes its empty actions and suggestions.
TEST(AssistantMessageTest, WritesOptionalKeysOnlyUnderTheirConditions) {
  AssistantMessage message;
  message.role = QString::fromUtf16(kAssistantRole);
  message.content = QStringLiteral("x");
  EXPECT_EQ(keysOf(messageToJson(message)), QStringLiteral("role,content,created_at,actions,suggestions"));
  message.retryMessage = QStringLiteral("again");  // only errors write it
  EXPECT_EQ(keysOf(messageToJson(message)), QStringLiteral("role,content,created_at,actions,suggestions"));
  // Turning the message into an error is what lets the retry text set above appear. The writer
  // does not apply the reader's rules: feedback and attachment references are written on this
  // error reply, although messageFromJson refuses each of them there.
  message.isError = true;
  message.compactError = true;
  message.receiptKey = QStringLiteral("r");
  message.feedback = AssistantMessageFeedback::down;
  message.activities.append(AssistantProgressStep{QStringLiteral("a"), true, false});
  message.studyContext = AssistantStudyContext{AssistantStudyEntryType::question, {1}, QStringLiteral("current_page")};
  message.memorySuggestions.append(std::make_shared<const AssistantMemorySuggestion>());
  message.attachmentReferences.append(AssistantAttachmentReference{});
  message.mailReferences.append(AssistantMailReference{});
  // Set so that the expected list proves its absence: retry attachments get no key even on an
  // error reply.
  message.retryAttachments.append(AssistantOutgoingAttachment{});
  EXPECT_EQ(keysOf(messageToJson(message)),
            QStringLiteral("receipt_key,role,content,created_at,actions,suggestions,memory_suggestions,is_error,"
                           "compact_error,retry_message,attachment_references,mail_references,feedback,activities,"
                           "study_context"));
}

TEST(AssistantMessageTest, OutgoingAttachmentsUploadOnlyTheirBytes) {
  AssistantOutgoingAttachment file;
  file.name = QStringLiteral("a.txt");
  file.mimeType = QStringLiteral("text/plain");
  // The explicit length and the byte 0xFF show that the data is treated as raw bytes, not text. 68
  // 69 FF encodes to "aGn/", whose final slash belongs to the standard base64 alphabet and not the
  // URL-safe one.
  file.bytes = QByteArray("hi\xff", 3);
  EXPECT_EQ(outgoingAttachmentToJson(file).dump(), R"({"name":"a.txt","mime_type":"text/plain","data_base64":"aGn/"})");
  EXPECT_EQ(file.displaySize(), 3);
  // The sizes are set one after another to show which one wins: the local file size comes before
  // the resource count, and that before the length of the bytes.
  file.resourceByteCount = 10;
  EXPECT_EQ(file.displaySize(), 10);
  file.localFileSize = 20;
  EXPECT_EQ(file.displaySize(), 20);

  // The copy keeps its bytes, so the upload below is refused because of the path and not for lack
  // of data. A blank path does not count as a local file.
  AssistantOutgoingAttachment local = file;
  local.localFilePath = QStringLiteral("  ");
  EXPECT_FALSE(isLocalFileReference(local));
  local.localFilePath = QStringLiteral("/home/s/作业.pdf");
  EXPECT_TRUE(isLocalFileReference(local));
  // The exception is caught by hand because its text matters as well as its type; ADD_FAILURE
  // reports the case where nothing is thrown.
  try {
    outgoingAttachmentToJson(local);
    ADD_FAILURE();
  } catch (const StateError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("本机作业文件引用不能发送到Kiwo服务。"));
  }
  // Copied from the plain file and not from the local one, so no path is set and the mail refusal
  // is what gets tested.
  AssistantOutgoingAttachment mail = file;
  mail.mailReference = AssistantMailReference{};
  mail.mimeType = QString::fromUtf16(kMailReferenceMimeType);
  try {
    outgoingAttachmentToJson(mail);
    ADD_FAILURE();
  } catch (const StateError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("邮件引用必须通过Kiwo邮件上下文读取，不能作为文件上传。"));
  }
}

}  // namespace
}  // namespace zota
