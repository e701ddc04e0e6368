// The stable recovery endpoint: its digests and paths against the Python generator's golden
// vectors, the record's checks and placements as tables, the policy file reader, and the endpoint's
// folders and stable copies built as the test user (lost creation races, copies never rewritten, a
// byte copy of the signed helper that verifies as the original).

#include "install_helper/common/ed25519.h"
#include "install_helper/common/hex_encode.h"
#include "install_helper/common/sha256.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/files/file_identity.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/portable/exact_user_storage.h"
#include "install_helper/portable/portable_recovery_endpoint.h"
#include "install_helper/portable/portable_transaction_index.h"
#include "install_helper/portable/testing/portable_test_machine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;
using testing::AsPortableTestUser;
using testing::ErrorOf;
using testing::PortableTestMachine;
using testing::PortableTestUserSid;

// The conversion status is dropped, so this suits fixture text that is known to be valid UTF-8. A
// string that did not convert would surface as a failed comparison or a refused path, not as an
// error from here.
std::u16string Wide(std::string_view text)
{
    std::u16string out;
    rt::Utf8ToUtf16(text, out);
    return out;
}

std::string NarrowEndpointText(std::u16string_view text)
{
    std::string out;
    rt::Utf16ToUtf8(text, out);
    return out;
}

// Read in binary so the strict parser gets the bytes exactly as the generator wrote them. If the
// file does not open, the text stays empty and the parser is handed an empty document.
rt::JsonValue Vectors()
{
    std::ifstream in(std::string(QUENLO_PORTABLE_GOLDEN_DIR) + "/portable_vectors.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return rt::ParseStrictJson(text.str());
}

// Copies the fixture's policy field by field instead of going through the policy parser, so the
// golden comparison does not depend on that parser. Lists keep their document order;
// HelperPolicyEquals, for one, treats reordered install roots as a different policy.
HelperPolicy FixturePolicy(const rt::JsonValue& fixture)
{
    const rt::JsonValue& p = fixture.At("policy");
    HelperPolicy policy;
    // Set by hand, not read from the fixture. BuildPortableRecoverySource refuses a policy without
    // this flag, as the "not portable" row further down shows.
    policy.portable = true;
    policy.policyId = p.At("policyId").AsString();
    policy.applicationPackageId = p.At("applicationPackageId").AsString();
    policy.helperServiceId = p.At("helperServiceId").AsString();
    policy.applicationSignerKind = p.At("applicationSignerKind").AsString();
    policy.applicationSignerValue = p.At("applicationSignerValue").AsString();
    policy.helperSignerKind = p.At("helperSignerKind").AsString();
    policy.helperSignerValue = p.At("helperSignerValue").AsString();
    policy.helperSha256 = p.At("helperSha256").AsString();
    policy.minimumHelperProtocolVersion = p.At("minimumHelperProtocolVersion").AsInteger();
    for (const rt::JsonValue& root : p.At("installRoots").AsArray())
        policy.installRoots.push_back(Wide(root.AsString()));
    for (const rt::JsonValue& targetClass : p.At("allowedTargetClasses").AsArray())
        policy.allowedTargetClasses.push_back(targetClass.AsString());
    // The braces fill the key by position: id, algorithm, then key text. All three are strings, so
    // swapping two of them would still compile and would show up only as a digest mismatch.
    for (const rt::JsonValue& key : p.At("releaseRootPublicKeys").AsArray())
        policy.releaseRootPublicKeys.push_back(
            {key.At("keyId").AsString(), key.At("algorithm").AsString(), key.At("publicKeyBase64").AsString()});
    for (const rt::JsonValue& strategy : p.At("allowedStrategies").AsArray())
        policy.allowedStrategies.push_back({strategy.At("strategy").AsString(), strategy.At("provider").AsString()});
    return policy;
}

// Views the characters as unsigned bytes without copying them. The output is lower case, and the
// golden material strings are compared as exact text.
std::string Hex(std::string_view bytes)
{
    return rt::HexEncodeLower(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Both binding materials are compared as raw bytes in hex, next to the digests made from them.
// When a digest differs, the material line tells whether the hashed input changed or a step after
// it.
TEST(PortableRecoveryEndpoint, GoldenDigestsAndPaths)
{
    platform::EmulatedTestRoot root;
    const rt::JsonValue vectors = Vectors();
    const rt::JsonValue& fixture = vectors.At("fixture");
    const HelperPolicy policy = FixturePolicy(fixture);
    EXPECT_EQ(Hex(IndexBindingMaterial(policy)), vectors.At("indexBindingMaterialHex").AsString());
    EXPECT_EQ(IndexBindingSha256(policy), vectors.At("indexBindingSha256").AsString());
    const std::u16string sid = Wide(fixture.At("userSid").AsString());
    const std::string policySha256 = fixture.At("policySha256").AsString();
    // The policy digest comes from the fixture as a value of its own, because the policy is
    // rebuilt here as a struct and there are no document bytes to hash.
    EXPECT_EQ(Hex(EndpointBindingMaterial(policy.policyId, policy.applicationPackageId, policy.helperSha256, policySha256, sid)),
        vectors.At("endpointBindingMaterialHex").AsString());
    // The helper digest argument has to equal the one inside the policy; a different one is
    // refused as an invalid authority, which BuildAndValidate checks.
    const PortableRecoverySource source = BuildPortableRecoverySource(
        Wide(fixture.At("localAppDataRoot").AsString()), policy, policy.helperSha256, policySha256, sid);
    EXPECT_EQ(source.endpointBinding, vectors.At("endpointBinding").AsString());
    EXPECT_EQ(NarrowEndpointText(source.endpointDirectory), vectors.At("endpointDirectory").AsString());
    EXPECT_EQ(NarrowEndpointText(source.stableHelperPath), vectors.At("stableHelperPath").AsString());
    EXPECT_EQ(NarrowEndpointText(source.stablePolicyPath), vectors.At("stablePolicyPath").AsString());
    // Kind 1 is the value a built record carries; the "kind 2" edit in BuildAndValidate shows that
    // Validate refuses another one.
    EXPECT_EQ(source.kind, 1u);
    EXPECT_EQ(source.userSid, sid);
}

// Shared setup for tests that work on records and path text and create no files of their own. The
// test framework constructs the fixture anew for each test, so a changed policy cannot leak into
// the next one.
class EndpointRecord : public ::testing::Test {
protected:
    // Builds a new valid record per call, so a test may spoil the result freely. The policy digest
    // is 64 lower-case hex digits; the same length in upper case is refused in BuildAndValidate.
    PortableRecoverySource Source() const
    {
        return BuildPortableRecoverySource(kRoot, policy, policy.helperSha256, std::string(64, 'b'), u"S-1-22-1-65534");
    }

    // This root is 29 characters long, so 30 characters cover it and the separator behind it. The
    // first edit in BuildAndValidate relies on that with substr(30); a root of another length
    // needs another offset there.
    static constexpr const char16_t* kRoot = u"C:\\Users\\nobody\\AppData\\Local";
    platform::EmulatedTestRoot root;
    HelperPolicy policy = testing::PortableTestPolicy();
};

TEST_F(EndpointRecord, BuildAndValidate)
{
    const std::string invalid = "portable recovery endpoint authority is invalid";
    struct Row {
        const char* name;
        std::function<std::string()> build;
        std::string error;
    };
    // Returns a deferred call. The arguments are taken by value and captured by copy because the
    // rows run after the table is built, when the temporaries are gone. The inner lambda may
    // capture by reference, since it runs inside that call.
    auto build = [&](std::u16string rootPath, HelperPolicy p, std::string helper, std::string policySha, std::u16string sid) {
        return [=] { return ErrorOf([&] { BuildPortableRecoverySource(rootPath, p, helper, policySha, sid); }); };
    };
    HelperPolicy protectedPolicy = policy;
    protectedPolicy.portable = false;
    const std::string b64 = std::string(64, 'b');
    // Each failing row changes one argument of the good call, so its message can be traced to that
    // argument. LocalSystem is a well-formed SID and fails as an authority, while "nobody" is no
    // SID at all and fails earlier with a message of its own. An empty error means that nothing
    // was thrown.
    const std::vector<Row> rows = {
        {"good", build(kRoot, policy, policy.helperSha256, b64, u"S-1-22-1-65534"), ""},
        {"not portable", build(kRoot, protectedPolicy, policy.helperSha256, b64, u"S-1-22-1-65534"), invalid},
        {"relative root", build(u"Users\\nobody", policy, policy.helperSha256, b64, u"S-1-22-1-65534"), invalid},
        {"root not normal", build(u"C:\\Users\\x\\..\\nobody", policy, policy.helperSha256, b64, u"S-1-22-1-65534"), invalid},
        {"another helper", build(kRoot, policy, std::string(64, 'e'), b64, u"S-1-22-1-65534"), invalid},
        {"upper-case policy digest", build(kRoot, policy, policy.helperSha256, std::string(64, 'B'), u"S-1-22-1-65534"), invalid},
        {"LocalSystem", build(kRoot, policy, policy.helperSha256, b64, u"S-1-5-18"), invalid},
        {"no SID", build(kRoot, policy, policy.helperSha256, b64, u"nobody"), "portable recovery SID is invalid"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.build(), row.error) << row.name;

    // Unlike the rows above, these start from a finished valid record and change a stored field,
    // which is what Validate meets when a record comes back from storage.
    struct Edit {
        const char* name;
        std::function<void(PortableRecoverySource&)> edit;
        std::string error;
    };
    const std::string changed = "portable recovery endpoint path binding changed";
    // Two kinds of refusal are told apart. A field that is wrong by itself, such as a relative
    // root or an empty package id, gives the "invalid" text. A well-formed field that no longer
    // agrees with the binding or paths computed from the others gives "changed": a new policy
    // digest or user SID leads to another binding than the stored one. The first edit replaces the
    // 30 characters of root and separator with other case and slashes, and still passes.
    const std::vector<Edit> edits = {
        {"case and slashes of a path", [](auto& s) { s.stableHelperPath = u"c:/users/NOBODY/appdata/local/" + s.stableHelperPath.substr(30); }, ""},
        {"another binding", [](auto& s) { s.endpointBinding = std::string(64, 'c'); }, changed},
        {"another policy digest", [](auto& s) { s.policySha256 = std::string(64, 'c'); }, changed},
        {"another user", [](auto& s) { s.userSid = u"S-1-22-1-4242"; }, changed},
        {"helper path elsewhere", [](auto& s) { s.stableHelperPath = u"C:\\Apps\\quenlo.exe"; }, changed},
        {"kind 2", [](auto& s) { s.kind = 2; }, invalid},
        {"no package", [](auto& s) { s.applicationPackageId.clear(); }, invalid},
        {"relative root", [](auto& s) { s.localAppDataRoot = u"Local"; }, invalid},
    };
    // The record is rebuilt inside the loop, so an edit never adds to the one before it.
    for (const Edit& edit : edits) {
        PortableRecoverySource source = Source();
        edit.edit(source);
        EXPECT_EQ(ErrorOf([&] { source.Validate(); }), edit.error) << edit.name;
    }
}

TEST_F(EndpointRecord, PlacementsAndMutationRoots)
{
    const PortableRecoverySource source = Source();
    const std::u16string endpoint = source.endpointDirectory;
    struct Row {
        std::u16string executable, policyFile;
        EndpointPlacement placement;
    };
    const std::vector<Row> rows = {
        {u"C:\\Apps\\App\\QUENLO.EXE", u"C:\\Apps\\App\\palisor_helper_policy.json", EndpointPlacement::Separate},
        {source.stableHelperPath, source.stablePolicyPath, EndpointPlacement::RunningFromEndpoint},
        {u"\\\\?\\" + source.stableHelperPath, u"\\\\?\\" + source.stablePolicyPath, EndpointPlacement::RunningFromEndpoint},
        {source.stableHelperPath, u"C:\\Apps\\App\\palisor_helper_policy.json", EndpointPlacement::Overlapping},
        {endpoint + u"\\sub\\quenlo.exe", endpoint + u"\\sub\\palisor_helper_policy.json", EndpointPlacement::Overlapping},
        {std::u16string(kRoot) + u"\\quenlo.exe", std::u16string(kRoot) + u"\\palisor_helper_policy.json", EndpointPlacement::Overlapping},
        {u"C:\\Apps\\App\\helper.exe", u"C:\\Apps\\App\\palisor_helper_policy.json", EndpointPlacement::Overlapping},
        {u"C:\\Apps\\App\\quenlo.exe", u"C:\\Apps\\Other\\palisor_helper_policy.json", EndpointPlacement::Overlapping},
        {u"Apps\\quenlo.exe", u"Apps\\palisor_helper_policy.json", EndpointPlacement::Overlapping},
    };
    for (const Row& row : rows)
        EXPECT_EQ(source.ClassifyCurrentPaths(row.executable, row.policyFile), row.placement) << NarrowEndpointText(row.executable);

    struct Roots {
        std::u16string target, stage;
        bool overlaps;
    };
    // Overlap counts in both directions: a root equal to the endpoint, above it (C:\Users) or
    // below it (endpoint\inner) is refused, as target or as stage. The row with endpoint plus "x"
    // and endpoint less its last character shows that whole path components are compared: those
    // are sibling folders although the texts share a prefix. A relative target cannot be placed
    // and is refused as well.
    const std::vector<Roots> roots = {
        {u"C:\\Apps\\App", u"C:\\Apps\\palisor_stage_1", false},
        {endpoint, u"C:\\Apps\\palisor_stage_1", true},
        {std::u16string(kRoot), u"C:\\Apps\\palisor_stage_1", true},
        {endpoint + u"\\inner", u"C:\\Apps\\palisor_stage_1", true},
        {u"C:\\Apps\\App", endpoint, true},
        {u"C:\\Apps\\App", u"C:\\Users", true},
        {u"C:\\Apps\\App", endpoint + u"\\stage", true},
        {endpoint + u"x", endpoint.substr(0, endpoint.size() - 1), false},
        {u"Apps\\App", u"C:\\Apps\\palisor_stage_1", true},
    };
    // An empty expected text means the check returned without throwing. Both paths are printed
    // because several rows share the same target or the same stage.
    for (const Roots& row : roots)
        EXPECT_EQ(ErrorOf([&] { source.CheckRecoveryHostOutsideMutationRoots(row.target, row.stage); }),
            row.overlaps ? "portable recovery host overlaps a mutation root" : "")
            << NarrowEndpointText(row.target) << " / " << NarrowEndpointText(row.stage);
}

TEST_F(EndpointRecord, HelperPolicyEquality)
{
    // Two install roots are needed for the swap to change anything, and one key and one strategy
    // must exist because the edits below index element 0.
    HelperPolicy left = policy;
    left.installRoots = {u"C:\\A", u"C:\\B"};
    left.releaseRootPublicKeys = {{"k1", "ed25519", "AAAA"}};
    left.allowedStrategies = {{"directoryReplace", "platformDirectory"}};
    struct Row {
        const char* name;
        std::function<void(HelperPolicy&)> edit;
        bool equal;
    };
    // The portable flag is the one difference that does not count. Everything else is compared as
    // plain text and in order, so C:\A and c:\A differ here even though Windows would open the
    // same folder.
    const std::vector<Row> rows = {
        {"same", [](auto&) {}, true},
        {"portable flag", [](auto& p) { p.portable = !p.portable; }, true},
        {"install roots in another order", [](auto& p) { std::swap(p.installRoots[0], p.installRoots[1]); }, false},
        {"install root case", [](auto& p) { p.installRoots[0] = u"c:\\A"; }, false},
        {"target classes", [](auto& p) { p.allowedTargetClasses.push_back("sameUserWritable"); }, false},
        {"protocol version", [](auto& p) { p.minimumHelperProtocolVersion += 1; }, false},
        {"key text", [](auto& p) { p.releaseRootPublicKeys[0].publicKeyBase64 = "AAAB"; }, false},
        {"strategy provider", [](auto& p) { p.allowedStrategies[0].provider = "platformFile"; }, false},
        {"helper digest", [](auto& p) { p.helperSha256 = std::string(64, '0'); }, false},
        {"application signer", [](auto& p) { p.applicationSignerValue = "Other"; }, false},
    };
    // Copying left again for each row keeps the edits apart.
    for (const Row& row : rows) {
        HelperPolicy right = left;
        row.edit(right);
        EXPECT_EQ(HelperPolicyEquals(left, right), row.equal) << row.name;
    }
}

// A sealed portable policy document for the helper with digest `helperSha256`; or a privileged one.
std::string PolicyBytes(const std::string& helperSha256, bool portable)
{
    // Takes the string by value and moves it into the JSON value, so literals and temporaries can
    // both be passed.
    auto text = [](std::string t) { return rt::JsonValue::MakeString(std::move(t)); };
    auto signer = [&](std::string kind, std::string value) {
        return rt::JsonValue::MakeObject({{"kind", text(std::move(kind))}, {"value", text(std::move(value))}});
    };
    // The portable argument switches four fields together: both signers, the target classes and
    // the install roots. In the portable form the helper is named by its own digest instead of a
    // publisher, so this document fits one exact helper build; ParseStableRecoveryPolicy refuses
    // it when given another digest.
    rt::JsonObject document{
        {"policyVersion", rt::JsonValue::MakeInteger(3)},
        {"policyId", text("zota.qx.policy")},
        {"applicationPackageId", text("zota.qx")},
        {"helperServiceId", text("zota.qx.helper")},
        {"allowedApplicationSigner", portable ? signer("sha256", std::string(64, 'b')) : signer("authenticodePublisher", "ZOTA University")},
        {"allowedHelperSigner", portable ? signer("sha256", helperSha256) : signer("authenticodePublisher", "ZOTA University")},
        {"allowedTargetClasses", rt::JsonValue::MakeArray({text(portable ? "sameUserWritable" : "protectedApplication")})},
        {"allowedInstallRoots", portable ? rt::JsonValue::MakeArray({}) : rt::JsonValue::MakeArray({text("C:\\Program Files\\ZOTA")})},
        {"releaseRootPublicKeys",
            rt::JsonValue::MakeArray({rt::JsonValue::MakeObject({{"algorithm", text("ed25519")}, {"keyId", text("release-2024")},
                {"publicKeyBase64", text("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=")}})})},
        {"allowedStrategies", rt::JsonValue::MakeArray({rt::JsonValue::MakeObject(
                                  {{"provider", text("platformDirectory")}, {"strategy", text("directoryReplace")}})})},
        {"minimumHelperProtocolVersion", rt::JsonValue::MakeInteger(1)},
    };
    // Canonical output matters twice: ReadPortablePolicyFile refuses JSON in any other form, and
    // the policy digest that goes into the endpoint binding is taken over exactly these bytes.
    return rt::SerializeCanonicalJson(rt::JsonValue::MakeObject(std::move(document)));
}

TEST(PortablePolicyFile, ReadAndParse)
{
    platform::EmulatedTestRoot root;
    const std::string helperSha256 = std::string(64, 'a');
    const std::string good = PolicyBytes(helperSha256, true);
    // A folder carrying the policy file's name, for the row that expects the open itself to fail.
    root.makeFolder("Apps/App/palisor_helper_policy.json");
    root.writeFile("Apps/good.json", good);
    root.writeFile("Apps/empty.json", "");
    root.writeFile("Apps/spaced.json", "{ }");
    // One byte more than 256 KiB (262144 + 1), the smallest size that is refused.
    root.writeFile("Apps/large.json", std::string(262145, ' '));
    // 262142 letters and two quotes make 262144 bytes, exactly the limit, which is still accepted.
    // The content is a bare JSON string, so the row also shows that the reader checks size and
    // canonical form and leaves the policy's fields to ParseStableRecoveryPolicy.
    root.writeFile("Apps/limit.json", "\"" + std::string(262142, 'a') + "\"");
    root.writeFile("Apps/twice.json", good);
    // A second name for the same file. It has its own source file because the link count belongs
    // to the file, not to the name; linking good.json would spoil that row too.
    link(root.host("Apps/twice.json").c_str(), root.host("Apps/linked.json").c_str());
    struct Row {
        const char16_t* path;
        std::string error;
    };
    const std::vector<Row> rows = {
        {u"C:\\Apps\\good.json", ""},
        {u"C:\\Apps\\limit.json", ""},
        {u"C:\\Apps\\empty.json", "portable recovery policy is empty"},
        {u"C:\\Apps\\spaced.json", "portable recovery policy is not canonical JSON"},
        // A folder is refused by the open itself (no backup semantics), as on Windows.
        {u"C:\\Apps\\App\\palisor_helper_policy.json", "portable recovery policy cannot open"},
        {u"C:\\Apps\\large.json", "portable recovery file exceeds size limit"},
        {u"C:\\Apps\\missing.json", "portable recovery policy cannot open"},
        {u"C:\\Apps\\linked.json", "hard-linked mutation object rejected"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ErrorOf([&] { ReadPortablePolicyFile(row.path); }), row.error) << NarrowEndpointText(row.path);
    }
    std::u16string final;
    EXPECT_EQ(ReadPortablePolicyFile(u"C:\\apps\\GOOD.json", &final), good);
    EXPECT_EQ(final, u"\\\\?\\C:\\Apps\\good.json");

    // The digest passed in is that of the running helper, and the policy has to name the same one.
    // A wrong digest and an empty object share one message, while a privileged policy gets its
    // own.
    EXPECT_TRUE(ParseStableRecoveryPolicy(good, helperSha256).portable);
    EXPECT_EQ(ErrorOf([&] { ParseStableRecoveryPolicy(good, std::string(64, 'c')); }), "stable recovery policy is invalid");
    EXPECT_EQ(ErrorOf([&] { ParseStableRecoveryPolicy("{}", helperSha256); }), "stable recovery policy is invalid");
    EXPECT_EQ(ErrorOf([&] { ParseStableRecoveryPolicy(PolicyBytes(helperSha256, false), helperSha256); }),
        "stable recovery policy is not portable");
}


// The endpoint built as the test user: its folders, both stable copies, a second preparation that
// writes nothing, a policy copy of other bytes that is refused and kept, and a lost creation race.
class StableEndpoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here also keeps the test body from running. The chown calls below need root as
        // well.
        if (geteuid() != 0)
            GTEST_SKIP() << "the signature trust store counts only when root owns it";
        seed = rt::GenerateEd25519Seed();
        // The order of the next steps matters: the key comes from the seed, the signature covers
        // the helper's bytes, and the policy is built last because it contains the helper's
        // digest.
        machine.platform().addTrustedSigner("test-publisher", rt::Ed25519PublicKeyOf(seed));
        helperBytes = "quenlo build for the endpoint test";
        helperSha256 = rt::Sha256Hex(helperBytes);
        // The signature is registered for the bytes and not for a path, which is what lets a
        // byte-for-byte copy in the endpoint folder verify like the original.
        machine.platform().addSignature(helperBytes, "ZOTA University", seed);
        policyBytes = PolicyBytes(helperSha256, true);
        // The helper and its policy in the user's application folder, where the installer left them.
        const std::string app = machine.localAppDataHost() + "/Programs/App";
        std::filesystem::create_directories(app);
        // The temporary stream is closed at the end of the statement, so the content is complete
        // before the owner changes.
        std::ofstream(app + "/quenlo.exe", std::ios::binary) << helperBytes;
        std::ofstream(app + "/palisor_helper_policy.json", std::ios::binary) << policyBytes;
        // The folders and files were made by root. Each level is handed to the test user, because
        // exact-user storage and the helper's checks look at who owns what; -1 leaves the group
        // alone.
        for (const std::string& path : {machine.localAppDataHost() + "/Programs", app, app + "/quenlo.exe", app + "/palisor_helper_policy.json"})
            chown(path.c_str(), testing::PortableTestUid(), static_cast<gid_t>(-1));
    }

    // Prepares the endpoint the way a portable helper does before serving a caller; returns the
    // steps' outcome and the created flags.
    std::string Prepare(const std::string& expectPolicy = {})
    {
        // The outcome is returned as one line of text: "new " or "existed ", the policy step's
        // error, "|", the helper step's error, "|", the write count, "|" and the state of the
        // copy. So "new ||4 writes|signed copy" means that the folders were new and neither step
        // failed. An exception outside the two ErrorOf calls replaces the whole line with "error:
        // " and its message.
        return AsPortableTestUser([&] {
            std::string out;
            const std::u16string user = PortableTestUserSid();
            const SidBytes sid = SidFromString(user);
            const std::u16string appHelper = *platform::EmulatedPlatform::localAppDataPathOf(testing::PortableTestUid()) + u"\\Programs\\App\\quenlo.exe";
            // The identity is captured once and used for the policy check, the record and the
            // copy, so all three speak of the same file.
            const VerifiedFileIdentity verified = CaptureFixedFileIdentity(appHelper);
            const HelperPolicy policy = ParseStableRecoveryPolicy(policyBytes, helperSha256);
            VerifyHelperExecutable(verified, policy, false);
            std::u16string localPath;
            // Gives both the open handle and the path of the local data root. The record is built
            // from the path and the folders are opened from the handle, so they have to come from
            // the same call.
            OwnedHandle local = OpenLocalAppDataRoot(&localPath);
            const PortableRecoverySource source =
                BuildPortableRecoverySource(localPath, policy, verified.sha256, rt::Sha256Hex(policyBytes), user);
            bool existed = false;
            EndpointDirectoryHandles handles = OpenStableEndpointDirectories(local.PeekOwnedHandle(), source, sid, true, &existed);
            out += existed ? "existed " : "new ";
            // No fault is set on this plan; it serves to record the durable calls. It is installed
            // after the folders are opened, so creating them does not add to the count.
            platform::EmulatedFaultPlan counting;
            machine.platform().setFaultPlan(&counting);
            // Each step has its own ErrorOf, so the helper copy is still attempted, and reported,
            // when the policy copy is refused.
            out += ErrorOf([&] {
                EnsureStablePolicyCopy(handles.endpointDirectory.PeekOwnedHandle(), sid, user, expectPolicy.empty() ? policyBytes : expectPolicy);
            });
            out += "|" + ErrorOf([&] {
                EnsureStableHelperCopy(handles.endpointDirectory.PeekOwnedHandle(), source, sid, user, policy, verified);
            });
            std::size_t writes = 0;
            // Adds one for each create or write and ignores other durable calls, so a run that
            // merely opens and reads existing files counts 0.
            for (const platform::DurableCall& call : counting.trace())
                writes += call.kind == platform::DurableCallKind::Write || call.kind == platform::DurableCallKind::Create;
            // The platform holds a pointer to the local plan, so it has to be taken back before
            // the plan goes out of scope.
            machine.platform().setFaultPlan(nullptr);
            out += "|" + std::to_string(writes) + " writes";
            // The stable copy, found again by path, is the signed helper.
            const VerifiedFileIdentity stable = CaptureFixedFileIdentity(source.stableHelperPath);
            out += std::string("|") + (stable.trusted && stable.sha256 == helperSha256 ? "signed copy" : "unsigned copy");
            return out;
        });
    }

    // Rebuilds the expected location on the host: the recovery host folder, then the binding, then
    // the helper digest. The two ids must stay equal to those in PolicyBytes, otherwise the
    // binding names another folder.
    std::string EndpointHost() const
    {
        const std::u16string sid = PortableTestUserSid();
        const std::string binding = EndpointBindingSha256("zota.qx.policy", "zota.qx", helperSha256, rt::Sha256Hex(policyBytes), sid);
        return machine.localAppDataHost() + "/palisor_portable_recovery_host_v1/" + binding + "/" + helperSha256;
    }

    // Built anew for each test, which is why a test's first Prepare reports "new".
    PortableTestMachine machine;
    rt::Ed25519Seed seed{};
    std::string helperBytes;
    std::string helperSha256;
    std::string policyBytes;
};

TEST_F(StableEndpoint, FirstAndSecondPreparation)
{
    // Four create and write calls cover both stable copies; a change in how the files are written
    // shows up in this number.
    EXPECT_EQ(Prepare(), "new ||4 writes|signed copy");
    struct stat st {};
    ASSERT_EQ(stat(EndpointHost().c_str(), &st), 0);
    // On the emulated host the exact-user rights appear as mode 0700: nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ifstream copy(EndpointHost() + "/quenlo.exe", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), helperBytes);
    // Nothing is written the second time; both files read back.
    EXPECT_EQ(Prepare(), "existed ||0 writes|signed copy");
    // A policy copy holding other bytes is refused and left as it is.
    const std::string otherPolicy = policyBytes + " ";
    // One extra space is enough, since the stored bytes themselves are compared. Only the content
    // handed to the policy step changes here. The record still uses the digest of the original
    // policy, so the same endpoint folder is opened; with a new digest the binding, and so the
    // folder, would be a different one.
    EXPECT_EQ(Prepare(otherPolicy), "existed portable recovery stable policy readback changed||0 writes|signed copy");
    std::ifstream policyCopy(EndpointHost() + "/palisor_helper_policy.json", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(policyCopy), {}), policyBytes);
}

// The source replaced between its verification and the copy: nothing of the new bytes is copied.
TEST_F(StableEndpoint, ASourceReplacedAfterItsCheckIsNotCopied)
{
    const std::string report = AsPortableTestUser([&] {
        const std::u16string user = PortableTestUserSid();
        const SidBytes sid = SidFromString(user);
        const std::u16string appHelper =
            *platform::EmulatedPlatform::localAppDataPathOf(testing::PortableTestUid()) + u"\\Programs\\App\\quenlo.exe";
        // From here on this identity describes the original file, whatever the path points to
        // later.
        const VerifiedFileIdentity verified = CaptureFixedFileIdentity(appHelper);
        const HelperPolicy policy = ParseStableRecoveryPolicy(policyBytes, helperSha256);
        std::u16string localPath;
        OwnedHandle local = OpenLocalAppDataRoot(&localPath);
        const PortableRecoverySource source =
            BuildPortableRecoverySource(localPath, policy, verified.sha256, rt::Sha256Hex(policyBytes), user);
        EndpointDirectoryHandles handles = OpenStableEndpointDirectories(local.PeekOwnedHandle(), source, sid, true);
        const std::string host = machine.localAppDataHost() + "/Programs/App/quenlo.exe";
        // The file is removed and created again, so the path leads to a new file with other
        // content. This happens after the checks and the opening of the folders, and just before
        // the copy.
        unlink(host.c_str());
        std::ofstream(host, std::ios::binary) << "another build";
        return ErrorOf([&] { EnsureStableHelperCopy(handles.endpointDirectory.PeekOwnedHandle(), source, sid, user, policy, verified); });
    });
    EXPECT_EQ(report, "portable recovery source helper identity changed");
    // A missing copy and an empty one both read as an empty string here; either way no byte of the
    // new build has arrived.
    std::ifstream copy(EndpointHost() + "/quenlo.exe", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "");
}

TEST_F(StableEndpoint, EveryLevelIsCheckedWhenOpened)
{
    ASSERT_EQ(Prepare(), "new ||4 writes|signed copy");
    // Locating without creating marks each level found; a missing endpoint folder leaves its slot empty.
    const std::string report = AsPortableTestUser([&] {
        const std::u16string user = PortableTestUserSid();
        const SidBytes sid = SidFromString(user);
        std::u16string localPath;
        OwnedHandle local = OpenLocalAppDataRoot(&localPath);
        HelperPolicy policy = ParseStableRecoveryPolicy(policyBytes, helperSha256);
        const PortableRecoverySource source = BuildPortableRecoverySource(localPath, policy, helperSha256, rt::Sha256Hex(policyBytes), user);
        std::string out;
        // Lists the ids recorded so far, not those since the last call. The second report line
        // therefore repeats the ids of the first and adds one 1037, for the host folder, the one
        // level that this lookup finds.
        auto events = [&] {
            std::string ids;
            for (const auto& event : machine.platform().recordedEvents())
                ids += std::to_string(event.eventId) + " ";
            return ids;
        };
        EndpointDirectoryHandles found = OpenStableEndpointDirectories(local.PeekOwnedHandle(), source, sid, false);
        out += events() + (found.endpointDirectory.IsValidHandle() ? "endpoint" : "no endpoint") + "\n";
        PortableRecoverySource otherHelper = source;
        HelperPolicy other = policy;
        // The signer value has to follow the digest, because a portable policy names its helper by
        // digest. The new digest changes the binding, so this lookup shares the host folder but
        // finds no binding folder below it.
        other.helperSha256 = std::string(64, 'd');
        other.helperSignerValue = other.helperSha256;
        otherHelper = BuildPortableRecoverySource(localPath, other, other.helperSha256, rt::Sha256Hex(policyBytes), user);
        EndpointDirectoryHandles missing = OpenStableEndpointDirectories(local.PeekOwnedHandle(), otherHelper, sid, false);
        out += events() + (missing.hostFolder.IsValidHandle() && !missing.bindingDirectory.IsValidHandle() ? "no binding" : "?") + "\n";
        // A leaf must be one plain name. Both ".." and a name with a separator would lead away
        // from the folder behind the handle, so they are refused before anything is opened.
        out += ErrorOf([&] { OpenOrCreateEndpointDirectory(local.PeekOwnedHandle(), u"..", sid, user, true); }) + "\n";
        out += ErrorOf([&] { OpenEndpointFile(local.PeekOwnedHandle(), u"a\\b", 0); });
        return out;
    });
    EXPECT_EQ(report, "1037 1038 1039 1040 1042 endpoint\n1037 1038 1039 1040 1042 1037 no binding\n"
                      "portable recovery directory leaf is invalid\nportable recovery file leaf is invalid");
    // A level widened by the host afterwards is refused when opened again.
    chmod(EndpointHost().c_str(), 0750);
    // Mode 0750 lets the group in. The refusal comes from opening the folders, which is outside
    // the two ErrorOf calls in Prepare, so the whole report is this error and no copy step runs.
    EXPECT_EQ(Prepare(), "error: portable exact-user storage: owner, group, or protected DACL changed");
}

TEST_F(StableEndpoint, TwoProcessesCreatingTheSameFolder)
{
    // The first creator is held at its create call; the second makes the folder meanwhile; released,
    // the first finds the name taken and opens the second's folder instead of failing.
    const std::string holdFolder = machine.root().root() + "/hold";
    // Meeting place of the two processes: the held one announces itself with a file named "held"
    // and goes on once "release" exists. The first creator runs as the test user, so that user
    // must own the folder.
    std::filesystem::create_directory(holdFolder);
    chown(holdFolder.c_str(), testing::PortableTestUid(), static_cast<gid_t>(-1));
    const std::string identityFile = holdFolder + "/first";
    // Both sides run the same code; only the first installs the plan that holds it. The folder's
    // file id is returned because it shows whether two handles lead to the same folder, which a
    // path could not prove.
    auto create = [&](bool hold) {
        const std::u16string user = PortableTestUserSid();
        const SidBytes sid = SidFromString(user);
        OwnedHandle local = OpenLocalAppDataRoot();
        platform::EmulatedFaultPlan plan;
        if (hold) {
            plan.setHoldFolder(holdFolder);
            plan.setFault(platform::PlannedFault{1, platform::FaultAction::Hold, 0, 0});
            machine.platform().setFaultPlan(&plan);
        }
        OwnedHandle folder = OpenOrCreateEndpointDirectory(local.PeekOwnedHandle(), kRecoveryHostFolderName, sid, user, true);
        // Runs on both sides and, where a plan was set, before that local plan goes out of scope.
        machine.platform().setFaultPlan(nullptr);
        return FormatFileId(QueryMutationObjectIdentity(folder.PeekOwnedHandle()).fileId);
    };
    // The child reports a number, so the id travels through a file. The 1 shows that it reached
    // its end, and with it that the create call did not throw.
    testing::ChildProcess first(
        [&] {
            const std::string id = create(true);
            std::ofstream(identityFile) << id;
            return 1;
        },
        testing::PortableTestUid());
    // Polling is bounded, so a child that never reaches its create call fails the test after 60
    // seconds instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(holdFolder + "/held") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Without this file the first creator is not known to be waiting, and the two calls might
    // simply run one after the other without a race.
    ASSERT_TRUE(std::filesystem::exists(holdFolder + "/held"));
    // Runs to its end while the first creator is still held, so the folder exists by the time that
    // one is released.
    const std::string second = AsPortableTestUser([&] { return create(false); });
    std::ofstream(holdFolder + "/release") << "";
    // Waiting for the child comes before reading its file, which is complete only after it has
    // finished.
    EXPECT_EQ(first.result(), 1);
    std::ifstream in(identityFile);
    const std::string firstId((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(firstId, second);
    // The length shows that the equal strings are real ids: two empty strings or two identical
    // error texts would pass the comparison above.
    EXPECT_EQ(second.size(), 32u);
}

}  // namespace
}  // namespace palisor::helper
