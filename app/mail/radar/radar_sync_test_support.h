// The radar sync tests' common ground: devices of one account, each with its own assistant client (and so
// its own digest memory), preferences, sealed record store, mail-source store and radar preferences, all
// talking to one fake back end over real HTTPS on loopback. A device stands in for the radar controller
// as the owner of the items, the snapshot version and the refusal handling.
#pragma once

#include "app/mail/radar/mail_radar_preferences.h"
#include "app/mail/radar/mail_source_test_support.h"
#include "app/mail/radar/radar_snapshot_sync.h"
#include "testing/campus/fake_radar_sync.h"

#include <QDir>

#include <memory>
#include <vector>

namespace zota::testing {

class RadarDevice final : public RadarSyncOwner {
 public:
  RadarDevice(const QString& folder, QxAccountService& qx, plugins::SecureStorageService& storage,
              AssistantServiceClient::Options options, QByteArray recordKey, QString account)
      : account_(std::move(account)), recordKey_(std::move(recordKey)) {
    QDir().mkpath(folder);
    preferences = std::make_unique<PreferencesStore>(folder + QStringLiteral("/preferences.json"));
    runTask(preferences->setBool(assistantEnabledKey(account_), true));
    client = std::make_unique<AssistantServiceClient>(qx, storage, *preferences, options);
    records = std::make_unique<AccountRecordStore>(folder, [this]() -> QCoro::Task<DataKey> { co_return DataKey(recordKey_); });
    source = std::make_unique<MailSourceStore>(*client, *records, [] { return QStringLiteral("zh-Hans"); }, options.clock);
    radarPreferences = std::make_unique<MailRadarPreferences>(*client, *records, *preferences);
  }

  QString radarAccount() const override { return account_; }
  const QList<MailRadarItem>& radarItems() const override { return items; }
  qint64 snapshotVersion() const override { return version; }
  void setSnapshotVersion(qint64 value) override { version = value; }
  bool hasRadarConsent() const override { return consent; }
  AssistantServiceClient* radarClient() const override { return client.get(); }
  MailSourceStore& mailSourceStore() const override { return *source; }
  QCoro::Task<void> storeRadarItems(QList<MailRadarItem> list) override {
    QCoro::Task<void> saving = radarPreferences->saveRadarItems(account_, list);
    co_await std::move(saving);
    items = std::move(list);
    ++saves;
  }
  void setRadarStatusText(std::optional<QString> text) override { statusText = std::move(text); }
  QCoro::Task<void> handleRadarAccessRefusal(bool policyOutdated) override {
    refusals.push_back(policyOutdated);
    co_return;
  }

  std::unique_ptr<PreferencesStore> preferences;
  std::unique_ptr<AssistantServiceClient> client;
  std::unique_ptr<AccountRecordStore> records;
  std::unique_ptr<MailSourceStore> source;
  std::unique_ptr<MailRadarPreferences> radarPreferences;
  QList<MailRadarItem> items;
  qint64 version = 0;
  bool consent = true;
  int saves = 0;
  std::optional<QString> statusText;
  std::vector<bool> refusals;

 private:
  QString account_;
  QByteArray recordKey_;
};

class RadarSyncFixture : public MailSourceFixture {
 protected:
  void SetUp() override {
    MailSourceFixture::SetUp();
    radarSync_.mount(server_);
  }

  // A new device of bob with the mail-source policy read (consent current).
  RadarDevice& addDevice() {
    AssistantServiceClient::Options options;
    options.baseUrl = server_.baseUrl().toString();
    options.tls = testTlsConfiguration();
    // The client's own time limit: no case here stalls, and a 1,000-item patch needs more than a second on
    // a loaded machine.
    options.clock = &clock_;
    const QString folder = folder_.filePath(QStringLiteral("device-%1").arg(devices_.size() + 1));
    devices_.push_back(std::make_unique<RadarDevice>(folder, *service_, storage_, options, recordKey_, bob()));
    RadarDevice& device = *devices_.back();
    runTask(device.source->refreshMailSourcePolicy(bob()));
    return device;
  }

  // An analysed item received `daysAgo` days before now.
  MailRadarItem syncItem(const QString& key, int daysAgo = 1) const {
    MailRadarItem item;
    item.key = key;
    item.uid = 1;
    item.mailboxUidValidity = 7;
    item.subject = QStringLiteral("Subject ") + key;
    item.sender = QStringLiteral("Office <office@school.example>");
    item.receivedAt = clock_.now() - std::chrono::days(daysAgo);
    item.analyzedAt = clock_.now() - std::chrono::hours(1);
    item.summaryZh = QStringLiteral("摘要 ") + key;
    return item;
  }

  static QStringList keysOf(const QList<MailRadarItem>& items) {
    QStringList keys;
    for (const MailRadarItem& item : items) keys.append(item.key);
    keys.sort();
    return keys;
  }
  static QStringList keysOf(const campus::RadarSyncJson& items) {
    QStringList keys;
    for (const campus::RadarSyncJson& item : items) keys.append(QString::fromStdString(item.value("key", std::string())));
    keys.sort();
    return keys;
  }

  campus::FakeRadarSync radarSync_{qx_};
  std::vector<std::unique_ptr<RadarDevice>> devices_;
};

}  // namespace zota::testing
