/*
 * Checks how lists of conversations are cut to size, cleaned, merged and converted to an older
 * upload form. Small builders place messages and conversations at chosen offsets from one instant,
 * which keeps order and timestamps repeatable. The trimming tests compare whole lists through
 * their JSON, because the budget counts serialised bytes, and hold the library's trimming against
 * the plain loop. The sanitising tests put values just inside and just outside a limit and look at
 * whether the result is shortened, emptied or refused. The merge tests also compare message
 * pointers, which tells a shared record from a rebuilt one.
 */
#include "app/assistant/service/conversation_storage.h"

#include "app/assistant/service/assistant_json_fields.h"
#include "app/assistant/service/assistant_test_support.h"
#include "app/assistant/service/conversation_storage_reference.h"
#include "app/base/iso_time.h"
#include "app/base/sha256.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace assistant_test;

// Times in these tests count from this fixed instant and not from the clock, so JSON sizes and
// digests come out the same on each run.
const Instant kStart = parseIsoInstant(u"2024-03-01T00:00:00Z");

// The role is a free string, so a test can also build a message with a role that storage refuses,
// such as "system".
AssistantMessagePtr text(const QString& role, const QString& content, int second = 0) {
  AssistantMessage message;
  message.role = role;
  message.content = content;
  message.createdAt = kStart + std::chrono::seconds(second);
  return makeMessage(std::move(message));
}

AssistantMessagePtr user(const QString& content, int second = 0) { return text(QStringLiteral("user"), content, second); }
AssistantMessagePtr reply(const QString& content, int second = 0) {
  return text(QStringLiteral("assistant"), content, second);
}

// createdAt stays at kStart while updatedAt moves by whole hours. A negative hour therefore gives
// a conversation updated before it was created, which the sanitising test relies on.
AssistantConversation conversation(const QString& id, int updatedHour, QList<AssistantMessagePtr> messages = {}) {
  AssistantConversation c;
  c.id = id;
  c.title = QStringLiteral("t");
  c.createdAt = kStart;
  c.updatedAt = kStart + std::chrono::hours(updatedHour);
  c.messages = std::move(messages);
  return c;
}

// Comparing these bytes checks content and order but not identity: two lists with separately
// built, equal messages give the same result.
QByteArray listJson(const QList<AssistantConversation>& conversations) {
  Json list = Json::array();
  for (const AssistantConversation& c : conversations) list.push_back(conversationToJson(c));
  return toJsonBytes(list);
}

// Messages are shared through pointers, so the change is made on a copy and other holders of the
// record don't see it. Wrap the result with makeMessage to put it in a conversation.
AssistantMessage changed(const AssistantMessagePtr& message, const std::function<void(AssistantMessage&)>& change) {
  AssistantMessage copy = *message;
  change(copy);
  return copy;
}

TEST(ConversationStorageTest, KeepsTheNewestThirtySix) {
  QList<AssistantConversation> conversations;
  // 7 and 40 have no common factor, so (i * 7) % 40 gives each hour from 0 to 39 exactly once, out
  // of order: 0, 7, 14, 21, 28, 35, 2 and so on. The input has to be sorted before it is cut.
  for (int i = 0; i < 40; ++i) conversations.append(conversation(QStringLiteral("c%1").arg(i), (i * 7) % 40, {user("x")}));
  const QList<AssistantConversation> stored = prepareConversationsForStorage(conversations);
  ASSERT_EQ(stored.size(), 36);
  for (qsizetype i = 1; i < stored.size(); ++i) EXPECT_GE(stored[i - 1].updatedAt, stored[i].updatedAt);
  EXPECT_EQ(stored.first().updatedAt, kStart + std::chrono::hours(39));
  // Hours 39 down to 4 make 36 conversations; the four oldest, hours 0 to 3, are gone.
  EXPECT_EQ(stored.last().updatedAt, kStart + std::chrono::hours(4));
}

// Conversations of 9000-character messages, the newest one's first message padded so the whole list's JSON
// is exactly `size` bytes.
QList<AssistantConversation> listOfExactSize(qsizetype size) {
  QList<AssistantConversation> conversations;
  // The hour falls with each conversation, so the list is already newest first and sorting it for
  // storage changes nothing.
  int hour = 100;
  while (true) {
    conversations.append(conversation(QStringLiteral("c%1").arg(hour), hour));
    --hour;
    for (int m = 0; m < 5; ++m) {
      conversations.last().messages.append(user(QString(9000, u'a'), m));
      // One message adds a little over 9000 bytes, so the step that passes size - 3000 can also
      // overshoot size, and `missing` may be negative. It is at most 2999, which keeps the padded
      // message at 11999 characters or fewer. Even with the extra character added by the edge test
      // it stays within the 12000 that sanitising keeps; a wider margin here would let that cut
      // spoil the exact size.
      if (conversationListJsonSize(conversations) > size - 3000) {
        const qsizetype missing = size - conversationListJsonSize(conversations);
        AssistantConversation& newest = conversations.first();
        // An 'a' takes one byte in JSON, so adding `missing` characters moves the size by exactly
        // that many bytes. Second 0 is the time the message had before, so nothing but its length
        // changes.
        newest.messages[0] = user(QString(9000 + missing, u'a'), 0);
        EXPECT_EQ(conversationListJsonSize(conversations), size);
        return conversations;
      }
    }
  }
}

// The budget is inclusive: a list of exactly that size is stored whole, and a single byte more
// costs one message.
TEST(ConversationStorageTest, TrimmingEdgesAtTheBudget) {
  const QList<AssistantConversation> exact = listOfExactSize(kConversationListJsonBudget);
  const QList<AssistantConversation> stored = prepareConversationsForStorage(exact);
  EXPECT_EQ(listJson(stored), listJson(exact));
  EXPECT_EQ(listJson(stored).size(), kConversationListJsonBudget);

  QList<AssistantConversation> over = exact;
  // The extra byte goes into the newest conversation, yet the message dropped must come from the
  // oldest one. This separates trimming by age from trimming whatever grew.
  over.first().messages[0] = user(over.first().messages[0]->content + u'a', 0);
  ASSERT_EQ(conversationListJsonSize(over), kConversationListJsonBudget + 1);
  const QList<AssistantConversation> trimmed = prepareConversationsForStorage(over);
  ASSERT_EQ(trimmed.size(), over.size());
  QList<AssistantConversation> expected = over;
  expected.last().messages.removeFirst();  // the oldest conversation's oldest message
  EXPECT_EQ(listJson(trimmed), listJson(expected));
  // The step itself keeps the records: a trimmed conversation holds the same message records.
  const QList<AssistantConversation> stepped = trimConversationsToBudget(over);
  EXPECT_EQ(stepped.last().messages.first(), over.last().messages[1]);
  EXPECT_EQ(stepped.first().messages, over.first().messages);
}

// Messages go before conversations do, and both go from the end of the list. Here "3" leaves
// first, then the empty "b" is passed over, then "1" and "2" leave "a"; only after that are whole
// conversations removed.
TEST(ConversationStorageTest, EmptiedListsAreCutFromTheEnd) {
  const QList<AssistantConversation> list{conversation("a", 3, {user("1"), reply("2")}), conversation("b", 2),
                                          conversation("c", 1, {user("3")})};
  // The expected budget is measured from the same three conversations without messages, so the
  // test doesn't depend on how many bytes their other fields take.
  const qsizetype emptied = conversationListJsonSize(
      {conversation("a", 3), conversation("b", 2), conversation("c", 1)});
  // Just enough for the three without messages: every message goes, no conversation.
  QList<AssistantConversation> trimmed = trimConversationsToBudget(list, emptied);
  ASSERT_EQ(trimmed.size(), 3);
  for (const AssistantConversation& c : trimmed) EXPECT_TRUE(c.messages.isEmpty());
  // One byte less: the last conversation goes too.
  trimmed = trimConversationsToBudget(list, emptied - 1);
  ASSERT_EQ(trimmed.size(), 2);
  EXPECT_EQ(trimmed.last().id, QStringLiteral("b"));
  // Ten bytes can't hold even one conversation with its id and title, so the list is cut down to
  // nothing.
  EXPECT_TRUE(trimConversationsToBudget(list, 10).isEmpty());
  EXPECT_TRUE(trimConversationsToBudget({}, 0).isEmpty());
}

TEST(ConversationStorageTest, TrimmingEqualsThePlainLoop) {
  // The fixed seed replays the same 40 lists on each run, so a failing round number can be
  // reproduced.
  QRandomGenerator random(20240301);
  for (int round = 0; round < 40; ++round) {
    QList<AssistantConversation> list;
    // The upper bound of bounded() is exclusive: this gives 0 to 7 conversations, and below 0 to 5
    // messages in each. Empty lists and conversations without messages are thus among the possible
    // inputs.
    const int count = int(random.bounded(0, 8));
    for (int c = 0; c < count; ++c) {
      QList<AssistantMessagePtr> messages;
      const int messageCount = int(random.bounded(0, 6));
      for (int m = 0; m < messageCount; ++m) {
        // ASCII, CJK and escaped characters, so byte counts differ from character counts.
        QString content = QString(int(random.bounded(1, 200)), u'x') + QString(int(random.bounded(0, 50)), u'中') +
                          QString(int(random.bounded(0, 5)), u'"');
        messages.append(m % 2 == 0 ? user(content, m) : reply(content, m));
      }
      list.append(conversation(QStringLiteral("c%1").arg(c), 100 - c, messages));
    }
    const qsizetype size = conversationListJsonSize(list);
    // Budgets run from 0 to size + 1, covering a list cut to nothing, an exact fit and one byte to
    // spare. With size 100, for example, bounded(0, 102) returns 0 to 101.
    const qsizetype budget = size == 0 ? 0 : qsizetype(random.bounded(0, int(size) + 2));
    EXPECT_EQ(listJson(trimConversationsToBudget(list, budget)), listJson(trimConversationsToBudgetNaively(list, budget)))
        << "round " << round << " budget " << budget;
  }
}

TEST(ConversationStorageTest, SanitisesConversations) {
  // The 128 and 129 character rows pin the length limit. The row ending in a line break guards
  // against a pattern whose `$` also matches just before a final newline.
  const struct {
    QString id;
    bool kept;
  } ids[] = {
      {QStringLiteral("local-1709251200000000-AbC_d-9z"), true},
      {QStringLiteral("server.id-1_x"), true},
      {QString(128, u'a'), true},
      {QString(129, u'a'), false},
      {QStringLiteral("has space"), false},
      {QStringLiteral("ends-with-break\n"), false},
      {QStringLiteral("中文"), false},
  };
  for (const auto& c : ids) {
    const auto stored = sanitizeConversation(conversation(c.id, 1, {user("x")}));
    ASSERT_TRUE(stored.has_value());
    // A refused id doesn't cost the conversation: it gets a replacement made from the first 32 hex
    // digits of its own hash. The same bad id therefore maps to the same new id each time it is
    // sanitised.
    const QString expected =
        c.kept ? c.id : QStringLiteral("legacy-") + sha256Hex(c.id.toUtf8()).left(32);
    EXPECT_EQ(stored->id, expected) << c.id.toStdString();
  }

  // This conversation breaks several rules at once: it was updated five hours before its creation,
  // its title is one character too long, its group id has a space and its branch index is too
  // high. Each is repaired or dropped separately and the conversation itself survives.
  AssistantConversation c = conversation("c", -5);
  c.title = QString(61, u't');
  c.branchGroupId = QStringLiteral("bad id");
  c.branchedFromMessageIndex = 40;
  for (int i = 0; i < 45; ++i) c.messages.append(user(QStringLiteral("m%1").arg(i), i));
  std::optional<AssistantConversation> stored = sanitizeConversation(c);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->title, QString(60, u't'));
  // An update time before the creation time is raised to the creation time.
  EXPECT_EQ(stored->updatedAt, c.createdAt);
  EXPECT_FALSE(stored->branchGroupId.has_value());
  EXPECT_FALSE(stored->branchedFromMessageIndex.has_value());
  ASSERT_EQ(stored->messages.size(), 40);
  // Of m0 to m44 the last 40 stay, so the cut falls on the five oldest messages.
  EXPECT_EQ(stored->messages.first()->content, QStringLiteral("m5"));
  c.title.clear();
  c.branchGroupId = QStringLiteral("group.1");
  // Index 39 is kept where 40 was dropped above, which fixes the upper edge of the range.
  c.branchedFromMessageIndex = 39;
  stored = sanitizeConversation(c);
  EXPECT_EQ(stored->title, QStringLiteral("旧对话"));
  EXPECT_EQ(stored->branchGroupId, QStringLiteral("group.1"));
  EXPECT_EQ(stored->branchedFromMessageIndex, 39);

  // Kind and document must agree: a study conversation needs a readable document, and a general
  // one must have none. A mismatch refuses the whole conversation instead of correcting the kind.
  AssistantConversation study = conversation("s", 1, {user("x")});
  study.kind = AssistantConversationKind::study;
  EXPECT_FALSE(sanitizeConversation(study).has_value());  // no study document
  study.studyDocument = AssistantStudyDocument{QStringLiteral("k"), QStringLiteral(" "), QStringLiteral("https://x")};
  EXPECT_FALSE(sanitizeConversation(study).has_value());  // its document no longer reads
  study.studyDocument->title = QStringLiteral("讲义");
  const auto keptStudy = sanitizeConversation(study);
  ASSERT_TRUE(keptStudy.has_value());
  EXPECT_TRUE(keptStudy->messages.isEmpty());  // a message without a study context is left out
  AssistantConversation general = conversation("g", 1);
  general.studyDocument = study.studyDocument;
  EXPECT_FALSE(sanitizeConversation(general).has_value());
}

TEST(ConversationStorageTest, SanitisesMessages) {
  const auto general = AssistantConversationKind::general;
  // An unaccepted role and a blank text without references both leave nothing to store, so the
  // result is empty.
  EXPECT_FALSE(sanitizeMessage(*text(QStringLiteral("system"), QStringLiteral("x")), general));
  EXPECT_FALSE(sanitizeMessage(*user(QStringLiteral("   ")), general));

  AssistantMailReference mail;
  mail.folder = QStringLiteral("INBOX");
  mail.uid = 1;
  mail.mailboxUidValidity = 2;
  mail.sender = QStringLiteral("a");
  mail.receivedAt = kStart;
  AssistantMailReference brokenMail = mail;
  brokenMail.sender.clear();
  // One good and one bad entry of each sort shows that filtering works entry by entry: the 256
  // character name and the mail without a sender fall out, and the repeated mail is stored once.
  AssistantMessage withReferences = changed(user(QStringLiteral(" ")), [&](AssistantMessage& m) {
    m.attachmentReferences = {{AssistantAttachmentReferenceKind::file, QStringLiteral("a")},
                              {AssistantAttachmentReferenceKind::file, QString(256, u'n')},
                              {AssistantAttachmentReferenceKind::image, QStringLiteral("b")}};
    m.mailReferences = {brokenMail, mail, mail};
    m.sentAttachments = {AssistantOutgoingAttachment{}};
  });
  std::optional<AssistantMessage> stored = sanitizeMessage(withReferences, general);
  ASSERT_TRUE(stored.has_value());  // blank, but kept for its references
  EXPECT_EQ(stored->attachmentReferences.size(), 2);
  EXPECT_EQ(stored->attachmentReferences[1].name, QStringLiteral("b"));
  EXPECT_EQ(stored->mailReferences.size(), 1);
  // Outgoing attachments aren't stored, even on a message that is kept.
  EXPECT_TRUE(stored->sentAttachments.isEmpty());

  // Overlong text is shortened (12001 to 12000, 4001 to 4000), but an overlong receipt key is
  // emptied, since part of a key would be a different key. Feedback given on an error is dropped.
  AssistantMessage error = changed(reply(QString(12001, u'e')), [](AssistantMessage& m) {
    m.isError = true;
    m.compactError = true;
    m.retryMessage = QString(4001, u'r');
    m.feedback = AssistantMessageFeedback::up;
    m.receiptKey = QString(129, u'k');
    m.retryAttachments = {AssistantOutgoingAttachment{}};
    for (int i = 0; i < 40; ++i) m.activities.append(AssistantProgressStep{QStringLiteral("s"), false, i == 0});
  });
  stored = sanitizeMessage(error, general);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->content.size(), 12000);
  EXPECT_TRUE(stored->compactError);
  EXPECT_EQ(stored->retryMessage->size(), 4000);
  EXPECT_FALSE(stored->feedback.has_value());
  EXPECT_TRUE(stored->receiptKey.isEmpty());
  EXPECT_TRUE(stored->retryAttachments.isEmpty());
  ASSERT_EQ(stored->activities.size(), 32);
  // The first step is still in front, so activities are cut from the end, unlike a conversation's
  // messages, which lose their oldest. The second member was false on input and comes back true,
  // while the third is preserved.
  EXPECT_EQ(stored->activities[0], (AssistantProgressStep{QStringLiteral("s"), true, true}));
  EXPECT_EQ(stored->activities[1], (AssistantProgressStep{QStringLiteral("s"), true, false}));

  const AssistantSuggestionOption submit{QStringLiteral("好"), QStringLiteral("好的"), false};
  const AssistantSuggestionOption other{QStringLiteral("其他"), QString(), true};
  // This reply isn't marked as an error, so the two error fields are cleared while feedback stays.
  // A key of 128 characters just fits.
  AssistantMessage normal = changed(reply(QStringLiteral("ok")), [&](AssistantMessage& m) {
    m.compactError = true;
    m.retryMessage = QStringLiteral("r");
    m.feedback = AssistantMessageFeedback::down;
    m.receiptKey = QString(128, u'k');
    m.suggestions = {submit};
    for (int i = 0; i < 10; ++i) m.actions.append(AssistantAction{});
    for (int i = 0; i < 5; ++i) m.memorySuggestions.append(std::make_shared<const AssistantMemorySuggestion>());
  });
  stored = sanitizeMessage(normal, general);
  EXPECT_FALSE(stored->compactError);
  EXPECT_FALSE(stored->retryMessage.has_value());
  EXPECT_EQ(stored->feedback, AssistantMessageFeedback::down);
  EXPECT_EQ(stored->receiptKey.size(), 128);
  EXPECT_TRUE(stored->suggestions.isEmpty());
  EXPECT_EQ(stored->actions.size(), 8);
  ASSERT_EQ(stored->memorySuggestions.size(), 3);
  // The three remaining suggestions are the same shared objects, not copies.
  EXPECT_EQ(stored->memorySuggestions[0], normal.memorySuggestions[0]);
  // Order matters as well as content: `submit` alone gives no options, `submit` followed by
  // `other` gives both, and the reverse order gives none.
  normal.suggestions = {submit, other};
  EXPECT_EQ(sanitizedSuggestionOptions(normal).size(), 2);
  normal.suggestions = {other, submit};
  EXPECT_TRUE(sanitizedSuggestionOptions(normal).isEmpty());

  // A user message keeps none of a reply's fields.
  AssistantMessage odd = changed(user(QStringLiteral("q")), [&](AssistantMessage& m) {
    m.isError = true;
    m.feedback = AssistantMessageFeedback::up;
    m.suggestions = {submit, other};
    m.activities = {AssistantProgressStep{QStringLiteral("s"), true, false}};
  });
  stored = sanitizeMessage(odd, general);
  EXPECT_FALSE(stored->isError);
  EXPECT_FALSE(stored->feedback.has_value());
  EXPECT_TRUE(stored->suggestions.isEmpty());
  EXPECT_TRUE(stored->activities.isEmpty());

  const auto studyMessage = [](QList<qint64> pages, const char* scope) {
    return changed(user(QStringLiteral("q")), [&](AssistantMessage& m) {
      m.studyContext = AssistantStudyContext{AssistantStudyEntryType::question, pages, QString::fromLatin1(scope)};
    });
  };
  const auto study = AssistantConversationKind::study;
  // A study context is refused in a general conversation even with a valid scope. In a study
  // conversation the short scopes "page" and "pages" are rewritten to their longer names.
  EXPECT_FALSE(sanitizeMessage(studyMessage({1}, "current_page"), general));
  EXPECT_EQ(sanitizeMessage(studyMessage({4}, "page"), study)->studyContext->scope, QStringLiteral("current_page"));
  EXPECT_EQ(sanitizeMessage(studyMessage({4, 5}, "pages"), study)->studyContext->scope,
            QStringLiteral("selected_pages"));
  EXPECT_EQ(sanitizeMessage(studyMessage({4, 5}, "whole_document"), study)->studyContext->scope,
            QStringLiteral("whole_document"));
}

TEST(ConversationStorageTest, MergesCopiesByPrefixTieAndDivergence) {
  const QList<AssistantMessagePtr> three{user("1", 1), reply("2", 2), user("3", 3)};
  const AssistantConversation a = conversation("c", 1, three);
  // The longer copy starts with the very same records as `a`, so `a` is a prefix of it and the
  // merge needs no branch.
  AssistantConversation b = conversation("c", 2, three + QList<AssistantMessagePtr>{reply("4", 4), user("5", 5)});
  b.title = QStringLiteral("b");

  AssistantConversationMerge merged = mergeConversationCopies(a, b);
  EXPECT_FALSE(merged.branch.has_value());
  EXPECT_EQ(merged.kept.messages, b.messages);
  merged = mergeConversationCopies(b, a);  // the longer copy wins even when older, with the newer time
  EXPECT_EQ(merged.kept.messages, b.messages);
  EXPECT_EQ(merged.kept.updatedAt, b.updatedAt);

  // Equal histories: the newer copy's messages and time; on equal times the first copy is the newer one.
  AssistantConversation equalSecond = conversation("c", 1, {user("1", 1), reply("2", 2), user("3", 3)});
  // Both copies have equal content and times, so the title and the separately built messages are
  // what reveal which one was kept.
  equalSecond.title = QStringLiteral("second");
  merged = mergeConversationCopies(a, equalSecond);
  EXPECT_EQ(merged.kept.messages, a.messages);
  EXPECT_EQ(merged.kept.title, a.title);

  // Feedback follows the newer copy, position by position.
  AssistantConversation liked = conversation("c", 5, {user("1", 1), makeMessage(changed(reply("2", 2), [](auto& m) {
                                                        m.feedback = AssistantMessageFeedback::up;
                                                      }))});
  // `liked` has only two messages but is the newer copy (hour 5 against 2). The result combines
  // both: history and title from `b`, feedback and update time from `liked`.
  merged = mergeConversationCopies(b, liked);
  ASSERT_EQ(merged.kept.messages.size(), 5);
  EXPECT_EQ(merged.kept.messages[1]->feedback, AssistantMessageFeedback::up);
  EXPECT_EQ(merged.kept.messages[0], b.messages[0]);  // unchanged records stay the same records
  EXPECT_EQ(merged.kept.messages[4], b.messages[4]);
  EXPECT_EQ(merged.kept.updatedAt, liked.updatedAt);
  EXPECT_EQ(merged.kept.title, b.title);

  // Divergence at message 2.
  const AssistantConversation diverged = conversation("c", 9, {user("1", 1), reply("2", 2), user("other", 3)});
  // The histories differ at index 2, so neither is a prefix of the other. The newer copy keeps the
  // id and the older one is returned as a branch, so no messages are lost.
  merged = mergeConversationCopies(b, diverged);
  EXPECT_EQ(merged.kept, diverged);
  ASSERT_TRUE(merged.branch.has_value());
  // The branch id comes from the older copy's own JSON, so repeating the merge on the same copy
  // yields the same id and not another duplicate.
  const QString digest = sha256Hex(toJsonBytes(conversationToJson(b))).left(12);
  EXPECT_EQ(merged.branch->id, QStringLiteral("c.sync-") + digest);
  EXPECT_EQ(merged.branch->messages, b.messages);
  EXPECT_EQ(merged.branch->title, b.title);
  EXPECT_EQ(merged.branch->updatedAt, b.updatedAt);
  EXPECT_EQ(merged.branch->branchGroupId, QStringLiteral("c"));
  EXPECT_EQ(merged.branch->branchedFromMessageIndex, 2);
  // Without a group the branch takes the conversation's id as its group, as above; a group already
  // set on the kept copy is passed on instead.
  AssistantConversation grouped = diverged;
  grouped.branchGroupId = QStringLiteral("g");
  EXPECT_EQ(mergeConversationCopies(b, grouped).branch->branchGroupId, QStringLiteral("g"));

  // References count for sameness; feedback does not.
  AssistantMessage withAttachment = changed(user("1", 1), [](AssistantMessage& m) {
    m.attachmentReferences = {{AssistantAttachmentReferenceKind::file, QStringLiteral("a")}};
  });
  EXPECT_FALSE(sameMessageForMerge(*user("1", 1), withAttachment));
  // The creation time is part of a message's identity: the same text one second later counts as
  // another message.
  EXPECT_FALSE(sameMessageForMerge(*user("1", 1), *user("1", 2)));
  EXPECT_TRUE(sameMessageForMerge(*reply("2", 2), *liked.messages[1]));
}

TEST(ConversationStorageTest, KeptConversations) {
  // "gone" has a message but its id is listed in the first argument, and "empty" isn't listed but
  // has no messages. Either reason is enough to leave a conversation out.
  const QList<AssistantConversation> kept = keptConversations(
      {QStringLiteral("gone")}, {conversation("gone", 1, {user("x")}), conversation("empty", 1), conversation("c", 1, {user("x")})});
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(kept[0].id, QStringLiteral("c"));
}

TEST(ConversationStorageTest, LegacyUploadForm) {
  // The sample has a new field at both levels, on messages and inside an activity, plus an entry
  // that isn't an object. Conversion removes the fields, keeps the activity's label and passes the
  // odd entry through in place.
  const Json modern = json(R"([{"id": "c", "messages": [
      {"role": "user", "content": "a", "attachment_references": [{"kind": "file", "name": "x"}]},
      {"role": "assistant", "content": "b", "compact_error": true, "activities": [{"label": "s", "failed": true}]},
      "not a message"]}])");
  EXPECT_TRUE(usesNewMessageFields(modern));
  const Json legacy = toLegacyConversationJson(modern[0]);
  EXPECT_EQ(toJsonBytes(legacy),
            QByteArray(R"({"id":"c","messages":[{"role":"user","content":"a"},{"role":"assistant","content":"b",)"
                       R"("activities":[{"label":"s"}]},"not a message"]})"));
  EXPECT_FALSE(usesNewMessageFields(Json::array({legacy})));
  EXPECT_TRUE(legacyFormKeepsEveryMessage(Json::array({legacy})));

  // Only values that carry something count as new: false, an empty array and the string "true"
  // don't. Lists of the wrong shape are answered with false as well.
  for (const char* plain : {R"([{"messages": [{"compact_error": false, "attachment_references": [],
                                 "activities": [{"failed": "true"}]}]}])",
                            R"([{"messages": "x"}, 1])"}) {
    EXPECT_FALSE(usesNewMessageFields(json(plain))) << plain;
  }
  EXPECT_TRUE(usesNewMessageFields(json(R"([{"messages": [{"mail_references": [{}]}]}])")));
  // The old form can't carry a message whose text is blank, so this check fails for it. A
  // conversation without a message list fails too.
  EXPECT_FALSE(legacyFormKeepsEveryMessage(json(R"([{"messages": [{"content": " "}]}])")));
  EXPECT_FALSE(legacyFormKeepsEveryMessage(json(R"([{"id": "c"}])")));

  // The last element of `loc` decides: "failed" in the middle of a path that ends in "content" is
  // no match. One matching entry among several is enough, and a body that isn't an object with a
  // list under `detail` gives false.
  const struct {
    const char* body;
    bool rejection;
  } answers[] = {
      {R"({"detail": [{"loc": ["body", "conversations", 0, "messages", 1, "mail_references"]}]})", true},
      {R"({"detail": [{"loc": ["body", "x"]}, {"loc": ["compact_error"]}]})", true},
      {R"({"detail": [{"loc": ["body", "failed", "content"]}]})", false},
      {R"({"detail": "mail_references"})", false},
      {R"({"detail": []})", false},
      {R"({"detail": [{"loc": []}, "failed"]})", false},
      {R"([{"loc": ["failed"]}])", false},
      {R"(not json)", false},
  };
  for (const auto& c : answers) EXPECT_EQ(isLegacyFieldRejection(QByteArray(c.body)), c.rejection) << c.body;
}

}  // namespace
}  // namespace zota
