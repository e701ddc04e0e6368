// The session's device heartbeat: sent for the signed-in account only, its failures swallowed.
#include "app/accounts/qx/device_heartbeat_client.h"
#include "testing/school_session_fixture.h"
#include "plugins/secure_storage/in_memory_secure_storage.h"
#include "testing/campus/fake_qx_service.h"

namespace zota {
namespace {

using testing::FakeResponse;
using testing::runTask;
using testing::campus::FakeQxService;

class NoPauses final : public Sleeper {
 public:
  QCoro::Task<void> sleepFor(std::chrono::microseconds) override {
    ++pauses;
    co_return;
  }
  int pauses = 0;
};

class SessionHeartbeat : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    qx.mount(server);
    QxAccountService::Options options;
    options.applicationSupportFolder = qxFolder.path();
    options.baseUrl = server.baseUrl().toString();
    options.clientFactory = [] { return createHttpClient(6, testing::testTlsConfiguration()); };
    options.clock = &clock;
    qxService = std::make_unique<QxAccountService>(qxStorage, options);

    MoodleClient::Options moodle;
    moodle.baseUrl = server.baseUrl().toString();
    moodle.tls = testing::testTlsConfiguration();
    SchoolSessionController::Services services;
    services.moodle = std::make_unique<MoodleClient>(moodle);
    services.credentials = std::make_shared<SchoolCredentialStore>(storage);
    services.sleeper = &clock;
    services.clock = &clock;
    services.qxAccount = qxService.get();
    services.secureStorage = &qxStorage;
    services.heartbeat.client = createHttpClient(6, testing::testTlsConfiguration());
    services.heartbeat.baseUrl = server.baseUrl().toString();
    services.heartbeat.sleeper = &pauses;
    controller = std::make_unique<testing::TestSessionController>(std::move(services));
  }

  FakeQxService qx;
  plugins::InMemorySecureStorage qxStorage;
  QTemporaryDir qxFolder;
  NoPauses pauses;
  std::unique_ptr<QxAccountService> qxService;
};

TEST_F(SessionHeartbeat, GoesOutForTheSignedInAccountAndSwallowsFailures) {
  ASSERT_TRUE(controller->deviceHeartbeat());
  runTask(controller->sendDeviceHeartbeat());
  EXPECT_EQ(qx.requestCount(FakeQxService::heartbeatPath), 0);

  signIn();
  const QString account = *controller->currentAccount();
  qxService->setQxCurrentAccount(account);
  const QString id = runTask(qxService->requestEmailChallenge(account));
  runTask(qxService->verifyEmailChallenge(account, id, *qx.codeOf(id)));
  runTask(controller->sendDeviceHeartbeat());
  EXPECT_EQ(qx.heartbeatCount(), 1);

  for (int i = 0; i < 3; ++i) qx.queueAnswer(FakeQxService::heartbeatPath, FakeResponse(500));
  runTask(controller->sendDeviceHeartbeat());
  EXPECT_EQ(pauses.pauses, 2);
  EXPECT_EQ(qx.requestCount(FakeQxService::heartbeatPath), 4);

  controller->beginSignOut();
  runTask(controller->sendDeviceHeartbeat());
  EXPECT_EQ(qx.requestCount(FakeQxService::heartbeatPath), 4);
}

}  // namespace
}  // namespace zota
