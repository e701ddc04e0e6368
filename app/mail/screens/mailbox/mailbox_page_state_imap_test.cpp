// The mailbox page state against a real Dovecot: the load sequences, further pages and a changed folder
// identity, the starred collection, the server search, bulk operations with where each message ended, the
// assistant's prepared mutations, and the account's password refused.
#include "app/mail/screens/mailbox/mailbox_page_state.h"

#include "app/mail/screens/mailbox/mailbox_dovecot_test_fixture.h"

#include "app/base/iso_time.h"
#include "app/mail/access/mail_access_controller.h"
#include "app/assistant/service/mail_reference.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/settings/account_habit_store.h"
#include "testing/mail_server_fixture.h"
#include "testing/tcp_fault_proxy.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST_F(MailboxOnDovecot, LoadsCachedThenServerPagesAndDropsOvertakenLoads) {
  saveNumbered(30);
  connectAccount();
  {
    MailboxPageState& first = startState();
    ASSERT_EQ(first.page()->summaries.size(), 25);
    EXPECT_EQ(first.page()->summaries.first().subject, "note-30");
  }
  // A later page shows the cached first page before the server has the newest message.
  save(kInbox, "note-31", 31);
  MailboxPageState& state = makeState();
  QList<QStringList> shownPages;
  QObject::connect(&state, &ScreenState::changed, [&] {
    if (state.page() && (shownPages.isEmpty() || shownPages.last() != subjectsOf(state.page()->summaries)))
      shownPages << subjectsOf(state.page()->summaries);
  });
  state.start();
  ASSERT_TRUE(waitUntil([&] { return !state.loading() && state.page() && state.page()->totalCount == 31; }));
  ASSERT_GE(shownPages.size(), 2);
  EXPECT_EQ(shownPages.first().first(), "note-30");
  EXPECT_EQ(shownPages.last().first(), "note-31");

  // A switch while the inbox loads: the inbox answer never arrives and never clears the drafts' busy flag.
  save(kDrafts, "draft-1", 1);
  state.reloadFolder();
  const int inboxGeneration = state.loadGeneration();
  state.selectFolderOrCollection(QStringLiteral("drafts"));
  EXPECT_GT(state.loadGeneration(), inboxGeneration);
  EXPECT_TRUE(state.loading());
  ASSERT_TRUE(waitUntil([&] { return !state.loading(); }));
  EXPECT_EQ(state.page()->folder, MailFolder::drafts);
  EXPECT_EQ(subjectsOf(state.filteredMailItems()), QStringList{"draft-1"});
  EXPECT_EQ(state.listError(), std::nullopt);

  // The page destroyed while a load waits: the load stops at its next check.
  state.reloadFolder();
  state_.reset();
  QEventLoop idle;
  QTimer::singleShot(300, &idle, &QEventLoop::quit);
  idle.exec();
}

TEST_F(MailboxOnDovecot, TheAssistantSeesTheShownMailAndTheDraftsBeforeThem) {
  saveNumbered(30);
  save(kDrafts, "draft-a", 1);
  connectAccount();
  MailboxPageState& state = startState();
  const Instant now = parseIsoInstant(u"2026-12-16T00:00:00Z");
  const QList<MailMessageSummary> items = state.assistantMailItems(now);
  ASSERT_EQ(items.size(), MailboxPageState::kAssistantItems);
  EXPECT_EQ(items.first().subject, "note-30");
  const QList<MailMessageSummary> later = runTask(state.assistantLaterMailItems(now));
  ASSERT_EQ(later.size(), MailboxPageState::kAssistantItems);
  EXPECT_EQ(later[0].subject, "draft-a");
  EXPECT_EQ(later[1].subject, "note-30");
  // Showing the drafts already: the shown items alone.
  runTask(state.selectFolderOrCollection(QStringLiteral("drafts")));
  EXPECT_EQ(subjectsOf(runTask(state.assistantLaterMailItems(now))), QStringList{"draft-a"});
}

TEST_F(MailboxOnDovecot, HabitsSetTheFilterAndTheOrderAndAFolderChoiceLeavesThemUnwritten) {
  save(kInbox, "early", 1, {QStringLiteral("\\Seen")});
  save(kInbox, "middle", 2);
  save(kInbox, "late", 3);
  connectAccount();
  QTemporaryDir habitsFolder;
  PreferencesStore preferences(habitsFolder.filePath("preferences.json"));
  AccountRecordStore records(habitsFolder.path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'h')); });
  AccountHabitStore habits(records, preferences);
  runTask(habits.bindHabitOwner(QStringLiteral("bob")));
  state_ = std::make_unique<MailboxPageState>(MailboxPageInputs{service_.get(), access_.get(), &habits, &pending_, &host_});
  MailboxPageState& state = *state_;
  state.start();
  ASSERT_TRUE(waitUntil([&] { return !state.loading() && state.page(); }));
  EXPECT_EQ(subjectsOf(state.filteredMailItems()), (QStringList{"late", "middle", "early"}));

  // The habits change elsewhere (another window, personal sync): the page reloads under them.
  runTask(habits.setHabit(kSortOrderHabit, "oldestFirst"));
  runTask(habits.setHabit(kUnreadOnlyHabit, true));
  ASSERT_TRUE(waitUntil([&] { return state.sortOrder() == MailSortOrder::oldestFirst && !state.loading(); }));
  ASSERT_TRUE(waitUntil([&] { return subjectsOf(state.filteredMailItems()) == QStringList{"middle", "late"}; }));

  // The page's own choices are written back.
  runTask(state.applyFilterAndSortChoice(QStringLiteral("all")));
  EXPECT_FALSE(state.unreadOnly());
  EXPECT_EQ(habits.habitValue(kUnreadOnlyHabit, true), false);
  EXPECT_EQ(subjectsOf(state.filteredMailItems()), (QStringList{"early", "middle", "late"}));
  runTask(state.applyFilterAndSortChoice(QStringLiteral("unread")));
  runTask(state.selectFolderOrCollection(QStringLiteral("inbox")));
  EXPECT_FALSE(state.unreadOnly());
  EXPECT_EQ(habits.habitValue(kUnreadOnlyHabit, false), true);
  state_.reset();
}

TEST_F(MailboxOnDovecot, AnAccountChangeMidLoadDropsTheOldAccountsRows) {
  saveNumbered(3);
  connectAccount();
  MailboxPageState& state = startState();
  state.reloadFolder();
  // Signed out while the load runs: nothing of the old account comes back.
  access_->resetMailAccount();
  ASSERT_TRUE(waitUntil([&] { return !state.loading(); }));
  QTest::qWait(300);
  EXPECT_EQ(state.page(), std::nullopt);
  EXPECT_EQ(state.credentials(), std::nullopt);
  EXPECT_EQ(state.listError(), std::nullopt);
}

TEST_F(MailboxOnDovecot, ARebuiltPageMovesItsListenersToTheNewInputs) {
  save(kInbox, "kept", 1);
  connectAccount();
  MailboxPageState& state = startState();
  // The shell rebuilt the page with another session's controller and another mutation holder.
  const MailServerSettings settings = settings_;
  MailAccessController other([settings](MailCredentials credentials) { return verifyMailCredentials(credentials, settings); });
  other.startMailAccount(QStringLiteral("bob"), [](MailPasswordState) -> QCoro::Task<void> { co_return; },
                         bob_.password, {});
  PendingMailMutation otherPending;
  state.updateInputs(MailboxPageInputs{service_.get(), &other, nullptr, &otherPending, &host_});
  EXPECT_EQ(state.credentials(), std::nullopt);
  runTask(other.ensureMailAccess(true));
  ASSERT_TRUE(waitUntil([&] { return state.credentials().has_value() && !state.loading(); }));
  EXPECT_EQ(subjectsOf(state.filteredMailItems()), QStringList{"kept"});
  // The old holder is no longer heard; the new one is.
  pending_.setPendingMailMutation({AssistantMailMutationKind::remove, MailFolder::inbox, 1, 1, QStringLiteral("x")});
  QTest::qWait(50);
  EXPECT_TRUE(pending_.pending().has_value());
  otherPending.setPendingMailMutation({AssistantMailMutationKind::remove, MailFolder::inbox, 1, 1, QStringLiteral("x")});
  ASSERT_TRUE(waitUntil([&] { return !otherPending.pending() && !state.handlingMutation(); }));
  EXPECT_EQ(host_.toasts, QStringList{QStringLiteral("邮件操作引用无效，请重新询问Kiwo。")});
  state_.reset();
}

TEST_F(MailboxOnDovecot, AConnectionCutDuringTheLoadIsRetriedOnce) {
  saveNumbered(5);
  connectAccount();
  // The mail screens' service through a proxy that cuts the connection when the page's rows are fetched.
  testing::TcpFaultProxy proxy(QHostAddress::LocalHost, mail_->imapsPort());
  MailServerSettings settings = settings_;
  settings.imapPort = proxy.port();
  auto cuts = std::make_shared<std::atomic<int>>(1);
  testing::TcpFaultProxy* cutter = &proxy;
  settings.recorder = [cuts, cutter](const QString& line) {
    if (line.contains(QStringLiteral("FETCH")) && cuts->fetch_sub(1) > 0)
      QMetaObject::invokeMethod(cutter, [cutter] { cutter->cutNow(); }, Qt::QueuedConnection);
  };
  MailServiceFactory proxied(settings, cache_.get());
  std::unique_ptr<ImapMailService> service = proxied.create();
  MailboxPageState state(MailboxPageInputs{service.get(), access_.get(), nullptr, &pending_, &host_});
  state.start();
  ASSERT_TRUE(waitUntil([&] { return !state.loading(); }, std::chrono::seconds(20)));
  EXPECT_LE(cuts->load(), 0);
  EXPECT_EQ(state.listError(), std::nullopt);
  ASSERT_TRUE(state.page().has_value());
  EXPECT_EQ(state.page()->summaries.size(), 5);
  state.dispose();
  proxy.forwardAll();
  runTask(service->disconnect());
}

TEST_F(MailboxOnDovecot, FurtherPagesMergeAndAChangedFolderStopsThem) {
  saveNumbered(60);
  connectAccount();
  MailboxPageState& state = startState();
  // 120 ms after the load settles, the ten rows at the scroll position get their previews, one by one.
  ASSERT_TRUE(waitUntil([&] { return state.page()->summaries[9].previewLoaded; }));
  EXPECT_EQ(state.page()->summaries[0].preview, QStringLiteral("note-60 body"));
  EXPECT_FALSE(state.page()->summaries[10].previewLoaded);
  runTask(state.loadNextPage());
  ASSERT_EQ(state.page()->summaries.size(), 50);
  EXPECT_EQ(state.page()->page, 2);
  EXPECT_FALSE(state.loadingMore());
  changeValidity(kInbox);
  runTask(state.loadNextPage());
  // The engine's identity check speaks first, naming the folder.
  EXPECT_EQ(state.listError(), QStringLiteral("收件箱已更新，请刷新后重试。"));
  EXPECT_EQ(state.page()->summaries.size(), 50);
  EXPECT_FALSE(state.loadingMore());
}

TEST_F(MailboxOnDovecot, StarredCollectionGathersFlaggedMailOfThreeFolders) {
  save(kInbox, "inbox-star", 3, {QStringLiteral("\\Flagged")});
  save(kInbox, "inbox-plain", 4);
  save(QStringLiteral("Sent Messages"), "sent-star", 5, {QStringLiteral("\\Flagged")});
  save(kDrafts, "draft-star", 1, {QStringLiteral("\\Flagged")});
  save(kTrash, "trash-star", 9, {QStringLiteral("\\Flagged")});
  connectAccount();
  MailboxPageState& state = startState();
  runTask(state.selectFolderOrCollection(QStringLiteral("starred")));
  EXPECT_FALSE(state.starredLoading());
  EXPECT_EQ(subjectsOf(state.filteredMailItems()), (QStringList{"sent-star", "inbox-star", "draft-star"}));
  // Starred filters locally; selecting there works while nothing loads.
  state.onSearchTextChanged(QStringLiteral("SENT"));
  EXPECT_EQ(subjectsOf(state.filteredMailItems()), QStringList{"sent-star"});
  ASSERT_TRUE(waitUntil([&] { return !state.isSearchDebouncePending(); }));
  EXPECT_EQ(state.searchResults(), std::nullopt);
}

TEST_F(MailboxOnDovecot, SearchWaitsForTheTextAndKeepsEarlierResultsOnBlanks) {
  saveNumbered(5);
  connectAccount();
  MailboxPageState& state = startState();
  state.onSearchTextChanged(QStringLiteral("note-3"));
  EXPECT_TRUE(state.isSearchDebouncePending());
  EXPECT_EQ(state.searchResults(), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return state.searchResults().has_value() && !state.searching(); }));
  EXPECT_EQ(subjectsOf(state.filteredMailItems()), QStringList{"note-3"});
  state.onSearchTextChanged(QStringLiteral("   "));
  EXPECT_FALSE(state.isSearchDebouncePending());
  EXPECT_TRUE(state.searchResults().has_value());
  state.onSearchTextChanged(QString());
  EXPECT_EQ(state.searchResults(), std::nullopt);
  // An address scope waits for an address; the address field then searches.
  state.onSearchTextChanged(QStringLiteral("teacher"));
  state.chooseSearchScope(MailSearchScope::from);
  EXPECT_FALSE(state.searching());
  state.onSenderAddressChanged(QStringLiteral("teacher@zota.edu.cn"));
  ASSERT_TRUE(waitUntil([&] { return state.searchResults().has_value() && !state.searching(); }));
  EXPECT_EQ(state.filteredMailItems().size(), 5);
  // Choosing the shown scope again goes back to all text, and a reload resets the scope and the fields.
  state.chooseSearchScope(MailSearchScope::from);
  EXPECT_EQ(state.searchScope(), MailSearchScope::allText);
  runTask(state.reloadFolder());
  EXPECT_EQ(state.senderAddress(), QString());
  EXPECT_EQ(state.searchText(), QStringLiteral("teacher"));
  EXPECT_EQ(state.filteredMailItems().size(), 5);
}

TEST_F(MailboxOnDovecot, BulkOperationsEndWhereTheyShould) {
  save(kInbox, "read-me", 1);
  save(kInbox, "move-me", 2);
  save(kInbox, "delete-me", 3);
  save(kTrash, "gone-for-good", 4);
  connectAccount();
  MailboxPageState& state = startState();
  state.setSelectionMode(true);
  ASSERT_TRUE(state.selectionMode());
  EXPECT_TRUE(host_.navigationHidden);

  // A second tap while the first runs is dropped; the first ends selection mode.
  const MailMessageSummary readMe = shown(state, "read-me");
  state.toggleMessageSelection(mailMessageKey(readMe));
  QCoro::Task<void> first = state.setSelectedSeen({readMe}, true);
  EXPECT_TRUE(state.bulkBusy());
  runTask(state.setSelectedFlagged({readMe}, true));
  runTask(std::move(first));
  EXPECT_FALSE(state.bulkBusy());
  EXPECT_FALSE(state.selectionMode());
  EXPECT_FALSE(host_.navigationHidden);
  ASSERT_TRUE(waitUntil([&] { return !state.loading(); }));
  EXPECT_TRUE(shown(state, "read-me").isSeen);
  EXPECT_FALSE(shown(state, "read-me").isFlagged);

  // The row's swipe actions: read state then delete (no radar here yet).
  const QList<MailBulkAction> actions = state.rowActionsFor(shown(state, "read-me"), false);
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0].label, QStringLiteral("标为未读"));
  EXPECT_EQ(actions[1].label, QStringLiteral("删除"));
  EXPECT_EQ(state.rowActionsFor(shown(state, "move-me"), false)[0].label, QStringLiteral("标为已读"));

  runTask(state.moveSelectedMessages({shown(state, "move-me")}, MailFolder::drafts));
  EXPECT_EQ(placesOf("move-me"), QStringList{kDrafts});
  ASSERT_TRUE(waitUntil([&] { return !state.loading(); }));
  EXPECT_EQ(subjectsOf(state.filteredMailItems()), (QStringList{"delete-me", "read-me"}));

  // A delete that mixes the trash and the inbox asks the permanent question.
  MailMessageSummary trashed;
  trashed.uid = *uidIn(kTrash, "gone-for-good");
  trashed.folder = MailFolder::trash;
  trashed.uidValidity = validity(kTrash);
  runTask(state.deleteMessagesWithConfirmation({shown(state, "delete-me"), trashed}));
  ASSERT_EQ(host_.questions.size(), 1);
  EXPECT_EQ(host_.questions[0].title, QStringLiteral("永久删除"));
  EXPECT_EQ(host_.questions[0].body, QStringLiteral("永久删除选中的 2 封邮件？"));
  EXPECT_EQ(placesOf("delete-me"), QStringList{kTrash});
  EXPECT_EQ(placesOf("gone-for-good"), QStringList{});
  EXPECT_TRUE(host_.toasts.isEmpty()) << host_.toasts.join(u'|').toStdString();

  // In the trash: a restore while a mark runs does nothing; afterwards it restores.
  runTask(state.selectFolderOrCollection(QStringLiteral("trash")));
  state.setSelectionMode(true);
  const MailMessageSummary deleted = shown(state, "delete-me");
  state.toggleMessageSelection(mailMessageKey(deleted));
  QCoro::Task<void> marking = state.setSelectedSeen({deleted}, false);
  runTask(state.restoreSelectedMessages());
  EXPECT_EQ(host_.questions.size(), 1);
  runTask(std::move(marking));
  ASSERT_TRUE(waitUntil([&] { return !state.loading(); }));
  state.setSelectionMode(true);
  state.toggleMessageSelection(mailMessageKey(shown(state, "delete-me")));
  runTask(state.restoreSelectedMessages());
  ASSERT_EQ(host_.questions.size(), 2);
  EXPECT_EQ(host_.questions[1].body, QStringLiteral("将已选 1 封邮件恢复到原文件夹？"));
  EXPECT_EQ(placesOf("delete-me"), QStringList{kInbox});
  EXPECT_TRUE(state.filteredMailItems().isEmpty());
  EXPECT_FALSE(state.bulkBusy());
}

TEST_F(MailboxOnDovecot, AssistantMutationsAreCheckedAndAskedOneAfterAnother) {
  save(kInbox, "first", 1);
  save(kInbox, "second", 2);
  save(kTrash, "old", 3);
  connectAccount();
  MailboxPageState& state = startState();
  const qint64 inboxValidity = validity(kInbox);
  const auto mutation = [&](AssistantMailMutationKind kind, MailFolder folder, qint64 uid, qint64 uidValidity) {
    return AssistantMailMutation{kind, folder, uid, uidValidity, mailReferenceHash(folder, uid, uidValidity)};
  };
  const auto settle = [&] {
    return waitUntil([&] { return !state.handlingMutation() && !pending_.pending() && !state.loading(); });
  };
  struct Refusal {
    const char* name;
    AssistantMailMutation mutation;
    QString toast;
  };
  const qint64 first = *uidIn(kInbox, "first");
  AssistantMailMutation wrongHash = mutation(AssistantMailMutationKind::remove, MailFolder::inbox, first, inboxValidity);
  wrongHash.referenceHash = mailReferenceHash(MailFolder::inbox, first + 1, inboxValidity);
  const Refusal refusals[] = {
      {"wrong hash", wrongHash, QStringLiteral("邮件操作引用无效，请重新询问Kiwo。")},
      {"restore outside the trash",
       mutation(AssistantMailMutationKind::restore, MailFolder::inbox, first, inboxValidity),
       QStringLiteral("邮件操作引用无效，请重新询问Kiwo。")},
      {"another validity", mutation(AssistantMailMutationKind::remove, MailFolder::inbox, first, inboxValidity + 1),
       QStringLiteral("邮箱内容已更新，请重新询问Kiwo。")},
      {"a message no longer there", mutation(AssistantMailMutationKind::remove, MailFolder::inbox, 999, inboxValidity),
       QString()},
  };
  for (const Refusal& refusal : refusals) {
    host_.toasts.clear();
    pending_.setPendingMailMutation(refusal.mutation);
    ASSERT_TRUE(settle()) << refusal.name;
    ASSERT_EQ(host_.toasts.size(), 1) << refusal.name;
    if (!refusal.toast.isEmpty()) EXPECT_EQ(host_.toasts[0], refusal.toast) << refusal.name;
    EXPECT_TRUE(host_.questions.isEmpty()) << refusal.name;
  }
  EXPECT_EQ(placesOf("first"), QStringList{kInbox});

  // Two in a row: each with its own question, the second taken after the first ended.
  host_.toasts.clear();
  pending_.setPendingMailMutation(mutation(AssistantMailMutationKind::remove, MailFolder::inbox, first, inboxValidity));
  ASSERT_TRUE(waitUntil([&] { return state.handlingMutation(); }));
  const qint64 old = *uidIn(kTrash, "old");
  pending_.setPendingMailMutation(mutation(AssistantMailMutationKind::restore, MailFolder::trash, old, validity(kTrash)));
  ASSERT_TRUE(waitUntil([&] { return host_.questions.size() == 2; }, std::chrono::seconds(20)));
  ASSERT_TRUE(settle());
  EXPECT_EQ(host_.questions[0].title, QStringLiteral("确认删除邮件"));
  EXPECT_EQ(host_.questions[0].body, QStringLiteral("删除“first”？"));
  EXPECT_EQ(host_.questions[1].title, QStringLiteral("确认恢复邮件"));
  EXPECT_EQ(host_.toasts, (QStringList{QStringLiteral("邮件已删除。"), QStringLiteral("邮件已恢复。")}));
  EXPECT_EQ(placesOf("first"), QStringList{kTrash});
  EXPECT_EQ(placesOf("old"), QStringList{kInbox});
}

TEST_F(MailboxOnDovecot, APasswordChangeKeepsTheComposePaneAndARefusalGoesToTheAccessController) {
  saveNumbered(2);
  connectAccount();
  MailboxPageState& state = startState();
  bool paneClosed = false;
  state.setComposePane([&] { paneClosed = true; });
  EXPECT_TRUE(host_.navigationHidden);
  // The same account under a new password keeps the typed mail.
  changePassword(QStringLiteral("pw-new"));
  runTask(access_->submitMailPassword(QStringLiteral("pw-new")));
  ASSERT_EQ(access_->status(), MailAccessStatus::connected);
  ASSERT_TRUE(waitUntil([&] { return !state.loading(); }));
  EXPECT_FALSE(paneClosed);
  EXPECT_EQ(state.credentials()->password, QStringLiteral("pw-new"));

  // The server refuses the password during a reload: the access controller learns it; no list error.
  changePassword(QStringLiteral("pw-elsewhere"));
  runTask(service_->disconnect());
  runTask(state.reloadFolder());
  ASSERT_TRUE(waitUntil([&] { return access_->status() == MailAccessStatus::needsPassword; }, std::chrono::seconds(20)));
  EXPECT_EQ(state.listError(), std::nullopt);
  // Without credentials the pane closes.
  ASSERT_TRUE(waitUntil([&] { return paneClosed; }));
  EXPECT_EQ(state.page(), std::nullopt);
}

TEST_F(MailboxOnDovecot, OpeningAMessageInThePaneMarksItSeenOnceAndIgnoresTapsWhileLoading) {
  saveNumbered(3);
  connectAccount();
  MailboxPageState& state = startState();
  ASSERT_EQ(state.page()->unseenCount, 3);
  const MailMessageSummary first = shown(state, "note-3");
  const MailMessageSummary second = shown(state, "note-2");
  QCoro::Task<void> opening = state.openMessage(first);
  EXPECT_TRUE(state.paneLoading());
  runTask(state.openMessage(second));  // ignored while the first loads
  runTask(std::move(opening));
  ASSERT_TRUE(state.paneDetail());
  EXPECT_EQ(state.paneDetail()->subject, QStringLiteral("note-3"));
  EXPECT_FALSE(state.paneLoading());
  EXPECT_TRUE(shown(state, "note-3").isSeen);
  EXPECT_EQ(state.page()->unseenCount, 2);
  // Opened again: the count is not lowered twice.
  state.noteMessageOpened(first);
  EXPECT_EQ(state.page()->unseenCount, 2);
  // The server has it seen too.
  runTask(state.reloadFolder());
  EXPECT_TRUE(shown(state, "note-3").isSeen);
  EXPECT_FALSE(shown(state, "note-2").isSeen);

  // Its message leaving the list empties the pane.
  state.removeMessagesFromList({first}, bob_);
  EXPECT_FALSE(state.paneMessage());
}

TEST_F(MailboxOnDovecot, ThePanesMessageIsDeletedOrRestoredFromTheToolbar) {
  save(kInbox, "pane-delete", 1);
  save(kTrash, "pane-restore", 2);
  save(kTrash, "keep-in-trash", 3);
  connectAccount();
  MailboxPageState& state = startState();
  runTask(state.deleteOrRestorePaneMessage());  // nothing open: nothing asked
  EXPECT_TRUE(host_.questions.isEmpty());

  runTask(state.openMessage(shown(state, "pane-delete")));
  host_.answer = false;
  runTask(state.deleteOrRestorePaneMessage());
  ASSERT_EQ(host_.questions.size(), 1);
  EXPECT_EQ(host_.questions[0].title, QStringLiteral("删除邮件"));
  EXPECT_EQ(placesOf("pane-delete"), QStringList{kInbox});
  host_.answer = true;
  runTask(state.deleteOrRestorePaneMessage());
  EXPECT_EQ(placesOf("pane-delete"), QStringList{kTrash});
  EXPECT_FALSE(state.paneMessage()) << "the deleted message left the list and the pane";

  runTask(state.selectMailFolder(MailFolder::trash));
  ASSERT_TRUE(waitUntil([&] { return !state.loading(); }));
  const qint64 total = state.page()->totalCount;
  runTask(state.openMessage(shown(state, "pane-restore")));
  runTask(state.deleteOrRestorePaneMessage());
  ASSERT_EQ(host_.questions.size(), 3);
  EXPECT_EQ(host_.questions[2].title, QStringLiteral("确认恢复"));
  EXPECT_EQ(host_.questions[2].body, QStringLiteral("将“pane-restore”恢复到原文件夹？"));
  EXPECT_EQ(host_.questions[2].confirmLabel, QStringLiteral("恢复"));
  EXPECT_EQ(placesOf("pane-restore"), QStringList{kInbox});
  EXPECT_FALSE(state.paneMessage());
  EXPECT_FALSE(subjectsOf(state.filteredMailItems()).contains(QStringLiteral("pane-restore")));
  EXPECT_EQ(state.page()->totalCount, total) << "no reload follows and the total is kept";
  EXPECT_FALSE(state.bulkBusy());

  // A refusal restores nothing and keeps the pane.
  runTask(state.openMessage(shown(state, "keep-in-trash")));
  host_.answer = false;
  runTask(state.deleteOrRestorePaneMessage());
  ASSERT_EQ(host_.questions.size(), 4);
  EXPECT_EQ(placesOf("keep-in-trash"), QStringList{kTrash});
  EXPECT_TRUE(state.paneMessage());
  EXPECT_TRUE(host_.toasts.isEmpty()) << host_.toasts.join(u'|').toStdString();
}

TEST_F(MailboxOnDovecot, TheReaderPageHasTheNeighboursOfTheListAsItWasAndReportsItsChanges) {
  saveNumbered(3);
  connectAccount();
  MailboxPageState& state = startState();
  runTask(state.openMessagePage(shown(state, "note-2")));
  ASSERT_EQ(host_.readerPages.size(), 1u);
  MailDetailPageInputs page = host_.readerPages[0];
  EXPECT_EQ(page.summary->subject, QStringLiteral("note-2"));
  ASSERT_TRUE(page.onPrevious && page.onNext);

  // The list changes after opening: the neighbours stay those of the copy.
  state.removeMessagesFromList({shown(state, "note-1")}, bob_);
  page.onNext();
  ASSERT_EQ(host_.replacedPages.size(), 1u);
  EXPECT_EQ(host_.replacedPages[0].summary->subject, QStringLiteral("note-1"));
  EXPECT_FALSE(host_.replacedPages[0].onNext);  // the last one has no next
  host_.replacedPages[0].onPrevious();
  EXPECT_EQ(host_.replacedPages[1].summary->subject, QStringLiteral("note-2"));

  // Its load marks the row seen; its reply goes to compose with the message.
  const MailMessageDetail detail = runTask(page.loadDetail());
  EXPECT_EQ(detail.subject, QStringLiteral("note-2"));
  EXPECT_TRUE(shown(state, "note-2").isSeen);
  page.onReply(detail);
  ASSERT_TRUE(waitUntil([&] { return composeOpenings_.size() == 1; }));
  EXPECT_EQ(composeOpenings_[0].replyTo->subject, QStringLiteral("note-2"));
  EXPECT_FALSE(composeOpenings_[0].forwardSource);

  // A delete on the page takes the row off the list.
  page.onMessageChanged();
  EXPECT_TRUE(waitUntil([&] { return !state.loading(); }));
  for (const MailMessageSummary& row : state.filteredMailItems()) EXPECT_NE(row.subject, QStringLiteral("note-2"));
}

TEST_F(MailboxOnDovecot, ADraftOpensInComposeAndTheDraftsFolderReloadsAfterwards) {
  save(kDrafts, "draft-a", 1, {QStringLiteral("\\Draft")});
  connectAccount();
  MailboxPageState& state = startState();
  runTask(state.selectMailFolder(MailFolder::drafts));
  ASSERT_TRUE(waitUntil([&] { return !state.loading() && state.page() && state.page()->folder == MailFolder::drafts; }));
  const int generation = state.loadGeneration();
  runTask(state.openMessage(shown(state, "draft-a")));  // a draft never opens in the pane
  EXPECT_FALSE(state.paneMessage());
  ASSERT_EQ(composeOpenings_.size(), 1);
  ASSERT_TRUE(composeOpenings_[0].draft);
  EXPECT_EQ(composeOpenings_[0].draft->subject, QStringLiteral("draft-a"));
  EXPECT_GT(state.loadGeneration(), generation);
  EXPECT_FALSE(state.openingUid());

  // A forward from the pane carries the subject and the date text.
  runTask(state.composeReplyOrForward(std::nullopt, false, composeOpenings_[0].draft));
  EXPECT_EQ(composeOpenings_.last().initialSubject, QStringLiteral("Fwd: draft-a"));
  EXPECT_EQ(composeOpenings_.last().forwardDateText, QStringLiteral("2026年12月15日 08:01"));
  runTask(state.askAssistantAboutMail(*composeOpenings_[0].draft));
  EXPECT_EQ(host_.toasts.last(), QStringLiteral("Kiwo当前不可用。"));
}

}  // namespace
}  // namespace zota
