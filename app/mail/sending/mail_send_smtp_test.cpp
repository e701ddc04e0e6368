// Sending through Dovecot's submission service, which relays to OpenSMTPD, which delivers back into the
// Maildirs Dovecot serves. Only one OpenSMTPD runs per machine, so this program runs alone.
#include "app/mail/sending/mail_send.h"

#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/sending/smtp_client.h"
#include "testing/mail_server_fixture.h"
#include "testing/tcp_fault_proxy.h"
#include "testing/wait_until.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::TcpFaultProxy;
using testing::loopbackMailSettings;
using testing::runTask;

struct SmtpRecorded {
  std::mutex mutex;
  QList<QByteArray> sent;
  QByteArray all() {
    std::lock_guard lock(mutex);
    return sent.join();
  }
};

// Whether the send failed as one the student may try again (a send that succeeds is a failure here).
bool failsRetryably(ImapMailService& service, const MailCredentials& from, const ComposeDraft& draft) {
  try {
    runTask(sendDraft(service, from, draft));
  } catch (const MailException& failure) {
    return failure.isRetryable();
  }
  ADD_FAILURE() << "the send succeeded";
  return false;
}

class SendingOnDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    MailServerFixture::Options options;
    options.withSmtpRelay = true;
    options.specialUseMailboxes = true;
    options.imapCapability = imapCapability_;
    mail_ = std::make_unique<MailServerFixture>(options);
    for (const MailCredentials* user : {&bob_, &ann_, &carol_, &dean_}) mail_->addUser(user->address, user->password);
    mail_->start();
  }
  std::unique_ptr<ImapMailService> serviceThrough(quint16 smtpPort, std::function<void(const QByteArray&)> tap = {},
                                                  const std::function<void(MailServerSettings&)>& adjust = {}) {
    MailServerSettings settings = loopbackMailSettings(mail_->imapsPort());
    settings.smtpHost = QStringLiteral("127.0.0.1");
    settings.smtpPort = smtpPort;
    auto recorded = recorded_;
    settings.smtpRecorder = [recorded, tap](const QByteArray& bytes) {
      {
        std::lock_guard lock(recorded->mutex);
        recorded->sent << bytes;
      }
      if (tap) tap(bytes);
    };
    if (adjust) adjust(settings);
    return std::make_unique<ImapMailService>(settings);
  }
  int copiesInSent(const QString& subject) {
    const QByteArray found =
        mail_->doveadm({QStringLiteral("search"), QStringLiteral("-u"), bob_.address, QStringLiteral("mailbox"),
                        QStringLiteral("Sent Messages"), QStringLiteral("header"), QStringLiteral("subject"), subject})
            .trimmed();
    return found.isEmpty() ? 0 : int(found.split('\n').size());
  }
  ComposeDraft bigDraft() {
    ComposeDraft big = draft();
    big.attachments = {{QStringLiteral("slides.pdf"), QByteArray(1024 * 1024, 'p')}};
    return big;
  }
  ComposeDraft draft() {
    ComposeDraft d;
    d.to = QStringLiteral("Ann <%1>").arg(ann_.address);
    d.cc = carol_.address;
    d.bcc = QStringLiteral("Dean <%1>").arg(dean_.address);
    d.subject = QStringLiteral("期末安排 %1").arg(++sequence_);
    d.plainText = QStringLiteral("各位好：\n.a line that starts with a dot\n");
    return d;
  }
  QByteArray headersIn(const MailCredentials& user, const QString& mailbox, const QString& subject) {
    return mail_->doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), user.address, QStringLiteral("hdr"),
                           QStringLiteral("mailbox"), mailbox, QStringLiteral("header"), QStringLiteral("subject"),
                           subject});
  }
  // Polls until the message arrived (relayed mail takes a moment); empty when it never does.
  QByteArray waitForHeaders(const MailCredentials& user, const QString& subject, int milliseconds = 10'000) {
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
      const QByteArray found = headersIn(user, QStringLiteral("INBOX"), subject);
      if (!found.trimmed().isEmpty() || deadline.hasExpired()) return found.trimmed();
      QThread::msleep(50);
    }
  }
  QString failureOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const MailException& failure) {
      return failure.text();
    }
    return QStringLiteral("<no failure>");
  }

  QString imapCapability_;  // the server's own when empty
  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  const MailCredentials ann_ = mailCredentialsFor(u"ann", QStringLiteral("pw-ann"));
  const MailCredentials carol_ = mailCredentialsFor(u"carol", QStringLiteral("pw-carol"));
  const MailCredentials dean_ = mailCredentialsFor(u"dean", QStringLiteral("pw-dean"));
  std::unique_ptr<MailServerFixture> mail_;
  std::shared_ptr<SmtpRecorded> recorded_ = std::make_shared<SmtpRecorded>();
  int sequence_ = 0;
};

TEST_F(SendingOnDovecot, EveryRecipientGetsTheMailAndNoDeliveredCopyNamesTheBccRecipient) {
  std::unique_ptr<ImapMailService> service = serviceThrough(mail_->submissionsPort());
  const ComposeDraft sent = draft();
  runTask(sendDraft(*service, bob_, sent));

  for (const MailCredentials* user : {&ann_, &carol_, &dean_}) {
    SCOPED_TRACE(user->address.toStdString());
    const QByteArray headers = waitForHeaders(*user, sent.subject);
    ASSERT_FALSE(headers.isEmpty()) << "never delivered";
    EXPECT_FALSE(headers.contains("\nBcc:")) << headers.constData();
    // The delivering server's own Delivered-To names each copy's owner; nothing the message brought may.
    QByteArray own;
    for (const QByteArray& line : headers.split('\n'))
      if (!line.startsWith("Delivered-To:")) own += line + '\n';
    EXPECT_FALSE(own.toLower().contains(dean_.address.toLower().toUtf8())) << headers.constData();
  }
  // The DATA bytes: no Bcc header, the dean's address only in the envelope.
  const QByteArray wire = recorded_->all();
  const qsizetype data = wire.indexOf("DATA\r\n");
  ASSERT_GE(data, 0);
  EXPECT_FALSE(wire.mid(data).contains("Bcc:"));
  EXPECT_FALSE(wire.mid(data).contains(dean_.address.toUtf8()));
  EXPECT_TRUE(wire.left(data).contains("RCPT TO:<" + dean_.address.toUtf8() + ">"));
  EXPECT_TRUE(wire.contains("\r\n..a line that starts with a dot"));  // dot-stuffed
  EXPECT_TRUE(wire.contains("AUTH PLAIN ***\r\n"));
  EXPECT_FALSE(wire.contains(QByteArray(bob_.password.toUtf8()).toBase64()));
  EXPECT_FALSE(wire.contains(("\0" + bob_.address.toUtf8() + '\0' + bob_.password.toUtf8()).toBase64()));

  // The sent copy is seen and, in the sender's own mailbox, keeps the Bcc.
  const QByteArray copy = headersIn(bob_, QStringLiteral("Sent Messages"), sent.subject);
  EXPECT_TRUE(copy.contains(dean_.address.toUtf8())) << copy.constData();
  const QByteArray flags = mail_->doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), bob_.address,
                                          QStringLiteral("flags"), QStringLiteral("mailbox"),
                                          QStringLiteral("Sent Messages"), QStringLiteral("all")});
  EXPECT_TRUE(flags.contains("\\Seen")) << flags.constData();
  runTask(service->disconnect());
}

TEST_F(SendingOnDovecot, ARefusedRecipientOrAnInvalidAddressSendsNothingToAnyone) {
  std::unique_ptr<ImapMailService> service = serviceThrough(mail_->submissionsPort());
  ComposeDraft refused = draft();
  refused.bcc = QStringLiteral("nobody@elsewhere.example");  // a domain the relay does not take
  EXPECT_EQ(failureOf([&] { runTask(sendDraft(*service, bob_, refused)); }), QStringLiteral("邮箱服务暂时不可用，请稍后重试。"));
  EXPECT_FALSE(recorded_->all().contains("DATA\r\n")) << recorded_->all().constData();

  ComposeDraft invalid = draft();
  invalid.bcc = QStringLiteral("dean@");
  recorded_->sent.clear();
  EXPECT_EQ(failureOf([&] { runTask(sendDraft(*service, bob_, invalid)); }), QStringLiteral("邮箱加载失败，请稍后重试。"));
  EXPECT_TRUE(recorded_->all().isEmpty()) << "nothing reached SMTP";

  // A message that did go through afterwards shows the relay was delivering all along.
  const ComposeDraft fine = draft();
  runTask(sendDraft(*service, bob_, fine));
  EXPECT_FALSE(waitForHeaders(ann_, fine.subject).isEmpty());
  for (const ComposeDraft* failed : {&refused, &invalid})
    for (const MailCredentials* user : {&ann_, &carol_, &dean_})
      EXPECT_TRUE(headersIn(*user, QStringLiteral("INBOX"), failed->subject).trimmed().isEmpty());
  EXPECT_TRUE(headersIn(bob_, QStringLiteral("Sent Messages"), refused.subject).trimmed().isEmpty());
  runTask(service->disconnect());
}

TEST_F(SendingOnDovecot, ADropDuringDataFailsTheSendAndMakesNoSentCopy) {
  TcpFaultProxy proxy(QHostAddress::LocalHost, mail_->submissionsPort());
  TcpFaultProxy* cutter = &proxy;
  // When the message bytes start, the connection goes, long before the last of a megabyte is out.
  std::unique_ptr<ImapMailService> service = serviceThrough(proxy.port(), [cutter](const QByteArray& bytes) {
    if (bytes.size() > 1000)
      QMetaObject::invokeMethod(cutter, [cutter] { cutter->cutNow(); }, Qt::QueuedConnection);
  });
  ComposeDraft big = draft();
  big.attachments = {{QStringLiteral("slides.pdf"), QByteArray(1024 * 1024, 'p')}};
  EXPECT_TRUE(failsRetryably(*service, bob_, big));
  EXPECT_TRUE(headersIn(bob_, QStringLiteral("Sent Messages"), big.subject).trimmed().isEmpty());
  QThread::msleep(500);
  EXPECT_TRUE(headersIn(ann_, QStringLiteral("INBOX"), big.subject).trimmed().isEmpty());
  runTask(service->disconnect());
}

// The copy's withdrawal on a server that announces MULTIAPPEND (the copy goes whole and its APPEND's end
// waits) and on one that does not (its last byte waits).
class CopyWithdrawalOnDovecot : public SendingOnDovecot, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    imapCapability_ = QString::fromLatin1(GetParam());
    SendingOnDovecot::SetUp();
  }
};

INSTANTIATE_TEST_SUITE_P(
    Servers, CopyWithdrawalOnDovecot,
    ::testing::Values("", "IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT UNSELECT CHILDREN NAMESPACE UIDPLUS "
                          "LIST-EXTENDED CONDSTORE ESEARCH LIST-STATUS MOVE LITERAL+ SPECIAL-USE"),
    [](const ::testing::TestParamInfo<const char*>& info) {
      return std::string(info.param[0] ? "WithoutMultiappend" : "WithMultiappend");
    });

// The copy goes up on the service's connection, which a refused send cuts to withdraw it: the service
// connects again at once, so the inbox watch goes on, and the next send's copy goes up as usual.
TEST_P(CopyWithdrawalOnDovecot, ARefusedSendLeavesNoCopyAndTheServiceConnectedAndWatching) {
  std::unique_ptr<ImapMailService> service = serviceThrough(mail_->submissionsPort());
  runTask(service->startInboxWatch(bob_));
  ASSERT_NE(service->client(), nullptr);

  ComposeDraft refused = bigDraft();
  refused.bcc = QStringLiteral("nobody@elsewhere.example");  // a domain the relay does not take
  EXPECT_EQ(failureOf([&] { runTask(sendDraft(*service, bob_, refused)); }), QStringLiteral("邮箱服务暂时不可用，请稍后重试。"));
  EXPECT_EQ(copiesInSent(refused.subject), 0);
  ASSERT_NE(service->client(), nullptr);
  EXPECT_TRUE(service->client()->isConnected());
  EXPECT_TRUE(testing::waitUntil([&] { return service->client()->isPolling(); })) << "the watch stopped";

  const ComposeDraft fine = draft();
  runTask(sendDraft(*service, bob_, fine));
  EXPECT_EQ(copiesInSent(fine.subject), 1);
  EXPECT_EQ(copiesInSent(refused.subject), 0);
  runTask(service->disconnect());
}

// The copy has gone up but for its APPEND's end when SMTP breaks: the send fails, and the sent mailbox never
// gets the copy, while a send after it leaves its own.
TEST_P(CopyWithdrawalOnDovecot, ASendThatBreaksWhileItsCopyWaitsLeavesNoCopy) {
  TcpFaultProxy proxy(QHostAddress::LocalHost, mail_->submissionsPort());
  TcpFaultProxy* cutter = &proxy;
  auto held = std::make_shared<std::atomic<bool>>(false);
  auto armed = std::make_shared<std::atomic<bool>>(true);
  std::unique_ptr<ImapMailService> service = serviceThrough(
      proxy.port(),
      [cutter, held, armed](const QByteArray& bytes) {
        if (bytes.size() <= 1000 || !armed->exchange(false)) return;
        // The message's bytes are about to go: the copy waits for its end first, then SMTP breaks.
        QDeadlineTimer deadline(20'000);
        while (!*held && !deadline.hasExpired()) QThread::msleep(5);
        QMetaObject::invokeMethod(cutter, [cutter] { cutter->cutNow(); }, Qt::BlockingQueuedConnection);
      },
      [held](MailServerSettings& settings) { settings.heldAppendReached = [held] { *held = true; }; });
  const ComposeDraft big = bigDraft();
  EXPECT_TRUE(failsRetryably(*service, bob_, big));
  EXPECT_TRUE(*held) << "the copy never waited for SMTP";
  EXPECT_EQ(copiesInSent(big.subject), 0);

  const ComposeDraft fine = draft();
  runTask(sendDraft(*service, bob_, fine));
  EXPECT_EQ(copiesInSent(fine.subject), 1);
  EXPECT_FALSE(waitForHeaders(ann_, fine.subject).isEmpty());
  EXPECT_EQ(copiesInSent(big.subject), 0);
  EXPECT_TRUE(headersIn(ann_, QStringLiteral("INBOX"), big.subject).trimmed().isEmpty());
  runTask(service->disconnect());
}

// The copy's connection fails at the two points where the copy's fate is unknown to the app: it is kept
// exactly once either way, the second try on a connection made again.
TEST_F(SendingOnDovecot, ASentMailKeepsExactlyOneCopyWhenTheCopysConnectionFails) {
  enum class Fault { cutWhileWaiting, answerLost };
  for (const Fault fault : {Fault::cutWhileWaiting, Fault::answerLost}) {
    SCOPED_TRACE(fault == Fault::cutWhileWaiting ? "cut while waiting" : "answer lost");
    TcpFaultProxy proxy(QHostAddress::LocalHost, mail_->imapsPort());
    TcpFaultProxy* imap = &proxy;
    std::unique_ptr<ImapMailService> service =
        serviceThrough(mail_->submissionsPort(), {}, [imap, fault](MailServerSettings& settings) {
          settings.imapPort = imap->port();
          settings.commandInactivity = std::chrono::seconds(3);
          settings.heldAppendReached = [imap, fault] {
            if (fault == Fault::cutWhileWaiting) {
              // Every connection goes: the copy's learns so only when its end goes.
              QMetaObject::invokeMethod(imap, [imap] { imap->cutNow(); }, Qt::BlockingQueuedConnection);
              return;
            }
            // The server gets the end and stores the copy; its answer never arrives. A connection made
            // after that is served again.
            QMetaObject::invokeMethod(
                imap,
                [imap] {
                  imap->stallAfter(0);
                  const int stalledAt = imap->connections();
                  auto* watch = new QTimer(imap);
                  QObject::connect(watch, &QTimer::timeout, imap, [imap, watch, stalledAt] {
                    if (imap->connections() == stalledAt) return;
                    imap->forwardAll();
                    watch->deleteLater();
                  });
                  watch->start(5);
                },
                Qt::BlockingQueuedConnection);
          };
        });
    const ComposeDraft big = bigDraft();
    runTask(sendDraft(*service, bob_, big));
    EXPECT_FALSE(waitForHeaders(ann_, big.subject).isEmpty());
    EXPECT_EQ(copiesInSent(big.subject), 1);
    runTask(service->disconnect());
  }
}

TEST(SmtpWireTest, DotStuffingAndTheEndingLine) {
  const struct {
    QByteArray data;
    QByteArray wire;
  } cases[] = {
      {".a\r\nb\r\n.\r\n", "..a\r\nb\r\n..\r\n.\r\n"},
      {"no end", "no end\r\n.\r\n"},
      {"", "\r\n.\r\n"},
      {"a\r\n..\r\n.\r\n.", "a\r\n...\r\n..\r\n..\r\n.\r\n"},  // dots in a row, and one at the very end
      {"a.b\r\n x.\r\n", "a.b\r\n x.\r\n.\r\n"},              // dots inside lines stay single
      {"a\n.b\n", "a\n..b\n\r\n.\r\n"},                       // a bare line feed starts a line too
  };
  for (const auto& c : cases) EXPECT_EQ(dotStuffed(c.data), c.wire) << c.data.constData();
}

}  // namespace
}  // namespace zota
