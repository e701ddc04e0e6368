// The errors of the QX account.
#pragma once

#include "app/base/errors.h"

namespace zota {

// One user-facing text.
class QxAccountException : public Error {
 public:
  using Error::Error;
};

// This account must be bound (again) on this device; carries nothing else.
class DeviceEnrollmentRequired : public Error {
 public:
  DeviceEnrollmentRequired() : Error(QStringLiteral("Device enrollment required")) {}
};

// The installation-id file holds something other than one identifier: the binding must be made again.
class CorruptInstallationId : public StateError {
 public:
  CorruptInstallationId() : StateError(QStringLiteral("设备身份存储损坏，请重新绑定 QX 账户")) {}
};

}  // namespace zota
