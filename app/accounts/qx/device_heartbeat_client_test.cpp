// The device heartbeat: retries on transient answers, the failure text, token drops after a 401 and the
// enrollment check after a 403.
#include "app/accounts/qx/device_heartbeat_client.h"

#include "app/accounts/qx/qx_test_support.h"

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::campus::FakeQxService;
using testing::FakeResponse;
using testing::runTask;


class Heartbeat : public testing::QxServiceFixture {
 protected:
  std::unique_ptr<DeviceHeartbeatClient> makeClient(PackageInfoReader info = {}) {
    DeviceHeartbeatClient::Options options;
    options.client = createHttpClient(6, testing::testTlsConfiguration());
    options.baseUrl = server_.baseUrl().toString();
    options.packageInfo = std::move(info);
    options.sleeper = &sleeper_;
    return std::make_unique<DeviceHeartbeatClient>(*service_, storage_, options);
  }
  testing::RecordingSleeper sleeper_;
};

TEST_F(Heartbeat, RetriesTransientAnswersTwice) {
  bind();
  auto client = makeClient();
  qx_.queueAnswer(FakeQxService::heartbeatPath, FakeResponse(500));
  qx_.queueAnswer(FakeQxService::heartbeatPath, FakeResponse(503));
  runTask(client->sendDeviceHeartbeat(bob()));
  EXPECT_EQ(sleeper_.pauses, (std::vector<std::chrono::milliseconds>{300ms, 900ms}));
  EXPECT_EQ(qx_.heartbeatCount(), 1);
  const auto request = server_.requestsTo(FakeQxService::heartbeatPath).last();
  EXPECT_EQ(request.header("Authorization"), "Bearer " + storedRecord()->deviceToken->toUtf8());
  EXPECT_EQ(parseJson(request.body), (Json{{"platform", "windows"}, {"app_version", "1.2.5+2026102701"}}));

  sleeper_.pauses.clear();
  for (int i = 0; i < 3; ++i) qx_.queueAnswer(FakeQxService::heartbeatPath, FakeResponse(500));
  EXPECT_EQ(outcome(client->sendDeviceHeartbeat(bob())), QStringLiteral("活跃状态同步失败（HTTP 500）。"));
  EXPECT_EQ(sleeper_.pauses.size(), 2u);
  qx_.queueAnswer(FakeQxService::heartbeatPath, FakeResponse(400));
  EXPECT_EQ(outcome(client->sendDeviceHeartbeat(bob())), QStringLiteral("活跃状态同步失败（HTTP 400）。"));
}

TEST_F(Heartbeat, VersionTextAndAnUnboundAccount) {
  auto unbound = makeClient();
  runTask(unbound->sendDeviceHeartbeat(bob()));
  EXPECT_EQ(qx_.requestCount(FakeQxService::heartbeatPath), 0);
  bind();
  auto noBuild = makeClient([] { return PackageInfo{QStringLiteral(" 1.2.5 "), QStringLiteral("  "), {}}; });
  runTask(noBuild->sendDeviceHeartbeat(bob()));
  EXPECT_EQ(parseJson(server_.lastRequest().body)["app_version"], "1.2.5");
  auto noVersion = makeClient([] { return PackageInfo{}; });
  EXPECT_EQ(outcome(noVersion->sendDeviceHeartbeat(bob())), QStringLiteral("无法读取当前 App 版本。"));
}

TEST_F(Heartbeat, A401DropsTheTokenAndA403ConfirmsTheEnrollment) {
  bind();
  auto client = makeClient();
  // The token is refused by the heartbeat alone: it is dropped and the confirmation finds no token.
  qx_.queueAnswer(FakeQxService::heartbeatPath, FakeResponse(401));
  EXPECT_EQ(outcome(client->sendDeviceHeartbeat(bob())), QStringLiteral("enrollment"));
  EXPECT_FALSE(storedRecord()->deviceToken);
  EXPECT_FALSE(service_->isAccountBound(bob()));

  // A 403 asks for the token again (one status refresh) and keeps the binding when the status is fine.
  bind();
  const int statusBefore = qx_.requestCount(FakeQxService::statusPath);
  qx_.queueAnswer(FakeQxService::heartbeatPath, FakeResponse(403));
  runTask(client->sendDeviceHeartbeat(bob()));
  EXPECT_EQ(qx_.requestCount(FakeQxService::statusPath), statusBefore + 1);
  EXPECT_TRUE(service_->isAccountBound(bob()));
  EXPECT_EQ(qx_.heartbeatCount(), 0);

  // A token revoked elsewhere: the status refresh before the heartbeat already unbinds, nothing is sent.
  clock_.advance(10min);
  qx_.revokeToken(*storedRecord()->deviceToken);
  const int heartbeatsBefore = qx_.requestCount(FakeQxService::heartbeatPath);
  runTask(client->sendDeviceHeartbeat(bob()));
  EXPECT_EQ(qx_.requestCount(FakeQxService::heartbeatPath), heartbeatsBefore);
  EXPECT_FALSE(service_->isAccountBound(bob()));
}

TEST_F(Heartbeat, ConcurrentConfirmationsShareOneRun) {
  bind();
  clock_.advance(10min);
  auto client = makeClient();
  qx_.queueAnswer(FakeQxService::statusPath,
                  FakeResponse::json(QByteArray(R"({"bound":true,"email":")") + bob().toUtf8() + "\"}").withHeadersDelay(100ms));
  const int statusBefore = qx_.requestCount(FakeQxService::statusPath);
  QCoro::Task<void> first = client->confirmDeviceEnrollment(bob());
  QCoro::Task<void> second = client->confirmDeviceEnrollment(QStringLiteral("Bob"));
  runTask(std::move(first));
  runTask(std::move(second));
  EXPECT_EQ(qx_.requestCount(FakeQxService::statusPath), statusBefore + 1);
}

TEST_F(Heartbeat, AConnectionThatStaysDownIsReportedAsUnstable) {
  bind();
  DeviceHeartbeatClient::Options options;
  options.client = createHttpClient(6, testing::testTlsConfiguration());
  options.baseUrl = QStringLiteral("https://127.0.0.1:1");
  options.sleeper = &sleeper_;
  DeviceHeartbeatClient client(*service_, storage_, options);
  EXPECT_EQ(outcome(client.sendDeviceHeartbeat(bob())), QStringLiteral("服务端网络连接不稳定，请稍后重试。"));
  EXPECT_EQ(sleeper_.pauses.size(), 2u);
}

}  // namespace
}  // namespace zota
