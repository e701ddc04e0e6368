// The community clients against the back end's community route set over real HTTPS on loopback, with bob
// bound through the fake QX service (tokens from its device list) and a keyring the test picks.
#pragma once

#include "app/accounts/qx/qx_test_support.h"
#include "app/community/client/community_client.h"
#include "app/net/http_error.h"
#include "testing/campus/fake_community_service.h"

#include <QObject>

#include <functional>

namespace zota::testing {

class CommunityFixture : public QxServiceFixture {
 protected:
  void SetUp() override {
    QxServiceFixture::SetUp();
    community_.mount(server_);
  }

  plugins::SecureStorageService& keyring() { return keyring_ ? *keyring_ : storage_; }

  void bindBob() {
    service_->setQxCurrentAccount(bob());
    bind();
  }

  QString storedToken() {
    const std::optional<DeviceIdentityRecord> record = storedRecord();
    return record && record->deviceToken ? *record->deviceToken : QString();
  }

  // Another device's token for bob, stored here as if a concurrent binding had just replaced ours.
  void replaceStoredToken() {
    const QString token = qx_.addOtherDevice(bob(), QStringLiteral("windows"));
    const std::optional<DeviceIdentityRecord> record = storedRecord();
    runTask(service_->writeDeviceIdentity(bob(), DeviceIdentityRecord{record->installationId, token}));
  }

  // Runs `step` once, when the server has received the request to `path` (before it answers).
  void onFirstRequestTo(const QString& path, std::function<void()> step) {
    auto done = std::make_shared<bool>(false);
    QObject::connect(&server_, &FakeHttpsServer::requestReceived, &server_,
                     [path, step, done](const FakeHttpRequest& request) {
                       if (*done || request.path != path) return;
                       *done = true;
                       step();
                     });
  }

  CommunityClient::Options communityOptions() {
    CommunityClient::Options options;
    options.client = createHttpClient(6, testTlsConfiguration());
    options.baseUrl = server_.baseUrl().toString();
    options.qx = service_.get();
    return options;
  }

  TeacherReviewClient::Options teacherOptions() {
    TeacherReviewClient::Options options;
    options.client = createHttpClient(6, testTlsConfiguration());
    options.baseUrl = server_.baseUrl().toString();
    options.qx = service_.get();
    options.sleeper = &sleeper_;
    return options;
  }

  int requestsTo(const QString& path) const { return int(server_.requestsTo(path).size()); }

  plugins::SecureStorageService* keyring_ = nullptr;
  campus::FakeCommunityService community_{qx_};
  RecordingSleeper sleeper_;
};

// The text and status of a CommunityException, the text of another Error, or "ok".
template <typename T>
std::pair<int, QString> communityOutcome(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
    return {0, QStringLiteral("ok")};
  } catch (const CommunityException& error) {
    return {error.status(), error.text()};
  } catch (const DeviceEnrollmentRequired&) {
    return {-1, QStringLiteral("enrollment")};
  } catch (const Error& error) {
    return {-1, error.text()};
  }
}

}  // namespace zota::testing
