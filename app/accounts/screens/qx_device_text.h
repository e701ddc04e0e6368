// The texts of one authorised device as the QX screens show it (a device object of listQxDevices).
#pragma once

#include "app/base/json_helpers.h"

#include <QString>

namespace zota {

// "iOS", "Android", "macOS", "Windows" for the back end's platform names, "设备" for anything else.
QString platformDisplayName(const Json& device);
// "verified_at" in campus time as "yyyy.MM.dd HH:mm"; "—" when it is missing or does not read.
QString formatVerifiedAt(const Json& device);
// A text member of the device, empty when it is missing or not a text.
QString deviceText(const Json& device, const char* key);
// Platforms that get the phone icon.
bool isPhonePlatform(const Json& device);

}  // namespace zota
