// The mailbox's everyday work on two Dovecot layouts: special-use folders at the top ("Sent Messages",
// "Drafts", "Deleted Messages") and plain folders below a personal namespace "INBOX." with "." as separator
// (with NAMESPACE announced, and hidden so that LIST alone shows the prefix). Each case runs on each layout.
#include "app/mail/changes/mail_message_changes.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/listing/mailbox_queries.h"
#include "app/mail/sending/mail_drafts.h"
#include "testing/mail_server_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::RecordedCommands;
using testing::loopbackMailSettings;
using testing::runTask;

// Describes how to set up the server and which paths the client must then find. Lists below fill
// it by position, so the order of the fields matters.
struct FolderLayout {
  const char* name;
  bool specialUse = false;
  bool inboxPrefix = false;
  QString capability;  // empty: Dovecot's own list
  // The roles the tests walk through, with full server paths. Being a QMap it iterates in the
  // order of the enum, which the folder count test depends on.
  QMap<MailFolder, QString> paths;
};

// Both objects are static because the fixture keeps a pointer to the layout in use; a list built
// per call would leave that pointer dangling.
const QList<FolderLayout>& folderLayouts() {
  static const QMap<MailFolder, QString> prefixed = {{MailFolder::inbox, "INBOX"},
                                                     {MailFolder::sent, "INBOX.Sent"},
                                                     {MailFolder::drafts, "INBOX.Drafts"},
                                                     {MailFolder::trash, "INBOX.Trash"},
                                                     {MailFolder::junk, "INBOX.Junk"}};
  // The third layout announces its own list without NAMESPACE, so the prefix can be learned only
  // from the listed names. It keeps UIDPLUS and MOVE, so deleting and moving can work as on the
  // other layouts.
  static const QList<FolderLayout> layouts = {
      {"special-use folders at the top",
       true,
       false,
       {},
       {{MailFolder::inbox, "INBOX"},
        {MailFolder::sent, "Sent Messages"},
        {MailFolder::drafts, "Drafts"},
        {MailFolder::trash, "Deleted Messages"},
        {MailFolder::junk, "Junk"}}},
      {"plain folders below the INBOX. namespace", false, true, {}, prefixed},
      {"the same without NAMESPACE", false, true, QStringLiteral("IMAP4rev1 IDLE SORT UIDPLUS MOVE CHILDREN"),
       prefixed},
  };
  return layouts;
}

// Unlike a fixture with one server per test, this one is restarted inside a test, once for each
// layout. Messages are planted and found through the server fixture, so the client's own view is
// not used to judge its work.
class FolderLayoutsOnDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
  }
  void TearDown() override { stopLayout(); }

  // Keeps the address of the layout, which must therefore stay alive while the test body uses
  // path() or placesOf(). A local layout is fine, because the teardown does not read it.
  void startLayout(const FolderLayout& layout) {
    stopLayout();
    layout_ = &layout;
    MailServerFixture::Options options;
    options.specialUseMailboxes = layout.specialUse;
    options.inboxPrefixNamespace = layout.inboxPrefix;
    options.imapCapability = layout.capability;
    mail_ = std::make_unique<MailServerFixture>(options);
    mail_->addUser(bob_.address, bob_.password);
    mail_->start();
    // The special-use layout has no junk folder of its own; the school's may be called so.
    if (layout.specialUse)
      mail_->doveadm({QStringLiteral("mailbox"), QStringLiteral("create"), QStringLiteral("-u"), bob_.address,
                      QStringLiteral("Junk")});
    // A new directory for each layout, so rows cached under the previous server cannot answer for
    // this one.
    folder_ = std::make_unique<QTemporaryDir>();
    cache_ = std::make_unique<MailCacheStore>(
        folder_->path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'k')); });
    factory_ = std::make_unique<MailServiceFactory>(loopbackMailSettings(mail_->imapsPort(), recorded_), cache_.get());
    service_ = factory_->create();
  }
  // Can be called with nothing started and more than once, as startLayout() and TearDown() both
  // do.
  void stopLayout() {
    // The session is closed while the server is still running, and cache work is finished before
    // the objects it needs go away. The resets then run from the user to what it uses: service,
    // factory, cache, server.
    if (service_) runTask(service_->disconnect());
    if (cache_) runTask(cache_->waitUntilIdle());
    service_.reset();
    factory_.reset();
    cache_.reset();
    mail_.reset();
  }

  // Gives an empty string for a role the layout does not have, so callers pass roles that are in
  // its map.
  QString path(MailFolder folder) const { return layout_->paths.value(folder); }
  qint64 save(MailFolder folder, const QByteArray& id, const QStringList& flags = {},
              const QByteArray& from = "Teacher <teacher@zota.edu.cn>") {
    mail_->saveMessage(bob_.address, path(folder),
                       "From: " + from + "\r\nTo: " + bob_.address.toUtf8() + "\r\nSubject: " + id +
                           "\r\nMessage-ID: <" + id + "@zota.edu.cn>\r\nDate: Tue, 15 Dec 2026 10:00:00 +0800\r\n\r\n" +
                           id + " body\r\n",
                       flags);
    // The UID is looked up by Message-ID after saving; 0 means the message was not found.
    return mail_->uidOfMessageId(bob_.address, path(folder), QStringLiteral("<%1@zota.edu.cn>").arg(QString::fromUtf8(id)))
        .value_or(0);
  }
  // The folders holding the message.
  QList<MailFolder> placesOf(const QByteArray& id) {
    // A move gives a message a new UID, so it is followed by its Message-ID. All folders of the
    // layout are searched, and comparing with a one-element list shows both that the message
    // arrived and that no copy stayed behind.
    QList<MailFolder> places;
    for (auto it = layout_->paths.constBegin(); it != layout_->paths.constEnd(); ++it)
      if (mail_->uidOfMessageId(bob_.address, it.value(), QStringLiteral("<%1@zota.edu.cn>").arg(QString::fromUtf8(id))))
        places << it.key();
    return places;
  }
  // Read from the server and not from the client, so a wrong identity held by the client would
  // show.
  qint64 validity(MailFolder folder) { return mail_->uidValidity(bob_.address, path(folder)); }
  QString failureOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const MailException& failure) {
      return failure.text();
    }
    return QStringLiteral("<no failure>");
  }

  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  const FolderLayout* layout_ = nullptr;
  std::unique_ptr<MailServerFixture> mail_;
  std::unique_ptr<QTemporaryDir> folder_;
  // Not replaced by stopLayout(), so commands pile up over the layouts unless a test clears them.
  std::shared_ptr<RecordedCommands> recorded_ = std::make_shared<RecordedCommands>();
  std::unique_ptr<MailCacheStore> cache_;
  std::unique_ptr<MailServiceFactory> factory_;
  std::unique_ptr<ImapMailService> service_;
};

// Checks the role map alone: after connecting, each role must lead to the whole path, such as
// "INBOX.Sent" and not "Sent".
TEST_F(FolderLayoutsOnDovecot, EveryRoleIsFoundWithItsWholePath) {
  for (const FolderLayout& layout : folderLayouts()) {
    SCOPED_TRACE(layout.name);
    startLayout(layout);
    runTask(service_->connectOnly(bob_));
    for (auto it = layout.paths.constBegin(); it != layout.paths.constEnd(); ++it)
      EXPECT_EQ(service_->mailboxPathFor(it.key()), it.value()) << enumValueName(it.key()).toStdString();
    // The recorder is shared with the connection's side, so its lines are read and cleared under
    // its lock.
    std::lock_guard lock(recorded_->mutex);
    EXPECT_EQ(recorded_->lines.contains(QStringLiteral("NAMESPACE")), layout.capability.isEmpty()) << "asked only when offered";
    // Without this, the NAMESPACE sent on the first two layouts would still be in the list and
    // fail the check on the third.
    recorded_->lines.clear();
  }
}

// The same call does two things depending on the folder: from the inbox it moves to the trash,
// from the trash it removes the message.
TEST_F(FolderLayoutsOnDovecot, DeleteMovesIntoTheTrashAndDeletesThereForGood) {
  for (const FolderLayout& layout : folderLayouts()) {
    SCOPED_TRACE(layout.name);
    startLayout(layout);
    const qint64 uid = save(MailFolder::inbox, "gone");
    runTask(deleteMessagesInFolder(*service_, bob_, validity(MailFolder::inbox), MailFolder::inbox, {uid}));
    EXPECT_EQ(placesOf("gone"), QList<MailFolder>{MailFolder::trash});
    // The inbox UID is of no use here, since the move gave the message a new one in the trash,
    // under that folder's own validity.
    const qint64 trashed = mail_->uidOfMessageId(bob_.address, path(MailFolder::trash), "<gone@zota.edu.cn>").value_or(0);
    runTask(deleteMessagesInFolder(*service_, bob_, validity(MailFolder::trash), MailFolder::trash, {trashed}));
    EXPECT_TRUE(placesOf("gone").isEmpty());
  }
}

// Three messages restored in one call must part ways. The owner's address in From leads to the
// sent folder, the \Draft flag to drafts even though the sender is the teacher, and the one with
// neither goes to the inbox.
TEST_F(FolderLayoutsOnDovecot, RestoreSendsSentMailAndDraftsBackToTheirFolders) {
  for (const FolderLayout& layout : folderLayouts()) {
    SCOPED_TRACE(layout.name);
    startLayout(layout);
    const qint64 own = save(MailFolder::trash, "own", {}, "Bob <" + bob_.address.toUtf8() + ">");
    const qint64 draft = save(MailFolder::trash, "draft", {QStringLiteral("\\Draft")});
    const qint64 other = save(MailFolder::trash, "other");
    runTask(restoreFromTrash(*service_, bob_, validity(MailFolder::trash), {own, draft, other}, bob_.address));
    EXPECT_EQ(placesOf("own"), QList<MailFolder>{MailFolder::sent});
    EXPECT_EQ(placesOf("draft"), QList<MailFolder>{MailFolder::drafts});
    EXPECT_EQ(placesOf("other"), QList<MailFolder>{MailFolder::inbox});
  }
}

// Saves without a previous draft, so this is about the destination: the append must use the full
// path, such as "INBOX.Drafts".
TEST_F(FolderLayoutsOnDovecot, ADraftIsSavedIntoTheDraftsFolder) {
  for (const FolderLayout& layout : folderLayouts()) {
    SCOPED_TRACE(layout.name);
    startLayout(layout);
    ComposeDraft draft;
    draft.to = QStringLiteral("zhang@zota.edu.cn");
    draft.subject = QStringLiteral("第三周 homework");
    draft.plainText = QStringLiteral("请查收。");
    const std::optional<DraftSaveResult> saved = runTask(saveDraftSerialized(*service_, bob_, draft));
    ASSERT_TRUE(saved);
    // Compares the identity in the append's reply with the one the server gives for the expected
    // folder; the flags are then fetched from that folder by the returned UID.
    EXPECT_EQ(saved->uidValidity, validity(MailFolder::drafts));
    const QByteArray flags = mail_->doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), bob_.address,
                                             QStringLiteral("flags"), QStringLiteral("mailbox"), path(MailFolder::drafts),
                                             QStringLiteral("uid"), QString::number(saved->uid)});
    EXPECT_TRUE(flags.contains("\\Draft")) << flags.constData();
  }
}

TEST_F(FolderLayoutsOnDovecot, MoveToJunkReachesTheJunkFolder) {
  for (const FolderLayout& layout : folderLayouts()) {
    SCOPED_TRACE(layout.name);
    startLayout(layout);
    const qint64 uid = save(MailFolder::inbox, "spam");
    // The key names the source folder with its validity, while the destination is given as a role
    // that the client must turn into the layout's path.
    runTask(moveMessages(*service_, bob_, {MailMessageKey{MailFolder::inbox, uid, validity(MailFolder::inbox)}},
                         MailFolder::junk));
    EXPECT_EQ(placesOf("spam"), QList<MailFolder>{MailFolder::junk});
  }
}

TEST_F(FolderLayoutsOnDovecot, EachFolderIsCounted) {
  for (const FolderLayout& layout : folderLayouts()) {
    SCOPED_TRACE(layout.name);
    startLayout(layout);
    QList<MailFolderStatus> expected;
    // Gives each folder a different total, so counts assigned to the wrong folder are noticed. For
    // the third folder n is 2: three messages are saved, the first one seen, which gives a total
    // of 3 with 2 unseen.
    int n = 0;
    for (auto it = layout.paths.constBegin(); it != layout.paths.constEnd(); ++it, ++n) {
      // n + 1 messages in each, one of them seen.
      for (int i = 0; i <= n; ++i)
        save(it.key(), QByteArray("count-") + enumValueName(it.key()).toUtf8() + '-' + QByteArray::number(i),
             i == 0 ? QStringList{QStringLiteral("\\Seen")} : QStringList{});
      expected << MailFolderStatus{it.key(), n + 1, n};
    }
    // The lists are compared in order, so the counts must come back in the order of the roles in
    // the map.
    EXPECT_EQ(runTask(loadFolderCounts(*service_, bob_)), expected);
  }
}

// A destination the server does not have leaves the message in the trash and says which folder it is,
// whether no folder of the role was ever listed or the one listed went away since.
TEST_F(FolderLayoutsOnDovecot, ARestoreToAMissingFolderSaysWhichFolderIsMissing) {
  // Without special-use folders: only an inbox and a Trash, no sent folder at all.
  const FolderLayout bare{"bare", false, false, {}, {{MailFolder::inbox, "INBOX"}, {MailFolder::trash, "Trash"}}};
  // The layout is a local of this test and has neither a sent nor a drafts folder, so two of the
  // three restore destinations are missing.
  startLayout(bare);
  const qint64 other = save(MailFolder::trash, "other");
  const qint64 own = save(MailFolder::trash, "own", {}, "Bob <" + bob_.address.toUtf8() + ">");
  // Listed first, so both rows are in the cache; the inbox group moves before the sent group is refused.
  runTask(MailboxQueries::of(*service_).loadFolderPage(bob_, std::nullopt, MailFolder::trash, 1, 25));
  // Taken once, because the cache lookups below need the identity under which the rows were
  // listed.
  const qint64 trashValidity = validity(MailFolder::trash);
  const auto cached = [&](qint64 uid) {
    return runTask(cache_->readCachedSummary(bob_.address, MailMessageKey{MailFolder::trash, uid, trashValidity}))
        .has_value();
  };
  // Both rows must be there beforehand; otherwise finding one absent later would prove nothing.
  ASSERT_TRUE(cached(other) && cached(own));
  // The call fails but is not undone: "other" has already reached the inbox when the missing sent
  // folder stops "own".
  EXPECT_EQ(failureOf([&] { runTask(restoreFromTrash(*service_, bob_, trashValidity, {other, own}, bob_.address)); }),
            QStringLiteral("无法恢复：学校邮箱中没有“已发送”文件夹。"));
  EXPECT_EQ(placesOf("own"), QList<MailFolder>{MailFolder::trash});
  EXPECT_EQ(placesOf("other"), QList<MailFolder>{MailFolder::inbox});
  EXPECT_FALSE(cached(other)) << "what left the trash is forgotten there";
  // The refused message is still in the trash, so its cached row has to stay as well.
  EXPECT_TRUE(cached(own));

  // Drafts was listed when the connection was made, and deleted on the server afterwards.
  mail_->doveadm({QStringLiteral("mailbox"), QStringLiteral("create"), QStringLiteral("-u"), bob_.address,
                  QStringLiteral("Drafts")});
  // The folder was created behind the client's back; reconnecting makes it list the folders again
  // and learn the drafts role.
  runTask(service_->disconnect());
  runTask(service_->connectOnly(bob_));
  // Makes sure the role is known before the folder is deleted, so that the next failure comes from
  // the server's refusal and not from an unknown role.
  EXPECT_EQ(service_->roleMap().value(MailFolder::drafts), QByteArray("Drafts"));
  mail_->doveadm({QStringLiteral("mailbox"), QStringLiteral("delete"), QStringLiteral("-u"), bob_.address,
                  QStringLiteral("Drafts")});
  const qint64 draft = save(MailFolder::trash, "draft", {QStringLiteral("\\Draft")});
  // The client still holds a path for drafts here, yet the user must get the same kind of message,
  // naming the folder that is gone.
  EXPECT_EQ(failureOf([&] {
              runTask(restoreFromTrash(*service_, bob_, validity(MailFolder::trash), {draft}, bob_.address));
            }),
            QStringLiteral("无法恢复：学校邮箱中没有“草稿箱”文件夹。"));
  // A move to a folder that no longer exists must leave the message where it was.
  EXPECT_EQ(placesOf("draft"), QList<MailFolder>{MailFolder::trash});
}

}  // namespace
}  // namespace zota
