#include "app/accounts/qx/qx_device_identity.h"

#include "app/accounts/qx/qx_account_errors.h"
#include "app/base/json_helpers.h"
#include "app/base/sha256.h"
#include "app/settings/school_domains.h"

#include <QRegularExpression>

namespace zota {

QString schoolMailAddressOf(const QString& account) {
  static const QRegularExpression localPart(QStringLiteral("^[a-z0-9][a-z0-9._-]{0,63}$"));
  const QString trimmed = account.trimmed();
  const QString local = trimmed.section(u'@', 0, 0).toLower();
  if (!localPart.match(local).hasMatch()) throw QxAccountException(QStringLiteral("无法从当前账号生成有效的学校邮箱。"));
  return local + u'@' + schoolMailDomain();
}

QString qxAccountDigest(const QString& address) { return sha256Hex(address.toUtf8()); }

QString deviceIdentityKey(const QString& installationId, const QString& address) {
  return QStringLiteral("zota.qx.device.v1.") + installationId + u'.' + qxAccountDigest(address);
}

QString installationKeyName(const QString& installationId, const QString& address) {
  return QStringLiteral("zota.qx.installation.") + installationId + u'.' + qxAccountDigest(address);
}

std::optional<DeviceIdentityRecord> parseDeviceIdentity(const QString& stored) {
  if (stored.isEmpty()) return std::nullopt;
  try {
    const Json value = parseJson(stored.toUtf8());
    if (!value.is_object()) return std::nullopt;
    const auto id = value.find("installation_id");
    if (id == value.end() || !id->is_string()) return std::nullopt;
    DeviceIdentityRecord record;
    record.installationId = qStringOf(id->get<std::string>());
    if (record.installationId.size() < 32) return std::nullopt;
    const auto token = value.find("device_token");
    if (token != value.end() && !token->is_null()) {
      if (!token->is_string()) return std::nullopt;
      record.deviceToken = qStringOf(token->get<std::string>());
    }
    return record;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

QString deviceIdentityText(const DeviceIdentityRecord& record) {
  Json value = Json::object();
  value["installation_id"] = utf8Of(record.installationId);
  value["device_token"] = record.deviceToken ? Json(utf8Of(*record.deviceToken)) : Json(nullptr);
  return QString::fromUtf8(toJsonBytes(value));
}

QCoro::Task<std::optional<DeviceIdentityRecord>> readDeviceIdentity(const SecureStore& store, QString key) {
  QCoro::Task<std::optional<QString>> reading = store.read(key);
  const std::optional<QString> stored = co_await std::move(reading);
  if (!stored) co_return std::nullopt;
  co_return parseDeviceIdentity(*stored);
}

QCoro::Task<void> writeDeviceIdentity(const SecureStore& store, QString key, DeviceIdentityRecord record) {
  QCoro::Task<void> writing = store.write(key, deviceIdentityText(record));
  co_await std::move(writing);
}

}  // namespace zota
