/*
 * Checks the follow-up note, the module receipt, the draft file and the mail keys against fixed
 * texts and numbers. The receipt() helper serves twice, as the input of the note test and as the
 * expected result of the receipt test, so a change to it touches both. Refusals are caught by hand
 * so that their exact text can be compared. The draft test reads its expected file from the source
 * tree, which must be present at run time.
 */
#include "app/assistant/agent/actions/turn_context.h"

#include "app/assistant/service/assistant_service_errors.h"
#include "app/base/sha256.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zota {
namespace {

// Ends in 123 ms, so 400 more microseconds stay inside the same millisecond while one more second
// does not.
const Instant kRepliedAt = fromEpochMilliseconds(1'790'000'000'123);
const QString kReply = QStringLiteral("这份测验共有 5 题，第 1 题问的是变量。");

// The digest comes from sha256Hex directly and not from replyDigest, so a change in what
// replyDigest hashes makes these tests fail.
AssistantFollowUpReference receipt() {
  AssistantFollowUpReference receipt;
  receipt.courseId = 101;
  receipt.moduleId = 346;
  receipt.courseName = QStringLiteral("Introduction to Programming");
  receipt.moduleName = QStringLiteral("Quiz 1");
  receipt.repliedAt = kRepliedAt;
  receipt.replyDigest = sha256Hex(kReply.toUtf8());
  return receipt;
}

TEST(TurnContextTest, FollowUpNotes) {
  const QString chinese =
      QStringLiteral("\n\n本机前文指代：课程Introduction to Programming，活动Quiz 1。请重新核对内容和权限。");
  const QString english =
      QStringLiteral("\n\nApp reference: course Introduction to Programming; activity Quiz 1. Recheck content and access.");
  // A row without a note expects no result. Several rows are near misses of each other: "what
  // about that" lacks the activity word that "what about that quiz" has, and "switch to question
  // 2" is turned away although "question 4?" passes. The language of the note follows the message
  // and not the reply: "question 4?" gets the English one although kReply is Chinese.
  struct Row {
    QString message;
    std::optional<QString> note;
  } rows[] = {
      {QStringLiteral("继续第 3 题"), chinese},
      {QStringLiteral("Continue, please"), english},
      {QStringLiteral("what about that quiz"), english},
      {QStringLiteral("what about that"), std::nullopt},
      {QStringLiteral("这个问卷的选项呢"), chinese},
      {QStringLiteral("换成另一个测验"), std::nullopt},
      {QStringLiteral("switch to question 2"), std::nullopt},
      {QStringLiteral("what about another quiz"), std::nullopt},
      {QStringLiteral("question 4?"), english},
      {QStringLiteral("明天下雨吗"), std::nullopt},
  };
  for (const Row& row : rows) {
    const std::optional<QString> text = detectFollowUpReference(receipt(), row.message, kReply, kRepliedAt);
    ASSERT_EQ(text.has_value(), row.note.has_value()) << row.message.toStdString();
    if (text) EXPECT_EQ(*text, row.message + *row.note);
  }
  // The receipt belongs to another reply: edited text, or another time.
  EXPECT_FALSE(detectFollowUpReference(receipt(), QStringLiteral("继续"), kReply + QStringLiteral("!"), kRepliedAt));
  EXPECT_FALSE(detectFollowUpReference(receipt(), QStringLiteral("继续"), kReply, kRepliedAt + std::chrono::seconds(1)));
  // A stored reply keeps milliseconds only.
  EXPECT_TRUE(detectFollowUpReference(receipt(), QStringLiteral("继续"), kReply, kRepliedAt + std::chrono::microseconds(400)));
  // 4,000 characters in all at most.
  const QString fits = QStringLiteral("继续") + QString(kFollowUpTextLimit - 2 - chinese.size(), QLatin1Char('x'));
  // The two characters of "继续", the filler and the note make exactly 4,000, which still passes;
  // one more x does not.
  EXPECT_TRUE(detectFollowUpReference(receipt(), fits, kReply, kRepliedAt));
  EXPECT_FALSE(detectFollowUpReference(receipt(), fits + QLatin1Char('x'), kReply, kRepliedAt));
}

AssistantLernioToolResult moduleResult(const QString& reference, const QString& name) {
  AssistantLernioToolResult result;
  result.kind = QStringLiteral("module");
  result.moduleRef = reference;
  result.name = name;
  result.courseName = QStringLiteral("Introduction to Programming");
  result.courseId = 101;
  result.moduleId = 346;
  result.userVisible = true;
  return result;
}

TEST(TurnContextTest, ModuleReceipts) {
  const QString quiz = QStringLiteral("m1:101:346:21:quiz");
  AssistantContextSnapshot snapshot;
  EXPECT_FALSE(collectModuleReceipts(snapshot, kReply, kRepliedAt));

  // The hidden result and the grades each fail one condition, visibility or kind, and carry other
  // references. Counting either would make a second module and leave no receipt.
  AssistantLernioToolResult hidden = moduleResult(QStringLiteral("m1:101:355:55:resource"), QStringLiteral("Draft"));
  hidden.userVisible = false;
  AssistantLernioToolResult grades = moduleResult(QStringLiteral("m1:101:344:5:resource"), QStringLiteral("Grades"));
  grades.kind = QStringLiteral("course_grades");
  // The same module read twice and results that do not count still make one receipt.
  snapshot.lernioToolResults = {moduleResult(quiz, QStringLiteral("Quiz 1")), hidden, grades,
                                moduleResult(QStringLiteral(" ") + quiz, QStringLiteral("Quiz 1"))};
  // The last result repeats the quiz with a leading blank in its reference, which trimming has to
  // make equal to the first.
  const std::optional<AssistantFollowUpReference> found = collectModuleReceipts(snapshot, kReply, kRepliedAt);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, receipt());

  // A second module that does count makes the choice ambiguous, so the receipt is gone.
  snapshot.lernioToolResults.push_back(moduleResult(QStringLiteral("m1:101:345:11:assign"), QStringLiteral("Lab 1")));
  EXPECT_FALSE(collectModuleReceipts(snapshot, kReply, kRepliedAt));

  const Instant later = kRepliedAt + std::chrono::minutes(3);
  const AssistantFollowUpReference carried = createModuleReceipt(*found, QStringLiteral("第 2 题"), later);
  EXPECT_EQ(carried.moduleName, QStringLiteral("Quiz 1"));
  EXPECT_EQ(carried.repliedAt, later);
  // The escapes spell the UTF-8 bytes of "第 2 题", which pins the encoding that the digest is taken
  // over.
  EXPECT_EQ(carried.replyDigest, sha256Hex(QByteArrayLiteral("\xe7\xac\xac 2 \xe9\xa2\x98")));
}

AssistantMailReference draft(const QString& recipients, const QString& subject, const QString& body) {
  AssistantMailReference reference;
  reference.kind = AssistantMailReferenceKind::draft;
  reference.recipients = recipients;
  reference.subject = subject;
  reference.body = body;
  return reference;
}

// Leaves the kind at its default, which these tests rely on being the message kind.
AssistantMailReference message(const QString& folder, qint64 uid, qint64 validity) {
  AssistantMailReference reference;
  reference.folder = folder;
  reference.uid = uid;
  reference.mailboxUidValidity = validity;
  return reference;
}

TEST(TurnContextTest, DraftsAsOneMarkdownFile) {
  EXPECT_FALSE(buildDraftAttachment({message("inbox", 1, 1)}));
  const AssistantMailReference first = draft(QStringLiteral("wang.li@mail.zota.edu.cn"), QStringLiteral("Lab 1 延期申请"),
                                             QStringLiteral("王老师您好，\n\n我想申请延期两天。"));
  const std::optional<AssistantOutgoingAttachment> one = buildDraftAttachment({first});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->name, QStringLiteral("待发送邮件草稿.md"));

  // The message between the two drafts is skipped without using up a draft number, and a draft
  // with neither subject nor body still counts, which is why the file gets the plural name.
  const std::optional<AssistantOutgoingAttachment> two = buildDraftAttachment(
      {first, message("inbox", 1, 1),
       draft(QStringLiteral("ta-group@mail.zota.edu.cn; chen@mail.zota.edu.cn"), QString(), QString())});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->name, QStringLiteral("待发送邮件草稿合集.md"));
  EXPECT_EQ(two->mimeType, QStringLiteral("text/markdown"));
  QFile expected(QStringLiteral(ZOTA_SOURCE_DIR "/app/assistant/agent/actions/testdata/two_drafts.md"));
  ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(two->bytes), QString::fromUtf8(expected.readAll()));

  // The body alone fills the limit, one byte per letter, so the heading and address lines around
  // it push the file over.
  const QString big(kDraftAttachmentByteLimit, QLatin1Char('a'));
  try {
    buildDraftAttachment({draft("a@mail.zota.edu.cn", "big", big)});
    ADD_FAILURE() << "an oversized draft file was built";
  } catch (const AssistantServiceException& error) {
    EXPECT_EQ(error.text(), QStringLiteral("附加邮件草稿超过Kiwo可处理的文本附件上限。"));
  }
}

TEST(TurnContextTest, AttachedMailKeys) {
  QList<AssistantMailReference> references;
  for (qint64 uid = 1; uid <= 9; ++uid) references.push_back(message("inbox", uid, 5));
  references.insert(1, message("inbox", 1, 5));  // the same mail twice is read once
  references.insert(2, draft("a@mail.zota.edu.cn", "s", "b"));
  // Eleven references go in: uids 1 to 9, a repeat of uid 1 and a draft. The repeat and the draft
  // take no place, so the eighth key is uid 8 and uid 9 falls off.
  const QList<MailMessageKey> keys = attachedMailKeys(references);
  ASSERT_EQ(keys.size(), kAttachedMailLimit);
  EXPECT_EQ(keys.first(), (MailMessageKey{MailFolder::inbox, 1, 5}));
  EXPECT_EQ(keys.last(), (MailMessageKey{MailFolder::inbox, 8, 5}));
  // Equal uid and validity in two folders are two mails, as the folder is part of the key.
  EXPECT_EQ(attachedMailKeys({message("trash", 3, 5), message("inbox", 3, 5)}).size(), 2);
  EXPECT_TRUE(attachedMailKeys({draft("a@mail.zota.edu.cn", "s", "b")}).isEmpty());
  try {
    // Folder names are matched with their case: "Inbox" is refused although "inbox" is valid.
    attachedMailKeys({message("Inbox", 3, 5)});
    ADD_FAILURE() << "a folder name outside the five was read";
  } catch (const AssistantServiceException& error) {
    EXPECT_EQ(error.text(), QStringLiteral("附加邮件的邮箱引用无效，请重新从邮件详情打开Kiwo。"));
  }
}

}  // namespace
}  // namespace zota
