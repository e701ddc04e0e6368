#include "app/services/checkin/client/qvs_checkin_test_support.h"
#include "testing/school_session_fixture.h"

namespace zota::testing {
namespace {

using namespace std::chrono_literals;

class SchoolSessionCheckinTest : public SchoolSessionFixture {
 protected:
  int qvsLists() const { return qvs.requestCount("projects") + qvs.requestCount("records"); }
};

TEST_F(SchoolSessionCheckinTest, QueriesRunWithTheSessionsCredentialsAndFillTheCacheTheScreensRead) {
  EXPECT_EQ(failureOf(controller->queryCheckinProjects()), QvsCheckinFailure::sessionChanged);
  EXPECT_FALSE(controller->cachedCheckinProjectsPage());
  EXPECT_EQ(qvs.requestCount("login"), 0);

  signIn();
  const QvsPage<QvsCheckinProject> projects = runTask(controller->queryCheckinProjects());
  EXPECT_EQ(projects.items.size(), 4);
  const QvsPage<QvsCheckinRecord> records = runTask(controller->queryCheckinRecords("1201", 1, false));
  EXPECT_EQ(records.items.size(), 3);
  EXPECT_EQ(qvs.lastLoginBody().value("username", ""), kDemoUser.toStdString());

  // Within two minutes a query is answered from the cache.
  clock.advance(1min);
  runTask(controller->queryCheckinProjects());
  EXPECT_EQ(qvsLists(), 2);
  ASSERT_TRUE(controller->cachedCheckinProjectsPage());
  EXPECT_EQ(controller->cachedCheckinProjectsPage()->items.size(), 4);
  EXPECT_EQ(controller->cachedCheckinRecordsPage("1201")->items.size(), 3);
  EXPECT_FALSE(controller->cachedCheckinRecordsPage("1187"));
}

TEST_F(SchoolSessionCheckinTest, SignOutAndEverySignInStartClearTheCachesAndTheToken) {
  signIn();
  runTask(controller->queryCheckinProjects());
  const int generation = controller->checkinClient().generation();
  controller->resetCachesForSignIn();
  EXPECT_EQ(controller->checkinClient().generation(), generation + 1);
  EXPECT_FALSE(controller->cachedCheckinProjectsPage());
  runTask(controller->queryCheckinProjects());
  EXPECT_EQ(qvs.requestCount("login"), 2);

  controller->beginSignOut();
  EXPECT_TRUE(controller->checkinClient().cachedProjectKeys().isEmpty());
  EXPECT_EQ(controller->checkinClient().account(), "");
  EXPECT_EQ(failureOf(controller->queryCheckinProjects()), QvsCheckinFailure::sessionChanged);
  controller->endSignOut();

  controller->dispose();
  EXPECT_TRUE(controller->checkinClient().isClosed());
}

}  // namespace
}  // namespace zota::testing
