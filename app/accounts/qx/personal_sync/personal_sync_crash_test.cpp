// A pass killed (SIGKILL) between the save of its journal and the application of the merged document: the
// next pass, in a new process, applies the journal before it reads anything from the server.
#include "app/accounts/qx/personal_sync/personal_sync_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <vector>

namespace zota {
namespace {

using testing::FakeHttpsServer;
using testing::campus::FakePersonalSyncService;
using namespace personal_sync_testing;

constexpr char kChildVariable[] = "ZOTA_PERSONAL_SYNC_CHILD";

// The back end of one process; the documents stay in the folder's state file for the next.
struct BackEnd {
  explicit BackEnd(const QString& folder) {
    sync.setStateFile(QDir(folder).filePath(QStringLiteral("personal-sync-service.json")));
    qx.mount(server);
    sync.mount(server);
  }
  FakeClock clock;
  FakeHttpsServer server;
  testing::campus::FakeQxService qx;
  FakePersonalSyncService sync{qx};
};

// The child: another device puts a course name on the server, then the laptop's pass merges it and dies
// as it starts applying the merge.
TEST(PersonalSyncCrashChild, KilledBeforeTheApplication) {
  const QString folder = qEnvironmentVariable(kChildVariable);
  if (folder.isEmpty()) GTEST_SKIP() << "runs only as the child of the crash test";
  BackEnd backEnd(folder);
  Device phone(backEnd.server, backEnd.qx, backEnd.clock);
  phone.local.document["name:2"] = "程序设计";
  phone.bind();
  Device laptop(backEnd.server, backEnd.qx, backEnd.clock, QDir(folder).filePath(QStringLiteral("laptop")));
  laptop.local.document["name:1"] = "大学物理";
  laptop.local.onApply = [](const Json&, const Json&) { std::raise(SIGKILL); };
  laptop.bind();
  ADD_FAILURE() << "the pass reached no application";
}

TEST(PersonalSyncCrashTest, TheNextPassAppliesTheJournalOfAKilledPassFirst) {
  if (!FakeHttpsServer::canListenOnPrivilegedPorts()) GTEST_SKIP() << "needs port 443";
  QTemporaryDir folder;
  ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("laptop")));
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildVariable), folder.path());
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=PersonalSyncCrashChild.*")});
  ASSERT_TRUE(child.waitForFinished(120000));
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

  BackEnd backEnd(folder.path());
  Device laptop(backEnd.server, backEnd.qx, backEnd.clock, QDir(folder.path()).filePath(QStringLiteral("laptop")));
  const std::optional<Json> left = laptop.record();
  ASSERT_TRUE(left);
  const Json journal = (*left)["journal"];
  ASSERT_TRUE(journal.is_object());
  EXPECT_EQ(journal["target"], (Json{{"name:1", "大学物理"}, {"name:2", "程序设计"}}));

  // The settings as the killed process left them: the merge never reached them.
  laptop.local.document["name:1"] = "大学物理";
  std::vector<Json> applied;
  std::vector<int> readsBefore;
  laptop.local.onApply = [&](const Json& before, const Json& target) {
    applied.push_back(Json{{"before", before}, {"target", target}});
    readsBefore.push_back(backEnd.sync.requestCount(FakePersonalSyncService::dataPath));
  };
  laptop.bind();  // binding starts a pass
  runTask(laptop.controller->recordSavesSettled());
  ASSERT_FALSE(applied.empty());
  EXPECT_EQ(applied.front(), journal);
  EXPECT_EQ(readsBefore.front(), 0);
  EXPECT_EQ(laptop.local.document, journal["target"]);
  EXPECT_FALSE(laptop.controller->errorText());
  const Json stored = *laptop.record();
  EXPECT_TRUE(stored["journal"].is_null());
  EXPECT_EQ(stored["base"], journal["target"]);
  EXPECT_EQ(backEnd.sync.account(Device::email())->value, journal["target"]);
}

}  // namespace
}  // namespace zota
