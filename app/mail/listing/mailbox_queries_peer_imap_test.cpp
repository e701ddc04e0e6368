// What Dovecot cannot be made to answer: UID SORT and UID SEARCH refused, an empty UNSEEN search while
// STATUS counts unseen messages, and a UID that vanished between the SORT and the row fetch.
#include "app/mail/listing/mailbox_queries.h"

#include "app/mail/engine/imap_test_jobs.h"
#include "testing/scripted_imap_peer.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::ScriptedImapPeer;
using testing::TestCertificateAuthority;
using testing::loopbackMailSettings;
using testing::runTask;

// Every case signs in as the same user; the peer, not the login, makes the cases differ.
const MailCredentials kBob = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));

// Three messages, UIDs 1 to 3 at sequence numbers 1 to 3; 1 is seen. `missing` is absent from UID FETCH.
struct Folder {
  // Sent back line for line for each UID SORT, as search is for each UID SEARCH. A case leaves a
  // list empty when that command must not be sent at all.
  QList<QByteArray> sort;
  QList<QByteArray> search;
  // 0 matches no message, since the numbers here start at 1. SELECT, STATUS and the plain FETCH go
  // on reporting the missing message.
  quint32 missing = 0;
};

// Expands a message set in its written order: "1:3" gives 1, 2, 3 and "3,2,1" stays 3, 2, 1. A
// piece without a colon has the same first and last end. Ends must be plain numbers, because
// toUInt turns a "*" into 0.
QList<quint32> uidsIn(const QByteArray& set) {
  QList<quint32> uids;
  for (const QByteArray& piece : set.split(',')) {
    const QList<QByteArray> ends = piece.split(':');
    const quint32 first = ends.first().toUInt(), last = ends.last().toUInt();
    for (quint32 uid = std::min(first, last); uid <= std::max(first, last); ++uid) uids << uid;
  }
  return uids;
}

// Leaves 2 and 3 unseen, which is the UNSEEN 2 that STATUS reports.
QByteArray flagsOf(quint32 uid) { return uid == 1 ? "(\\Seen)" : "()"; }

// The script captures its own copy of the folder. The first matching prefix answers, and "FETCH "
// can't catch a UID FETCH because the match is at the start of the command.
ScriptedImapPeer::Script folderScript(Folder folder) {
  return [folder](const QByteArray& command) -> QList<QByteArray> {
    const QByteArray upper = command.toUpper();
    if (upper.startsWith("SELECT"))
      return {"* 3 EXISTS", "* OK [UIDVALIDITY 7] ok", "* OK [UIDNEXT 4] ok", "* FLAGS (\\Flagged \\Seen)",
              "$TAG OK [READ-WRITE] selected"};
    if (upper == "CAPABILITY") return {"* CAPABILITY IMAP4rev1 SORT UIDPLUS", "$TAG OK done"};
    // Fixed at two unseen whatever the search says; the cases with an empty unread answer need
    // this contradiction.
    if (upper.startsWith("STATUS")) return {"* STATUS INBOX (MESSAGES 3 UNSEEN 2)", "$TAG OK status"};
    if (upper.startsWith("UID SORT")) return folder.sort;
    if (upper.startsWith("UID SEARCH")) return folder.search;
    if (upper.startsWith("FETCH ")) {
      QList<QByteArray> lines;
      for (quint32 n : uidsIn(command.split(' ').value(1)))
        lines << "* " + QByteArray::number(n) + " FETCH (UID " + QByteArray::number(n) + " FLAGS " + flagsOf(n) + ")";
      return lines << "$TAG OK fetched";
    }
    if (upper.startsWith("UID FETCH ")) {
      // A request that names ENVELOPE gets full rows, any other only UID and flags. The row dates
      // run from 10:01 to 10:03 with the UID, so newest first by date and highest UID first are
      // the same order.
      const bool rows = upper.contains("ENVELOPE");
      QList<QByteArray> lines;
      for (quint32 n : uidsIn(command.split(' ').value(2))) {
        if (n == folder.missing || n < 1 || n > 3) continue;
        const QByteArray number = QByteArray::number(n);
        QByteArray line = "* " + number + " FETCH (UID " + number + " FLAGS " + flagsOf(n);
        if (rows)
          line += " RFC822.SIZE 100 ENVELOPE (\"Tue, 15 Dec 2026 10:0" + number + ":00 +0800\" \"note " + number +
                  "\" NIL NIL NIL NIL NIL NIL NIL \"<m" + number + "@zota.edu.cn>\")";
        lines << line + ")";
      }
      return lines << "$TAG OK fetched";
    }
    // The login reply lists SORT as well, so a sorted load has reason to try UID SORT before it is
    // refused.
    return testing::plainImapScript("$TAG OK [CAPABILITY IMAP4rev1 SORT UIDPLUS] Logged in")(command);
  };
}

QList<qint64> uidsOf(const MailPage& page) {
  QList<qint64> uids;
  for (const MailMessageSummary& summary : page.summaries) uids << summary.uid;
  return uids;
}

TEST(ListingFallbacks, RefusalsAndUntrustedEmptyAnswersTakeTheNextWay) {
  const QList<QByteArray> refused = {"$TAG NO [CANNOT] not possible"};
  const QList<QByteArray> emptySearch = {"* SEARCH", "$TAG OK searched"};
  const QList<QByteArray> unseenSearch = {"* SEARCH 2 3", "$TAG OK searched"};
  // The last case, traced: the sort answers 1 2 3, oldest first, so newest first fetches 3,2,1.
  // The peer leaves out 2, the rows become 3 and 1, and the total stays at the three sorted UIDs.
  const struct {
    const char* name;
    Folder folder;
    bool sortedLoad;
    bool unreadOnly;
    QList<QByteArray> commands;  // after the common start
    QList<qint64> uids;
    qint64 total;
  } cases[] = {
      {"search refused: scan", {{}, refused}, false, true,
       {"UID SEARCH UNSEEN", "FETCH 1:3 (UID FLAGS)"}, {3, 2}, 2},
      {"empty unread search while STATUS counts unseen: scan", {{}, emptySearch}, false, true,
       {"UID SEARCH UNSEEN", "FETCH 1:3 (UID FLAGS)"}, {3, 2}, 2},
      {"sort refused, filtered: search", {refused, unseenSearch}, true, true,
       {"UID SORT (DATE) UTF-8 UNSEEN", "UID SEARCH UNSEEN"}, {3, 2}, 2},
      {"sort refused, unfiltered: block scan", {refused, {}}, true, false,
       {"UID SORT (DATE) UTF-8 ALL", "FETCH 1:3 (UID FLAGS)"}, {3, 2, 1}, 3},
      {"empty unread sort while STATUS counts unseen: search", {{"* SORT", "$TAG OK sorted"}, unseenSearch}, true,
       true, {"UID SORT (DATE) UTF-8 UNSEEN", "UID SEARCH UNSEEN"}, {3, 2}, 2},
      {"a sorted UID gone before the row fetch: dropped, still counted", {{"* SORT 1 2 3", "$TAG OK sorted"}, {}, 2},
       true, false, {"UID SORT (DATE) UTF-8 ALL", "UID FETCH 3,2,1 (UID FLAGS)"}, {3, 1}, 3},
  };
  const testing::TestCertificate certificate =
      TestCertificateAuthority::shared().issue({}, QList<QHostAddress>{QHostAddress::LocalHost});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new peer and service for each case, so nothing learned from one refusal carries into the
    // next. The peer is declared first and therefore destroyed after the service that talks to it.
    ScriptedImapPeer peer(certificate, folderScript(c.folder));
    ImapMailService service(loopbackMailSettings(peer.port()));
    MailboxQueries& queries = MailboxQueries::of(service);
    const MailPage page =
        c.sortedLoad
            ? runTask(queries.loadSortedFolderPage(kBob, std::nullopt, MailFolder::inbox, 1, MailSortOrder::newestFirst,
                                                   c.unreadOnly))
            : runTask(queries.loadFolderPage(kBob, std::nullopt, MailFolder::inbox, 1, 25, c.unreadOnly));
    EXPECT_EQ(uidsOf(page), c.uids);
    EXPECT_EQ(page.totalCount, c.total);
    EXPECT_EQ(page.unseenCount, 2);
    QList<QByteArray> received = peer.received();
    // indexOf gives -1 when STATUS was never sent. The assertion below also guards the index
    // status - 1, and its failure ends the whole test, not just this case.
    const qsizetype status = received.indexOf("STATUS \"INBOX\" (MESSAGES UNSEEN)");
    ASSERT_GE(status, 1);
    EXPECT_TRUE(received[status - 1].startsWith("SELECT"));
    // mid stops at the end of the list, so too few commands show up as a mismatch. Commands beyond
    // the expected ones, such as a later row fetch, are not compared.
    const QList<QByteArray> after = received.mid(status + 1, c.commands.size());
    EXPECT_EQ(after, c.commands) << received.join('\n').toStdString();
    runTask(service.disconnect());
  }
}

}  // namespace
}  // namespace zota
