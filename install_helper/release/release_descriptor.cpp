#include "install_helper/release/release_descriptor.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/release/release_values.h"

#include <algorithm>

namespace palisor::runtime::internal {

namespace {

JsonValue Text(std::string value)
{
    return JsonValue::MakeString(std::move(value));
}

JsonValue TextList(const std::vector<std::string>& values)
{
    JsonArray items;
    for (const std::string& value : values)
        items.push_back(Text(value));
    return JsonValue::MakeArray(std::move(items));
}

// An absolute URL: a scheme before the first ":".
bool HasUrlScheme(std::string_view url)
{
    const std::size_t colon = url.find(':');
    return colon != std::string_view::npos && colon >= 1;
}

bool IsUpperOrLowerHex64(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool Contains(const JsonArray& items, std::string_view text)
{
    return std::any_of(items.begin(), items.end(),
        [&](const JsonValue& item) { return item.kind == JsonKind::String && item.text == text; });
}

}  // namespace

void ReleaseArtifact::Validate() const
{
    if (kind != "zip" && kind != "dmg" && kind != "pkgInstaller" && kind != "innoInstaller")
        throw JsonError("Unsupported artifact kind: " + kind);
    if (!HasUrlScheme(url))
        throw JsonError("Artifact URL is not absolute.");
    if (!MatchSha256HexPattern(sha256))
        throw JsonError("Invalid artifact SHA-256.");
    if (length < 0)
        throw JsonError("Invalid artifact length.");
}

ReleaseArtifact ParseReleaseArtifact(const JsonValue& object)
{
    ReleaseArtifact artifact;
    artifact.kind = RequireNonEmptyString(object, "kind");
    artifact.url = RequireNonEmptyString(object, "url");
    artifact.sha256 = RequireNonEmptyString(object, "sha256");
    artifact.length = object.At("length").AsInteger();
    artifact.json = JsonValue::MakeObject({{"kind", Text(artifact.kind)}, {"url", Text(artifact.url)},
        {"sha256", Text(artifact.sha256)}, {"length", JsonValue::MakeInteger(artifact.length)}});
    artifact.Validate();
    return artifact;
}

JsonValue ParseDeltaArtifact(const JsonValue& object)
{
    const std::string fromVersion = RequireNonEmptyString(object, "fromVersion");
    const std::string kind = RequireNonEmptyString(object, "kind");
    const std::string url = RequireNonEmptyString(object, "url");
    const std::string sha256 = RequireNonEmptyString(object, "sha256");
    const std::int64_t length = object.At("length").AsInteger();
    if (TrimWhitespace(fromVersion).empty() || kind != "bsdiff")
        throw JsonError("Invalid delta artifact identity.");
    if (!HasUrlScheme(url))
        throw JsonError("Delta artifact URL is not absolute.");
    if (!MatchSha256HexPattern(sha256))
        throw JsonError("Invalid delta artifact SHA-256.");
    if (length < 0)
        throw JsonError("Invalid delta artifact length.");
    return JsonValue::MakeObject({{"fromVersion", Text(fromVersion)}, {"kind", Text(kind)}, {"url", Text(url)},
        {"sha256", Text(sha256)}, {"length", JsonValue::MakeInteger(length)}});
}

JsonValue NormalizeInstallSpec(const JsonValue& install, bool resolveLaunchMode)
{
    JsonObject normalized;
    normalized.emplace("strategy", Text(RequireTrimmedString(install, "strategy")));
    if (const JsonValue* inno = install.Find("inno")) {
        const JsonValue* authenticode = inno->Find("authenticode");
        JsonObject authenticodeObject;
        authenticodeObject.emplace(
            "required", JsonValue::MakeBoolean(authenticode ? OptionalBoolean(*authenticode, "required", false) : false));
        if (authenticode) {
            const std::vector<std::string> thumbprints = OptionalStringList(*authenticode, "sha256Thumbprints");
            if (!thumbprints.empty())
                authenticodeObject.emplace("sha256Thumbprints", TextList(thumbprints));
        }
        JsonObject innoObject;
        innoObject.emplace("authenticode", JsonValue::MakeObject(std::move(authenticodeObject)));
        innoObject.emplace("silentArgs", TextList(OptionalStringList(*inno, "silentArgs")));
        innoObject.emplace(
            "inheritInstallDirectory", JsonValue::MakeBoolean(OptionalBoolean(*inno, "inheritInstallDirectory", true)));
        innoObject.emplace("logFileName", Text(OptionalString(*inno, "logFileName", "palisor_inno_install.log")));
        innoObject.emplace(
            "relaunchAfterInstall", JsonValue::MakeBoolean(OptionalBoolean(*inno, "relaunchAfterInstall", true)));
        innoObject.emplace("requiresElevation", Text(OptionalString(*inno, "requiresElevation", "auto")));
        normalized.emplace("inno", JsonValue::MakeObject(std::move(innoObject)));
    }
    if (const JsonValue* dmg = install.Find("macosDmg")) {
        JsonObject dmgObject;
        dmgObject.emplace("appBundleName", Text(RequireNonEmptyString(*dmg, "appBundleName")));
        dmgObject.emplace(
            "verifyPrimarySignature", JsonValue::MakeBoolean(OptionalBoolean(*dmg, "verifyPrimarySignature", true)));
        normalized.emplace("macosDmg", JsonValue::MakeObject(std::move(dmgObject)));
    }
    if (const JsonValue* pkg = install.Find("macosPkg")) {
        std::string launchMode = OptionalString(*pkg, "launchMode", "installerApp");
        if (resolveLaunchMode && launchMode == "installerApp")
            launchMode = "privilegedInstallerTool";
        JsonObject pkgObject;
        pkgObject.emplace("launchMode", Text(std::move(launchMode)));
        pkgObject.emplace("expectedPackageIds", TextList(OptionalStringList(*pkg, "expectedPackageIds")));
        pkgObject.emplace(
            "relaunchAfterInstall", JsonValue::MakeBoolean(OptionalBoolean(*pkg, "relaunchAfterInstall", false)));
        normalized.emplace("macosPkg", JsonValue::MakeObject(std::move(pkgObject)));
    }
    return JsonValue::MakeObject(std::move(normalized));
}

void ReleaseDescriptor::ValidateInstallStrategy() const
{
    const std::string strategy = RequireTrimmedString(resolvedInstall, "strategy");
    const std::string& kind = artifact.kind;
    if (strategy == "pkgInstaller" && kind != "pkgInstaller")
        throw JsonError("PKG strategy requires a PKG artifact.");
    if (strategy == "innoInstaller" && (platform != "windows" || kind != "innoInstaller"))
        throw JsonError("Inno strategy requires a Windows installer artifact.");
    if (kind == "dmg") {
        if (platform != "macos" || strategy != "wholeBundleReplace")
            throw JsonError("Invalid DMG install strategy.");
        const std::string& bundle = resolvedInstall.At("macosDmg").At("appBundleName").AsString();
        if (bundle.size() < 4 || bundle.compare(bundle.size() - 4, 4, ".app") != 0 || bundle.find('/') != std::string::npos)
            throw JsonError("Invalid DMG app bundle name.");
    } else if (kind == "pkgInstaller") {
        if (platform != "macos" || strategy != "pkgInstaller" || !hasBuildNumber)
            throw JsonError("Invalid PKG install strategy.");
        const JsonValue& pkg = resolvedInstall.At("macosPkg");
        const std::string& launchMode = pkg.At("launchMode").AsString();
        if (launchMode.empty() || launchMode != "privilegedInstallerTool" || pkg.At("expectedPackageIds").AsArray().empty())
            throw JsonError("Invalid PKG install metadata.");
    } else if (kind == "innoInstaller") {
        if (platform != "windows" || strategy != "innoInstaller")
            throw JsonError("Invalid Inno install strategy.");
        const JsonValue& inno = resolvedInstall.At("inno");
        const JsonArray& silentArgs = inno.At("silentArgs").AsArray();
        if (!Contains(silentArgs, "/VERYSILENT") && !Contains(silentArgs, "/SILENT"))
            throw JsonError("Invalid Inno silent arguments.");
        const std::string& logFileName = inno.At("logFileName").AsString();
        if (TrimWhitespace(logFileName).empty() || logFileName.find_first_of("/\\") != std::string::npos)
            throw JsonError("Invalid Inno log file name.");
        const std::string& elevation = inno.At("requiresElevation").AsString();
        if (elevation != "auto" && elevation != "always" && elevation != "never")
            throw JsonError("Invalid Inno elevation policy.");
        const JsonValue& authenticode = inno.At("authenticode");
        const JsonValue* thumbprints = authenticode.Find("sha256Thumbprints");
        if (authenticode.At("required").AsBoolean() && (!thumbprints || thumbprints->AsArray().empty()))
            throw JsonError("Missing required Authenticode thumbprints.");
        if (thumbprints)
            for (const JsonValue& thumbprint : thumbprints->AsArray())
                if (!IsUpperOrLowerHex64(thumbprint.AsString()))
                    throw JsonError("Invalid Authenticode thumbprint.");
    }
}

ReleaseDescriptor ParseReleaseDescriptor(std::string_view text)
{
    const JsonValue root = ParseStrictJson(text);
    ReleaseDescriptor descriptor;
    if (root.At("schemaVersion").AsInteger() != 3)
        throw JsonError("Descriptor schema must be 3.");
    descriptor.packageId = RequireTrimmedString(root, "packageId");
    descriptor.appName = RequireNonEmptyString(root, "appName");
    if (TrimWhitespace(descriptor.appName).empty())
        throw JsonError("Empty JSON string: appName");
    descriptor.version = RequireTrimmedString(root, "version");
    ParseSemanticVersion(descriptor.version);
    if (const JsonValue* build = root.Find("buildNumber")) {
        descriptor.hasBuildNumber = true;
        descriptor.buildNumber = build->AsInteger();
        if (descriptor.buildNumber < 0)
            throw JsonError("Negative descriptor build.");
    }
    descriptor.platform = RequireTrimmedString(root, "platform");
    descriptor.channel = TrimWhitespace(OptionalStringOrEmpty(root, "channel"));
    if (descriptor.channel.empty()) {
        if (root.Find("channel"))
            throw JsonError("Empty JSON string: channel");
        descriptor.channel = "stable";
    }
    descriptor.artifact = ParseReleaseArtifact(root.At("artifact"));
    const JsonValue& install = root.At("install");
    descriptor.install = NormalizeInstallSpec(install, false);
    descriptor.resolvedInstall = NormalizeInstallSpec(install, true);
    if (const JsonValue* signature = root.Find("signature")) {
        descriptor.hasSignature = true;
        descriptor.signature.algorithm = RequireNonEmptyString(*signature, "algorithm");
        descriptor.signature.publicKeyId = RequireNonEmptyString(*signature, "publicKeyId");
        descriptor.signature.value = signature->At("value").AsString();
    }
    descriptor.minimumUpdaterVersion = RequireNonEmptyString(root, "minimumUpdaterVersion");
    ParseSemanticVersion(descriptor.minimumUpdaterVersion);
    if (const JsonValue* minimumOS = root.Find("minimumOS")) {
        for (const auto& [name, value] : minimumOS->AsObject()) {
            std::string trimmedName = TrimWhitespace(name);
            std::string trimmedValue = TrimWhitespace(value.AsString());
            if (trimmedName.empty() || trimmedValue.empty())
                throw JsonError("Invalid minimum OS entry.");
            descriptor.minimumOS[std::move(trimmedName)] = std::move(trimmedValue);
        }
    }
    if (const JsonValue* deltas = root.Find("deltaArtifacts"))
        for (const JsonValue& delta : deltas->AsArray())
            descriptor.deltaArtifacts.push_back(ParseDeltaArtifact(delta));
    const std::string& generatedAt = root.At("generatedAt").AsString();
    if (generatedAt.empty())
        throw JsonError("Empty JSON string: generatedAt");
    descriptor.generatedAt = FormatIsoInstant(ParseIsoInstant(generatedAt));
    descriptor.ValidateInstallStrategy();

    JsonObject document;
    document.emplace("schemaVersion", JsonValue::MakeInteger(3));
    document.emplace("packageId", Text(descriptor.packageId));
    document.emplace("appName", Text(descriptor.appName));
    document.emplace("version", Text(descriptor.version));
    if (descriptor.hasBuildNumber)
        document.emplace("buildNumber", JsonValue::MakeInteger(descriptor.buildNumber));
    document.emplace("platform", Text(descriptor.platform));
    document.emplace("channel", Text(descriptor.channel));
    document.emplace("artifact", descriptor.artifact.json);
    document.emplace("install", descriptor.install);
    if (descriptor.hasSignature)
        document.emplace("signature", JsonValue::MakeObject({{"algorithm", Text(descriptor.signature.algorithm)},
                                          {"publicKeyId", Text(descriptor.signature.publicKeyId)},
                                          {"value", Text(descriptor.signature.value)}}));
    document.emplace("minimumUpdaterVersion", Text(descriptor.minimumUpdaterVersion));
    if (!descriptor.minimumOS.empty()) {
        JsonObject minimumOS;
        for (const auto& [name, value] : descriptor.minimumOS)
            minimumOS.emplace(name, Text(value));
        document.emplace("minimumOS", JsonValue::MakeObject(std::move(minimumOS)));
    }
    if (!descriptor.deltaArtifacts.empty())
        document.emplace("deltaArtifacts", JsonValue::MakeArray(descriptor.deltaArtifacts));
    document.emplace("generatedAt", Text(descriptor.generatedAt));
    descriptor.normalizedDocument = JsonValue::MakeObject(std::move(document));
    return descriptor;
}

}  // namespace palisor::runtime::internal
