/*
 * Turns version texts and policy JSON into checked values and answers yes-or-no questions about
 * links, policy entries and releases. The parsers throw FormatError on malformed input, while the
 * predicates answer false, so a bad entry or link is simply not selected. Trigger and platform
 * names are spelled in one function each, and the lookups here go through those functions, so the
 * spelling must stay equal to the policy's.
 */
#include "app/base/update_rules.h"

#include "app/base/build_settings.h"
#include "app/base/errors.h"

#include <QRegularExpression>

namespace zota {
namespace {

int sign(qint64 difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

// Pairs a JSON key with the member it fills, so one loop in parseUpdateTiming can check and store
// each number. Both bounds are inclusive: for cache_seconds 60 passes and 59 does not.
struct TimingField {
  const char* key;
  qint64 UpdateTimingPolicy::*field;
  qint64 minimum;
  qint64 maximum;
};

// In the order the checks run.
constexpr TimingField kTimingFields[] = {
    {"cache_seconds", &UpdateTimingPolicy::cacheSeconds, 60, 86400},
    {"retry_seconds", &UpdateTimingPolicy::retrySeconds, 30, 3600},
    {"defer_seconds", &UpdateTimingPolicy::deferSeconds, 300, 604800},
    {"repeat_seconds", &UpdateTimingPolicy::repeatSeconds, 300, 604800},
    {"policy_valid_seconds", &UpdateTimingPolicy::policyValidSeconds, 300, 604800},
    {"event_debounce_seconds", &UpdateTimingPolicy::eventDebounceSeconds, 1, 60},
};

// Being noreturn, it can serve as a guard: code after a failed check, such as the use of a found
// iterator, is never reached.
[[noreturn]] void invalidTiming() { throw FormatError(QStringLiteral("Invalid update timing")); }

}  // namespace

ProductVersion parseProductVersion(const QString& text) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QStringLiteral("(0|[1-9][0-9]{0,3})\\.(0|[1-9][0-9]{0,3})\\.(0|[1-9][0-9]{0,3})(?:\\.(0|[1-9][0-9]{0,3}))?")));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) throw FormatError(QStringLiteral("Invalid product version"));
  return ProductVersion{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                        match.hasCaptured(4) ? match.captured(4).toInt() : 0};
}

QString formatProductVersion(const ProductVersion& version) {
  QString text = QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch);
  if (version.fourth != 0) text += u'.' + QString::number(version.fourth);
  return text;
}

// Parts compare as numbers, not as text: 1.10.0 against 1.9.9 is decided at the minor part, 10
// against 9, and gives 1.
int compareProductVersions(const ProductVersion& a, const ProductVersion& b) {
  if (a.major != b.major) return sign(a.major - b.major);
  if (a.minor != b.minor) return sign(a.minor - b.minor);
  if (a.patch != b.patch) return sign(a.patch - b.patch);
  return sign(a.fourth - b.fourth);
}

// Looser than parseProductVersion: any number of parts is accepted and leading zeros are harmless,
// so "10.04" equals "10.4".
int compareDottedVersions(const QString& a, const QString& b) {
  auto parts = [](const QString& text) {
    QList<qint64> numbers;
    for (const QString& part : text.split(u'.')) {
      // Decimal digits only (no sign, no blanks), within 64 bits.
      static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
      bool ok = false;
      const qint64 number = part.toLongLong(&ok);
      // Both checks are needed. toLongLong alone would accept "+5", and the pattern alone would
      // accept 9223372036854775808, which is one too large for qint64. An empty part, as in
      // "1..2", fails the pattern.
      if (!digits.match(part).hasMatch() || !ok) throw FormatError(QStringLiteral("Invalid dotted version"));
      numbers << number;
    }
    return numbers;
  };
  const QList<qint64> left = parts(a);
  const QList<qint64> right = parts(b);
  // Runs to the longer list, so "13.4" against "13.4.1" compares 0 with 1 in the third round and
  // gives -1, while "13.4" and "13.4.0" are equal.
  for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
    const qint64 x = i < left.size() ? left[i] : 0;
    const qint64 y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

QString installedProductVersion() { return QStringLiteral("1.2.5"); }

qint64 installedBuildNumber(const QString&) { return 2026102701; }

QString updateTriggerKey(UpdateTrigger trigger) {
  switch (trigger) {
    case UpdateTrigger::startup: return QStringLiteral("startup");
    case UpdateTrigger::resume: return QStringLiteral("resume");
    case UpdateTrigger::login: return QStringLiteral("login");
    case UpdateTrigger::navigation: return QStringLiteral("navigation");
    case UpdateTrigger::periodic: return QStringLiteral("periodic");
    case UpdateTrigger::remoteEvent: return QStringLiteral("remote_event");
  }
  // Reached only for a value outside the enum; the switch has no default, so compilers can warn
  // when a new trigger lacks its key.
  return {};
}

QString appUpdatePlatformName(AppUpdatePlatform platform) {
  switch (platform) {
    case AppUpdatePlatform::android: return QStringLiteral("android");
    case AppUpdatePlatform::ios: return QStringLiteral("ios");
    case AppUpdatePlatform::macos: return QStringLiteral("macos");
    case AppUpdatePlatform::windows: return QStringLiteral("windows");
    case AppUpdatePlatform::unsupported: return QStringLiteral("unsupported");
  }
  return {};
}

// Only the map is filled here; the six durations keep the initial values of the struct.
UpdateTimingPolicy defaultUpdateTiming() {
  UpdateTimingPolicy timing;
  timing.triggers = {{QStringLiteral("startup"), true},     {QStringLiteral("resume"), true},
                     {QStringLiteral("login"), true},       {QStringLiteral("navigation"), false},
                     {QStringLiteral("periodic"), true},    {QStringLiteral("remote_event"), true}};
  return timing;
}

bool isTriggerEnabled(const UpdateTimingPolicy& timing, UpdateTrigger trigger) {
  const auto found = timing.triggers.find(updateTriggerKey(trigger));
  return found != timing.triggers.end() && found->second;
}

// Nothing falls back to a default: each of the six numbers must be present, and the trigger map
// starts empty, so a trigger the policy leaves out ends up disabled even if defaultUpdateTiming
// enables it.
UpdateTimingPolicy parseUpdateTiming(const Json& policyEntry) {
  if (!policyEntry.is_object()) invalidTiming();
  const auto timingMember = policyEntry.find("timing");
  if (timingMember == policyEntry.end() || !timingMember->is_object()) invalidTiming();
  UpdateTimingPolicy timing;
  for (const TimingField& field : kTimingFields) {
    const auto value = timingMember->find(field.key);
    if (value == timingMember->end()) invalidTiming();
    const std::optional<qint64> number = jsonInt64(*value);
    if (!number || *number < field.minimum || *number > field.maximum) invalidTiming();
    timing.*(field.field) = *number;
  }
  // Runs after the loop because it needs two fields. A cache time of 3600 with a validity of 300
  // passes both ranges but fails here; equal values are accepted.
  if (timing.policyValidSeconds < timing.cacheSeconds) throw FormatError(QStringLiteral("Invalid policy validity"));
  const auto triggers = policyEntry.find("triggers");
  if (triggers == policyEntry.end() || !triggers->is_object()) invalidTiming();
  // Unknown keys are kept, and a non-boolean value under any key rejects the whole entry.
  for (const auto& [key, value] : triggers->items()) {
    if (!value.is_boolean()) invalidTiming();
    timing.triggers[qStringOf(key)] = value.get<bool>();
  }
  return timing;
}

DownloadUrlRule::DownloadUrlRule() : DownloadUrlRule(buildSettingText(BuildSetting::updateDownloadHost)) {}

DownloadUrlRule::DownloadUrlRule(QString downloadHost) : downloadHost_(std::move(downloadHost)) {}

bool DownloadUrlRule::allows(const QUrl& link, AppUpdatePlatform platform) const {
  static const QRegularExpression fileUnderDownloads(
      QRegularExpression::anchoredPattern(QStringLiteral("/downloads/[a-zA-Z0-9][a-zA-Z0-9._-]*")));
  if (!link.isValid() || link.scheme() != u"https") return false;
  // QUrl already gives the host in lower case, so only the configured host needs lowering. The
  // match is exact, so a subdomain is refused.
  if (link.host() != downloadHost_.toLower()) return false;
  // port() is -1 only when the link names no port, so even an explicit ":443" is refused.
  if (link.port() != -1 || !link.userInfo().isEmpty() || link.hasQuery() || link.hasFragment()) return false;
  // The encoded form keeps escapes visible: a space stays "%20", and since the pattern has no "%",
  // such a name is refused. The pattern also allows no further slash and no leading dot in the
  // file name.
  const QString path = link.path(QUrl::FullyEncoded);
  if (!fileUnderDownloads.match(path).hasMatch()) return false;
  const QString lower = path.toLower();
  switch (platform) {
    case AppUpdatePlatform::windows: return lower.endsWith(u".exe");
    case AppUpdatePlatform::macos: return lower.endsWith(u".dmg") || lower.endsWith(u".zip");
    case AppUpdatePlatform::android: return lower.endsWith(u".apk");
    // No ending is required here, but the host and path checks above have already applied.
    case AppUpdatePlatform::ios:
    case AppUpdatePlatform::unsupported: return true;
  }
  return false;
}

// Each is_string test must come before its get, which would throw on another type. The comparisons
// are case-sensitive.
bool policyEntryApplies(const Json& entry, AppUpdatePlatform platform) {
  if (!entry.is_object()) return false;
  const auto platformName = entry.find("platform");
  const auto channel = entry.find("channel");
  return platformName != entry.end() && platformName->is_string() &&
         platformName->get<std::string>() == appUpdatePlatformName(platform).toStdString() && channel != entry.end() &&
         channel->is_string() && channel->get<std::string>() == "website";
}

// Compares the JSON values themselves, so the number 7 does not match the text "7". A missing
// member on either side gives false.
bool isEntryTarget(const Json& release, const Json& entry) {
  if (!release.is_object() || !entry.is_object()) return false;
  const auto id = release.find("id");
  const auto target = entry.find("target_id");
  return id != release.end() && target != entry.end() && *id == *target;
}

// size() counts UTF-16 units, so an emoji outside the basic plane counts as two. Exactly 200 is
// still accepted.
bool isReleaseNoteTooLong(const QString& note) { return note.size() > 200; }

// Two builds of the same version get different keys, because the build number is part of the key.
QString offerKey(const UpdateOffer& offer) { return offer.version + u'+' + QString::number(offer.buildNumber); }

}  // namespace zota
