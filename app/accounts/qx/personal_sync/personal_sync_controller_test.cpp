// Two devices of one QX account, each with its own folder, record store, keyring and local document, syncing
// through the fake back end over real HTTPS on loopback.
#include "app/accounts/qx/personal_sync/personal_sync_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::FakeResponse;
using testing::campus::FakePersonalSyncService;
using testing::runTask;
using testing::waitUntil;
using namespace personal_sync_testing;

class PersonalSyncControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { sync.mount(server); qx.mount(server); }
  std::unique_ptr<Device> device() { return std::make_unique<Device>(server, qx, clock); }

  FakeClock clock;
  testing::FakeHttpsServer server;
  testing::campus::FakeQxService qx;
  FakePersonalSyncService sync{qx};
};

TEST_F(PersonalSyncControllerTest, TwoDevicesConvergeOnTheirChanges) {
  auto phone = device();
  auto laptop = device();
  phone->bind();
  laptop->bind();
  const Json theme = habit("dark");
  phone->local.document["habit:app.appearance.theme_mode"] = theme;
  phone->local.document["name:101"] = "高等数学";
  laptop->local.document["habit:app.appearance.language_mode"] = habit("english");

  phone->pass();
  laptop->pass();
  phone->pass();
  EXPECT_EQ(phone->local.document, laptop->local.document);
  EXPECT_EQ(phone->local.document["habit:app.appearance.theme_mode"], theme);
  EXPECT_EQ(laptop->local.document["name:101"], "高等数学");
  EXPECT_FALSE(phone->controller->errorText());
  EXPECT_TRUE(phone->controller->lastSuccess());
  const Json stored = *phone->record();
  EXPECT_EQ(stored["schema"], 2);
  EXPECT_EQ(stored["policy"], "always-on.v1");
  EXPECT_EQ(stored["epoch"], 1);
  EXPECT_EQ(stored["base"], phone->local.document);
  EXPECT_TRUE(stored["journal"].is_null());

  // Both change the same habit: the device that uploads second keeps its value.
  phone->local.document["habit:app.appearance.theme_mode"] = habit("light");
  laptop->local.document["habit:app.appearance.theme_mode"] = habit("system");
  phone->pass();
  laptop->pass();
  phone->pass();
  EXPECT_EQ(phone->local.document["habit:app.appearance.theme_mode"], habit("system"));
  EXPECT_EQ(laptop->local.document, phone->local.document);

  // A value migrated from old preferences on a new device does not replace the synced one.
  auto tablet = device();
  tablet->local.document["habit:app.appearance.theme_mode"] = habit("dark", "legacy");
  tablet->bind();
  tablet->pass();
  EXPECT_EQ(tablet->local.document["habit:app.appearance.theme_mode"], habit("system"));

  // A course renamed here while the pass is between its read and its application keeps the new name.
  phone->local.afterCollect = [&](int) { phone->local.document["name:101"] = "高等数学（下）"; };
  laptop->local.document["hidden:102"] = true;
  laptop->pass();
  phone->pass();
  EXPECT_EQ(phone->local.document["name:101"], "高等数学（下）");
  EXPECT_EQ(phone->local.document["hidden:102"], true);
}

TEST_F(PersonalSyncControllerTest, FailuresKeepWhatWasSavedAndSayWhatHappened) {
  auto phone = device();
  phone->bind();
  phone->local.document["name:7"] = "线性代数";
  phone->pass();
  const Json savedBase = phone->controller->base();
  const int data = sync.requestCount(FakePersonalSyncService::dataPath);

  // Three conflicts: three reads and three writes, then the pass gives up for now.
  phone->local.document["name:7"] = "线性代数 B";
  sync.failWritesWithConflict(3);
  phone->pass();
  EXPECT_EQ(sync.requestCount(FakePersonalSyncService::dataPath) - data, 6);
  EXPECT_EQ(phone->controller->errorText(), PersonalSyncController::pendingText);
  EXPECT_EQ(phone->controller->base(), savedBase);
  phone->pass();
  EXPECT_FALSE(phone->controller->errorText());

  struct Row {
    const char* what;
    std::function<void()> arrange;
    QString error;
  };
  const std::vector<Row> rows{
      {"ensure with epoch 0", [&] { sync.queueAnswer(FakePersonalSyncService::ensurePath,
                                                     FakeResponse::json(R"({"enabled":true,"epoch":0})")); },
       PersonalSyncController::pendingText},
      {"a snapshot with an unknown member",
       [&] { sync.queueAnswer(FakePersonalSyncService::dataPath,
                              FakeResponse::json(R"({"epoch":1,"version":9,"value":{"colour":"red"}})")); },
       PersonalSyncController::pendingText},
      {"local settings not ready", [&] { phone->local.notReady = true; }, PersonalSyncController::pendingText},
  };
  for (const Row& row : rows) {
    const Json base = phone->controller->base();
    const int writes = sync.account(Device::email())->version;
    phone->local.document["name:7"] = QString::fromLatin1(row.what).toStdString();
    row.arrange();
    phone->pass();
    EXPECT_EQ(phone->controller->errorText(), row.error) << row.what;
    EXPECT_EQ(phone->controller->base(), base) << row.what;
    EXPECT_EQ(phone->controller->epoch(), 1) << row.what;
    EXPECT_EQ(sync.account(Device::email())->version, writes) << row.what;
    phone->local.notReady = false;
  }
}

TEST_F(PersonalSyncControllerTest, AnInterruptedApplicationIsFinishedFirstAndAResetKeepsLocalMembers) {
  auto phone = device();
  auto laptop = device();
  phone->bind();
  laptop->bind();
  phone->local.document["name:1"] = "大学物理";
  phone->pass();
  // The laptop's application fails after the merge was written: the journal stays saved.
  laptop->local.document["name:2"] = "程序设计";
  laptop->local.failApply = true;
  laptop->pass();
  ASSERT_TRUE(laptop->controller->journal());
  EXPECT_FALSE((*laptop->record())["journal"].is_null());
  laptop->local.failApply = false;
  laptop->pass();
  EXPECT_FALSE(laptop->controller->journal());
  EXPECT_EQ(laptop->local.document["name:1"], "大学物理");

  // The server's document is reset: every local member survives on both devices.
  phone->pass();
  sync.reset(Device::email());
  phone->pass();
  laptop->pass();
  phone->pass();
  for (Device* each : {phone.get(), laptop.get()}) {
    EXPECT_EQ(each->local.document["name:1"], "大学物理");
    EXPECT_EQ(each->local.document["name:2"], "程序设计");
    EXPECT_EQ(each->controller->epoch(), 2);
  }
  EXPECT_EQ(sync.account(Device::email())->value, phone->local.document);
}

TEST_F(PersonalSyncControllerTest, StoredRecordsAndOwnerChanges) {
  auto phone = device();
  // A schema 1 record marked for deletion starts from an empty base; its epoch is kept.
  runTask(phone->records.writeAccountRecord(
      Device::email(), PersonalSyncController::recordName,
      Json{{"schema", 1}, {"enabled", true}, {"deletionPending", true}, {"epoch", 4}, {"base", {{"name:1", "旧名"}}}}));
  phone->controller->bindPersonalSyncOwner(QStringLiteral("  BOB@") + schoolMailDomain().toUpper() + QStringLiteral(" "));
  ASSERT_TRUE(waitUntil([&] { return phone->controller->isLoaded(); }));
  EXPECT_EQ(phone->controller->owner(), Device::email());
  EXPECT_EQ(phone->controller->base(), Json::object());
  EXPECT_EQ(phone->controller->epoch(), 4);
  ASSERT_TRUE(waitUntil([&] { return !phone->controller->isRunning(); }));

  // An unreadable record leaves the controller unloaded, with the file untouched, and no pass runs.
  auto laptop = device();
  runTask(laptop->records.writeAccountRecord(Device::email(), PersonalSyncController::recordName,
                                             Json{{"schema", 3}, {"epoch", 1}}));
  const int ensures = sync.requestCount(FakePersonalSyncService::ensurePath);
  laptop->controller->bindPersonalSyncOwner(Device::email());
  ASSERT_TRUE(waitUntil([&] { return laptop->controller->errorText().has_value(); }));
  EXPECT_FALSE(laptop->controller->isLoaded());
  EXPECT_EQ(laptop->controller->errorText(), PersonalSyncController::readFailedText);
  laptop->pass();
  EXPECT_EQ(sync.requestCount(FakePersonalSyncService::ensurePath), ensures);
  EXPECT_EQ((*laptop->record())["schema"], 3);

  // An owner change during a pass: the old pass changes nothing more, a disposed controller ignores results.
  const int collected = phone->local.collects;
  phone->local.afterCollect = [&](int count) {
    if (count == collected + 1) phone->controller->bindPersonalSyncOwner(std::nullopt);
  };
  const int generation = phone->controller->generation();
  phone->pass();
  EXPECT_GT(phone->controller->generation(), generation);
  EXPECT_FALSE(phone->controller->owner());
  EXPECT_FALSE(phone->controller->isRunning());
  EXPECT_FALSE(phone->controller->errorText());
}

// The sync chip: "sync now" runs one pass; "retry" re-reads a record that could not be read, and does
// nothing for a controller that is ready. A controller disposed during a pass takes nothing of its end.
TEST_F(PersonalSyncControllerTest, TheChipsActions) {
  auto phone = device();
  runTask(phone->records.writeAccountRecord(Device::email(), PersonalSyncController::recordName,
                                            Json{{"schema", 3}, {"epoch", 1}}));
  phone->controller->bindPersonalSyncOwner(Device::email());
  ASSERT_TRUE(waitUntil([&] { return phone->controller->errorText().has_value(); }));
  EXPECT_FALSE(phone->controller->isLoaded());
  runTask(phone->controller->syncNow());
  EXPECT_FALSE(phone->controller->lastSuccess());

  runTask(phone->records.writeAccountRecord(Device::email(), PersonalSyncController::recordName,
                                            Json{{"schema", 2}, {"epoch", 0}, {"base", Json::object()}}));
  phone->controller->rebind();
  ASSERT_TRUE(waitUntil([&] { return phone->controller->isLoaded() && !phone->controller->isRunning(); }));
  EXPECT_EQ(phone->controller->owner(), Device::email());
  EXPECT_FALSE(phone->controller->errorText());
  const int generation = phone->controller->generation();
  phone->controller->rebind();
  EXPECT_EQ(phone->controller->generation(), generation);

  phone->local.document["name:3"] = "概率论";
  runTask(phone->controller->syncNow());
  EXPECT_TRUE(phone->controller->lastSuccess());
  EXPECT_EQ(sync.account(Device::email())->value, phone->local.document);

  const std::optional<Instant> success = phone->controller->lastSuccess();
  phone->local.document["name:3"] = "概率论与数理统计";
  clock.advance(std::chrono::minutes(1));
  phone->local.afterCollect = [&](int) { phone->controller->dispose(); };
  runTask(phone->controller->syncNow());
  EXPECT_EQ(phone->controller->lastSuccess(), success);
  EXPECT_FALSE(phone->controller->errorText());
  EXPECT_FALSE(phone->controller->isRunning());
  runTask(phone->controller->syncNow());
  phone->controller->rebind();
  EXPECT_NE(sync.account(Device::email())->value, phone->local.document);
}

}  // namespace
}  // namespace zota
