/*
 * Runs the same IMAP jobs against two kinds of server: a scripted peer whose replies each test
 * picks, and a real Dovecot. Step builders turn a mailbox and a command into a job, which
 * runMailJob carries through an ImapMailService to its ImapClient, and the tests compare the
 * returned values or the error text shown to the user. The peer covers refusals and missing
 * response codes, while Dovecot covers real sorting, charset searching and UID assignment. Each
 * test disconnects its service while the server is still running.
 */
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_client_errors.h"

#include "testing/mail_server_fixture.h"
#include "testing/scripted_imap_peer.h"

#include <gtest/gtest.h>

#include <QHostAddress>

namespace zota {
namespace {

using testing::MailJobStep;
using testing::MailServerFixture;
using testing::RecordedCommands;
using testing::ScriptedImapPeer;
using testing::TestCertificateAuthority;
using testing::loopbackMailSettings;
using testing::runMailJob;
using testing::runTask;

// The Dovecot fixture creates its account from these same values, so the login there matches by
// construction.
const MailCredentials kBob = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));

// SORT and SEARCH work on the selected mailbox, so the step awaits SELECT first; if that throws,
// the raw command is not sent.
MailJobStep<ImapUntagged> commandStep(QByteArray mailbox, ImapCommand command) {
  return [mailbox, command](ImapMailService&, ImapClient& client) -> QCoro::Task<ImapUntagged> {
    // The inner lambda captures nothing and takes its values as parameters. A coroutine keeps
    // copies of its parameters in its own frame, whereas captures would stay in the lambda object,
    // which is gone once the task has been returned. The client is passed as a pointer and must
    // outlive the task.
    return [](ImapClient* c, QByteArray path, ImapCommand raw) -> QCoro::Task<ImapUntagged> {
      QCoro::Task<ImapSelection> selecting = c->select(path);
      co_await std::move(selecting);
      QCoro::Task<ImapUntagged> sending = c->command(raw);
      ImapUntagged answer = co_await std::move(sending);
      co_return answer;
    }(&client, mailbox, command);
  };
}

MailJobStep<ImapSelection> selectionStep(QByteArray mailbox) {
  return [mailbox](ImapMailService&, ImapClient& client) -> QCoro::Task<ImapSelection> {
    return client.select(mailbox);
  };
}

// Selects nothing beforehand, since APPEND names its target mailbox itself.
MailJobStep<ImapAppended> appendStep(QByteArray mailbox, QByteArray message) {
  return [mailbox, message](ImapMailService&, ImapClient& client) -> QCoro::Task<ImapAppended> {
    return client.append(mailbox, message, {QStringLiteral("\\Seen")});
  };
}

// Returns the text of a MailException, or "succeeded" when nothing was thrown, so a missing
// failure shows up as a text mismatch. Other exception types pass through and fail the test.
// `retryable` is written only on failure.
QString textOf(const std::function<void()>& run, bool* retryable = nullptr) {
  try {
    run();
  } catch (const MailException& error) {
    if (retryable) *retryable = error.isRetryable();
    return error.text();
  }
  return QStringLiteral("succeeded");
}

// A server that answers what the library needs, with SELECT, SORT, SEARCH and APPEND replies chosen per test.
struct PeerReplies {
  // The defaults describe one consistent mailbox: three messages and a next UID of 4, with a last
  // line that completes the command. A test replaces a whole list, not single lines.
  QList<QByteArray> select = {"* 3 EXISTS", "* OK [UIDVALIDITY 7] ok", "* OK [UIDNEXT 4] ok",
                              "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)",
                              "* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft \\*)] ok",
                              "$TAG OK [READ-WRITE] selected"};
  QList<QByteArray> sort = {"* SORT 3 1 2", "$TAG OK sorted"};
  QList<QByteArray> search = {"* SEARCH 2 3", "$TAG OK searched"};
  QList<QByteArray> append = {"$TAG OK [APPENDUID 7 12] appended"};
};

// The replies are copied into the script, so they must be final before this call. Matching is done
// on an upper-cased copy; other commands, login among them, go unchanged to the plain script.
// UIDPLUS is announced because the default APPEND reply carries APPENDUID.
ScriptedImapPeer::Script scriptWith(PeerReplies replies) {
  return [replies](const QByteArray& command) -> QList<QByteArray> {
    const QByteArray upper = command.toUpper();
    if (upper.startsWith("SELECT")) return replies.select;
    if (upper.startsWith("UID SORT")) return replies.sort;
    if (upper.startsWith("UID SEARCH")) return replies.search;
    if (upper.startsWith("APPEND")) return replies.append;
    return testing::plainImapScript("$TAG OK [CAPABILITY IMAP4rev1 SORT UIDPLUS] Logged in")(command);
  };
}

// The certificate names the loopback address, because the client verifies the server it reaches
// there.
testing::TestCertificate loopbackCertificate() {
  return TestCertificateAuthority::shared().issue({}, QList<QHostAddress>{QHostAddress::LocalHost});
}

TEST(ImapScriptedPeer, RefusedSortAndSearchAreLoadFailuresThatKeepTheConnection) {
  const struct {
    const char* name;
    // An empty list keeps the default reply, so each case changes only the command it is about.
    QList<QByteArray> sort;
    QList<QByteArray> search;
    ImapCommand command;
  } cases[] = {
      {"SORT NO", {"$TAG NO [CANNOT] sorting not possible"}, {}, ImapCommand("UID SORT (ARRIVAL) UTF-8 ALL")},
      {"SORT BAD", {"$TAG BAD Unknown command"}, {}, ImapCommand("UID SORT (DATE) UTF-8 ALL")},
      {"SEARCH NO", {}, {"$TAG NO [BADCHARSET (US-ASCII)] charset"},
       ImapCommand("UID SEARCH CHARSET").add("UTF-8").add("SUBJECT").addString("课表")},
      {"SEARCH BAD", {}, {"$TAG BAD Error in IMAP command"}, ImapCommand("UID SEARCH").add("ALL")},
  };
  const testing::TestCertificate certificate = loopbackCertificate();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeerReplies replies;
    if (!c.sort.isEmpty()) replies.sort = c.sort;
    if (!c.search.isEmpty()) replies.search = c.search;
    ScriptedImapPeer peer(certificate, scriptWith(replies));
    auto recorded = std::make_shared<RecordedCommands>();
    ImapMailService service(loopbackMailSettings(peer.port(), recorded));
    // Starts as true so that the check for false below proves the failure really set it.
    bool retryable = true;
    EXPECT_EQ(textOf([&] { runMailJob(service, kBob, commandStep("INBOX", c.command)); }, &retryable),
              QStringLiteral("邮箱加载失败，请稍后重试。"));
    EXPECT_FALSE(retryable);
    // Fatal, because the next line dereferences the client.
    ASSERT_NE(service.client(), nullptr);
    EXPECT_TRUE(service.client()->isConnected());
    // A second job on the same service must work after the refusal. The single LOGIN then shows
    // that it reused the connection, which a silent reconnect would not.
    runMailJob(service, kBob, selectionStep("INBOX"));
    EXPECT_EQ(recorded->count(QStringLiteral("LOGIN")), 1);
    runTask(service.disconnect());
  }
}

TEST(ImapScriptedPeer, SelectionsWithoutValidityOrWithFewPermanentFlags) {
  const testing::TestCertificate certificate = loopbackCertificate();
  {
    SCOPED_TRACE("full");
    ScriptedImapPeer peer(certificate, scriptWith({}));
    ImapMailService service(loopbackMailSettings(peer.port()));
    const ImapSelection selection = runMailJob(service, kBob, selectionStep("INBOX"));
    // Comparing an optional with a number also fails when the optional is empty, so presence needs
    // no check of its own.
    EXPECT_EQ(selection.uidValidity, 7u);
    EXPECT_EQ(selection.uidNext, 4u);
    EXPECT_EQ(selection.exists, 3u);
    ASSERT_TRUE(selection.permanentFlags);
    EXPECT_TRUE(selection.permanentFlags->contains(QStringLiteral("\\*")));
    EXPECT_FALSE(selection.readOnly);
    runTask(service.disconnect());
  }
  {
    SCOPED_TRACE("no UIDVALIDITY, limited PERMANENTFLAGS, read-only");
    PeerReplies replies;
    // FLAGS lists \Flagged but PERMANENTFLAGS does not; the two flags expected below show that the
    // selection reports the permanent ones.
    replies.select = {"* 3 EXISTS", "* FLAGS (\\Seen \\Deleted \\Flagged)", "* OK [PERMANENTFLAGS (\\Seen \\Deleted)] ok",
                      "$TAG OK [READ-ONLY] selected"};
    ScriptedImapPeer peer(certificate, scriptWith(replies));
    ImapMailService service(loopbackMailSettings(peer.port()));
    const ImapSelection selection = runMailJob(service, kBob, selectionStep("INBOX"));
    EXPECT_FALSE(selection.uidValidity);
    EXPECT_EQ(selection.permanentFlags, QStringList({QStringLiteral("\\Seen"), QStringLiteral("\\Deleted")}));
    EXPECT_TRUE(selection.readOnly);
    // Data read under a validity cannot be used on a folder that reports none.
    EXPECT_EQ(textOf([&] { ImapMailService::checkFolderIdentity(selection.uidValidity, 7, MailFolder::inbox); }),
              QStringLiteral("收件箱已更新，请刷新后重试。"));
    runTask(service.disconnect());
  }
  {
    SCOPED_TRACE("no PERMANENTFLAGS at all");
    PeerReplies replies;
    replies.select = {"* 1 EXISTS", "* OK [UIDVALIDITY 9] ok", "$TAG OK [READ-WRITE] selected"};
    ScriptedImapPeer peer(certificate, scriptWith(replies));
    ImapMailService service(loopbackMailSettings(peer.port()));
    const ImapSelection selection = runMailJob(service, kBob, selectionStep("INBOX"));
    EXPECT_EQ(selection.uidValidity, 9u);
    // Absent, not an empty list: an empty list would mean the server said it keeps no flags.
    EXPECT_FALSE(selection.permanentFlags);
    runTask(service.disconnect());
  }
}

TEST(ImapScriptedPeer, AppendWithAndWithoutAppendUid) {
  const testing::TestCertificate certificate = loopbackCertificate();
  const QByteArray draft = "From: bob@campus.test\r\nSubject: draft\r\n\r\nText\r\n";
  {
    ScriptedImapPeer peer(certificate, scriptWith({}));
    ImapMailService service(loopbackMailSettings(peer.port()));
    const ImapAppended appended = runMailJob(service, kBob, appendStep("Drafts", draft));
    EXPECT_EQ(appended.uidValidity, 7u);
    EXPECT_EQ(appended.uid, 12u);
    // The literal reached the server whole, after its continuation.
    EXPECT_TRUE(peer.received().last().endsWith(draft)) << peer.received().last().toStdString();
    // Disconnecting waits until after the check above, since its LOGOUT would become the last
    // command received.
    runTask(service.disconnect());
  }
  {
    PeerReplies replies;
    // A plain OK still counts as a successful append; only the UID and validity stay empty.
    replies.append = {"$TAG OK appended"};
    ScriptedImapPeer peer(certificate, scriptWith(replies));
    ImapMailService service(loopbackMailSettings(peer.port()));
    const ImapAppended appended = runMailJob(service, kBob, appendStep("Drafts", draft));
    EXPECT_FALSE(appended.uid);
    EXPECT_FALSE(appended.uidValidity);
    runTask(service.disconnect());
  }
}

// Saves three messages in a fixed order, and the tests rely on them having UIDs 1, 2 and 3.
// Skipping in SetUp also keeps the test body from running.
class CommandsOnDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    mail_.addUser(kBob.address, kBob.password);
    mail_.start();
    mail_.saveMessage(kBob.address, QStringLiteral("INBOX"), "From: a@campus.test\r\nSubject: B plan\r\n\r\nx\r\n");
    // The subject is stored as an encoded word, so a search for its text matches only if the
    // server decodes it.
    mail_.saveMessage(kBob.address, QStringLiteral("INBOX"),
                      "From: a@campus.test\r\nSubject: =?UTF-8?B?5pys5ZGo6K++6KGo?=\r\n\r\nx\r\n");
    mail_.saveMessage(kBob.address, QStringLiteral("INBOX"), "From: a@campus.test\r\nSubject: A plan\r\n\r\nx\r\n");
  }
  MailServerFixture mail_;
};

TEST_F(CommandsOnDovecot, SortAndSearchWithAUtf8LiteralAndAppendUid) {
  auto recorded = std::make_shared<RecordedCommands>();
  ImapMailService service(loopbackMailSettings(mail_.imapsPort(), recorded));
  // By subject, "A plan" (UID 3) comes before "B plan" (UID 1), and the non-ASCII subject (UID 2)
  // comes last.
  EXPECT_EQ(runMailJob(service, kBob, commandStep("INBOX", ImapCommand("UID SORT (SUBJECT) UTF-8 ALL"))),
            ImapUntagged({"SORT 3 1 2"}));
  // "课表" leaves as a literal: quoting cannot carry 8-bit text.
  EXPECT_EQ(runMailJob(service, kBob,
                       commandStep("INBOX", ImapCommand("UID SEARCH CHARSET UTF-8").add("SUBJECT").addString("课表"))),
            ImapUntagged({"SEARCH 2"}));
  EXPECT_EQ(runMailJob(service, kBob, commandStep("INBOX", ImapCommand("UID SEARCH").add("SUBJECT").addString("plan"))),
            ImapUntagged({"SEARCH 1 3"}));
  // The two characters take three UTF-8 bytes each, hence a literal announced as {6}.
  EXPECT_EQ(recorded->count(QStringLiteral("UID SEARCH CHARSET UTF-8 SUBJECT {6}")), 1) << recorded->all().toStdString();

  const ImapSelection inbox = runMailJob(service, kBob, selectionStep("INBOX"));
  const ImapAppended appended = runMailJob(service, kBob, appendStep("INBOX", "Subject: new\r\n\r\nx\r\n"));
  EXPECT_EQ(appended.uidValidity, inbox.uidValidity);
  // The three saved messages hold UIDs 1 to 3, so the appended one gets 4.
  EXPECT_EQ(appended.uid, 4u);

  // Another UIDVALIDITY on the server: what was read under the old one is refused.
  mail_.doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), kBob.address,
                 QStringLiteral("--uid-validity"), QString::number(*inbox.uidValidity + 5), QStringLiteral("INBOX")});
  // Selecting again makes the server report the changed validity, which is the old value plus 5.
  const ImapSelection renewed = runMailJob(service, kBob, selectionStep("INBOX"));
  EXPECT_EQ(renewed.uidValidity, *inbox.uidValidity + 5);
  EXPECT_EQ(textOf([&] { ImapMailService::checkFolderIdentity(renewed.uidValidity, inbox.uidValidity, MailFolder::inbox); }),
            QStringLiteral("收件箱已更新，请刷新后重试。"));
  runTask(service.disconnect());
}

}  // namespace
}  // namespace zota
