// The start-up configuration of the assistant's acceptance-test bridge.
//
// The bridge is on only when KIWO_ACCEPTANCE_BRIDGE_ENABLED is exactly "1". Its discovery file comes from
// one "--kiwo-acceptance-bridge=<path>" argument or KIWO_ACCEPTANCE_DISCOVERY_FILE (both trimmed; empty
// counts as not given), else the default file. Any ambiguity switches the bridge off silently: more than
// one distinct path, or the argument given twice even with the same path (an argument and the
// environment naming the same path are fine). The path must be absolute; the file need not exist yet.
//
// The default file lives in the per-user runtime folder (userRuntimeFolder), not in the shared system
// temporary folder where another user could take the name first; without a private folder there is no
// default and the bridge stays off.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zota {

struct AcceptanceBridgeConfig {
  QString discoveryFile;  // absolute

  friend bool operator==(const AcceptanceBridgeConfig&, const AcceptanceBridgeConfig&) = default;
};

inline constexpr const char* acceptanceBridgeEnabledVariable = "KIWO_ACCEPTANCE_BRIDGE_ENABLED";
inline constexpr const char* acceptanceDiscoveryFileVariable = "KIWO_ACCEPTANCE_DISCOVERY_FILE";
inline constexpr const char* acceptanceBridgeArgumentPrefix = "--kiwo-acceptance-bridge=";
inline constexpr const char* acceptanceDiscoveryFileName = "zota-kiwo-acceptance.json";

// defaultDiscoveryFile is asked only when neither an argument nor the environment names a path; an
// empty answer means there is none.
std::optional<AcceptanceBridgeConfig> readAcceptanceBridgeConfig(
    const QStringList& arguments, const QProcessEnvironment& environment,
    const std::function<QString()>& defaultDiscoveryFile);

// The process's environment and the default below.
std::optional<AcceptanceBridgeConfig> readAcceptanceBridgeConfig(const QStringList& arguments);

// "<per-user runtime folder>/zota-kiwo-acceptance.json", or empty without a private folder.
QString defaultAcceptanceDiscoveryFile();

// A Windows absolute path (drive letter, colon, slash or backslash; or two leading backslashes), or on
// other systems also a path from the root ("/").
bool isAbsoluteDiscoveryPath(const QString& path);

}  // namespace zota
