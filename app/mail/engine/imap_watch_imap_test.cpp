#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/imap_test_jobs.h"

#include "testing/mail_server_fixture.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::RecordedCommands;
using testing::loopbackMailSettings;
using testing::runMailJob;
using testing::runTask;
using testing::selectStep;
using testing::waitUntil;

// Lets the event loop run on, for events that must not come.
void settle(std::chrono::milliseconds time) { waitUntil([] { return false; }, time); }

QByteArray message(const char* subject) {
  return QByteArray("From: amy@campus.test\r\nSubject: ") + subject + "\r\n\r\nHello.\r\n";
}

class WatchOnDovecot : public ::testing::Test {
 protected:
  void start(const MailServerFixture::Options& options = {}) {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    mail_ = std::make_unique<MailServerFixture>(options);
    mail_->addUser(bob_.address, bob_.password);
    mail_->start();
    mail_->saveMessage(bob_.address, QStringLiteral("INBOX"), message("first"));
    mail_->saveMessage(bob_.address, QStringLiteral("Archive"), message("kept"));
  }
  // Counts change events of a service.
  void listen(ImapMailService& service) {
    service.listenForChanges([this] { ++changes_; });
  }

  std::unique_ptr<MailServerFixture> mail_;
  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  int changes_ = 0;
};

TEST_F(WatchOnDovecot, NewMailGivesOneEventAlsoAfterAnOperationSelectedAnotherFolder) {
  start();
  auto recorded = std::make_shared<RecordedCommands>();
  MailServerSettings settings = loopbackMailSettings(mail_->imapsPort(), recorded);
  settings.pollInterval = std::chrono::milliseconds(400);
  ImapMailService service(settings);
  listen(service);
  runTask(service.startInboxWatch(bob_));
  ASSERT_NE(service.client(), nullptr);
  EXPECT_TRUE(service.client()->isPolling());

  mail_->saveMessage(bob_.address, QStringLiteral("INBOX"), message("second"));
  EXPECT_TRUE(waitUntil([&] { return changes_ == 1; })) << changes_;

  // The IDLE is renewed on the interval.
  EXPECT_TRUE(waitUntil([&] { return recorded->count(QStringLiteral("IDLE")) >= 3; }, std::chrono::seconds(5)))
      << recorded->all().toStdString();

  // An operation pauses the watch (DONE), runs, and the watch resumes on the inbox, not on Archive.
  const int donesBefore = recorded->count(QStringLiteral("DONE"));
  EXPECT_EQ(runMailJob(service, bob_, selectStep("Archive")), 1u);
  EXPECT_GT(recorded->count(QStringLiteral("DONE")), donesBefore);
  EXPECT_TRUE(service.client()->isPolling());
  mail_->saveMessage(bob_.address, QStringLiteral("INBOX"), message("third"));
  EXPECT_TRUE(waitUntil([&] { return changes_ == 2; })) << changes_;

  // A failed operation resumes the watch too.
  EXPECT_THROW(runMailJob(service, bob_, selectStep("NoSuchFolder")), MailException);
  EXPECT_TRUE(service.client()->isPolling());

  // Stopped, nothing resumes it.
  runTask(service.stopInboxWatch());
  EXPECT_FALSE(service.client()->isPolling());
  runMailJob(service, bob_, selectStep("INBOX"));
  EXPECT_FALSE(service.client()->isPolling());
  mail_->saveMessage(bob_.address, QStringLiteral("INBOX"), message("fourth"));
  settle(std::chrono::milliseconds(1500));
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(recorded->count(QStringLiteral("LOGIN")), 1);
  runTask(service.disconnect());
}

TEST_F(WatchOnDovecot, WithoutIdleItPollsWithNoop) {
  MailServerFixture::Options options;
  options.imapCapability = QStringLiteral("IMAP4rev1 UIDPLUS");
  start(options);
  auto recorded = std::make_shared<RecordedCommands>();
  MailServerSettings settings = loopbackMailSettings(mail_->imapsPort(), recorded);
  settings.pollInterval = std::chrono::milliseconds(200);
  ImapMailService service(settings);
  listen(service);
  runTask(service.startInboxWatch(bob_));
  mail_->saveMessage(bob_.address, QStringLiteral("INBOX"), message("second"));
  EXPECT_TRUE(waitUntil([&] { return changes_ == 1; })) << changes_;
  EXPECT_GE(recorded->count(QStringLiteral("NOOP")), 1);
  EXPECT_EQ(recorded->count(QStringLiteral("IDLE")), 0);
  runTask(service.disconnect());
}

TEST_F(WatchOnDovecot, AKickWhilePollingGivesOneEventAndTheNextOperationLogsInAgain) {
  start();
  auto recorded = std::make_shared<RecordedCommands>();
  ImapMailService service(loopbackMailSettings(mail_->imapsPort(), recorded));
  listen(service);
  runTask(service.startInboxWatch(bob_));
  mail_->doveadm({QStringLiteral("kick"), bob_.address});
  EXPECT_TRUE(waitUntil([&] { return changes_ == 1; })) << changes_;
  ASSERT_NE(service.client(), nullptr);
  EXPECT_FALSE(service.client()->isConnected());
  EXPECT_FALSE(service.client()->isPolling());
  settle(std::chrono::milliseconds(200));
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(recorded->count(QStringLiteral("LOGIN")), 1) << "no login of its own";

  EXPECT_EQ(runMailJob(service, bob_, selectStep("INBOX")), 1u);
  EXPECT_EQ(recorded->count(QStringLiteral("LOGIN")), 2);
  runTask(service.disconnect());
}

}  // namespace
}  // namespace zota
