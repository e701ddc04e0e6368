// The verification code read from a real Dovecot inbox: the fake QX back end delivers its mails there,
// the reader finds them through the mail engine, decoys are skipped and nothing is marked as read.
#include "app/accounts/session/qx_mailbox_reader.h"

#include "app/accounts/qx/qx_test_support.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_service_factory.h"
#include "testing/mail_server_fixture.h"

#include <QUuid>

namespace zota {
namespace {

using testing::campus::FakeQxService;
using testing::MailServerFixture;
using testing::runTask;


QString newChallengeId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// A plain verification mail padded with a trailing line to exactly `size` bytes (0: no padding).
QByteArray paddedMail(const QString& headerId, const QString& bodyId, const QString& code, qsizetype size = 0) {
  // The header id and the body id are separate, so a mail can carry the right header and still
  // name another request in its text.
  QByteArray mail = "From: ZOTA.QX <no-reply@qx.zota.edu.cn>\r\nSubject: code\r\nX-ZOTA-QX-Challenge: " +
                    headerId.toUtf8() + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nZOTA.QX 验证码： " +
                    code.toUtf8() + "\r\n" + bodyId.toUtf8() + "\r\n";
  if (size > 0) {
    // The 2 stands for the CRLF after the padding. A mail of 300 bytes padded to 16384 gets 16082
    // letters and the CRLF. One already within two bytes of the size stays as it is.
    const qsizetype padding = size - mail.size() - 2;
    if (padding > 0) mail += QByteArray(padding, 'p') + "\r\n";
  }
  return mail;
}

// Joins the fake QX back end to a Dovecot server: each mail the back end sends is saved in the
// recipient's INBOX, where the reader under test looks for it through a service from the mail
// factory.
class ChallengeMailbox : public testing::QxServiceFixture {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    QxServiceFixture::SetUp();
    mail_.addUser(bob(), QStringLiteral("secret"));
    mail_.start();
    qx_.setMailDelivery([this](const QString& address, const QByteArray& message) {
      mail_.saveMessage(address, QStringLiteral("INBOX"), message);
    });
    recorded_ = std::make_shared<testing::RecordedCommands>();
    factory_ = std::make_unique<MailServiceFactory>(testing::loopbackMailSettings(mail_.imapsPort(), recorded_));
    mailService_ = factory_->create();
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when no service has been created.
    if (mailService_) runTask(mailService_->disconnect());
  }

  std::optional<QString> read(const QString& challengeId) {
    return runTask(readChallengeCodeFromMailbox(*mailService_, challengeId, credentials_));
  }
  void save(const QByteArray& message) { mail_.saveMessage(bob(), QStringLiteral("INBOX"), message); }

  // Asks Dovecot directly, so the check does not pass through the mail service it is judging.
  // \Recent is dropped because it tells of sessions, not of reading.
  QByteArray seenFlags() {
    return mail_
        .doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), bob(), QStringLiteral("uid flags"),
                  QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("all")})
        .replace("\\Recent", "")
        .simplified();
  }

  MailServerFixture mail_;
  std::shared_ptr<testing::RecordedCommands> recorded_;
  std::unique_ptr<MailServiceFactory> factory_;
  // Declared after the factory, the command record and the server, so it is destroyed before them.
  std::unique_ptr<ImapMailService> mailService_;
  MailCredentials credentials_{QStringLiteral("bob"), bob(), QStringLiteral("secret")};
};

// Two challenges go the whole way: request, delivery, reading, verification. The second round
// leaves the first mail in the inbox, so the reader must also pick the right one of two by its id.
TEST_F(ChallengeMailbox, FindsBothMailFormsAndBinds) {
  EXPECT_EQ(read(newChallengeId()), std::nullopt);  // an empty inbox
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "encoded header" : "multipart/alternative");
    const QString id = runTask(service_->requestEmailChallenge(bob()));
    const std::optional<QString> code = read(id);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, *qx_.codeOf(id));
    runTask(service_->verifyEmailChallenge(bob(), id, *code));
    EXPECT_TRUE(service_->isAccountBound(bob()));
    clock_.advance(std::chrono::hours(1));
  }
  EXPECT_FALSE(seenFlags().contains("\\Seen")) << seenFlags().constData();
  const QString commands = recorded_->all();
  EXPECT_TRUE(commands.contains(QStringLiteral("RFC822.SIZE BODY.PEEK[HEADER.FIELDS (SUBJECT DATE X-ZOTA-QX-CHALLENGE)]")))
      << commands.toStdString();
  // "BODY.PEEK[" does not contain "BODY[", so this finds a fetch without PEEK, the kind that sets
  // \Seen.
  EXPECT_FALSE(commands.contains(QStringLiteral("BODY[")));
}

TEST_F(ChallengeMailbox, SkipsEveryDecoy) {
  const QString tooOld = newChallengeId(), tooLarge = newChallengeId(), noId = newChallengeId(),
                largest = newChallengeId(), genuine = newChallengeId();
  // The inbox ends up with 1 + 4 + 6 = 11 messages. The range then starts at 11 - 9 = 2 and leaves
  // out this one, although its header, size and text all fit.
  save(paddedMail(tooOld, tooOld, QStringLiteral("111111")));  // the eleventh from the end
  // Dovecot numbers the files of a Maildir in its own order when it first sees them: let it number this
  // one before the ten that follow.
  mail_.doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"), bob(),
                 QStringLiteral("messages"), QStringLiteral("INBOX")});
  // One byte over the limit, so it is dropped on its reported size before its body is fetched.
  save(paddedMail(tooLarge, tooLarge, QStringLiteral("222222"), 16385));
  // The header matches and the body is fetched, but the text names another request, so its code is
  // not accepted.
  save(paddedMail(noId, QStringLiteral("another request"), QStringLiteral("333333")));
  // Exactly at the limit, which still passes because the reader rejects sizes greater than 16384.
  save(paddedMail(largest, largest, QStringLiteral("444444"), 16384));
  save(paddedMail(genuine, genuine, QStringLiteral("555555")));
  for (int i = 0; i < 6; ++i) save("Subject: hello\r\n\r\nnothing here " + QByteArray::number(i) + "\r\n");

  EXPECT_EQ(read(tooOld), std::nullopt);
  EXPECT_EQ(read(tooLarge), std::nullopt);
  EXPECT_EQ(read(noId), std::nullopt);
  EXPECT_EQ(read(largest), QStringLiteral("444444"));
  EXPECT_EQ(read(genuine), QStringLiteral("555555"));
  const qsizetype commandsBefore = recorded_->all().size();
  // The id pattern takes lower-case letters alone, so this id is refused although its mail is in
  // the inbox. The unchanged length of the command record shows that the refusal came before any
  // traffic.
  EXPECT_EQ(read(genuine.toUpper()), std::nullopt);
  EXPECT_EQ(recorded_->all().size(), commandsBefore);  // not looked up at all
  EXPECT_FALSE(seenFlags().contains("\\Seen")) << seenFlags().constData();
}

}  // namespace
}  // namespace zota
