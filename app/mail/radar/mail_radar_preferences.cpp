/*
 * Keeps the radar's consent, switch and day range in step between a versioned setting on the back
 * end and a sealed record on the device. Reading the settings, changing the range and switching
 * off each queue a step on serial_; changes go out as a PUT that names the version last read, and
 * the back end's answer is what gets stored. The version kept in the record later tells
 * flushPendingSwitchOff whether the account's setting has moved on since the switch-off. Settings
 * fall back from the remote setting to the record and then to plain preferences. The item list
 * lives in a record of its own and does not pass through serial_.
 */
#include "app/mail/radar/mail_radar_preferences.h"

#include "app/base/account_id.h"
#include "app/base/preferences_store.h"
#include "app/mail/radar/mail_source_store.h"
#include "app/settings/account_record_store.h"

namespace zota {
namespace {

const QString kSettingPath = QStringLiteral("/v1/settings/mail_radar.v1");
constexpr char16_t kSettingFormatText[] = u"邮件雷达设置格式不可用。";
// Shown while a switch-off could not be delivered and will be tried again; the next text is for
// one held back until the user repeats the choice.
constexpr char16_t kWaitingText[] = u"本机已停止，账号停用等待联网同步。";
constexpr char16_t kChooseAgainText[] = u"本机已停止，其他设备更新过雷达设置，请再次选择不使用以确认账号停用。";

// Another device wrote the remote setting first.
class RemoteSettingConflict : public Error {
 public:
  // A type of its own lets callers catch a 409 alone and leave other failures to pass through.
  RemoteSettingConflict() : Error(QStringLiteral("Remote radar setting conflict")) {}
};

QString plainKey(const char* prefix, const QString& account) {
  return QString::fromLatin1(prefix) + radarPreferenceSuffix(account);
}

// A missing key or a value that is not a boolean counts as false, so a damaged record can never
// grant consent or switch the radar on.
bool isTrue(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// 0 stands for "no remote setting seen". Remote versions start at 1, so 0 never matches an
// existing setting.
qint64 recordVersion(const Json& record) {
  const auto found = record.find("version");
  return found != record.end() && found->is_number_integer() ? found->get<qint64>() : 0;
}

// Without consent, enabled goes out as false and consent_version as null, whatever
// settings.enabled holds. With consent, switched off and 30 days at version 4, the body carries
// expected_version 4, enabled false, lookback_days 30 and the current consent version.
Json settingBody(qint64 expectedVersion, const MailRadarLocalSettings& settings) {
  return Json{{"expected_version", expectedVersion},
              {"value",
               {{"schema_version", 1},
                {"enabled", settings.consent && settings.enabled},
                {"lookback_days", settings.days},
                {"consent_version", settings.consent ? Json(kRadarConsentVersion) : Json()}}}};
}

}  // namespace

bool isSupportedRadarRange(qint64 days) { return days == 7 || days == 30 || days == 60; }

QString radarPreferenceSuffix(QStringView account) { return accountDigest(account).left(24); }

Json radarLocalSettingsToJson(const MailRadarLocalSettings& settings) {
  return Json{{"consent", settings.consent}, {"enabled", settings.enabled}, {"days", settings.days}};
}

// Only "days" is mandatory. A stored enabled without consent is dropped, which keeps the rule that
// the radar is never on without consent.
MailRadarLocalSettings radarLocalSettingsFromJson(const Json& json) {
  const auto days = json.find("days");
  if (!json.is_object() || days == json.end() || !days->is_number_integer()) {
    throw FormatError(QStringLiteral("Invalid radar settings"));
  }
  MailRadarLocalSettings settings;
  settings.consent = isTrue(json, "consent");
  settings.enabled = settings.consent && isTrue(json, "enabled");
  settings.days = int(days->get<qint64>());
  return settings;
}

VersionedRadarSettings parseRemoteRadarSetting(const Json& answer) {
  // fail() throws, so the lines after each check may dereference the iterators it covered.
  const auto fail = [] { throw FormatError(QString::fromUtf16(kSettingFormatText)); };
  const auto version = answer.find("version");
  const auto value = answer.find("value");
  // Refusing versions below 1 keeps 0 free as the expected version for creating the setting.
  if (version == answer.end() || !version->is_number_integer() || version->get<qint64>() < 1) fail();
  if (value == answer.end() || !value->is_object()) fail();
  const auto schema = value->find("schema_version");
  const auto enabled = value->find("enabled");
  const auto days = value->find("lookback_days");
  const auto consent = value->find("consent_version");
  if (schema == value->end() || !schema->is_number_integer() || schema->get<qint64>() != 1) fail();
  if (enabled == value->end() || !enabled->is_boolean()) fail();
  // The range is checked on the 64-bit value, before the narrowing to int further down: 4294967326
  // is refused here, whereas cast first it would usually pass as 30.
  if (days == value->end() || !days->is_number_integer() || !isSupportedRadarRange(days->get<qint64>())) fail();
  if (consent != value->end() && !consent->is_string() && !consent->is_null()) fail();
  VersionedRadarSettings read;
  read.version = version->get<qint64>();
  // A missing, null or different consent version is valid input but means no consent to the
  // current terms, and that switches the radar off too: enabled true with consent_version null
  // reads as consent false, enabled false.
  read.settings.consent =
      consent != value->end() && consent->is_string() && consent->get_ref<const std::string&>() == kRadarConsentVersion;
  read.settings.enabled = read.settings.consent && enabled->get<bool>();
  read.settings.days = int(days->get<qint64>());
  return read;
}

MailRadarPreferences::MailRadarPreferences(AssistantServiceClient& client, AccountRecordStore& records,
                                           PreferencesStore& preferences)
    : client_(client), records_(records), preferences_(preferences) {}

void MailRadarPreferences::requireLive() const {
  if (disposed_) throw StateError(QStringLiteral("Mail radar preferences disposed"));
}

QCoro::Task<Json> MailRadarPreferences::record(QString account) {
  requireLive();
  // The cache key is the normalised account, so spellings that normalise alike share one entry,
  // while the store receives the account as given.
  const QString key = normalizeAccountId(account);
  const auto cached = cachedRecords_.find(key);
  if (cached != cachedRecords_.end()) {
    Json copy = cached->second;  // a returned lvalue would be moved out of the cache
    co_return copy;
  }
  QCoro::Task<std::optional<Json>> reading = records_.readAccountRecord(account, QString::fromLatin1(kRadarPreferencesRecord));
  const std::optional<Json> stored = co_await std::move(reading);
  // A missing record and one that is not an object both become an empty object: version 0, nothing
  // pending, and no value, which sends readLocalRadarSettings on to the plain preferences.
  Json value = stored && stored->is_object() ? *stored : Json::object();
  cachedRecords_[key] = value;
  co_return value;
}

QCoro::Task<void> MailRadarPreferences::writeRecord(QString account, Json value) {
  requireLive();
  QCoro::Task<void> writing = records_.writeAccountRecord(account, QString::fromLatin1(kRadarPreferencesRecord), value);
  co_await std::move(writing);
  // The cache changes only after the store has accepted the write. If the write throws, later
  // reads still see the previous value.
  cachedRecords_[normalizeAccountId(account)] = std::move(value);
}

QCoro::Task<std::optional<VersionedRadarSettings>> MailRadarPreferences::readRemoteRadarSetting(QString account) {
  requireLive();
  AssistantServiceClient* sender = &client_;
  AssistantServiceClient::AuthorisedRequest request = [sender](QString token) {
    return sender->sendAssistantJsonRequest("GET", kSettingPath, std::move(token), std::nullopt, true);
  };
  QCoro::Task<AssistantHttpResponse> sending = client_.withAssistantDeviceToken(account, std::move(request));
  const AssistantHttpResponse response = co_await std::move(sending);
  // Must come before the status check: 404 means the account has no setting yet, which callers
  // answer with expected version 0, not with an error.
  if (response.status == 404) co_return std::nullopt;
  checkAssistantStatus(response, QStringLiteral("读取邮件雷达设置"));
  co_return parseRemoteRadarSetting(requireJsonObject(response.body));
}

QCoro::Task<VersionedRadarSettings> MailRadarPreferences::putRemoteRadarSetting(QString account, qint64 expectedVersion,
                                                                               MailRadarLocalSettings settings) {
  requireLive();
  AssistantServiceClient* sender = &client_;
  const Json body = settingBody(expectedVersion, settings);
  // The request holds its own copy of the body and a pointer to the client, so it does not lean on
  // this coroutine's locals.
  AssistantServiceClient::AuthorisedRequest request = [sender, body](QString token) {
    return sender->sendAssistantJsonRequest("PUT", kSettingPath, std::move(token), body, true);
  };
  QCoro::Task<AssistantHttpResponse> sending = client_.withAssistantDeviceToken(account, std::move(request));
  const AssistantHttpResponse response = co_await std::move(sending);
  // Tested ahead of the general status check so that a lost version race stays distinguishable
  // from other refusals.
  if (response.status == 409) throw RemoteSettingConflict();
  checkAssistantStatus(response, QStringLiteral("保存邮件雷达设置"));
  co_return parseRemoteRadarSetting(requireJsonObject(response.body));
}

QCoro::Task<MailRadarLocalSettings> MailRadarPreferences::readPlainSettings(QString account) {
  requireLive();
  MailRadarLocalSettings settings;
  // An absent preference compares unequal to the text, so no stored consent reads as no consent.
  settings.consent = preferences_.readText(plainKey("mail_radar_consent_", account)) ==
                     QString::fromLatin1(kRadarConsentVersion);
  const QString daysKey = plainKey("mail_radar_lookback_days_", account);
  const std::optional<qint64> stored = preferences_.readInt(daysKey);
  if (stored && isSupportedRadarRange(*stored)) {
    settings.days = int(*stored);
  } else {
    // No stored range gives 30. An unsupported one goes to 30 up to and including 60, and to 60
    // above it: 14 and 45 become 30, 90 becomes 60.
    settings.days = !stored || *stored < 61 ? 30 : 60;
    // A range older versions offered is written back as the one it now reads as.
    if (stored) {
      QCoro::Task<void> writing = preferences_.setInt(daysKey, settings.days);
      co_await std::move(writing);
      // The stores may have gone while the write was awaited, and preferences_ is read again just
      // below.
      requireLive();
    }
  }
  // With consent but no stored switch the radar counts as on; without consent the switch is not
  // looked at.
  settings.enabled = settings.consent && preferences_.readBool(plainKey("mail_radar_enabled_", account)).value_or(true);
  co_return settings;
}

// The record wins as soon as it holds a value object. Settings taken from the plain preferences
// are returned without being written to the record here.
QCoro::Task<MailRadarLocalSettings> MailRadarPreferences::readLocalRadarSettings(QString account) {
  QCoro::Task<Json> reading = record(account);
  const Json current = co_await std::move(reading);
  const auto value = current.find("value");
  if (value != current.end() && value->is_object()) co_return radarLocalSettingsFromJson(*value);
  QCoro::Task<MailRadarLocalSettings> plain = readPlainSettings(account);
  const MailRadarLocalSettings settings = co_await std::move(plain);
  co_return settings;
}

QCoro::Task<void> MailRadarPreferences::storeSettingsNow(QString account, MailRadarLocalSettings settings,
                                                         qint64 version) {
  // The record is replaced whole, which also sets pendingOff back to false. flushPendingSwitchOff
  // therefore calls this only once its PUT has been answered.
  QCoro::Task<void> writing =
      writeRecord(account, Json{{"version", version}, {"pendingOff", false}, {"value", radarLocalSettingsToJson(settings)}});
  co_await std::move(writing);
}

QCoro::Task<void> MailRadarPreferences::storeRadarSettings(QString account, MailRadarLocalSettings settings,
                                                           qint64 version) {
  // This is the queued entrance. Steps already running on serial_ call storeSettingsNow directly,
  // because a run queued behind the one that awaits it could not start.
  QCoro::Task<void> queued = serial_.run([this, account, settings, version] { return storeSettingsNow(account, settings, version); });
  co_await std::move(queued);
}

// True means nothing is waiting any more, so the remote setting may be read and stored. False
// tells readSettingsNow to stay with the device copy, since storing the remote setting would wipe
// the pending switch-off.
QCoro::Task<bool> MailRadarPreferences::flushPendingSwitchOff(QString account) {
  QCoro::Task<Json> reading = record(account);
  const Json current = co_await std::move(reading);
  if (!isTrue(current, "pendingOff")) co_return true;
  try {
    QCoro::Task<std::optional<VersionedRadarSettings>> fetching = readRemoteRadarSetting(account);
    const std::optional<VersionedRadarSettings> remote = co_await std::move(fetching);
    // Only a setting that is on and has another version stops the switch-off. With 3 in the
    // record, a remote 5 that is on leaves pendingOff set and asks the user; a remote 5 that is
    // already off goes on to the PUT.
    if (remote && remote->settings.enabled && remote->version != recordVersion(current)) {
      statusText_ = QString::fromUtf16(kChooseAgainText);
      co_return false;
    }
    const auto value = current.find("value");
    const MailRadarLocalSettings wanted =
        value != current.end() && value->is_object() ? radarLocalSettingsFromJson(*value) : MailRadarLocalSettings{};
    // The PUT names the version just fetched, so a change slipping in between the two requests
    // gives a 409. That lands in the handler below, leaves pendingOff set, and the next read looks
    // again.
    QCoro::Task<VersionedRadarSettings> putting = putRemoteRadarSetting(account, remote ? remote->version : 0, wanted);
    const VersionedRadarSettings answer = co_await std::move(putting);
    // Storing the answer records the new version, against which the next switch-off will be
    // compared.
    QCoro::Task<void> storing = storeSettingsNow(account, answer.settings, answer.version);
    co_await std::move(storing);
    statusText_.reset();
    co_return true;
  } catch (...) {
    // Offline or refused: the device stays off and every later read tries again.
  }
  statusText_ = QString::fromUtf16(kWaitingText);
  co_return false;
}

QCoro::Task<VersionedRadarSettings> MailRadarPreferences::createRemoteRadarSetting(QString account,
                                                                                  MailRadarLocalSettings settings) {
  std::optional<VersionedRadarSettings> created;
  try {
    // Expected version 0 asks for a creation, so a setting that has appeared in the meantime is
    // reported as a conflict and not overwritten.
    QCoro::Task<VersionedRadarSettings> creating = putRemoteRadarSetting(account, 0, settings);
    created = co_await std::move(creating);
  } catch (const RemoteSettingConflict&) {
  }
  // The second read sits after the handler because co_await is not allowed inside a catch block.
  if (!created) {
    // Another device created it first: take that one.
    QCoro::Task<std::optional<VersionedRadarSettings>> again = readRemoteRadarSetting(account);
    created = co_await std::move(again);
    // The setting was there for the PUT but gone for the GET. readSettingsNow catches this and
    // falls back to the device copy.
    if (!created) throw RemoteSettingConflict();
  }
  co_return *created;
}

QCoro::Task<MailRadarLocalSettings> MailRadarPreferences::refreshFromRemote(QString account) {
  QCoro::Task<std::optional<VersionedRadarSettings>> fetching = readRemoteRadarSetting(account);
  std::optional<VersionedRadarSettings> remote = co_await std::move(fetching);
  if (!remote) {
    QCoro::Task<MailRadarLocalSettings> local = readLocalRadarSettings(account);
    const MailRadarLocalSettings settings = co_await std::move(local);
    // Without consent nothing is created on the account and nothing is stored. remoteRefreshed_
    // stays false although the back end did answer.
    if (!settings.consent) co_return settings;
    QCoro::Task<VersionedRadarSettings> creating = createRemoteRadarSetting(account, settings);
    remote = co_await std::move(creating);
  }
  // Overwriting the record is acceptable here because readSettingsNow comes this way only after
  // the flush reported nothing pending.
  QCoro::Task<void> storing = storeSettingsNow(account, remote->settings, remote->version);
  co_await std::move(storing);
  statusText_.reset();
  remoteRefreshed_ = true;
  co_return remote->settings;
}

QCoro::Task<MailRadarLocalSettings> MailRadarPreferences::readSettingsNow(QString account) {
  // Cleared first, so a waiting switch-off or a failed refresh leaves it false; refreshFromRemote
  // sets it as its last step.
  remoteRefreshed_ = false;
  QCoro::Task<bool> flushing = flushPendingSwitchOff(account);
  const bool flushed = co_await std::move(flushing);
  std::optional<MailRadarLocalSettings> read;
  if (flushed) {
    try {
      QCoro::Task<MailRadarLocalSettings> refreshing = refreshFromRemote(account);
      read = co_await std::move(refreshing);
    } catch (...) {
      // The device copy stands in while the back end cannot be read.
    }
  }
  if (read) co_return *read;
  // After dispose() the handlers above swallow the StateError, but this read goes through
  // record(), which raises it again for the caller.
  QCoro::Task<MailRadarLocalSettings> local = readLocalRadarSettings(account);
  const MailRadarLocalSettings settings = co_await std::move(local);
  co_return settings;
}

QCoro::Task<MailRadarLocalSettings> MailRadarPreferences::readRadarSettings(QString account) {
  QCoro::Task<MailRadarLocalSettings> queued = serial_.run([this, account] { return readSettingsNow(account); });
  const MailRadarLocalSettings settings = co_await std::move(queued);
  co_return settings;
}

QCoro::Task<void> MailRadarPreferences::updateRemoteRadarSettings(
    QString account, std::function<MailRadarLocalSettings(MailRadarLocalSettings)> change) {
  // The second pass starts from a fresh GET and applies the change to that. If 60 days is sent
  // against version 4 while another device writes version 5, the 409 leads to a new PUT against 5
  // that keeps the other device's remaining fields.
  for (int attempt = 0; attempt < 2; ++attempt) {
    QCoro::Task<std::optional<VersionedRadarSettings>> fetching = readRemoteRadarSetting(account);
    const std::optional<VersionedRadarSettings> remote = co_await std::move(fetching);
    MailRadarLocalSettings base;
    if (remote) {
      base = remote->settings;
    } else {
      QCoro::Task<MailRadarLocalSettings> plain = readPlainSettings(account);
      base = co_await std::move(plain);
    }
    std::optional<VersionedRadarSettings> answer;
    try {
      // Only a conflict is retried. Any other failure leaves the loop with nothing stored, so
      // unlike a switch-off, a new range does not take hold on an offline device.
      QCoro::Task<VersionedRadarSettings> putting = putRemoteRadarSetting(account, remote ? remote->version : 0, change(base));
      answer = co_await std::move(putting);
    } catch (const RemoteSettingConflict&) {
    }
    if (!answer) continue;
    QCoro::Task<void> storing = storeSettingsNow(account, answer->settings, answer->version);
    co_await std::move(storing);
    statusText_.reset();
    co_return;
  }
  throw FormatError(QStringLiteral("邮件雷达设置已在其他设备修改，请重试。"));
}

QCoro::Task<void> MailRadarPreferences::setRadarLookbackDays(QString account, int days) {
  if (!isSupportedRadarRange(days)) throw FormatError(QStringLiteral("不支持的雷达范围。"));
  // The callbacks capture by value, since the queued step may run later and the change may be
  // applied twice.
  QCoro::Task<void> queued = serial_.run([this, account, days] {
    return updateRemoteRadarSettings(account, [days](MailRadarLocalSettings settings) {
      settings.days = days;
      return settings;
    });
  });
  co_await std::move(queued);
}

QCoro::Task<void> MailRadarPreferences::switchOffNow(QString account) {
  QCoro::Task<MailRadarLocalSettings> local = readLocalRadarSettings(account);
  const MailRadarLocalSettings settings = co_await std::move(local);
  QCoro::Task<Json> reading = record(account);
  const Json current = co_await std::move(reading);
  // Consent and range are kept; only the switch changes.
  const Json value = radarLocalSettingsToJson({settings.consent, false, settings.days});
  // Written before any request, so the device is off even if the back end cannot be reached. If
  // this write itself fails, the error reaches the caller and nothing is sent.
  QCoro::Task<void> writing =
      writeRecord(account, Json{{"version", recordVersion(current)}, {"pendingOff", true}, {"value", value}});
  co_await std::move(writing);
  try {
    QCoro::Task<std::optional<VersionedRadarSettings>> fetching = readRemoteRadarSetting(account);
    const std::optional<VersionedRadarSettings> remote = co_await std::move(fetching);
    // The user has just decided, so the version the account has now is taken as known. With 3 in
    // the record and 5 on the back end, the record moves to 5 and the flush below goes through;
    // offline it stays at 3, and a later flush that finds 5 switched on asks again.
    QCoro::Task<void> rewriting = writeRecord(
        account, Json{{"version", remote ? remote->version : 0}, {"pendingOff", true}, {"value", value}});
    co_await std::move(rewriting);
  } catch (...) {
    // The device is off already; the account follows when the back end answers.
  }
  // The result is not needed: when the account did not follow, statusText_ says why and pendingOff
  // remains for the next read.
  QCoro::Task<bool> flushing = flushPendingSwitchOff(account);
  co_await std::move(flushing);
}

QCoro::Task<void> MailRadarPreferences::setRadarEnabled(QString account, bool enabled) {
  if (enabled) {
    throw ArgumentError(QStringLiteral("enabled"), QStringLiteral("The radar is switched on through the consent"),
                        QStringLiteral("true"));
  }
  QCoro::Task<void> queued = serial_.run([this, account] { return switchOffNow(account); });
  co_await std::move(queued);
}

QCoro::Task<QList<MailRadarItem>> MailRadarPreferences::readRadarItems(QString account) {
  requireLive();
  const QString recordName = QString::fromLatin1(kRadarItemsRecord);
  // Only a missing record is an empty list: a record that does not open fails the read and stays as it is.
  QCoro::Task<std::optional<Json>> reading = records_.readAccountRecord(account, recordName);
  const std::optional<Json> stored = co_await std::move(reading);
  // The path without a record goes on to preferences_, which may have gone during the await.
  requireLive();
  Json list = Json::array();
  if (stored) {
    const auto items = stored->find("items");
    // A record without an item array ends the search: the plain preference is consulted only when
    // there is no record at all.
    if (items == stored->end() || !items->is_array()) co_return QList<MailRadarItem>{};
    list = *items;
  } else {
    // Older versions kept the list in a plain preference: seal it once, then forget the plain copy.
    const QString legacyKey = plainKey("mail_radar_items_", account);
    const std::optional<QString> legacy = preferences_.readText(legacyKey);
    if (!legacy) co_return QList<MailRadarItem>{};
    // Parsing without exceptions turns malformed text into a discarded value, for which is_array()
    // is false.
    const Json decoded = Json::parse(legacy->toStdString(), nullptr, false);
    if (decoded.is_array()) {
      list = decoded;
      // Sealing has to finish before the removal below. If it throws, the plain copy is still
      // there and the next read tries the move again.
      QCoro::Task<void> sealing = records_.writeAccountRecord(account, recordName, Json{{"items", list}});
      co_await std::move(sealing);
      requireLive();
    }
    QCoro::Task<void> removing = preferences_.remove(legacyKey);
    co_await std::move(removing);
  }
  QList<MailRadarItem> items;
  try {
    // One element that does not decode empties the whole result, so callers never get a partial
    // list; the record itself is not changed.
    for (const Json& element : list) items.append(radarItemFromJson(element));
  } catch (const FormatError&) {
    co_return QList<MailRadarItem>{};
  }
  co_return items;
}

QCoro::Task<void> MailRadarPreferences::saveRadarItems(QString account, QList<MailRadarItem> items) {
  Json list = Json::array();
  // Kept outside the try block, so a disposed object reports its own StateError and not the
  // message for a failed save.
  requireLive();
  for (const MailRadarItem& item : items) list.push_back(radarItemToJson(item));
  bool saved = true;
  try {
    // The list replaces the saved one whole; nothing is merged, so callers pass every item they
    // want to keep.
    QCoro::Task<void> writing =
        records_.writeAccountRecord(account, QString::fromLatin1(kRadarItemsRecord), Json{{"items", std::move(list)}});
    co_await std::move(writing);
  } catch (...) {
    saved = false;
  }
  if (!saved) throw StateError(QStringLiteral("邮件事项保存失败。"));
}

QCoro::Task<qint64> MailRadarPreferences::putMailSourceConsent(MailSourceStore& store, QString account, int days,
                                                               Json policy) {
  // The guard matters because the non-const operator[] inserts missing keys and turns a null
  // policy into an object. Missing members are sent as null.
  const auto member = [&policy](const char* key) {
    return policy.is_object() && policy.contains(key) ? policy[key] : Json();
  };
  // Zero or negative days withdraw the consent: 30 sends enabled true with 30 days, 0 sends
  // enabled false with 7, a range that only fills the field. Other positive values go out as
  // given.
  const Json body{{"enabled", days > 0},
                  {"lookback_days", days > 0 ? days : 7},
                  {"policy_version", member("version")},
                  {"consent_version", member("consent_version")}};
  QCoro::Task<Json> calling = callMailSource(store.client(), account, QStringLiteral("consent"), body, {});
  const Json answer = co_await std::move(calling);
  // The policy is refreshed before the answer is checked, so the store is brought up to date even
  // when the answer turns out to have no usable version.
  QCoro::Task<Json> refreshing = store.refreshMailSourcePolicy(account);
  co_await std::move(refreshing);
  const auto version = answer.find("settings_version");
  if (version == answer.end() || !version->is_number_integer()) {
    throw FormatError(QString::fromUtf16(kSettingFormatText));
  }
  co_return version->get<qint64>();
}

}  // namespace zota
