// Flags, moves, deletion and restore against a real Dovecot with MOVE and UIDPLUS announced and with each
// combination hidden: the commands each operation sends (as the recorder saw them), where the messages end
// up, and the cache and memo following only a server success.
#include "app/mail/changes/mail_message_changes.h"

#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/listing/mailbox_queries.h"
#include "app/mail/reading/fetched_message.h"
#include "testing/mail_server_fixture.h"
#include "testing/tcp_fault_proxy.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::RecordedCommands;
using testing::TcpFaultProxy;
using testing::loopbackMailSettings;
using testing::runTask;

const QString kInbox = QStringLiteral("INBOX");
const QString kSent = QStringLiteral("Sent Messages");
const QString kDrafts = QStringLiteral("Drafts");
const QString kTrash = QStringLiteral("Deleted Messages");

class ChangesOnDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
  }
  void start(const QString& capability = {}) {
    if (service_) runTask(service_->disconnect());
    service_.reset();
    MailServerFixture::Options options;
    options.specialUseMailboxes = true;
    options.imapCapability = capability;
    mail_ = std::make_unique<MailServerFixture>(options);
    mail_->addUser(bob_.address, bob_.password);
    mail_->start();
    // The restore destinations exist on the school's server: the fixture makes all three.
    folder_ = std::make_unique<QTemporaryDir>();
    cache_ = std::make_unique<MailCacheStore>(
        folder_->path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'k')); });
    MailServerSettings settings = loopbackMailSettings(mail_->imapsPort(), recorded_);
    if (proxied_) {
      proxy_ = std::make_unique<TcpFaultProxy>(QHostAddress::LocalHost, mail_->imapsPort());
      settings.imapPort = proxy_->port();
      const auto inner = settings.recorder;
      TcpFaultProxy* proxy = proxy_.get();
      const std::shared_ptr<QString> armAt = armAt_;
      settings.recorder = [inner, proxy, armAt](const QString& line) {
        inner(line);
        // On the worker, before the command leaves: the cut is armed on the proxy's thread before the
        // server can answer.
        if (!armAt->isEmpty() && line.startsWith(*armAt)) {
          armAt->clear();
          QMetaObject::invokeMethod(proxy, [proxy] { proxy->cutAfter(0); }, Qt::BlockingQueuedConnection);
        }
      };
    }
    factory_ = std::make_unique<MailServiceFactory>(settings, cache_.get());
    service_ = factory_->create();
  }
  void TearDown() override {
    if (proxy_) proxy_->forwardAll();
    if (service_) runTask(service_->disconnect());
    if (cache_) runTask(cache_->waitUntilIdle());
  }

  // Saves a message with a unique Message-ID and answers its UID in the mailbox.
  qint64 save(const QString& mailbox, const QByteArray& id, const QStringList& flags = {},
              const QByteArray& from = "Teacher <teacher@zota.edu.cn>") {
    mail_->saveMessage(bob_.address, mailbox,
                       "From: " + from + "\r\nTo: " + bob_.address.toUtf8() + "\r\nSubject: " + id +
                           "\r\nMessage-ID: <" + id + "@zota.edu.cn>\r\nDate: Tue, 15 Dec 2026 10:00:00 +0800\r\n\r\n" +
                           id + " body\r\n",
                       flags);
    return uidIn(mailbox, id).value_or(0);
  }
  std::optional<qint64> uidIn(const QString& mailbox, const QByteArray& id) {
    return mail_->uidOfMessageId(bob_.address, mailbox, QStringLiteral("<%1@zota.edu.cn>").arg(QString::fromUtf8(id)));
  }
  QStringList placesOf(const QByteArray& id) {
    QStringList places;
    for (const QString& box : {kInbox, kSent, kDrafts, kTrash})
      if (uidIn(box, id)) places << box;
    return places;
  }
  QString flagsOf(const QString& mailbox, qint64 uid) {
    return QString::fromUtf8(mail_->doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), bob_.address,
                                             QStringLiteral("flags"), QStringLiteral("mailbox"), mailbox,
                                             QStringLiteral("uid"), QString::number(uid)}))
        .trimmed();
  }
  qint64 validity(const QString& mailbox) { return mail_->uidValidity(bob_.address, mailbox); }
  // Commands sent since the last call, without the connection's set-up.
  QStringList sent() {
    std::lock_guard lock(recorded_->mutex);
    QStringList lines;
    for (const QString& line : recorded_->lines)
      if (!line.startsWith(QStringLiteral("LOGIN")) && !line.startsWith(QStringLiteral("CAPABILITY")) &&
          !line.startsWith(QStringLiteral("LIST")) && !line.startsWith(QStringLiteral("NAMESPACE")))
        lines << line;
    recorded_->lines.clear();
    return lines;
  }
  QString failureOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const MailException& failure) {
      return failure.text();
    }
    return QStringLiteral("<no failure>");
  }
  MailMessageKey key(MailFolder folder, qint64 uid, const QString& mailbox) {
    return MailMessageKey{folder, uid, validity(mailbox)};
  }
  // Lists the folder so its rows are in the cache and the memo.
  void listFolder(MailFolder folder) {
    runTask(MailboxQueries::of(*service_).loadFolderPage(bob_, std::nullopt, folder, 1, 25));
    runTask(cache_->waitUntilIdle());
  }
  bool cached(const MailMessageKey& k) { return runTask(cache_->readCachedSummary(bob_.address, k)).has_value(); }
  bool inMemo(const MailMessageKey& k) {
    return service_->rawMessageMemo().contains(
        MailMemoKey{k.folder, quint32(k.uidValidity), quint32(k.uid)});
  }

  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  bool proxied_ = false;
  std::shared_ptr<QString> armAt_ = std::make_shared<QString>();
  std::unique_ptr<MailServerFixture> mail_;
  std::unique_ptr<TcpFaultProxy> proxy_;
  std::unique_ptr<QTemporaryDir> folder_;
  std::shared_ptr<RecordedCommands> recorded_ = std::make_shared<RecordedCommands>();
  std::unique_ptr<MailCacheStore> cache_;
  std::unique_ptr<MailServiceFactory> factory_;
  std::unique_ptr<ImapMailService> service_;
};

const QString kNoText = QStringLiteral("邮箱加载失败，请稍后重试。");

TEST_F(ChangesOnDovecot, EachCapabilityCombinationAgainstEachOperation) {
  struct Expected {
    QStringList commands;  // %1: the UID in the source mailbox
    QString failure;       // empty: succeeds
    QStringList places;
  };
  const struct {
    const char* name;
    QString capability;
    Expected move, trash, purge, restore;
  } cases[] = {
      {"MOVE and UIDPLUS",
       {},
       {{"SELECT INBOX", "UID MOVE %1 \"Sent Messages\""}, {}, {kSent}},
       {{"SELECT INBOX", "UID MOVE %1 \"Deleted Messages\""}, {}, {kTrash}},
       {{"SELECT \"Deleted Messages\"", "UID STORE %1 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE %1"}, {}, {}},
       {{"SELECT \"Deleted Messages\"", "UID FETCH %1 (UID FLAGS ENVELOPE)", "UID MOVE %1 \"INBOX\""}, {}, {kInbox}}},
      {"UIDPLUS without MOVE",
       QStringLiteral("IMAP4rev1 UIDPLUS"),
       {{"SELECT INBOX", "UID COPY %1 \"Sent Messages\"", "UID STORE %1 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE %1"},
        {},
        {kSent}},
       {{"SELECT INBOX", "UID COPY %1 \"Deleted Messages\"", "UID STORE %1 +FLAGS.SILENT (\\Deleted)",
         "UID EXPUNGE %1"},
        {},
        {kTrash}},
       {{"SELECT \"Deleted Messages\"", "UID STORE %1 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE %1"}, {}, {}},
       {{"SELECT \"Deleted Messages\"", "UID FETCH %1 (UID FLAGS ENVELOPE)", "UID COPY %1 \"INBOX\"",
         "UID STORE %1 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE %1"},
        {},
        {kInbox}}},
      {"MOVE without UIDPLUS",
       QStringLiteral("IMAP4rev1 MOVE"),
       {{"SELECT INBOX", "UID MOVE %1 \"Sent Messages\""}, {}, {kSent}},
       {{"SELECT INBOX", "UID MOVE %1 \"Deleted Messages\""}, {}, {kTrash}},
       {{"SELECT \"Deleted Messages\""}, kNoText, {kTrash}},
       {{"SELECT \"Deleted Messages\"", "UID FETCH %1 (UID FLAGS ENVELOPE)", "UID MOVE %1 \"INBOX\""}, {}, {kInbox}}},
      {"neither",
       QStringLiteral("IMAP4rev1"),
       {{"SELECT INBOX"}, kNoText, {kInbox}},
       {{"SELECT INBOX"}, kNoText, {kInbox}},
       {{"SELECT \"Deleted Messages\""}, kNoText, {kTrash}},
       {{"SELECT \"Deleted Messages\"", "UID FETCH %1 (UID FLAGS ENVELOPE)"}, kNoText, {kTrash}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.capability);
    const qint64 moved = save(kInbox, "moved");
    const qint64 trashed = save(kInbox, "trashed");
    const qint64 purged = save(kTrash, "purged");
    const qint64 restored = save(kTrash, "restored");
    runTask(service_->connectOnly(bob_));
    sent();

    const auto check = [&](const char* step, const QByteArray& id, qint64 uid, const Expected& expected,
                           const std::function<void()>& action) {
      SCOPED_TRACE(step);
      const QString failure = failureOf(action);
      EXPECT_EQ(failure, expected.failure.isEmpty() ? QStringLiteral("<no failure>") : expected.failure);
      QStringList commands;
      for (const QString& command : expected.commands) commands << command.arg(uid);
      EXPECT_EQ(sent(), commands);
      EXPECT_EQ(placesOf(id), expected.places);
    };
    check("move", "moved", moved, c.move, [&] {
      runTask(moveMessages(*service_, bob_, {key(MailFolder::inbox, moved, kInbox)}, MailFolder::sent));
    });
    check("delete outside the trash", "trashed", trashed, c.trash, [&] {
      runTask(deleteMessagesInFolder(*service_, bob_, validity(kInbox), MailFolder::inbox, {trashed, trashed}));
    });
    check("delete in the trash", "purged", purged, c.purge, [&] {
      runTask(deleteMessagesInFolder(*service_, bob_, validity(kTrash), MailFolder::trash, {purged}));
    });
    check("restore", "restored", restored, c.restore, [&] {
      runTask(restoreFromTrash(*service_, bob_, validity(kTrash), {restored}, bob_.address));
    });
    // No operation ever sends a plain EXPUNGE.
    EXPECT_EQ(recorded_->count(QStringLiteral("EXPUNGE")), 0);
  }
}

TEST_F(ChangesOnDovecot, RestoreSendsEachMessageWhereItCameFrom) {
  start();
  const qint64 draft = save(kTrash, "draft", {QStringLiteral("\\Draft")});
  const qint64 own = save(kTrash, "own", {}, "Bob <" + bob_.address.toUpper().toUtf8() + ">");
  const qint64 other = save(kTrash, "other");
  runTask(service_->connectOnly(bob_));
  sent();
  runTask(restoreFromTrash(*service_, bob_, validity(kTrash), {draft, own, other, 9999, own}, bob_.address));
  EXPECT_EQ(sent(), QStringList({QStringLiteral("SELECT \"Deleted Messages\""),
                                 QStringLiteral("UID FETCH %1:%2,9999 (UID FLAGS ENVELOPE)").arg(draft).arg(other),
                                 QStringLiteral("UID MOVE %1 \"Drafts\"").arg(draft),
                                 QStringLiteral("UID MOVE %1 \"Sent Messages\"").arg(own),
                                 QStringLiteral("UID MOVE %1,9999 \"INBOX\"").arg(other)}));
  EXPECT_EQ(placesOf("draft"), QStringList({kDrafts}));
  EXPECT_EQ(placesOf("own"), QStringList({kSent}));
  EXPECT_EQ(placesOf("other"), QStringList({kInbox}));

  // An empty list is no job at all; a stale trash identity is refused before anything moves.
  runTask(restoreFromTrash(*service_, bob_, validity(kTrash), {}, bob_.address));
  EXPECT_TRUE(sent().isEmpty());
  const qint64 again = save(kTrash, "again");
  EXPECT_EQ(failureOf([&] {
              runTask(restoreFromTrash(*service_, bob_, validity(kTrash) + 1, {again}, bob_.address));
            }),
            QStringLiteral("已删除已更新，请刷新后重试。"));
  EXPECT_EQ(placesOf("again"), QStringList({kTrash}));
}

TEST_F(ChangesOnDovecot, FlagsGoOncePerFolderAndReachMemoAndCacheAfterTheServer) {
  start();
  const qint64 a = save(kInbox, "a"), b = save(kInbox, "b");
  const qint64 s = save(kSent, "s");
  listFolder(MailFolder::inbox);
  listFolder(MailFolder::sent);
  const MailMessageKey ka = key(MailFolder::inbox, a, kInbox), kb = key(MailFolder::inbox, b, kInbox),
                       ks = key(MailFolder::sent, s, kSent);
  ASSERT_TRUE(inMemo(ka));
  sent();

  runTask(setMessagesFlagged(*service_, bob_, {ka, ks, kb}, true));
  EXPECT_EQ(sent(), QStringList({QStringLiteral("SELECT INBOX"),
                                 QStringLiteral("UID STORE %1:%2 +FLAGS.SILENT (\\Flagged)").arg(a).arg(b),
                                 QStringLiteral("SELECT \"Sent Messages\""),
                                 QStringLiteral("UID STORE %1 +FLAGS.SILENT (\\Flagged)").arg(s)}));
  EXPECT_TRUE(flagsOf(kInbox, a).contains(QStringLiteral("\\Flagged")));
  EXPECT_TRUE(flagsOf(kSent, s).contains(QStringLiteral("\\Flagged")));
  EXPECT_TRUE(runTask(cache_->readCachedSummary(bob_.address, ka))->isFlagged);
  EXPECT_TRUE(runTask(cache_->readCachedSummary(bob_.address, ks))->isFlagged);
  EXPECT_FALSE(runTask(cache_->readCachedSummary(bob_.address, ka))->isSeen);
  const auto memo = service_->rawMessageMemo().value(MailMemoKey{MailFolder::inbox, quint32(ka.uidValidity), quint32(a)});
  EXPECT_TRUE(memo->flags.contains(QStringLiteral("\\Flagged")));

  runTask(setMessagesFlagged(*service_, bob_, {kb}, false));
  EXPECT_EQ(sent(), QStringList({QStringLiteral("SELECT INBOX"),
                                 QStringLiteral("UID STORE %1 -FLAGS.SILENT (\\Flagged)").arg(b)}));
  EXPECT_FALSE(runTask(cache_->readCachedSummary(bob_.address, kb))->isFlagged);

  runTask(setMessagesSeen(*service_, bob_, {kb}, true));
  EXPECT_TRUE(flagsOf(kInbox, b).contains(QStringLiteral("\\Seen")));
  EXPECT_TRUE(runTask(cache_->readCachedSummary(bob_.address, kb))->isSeen);
  sent();

  // markMessagesSeen: one folder, the library's store; an empty list sends nothing.
  runTask(markMessagesSeen(*service_, bob_, ka.uidValidity, MailFolder::inbox, {}));
  EXPECT_TRUE(sent().isEmpty());
  runTask(markMessagesSeen(*service_, bob_, ka.uidValidity, MailFolder::inbox, {a}));
  EXPECT_EQ(sent(), QStringList({QStringLiteral("SELECT INBOX"),
                                 QStringLiteral("UID STORE %1 +FLAGS.SILENT (\\Seen)").arg(a)}));
  EXPECT_TRUE(runTask(cache_->readCachedSummary(bob_.address, ka))->isSeen);
  EXPECT_TRUE(memo->flags.contains(QStringLiteral("\\Seen")));

  // A changed identity fails before any store.
  EXPECT_EQ(failureOf([&] {
              runTask(setMessagesSeen(*service_, bob_, {MailMessageKey{MailFolder::inbox, a, ka.uidValidity + 1}}, false));
            }),
            QStringLiteral("收件箱已更新，请刷新后重试。"));
  EXPECT_EQ(recorded_->count(QStringLiteral("UID STORE")), 0);
}

TEST_F(ChangesOnDovecot, MovesChangeCacheAndMemoOnlyForWhatTheServerMoved) {
  start();
  const qint64 a = save(kInbox, "alpha"), b = save(kInbox, "bravo");
  listFolder(MailFolder::inbox);
  const MailMessageKey ka = key(MailFolder::inbox, a, kInbox), kb = key(MailFolder::inbox, b, kInbox);
  sent();

  // Keys already in the destination: nothing is sent, cache and memo keep them.
  runTask(moveMessages(*service_, bob_, {ka}, MailFolder::inbox));
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_TRUE(cached(ka));
  EXPECT_TRUE(inMemo(ka));

  // A stale identity is refused: nothing moves, nothing is forgotten.
  EXPECT_EQ(failureOf([&] {
              runTask(moveMessages(*service_, bob_, {MailMessageKey{MailFolder::inbox, a, ka.uidValidity + 3}},
                                   MailFolder::trash));
            }),
            QStringLiteral("收件箱已更新，请刷新后重试。"));
  EXPECT_TRUE(cached(ka));
  EXPECT_EQ(placesOf("alpha"), QStringList({kInbox}));

  runTask(moveMessages(*service_, bob_, {ka}, MailFolder::trash));
  EXPECT_FALSE(cached(ka));
  EXPECT_FALSE(inMemo(ka));
  EXPECT_TRUE(cached(kb));
  EXPECT_TRUE(inMemo(kb));
  EXPECT_EQ(placesOf("alpha"), QStringList({kTrash}));
  EXPECT_EQ(placesOf("bravo"), QStringList({kInbox}));
}

TEST_F(ChangesOnDovecot, ACutBetweenCopyAndExpungeLeavesEachMessageInOnePlaceOrBoth) {
  proxied_ = true;
  for (const char* at : {"UID COPY", "UID STORE", "UID EXPUNGE"}) {
    SCOPED_TRACE(at);
    start(QStringLiteral("IMAP4rev1 UIDPLUS"));
    const qint64 one = save(kInbox, "one"), two = save(kInbox, "two");
    runTask(service_->connectOnly(bob_));
    *armAt_ = QString::fromLatin1(at);
    bool failed = false;
    try {
      runTask(moveMessages(*service_, bob_, {key(MailFolder::inbox, one, kInbox), key(MailFolder::inbox, two, kInbox)},
                           MailFolder::sent));
    } catch (const MailException& failure) {
      failed = true;
      EXPECT_TRUE(failure.isRetryable());
    }
    EXPECT_TRUE(failed);
    proxy_->forwardAll();
    for (const QByteArray id : {QByteArray("one"), QByteArray("two")}) {
      const QStringList places = placesOf(id);
      EXPECT_FALSE(places.isEmpty()) << id.constData();
      for (const QString& place : places) EXPECT_TRUE(place == kInbox || place == kSent) << place.toStdString();
      if (QByteArray(at) != "UID EXPUNGE") EXPECT_EQ(places, QStringList({kInbox, kSent})) << id.constData();
    }
  }
}

}  // namespace
}  // namespace zota
