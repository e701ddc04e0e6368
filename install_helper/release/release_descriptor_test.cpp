#include "install_helper/release/release_descriptor.h"

#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/release/release_values.h"

#include <gtest/gtest.h>

#include <functional>

namespace palisor::runtime::internal {
namespace {

JsonValue S(std::string text) { return JsonValue::MakeString(std::move(text)); }
JsonValue I(std::int64_t value) { return JsonValue::MakeInteger(value); }
JsonValue B(bool value) { return JsonValue::MakeBoolean(value); }
JsonValue A(JsonArray items) { return JsonValue::MakeArray(std::move(items)); }
JsonValue O(JsonObject members) { return JsonValue::MakeObject(std::move(members)); }

const std::string kDigest(64, 'e');

// A Windows ZIP descriptor in its normalized form.
JsonValue WindowsZip()
{
    return O({{"schemaVersion", I(3)}, {"packageId", S("zota.qx")}, {"appName", S("ZOTA.QX")}, {"version", S("1.4.0")},
        {"buildNumber", I(140)}, {"platform", S("windows")}, {"channel", S("stable")},
        {"artifact", O({{"kind", S("zip")}, {"url", S("https://updates.campus.test/a.zip")}, {"sha256", S(kDigest)},
                         {"length", I(4096)}})},
        {"install", O({{"strategy", S("directoryReplace")}})},
        {"signature", O({{"algorithm", S("ed25519")}, {"publicKeyId", S("zota-release-2025")}, {"value", S("")}})},
        {"minimumUpdaterVersion", S("1.0.0")}, {"generatedAt", S("2025-01-02T03:04:05.500Z")}});
}

JsonValue InnoInstall()
{
    return O({{"strategy", S("innoInstaller")},
        {"inno", O({{"silentArgs", A({S("/VERYSILENT")})}, {"requiresElevation", S("always")}})}});
}

JsonValue PkgInstall()
{
    return O({{"strategy", S("pkgInstaller")}, {"macosPkg", O({{"expectedPackageIds", A({S("edu.zota.qx")})}})}});
}

JsonValue DmgInstall()
{
    return O({{"strategy", S("wholeBundleReplace")}, {"macosDmg", O({{"appBundleName", S("ZOTA.QX.app")}})}});
}

using Edit = std::function<void(JsonObject&)>;

// Sets (or with nullopt removes) a member by dotted path.
Edit Set(std::string path, std::optional<JsonValue> value)
{
    return [path, value](JsonObject& root) {
        JsonObject* object = &root;
        std::string rest = path;
        for (std::size_t dot; (dot = rest.find('.')) != std::string::npos; rest.erase(0, dot + 1))
            object = &(*object)[rest.substr(0, dot)].members;
        if (value)
            (*object)[rest] = *value;
        else
            object->erase(rest);
    };
}

Edit All(std::vector<Edit> edits)
{
    return [edits](JsonObject& root) {
        for (const Edit& edit : edits)
            edit(root);
    };
}

std::string Parse(const Edit& edit, ReleaseDescriptor* out = nullptr)
{
    JsonValue document = WindowsZip();
    if (edit)
        edit(document.members);
    try {
        ReleaseDescriptor descriptor = ParseReleaseDescriptor(SerializeCanonicalJson(document));
        if (out)
            *out = std::move(descriptor);
        return "";
    } catch (const JsonError& error) {
        return error.what();
    }
}

struct DescriptorCase {
    const char* label;
    Edit edit;
    std::string message;
};

TEST(ReleaseDescriptorTest, MessageTable)
{
    const Edit windowsInno = All({Set("artifact.kind", S("innoInstaller")), Set("install", InnoInstall())});
    const Edit macPkg = All({Set("platform", S("macos")), Set("artifact.kind", S("pkgInstaller")), Set("install", PkgInstall())});
    const Edit macDmg = All({Set("platform", S("macos")), Set("artifact.kind", S("dmg")), Set("install", DmgInstall())});
    const DescriptorCase cases[] = {
        {"the normalized descriptor", nullptr, ""},
        {"schema 2", Set("schemaVersion", I(2)), "Descriptor schema must be 3."},
        {"schema as text", Set("schemaVersion", S("3")), "Expected JSON integer."},
        {"no package id", Set("packageId", {}), "Missing JSON key: packageId"},
        {"blank package id", Set("packageId", S(" \t\v\f\r\n")), "Empty JSON string: packageId"},
        {"package id of another type", Set("packageId", I(1)), "Expected JSON string."},
        {"empty app name", Set("appName", S("")), "Empty JSON string: appName"},
        {"app name of spaces", Set("appName", S("   ")), "Empty JSON string: appName"},
        {"blank version", Set("version", S("  ")), "Empty JSON string: version"},
        {"version with two components", Set("version", S("1.2")), "Version needs three components."},
        {"version with four components", Set("version", S("1.2.3.4")), "Version needs three components."},
        {"empty prerelease", Set("version", S("1.2.3-")), "Empty prerelease identifier."},
        {"empty inner prerelease", Set("version", S("1.2.3-rc..1")), "Empty prerelease identifier."},
        {"two build metadata", Set("version", S("1.2.3+a+b")), "Invalid version build metadata."},
        {"letter in a component", Set("version", S("1.2.x")), "Invalid semantic version component."},
        {"space inside a component", Set("version", S("1. 2.3")), "Invalid semantic version component."},
        {"empty component", Set("version", S("1..3")), "Invalid semantic version component."},
        {"negative build", Set("buildNumber", I(-1)), "Negative descriptor build."},
        {"blank platform", Set("platform", S(" ")), "Empty JSON string: platform"},
        {"blank channel", Set("channel", S("  ")), "Empty JSON string: channel"},
        {"no artifact", Set("artifact", {}), "Missing JSON key: artifact"},
        {"artifact of another type", Set("artifact", A({})), "Expected JSON object."},
        {"empty artifact kind", Set("artifact.kind", S("")), "Empty JSON string: kind"},
        {"unknown artifact kind", Set("artifact.kind", S("msi")), "Unsupported artifact kind: msi"},
        {"artifact URL without scheme", Set("artifact.url", S("updates.campus.test/a.zip")), "Artifact URL is not absolute."},
        {"artifact URL starting with a colon", Set("artifact.url", S(":x")), "Artifact URL is not absolute."},
        {"upper-case artifact digest", Set("artifact.sha256", S(std::string(64, 'E'))), "Invalid artifact SHA-256."},
        {"short artifact digest", Set("artifact.sha256", S(std::string(63, 'e'))), "Invalid artifact SHA-256."},
        {"negative artifact length", Set("artifact.length", I(-1)), "Invalid artifact length."},
        {"no install", Set("install", {}), "Missing JSON key: install"},
        {"blank strategy", Set("install.strategy", S(" ")), "Empty JSON string: strategy"},
        {"non-string silent argument",
            Set("install", O({{"strategy", S("x")}, {"inno", O({{"silentArgs", A({I(1)})}})}})), "Unsupported string-list entry."},
        {"empty signature algorithm", Set("signature.algorithm", S("")), "Empty JSON string: algorithm"},
        {"empty signature key id", Set("signature.publicKeyId", S("")), "Empty JSON string: publicKeyId"},
        {"signature without value", Set("signature.value", {}), "Missing JSON key: value"},
        {"no minimum updater version", Set("minimumUpdaterVersion", {}), "Missing JSON key: minimumUpdaterVersion"},
        {"empty minimum updater version", Set("minimumUpdaterVersion", S("")), "Empty JSON string: minimumUpdaterVersion"},
        {"minimum updater version of spaces", Set("minimumUpdaterVersion", S("  ")), "Version must not be empty."},
        {"blank minimum OS name", Set("minimumOS", O({{" ", S("10.0")}})), "Invalid minimum OS entry."},
        {"blank minimum OS value", Set("minimumOS", O({{"windows", S("\t")}})), "Invalid minimum OS entry."},
        {"minimum OS value of another type", Set("minimumOS", O({{"windows", I(10)}})), "Expected JSON string."},
        {"delta with blank from-version",
            Set("deltaArtifacts", A({O({{"fromVersion", S(" ")}, {"kind", S("bsdiff")}, {"url", S("https:x")},
                                           {"sha256", S(kDigest)}, {"length", I(1)}})})),
            "Invalid delta artifact identity."},
        {"delta of another kind",
            Set("deltaArtifacts", A({O({{"fromVersion", S("1.3.0")}, {"kind", S("xdelta")}, {"url", S("https:x")},
                                           {"sha256", S(kDigest)}, {"length", I(1)}})})),
            "Invalid delta artifact identity."},
        {"delta URL without scheme",
            Set("deltaArtifacts", A({O({{"fromVersion", S("1.3.0")}, {"kind", S("bsdiff")}, {"url", S("x")},
                                           {"sha256", S(kDigest)}, {"length", I(1)}})})),
            "Delta artifact URL is not absolute."},
        {"delta with upper-case digest",
            Set("deltaArtifacts", A({O({{"fromVersion", S("1.3.0")}, {"kind", S("bsdiff")}, {"url", S("https:x")},
                                           {"sha256", S(std::string(64, 'E'))}, {"length", I(1)}})})),
            "Invalid delta artifact SHA-256."},
        {"delta with negative length",
            Set("deltaArtifacts", A({O({{"fromVersion", S("1.3.0")}, {"kind", S("bsdiff")}, {"url", S("https:x")},
                                           {"sha256", S(kDigest)}, {"length", I(-1)}})})),
            "Invalid delta artifact length."},
        {"empty generation time", Set("generatedAt", S("")), "Empty JSON string: generatedAt"},
        {"29 February of a common year", Set("generatedAt", S("2023-02-29T00:00:00Z")), "Invalid ISO-8601 instant."},
        {"hour 24", Set("generatedAt", S("2025-01-02T24:00:00Z")), "Invalid ISO-8601 instant."},
        {"no zone", Set("generatedAt", S("2025-01-02T03:04:05.5")), "Invalid ISO-8601 instant."},
        {"dot without digits", Set("generatedAt", S("2025-01-02T03:04:05.Z")), "Invalid ISO-8601 instant."},
        {"lower-case t", Set("generatedAt", S("2025-01-02t03:04:05Z")), "Invalid ISO-8601 instant."},
        {"lower-case z", Set("generatedAt", S("2025-01-02T03:04:05z")), "Invalid ISO-8601 instant."},
        {"letter in the month", Set("generatedAt", S("2025-0a-02T03:04:05Z")), "Invalid semantic version component."},
        {"PKG strategy with a ZIP", Set("install", PkgInstall()), "PKG strategy requires a PKG artifact."},
        {"Inno strategy with a ZIP", Set("install", InnoInstall()), "Inno strategy requires a Windows installer artifact."},
        {"Inno strategy on macOS", All({windowsInno, Set("platform", S("macos"))}),
            "Inno strategy requires a Windows installer artifact."},
        {"DMG on Windows", All({macDmg, Set("platform", S("windows"))}), "Invalid DMG install strategy."},
        {"DMG without its settings", All({macDmg, Set("install.macosDmg", {})}), "Missing JSON key: macosDmg"},
        {"DMG bundle without .app", All({macDmg, Set("install.macosDmg.appBundleName", S("ZOTA.QX"))}),
            "Invalid DMG app bundle name."},
        {"DMG bundle with a slash", All({macDmg, Set("install.macosDmg.appBundleName", S("a/ZOTA.app"))}),
            "Invalid DMG app bundle name."},
        {"PKG without build", All({macPkg, Set("buildNumber", {})}), "Invalid PKG install strategy."},
        {"PKG with another launch mode", All({macPkg, Set("install.macosPkg.launchMode", S("open"))}),
            "Invalid PKG install metadata."},
        {"PKG without package ids", All({macPkg, Set("install.macosPkg.expectedPackageIds", A({}))}),
            "Invalid PKG install metadata."},
        {"Inno with another strategy", All({windowsInno, Set("install.strategy", S("directoryReplace"))}),
            "Invalid Inno install strategy."},
        {"Inno with lower-case /verysilent", All({windowsInno, Set("install.inno.silentArgs", A({S("/verysilent")}))}),
            "Invalid Inno silent arguments."},
        {"Inno log file in a folder", All({windowsInno, Set("install.inno.logFileName", S("logs\\install.log"))}),
            "Invalid Inno log file name."},
        {"Inno blank log file", All({windowsInno, Set("install.inno.logFileName", S("  "))}), "Invalid Inno log file name."},
        {"Inno elevation sometimes", All({windowsInno, Set("install.inno.requiresElevation", S("sometimes"))}),
            "Invalid Inno elevation policy."},
        {"Inno Authenticode required without thumbprints",
            All({windowsInno, Set("install.inno.authenticode", O({{"required", B(true)}}))}),
            "Missing required Authenticode thumbprints."},
        {"Inno thumbprint too short",
            All({windowsInno, Set("install.inno.authenticode", O({{"sha256Thumbprints", A({S(std::string(63, 'A'))})}}))}),
            "Invalid Authenticode thumbprint."},
        // Accepted forms.
        {"channel absent", Set("channel", {}), ""},
        {"build 0", Set("buildNumber", I(0)), ""},
        {"version with surrounding spaces", Set("version", S("  1.4.0 ")), ""},
        {"empty build metadata", Set("version", S("1.2.3+")), ""},
        {"leading zeros and dashes in a prerelease", Set("version", S("01.02.03-rc-1.2")), ""},
        {"artifact of length 0", Set("artifact.length", I(0)), ""},
        {"URL with any scheme", Set("artifact.url", S("ftp:x")), ""},
        {"29 February of a leap year", Set("generatedAt", S("2024-02-29T00:00:00Z")), ""},
        {"ZIP with a PKG-free strategy", Set("install.strategy", S("wholeBundleReplace")), ""},
        {"Windows Inno installer", windowsInno, ""},
        {"Inno thumbprint in upper and lower case",
            All({windowsInno, Set("install.inno.authenticode",
                                  O({{"required", B(true)}, {"sha256Thumbprints", A({S(std::string(32, 'A') + std::string(32, 'f'))})}}))}),
            ""},
        {"macOS package", macPkg, ""},
        {"macOS package with the tool written out", All({macPkg, Set("install.macosPkg.launchMode", S("privilegedInstallerTool"))}), ""},
        {"macOS disk image", macDmg, ""},
        {"DMG bundle named .app", All({macDmg, Set("install.macosDmg.appBundleName", S(".app"))}), ""},
        {"members the format does not define", All({Set("comment", S("x")), Set("artifact.mirror", S("y"))}), ""},
    };
    for (const DescriptorCase& row : cases)
        EXPECT_EQ(Parse(row.edit), row.message) << row.label;
}

TEST(ReleaseDescriptorTest, NormalizedDocumentSpellsOutDefaults)
{
    ReleaseDescriptor descriptor;
    ASSERT_EQ(Parse(All({Set("channel", {}), Set("appName", S("  ZOTA  ")), Set("version", S(" 1.4.0 ")),
                         Set("platform", S(" windows ")), Set("deltaArtifacts", A({})),
                         Set("generatedAt", S("2025-01-02T11:04:05.5+08:00")), Set("extra", I(1)),
                         Set("minimumOS", O({{" windows ", S(" 10.0 ")}, {"windows", S("11.0")}}))}),
                  &descriptor),
        "");
    EXPECT_EQ(descriptor.channel, "stable");
    EXPECT_EQ(descriptor.appName, "  ZOTA  ");
    EXPECT_EQ(descriptor.version, "1.4.0");
    EXPECT_EQ(descriptor.platform, "windows");
    EXPECT_EQ(descriptor.generatedAt, "2025-01-02T03:04:05.500Z");
    // " windows " sorts before "windows", so the later key's value wins after trimming.
    EXPECT_EQ(descriptor.minimumOS, (std::map<std::string, std::string>{{"windows", "11.0"}}));
    EXPECT_EQ(SerializeCanonicalJson(descriptor.normalizedDocument),
        "{\"appName\":\"  ZOTA  \",\"artifact\":{\"kind\":\"zip\",\"length\":4096,\"sha256\":\"" + kDigest +
            "\",\"url\":\"https://updates.campus.test/a.zip\"},\"buildNumber\":140,\"channel\":\"stable\","
            "\"generatedAt\":\"2025-01-02T03:04:05.500Z\",\"install\":{\"strategy\":\"directoryReplace\"},"
            "\"minimumOS\":{\"windows\":\"11.0\"},\"minimumUpdaterVersion\":\"1.0.0\",\"packageId\":\"zota.qx\","
            "\"platform\":\"windows\",\"schemaVersion\":3,\"signature\":{\"algorithm\":\"ed25519\","
            "\"publicKeyId\":\"zota-release-2025\",\"value\":\"\"},\"version\":\"1.4.0\"}");

    // Empty optional collections vanish; an absent build stays absent.
    ASSERT_EQ(Parse(All({Set("minimumOS", O({})), Set("deltaArtifacts", A({})), Set("buildNumber", {})}), &descriptor), "");
    EXPECT_FALSE(descriptor.normalizedDocument.Find("minimumOS"));
    EXPECT_FALSE(descriptor.normalizedDocument.Find("deltaArtifacts"));
    EXPECT_FALSE(descriptor.normalizedDocument.Find("buildNumber"));
    EXPECT_FALSE(descriptor.hasBuildNumber);
}

TEST(ReleaseDescriptorTest, InstallObjectsNormalize)
{
    const JsonValue inno = NormalizeInstallSpec(O({{"strategy", S(" innoInstaller ")}, {"inno", O({})}, {"x", I(1)}}), false);
    EXPECT_EQ(SerializeCanonicalJson(inno),
        "{\"inno\":{\"authenticode\":{\"required\":false},\"inheritInstallDirectory\":true,"
        "\"logFileName\":\"palisor_inno_install.log\",\"relaunchAfterInstall\":true,\"requiresElevation\":\"auto\","
        "\"silentArgs\":[]},\"strategy\":\"innoInstaller\"}");
    const JsonValue thumbs = NormalizeInstallSpec(
        O({{"strategy", S("s")}, {"inno", O({{"authenticode", O({{"sha256Thumbprints", A({})}})}})}}), false);
    EXPECT_EQ(SerializeCanonicalJson(thumbs.At("inno").At("authenticode")), "{\"required\":false}");

    const JsonValue pkg = O({{"strategy", S("pkgInstaller")}, {"macosPkg", O({})}});
    EXPECT_EQ(SerializeCanonicalJson(NormalizeInstallSpec(pkg, false).At("macosPkg")),
        "{\"expectedPackageIds\":[],\"launchMode\":\"installerApp\",\"relaunchAfterInstall\":false}");
    EXPECT_EQ(NormalizeInstallSpec(pkg, true).At("macosPkg").At("launchMode").AsString(), "privilegedInstallerTool");
    EXPECT_EQ(SerializeCanonicalJson(NormalizeInstallSpec(O({{"strategy", S("w")}, {"macosDmg", O({{"appBundleName", S(" A.app")}})}}), false)),
        "{\"macosDmg\":{\"appBundleName\":\" A.app\",\"verifyPrimarySignature\":true},\"strategy\":\"w\"}");

    // The stored install object is the unresolved one; only the check reads the resolution.
    ReleaseDescriptor descriptor;
    ASSERT_EQ(Parse(All({Set("platform", S("macos")), Set("artifact.kind", S("pkgInstaller")), Set("install", PkgInstall())}),
                  &descriptor),
        "");
    EXPECT_EQ(descriptor.install.At("macosPkg").At("launchMode").AsString(), "installerApp");
    EXPECT_EQ(descriptor.resolvedInstall.At("macosPkg").At("launchMode").AsString(), "privilegedInstallerTool");
    EXPECT_EQ(descriptor.normalizedDocument.At("install"), descriptor.install);
}

TEST(ReleaseValuesTest, IsoInstants)
{
    struct Row {
        const char* text;
        std::int64_t seconds;
        std::int32_t microseconds;
        const char* formatted;
    };
    const Row rows[] = {
        {"1970-01-01T00:00:00Z", 0, 0, "1970-01-01T00:00:00.000Z"},
        {"2025-01-02T03:04:05Z", 1735787045, 0, "2025-01-02T03:04:05.000Z"},
        {"2025-01-02T11:04:05.5+08:00", 1735787045, 500000, "2025-01-02T03:04:05.500Z"},
        {"2025-01-01T23:30:00-01:45", 1735780500, 0, "2025-01-02T01:15:00.000Z"},
        {"2024-02-29T12:00:00.1234567Z", 1709208000, 123456, "2024-02-29T12:00:00.123456Z"},
        {"2024-02-29T12:00:00.120Z", 1709208000, 120000, "2024-02-29T12:00:00.120Z"},
        {"1969-12-31T23:59:59.000001Z", -1, 1, "1969-12-31T23:59:59.000001Z"},
        {"2000-02-29T00:00:00Z", 951782400, 0, "2000-02-29T00:00:00.000Z"},
        {"0001-01-01T00:00:00Z", -62135596800, 0, "0001-01-01T00:00:00.000Z"},
        {"9999-12-31T23:59:59.999999Z", 253402300799, 999999, "9999-12-31T23:59:59.999999Z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const UtcInstant instant = ParseIsoInstant(row.text);
        EXPECT_EQ(instant.seconds, row.seconds);
        EXPECT_EQ(instant.microseconds, row.microseconds);
        EXPECT_EQ(FormatIsoInstant(instant), row.formatted);
    }
    const char* invalid[] = {"1900-02-29T00:00:00Z", "2025-13-01T00:00:00Z", "2025-00-01T00:00:00Z",
        "2025-04-31T00:00:00Z", "2025-01-00T00:00:00Z", "2025-01-01T00:60:00Z", "2025-01-01T00:00:60Z",
        "2025-01-01T00:00:00+24:00", "2025-01-01T00:00:00+01:60", "2025-01-01T00:00:00+0100", "2025-01-01T00:00:00 Z",
        "2025-01-01T00:00:00Z ", "2025-01-01 00:00:00Z", "2025-01-01T00:00:00", "2025/01/01T00:00:00Z",
        "2025-01-01T00:00:00.Z"};
    for (const char* text : invalid) {
        try {
            ParseIsoInstant(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const JsonError& error) {
            EXPECT_STREQ(error.what(), "Invalid ISO-8601 instant.") << text;
        }
    }
    for (const char* text : {"2025-01-01T0a:00:00Z", "2025-01-01T00:00:00+0a:00", "202x-01-01T00:00:00Z"}) {
        try {
            ParseIsoInstant(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const JsonError& error) {
            EXPECT_STREQ(error.what(), "Invalid semantic version component.") << text;
        }
    }
}

TEST(ReleaseValuesTest, TextHelpers)
{
    EXPECT_EQ(TrimWhitespace(" \t\n\v\f\rx y\r\n"), "x y");
    EXPECT_EQ(TrimWhitespace("\xC2\xA0x"), "\xC2\xA0x");  // no-break space is not trimmed
    EXPECT_EQ(SplitText("", '.'), (std::vector<std::string>{""}));
    EXPECT_EQ(SplitText("a..b.", '.'), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(ParseDecimalComponent("007"), 7);
    EXPECT_EQ(ParseDecimalComponent("99999999999999999999999"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(ParseDecimalField("v1.23.4", 3, 2), 23);
    const SemanticVersion version = ParseSemanticVersion(" 01.2.3-rc-1.x+build.5 ");
    EXPECT_EQ(version.text, "01.2.3-rc-1.x+build.5");
    EXPECT_EQ(version.major, 1);
    EXPECT_EQ(version.patch, 3);
    EXPECT_EQ(version.prerelease, (std::vector<std::string>{"rc-1", "x"}));
}

}  // namespace
}  // namespace palisor::runtime::internal
