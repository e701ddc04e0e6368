// The QX service against the fake QX back end over real HTTPS on loopback, with an in-memory keyring.
#pragma once

#include "app/accounts/qx/qx_account_service.h"
#include "app/base/async_latch.h"
#include "app/settings/school_domains.h"
#include "plugins/secure_storage/in_memory_secure_storage.h"
#include "testing/campus/fake_qx_service.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/test_certificate_authority.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zota::testing {

class RecordingSleeper final : public Sleeper {
 public:
  QCoro::Task<void> sleepFor(std::chrono::microseconds duration) override {
    pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    co_return;
  }
  std::vector<std::chrono::milliseconds> pauses;
};

// Another keyring in front: its n-th call (counted from 1) waits until release(), so a test can act while
// the caller waits for the keyring.
class GatedSecureStorage final : public plugins::SecureStorageService {
 public:
  GatedSecureStorage(plugins::SecureStorageService& inner, int heldCall) : inner_(inner), heldCall_(heldCall) {}

  QCoro::Task<std::optional<QString>> read(plugins::SecureStorageOptions options, QString key) override {
    QCoro::Task<void> passing = pass();
    co_await std::move(passing);
    QCoro::Task<std::optional<QString>> reading = inner_.read(options, key);
    const std::optional<QString> value = co_await std::move(reading);
    co_return std::optional<QString>(value);
  }
  QCoro::Task<void> write(plugins::SecureStorageOptions options, QString key, QString value) override {
    QCoro::Task<void> passing = pass();
    co_await std::move(passing);
    QCoro::Task<void> writing = inner_.write(options, key, value);
    co_await std::move(writing);
  }
  QCoro::Task<void> remove(plugins::SecureStorageOptions options, QString key) override {
    QCoro::Task<void> passing = pass();
    co_await std::move(passing);
    QCoro::Task<void> removing = inner_.remove(options, key);
    co_await std::move(removing);
  }

  bool isHolding() const { return holding_; }
  int calls() const { return calls_; }
  void release() { gate_.open(); }

 private:
  QCoro::Task<void> pass() {
    if (++calls_ != heldCall_) co_return;
    holding_ = true;
    co_await gate_.wait();
    holding_ = false;
  }

  plugins::SecureStorageService& inner_;
  int heldCall_;
  int calls_ = 0;
  bool holding_ = false;
  detail::AsyncLatch gate_;
};

class QxServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    qx_.mount(server_);
    service_ = makeService();
    service_->setQxCurrentAccount(QStringLiteral("Bob"));
  }

  QxAccountService::Options serviceOptions() {
    QxAccountService::Options options;
    options.applicationSupportFolder = folder_.path();
    options.baseUrl = server_.baseUrl().toString();
    options.clientFactory = [] { return createHttpClient(6, testTlsConfiguration()); };
    options.clock = &clock_;
    return options;
  }

  std::unique_ptr<QxAccountService> makeService(plugins::SecureStorageService* storage = nullptr) {
    return std::make_unique<QxAccountService>(storage ? *storage : storage_, serviceOptions());
  }

  static QString bob() { return QStringLiteral("bob@") + schoolMailDomain(); }

  // Binds bob on this installation through the fake's challenge and code.
  void bind() {
    const QString id = runTask(service_->requestEmailChallenge(bob()));
    runTask(service_->verifyEmailChallenge(bob(), id, *qx_.codeOf(id)));
    clock_.advance(std::chrono::minutes(10));  // past the resend wait
  }

  std::optional<DeviceIdentityRecord> storedRecord() { return runTask(service_->readDeviceIdentity(bob())); }

  // The error text of a failed task, or "ok".
  template <typename T>
  QString outcome(QCoro::Task<T> task) {
    try {
      runTask(std::move(task));
      return QStringLiteral("ok");
    } catch (const DeviceEnrollmentRequired&) {
      return QStringLiteral("enrollment");
    } catch (const Error& error) {
      return error.text();
    }
  }

  // A keyring call still waiting would resume on the service and stores of this fixture once they are gone.
  void TearDown() override {
    EXPECT_TRUE(waitUntil([this] { return storage_.pendingCalls() == 0; })) << "a keyring call outlives the test";
  }

  FakeClock clock_;
  FakeHttpsServer server_;
  campus::FakeQxService qx_;
  plugins::InMemorySecureStorage storage_;
  QTemporaryDir folder_;
  std::unique_ptr<QxAccountService> service_;
};

}  // namespace zota::testing
