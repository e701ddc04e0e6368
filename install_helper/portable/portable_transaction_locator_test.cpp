// The transaction locator as the test user: written once and only compared afterwards, refused for
// another helper build, another policy file, another user or root, and its pair's crash leftovers
// (a torn lone candidate refused for good, a non-canonical document refused).

#include "install_helper/common/sha256.h"
#include "install_helper/platform/emulated/emulated_fault_plan.h"
#include "install_helper/portable/exact_user_storage.h"
#include "install_helper/portable/portable_recovery_endpoint.h"
#include "install_helper/portable/portable_transaction_locator.h"
#include "install_helper/portable/testing/portable_test_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;
using testing::AsPortableTestUser;
using testing::ErrorOf;
using testing::NewTransactionId;
using testing::PortableTestUserSid;

const std::string kPrefix = "portable transaction index: ";

std::string ReadHost(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TransactionLocatorTest : public ::testing::Test {
protected:
    static HelperPolicy Policy(char helper = 'f')
    {
        HelperPolicy policy = testing::PortableTestPolicy();
        policy.helperSha256 = std::string(64, helper);
        policy.helperSignerValue = policy.helperSha256;
        return policy;
    }

    // Inside the test user's child: the source of the user's own local application data folder.
    static PortableRecoverySource OwnSource(const HelperPolicy& policy, const std::string& policySha256)
    {
        std::u16string localPath;
        OpenLocalAppDataRoot(&localPath);
        return BuildPortableRecoverySource(localPath, policy, policy.helperSha256, policySha256, PortableTestUserSid());
    }

    // Ensures the locator as the test user; the error text (or "") and the count of durable writes.
    std::string Ensure(const std::string& id, const HelperPolicy& policy, const std::string& policySha256,
        const std::function<void(PortableRecoverySource&)>& edit = {})
    {
        return AsPortableTestUser([&] {
            PortableRecoverySource source = OwnSource(policy, policySha256);
            if (edit)
                edit(source);
            platform::EmulatedFaultPlan counting;
            machine.platform().setFaultPlan(&counting);
            const std::string error = ErrorOf([&] { EnsureTransactionLocator(id, policy, source, platform::kInvalidHandleValue); });
            machine.platform().setFaultPlan(nullptr);
            std::size_t writes = 0;
            for (const platform::DurableCall& call : counting.trace())
                writes += call.kind == platform::DurableCallKind::Write;
            return error + "|" + std::to_string(writes) + " writes";
        });
    }

    std::string LocatorFolder(const std::string& id) const
    {
        return machine.localAppDataHost() + "/palisor_portable_transactions_v1/transaction_locators/" + id;
    }

    testing::PortableTestMachine machine;
    const std::string policySha256 = std::string(64, 'b');
};

TEST_F(TransactionLocatorTest, WrittenOnceThenOnlyCompared)
{
    const std::string id = NewTransactionId();
    EXPECT_EQ(Ensure(id, Policy(), policySha256), "|1 writes");
    const std::string stored = ReadHost(LocatorFolder(id) + "/locator.json");
    const TransactionLocator locator = ParseTransactionLocator(stored);
    EXPECT_EQ(locator.transactionId, id);
    EXPECT_EQ(locator.indexBindingSha256, IndexBindingSha256(Policy()));
    EXPECT_EQ(locator.helperSha256, Policy().helperSha256);
    EXPECT_EQ(locator.policySha256, policySha256);
    EXPECT_FALSE(std::filesystem::exists(LocatorFolder(id) + "/locator.next"));

    EXPECT_EQ(Ensure(id, Policy(), policySha256), "|0 writes");
    const std::string changed = kPrefix + "portable transaction locator immutable binding changed|0 writes";
    EXPECT_EQ(Ensure(id, Policy('e'), policySha256), changed);  // another helper build
    EXPECT_EQ(Ensure(id, Policy(), std::string(64, 'c')), changed);  // another policy file
    EXPECT_EQ(ReadHost(LocatorFolder(id) + "/locator.json"), stored);
    // Another transaction of the other build has a locator of its own.
    EXPECT_EQ(Ensure(NewTransactionId(), Policy('e'), policySha256), "|1 writes");
}

TEST_F(TransactionLocatorTest, TheSourceMustBeTheCurrentUsersOwn)
{
    const std::string rootChanged = kPrefix + "portable transaction locator current-user root changed|0 writes";
    const std::string bindingChanged = kPrefix + "portable transaction locator endpoint binding changed|0 writes";
    struct Row {
        const char* name;
        std::function<void(PortableRecoverySource&)> edit;
        std::string expected;
    };
    auto rebuilt = [&](std::u16string root, std::u16string user) {
        return [=, this](PortableRecoverySource& source) {
            source = BuildPortableRecoverySource(root, Policy(), Policy().helperSha256, policySha256, user);
        };
    };
    auto upper = [](std::u16string path) {
        for (char16_t& c : path)
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - u'a' + u'A');
        return path;
    };
    const std::u16string localRoot = *platform::EmulatedPlatform::localAppDataPathOf(testing::PortableTestUid());
    const std::vector<Row> rows = {
        {"another user", rebuilt(localRoot, u"S-1-22-1-4242"), rootChanged},
        {"another folder", rebuilt(localRoot + u"2", PortableTestUserSid()), rootChanged},
        {"paths only in another case",
            [&](PortableRecoverySource& s) {
                s.endpointDirectory = upper(s.endpointDirectory);
                s.stableHelperPath = upper(s.stableHelperPath);
                s.stablePolicyPath = upper(s.stablePolicyPath);
            },
            "|1 writes"},
        {"another binding", [](PortableRecoverySource& s) { s.endpointBinding = std::string(64, 'a'); }, bindingChanged},
        {"another package", [](PortableRecoverySource& s) { s.applicationPackageId = "zota.other"; }, bindingChanged},
        {"helper path elsewhere", [](PortableRecoverySource& s) { s.stableHelperPath = u"C:\\Apps\\quenlo.exe"; }, bindingChanged},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Ensure(NewTransactionId(), Policy(), policySha256, row.edit), row.expected) << row.name;
}

TEST_F(TransactionLocatorTest, AuthorityAndTheSingleParseMessage)
{
    TransactionLocator good;
    good.transactionId = NewTransactionId();
    good.indexBindingSha256 = std::string(64, '1');
    good.policyId = "zota.qx.policy";
    good.packageId = "zota.qx";
    good.helperSha256 = std::string(64, 'f');
    good.policySha256 = std::string(64, 'b');
    const std::string text = SerializeTransactionLocator(good);
    EXPECT_EQ(ParseTransactionLocator(text), good);
    EXPECT_TRUE(text.starts_with("{\"helperSha256\":"));

    const std::string invalid = kPrefix + "portable transaction locator authority is invalid";
    struct Edit {
        const char* name;
        std::function<void(TransactionLocator&)> edit;
    };
    const std::vector<Edit> edits = {
        {"upper-case policy ID", [](auto& l) { l.policyId = "Zota.qx.policy"; }},
        {"policy ID of 129 characters", [](auto& l) { l.policyId = std::string(129, 'a'); }},
        {"schema 2", [](auto& l) { l.schemaVersion = 2; }},
        {"version 1 UUID", [](auto& l) { l.transactionId[14] = '1'; }},
        {"short digest", [](auto& l) { l.policySha256.pop_back(); }},
        {"package ending in a dot", [](auto& l) { l.packageId = "zota."; }},
    };
    for (const Edit& edit : edits) {
        TransactionLocator locator = good;
        edit.edit(locator);
        EXPECT_EQ(ErrorOf([&] { SerializeTransactionLocator(locator); }), invalid) << edit.name;
    }
    TransactionLocator longest = good;
    longest.policyId = std::string(128, 'a');
    EXPECT_EQ(ErrorOf([&] { SerializeTransactionLocator(longest); }), "");

    const std::string parseError = kPrefix + "portable transaction locator is invalid";
    std::string spaced = text;
    spaced.insert(spaced.find(':') + 1, " ");
    std::string eighth = text;
    eighth.insert(1, "\"extra\":1,");
    std::string schemaText = text;
    schemaText.replace(schemaText.find("\"schemaVersion\":1"), 17, "\"schemaVersion\":\"1\"");
    std::string upperPolicy = text;
    upperPolicy.replace(upperPolicy.find("zota.qx.policy"), 4, "ZOTA");
    for (const std::string& bad : {spaced, eighth, schemaText, upperPolicy, std::string("{}"), std::string("[")})
        EXPECT_EQ(ErrorOf([&] { ParseTransactionLocator(bad); }), parseError) << bad;
}

TEST_F(TransactionLocatorTest, TheBindingEndsWithTheSidAndIsTheEndpointsOwn)
{
    TransactionLocator locator;
    locator.transactionId = NewTransactionId();
    locator.indexBindingSha256 = std::string(64, '1');
    locator.policyId = "zota.qx.policy";
    locator.packageId = "zota.qx";
    locator.helperSha256 = std::string(64, 'f');
    locator.policySha256 = std::string(64, 'b');
    const std::u16string sid = u"S-1-22-1-65534";
    const std::string binding = PortableEndpointBindingSha256(locator, sid);
    EXPECT_EQ(binding, EndpointBindingSha256("zota.qx.policy", "zota.qx", locator.helperSha256, locator.policySha256, sid));
    EXPECT_EQ(binding, rt::Sha256Hex("portable-recovery-host-v1\nzota.qx.policy\nzota.qx\n" + locator.helperSha256 + "\n" +
                           locator.policySha256 + "\nS-1-22-1-65534"));
    EXPECT_NE(binding, PortableEndpointBindingSha256(locator, u"S-1-22-1-65534\n"));

    const std::u16string root = u"C:\\Users\\nobody\\AppData\\Local";
    const PortableStableEndpoint endpoint = ResolvePortableStableEndpoint(locator, sid, root);
    const PortableRecoverySource source = BuildPortableRecoverySource(root, Policy(), locator.helperSha256, locator.policySha256, sid);
    EXPECT_EQ(endpoint.endpointDirectory, source.endpointDirectory);
    EXPECT_EQ(endpoint.stableHelperPath, source.stableHelperPath);
    EXPECT_EQ(endpoint.stablePolicyPath, source.stablePolicyPath);
    const std::string rootInvalid = kPrefix + "portable transaction stable endpoint root is invalid";
    EXPECT_EQ(ErrorOf([&] { ResolvePortableStableEndpoint(locator, u"", root); }), rootInvalid);
    EXPECT_EQ(ErrorOf([&] { ResolvePortableStableEndpoint(locator, sid, u"Users\\nobody"); }), rootInvalid);
    EXPECT_EQ(ErrorOf([&] { ResolvePortableStableEndpoint(locator, sid, u"C:\\Users\\x\\..\\nobody"); }), rootInvalid);
}

TEST_F(TransactionLocatorTest, CrashLeftoversOfThePair)
{
    const std::string unsafe = kPrefix + "durable record crash state is unsafe or corrupt";
    // A torn lone candidate of the only write is refused, now and at every later call.
    const std::string torn = NewTransactionId();
    std::uint64_t writeCall = 0;
    {
        // Where the candidate's write falls among the durable calls of a first call (the shared
        // folders already made).
        ASSERT_EQ(Ensure(NewTransactionId(), Policy(), policySha256), "|1 writes");
        const std::string counted = AsPortableTestUser([&] {
            platform::EmulatedFaultPlan counting;
            machine.platform().setFaultPlan(&counting);
            EnsureTransactionLocator(torn, Policy(), OwnSource(Policy(), policySha256), platform::kInvalidHandleValue);
            for (const platform::DurableCall& call : counting.trace())
                if (call.kind == platform::DurableCallKind::Write)
                    return std::to_string(call.index);
            return std::string();
        });
        ASSERT_FALSE(counted.empty());
        writeCall = std::stoull(counted);
    }
    // `torn` now holds a complete locator; tear a third transaction's write at the same call.
    const std::string id = NewTransactionId();
    AsPortableTestUser([&] {
        platform::EmulatedFaultPlan plan;
        plan.setFault(platform::PlannedFault{writeCall, platform::FaultAction::WritePrefixThenCrash, 0, 9});
        machine.platform().setFaultPlan(&plan);
        EnsureTransactionLocator(id, Policy(), OwnSource(Policy(), policySha256), platform::kInvalidHandleValue);
        return std::string();
    });
    ASSERT_TRUE(std::filesystem::exists(LocatorFolder(id) + "/locator.next"));
    EXPECT_FALSE(std::filesystem::exists(LocatorFolder(id) + "/locator.json"));
    EXPECT_EQ(Ensure(id, Policy(), policySha256), unsafe + "|0 writes");
    EXPECT_EQ(Ensure(id, Policy(), policySha256), unsafe + "|0 writes");

    // A stored locator with a space after a colon, and no candidate beside it, is refused for good.
    const std::string file = LocatorFolder(torn) + "/locator.json";
    std::string text = ReadHost(file);
    text.insert(text.find(':') + 1, " ");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(Ensure(torn, Policy(), policySha256), unsafe + "|0 writes");
    EXPECT_EQ(Ensure(torn, Policy(), policySha256), unsafe + "|0 writes");
}

}  // namespace
}  // namespace palisor::helper
