// The community clients with the device token in the real Secret Service (the gnome-keyring of
// scripts/with-test-env.sh). Every key carries this test's own installation id, so nothing else in the
// keyring is touched.
#include "app/community/client/community_test_support.h"

#include "plugins/secure_storage/keychain_secure_storage.h"

#include <QFile>

namespace zota {
namespace {

using testing::runTask;
using testing::FakeResponse;

class CommunityKeyringPeer : public testing::CommunityFixture {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("ZOTA_TEST_ENV") != "1") GTEST_SKIP() << "needs scripts/with-test-env.sh";
    CommunityFixture::SetUp();
    service_ = makeService(&keyring_);
    service_->setQxCurrentAccount(bob());
  }
  void TearDown() override {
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

TEST_F(CommunityKeyringPeer, WritesCarryTheKeyringsTokenAndARejectedOneLeavesIt) {
  bind();
  CommunityClient client(keyring_, communityOptions());
  const QString token = storedToken();
  ASSERT_FALSE(token.isEmpty());
  EXPECT_EQ(runTask(client.putLandmarkRating(bob(), QStringLiteral("central-library"), 5, 0)).stars, 5);
  EXPECT_EQ(server_.lastRequest().header("Authorization"), "Bearer " + token.toUtf8());
  EXPECT_EQ(runTask(client.fetchCommunityPublicSeed(bob())), testing::campus::FakeCommunityService::publicSeedPrefix + bob());

  community_.queueAnswer(QStringLiteral("/v2/landmarks/central-library/community/rating"), FakeResponse::json("{}", 401));
  EXPECT_EQ(testing::communityOutcome(client.putLandmarkRating(bob(), QStringLiteral("central-library"), 4, 1)).second,
            QStringLiteral("enrollment"));
  EXPECT_EQ(storedToken(), QString());
  EXPECT_TRUE(storedRecord());
  client.closeCommunityClient();
}

}  // namespace
}  // namespace zota
