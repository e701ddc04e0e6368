// MailRadarPreferences: the radar settings of the accounts one controller serves (consent, switched on,
// days back) and the radar's saved item list.
//
// The settings follow the account through the versioned remote setting "mail_radar.v1" on the back end;
// the device copy is the sealed account record "radar-preferences" ({"version", "pendingOff", "value"}).
// A switch-off takes effect on the device first and is carried to the account afterwards, even from an
// offline device; a newer remote setting that is on is never overwritten by it (the user is asked again).
// Reads prefer the remote setting except while a switch-off is pending.
//
// The item list is the sealed account record "mail-radar.items.v1" ({"items": [...]}): subjects,
// summaries and codes never lie in the clear. A list found in the plain preference of older versions is
// moved into the record once and removed.
//
// The settings operations run one after another in call order; a failing one does not stop the next.
// UI thread only.
#pragma once

#include "app/assistant/service/assistant_service_client.h"
#include "app/base/json_helpers.h"
#include "app/base/serial_chain.h"
#include "app/mail/radar/mail_radar_item.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace zota {

class AccountRecordStore;
class MailSourceStore;
class PreferencesStore;

inline constexpr char kRadarPreferencesRecord[] = "radar-preferences";
inline constexpr char kRadarItemsRecord[] = "mail-radar.items.v1";
inline constexpr char kRadarConsentVersion[] = "2026-08-14-mail-radar-v2";

struct MailRadarLocalSettings {
  bool consent = false;
  bool enabled = false;
  int days = 30;

  friend bool operator==(const MailRadarLocalSettings&, const MailRadarLocalSettings&) = default;
};

struct VersionedRadarSettings {
  qint64 version = 0;
  MailRadarLocalSettings settings;
};

// 7, 30 or 60.
bool isSupportedRadarRange(qint64 days);
// The first 24 digits of the account digest: the suffix of the radar's per-account device preferences.
QString radarPreferenceSuffix(QStringView account);

Json radarLocalSettingsToJson(const MailRadarLocalSettings& settings);
// FormatError when "days" is not an integer.
MailRadarLocalSettings radarLocalSettingsFromJson(const Json& json);
// The remote setting's answer; FormatError "邮件雷达设置格式不可用。" for one that breaks its rules.
VersionedRadarSettings parseRemoteRadarSetting(const Json& answer);

class MailRadarPreferences {
 public:
  // All must outlive the preferences, or the preferences are disposed before they go.
  MailRadarPreferences(AssistantServiceClient& client, AccountRecordStore& records, PreferencesStore& preferences);

  // The client and stores may go from now on: a step still running, or started later, ends with StateError
  // before it touches them again.
  void dispose() { disposed_ = true; }

  QCoro::Task<MailRadarLocalSettings> readRadarSettings(QString account);
  // FormatError "不支持的雷达范围。" for other days than 7, 30 or 60.
  QCoro::Task<void> setRadarLookbackDays(QString account, int days);
  // Only the switch-off: switching on goes through the mail-source consent (ArgumentError for true).
  QCoro::Task<void> setRadarEnabled(QString account, bool enabled);
  QCoro::Task<void> storeRadarSettings(QString account, MailRadarLocalSettings settings, qint64 version);

  // Empty when there is no record (nor a legacy list), or when the list does not decode; fails with the
  // record store's AccountSyncReadException when the record does not open.
  QCoro::Task<QList<MailRadarItem>> readRadarItems(QString account);
  // StateError "邮件事项保存失败。" when the record is not written.
  QCoro::Task<void> saveRadarItems(QString account, QList<MailRadarItem> items);

  // PUTs the consent for the range, refreshes the store's policy; answers the back end's settings version.
  static QCoro::Task<qint64> putMailSourceConsent(MailSourceStore& store, QString account, int days, Json policy);

  // The last message about a switch-off the account has not received yet.
  const std::optional<QString>& statusText() const { return statusText_; }
  // The last settings read obtained (or created) the remote setting.
  bool isRemoteRefreshed() const { return remoteRefreshed_; }

  // Internal steps, open for the tests.
  QCoro::Task<std::optional<VersionedRadarSettings>> readRemoteRadarSetting(QString account);
  QCoro::Task<VersionedRadarSettings> putRemoteRadarSetting(QString account, qint64 expectedVersion,
                                                            MailRadarLocalSettings settings);
  QCoro::Task<MailRadarLocalSettings> readLocalRadarSettings(QString account);
  QCoro::Task<bool> flushPendingSwitchOff(QString account);

 private:
  QCoro::Task<Json> record(QString account);
  QCoro::Task<void> writeRecord(QString account, Json record);
  QCoro::Task<void> storeSettingsNow(QString account, MailRadarLocalSettings settings, qint64 version);
  QCoro::Task<MailRadarLocalSettings> readPlainSettings(QString account);
  QCoro::Task<MailRadarLocalSettings> readSettingsNow(QString account);
  QCoro::Task<MailRadarLocalSettings> refreshFromRemote(QString account);
  QCoro::Task<VersionedRadarSettings> createRemoteRadarSetting(QString account, MailRadarLocalSettings settings);
  QCoro::Task<void> updateRemoteRadarSettings(QString account, std::function<MailRadarLocalSettings(MailRadarLocalSettings)> change);
  QCoro::Task<void> switchOffNow(QString account);
  void requireLive() const;

  AssistantServiceClient& client_;
  AccountRecordStore& records_;
  PreferencesStore& preferences_;
  std::map<QString, Json> cachedRecords_;
  std::optional<QString> statusText_;
  bool remoteRefreshed_ = false;
  bool disposed_ = false;
  SerialChain serial_;
};

}  // namespace zota
