// The portable index's document rules: the record and claim validators, both successor rules as
// tables, and the portable caller classification.

#include "install_helper/common/testing/error_of.h"
#include "install_helper/portable/portable_record_rules.h"

#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/persistence/testing/persistence_fixture.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;
using testing::SampleRecord;

constexpr char kId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

using palisor::helper::testing::ErrorOf;

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

HelperPolicy PortablePolicy()
{
    HelperPolicy policy = testing::ProtectedPolicy();
    policy.portable = true;
    return policy;
}

std::string RecordText(std::string state = "preparing", std::string outcome = "none", std::string relaunch = "notRequested")
{
    return SerializePersistentRecord(SampleRecord(kId, std::move(state), std::move(outcome), std::move(relaunch)));
}

TEST(PortableRecordRules, RecordValidator)
{
    // The store writes the policy's helper digest as the endpoint identity: its records validate.
    const std::string good = RecordText();
    PersistentTransactionRecord otherOwner = SampleRecord(kId);
    otherOwner.journalCanonical = testing::JournalText(kId, 4243);
    otherOwner.journalSha256 = palisor::runtime::internal::Sha256Hex(otherOwner.journalCanonical);
    // Written by hand: the persistent writer would refuse it.
    rt::JsonValue edited = rt::ParseStrictJson(good);
    edited.members["journalCanonical"] = rt::JsonValue::MakeString(otherOwner.journalCanonical);
    edited.members["journalSha256"] = rt::JsonValue::MakeString(otherOwner.journalSha256);
    const std::string otherOwnerText = rt::SerializeCanonicalJson(edited);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {good, ""},
        {RecordText("completed", "newTarget", "launchPending"), ""},
        {Replace(good, "\"callerProcessId\":777", "\"callerProcessId\": 777"), "portable transaction index: record is not canonical JSON"},
        {"{\"callerProcessStartIdentity\":1,\"callerProcessId\":777}", "portable transaction index: record is not canonical JSON"},
        {Replace(good, "{", "{\"aExtra\":1,"), "portable transaction index: record authority binding changed"},
        {Replace(good, "\"schemaVersion\":3", "\"schemaVersion\":2"), "portable transaction index: record authority binding changed"},
        {Replace(good, "zota.qx.policy", "zota.qx.other"), "portable transaction index: record authority binding changed"},
        {Replace(good, std::string(64, 'f'), std::string(64, '1')), "portable transaction index: record authority binding changed"},
        {Replace(good, "\"recoveryReadyNonce\":\"A", "\"recoveryReadyNonce\":\""),
            "portable transaction index: record authority binding changed"},
        {Replace(good, "\"verifiedOutcome\":\"none\"", "\"verifiedOutcome\":\"newTarget\""),
            "portable transaction index: record authority binding changed"},
        {Replace(good, "C:\\\\Apps\\\\App\"", "C:\\\\Apps\\\\App\\\\\""), "portable transaction index: record authority binding changed"},
        {otherOwnerText, "portable transaction index: record journal authority binding changed"},
        {Replace(good, "\"callerProcessId\":777,", ""), "Missing JSON key: callerProcessId"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.substr(0, 50));
        EXPECT_EQ(ErrorOf([&] { ValidatePortableRecord(PortablePolicy(), kId, text); }), expected);
    }
    EXPECT_EQ(ErrorOf([&] { ValidatePortableRecord(PortablePolicy(), "1f8fad5b-d9cb-469f-a165-70867728950e", good); }),
        "portable transaction index: record authority binding changed");
}

TEST(PortableRecordRules, RecordSuccessorRule)
{
    const HelperPolicy policy = PortablePolicy();
    auto view = [&](std::string state, std::string outcome, std::string relaunch) {
        return MakePortableRecordView(policy, kId, RecordText(std::move(state), std::move(outcome), std::move(relaunch)));
    };
    using S = std::tuple<const char*, const char*, const char*>;
    const std::vector<std::tuple<S, S, bool>> cases = {
        {{"prepared", "none", "notRequested"}, {"prepared", "none", "launchPending"}, true},
        {{"prepared", "none", "notRequested"}, {"commitAccepted", "none", "launchPending"}, true},
        {{"prepared", "none", "launchPending"}, {"commitAccepted", "none", "launchPending"}, true},
        {{"preparing", "none", "notRequested"}, {"prepared", "none", "notRequested"}, true},
        {{"prepared", "none", "notRequested"}, {"preparing", "none", "notRequested"}, false},
        {{"completed", "newTarget", "launchPending"}, {"manualActionRequired", "none", "launchPending"}, false},
        {{"cancelling", "none", "notRequested"}, {"manualActionRequired", "none", "notRequested"}, true},
        {{"completedCleanupPending", "newTarget", "launchPending"}, {"manualActionRequired", "none", "launchPending"}, true},
        {{"cancelling", "none", "notRequested"}, {"manualActionRequired", "none", "launchPending"}, false},
        {{"completed", "newTarget", "launchPending"}, {"completed", "newTarget", "launchAttempting"}, true},
        {{"completed", "newTarget", "launchAttempting"}, {"completed", "newTarget", "launched"}, true},
        {{"rolledBack", "oldTarget", "launchAttempting"}, {"rolledBack", "oldTarget", "launchFailed"}, true},
        {{"completed", "newTarget", "launchFailed"}, {"completed", "newTarget", "launched"}, false},
        {{"completed", "newTarget", "launchAttempting"}, {"completed", "newTarget", "launchPending"}, false},
        {{"commitAccepted", "none", "launchPending"}, {"completedCleanupPending", "newTarget", "launchPending"}, true},
        {{"cancelling", "none", "notRequested"}, {"rolledBackCleanupPending", "oldTarget", "notRequested"}, true},
        {{"rolledBackCleanupPending", "oldTarget", "notRequested"}, {"rolledBack", "oldTarget", "notRequested"}, true},
        {{"completedCleanupPending", "newTarget", "launchPending"}, {"completed", "newTarget", "launchPending"}, true},
        {{"completedCleanupPending", "newTarget", "launchPending"}, {"completed", "newTarget", "launchAttempting"}, false},
        {{"commitAccepted", "none", "launchPending"}, {"cancelling", "none", "launchPending"}, true},
        {{"rolledBack", "oldTarget", "notRequested"}, {"completed", "newTarget", "launchPending"}, false},
    };
    for (const auto& [from, to, forward] : cases) {
        SCOPED_TRACE(std::string(std::get<0>(from)) + "/" + std::get<2>(from) + " -> " + std::get<0>(to) + "/" + std::get<2>(to));
        EXPECT_EQ(IsForwardRecordTransition(view(std::get<0>(from), std::get<1>(from), std::get<2>(from)),
                      view(std::get<0>(to), std::get<1>(to), std::get<2>(to))),
            forward);
    }
    // Any change of a fixed member is never forward, whatever the states.
    PortableRecordView current = view("preparing", "none", "notRequested");
    PersistentTransactionRecord moved = SampleRecord(kId, "prepared");
    moved.recoveryReadyNonce = std::string(43, 'Z');
    EXPECT_FALSE(IsForwardRecordTransition(current, MakePortableRecordView(policy, kId, SerializePersistentRecord(moved))));
    EXPECT_FALSE(IsForwardRelaunchTransition("prepared", "launchPending", "launchAttempting"));
    EXPECT_TRUE(IsForwardRelaunchTransition("completed", "launchPending", "launchAttempting"));
    EXPECT_FALSE(IsForwardRelaunchTransition("manualActionRequired", "notRequested", "launchPending"));
}

ResolverClaim Claim(std::uint64_t resolver, std::string state)
{
    ResolverClaim claim;
    claim.transactionId = kId;
    claim.resolverProcessId = resolver;
    claim.resolverProcessStartIdentity = 5;
    claim.callerProcessId = 777;
    claim.callerProcessStartIdentity = 6;
    claim.claimNonce = std::string(43, 'B');
    claim.state = std::move(state);
    return claim;
}

TEST(PortableRecordRules, ClaimValidatorAndSuccessorRule)
{
    const std::string good = SerializeResolverClaim(Claim(100, "claimed"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {good, ""},
        {good + " ", "portable transaction index: resolver claim is not canonical JSON"},
        {Replace(good, "\"schemaVersion\":1", "\"schemaVersion\":2"), "portable transaction index: resolver claim authority binding changed"},
        {Replace(good, "{", "{\"aExtra\":1,"), "portable transaction index: resolver claim authority binding changed"},
        {Replace(good, "\"claimNonce\":\"B", "\"claimNonce\":\""), "portable transaction index: resolver claim authority binding changed"},
        {Replace(good, "\"claimed\"", "\"open\""), "portable transaction index: resolver claim authority binding changed"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.substr(0, 50));
        EXPECT_EQ(ErrorOf([&] { ValidatePortableResolverClaim(kId, text); }), expected);
    }
    auto view = [](std::uint64_t resolver, const char* state) {
        return MakePortableClaimView(kId, SerializeResolverClaim(Claim(resolver, state)));
    };
    EXPECT_TRUE(IsForwardClaimTransition(view(100, "claimed"), view(200, "claimed")));
    EXPECT_TRUE(IsForwardClaimTransition(view(100, "claimed"), view(100, "consumed")));
    EXPECT_FALSE(IsForwardClaimTransition(view(100, "claimed"), view(200, "consumed")));
    EXPECT_FALSE(IsForwardClaimTransition(view(100, "consumed"), view(100, "claimed")));
    EXPECT_TRUE(IsForwardClaimTransition(view(100, "consumed"), view(100, "consumed")));
    ResolverClaim otherCaller = Claim(100, "claimed");
    otherCaller.callerProcessId = 778;
    EXPECT_FALSE(IsForwardClaimTransition(view(100, "claimed"), MakePortableClaimView(kId, SerializeResolverClaim(otherCaller))));
}

TEST(PortableRecordRules, CallerClassification)
{
    const HelperPolicy policy = PortablePolicy();
    VerifiedFileIdentity caller;
    caller.trusted = true;
    caller.publisher = u"ZOTA University";
    caller.sha256 = std::string(64, 'd');
    caller.finalPath = u"\\\\?\\C:\\Apps\\App\\bin\\zota_qx.exe";
    const std::string record = RecordText("completed", "newTarget", "launchPending");
    const std::u16string image = u"C:\\Apps\\App\\bin\\zota_qx.exe";
    EXPECT_EQ(ClassifyPortableRecoveryCaller(policy, kId, record, caller, image, true), 1);
    EXPECT_EQ(ClassifyPortableRecoveryCaller(policy, kId, record, caller, u"c:/apps/app/BIN/ZOTA_QX.EXE", true), 1);
    HelperPolicy bySha = policy;
    bySha.applicationSignerKind = "sha256";
    bySha.applicationSignerValue = caller.sha256;
    EXPECT_EQ(ClassifyPortableRecoveryCaller(bySha, kId, record, caller, image, true), 0);
    VerifiedFileIdentity untrusted = caller;
    untrusted.trusted = false;
    EXPECT_EQ(ClassifyPortableRecoveryCaller(policy, kId, record, untrusted, image, true), 2);
    EXPECT_EQ(ClassifyPortableRecoveryCaller(policy, kId, record, caller, image, false), 2);
    EXPECT_EQ(ClassifyPortableRecoveryCaller(policy, "1f8fad5b-d9cb-469f-a165-70867728950e", record, caller, image, true), 2);
    EXPECT_EQ(ClassifyPortableRecoveryCaller(policy, kId, record, caller, u"C:\\Apps\\App\\zota_qx.exe", true), 2);
    VerifiedFileIdentity otherPublisher = caller;
    otherPublisher.publisher = u"zota university";
    EXPECT_EQ(ClassifyPortableRecoveryCaller(policy, kId, record, otherPublisher, image, true), 2);
    EXPECT_EQ(ClassifyPortableRecoveryCaller(testing::ProtectedPolicy(), kId, record, caller, image, true), 2);
}

}  // namespace
}  // namespace palisor::helper
