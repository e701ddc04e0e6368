/*
 * Checks which code ParseHelperPolicy gives for a wide range of policies, and what it returns for
 * a valid one. The cases start from basePolicy, a Mutation changes its members, policyText writes
 * the result as canonical JSON, and codeOf parses that text and gives back the error code or the
 * word accepted. Faults that a JsonValue cannot hold, such as a repeated member, are made by
 * editing the text instead. The last test looks at the fields, the canonical text and the digest.
 */
#include "install_helper/json/helper_policy_document.h"

#include "install_helper/common/sha256.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"

#include "install_helper/json/testing/json_builders.h"

#include <gtest/gtest.h>

#include <functional>

namespace palisor::runtime::internal {
namespace {

using testing::array;
using testing::num;
using testing::object;
using testing::str;

constexpr std::string_view kPackage = "zota.qx";
// Valid base64 of 32 bytes: 44 characters with one "=", and an "o" (value 40) before it, which
// leaves the two unused bits zero. The key cases cut or replace characters of it by position, so
// another key must have the same form.
const std::string kKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";


// A valid privileged policy.
JsonValue basePolicy()
{
    // Several tests depend on these values. Version 3 is the boundary in the rollback checks, and
    // the package id must equal kPackage, which codeOf passes as the expected one. The single
    // install root keeps the portable rule out of play until a case removes it with roots({}), and
    // then the two target classes here break that rule.
    return object({
        {"policyVersion", num(3)},
        {"policyId", str("zota.qx.policy")},
        {"applicationPackageId", str(std::string(kPackage))},
        {"helperServiceId", str("zota.qx.helper")},
        {"allowedApplicationSigner", object({{"kind", str("authenticodePublisher")}, {"value", str("ZOTA University")}})},
        {"allowedHelperSigner", object({{"kind", str("authenticodePublisher")}, {"value", str("ZOTA University")}})},
        {"allowedTargetClasses", array({str("protectedApplication"), str("applicationDirectory")})},
        {"allowedInstallRoots", array({str("C:\\Program Files\\ZOTA")})},
        {"releaseRootPublicKeys",
            array({object({{"keyId", str("release-2024")}, {"algorithm", str("ed25519")}, {"publicKeyBase64", str(kKey)}})})},
        {"allowedStrategies", array({object({{"strategy", str("directoryReplace")}, {"provider", str("platformDirectory")}})})},
        {"minimumHelperProtocolVersion", num(1)},
    });
}

using Mutation = std::function<void(JsonObject&)>;

// Replaces the member or adds it when it is absent, so the same helper makes both wrong values and
// unknown members. The captures are copies because the mutation runs after this function has
// returned.
Mutation set(std::string name, JsonValue value)
{
    return [name, value](JsonObject& d) { d[name] = value; };
}
Mutation erase(std::string name)
{
    return [name](JsonObject& d) { d.erase(name); };
}
Mutation setSigner(std::string name, std::string member, JsonValue value)
{
    // Works on the members of the existing signer object, so the members that are not named keep
    // their valid values. A new name such as note adds a member.
    return [=](JsonObject& d) { d[name].members[member] = value; };
}
Mutation setKey(std::string member, JsonValue value)
{
    // Changes the first key, the only one in the base policy, and needs the list to be there: it
    // must run before any mutation that empties or removes it.
    return [=](JsonObject& d) { d["releaseRootPublicKeys"].items[0].members[member] = value; };
}
Mutation roots(std::vector<std::string> values)
{
    // Replaces the whole list. An empty argument leaves an empty array, not a missing member,
    // which is what makes a policy portable.
    return [values](JsonObject& d) {
        JsonArray items;
        for (const std::string& v : values)
            items.push_back(str(v));
        d["allowedInstallRoots"] = array(items);
    };
}
Mutation classes(std::vector<std::string> values)
{
    // As with roots, the member stays present when the list is empty, so the case reaches the
    // check for an empty array and not the one for a missing member.
    return [values](JsonObject& d) {
        JsonArray items;
        for (const std::string& v : values)
            items.push_back(str(v));
        d["allowedTargetClasses"] = array(items);
    };
}
JsonValue strategy(std::string s, std::string p)
{
    return object({{"strategy", str(std::move(s))}, {"provider", str(std::move(p))}});
}
Mutation both(Mutation a, Mutation b)
{
    // Applies a and then b to the same members, so b sees what a has done. Nesting the call
    // combines three changes.
    return [a, b](JsonObject& d) {
        a(d);
        b(d);
    };
}

std::string policyText(const Mutation& mutation)
{
    // Each call builds a fresh policy, so a mutation cannot leak into the next case. A null
    // mutation leaves the valid policy as it is.
    JsonValue policy = basePolicy();
    if (mutation)
        mutation(policy.members);
    return SerializeCanonicalJson(policy);
}

std::string codeOf(std::string_view text, std::int64_t minimum = 1)
{
    // Only HelperPolicyError is caught; an exception of another type leaves the function and fails
    // the test. The word accepted is no policy code, so success and refusal can share one column
    // of expected results.
    try {
        ParseHelperPolicy(text, kPackage, minimum);
    } catch (const HelperPolicyError& error) {
        // The message has to be the bare code, since callers may read either of them.
        EXPECT_EQ(error.code(), error.what());
        return error.code();
    }
    return "accepted";
}

struct PolicyCase {
    const char* label;
    Mutation mutation;
    std::string code;
};

TEST(HelperPolicyDocumentTest, Table)
{
    // Has the form of a lower-case SHA-256 digest: 64 hexadecimal digits. The same length in upper
    // case is a refused row below.
    const std::string digest(64, 'a');
    // The longest key id that is accepted; one more character makes the refused neighbour.
    const std::string bigKey(128, 'k');
    // Rows with two faults fix the order of the checks. For classes "nope" and "", the code is
    // invalidString, because the whole list is read before a class is looked up. For roots
    // C:\Apps, C: and C:\Apps again, the loop stops at C: before it reaches the repeat. Removing
    // policyId while adding aaa reports the missing member, although aaa comes first in byte
    // order. In the row for used bits the last character becomes "B", whose value 1 is not a
    // multiple of 4.
    const PolicyCase cases[] = {
        {"the base policy", nullptr, "accepted"},
        // Members of the document: missing before unknown, each in byte order.
        {"helper digest member", set("helperSha256", str(digest)), "unknownField:helperSha256"},
        {"two missing", both(erase("policyId"), erase("allowedStrategies")), "missingField:allowedStrategies"},
        {"missing beats unknown", both(erase("policyId"), set("aaa", num(1))), "missingField:policyId"},
        {"first unknown in byte order", both(set("zeta", num(1)), set("alpha", num(1))), "unknownField:alpha"},
        // Versions
        {"version as string", set("policyVersion", str("1")), "invalidPolicyJson"},
        {"version 0", set("policyVersion", num(0)), "invalidInteger:policyVersion"},
        {"protocol version 0", set("minimumHelperProtocolVersion", num(0)), "invalidInteger:minimumHelperProtocolVersion"},
        {"protocol version as string", set("minimumHelperProtocolVersion", str("1")), "invalidPolicyJson"},
        // Identifiers
        {"policy id of one", set("policyId", str("p")), "accepted"},
        {"policy id of two", set("policyId", str("pq")), "invalidIdentifier:policyId"},
        {"policy id of 128", set("policyId", str(std::string(128, 'p'))), "accepted"},
        {"policy id of 129", set("policyId", str(std::string(129, 'p'))), "invalidIdentifier:policyId"},
        {"policy id upper case", set("policyId", str("Policy")), "invalidIdentifier:policyId"},
        {"policy id with line feed", set("policyId", str("policy\n")), "invalidIdentifier:policyId"},
        {"policy id empty", set("policyId", str("")), "invalidString:policyId"},
        {"policy id number", set("policyId", num(1)), "invalidPolicyJson"},
        {"package id other", set("applicationPackageId", str("other.app")), "applicationPackageIdMismatch"},
        {"package id two chars", set("applicationPackageId", str("zq")), "invalidIdentifier:applicationPackageId"},
        {"service id blank", set("helperServiceId", str("   ")), "invalidString:helperServiceId"},
        {"service id vertical tab", set("helperServiceId", str("\v\f")), "invalidString:helperServiceId"},
        // Signers
        {"signer not object", set("allowedHelperSigner", str("x")), "invalidPolicyJson"},
        {"signer without value", [](JsonObject& d) { d["allowedHelperSigner"].members.erase("value"); },
            "missingField:allowedHelperSigner.value"},
        {"signer with note", setSigner("allowedApplicationSigner", "note", str("x")),
            "unknownField:allowedApplicationSigner.note"},
        {"signer kind blank", setSigner("allowedApplicationSigner", "kind", str(" ")),
            "invalidString:allowedApplicationSigner.kind"},
        {"signer kind unknown", setSigner("allowedHelperSigner", "kind", str("x509")), "invalidSigner"},
        {"publisher wildcard", setSigner("allowedApplicationSigner", "value", str("ZOTA*")), "wildcardSigner"},
        {"sha256 signer", both(setSigner("allowedHelperSigner", "kind", str("sha256")),
                               setSigner("allowedHelperSigner", "value", str(digest))), "accepted"},
        {"sha256 signer upper case", both(setSigner("allowedHelperSigner", "kind", str("sha256")),
                                         setSigner("allowedHelperSigner", "value", str(std::string(64, 'A')))),
            "invalidSigner"},
        // Target classes
        {"no target classes", classes({}), "invalidArray:allowedTargetClasses"},
        {"empty class after unknown", classes({"nope", ""}), "invalidString:allowedTargetClasses"},
        {"class not a string", set("allowedTargetClasses", array({num(1)})), "invalidPolicyJson"},
        {"unknown class", classes({"applicationDirectory", "nope"}), "unknownTargetClass"},
        {"repeated class", classes({"sameUserWritable", "sameUserWritable"}), "duplicateTargetClass"},
        // Install roots
        {"bare drive", roots({"C:"}), "rootFilesystemAuthorization"},
        {"drive slash", roots({"d:/"}), "rootFilesystemAuthorization"},
        {"posix root", roots({"/"}), "rootFilesystemAuthorization"},
        {"relative", roots({"Program Files"}), "relativeInstallRoot"},
        {"network share", roots({"\\\\server\\share"}), "relativeInstallRoot"},
        {"leading backslash", roots({"\\Apps"}), "relativeInstallRoot"},
        {"wildcard", roots({"C:\\Apps\\*"}), "invalidInstallRoot"},
        {"dot dot", roots({"C:\\Apps\\..\\Windows"}), "invalidInstallRoot"},
        {"final dot", roots({"/opt/zota/."}), "invalidInstallRoot"},
        {"trailing separator", roots({"C:\\Apps\\"}), "accepted"},
        {"doubled separator", roots({"C:\\Apps\\\\Tool"}), "accepted"},
        {"two spellings", roots({"C:\\Apps", "c:\\apps"}), "accepted"},
        {"repeated root", roots({"C:\\Apps", "C:\\Apps"}), "duplicateInstallRoot"},
        {"invalid before repeat", roots({"C:\\Apps", "C:", "C:\\Apps"}), "rootFilesystemAuthorization"},
        {"empty root", roots({"C:\\Apps", ""}), "invalidString:allowedInstallRoots"},
        // Release-root keys
        {"no keys", set("releaseRootPublicKeys", array({})), "emptyReleaseRootPublicKeys"},
        {"key without algorithm", [](JsonObject& d) { d["releaseRootPublicKeys"].items[0].members.erase("algorithm"); },
            "missingField:releaseRootPublicKeys.algorithm"},
        {"key id of 128", setKey("keyId", str(bigKey)), "accepted"},
        {"key id of 129", setKey("keyId", str(bigKey + "k")), "invalidReleaseKeyId"},
        {"key id blank", setKey("keyId", str("\t")), "invalidString:releaseRootPublicKeys.keyId"},
        {"repeated key id",
            [](JsonObject& d) {
                // A copy, so that the change below leaves the first key as it was.
                JsonValue key = d["releaseRootPublicKeys"].items[0];
                // With a different key text, the id is the only thing the two keys share that must
                // be unique, which shows that the id alone decides.
                key.members["publicKeyBase64"] = str("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
                d["releaseRootPublicKeys"].items.push_back(key);
            },
            "duplicateReleaseKeyId"},
        {"algorithm upper case", setKey("algorithm", str("Ed25519")), "invalidReleaseKeyAlgorithm"},
        {"key as number", setKey("publicKeyBase64", num(32)), "invalidType:releaseRootPublicKeys.publicKeyBase64"},
        {"key without padding", setKey("publicKeyBase64", str(kKey.substr(0, 43))), "emptyReleaseRootPublicKey"},
        {"key with used bits", setKey("publicKeyBase64", str(kKey.substr(0, 42) + "B=")), "emptyReleaseRootPublicKey"},
        {"key in base64url", setKey("publicKeyBase64", str("_" + kKey.substr(1))), "emptyReleaseRootPublicKey"},
        {"empty key", setKey("publicKeyBase64", str("")), "emptyReleaseRootPublicKey"},
        // Strategies
        {"no strategies", set("allowedStrategies", array({})), "emptyAllowedStrategies"},
        {"strategy with extra", [](JsonObject& d) { d["allowedStrategies"].items[0].members["note"] = str("x"); },
            "unknownField:allowedStrategies.note"},
        {"unknown strategy", set("allowedStrategies", array({strategy("replace", "platformDirectory")})), "unknownStrategy"},
        {"mismatched provider", set("allowedStrategies", array({strategy("directoryReplace", "platformFile")})),
            "strategyProviderMismatch"},
        {"repeated pair",
            set("allowedStrategies",
                array({strategy("directoryReplace", "platformDirectory"), strategy("directoryReplace", "platformDirectory")})),
            "duplicateAllowedStrategy"},
        {"one strategy two providers",
            set("allowedStrategies",
                array({strategy("verifiedInstallerHandoff", "windowsInno"), strategy("verifiedInstallerHandoff", "macosInstaller")})),
            "accepted"},
        // Portable consistency
        {"portable with other class", roots({}), "portablePolicyRequestsElevation"},
        {"portable same-user", both(roots({}), classes({"sameUserWritable"})), "accepted"},
        {"portable single file", both(both(roots({}), classes({"sameUserWritable"})),
                                      set("allowedStrategies", array({strategy("singleFileReplace", "platformFile")}))),
            "accepted"},
        {"portable with handoff", both(both(roots({}), classes({"sameUserWritable"})),
                                       set("allowedStrategies", array({strategy("verifiedInstallerHandoff", "windowsInno")}))),
            "portablePolicyRequestsElevation"},
    };
    for (const PolicyCase& c : cases) {
        // Names the row in a failure message. EXPECT does not stop the loop, so one run reports
        // all the rows that fail.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(codeOf(policyText(c.mutation)), c.code);
    }
}

TEST(HelperPolicyDocumentTest, TextFaultsAndRollback)
{
    EXPECT_EQ(codeOf(""), "invalidPolicyJson");
    // Well-formed JSON, but the top level must be an object, and a wrong type has the same code as
    // a syntax error.
    EXPECT_EQ(codeOf("[]"), "invalidPolicyJson");
    // Extreme nesting has to end as an ordinary JSON fault and not exhaust the stack of a
    // recursive reader.
    EXPECT_EQ(codeOf(std::string(100000, '[')), "invalidPolicyJson");
    std::string fraction = policyText(nullptr);
    // The 17 characters replaced are the quoted name (15), the colon and the digit 3. A number
    // with a fraction part is refused as an integer even when its value is whole. Canonical text
    // has no spaces, which is why the search finds the member.
    fraction.replace(fraction.find("\"policyVersion\":3"), 17, "\"policyVersion\":1.0");
    EXPECT_EQ(codeOf(fraction), "invalidPolicyJson");
    std::string repeated = policyText(nullptr);
    // Position 1 is just behind the opening brace, so the text now holds policyId twice. An object
    // keyed by name cannot hold that, hence the edit of the text.
    repeated.insert(1, "\"policyId\":\"x\",");
    EXPECT_EQ(codeOf(repeated), "invalidPolicyJson");

    const std::string text = policyText(nullptr);
    // The base policy has version 3: a minimum equal to it passes, and one above it is a rollback.
    EXPECT_EQ(codeOf(text, 3), "accepted");
    EXPECT_EQ(codeOf(text, 4), "policyRollback");
}

TEST(HelperPolicyDocumentTest, DocumentFieldsCanonicalTextAndDigest)
{
    // The input is canonical already, so canonicalText must come back equal to it, byte for byte.
    const std::string canonical = policyText(nullptr);
    const HelperPolicyDocument document = ParseHelperPolicy(canonical, kPackage, 1);
    EXPECT_EQ(document.policyVersion, 3);
    EXPECT_EQ(document.policyId, "zota.qx.policy");
    EXPECT_EQ(document.allowedApplicationSigner.kind, "authenticodePublisher");
    // Lists keep the order of the document; in byte order applicationDirectory would come first.
    // Only object members are sorted.
    EXPECT_EQ(document.allowedTargetClasses, (std::vector<std::string>{"protectedApplication", "applicationDirectory"}));
    EXPECT_EQ(document.allowedInstallRoots, std::vector<std::string>{"C:\\Program Files\\ZOTA"});
    ASSERT_EQ(document.releaseRootPublicKeys.size(), 1u);
    EXPECT_EQ(document.releaseRootPublicKeys[0].publicKeyBase64, kKey);
    ASSERT_EQ(document.allowedStrategies.size(), 1u);
    EXPECT_EQ(document.allowedStrategies[0].provider, "platformDirectory");
    EXPECT_EQ(document.minimumHelperProtocolVersion, 1);
    EXPECT_EQ(document.canonicalText, canonical);
    EXPECT_EQ(document.policySha256, Sha256Hex(canonical));

    // The same document spelt with white space and another member order has the same canonical
    // form and digest (the sealed loading still refuses the file, since its bytes differ).
    std::string spaced = "{\n  \"minimumHelperProtocolVersion\" : 1,";
    // Drops the opening brace of the canonical text, since the new beginning has brought its own.
    spaced += canonical.substr(1);
    // Removes the original member, which would otherwise be a repeat and be refused: 33
    // characters, made up of the comma, the quoted name (30), the colon and the digit. The copy at
    // the front has a space before its colon and no comma before its name, so the search cannot
    // hit it.
    spaced.erase(spaced.find(",\"minimumHelperProtocolVersion\":1"), 33);
    const HelperPolicyDocument reordered = ParseHelperPolicy(spaced, kPackage, 1);
    // Makes sure that the two inputs really differ; with equal texts the two checks below would
    // prove nothing.
    EXPECT_NE(spaced, canonical);
    EXPECT_EQ(reordered.canonicalText, canonical);
    EXPECT_EQ(reordered.policySha256, document.policySha256);
}

}  // namespace
}  // namespace palisor::runtime::internal
