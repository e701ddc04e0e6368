// The named post's identity when no reader is injected: the school session's course-platform profile, read
// from the fake course platform over real HTTPS (its name and picture, and an empty name).
#include "app/community/landmark/landmark_reviews_section_state.h"

#include "plugins/secure_storage/in_memory_secure_storage.h"
#include "testing/school_session_fixture.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

class LandmarkIdentityTest : public testing::SchoolSessionFixture {};

TEST_F(LandmarkIdentityTest, TheSectionReadsTheCoursePlatformProfileOfItsSchoolSession) {
  signIn();
  plugins::InMemorySecureStorage storage;
  LandmarkReviewsServices services;
  services.storage = &storage;
  services.schoolSession = controller.get();
  services.client.baseUrl = QStringLiteral("https://127.0.0.1:1");
  LandmarkReviewsSectionState state(std::move(services), QStringLiteral("north-canteen"), QStringLiteral("北区食堂"),
                                    std::nullopt);
  const LernioProfile named = testing::runTask(state.readLernioIdentity());
  EXPECT_EQ(named.displayName, QStringLiteral("Li Wen"));  // the demo student

  platform.putUser({{"username", "2023010001"}, {"password", "Lernio-demo-1"}, {"userid", 4021}, {"fullname", "   "},
                    {"lang", "en"}});
  EXPECT_TRUE(testing::runTask(state.readLernioIdentity()).displayName.isEmpty());

  // Signed out of the course platform: the read fails, which a named post turns into its 422 text.
  controller->beginSignOut();
  EXPECT_THROW(testing::runTask(state.readLernioIdentity()), std::exception);
  controller->endSignOut();
}

}  // namespace
}  // namespace zota
