#include "testing/mail_server_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace zota::testing {
namespace {

// Blocking line client over verified implicit TLS; the servers are other processes, so blocking is fine here.
class LineClient {
 public:
  LineClient(const QString& host, quint16 port) {
    socket.setSslConfiguration(testTlsConfiguration());
    socket.connectToHostEncrypted(host, port);
    if (!socket.waitForEncrypted(5000)) ADD_FAILURE() << "TLS: " << qPrintable(socket.errorString());
  }
  // Reads until a line starts with `end` (a tag, or an SMTP final-line code such as "250 ").
  QByteArray readUntil(const QByteArray& end) {
    QByteArray text;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
      while (socket.canReadLine()) {
        const QByteArray line = socket.readLine();
        text += line;
        if (line.startsWith(end)) return text;
      }
      socket.waitForReadyRead(100);
    }
    ADD_FAILURE() << "no line starting with " << end.constData() << " in: " << text.constData();
    return text;
  }
  QByteArray send(const QByteArray& line, const QByteArray& end) {
    socket.write(line + "\r\n");
    socket.flush();
    return readUntil(end);
  }
  QSslSocket socket;
};

const QByteArray kMessage =
    "From: alice@campus.test\r\nTo: bob@campus.test\r\nSubject: hello\r\nMessage-ID: <1@campus.test>\r\n\r\nbody\r\n";

class MailServerFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
  }
};

TEST_F(MailServerFixtureTest, ServesSeededMailOverVerifiedImaps) {
  MailServerFixture::Options options;
  options.imapCapability = "IMAP4rev1 IDLE UIDPLUS";
  MailServerFixture mail(options);
  mail.addUser("bob@mail.campus.test", "bob-password");
  mail.start();
  mail.saveMessage("bob@mail.campus.test", "INBOX", kMessage);
  mail.saveMessage("bob@mail.campus.test", "INBOX", kMessage, {"\\Seen"});
  mail.saveMessage("bob@mail.campus.test", "Archive", kMessage);

  LineClient imap(mail.host(), mail.imapsPort());
  EXPECT_TRUE(imap.readUntil("* OK").startsWith("* OK"));
  EXPECT_TRUE(imap.send("a2 LOGIN bob@mail.campus.test bob-password", "a2 ").contains("a2 OK"));
  const QByteArray capability = imap.send("a3 CAPABILITY", "a3 ");
  EXPECT_TRUE(capability.contains("UIDPLUS"));
  EXPECT_FALSE(capability.contains("SORT"));
  const QByteArray selected = imap.send("a4 SELECT INBOX", "a4 ");
  EXPECT_TRUE(selected.contains("* 2 EXISTS")) << selected.constData();
  EXPECT_TRUE(imap.send("a5 FETCH 2 (FLAGS)", "a5 ").contains("\\Seen"));
  EXPECT_TRUE(imap.send("a6 STATUS Archive (MESSAGES)", "a6 ").contains("MESSAGES 1"));
  imap.send("a7 LOGOUT", "a7 ");

  // Last: after a failure Dovecot's auth penalty delays every later login from this address.
  LineClient refused(mail.host(), mail.imapsPort());
  refused.readUntil("* OK");
  EXPECT_TRUE(refused.send("b1 LOGIN bob@mail.campus.test wrong", "b1 ").contains("b1 NO"));
}

TEST_F(MailServerFixtureTest, InboxPrefixNamespaceListsPlainFoldersBelowTheInbox) {
  MailServerFixture::Options options;
  options.inboxPrefixNamespace = true;
  MailServerFixture mail(options);
  mail.addUser("bob@mail.campus.test", "bob-password");
  mail.start();
  mail.saveMessage("bob@mail.campus.test", "INBOX.Sent", kMessage);

  LineClient imap(mail.host(), mail.imapsPort());
  imap.readUntil("* OK");
  EXPECT_TRUE(imap.send("a1 LOGIN bob@mail.campus.test bob-password", "a1 ").contains("a1 OK"));
  EXPECT_TRUE(imap.send("a2 NAMESPACE", "a2 ").contains("* NAMESPACE ((\"INBOX.\" \".\")) NIL NIL"));
  const QByteArray listed = imap.send("a3 LIST \"\" \"*\"", "a3 ");
  for (const char* name : {"INBOX.Sent", "INBOX.Drafts", "INBOX.Trash", "INBOX.Junk"})
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\* LIST \\([^)]*\\) \"\\.\" %1\r\n").arg(QRegularExpression::escape(name)))
                    .match(QString::fromUtf8(listed))
                    .hasMatch())
        << name << " in " << listed.constData();
  for (const char* attribute : {"\\Sent", "\\Drafts", "\\Trash", "\\Junk"})
    EXPECT_FALSE(listed.contains(attribute)) << listed.constData();
  EXPECT_TRUE(imap.send("a4 STATUS INBOX.Sent (MESSAGES)", "a4 ").contains("MESSAGES 1"));
  EXPECT_TRUE(mail.uidOfMessageId("bob@mail.campus.test", "INBOX.Sent", "<1@campus.test>"));
  imap.send("a5 LOGOUT", "a5 ");
}

TEST_F(MailServerFixtureTest, SubmissionRelaysIntoTheMaildir) {
  MailServerFixture::Options options;
  options.withSmtpRelay = true;
  MailServerFixture mail(options);
  mail.addUser("alice@mail.campus.test", "alice-password");
  mail.addUser("bob@mail.campus.test", "bob-password");
  mail.start();

  LineClient smtp(mail.host(), mail.submissionsPort());
  EXPECT_TRUE(smtp.readUntil("220 ").startsWith("220 "));
  EXPECT_TRUE(smtp.send("EHLO client.test", "250 ").contains("AUTH PLAIN"));
  const QByteArray credentials = QByteArray("\0alice@mail.campus.test\0alice-password", 38).toBase64();
  EXPECT_TRUE(smtp.send("AUTH PLAIN " + credentials, "235 ").startsWith("235 "));
  EXPECT_TRUE(smtp.send("MAIL FROM:<alice@mail.campus.test>", "250 ").startsWith("250 "));
  EXPECT_TRUE(smtp.send("RCPT TO:<bob@mail.campus.test>", "250 ").startsWith("250 "));
  EXPECT_TRUE(smtp.send("DATA", "354 ").startsWith("354 "));
  EXPECT_TRUE(smtp.send(kMessage + ".", "250 ").startsWith("250 "));
  smtp.send("QUIT", "221 ");

  QDeadlineTimer deadline(5000);
  QByteArray found;
  while (found.isEmpty() && !deadline.hasExpired()) {
    found = mail.doveadm({"search", "-u", "bob@mail.campus.test", "mailbox", "INBOX", "all"});
    if (found.isEmpty()) QThread::msleep(50);
  }
  EXPECT_FALSE(found.isEmpty()) << "relayed mail never reached bob's INBOX";
}

// The child of the test below: starts both servers, tells their ports and dies as a timed-out test does.
TEST(MailServerFixtureKilledChild, StartsTheServersAndIsKilled) {
  if (!qEnvironmentVariableIsSet("ZOTA_MAIL_FIXTURE_KILLED_CHILD")) GTEST_SKIP() << "runs only as the test's child";
  MailServerFixture::Options options;
  options.withSmtpRelay = true;
  MailServerFixture mail(options);
  mail.addUser("bob@mail.campus.test", "bob-password");
  mail.start();
  std::printf("ports %d %d\n", int(mail.imapsPort()), int(mail.submissionsPort()));
  std::fflush(stdout);
  ::raise(SIGKILL);
}

TEST_F(MailServerFixtureTest, ServersGoWithATestThatIsKilled) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("ZOTA_MAIL_FIXTURE_KILLED_CHILD"), QStringLiteral("1"));
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=MailServerFixtureKilledChild.*")});
  ASSERT_TRUE(child.waitForFinished(60'000));
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
  const QByteArray output = child.readAllStandardOutput();
  const QRegularExpressionMatch ports = QRegularExpression(QStringLiteral("ports (\\d+) (\\d+)")).match(QString::fromLatin1(output));
  ASSERT_TRUE(ports.hasMatch()) << output.constData();
  for (const int group : {1, 2}) {
    const quint16 port = quint16(ports.captured(group).toInt());
    QDeadlineTimer deadline(10'000);
    bool accepts = true;
    while (accepts && !deadline.hasExpired()) {
      QTcpSocket probe;
      probe.connectToHost(QStringLiteral("127.0.0.1"), port);
      accepts = probe.waitForConnected(200);
      if (accepts) QThread::msleep(100);
    }
    EXPECT_FALSE(accepts) << "a server of the killed test still listens on " << port;
  }
  // OpenSMTPD's one control socket is free again: another fixture with the relay starts.
  MailServerFixture::Options options;
  options.withSmtpRelay = true;
  MailServerFixture next(options);
  next.addUser("bob@mail.campus.test", "bob-password");
  EXPECT_NO_THROW(next.start());
}

}  // namespace
}  // namespace zota::testing
