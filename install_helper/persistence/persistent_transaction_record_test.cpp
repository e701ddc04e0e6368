// The record and claim documents: every rule on write, and on read the canonical form, the member
// set, the member kinds and the re-encoding check; the journal binding; the claim decision.

#include "install_helper/common/testing/error_of.h"
#include "install_helper/persistence/persistent_transaction_record.h"
#include "install_helper/persistence/resolver_claim.h"
#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/persistence/windows_persistent_recovery_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

namespace palisor::helper {
namespace {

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

TEST(PersistentRecord, WriteRulesInTheirOrder)
{
    using Change = std::function<void(PersistentTransactionRecord&)>;
    const std::vector<std::tuple<const char*, Change, std::string>> cases = {
        {"valid", [](auto&) {}, ""},
        {"schema 2", [](auto& r) { r.schemaVersion = 2; }, "persistent transaction record is invalid"},
        {"upper-case ID", [](auto& r) { r.transactionId = "0F8FAD5B-D9CB-469F-A165-70867728950E"; },
            "persistent transaction record is invalid"},
        {"empty policy", [](auto& r) { r.policyId.clear(); }, "persistent transaction record is invalid"},
        {"endpoint digest short", [](auto& r) { r.helperEndpointIdentitySha256.pop_back(); },
            "persistent transaction record is invalid"},
        {"executor 0", [](auto& r) { r.executorProcessId = 0; }, "persistent transaction record is invalid"},
        {"caller above 32 bits", [](auto& r) { r.callerProcessId = 4294967296ull; }, "persistent transaction record is invalid"},
        {"caller start 0", [](auto& r) { r.callerProcessStartIdentity = 0; }, "persistent transaction record is invalid"},
        {"nonce of 42", [](auto& r) { r.recoveryReadyNonce.pop_back(); }, "persistent transaction record is invalid"},
        {"nonce with +", [](auto& r) { r.recoveryReadyNonce[0] = '+'; }, "persistent transaction record is invalid"},
        {"hint ends in a separator", [](auto& r) { r.targetPathHint = u"C:\\Apps\\App\\"; },
            "persistent transaction record is invalid"},
        {"hint relative", [](auto& r) { r.targetPathHint = u"Apps\\App"; }, "persistent transaction record is invalid"},
        {"hint with dot dot", [](auto& r) { r.targetPathHint = u"C:\\Apps\\x\\..\\App"; },
            "persistent transaction record is invalid"},
        {"unknown state", [](auto& r) { r.recordState = "done"; }, "persistent transaction record is invalid"},
        {"unknown relaunch", [](auto& r) { r.relaunchState = "maybe"; }, "persistent transaction record is invalid"},
        {"completed with oldTarget",
            [](auto& r) {
                r.recordState = "completed";
                r.verifiedOutcome = "oldTarget";
                r.relaunchState = "launchPending";
            },
            "persistent transaction outcome binding is invalid"},
        {"commitAccepted without a relaunch request", [](auto& r) { r.recordState = "commitAccepted"; },
            "persistent transaction relaunch binding is invalid"},
        {"prepared and launched",
            [](auto& r) {
                r.recordState = "prepared";
                r.relaunchState = "launched";
            },
            "persistent transaction relaunch binding is invalid"},
        {"rolledBack without a relaunch request",
            [](auto& r) {
                r.recordState = "rolledBack";
                r.verifiedOutcome = "oldTarget";
            },
            ""},
        {"journal missing", [](auto& r) { r.journalCanonical.clear(); }, "persistent transaction journal binding is missing"},
        {"journal of another owner",
            [](auto& r) {
                r.journalCanonical = testing::JournalText(r.transactionId, 4243);
                r.journalSha256 = palisor::runtime::internal::Sha256Hex(r.journalCanonical);
            },
            "persistent transaction journal binding is invalid"},
        {"journal of another start",
            [](auto& r) {
                r.journalCanonical = testing::JournalText(r.transactionId, testing::kExecutorProcessId, 5);
                r.journalSha256 = palisor::runtime::internal::Sha256Hex(r.journalCanonical);
            },
            "persistent transaction journal binding is invalid"},
        {"journal of another transaction",
            [](auto& r) {
                r.journalCanonical = testing::JournalText("1f8fad5b-d9cb-469f-a165-70867728950e");
                r.journalSha256 = palisor::runtime::internal::Sha256Hex(r.journalCanonical);
            },
            "persistent transaction journal binding is invalid"},
        {"target name in another case", [](auto& r) { r.targetPathHint = u"C:\\Apps\\APP"; },
            "persistent transaction journal binding is invalid"},
        {"journal digest of other bytes", [](auto& r) { r.journalSha256 = std::string(64, '0'); },
            "persistent transaction journal binding is invalid"},
        {"journal not a journal",
            [](auto& r) {
                r.journalCanonical = "{}";
                r.journalSha256 = palisor::runtime::internal::Sha256Hex("{}");
            },
            "journal has unknown or missing fields"},
    };
    for (const auto& [name, change, expected] : cases) {
        SCOPED_TRACE(name);
        PersistentTransactionRecord record = SampleRecord(kId);
        change(record);
        EXPECT_EQ(ErrorOf([&] { SerializePersistentRecord(record); }), expected);
    }
}

TEST(PersistentRecord, ReadRefusesEveryOtherByteForm)
{
    const std::string good = SerializePersistentRecord(SampleRecord(kId));
    EXPECT_EQ(good.substr(0, 19), "{\"callerProcessId\":");
    PersistentTransactionRecord schema2 = SampleRecord(kId);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {good, ""},
        {"", "persistent transaction record length is invalid"},
        {std::string(1048577, ' '), "persistent transaction record length is invalid"},
        {good + " ", "persistent transaction record is not canonical JSON"},
        {Replace(good, "\"callerProcessId\":777", "\"callerProcessId\": 777"),
            "persistent transaction record is not canonical JSON"},
        {"{\"callerProcessStartIdentity\":1,\"callerProcessId\":777}", "persistent transaction record is not canonical JSON"},
        {Replace(good, "{", "{\"aExtra\":1,"), "persistent transaction record fields are invalid"},
        {Replace(good, "\"callerProcessId\":777,", ""), "persistent transaction record fields are invalid"},
        {Replace(good, "\"policyId\"", "\"policyID\""), "persistent transaction record fields are invalid"},
        {Replace(good, "\"callerProcessId\":777", "\"callerProcessId\":\"777\""), "persistent transaction record is corrupt"},
        {Replace(good, "\"schemaVersion\":3", "\"schemaVersion\":2"), "persistent transaction record is invalid"},
        {Replace(good, "\"recoveryReadyNonce\":\"A", "\"recoveryReadyNonce\":\""), "persistent transaction record is invalid"},
        {Replace(good, "C:\\\\Apps\\\\App\"", "C:\\\\Apps\\\\App\\\\\""), "persistent target path hint is invalid"},
        {Replace(good, "\"callerProcessId\":777", "\"callerProcessId\":-777"), "persistent transaction record is invalid"},
        {Replace(good, "\"verifiedOutcome\":\"none\"", "\"verifiedOutcome\":\"newTarget\""),
            "persistent transaction outcome binding is invalid"},
        {Replace(good, "\"journalSha256\":\"", "\"journalSha256\":\"0"), "persistent transaction record is invalid"},
        {"[1]", "persistent transaction record is corrupt"},
        {"{\"a\":1", "persistent transaction record is corrupt"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(ErrorOf([&] { ParsePersistentRecord(text); }), expected);
    }
    const PersistentTransactionRecord read = ParsePersistentRecord(good);
    EXPECT_EQ(SerializePersistentRecord(read), good);
    EXPECT_EQ(read.targetPathHint, u"C:\\Apps\\App");
}

TEST(PersistentRecord, TextConversionsAreStrict)
{
    EXPECT_EQ(ErrorOf([] { PersistentUtf8ToWide(""); }), "persistent UTF-8 value is invalid");
    EXPECT_EQ(ErrorOf([] { PersistentUtf8ToWide("\xC0\xAF"); }), "persistent UTF-8 value is invalid");
    EXPECT_EQ(ErrorOf([] { PersistentWideToUtf8(u""); }), "persistent path is invalid");
    EXPECT_EQ(ErrorOf([] { PersistentWideToUtf8(std::u16string(1, char16_t(0xD800))); }), "persistent path is invalid UTF-16");
    EXPECT_EQ(ParseTargetPathHint("\\\\?\\C:\\Apps\\App"), u"\\\\?\\C:\\Apps\\App");
    EXPECT_EQ(ErrorOf([] { ParseTargetPathHint("C:\\"); }), "persistent target path hint is invalid");
    EXPECT_EQ(ErrorOf([] { CheckTransactionId("0f8fad5b-d9cb-169f-a165-70867728950e"); }), "transaction ID is invalid");
}

ResolverClaim Claim(std::uint64_t resolver = 100, std::string state = "claimed")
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

TEST(ResolverClaimDocument, CodecRefusesEveryOtherByteForm)
{
    const std::string good = SerializeResolverClaim(Claim());
    EXPECT_EQ(good,
        "{\"callerProcessId\":777,\"callerProcessStartIdentity\":6,\"claimNonce\":\"" + std::string(43, 'B') +
            "\",\"resolverProcessId\":100,\"resolverProcessStartIdentity\":5,\"schemaVersion\":1,\"state\":\"claimed\","
            "\"transactionId\":\"" + kId + "\"}");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {good, ""},
        {"", "persistent resolver claim length is invalid"},
        {std::string(65537, ' '), "persistent resolver claim length is invalid"},
        {good + " ", "persistent resolver claim is not canonical JSON"},
        {Replace(good, "\"schemaVersion\":1", "\"schemaVersion\":2"), "persistent resolver claim is invalid"},
        {Replace(good, "{", "{\"aExtra\":1,"), "persistent transaction record fields are invalid"},
        {Replace(good, "\"callerProcessId\":777,", ""), "persistent transaction record fields are invalid"},
        {Replace(good, "\"resolverProcessId\":100", "\"resolverProcessId\":\"100\""), "persistent resolver claim is corrupt"},
        {Replace(good, "\"claimNonce\":\"B", "\"claimNonce\":\""), "persistent resolver claim is invalid"},
        {Replace(good, "\"claimed\"", "\"released\""), "persistent resolver claim is invalid"},
        {Replace(good, "\"resolverProcessStartIdentity\":5", "\"resolverProcessStartIdentity\":0"),
            "persistent resolver claim is invalid"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(ErrorOf([&] { ParseResolverClaim(text); }), expected);
    }
    EXPECT_TRUE(ParseResolverClaim(good).Equals(Claim()));
}

TEST(ResolverClaimDocument, DecisionTable)
{
    ResolverClaim other = Claim(200);
    ResolverClaim nonce = Claim();
    nonce.claimNonce = std::string(43, 'C');
    ResolverClaim foreign = Claim();
    foreign.transactionId = "1f8fad5b-d9cb-469f-a165-70867728950e";
    const std::vector<std::tuple<const char*, std::optional<ResolverClaim>, bool, std::string>> cases = {
        {"no claim", std::nullopt, false, "0"},
        {"same claim", Claim(), true, "0"},
        {"consumed by anyone", Claim(200, "consumed"), false, "2"},
        {"own claim consumed", Claim(100, "consumed"), true, "2"},
        {"another live resolver", other, true, "1"},
        {"another resolver gone", other, false, "0"},
        {"same resolver, other nonce, alive", nonce, true, "1"},
        {"other transaction", foreign, false, "persistent resolver claim transaction changed"},
    };
    for (const auto& [name, stored, alive, expected] : cases) {
        SCOPED_TRACE(name);
        std::string answer;
        try {
            answer = std::to_string(DecideResolverClaim(stored, Claim(), alive));
        } catch (const WindowsPersistentRecoveryError& error) {
            answer = error.what();
        }
        EXPECT_EQ(answer, expected);
    }
    ResolverClaim bad = Claim();
    bad.schemaVersion = 2;
    EXPECT_EQ(ErrorOf([&] { DecideResolverClaim(std::nullopt, bad, false); }), "persistent resolver claim is invalid");
}

TEST(ResolverClaimDocument, MutexNameFollowsTheRecord)
{
    PersistentTransactionRecord record = SampleRecord(kId);
    const std::u16string global = ResolverClaimMutexName(record, false);
    EXPECT_EQ(global.substr(0, 29), u"Global\\Palisor-ResolverClaim-");
    EXPECT_EQ(global.size(), 29u + 64u);
    EXPECT_EQ(ResolverClaimMutexName(record, true).substr(0, 36), u"Local\\Palisor-PortableResolverClaim-");
    const std::string digest = palisor::runtime::internal::Sha256Hex(
        std::string("resolver-claim-v1\nzota.qx.policy\nzota.qx\n") + kId + "\n" + testing::kReadyNonce);
    EXPECT_EQ(global.substr(29), std::u16string(digest.begin(), digest.end()));
    record.recoveryReadyNonce = std::string(43, 'Z');
    EXPECT_NE(ResolverClaimMutexName(record, false), global);
}

}  // namespace
}  // namespace palisor::helper
