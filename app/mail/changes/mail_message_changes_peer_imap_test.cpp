// What Dovecot cannot be made to answer: a selection whose permanent flags leave \Flagged out, and a
// read-only selection. Both refuse the flag before any STORE and leave the cache as it was.
#include "app/mail/changes/mail_message_changes.h"

#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "testing/scripted_imap_peer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

TEST(ChangesOnScriptedPeer, AFlagTheMailboxCannotKeepIsRefusedBeforeAnyStore) {
  const struct {
    const char* name;
    QList<QByteArray> selection;
    bool refusesFlagged, refusesSeen;
  } cases[] = {
      {"permanent flags without \\Flagged",
       {"* OK [PERMANENTFLAGS (\\Seen \\Deleted)] limited", "$TAG OK [READ-WRITE] selected"},
       true,
       false},
      {"read-only", {"* OK [PERMANENTFLAGS ()] none", "$TAG OK [READ-ONLY] selected"}, true, true},
      {"no permanent flags named", {"$TAG OK [READ-WRITE] selected"}, false, false},
  };
  const testing::TestCertificate certificate =
      testing::TestCertificateAuthority::shared().issue({}, QList<QHostAddress>{QHostAddress::LocalHost});
  const MailCredentials bob = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  const MailMessageKey key{MailFolder::inbox, 3, 7};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<QByteArray> selected = QList<QByteArray>{"* 3 EXISTS", "* OK [UIDVALIDITY 7] ok"} + c.selection;
    testing::ScriptedImapPeer peer(certificate, [selected, base = testing::plainImapScript("$TAG OK logged in")](
                                                    const QByteArray& command) {
      if (command.toUpper().startsWith("SELECT")) return selected;
      return base(command);
    });
    QTemporaryDir folder;
    MailCacheStore cache(folder.path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'k')); });
    runTask(cache.resetFolderIfValidityChanged(bob.address, MailFolder::inbox, 7));
    MailMessageSummary summary;
    summary.uid = 3;
    summary.uidValidity = 7;
    summary.folder = MailFolder::inbox;
    summary.subject = QStringLiteral("kept");
    runTask(cache.storeSummaries(bob.address, {summary}));
    ImapMailService service(testing::loopbackMailSettings(peer.port()), &cache);

    for (const bool flagged : {true, false}) {
      QString failure;
      try {
        if (flagged)
          runTask(setMessagesFlagged(service, bob, {key}, true));
        else
          runTask(setMessagesSeen(service, bob, {key}, true));
      } catch (const MailException& error) {
        failure = error.text();
      }
      EXPECT_EQ(failure, (flagged ? c.refusesFlagged : c.refusesSeen) ? kFlagNotAllowed : QString()) << flagged;
    }
    int stores = 0;
    for (const QByteArray& line : peer.received()) stores += line.startsWith("UID STORE") ? 1 : 0;
    EXPECT_EQ(stores, int(!c.refusesFlagged) + int(!c.refusesSeen));
    const std::optional<MailMessageSummary> after = runTask(cache.readCachedSummary(bob.address, key));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->isFlagged, !c.refusesFlagged);
    EXPECT_EQ(after->isSeen, !c.refusesSeen);
    runTask(service.disconnect());
  }
}

}  // namespace
}  // namespace zota
