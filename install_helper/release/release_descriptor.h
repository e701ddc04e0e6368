#pragma once

// The release descriptor: the signed JSON document that describes one release (package, name,
// version and build, platform and channel, the artifact and how it installs, delta artifacts,
// minimum versions, generation time, signature). ParseReleaseDescriptor reads every platform's
// form strictly, in a fixed order, and builds the normalized document beside the fields: trimmed
// where the format trims, every install default spelled out, the instant in UTC form, members the
// format does not define left out. The staged manifest is accepted only when it already equals
// the canonical text of that document.
//
// Every failure is a JsonError with a fixed English message; nothing of a failed parse is kept.

#include "install_helper/json/json_value.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::runtime::internal {

struct ReleaseArtifact {
    std::string kind;
    std::string url;
    std::string sha256;
    std::int64_t length = 0;
    JsonValue json;  // {kind, length, sha256, url}

    void Validate() const;
};

struct ReleaseSignature {
    std::string algorithm;
    std::string publicKeyId;
    std::string value;
};

struct ReleaseDescriptor {
    std::int64_t schemaVersion = 3;
    std::string packageId;
    std::string appName;
    std::string version;
    bool hasBuildNumber = false;
    std::int64_t buildNumber = 0;
    std::string platform;
    std::string channel;
    ReleaseArtifact artifact;
    JsonValue install;
    JsonValue resolvedInstall;  // read only by ValidateInstallStrategy
    bool hasSignature = false;
    ReleaseSignature signature;
    std::string minimumUpdaterVersion;
    std::map<std::string, std::string> minimumOS;
    std::vector<JsonValue> deltaArtifacts;
    std::string generatedAt;
    JsonValue normalizedDocument;

    void ValidateInstallStrategy() const;
};

ReleaseDescriptor ParseReleaseDescriptor(std::string_view text);
ReleaseArtifact ParseReleaseArtifact(const JsonValue& object);
JsonValue ParseDeltaArtifact(const JsonValue& object);
// With `resolveLaunchMode`, a macOS package's "installerApp" launch mode (the default) becomes
// "privilegedInstallerTool".
JsonValue NormalizeInstallSpec(const JsonValue& install, bool resolveLaunchMode);

}  // namespace palisor::runtime::internal
