// The access controller with the real password check against Dovecot.
#include "app/mail/access/mail_access_controller.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/imap_test_jobs.h"

#include "testing/mail_server_fixture.h"

#include <gtest/gtest.h>

#include <QTcpServer>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::loopbackMailSettings;
using testing::runTask;

// Accepts the password state and finishes at once, storing nothing; the test looks at the
// controller's status alone.
QCoro::Task<void> keep(MailPasswordState) { co_return; }

// Gives each check its own controller, so no status carries over from an earlier case. runTask
// returns once ensureMailAccess has finished, so the status read afterwards is the check's result.
MailAccessStatus checkedStatus(quint16 port, const QString& schoolPassword) {
  MailServerSettings settings = loopbackMailSettings(port);
  settings.connectLimit = std::chrono::milliseconds(3000);
  // The settings are captured by copy, so the verifier does not depend on the local variable.
  MailAccessController controller([settings](MailCredentials credentials) {
    return verifyMailCredentials(std::move(credentials), settings);
  });
  controller.startMailAccount(QStringLiteral("bob"), keep, schoolPassword, {});
  runTask(controller.ensureMailAccess());
  return controller.status();
}

TEST(MailAccessOnDovecot, EndsConnectedUnavailableOrNeedingAPassword) {
  if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
  MailServerFixture mail;
  // The address is derived from the same name, bob, that checkedStatus passes to startMailAccount;
  // a different name would fail the login whatever the password.
  mail.addUser(mailCredentialsFor(u"bob", {}).address, QStringLiteral("school-pw"));
  mail.start();
  EXPECT_EQ(checkedStatus(mail.imapsPort(), QStringLiteral("school-pw")), MailAccessStatus::connected);

  // Nobody listens: a connection problem, not a password problem.
  quint16 closedPort = 0;
  {
    QTcpServer probe;
    // Port 0 lets the system pick a free port; the probe's destructor at the end of the block
    // closes it again.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  EXPECT_EQ(checkedStatus(closedPort, QStringLiteral("school-pw")), MailAccessStatus::unavailable);

  // Last: Dovecot delays every login after a refused one.
  EXPECT_EQ(checkedStatus(mail.imapsPort(), QStringLiteral("wrong")), MailAccessStatus::needsPassword);
}

}  // namespace
}  // namespace zota
