// The QX credentials in the real Secret Service (the gnome-keyring of scripts/with-test-env.sh). Every key
// carries this test's own installation id, so nothing else in the keyring is touched.
#include "app/accounts/qx/qx_test_support.h"

#include "plugins/secure_storage/keychain_secure_storage.h"

#include <QFile>

namespace zota {
namespace {

using testing::runTask;
using testing::campus::FakeQxService;

// Runs the account service against the fake back end but with a real keyring, so that a binding
// written by one service object has to be read back from there by a second one. SetUp builds the
// service for bob, the test binds him and builds the second service, and TearDown deletes the
// stored entries by their key names.
class QxKeyringPeer : public testing::QxServiceFixture {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("ZOTA_TEST_ENV") != "1") GTEST_SKIP() << "needs scripts/with-test-env.sh";
    qx_.mount(server_);
    service_ = makeService(&keyring_);
    service_->setQxCurrentAccount(bob());
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, hence the test of service_. The key names are
    // built from the installation id, and asking for an id that has no file yet would create one.
    if (!service_ || !QFile::exists(service_->installationIdPath())) return;
    const QString id = runTask(service_->installationId());
    const SecureStore installation(keyring_, SecureStoreOptionSet::installation);
    const QString keyName = installationKeyName(id, bob());
    runTask(installation.remove(keyName));
    runTask(installation.remove(keyName + QStringLiteral(".sync")));
    runTask(SecureStore(keyring_, SecureStoreOptionSet::device).remove(deviceIdentityKey(id, bob())));
  }
  plugins::KeychainSecureStorage keyring_;
};

TEST_F(QxKeyringPeer, ABindingSurvivesARestart) {
  const QString challenge = runTask(service_->requestEmailChallenge(bob()));
  runTask(service_->verifyEmailChallenge(bob(), challenge, *qx_.codeOf(challenge)));
  runTask(service_->setQxSyncEnabled(bob(), true));
  const QString key = runTask(service_->installationKeyFor(bob()));

  // The second service is a new object on the same keyring, as after an app restart. It has to get
  // the binding, the sync flag and the key from what the first one stored.
  auto restarted = makeService(&keyring_);
  restarted->setQxCurrentAccount(bob());
  runTask(restarted->loadStoredBindingOnce(bob()));
  EXPECT_TRUE(restarted->isAccountBound(bob()));
  EXPECT_TRUE(restarted->isCloudSyncEnabled(bob()));
  EXPECT_EQ(runTask(restarted->installationKeyFor(bob())), key);
  DeviceTokenProvider provider(*restarted, SecureStore(keyring_, SecureStoreOptionSet::device));
  EXPECT_EQ(runTask(provider.deviceTokenFor(bob())), *storedRecord()->deviceToken);
}

}  // namespace
}  // namespace zota
