// The QX account's key and the device identity record.
//
// schoolMailAddressOf derives the school mail address that keys every per-account value. The device
// identity record (secure storage, device set) holds the installation id and, while bound, the device
// token the back end issued.
#pragma once

#include "app/net/secure_store.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zota {

// The trimmed account's part before the first "@", lower-cased, "@" and the school mail domain; raises
// QxAccountException "无法从当前账号生成有效的学校邮箱。" unless that part matches ^[a-z0-9][a-z0-9._-]{0,63}$.
QString schoolMailAddressOf(const QString& account);
// SHA-256 of the address's UTF-8 bytes, 64 lower-case hex digits.
QString qxAccountDigest(const QString& address);

struct DeviceIdentityRecord {
  QString installationId;             // at least 32 characters
  std::optional<QString> deviceToken;  // none: unbound, record kept
  friend bool operator==(const DeviceIdentityRecord&, const DeviceIdentityRecord&) = default;
};

// "zota.qx.device.v1." + installation id + "." + account digest.
QString deviceIdentityKey(const QString& installationId, const QString& address);
// "zota.qx.installation." + installation id + "." + account digest; the sync flag adds ".sync".
QString installationKeyName(const QString& installationId, const QString& address);

// None for a stored value that is not a valid record (missing, empty, not an object, a short or missing
// installation id, a token that is neither null nor a text).
std::optional<DeviceIdentityRecord> parseDeviceIdentity(const QString& stored);
QString deviceIdentityText(const DeviceIdentityRecord& record);

QCoro::Task<std::optional<DeviceIdentityRecord>> readDeviceIdentity(const SecureStore& store, QString key);
QCoro::Task<void> writeDeviceIdentity(const SecureStore& store, QString key, DeviceIdentityRecord record);

}  // namespace zota
