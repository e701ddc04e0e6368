// The mail-source tests' common ground: the QX service binds bob over real HTTPS on loopback, the fake
// mail source answers on the same server, and a MailSourceStore keeps its map in a real account record
// store under a key the test holds.
#pragma once

#include "app/accounts/qx/qx_test_support.h"
#include "app/base/sealed_record.h"
#include "app/mail/radar/mail_source_store.h"
#include "app/settings/account_record_store.h"
#include "testing/campus/fake_mail_source.h"

#include <chrono>
#include <memory>

namespace zota::testing {

class MailSourceFixture : public QxServiceFixture {
 protected:
  void SetUp() override {
    QxServiceFixture::SetUp();
    mailSource_.mount(server_);
    bind();
    preferences_ = std::make_unique<PreferencesStore>(folder_.filePath(QStringLiteral("preferences.json")));
    runTask(preferences_->setBool(assistantEnabledKey(bob()), true));
    AssistantServiceClient::Options options;
    options.baseUrl = server_.baseUrl().toString();
    options.tls = testTlsConfiguration();
    options.timeouts.standard = std::chrono::milliseconds(1500);
    options.clock = &clock_;
    client_ = std::make_unique<AssistantServiceClient>(*service_, storage_, *preferences_, options);
    records_ = std::make_unique<AccountRecordStore>(folder_.path(), keyProvider());
    store_ = makeStore(*records_);
  }

  // The record key; it fails while failKeys_ is above 0 (one failure per call).
  AccountRecordStore::KeyProvider keyProvider() {
    return [this]() -> QCoro::Task<DataKey> {
      if (failKeys_ > 0) {
        --failKeys_;
        throw StateError(QStringLiteral("keyring locked"));
      }
      co_return DataKey(recordKey_);
    };
  }

  std::unique_ptr<MailSourceStore> makeStore(AccountRecordStore& records) {
    return std::make_unique<MailSourceStore>(*client_, records, [this] { return radarLanguage_; }, &clock_);
  }

  // "code:" and the code of a MailSourceException, the text of any other error, or "ok".
  template <typename T>
  QString sourceOutcome(QCoro::Task<T> task) {
    try {
      runTask(std::move(task));
      return QStringLiteral("ok");
    } catch (const MailSourceException& error) {
      return QStringLiteral("code:") + error.code();
    } catch (const Error& error) {
      return error.text();
    }
  }

  QString radarLanguage_ = QStringLiteral("zh-Hans");
  QByteArray recordKey_ = newRandomAesKey().bytes();
  int failKeys_ = 0;
  campus::FakeMailSource mailSource_{qx_};
  std::unique_ptr<PreferencesStore> preferences_;
  std::unique_ptr<AssistantServiceClient> client_;
  std::unique_ptr<AccountRecordStore> records_;
  std::unique_ptr<MailSourceStore> store_;
};

}  // namespace zota::testing
