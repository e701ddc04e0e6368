// The personal sync client against the fake back end (QX binding and personal sync on one host) over real
// HTTPS on loopback.
#include "app/accounts/qx/personal_sync/personal_sync_client.h"

#include "app/accounts/qx/qx_account_errors.h"
#include "app/accounts/qx/qx_test_support.h"
#include "app/net/http_client.h"
#include "testing/campus/fake_personal_sync_service.h"
#include "testing/dead_object_slot.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::FakeResponse;
using testing::campus::FakePersonalSyncService;
using testing::runTask;

class PersonalSyncClientTest : public testing::QxServiceFixture {
 protected:
  void SetUp() override {
    QxServiceFixture::SetUp();
    sync.mount(server_);
    PersonalSyncClient::Options options;
    options.baseUrl = server_.baseUrl().toString();
    options.client = createHttpClient(6, testing::testTlsConfiguration());
    client = std::make_unique<PersonalSyncClient>(*service_, storage_, options);
  }
  void bindWithSync() {
    bind();
    runTask(service_->setQxSyncEnabled(bob(), true));
    ASSERT_TRUE(service_->isCloudSyncEnabled(bob()));
  }
  template <typename T>
  QString failure(QCoro::Task<T> task) {
    try {
      runTask(std::move(task));
      return QStringLiteral("ok");
    } catch (const DeviceEnrollmentRequired&) {
      return QStringLiteral("enrollment");
    } catch (const PersonalSyncConflict&) {
      return QStringLiteral("conflict");
    } catch (const PersonalSyncEpochMismatch&) {
      return QStringLiteral("epoch");
    } catch (const Error& error) {
      return error.text();
    }
  }
  static Json habitDocument(const char* value) {
    return Json{{"habit:app.appearance.theme_mode", {{"value", value}, {"source", "explicit"}}}};
  }

  FakePersonalSyncService sync{qx_};
  std::unique_ptr<PersonalSyncClient> client;
};

TEST_F(PersonalSyncClientTest, EnsureReadAndWriteWithVersionsEpochsAndConflicts) {
  // Without the multi-device flag nothing is sent.
  EXPECT_EQ(failure(client->ensure(bob())), QStringLiteral("enrollment"));
  EXPECT_EQ(sync.requestCount(FakePersonalSyncService::ensurePath), 0);
  bindWithSync();

  const PersonalSyncStatus status = runTask(client->ensure(bob()));
  EXPECT_TRUE(status.enabled);
  EXPECT_EQ(status.epoch, 1);
  const PersonalSyncSnapshot empty = runTask(client->read(bob(), 1));
  EXPECT_EQ(empty.version, 0);
  EXPECT_EQ(empty.value, Json::object());
  EXPECT_EQ(runTask(client->write(bob(), 1, 0, habitDocument("dark"))), 1);
  const PersonalSyncSnapshot written = runTask(client->read(bob(), 1));
  EXPECT_EQ(written.version, 1);
  EXPECT_EQ(written.value, habitDocument("dark"));
  testing::FakeHttpRequest put;
  for (const testing::FakeHttpRequest& request : server_.requestsTo(FakePersonalSyncService::dataPath))
    if (request.method == "PUT") put = request;
  EXPECT_EQ(Json::parse(put.body.toStdString())["expected_version"], 0);
  EXPECT_EQ(put.header("content-type"), "application/json");
  EXPECT_TRUE(put.header("authorization").startsWith("Bearer "));

  // A stale version is a conflict; another epoch (the server was reset) a mismatch.
  EXPECT_EQ(failure(client->write(bob(), 1, 0, habitDocument("light"))), QStringLiteral("conflict"));
  sync.reset(bob());
  EXPECT_EQ(failure(client->read(bob(), 1)), QStringLiteral("epoch"));
  EXPECT_EQ(failure(client->write(bob(), 1, 1, habitDocument("light"))), QStringLiteral("epoch"));
  EXPECT_EQ(runTask(client->ensure(bob())).epoch, 2);
}

TEST_F(PersonalSyncClientTest, AnswersAreCheckedAndRefusalsNamed) {
  bindWithSync();
  runTask(client->ensure(bob()));
  const QString ensure = FakePersonalSyncService::ensurePath;
  const QString data = FakePersonalSyncService::dataPath;
  const auto body = [](const char* json) { return FakeResponse::json(QByteArray(json)); };
  // A body of exactly the limit is read; one byte more is refused.
  const QByteArray padding = QByteArray("{\"enabled\":true,\"epoch\":1,\"pad\":\"");
  QByteArray atLimit = padding + QByteArray(PersonalSyncClient::kMaxResponseBytes - padding.size() - 2, 'x') + "\"}";
  QByteArray overLimit = padding + QByteArray(PersonalSyncClient::kMaxResponseBytes - padding.size() - 1, 'x') + "\"}";
  struct Row {
    const char* what;
    QString path;
    FakeResponse answer;
    QString expected;
  } rows[] = {
      {"ensure at the size limit", ensure, FakeResponse::json(atLimit).withFraming(FakeResponse::Framing::Chunked), "ok"},
      {"one byte over", ensure, FakeResponse::json(overLimit).withFraming(FakeResponse::Framing::Chunked),
       "Sync response too large"},
      {"ensure without a flag", ensure, body(R"({"epoch":1})"), "Invalid sync control"},
      {"a negative epoch", ensure, body(R"({"enabled":true,"epoch":-1})"), "Invalid sync control"},
      {"a list", ensure, body("[]"), "Invalid JSON"},
      {"broken UTF-8", ensure, FakeResponse::json(QByteArray("{\"enabled\":true,\"epoch\":1,\"x\":\"\xff\"}")), "Invalid JSON"},
      {"a redirect", ensure, FakeResponse::redirect(302, "/elsewhere"), "Personal sync unavailable"},
      {"a server error", ensure, FakeResponse(503), "Personal sync unavailable"},
      {"a snapshot of another epoch", data, body(R"({"epoch":7,"version":0,"value":{}})"), "Invalid sync snapshot"},
      {"a snapshot without a version", data, body(R"({"epoch":1,"value":{}})"), "Invalid sync snapshot"},
      {"an unknown member", data, body(R"({"epoch":1,"version":3,"value":{"colour":"red"}})"),
       "Unknown personal settings fields"},
  };
  for (Row& row : rows) {
    sync.queueAnswer(row.path, row.answer);
    const QString got = row.path == ensure ? failure(client->ensure(bob())) : failure(client->read(bob(), 1));
    EXPECT_EQ(got, row.expected) << row.what;
  }
  sync.queueAnswer(data, body(R"({"epoch":1,"version":5})"));
  EXPECT_EQ(failure(client->write(bob(), 1, 0, Json::object())), QStringLiteral("Invalid sync receipt"));
  // A document that does not normalise is never sent.
  const int writes = sync.requestCount(data);
  EXPECT_EQ(failure(client->write(bob(), 1, 0, Json{{"colour", "red"}})), QStringLiteral("Unknown personal settings fields"));
  EXPECT_EQ(sync.requestCount(data), writes);
}

TEST_F(PersonalSyncClientTest, ARevokedTokenIsDroppedBeforeTheRefusal) {
  bindWithSync();
  runTask(client->ensure(bob()));
  const std::optional<DeviceIdentityRecord> before = storedRecord();
  ASSERT_TRUE(before && before->deviceToken);
  qx_.revokeToken(*before->deviceToken);
  EXPECT_EQ(failure(client->ensure(bob())), QStringLiteral("Personal sync unavailable"));
  const std::optional<DeviceIdentityRecord> after = storedRecord();
  EXPECT_FALSE(after && after->deviceToken == before->deviceToken);
}

// The app's teardown destroys the client while an exchange waits for the device token (a status refresh)
// or for a refused answer: the exchange ends without touching the dead client.
TEST_F(PersonalSyncClientTest, AnExchangeThatOutlivesTheClientEndsWithoutIt) {
  using namespace std::chrono_literals;
  bindWithSync();
  struct Row {
    const char* wait;
    bool tokenRefresh;  // else the ensure answer, a refusal
  };
  for (const Row row : {Row{"the device token", true}, Row{"a refused answer", false}}) {
    SCOPED_TRACE(row.wait);
    const QString path = row.tokenRefresh ? testing::campus::FakeQxService::statusPath : FakePersonalSyncService::ensurePath;
    const auto requests = [&] { return row.tokenRefresh ? qx_.requestCount(path) : sync.requestCount(path); };
    if (row.tokenRefresh) {
      qx_.queueAnswer(path, FakeResponse::json(QByteArray(R"({"bound":true,"cloud_sync_enabled":true,"email":")") +
                                               bob().toUtf8() + "\"}")
                                .withHeadersDelay(300ms));
    } else {
      sync.queueAnswer(path, FakeResponse(401).withHeadersDelay(300ms));
    }
    const int before = requests();
    PersonalSyncClient::Options options;
    options.baseUrl = server_.baseUrl().toString();
    options.client = createHttpClient(6, testing::testTlsConfiguration());
    testing::DeadObjectSlot<PersonalSyncClient> dead;
    dead.emplace(*service_, storage_, options);
    QCoro::Task<PersonalSyncStatus> ensuring = dead->ensure(bob());
    ASSERT_TRUE(testing::waitUntil([&] { return requests() > before; }));
    dead.destroy();
    EXPECT_EQ(failure(std::move(ensuring)), QStringLiteral("Personal sync client disposed"));
  }
}

}  // namespace
}  // namespace zota
