// The controller's list rules without a back end: trimming, merging, applying a download, selecting, the
// action bookkeeping and the error texts.
#include "testing/school_session_test_support.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "app/base/preferences_store.h"
#include "app/settings/account_record_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;

const Instant kBase = Instant(std::chrono::seconds(1'790'000'000));

AssistantConversation conversation(const QString& id, int messages, int minute,
                                   AssistantConversationKind kind = AssistantConversationKind::general) {
  AssistantConversation value;
  value.id = id;
  value.title = id;
  value.createdAt = kBase;
  value.updatedAt = kBase + std::chrono::minutes(minute);
  value.kind = kind;
  if (kind == AssistantConversationKind::study) value.studyDocument = AssistantStudyDocument{};
  for (int i = 0; i < messages; ++i) {
    AssistantMessage message;
    message.role = i % 2 ? QStringLiteral("assistant") : QStringLiteral("user");
    message.content = id + QString::number(i);
    message.createdAt = kBase + std::chrono::seconds(i);
    value.messages.append(makeMessage(std::move(message)));
  }
  return value;
}

QStringList idsOf(const QList<AssistantConversation>& list) {
  QStringList ids;
  for (const AssistantConversation& entry : list) ids.append(entry.id);
  return ids;
}

QList<AssistantConversation> numbered(int count) {
  QList<AssistantConversation> list;
  for (int i = 0; i < count; ++i) list.append(conversation(QStringLiteral("c%1").arg(i), 2, 1000 - i));
  return list;
}

TEST(TrimConversationEntries, KeepsTheFirstAndPinnedEntries) {
  const auto pinnedOf = [](QStringList ids) { return [ids](const QString& id) { return ids.contains(id); }; };
  struct Row {
    const char* name;
    QList<AssistantConversation> list;
    QStringList pinned;
    int size;
    QStringList kept;
    QStringList gone;
  } rows[] = {
      {"36 stay", numbered(36), {}, 36, {"c35"}, {}},
      {"40: the last four go", numbered(40), {}, 36, {"c35"}, {"c36", "c39"}},
      {"38, the last two replying: the two before them go", numbered(38), {"c36", "c37"}, 36, {"c36", "c37"}, {"c34", "c35"}},
      {"everything after the first pinned: more than 36 stay", numbered(38),
       [] {
         QStringList all;
         for (int i = 1; i < 38; ++i) all.append(QStringLiteral("c%1").arg(i));
         return all;
       }(),
       38, {"c0", "c37"}, {}},
      {"the first entry is never removed", numbered(40), {}, 36, {"c0"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QList<AssistantConversation> trimmed = trimConversationEntries(row.list, pinnedOf(row.pinned));
    EXPECT_EQ(trimmed.size(), row.size);
    const QStringList ids = idsOf(trimmed);
    for (const QString& id : row.kept) EXPECT_TRUE(ids.contains(id)) << id.toStdString();
    for (const QString& id : row.gone) EXPECT_FALSE(ids.contains(id)) << id.toStdString();
  }
  QList<AssistantConversation> twice{conversation("a", 2, 3), conversation("b", 2, 2), conversation("a", 4, 1)};
  const QList<AssistantConversation> unique = trimConversationEntries(twice, pinnedOf({}));
  EXPECT_EQ(idsOf(unique), (QStringList{"a", "b"}));
  EXPECT_EQ(unique[0].messages.size(), 2);
}

TEST(SyncRetryDelay, TwoFiveFifteenSixtyThenThreeHundred) {
  std::vector<std::chrono::seconds> delays;
  for (int failures = 1; failures <= 7; ++failures) delays.push_back(syncRetryDelay(failures));
  EXPECT_EQ(delays, (std::vector<std::chrono::seconds>{2s, 5s, 15s, 60s, 300s, 300s, 300s}));
}

// No record is read or written here.
QCoro::Task<DataKey> noRecordKey() {
  throw StateError(QStringLiteral("no record key in these tests"));
  co_return newRandomAesKey();
}

class ControllerListTest : public ::testing::Test {
 protected:
  ControllerListTest() {
    session.setSession(true, QStringLiteral(" Bob "));
    AssistantController::Services services;
    services.session = &session;
    services.preferences = &preferences;
    services.records = &records;
    services.clock = &clock;
    services.sleeper = &clock;
    services.poller = &poller;
    controller = std::make_unique<AssistantController>(std::move(services));
  }

  QTemporaryDir folder;
  FakeClock clock;
  ForegroundPoller poller{clock, clock};
  testing::StandInSchoolSession session;
  PreferencesStore preferences{folder.filePath(QStringLiteral("preferences.json"))};
  AccountRecordStore records{folder.path(), [] { return noRecordKey(); }};
  std::unique_ptr<AssistantController> controller;
};

TEST_F(ControllerListTest, TheBoundAccountIsTheTrimmedLowerCasedUserId) {
  EXPECT_EQ(controller->boundAccountId(), QStringLiteral("bob"));
  EXPECT_EQ(controller->boundAccount(), QStringLiteral("bob"));
  const qint64 generation = controller->generation();
  session.setSession(true, QStringLiteral("   "));
  EXPECT_FALSE(controller->boundAccount());
  EXPECT_EQ(controller->generation(), generation + 1);
  EXPECT_FALSE(controller->isLoadCurrent(QStringLiteral("bob"), generation));
  // Without an account the load only says so.
  session.setSession(false, QString());
  QCoro::Task<void> loading = controller->ensureAssistantLoaded();
  Q_UNUSED(loading);
  EXPECT_EQ(controller->statusText(), QStringLiteral("请先绑定 QX 账户后使用Kiwo。"));
  EXPECT_FALSE(controller->isLoading());
}

TEST_F(ControllerListTest, MergingListsKeepsNewestCopiesAndBranchesDivergedOnes) {
  const AssistantConversation shortCopy = conversation("same", 2, 1);
  const AssistantConversation longCopy = conversation("same", 4, 2);
  AssistantConversation diverged = conversation("split", 3, 5);
  AssistantConversation other = conversation("split", 3, 6);
  AssistantMessage changed = *other.messages[2];
  changed.content = QStringLiteral("另一个回答");
  other.messages[2] = makeMessage(changed);

  const QList<AssistantConversation> merged = controller->mergeConversationLists(
      {shortCopy, diverged, conversation("empty", 0, 9), conversation("local-only", 2, 3)},
      {longCopy, other, conversation("remote-only", 2, 4)});
  const QStringList ids = idsOf(merged);
  EXPECT_FALSE(ids.contains(QStringLiteral("empty")));
  EXPECT_TRUE(ids.contains(QStringLiteral("local-only")) && ids.contains(QStringLiteral("remote-only")));
  const auto find = [&](const QString& id) {
    return *std::find_if(merged.cbegin(), merged.cend(), [&](const AssistantConversation& c) { return c.id == id; });
  };
  EXPECT_EQ(find("same").messages.size(), 4);
  EXPECT_EQ(find("split").messages[2]->content, QStringLiteral("另一个回答"));  // the newer copy
  const auto branch = std::find_if(merged.cbegin(), merged.cend(),
                                   [](const AssistantConversation& c) { return c.id.startsWith(QStringLiteral("split.sync-")); });
  ASSERT_NE(branch, merged.cend());
  EXPECT_EQ(branch->branchedFromMessageIndex, 2);
  EXPECT_EQ(branch->branchGroupId, QStringLiteral("split"));
  for (qsizetype i = 1; i < merged.size(); ++i) EXPECT_GE(merged[i - 1].updatedAt, merged[i].updatedAt);

  // 40 downloaded conversations give the newest 36.
  EXPECT_EQ(controller->mergeConversationLists({}, numbered(40)).size(), 36);
}

TEST_F(ControllerListTest, ApplyingADownloadKeepsTheCurrentConversationOrMakesANewOne) {
  controller->applyRemoteHistory({conversation("a", 2, 1)});
  // Nothing was current: a new general conversation comes first and is current.
  ASSERT_EQ(controller->conversations().size(), 2);
  const QString fresh = controller->conversations()[0].id;
  EXPECT_TRUE(fresh.startsWith(QStringLiteral("local-")));
  EXPECT_EQ(controller->currentConversationId(), fresh);

  // The current conversation has no messages, so the merge drops it: it is kept in front.
  controller->applyRemoteHistory({conversation("b", 2, 2)});
  EXPECT_EQ(idsOf(controller->conversations()), (QStringList{fresh, "b", "a"}));

  // Selecting: only general conversations.
  controller->applyRemoteHistory({conversation("study", 2, 3, AssistantConversationKind::study)});
  controller->selectConversation(QStringLiteral("study"));
  EXPECT_EQ(controller->currentConversationId(), fresh);
  controller->selectConversation(QStringLiteral("b"));
  EXPECT_EQ(controller->currentConversationId(), QStringLiteral("b"));

  // A download that drops every conversation but the current one.
  controller->applyRemoteHistory({});
  EXPECT_TRUE(idsOf(controller->conversations()).contains(QStringLiteral("b")));
}

TEST_F(ControllerListTest, ActionsAreRememberedForTheCurrentConversationOfTheirOwner) {
  AssistantAction action;
  action.actionId = QStringLiteral("act-1");
  action.sessionOwner = QStringLiteral("bob");
  action.expiresAt = kBase + 1h;
  AssistantConversation holder = conversation("holder", 1, 1);
  AssistantMessage reply;
  reply.role = QStringLiteral("assistant");
  reply.content = QStringLiteral("好的");
  reply.actions = {action};
  reply.receiptKey = QStringLiteral("r1");
  holder.messages.append(makeMessage(reply));
  controller->applyRemoteHistory({holder, conversation("other", 2, 0)});
  controller->selectConversation(QStringLiteral("holder"));

  AssistantAction foreign = action;
  foreign.sessionOwner = QStringLiteral("carol");
  controller->rememberActionConversation(foreign);
  EXPECT_TRUE(controller->actionConversations().empty());
  AssistantAction later = action;
  later.expiresAt = kBase + 2h;
  controller->rememberActionConversation(later);  // no message carries it
  EXPECT_TRUE(controller->actionConversations().empty());
  controller->rememberActionConversation(action);
  ASSERT_EQ(controller->actionConversations().size(), 1u);
  EXPECT_EQ(controller->actionConversations().begin()->second.conversationId, QStringLiteral("holder"));
  EXPECT_EQ(controller->actionConversations().begin()->second.runId.size(), 36);

  EXPECT_TRUE(controller->conversationHoldsAction(*controller->conversationById("holder"), action));
  EXPECT_FALSE(controller->conversationHoldsAction(*controller->conversationById("other"), action));
  EXPECT_TRUE(AssistantController::outcomeRecorded(*controller->conversationById("holder"), QStringLiteral("r1")));
  EXPECT_FALSE(AssistantController::outcomeRecorded(*controller->conversationById("holder"), QStringLiteral("r2")));
}

TEST_F(ControllerListTest, ErrorTextsAndMailReferenceAttachments) {
  EXPECT_EQ(AssistantController::assistantErrorText(AssistantServiceException(QStringLiteral("服务忙"))), QStringLiteral("服务忙"));
  EXPECT_EQ(AssistantController::assistantErrorText(AssistantLocalStoreException(QStringLiteral("本地"))), QStringLiteral("本地"));
  EXPECT_EQ(AssistantController::assistantErrorText(std::runtime_error("disk gone")), QStringLiteral("disk gone"));
  EXPECT_EQ(AssistantController::assistantErrorText(Error(QString())), QStringLiteral("Kiwo暂时不可用。"));
  EXPECT_EQ(AssistantController::assistantErrorText(std::runtime_error("")), QStringLiteral("Kiwo暂时不可用。"));

  AssistantMailReference reference;
  reference.folder = QStringLiteral("INBOX");
  reference.uid = 3;
  reference.subject = QStringLiteral("选课通知");
  const AssistantOutgoingAttachment attachment = AssistantController::mailReferenceAttachment(reference);
  EXPECT_EQ(attachment.mimeType, QStringLiteral("application/x-zota-mail-reference"));
  EXPECT_EQ(attachment.name, mailReferenceTitle(reference));
  EXPECT_TRUE(attachment.bytes.isEmpty());
  EXPECT_EQ(attachment.mailReference, reference);
}

TEST_F(ControllerListTest, ReplacingAConversationSortsAndNeverAdds) {
  controller->applyRemoteHistory({conversation("a", 2, 1), conversation("b", 2, 2)});
  controller->replaceConversation(conversation("a", 4, 9));
  EXPECT_EQ(idsOf(controller->conversations()).mid(0, 2), (QStringList{"a", "b"}));
  const int size = controller->conversations().size();
  controller->replaceConversation(conversation("nobody", 2, 10));
  EXPECT_EQ(controller->conversations().size(), size);
}

}  // namespace
}  // namespace zota
