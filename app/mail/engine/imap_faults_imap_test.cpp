// Faults between the client and a real Dovecot, made by the TCP fault proxy.
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/imap_test_jobs.h"

#include "testing/mail_server_fixture.h"
#include "testing/tcp_fault_proxy.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailJobStep;
using testing::MailServerFixture;
using testing::RecordedCommands;
using testing::TcpFaultProxy;
using testing::loopbackMailSettings;
using testing::runMailJob;
using testing::runTask;
using testing::selectStep;

// The one account of these tests: SetUp creates it on the server and each job logs in with it.
const MailCredentials kFaultUser = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));

// Selects INBOX and fetches the whole body of UID 1.
MailJobStep<qsizetype> bodyStep() {
  return [](ImapMailService&, ImapClient& client) -> QCoro::Task<qsizetype> {
    // The client comes in as a parameter, which the coroutine copies into its frame. A capture
    // would stay in this temporary lambda, which is destroyed when the return statement ends,
    // before the task has finished.
    return [](ImapClient* c) -> QCoro::Task<qsizetype> {
      QCoro::Task<ImapSelection> selecting = c->select("INBOX");
      co_await std::move(selecting);
      ImapFetchItems items;
      items.bodies << ImapBodyRequest{ImapSection::fromFetchId("1")};
      QCoro::Task<QList<ImapFetchedMessage>> fetching = c->fetch(ImapSet::of({1}), items);
      const QList<ImapFetchedMessage> messages = co_await std::move(fetching);
      // An empty answer, or one without section 1, gives 0 here, so the caller's size comparison
      // fails instead of reading out of range.
      co_return messages.value(0).body(ImapSection::fromFetchId("1")).value_or(QByteArray()).size();
    }(&client);
  };
}

class FaultsOnDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    mail_.addUser(kFaultUser.address, kFaultUser.password);
    mail_.start();
    QByteArray big = "From: a@campus.test\r\nSubject: big\r\n\r\n";
    // Each line is 76 letters plus CRLF, 78 bytes, so the body has 312,000 bytes and a fault after
    // 20,000 falls well inside it.
    for (int i = 0; i < 4000; ++i) big += QByteArray(76, 'a' + i % 26) + "\r\n";
    // Counts the body without the header and blank line, because bodyStep() fetches section 1.
    bodySize_ = 4000 * 78;
    mail_.saveMessage(kFaultUser.address, QStringLiteral("INBOX"), big);
    proxy_ = std::make_unique<TcpFaultProxy>(QHostAddress::LocalHost, mail_.imapsPort());
  }
  // Turns the outcome of one body fetch into text. `retryable` is written on a MailException and
  // otherwise keeps the caller's value.
  QString failureText(ImapMailService& service, bool* retryable) {
    try {
      runMailJob(service, kFaultUser, bodyStep());
    } catch (const MailException& error) {
      *retryable = error.isRetryable();
      return error.text();
    }
    return QStringLiteral("succeeded");
  }
  MailServerFixture mail_;
  std::unique_ptr<TcpFaultProxy> proxy_;
  qsizetype bodySize_ = 0;
};

TEST_F(FaultsOnDovecot, AStallOrACutInTheMiddleOfAReplyIsRetryableAndTheNextOperationReconnects) {
  const struct {
    const char* name;
    bool stall;
  } cases[] = {{"stall", true}, {"cut", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case, so the LOGIN count below starts from zero.
    auto recorded = std::make_shared<RecordedCommands>();
    MailServerSettings settings = loopbackMailSettings(proxy_->port(), recorded);
    // Short enough to see the stall quickly, long enough that a loaded machine's Dovecot never
    // trips it during the reconnect that follows.
    settings.commandInactivity = std::chrono::milliseconds(1500);
    ImapMailService service(settings);
    // Logs in before the fault is armed, so the failure falls on a connection that already worked.
    EXPECT_EQ(runMailJob(service, kFaultUser, selectStep("INBOX")), 1u);

    // The fault strikes after the first 20 kB of the body.
    if (c.stall)
      proxy_->stallAfter(20'000);
    else
      proxy_->cutAfter(20'000);
    bool retryable = false;
    EXPECT_EQ(failureText(service, &retryable), QStringLiteral("邮箱连接中断，正在重新建立连接。"));
    EXPECT_TRUE(retryable);
    EXPECT_EQ(service.client(), nullptr) << "the broken connection is dropped";

    proxy_->forwardAll();
    EXPECT_EQ(runMailJob(service, kFaultUser, bodyStep()), bodySize_);
    // One login for the first select and one for the fetch after the fault, which shows that the
    // service reconnected by itself.
    EXPECT_EQ(recorded->count(QStringLiteral("LOGIN")), 2);
    runTask(service.disconnect());
  }
}

TEST_F(FaultsOnDovecot, AResetDuringAStalledCommandEndsItAtOnce) {
  ImapMailService service(loopbackMailSettings(proxy_->port()));  // the 60 s inactivity limit
  EXPECT_EQ(runMailJob(service, kFaultUser, selectStep("INBOX")), 1u);
  proxy_->stallAfter(20'000);
  bool ended = false;
  bool failed = false;
  // This lambda captures by reference and the coroutine reads the captures through it, so `watch`
  // has to outlive `running`.
  auto watch = [&]() -> QCoro::Task<void> {
    try {
      QCoro::Task<qsizetype> stalled = testing::queueMailJob(service, kFaultUser, bodyStep());
      co_await std::move(stalled);
    } catch (const MailException&) {
      failed = true;
    }
    ended = true;
  };
  QCoro::Task<void> running = watch();
  // The wait has to time out: it shows that the fetch really hangs before the reset.
  EXPECT_FALSE(testing::waitUntil([&] { return ended; }, std::chrono::milliseconds(500)));
  const auto resetAt = std::chrono::steady_clock::now();
  service.resetConnection();
  EXPECT_TRUE(testing::waitUntil([&] { return ended; }, std::chrono::seconds(5)));
  // Two seconds is far below the 60 s limit, so an end within it comes from the reset and not from
  // inactivity.
  EXPECT_LT(std::chrono::steady_clock::now() - resetAt, std::chrono::seconds(2));
  EXPECT_TRUE(failed);
  proxy_->forwardAll();
  EXPECT_EQ(runMailJob(service, kFaultUser, bodyStep()), bodySize_);
  runTask(service.disconnect());
}

TEST_F(FaultsOnDovecot, AQuietIdleIsNoStall) {
  auto recorded = std::make_shared<RecordedCommands>();
  MailServerSettings settings = loopbackMailSettings(proxy_->port(), recorded);
  // A limit a loaded machine's LOGIN and SELECT stay well inside.
  settings.commandInactivity = std::chrono::milliseconds(800);
  // Longer than the 2500 ms wait below, which itself covers three inactivity limits of 800 ms.
  settings.pollInterval = std::chrono::milliseconds(3000);
  ImapMailService service(settings);
  runTask(service.startInboxWatch(kFaultUser));
  // Nothing arrives for several inactivity limits while the watch waits.
  testing::waitUntil([] { return false; }, std::chrono::milliseconds(2500));
  // An assertion that ends the test, because the next lines dereference the client.
  ASSERT_NE(service.client(), nullptr);
  EXPECT_TRUE(service.client()->isConnected());
  EXPECT_TRUE(service.client()->isPolling());
  EXPECT_EQ(runMailJob(service, kFaultUser, selectStep("INBOX")), 1u);
  // Still one login: the select ran on the connection the watch had opened.
  EXPECT_EQ(recorded->count(QStringLiteral("LOGIN")), 1);
  runTask(service.disconnect());
}

}  // namespace
}  // namespace zota
