/*
 * Turns one loosely typed device object into strings for display. The other functions read their
 * members through deviceText, which answers an empty string for a missing or non-text member, so
 * they go straight to their fallback instead of checking the Json themselves.
 */
#include "app/accounts/screens/qx_device_text.h"

#include "app/base/iso_time.h"

#include <QDate>

#include <chrono>

namespace zota {

QString deviceText(const Json& device, const char* key) {
  if (!device.is_object()) return {};
  const auto found = device.find(key);
  if (found == device.end() || !found->is_string()) return {};
  try {
    return qStringOf(found->get<std::string>());
  } catch (const std::exception&) {
    return {};
  }
}

// The match is exact and case-sensitive: "ios" gives "iOS", while "IOS" or a missing platform
// gives the fallback.
QString platformDisplayName(const Json& device) {
  const QString platform = deviceText(device, "platform");
  if (platform == QStringLiteral("ios")) return QStringLiteral("iOS");
  if (platform == QStringLiteral("android")) return QStringLiteral("Android");
  if (platform == QStringLiteral("macos")) return QStringLiteral("macOS");
  if (platform == QStringLiteral("windows")) return QStringLiteral("Windows");
  return QStringLiteral("设备");
}

bool isPhonePlatform(const Json& device) {
  const QString platform = deviceText(device, "platform");
  return platform == QStringLiteral("ios") || platform == QStringLiteral("android");
}

QString formatVerifiedAt(const Json& device) {
  const QString text = deviceText(device, "verified_at");
  if (text.isEmpty()) return QStringLiteral("—");
  std::optional<Instant> instant;
  try {
    instant = parseIsoInstantExtended(text);
  } catch (const std::exception&) {
    // A time without a zone is the local time of the machine that wrote it.
    try {
      instant = parseIsoInstantOrLocal(text);
    } catch (const std::exception&) {
      return QStringLiteral("—");
    }
  }
  using namespace std::chrono;
  const CampusTime campus = toCampusTime(*instant);
  // Rounding down to the day gives campus midnight, and the rest is the time since then. Seconds
  // are cut off, not rounded: 09:05:59 on 3 March 2025 prints as "2025.03.03 09:05". The zero
  // padding keeps every field at a fixed width.
  const auto day = floor<days>(campus);
  const year_month_day date{day};
  const hh_mm_ss<minutes> time{floor<minutes>(campus - day)};
  return QStringLiteral("%1.%2.%3 %4:%5")
      .arg(int(date.year()), 4, 10, QChar(u'0'))
      .arg(unsigned(date.month()), 2, 10, QChar(u'0'))
      .arg(unsigned(date.day()), 2, 10, QChar(u'0'))
      .arg(time.hours().count(), 2, 10, QChar(u'0'))
      .arg(time.minutes().count(), 2, 10, QChar(u'0'));
}

}  // namespace zota
