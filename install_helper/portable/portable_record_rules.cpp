#include "install_helper/portable/portable_record_rules.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/persistence/persistent_transaction_record.h"
#include "install_helper/portable/portable_index_text.h"
#include "install_helper/transaction/transaction_journal_record.h"
#include "install_helper/trust/windows_path.h"

#include <set>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
using rt::JsonValue;

namespace {

constexpr std::string_view kRecordMembers[] = {"callerProcessId", "callerProcessStartIdentity", "executorProcessId",
    "executorProcessStartIdentity", "helperEndpointIdentitySha256", "journalCanonical", "journalSha256", "packageId",
    "policyId", "recordState", "recoveryReadyNonce", "relaunchState", "schemaVersion", "targetPathHint", "transactionId",
    "verifiedOutcome"};
constexpr std::string_view kRecordFixedMembers[] = {"callerProcessId", "callerProcessStartIdentity", "executorProcessId",
    "executorProcessStartIdentity", "helperEndpointIdentitySha256", "journalCanonical", "journalSha256", "packageId",
    "policyId", "recoveryReadyNonce", "schemaVersion", "targetPathHint", "transactionId"};
constexpr std::string_view kClaimMembers[] = {"callerProcessId", "callerProcessStartIdentity", "claimNonce",
    "resolverProcessId", "resolverProcessStartIdentity", "schemaVersion", "state", "transactionId"};

template <std::size_t N>
bool HasExactly(const JsonValue& object, const std::string_view (&names)[N])
{
    const rt::JsonObject& members = object.AsObject();
    if (members.size() != N)
        return false;
    for (std::string_view name : names)
        if (!members.contains(name))
            return false;
    return true;
}

template <std::size_t N>
std::string CanonicalPart(const JsonValue& object, const std::string_view (&names)[N])
{
    rt::JsonObject part;
    for (std::string_view name : names)
        part.emplace(std::string(name), object.At(name));
    return rt::SerializeCanonicalJson(JsonValue::MakeObject(std::move(part)));
}

bool ProcessIdInRange(std::int64_t id)
{
    return id >= 1 && id <= 4294967295;
}

JsonValue ParseCanonical(std::string_view text, std::string_view refusal)
{
    JsonValue document = rt::ParseStrictJson(text);
    if (rt::SerializeCanonicalJson(document) != text)
        ThrowPortableIndexError(refusal);
    return document;
}

}  // namespace

void ValidatePortableRecord(const HelperPolicy& policy, std::string_view transactionId, std::string_view text)
{
    const JsonValue document = ParseCanonical(text, "record is not canonical JSON");
    const std::string& journal = document.At("journalCanonical").AsString();
    const std::string& state = document.At("recordState").AsString();
    const std::string& outcome = document.At("verifiedOutcome").AsString();
    const std::string& relaunch = document.At("relaunchState").AsString();
    const std::string& nonce = document.At("recoveryReadyNonce").AsString();
    const std::int64_t executor = document.At("executorProcessId").AsInteger();
    const std::int64_t executorStart = document.At("executorProcessStartIdentity").AsInteger();
    const std::int64_t caller = document.At("callerProcessId").AsInteger();
    const std::int64_t callerStart = document.At("callerProcessStartIdentity").AsInteger();
    const std::u16string target = Utf8ToWide(document.At("targetPathHint").AsString());

    const bool bound = HasExactly(document, kRecordMembers) && document.At("schemaVersion").AsInteger() == 3 &&
        document.At("transactionId").AsString() == transactionId && document.At("policyId").AsString() == policy.policyId &&
        document.At("packageId").AsString() == policy.applicationPackageId &&
        document.At("helperEndpointIdentitySha256").AsString() == policy.helperSha256 && ProcessIdInRange(executor) &&
        ProcessIdInRange(caller) && executorStart >= 1 && callerStart >= 1 && rt::IsRandomTokenText(nonce) &&
        IsValidTargetPathHint(target) && IsKnownRecordState(state) && IsKnownRelaunchState(relaunch) &&
        rt::IsSha256Text(document.At("journalSha256").AsString()) && !journal.empty() &&
        HoldsOutcomeBinding(state, outcome) && HoldsRelaunchBinding(state, relaunch) &&
        document.At("journalSha256").AsString() == IndexSha256Hex(journal);
    if (!bound)
        ThrowPortableIndexError("record authority binding changed");

    const TransactionJournalRecord parsed = ParseTransactionJournal(journal);
    if (parsed.transactionId != transactionId || parsed.ownerProcessId != static_cast<std::uint32_t>(executor) ||
        parsed.ownerProcessStartIdentity != executorStart || parsed.targetName != WindowsFileName(target))
        ThrowPortableIndexError("record journal authority binding changed");
}

void ValidatePortableResolverClaim(std::string_view transactionId, std::string_view text)
{
    const JsonValue document = ParseCanonical(text, "resolver claim is not canonical JSON");
    const bool bound = HasExactly(document, kClaimMembers) && document.At("schemaVersion").AsInteger() == 1 &&
        document.At("transactionId").AsString() == transactionId &&
        ProcessIdInRange(document.At("resolverProcessId").AsInteger()) &&
        ProcessIdInRange(document.At("callerProcessId").AsInteger()) &&
        document.At("resolverProcessStartIdentity").AsInteger() >= 1 &&
        document.At("callerProcessStartIdentity").AsInteger() >= 1 &&
        rt::IsRandomTokenText(document.At("claimNonce").AsString()) &&
        (document.At("state").AsString() == "claimed" || document.At("state").AsString() == "consumed");
    if (!bound)
        ThrowPortableIndexError("resolver claim authority binding changed");
}

PortableRecordView MakePortableRecordView(const HelperPolicy& policy, std::string_view transactionId, std::string_view text)
{
    ValidatePortableRecord(policy, transactionId, text);
    const JsonValue document = rt::ParseStrictJson(text);
    return {CanonicalPart(document, kRecordFixedMembers), document.At("recordState").AsString(),
        document.At("verifiedOutcome").AsString(), document.At("relaunchState").AsString()};
}

PortableClaimView MakePortableClaimView(std::string_view transactionId, std::string_view text)
{
    ValidatePortableResolverClaim(transactionId, text);
    const JsonValue document = rt::ParseStrictJson(text);
    constexpr std::string_view fixed[] = {"callerProcessId", "callerProcessStartIdentity", "schemaVersion", "transactionId"};
    constexpr std::string_view resolver[] = {"claimNonce", "resolverProcessId", "resolverProcessStartIdentity"};
    return {CanonicalPart(document, fixed), CanonicalPart(document, resolver), document.At("state").AsString()};
}

bool IsForwardRelaunchTransition(std::string_view recordState, std::string_view from, std::string_view to)
{
    if (from == to)
        return true;
    if (from == "notRequested" && to == "launchPending")
        return recordState != "manualActionRequired";
    if (recordState == "completed" || recordState == "rolledBack")
        return (from == "launchPending" && to == "launchAttempting") ||
            (from == "launchAttempting" && (to == "launched" || to == "launchFailed"));
    return false;
}

bool IsForwardRecordTransition(const PortableRecordView& current, const PortableRecordView& candidate)
{
    if (current.fixedPart != candidate.fixedPart)
        return false;
    const std::string& from = current.recordState;
    const std::string& to = candidate.recordState;
    if (from == to)
        return current.verifiedOutcome == candidate.verifiedOutcome &&
            IsForwardRelaunchTransition(from, current.relaunchState, candidate.relaunchState);
    const bool relaunchKept = current.relaunchState == candidate.relaunchState;
    const bool noneToNone = current.verifiedOutcome == "none" && candidate.verifiedOutcome == "none";
    if (to == "manualActionRequired")
        return from != "completed" && from != "rolledBack" && candidate.verifiedOutcome == "none" && relaunchKept;
    if (from == "preparing" && to == "prepared")
        return noneToNone && relaunchKept;
    if ((from == "preparing" || from == "prepared" || from == "commitAccepted") && to == "cancelling")
        return noneToNone && relaunchKept;
    if (from == "prepared" && to == "commitAccepted")
        return noneToNone && candidate.relaunchState == "launchPending" &&
            (current.relaunchState == "notRequested" || current.relaunchState == "launchPending");
    if (from == "commitAccepted" && to == "completedCleanupPending")
        return current.verifiedOutcome == "none" && candidate.verifiedOutcome == "newTarget" && relaunchKept;
    if (from == "cancelling" && to == "rolledBackCleanupPending")
        return current.verifiedOutcome == "none" && candidate.verifiedOutcome == "oldTarget" && relaunchKept;
    if (from == "completedCleanupPending" && to == "completed")
        return current.verifiedOutcome == "newTarget" && candidate.verifiedOutcome == "newTarget" && relaunchKept;
    if (from == "rolledBackCleanupPending" && to == "rolledBack")
        return current.verifiedOutcome == "oldTarget" && candidate.verifiedOutcome == "oldTarget" && relaunchKept;
    return false;
}

bool IsForwardClaimTransition(const PortableClaimView& current, const PortableClaimView& candidate)
{
    if (current.fixedPart != candidate.fixedPart)
        return false;
    if (current.state == "consumed")
        return candidate.state == "consumed" && candidate.resolverPart == current.resolverPart;
    if (current.state == "claimed")
        return candidate.state == "claimed" ||
            (candidate.state == "consumed" && candidate.resolverPart == current.resolverPart);
    return false;
}

int ClassifyPortableRecoveryCaller(const HelperPolicy& policy, std::string_view transactionId, std::string_view recordText,
    const VerifiedFileIdentity& caller, std::u16string_view callerImagePath, bool identityStillMatches)
{
    try {
        ValidatePortableRecord(policy, transactionId, recordText);
        const PersistentTransactionRecord record = ParsePersistentRecord(recordText);
        const TransactionJournalRecord journal = ParseTransactionJournal(record.journalCanonical);
        const std::u16string expected =
            JoinWindowsPath(record.targetPathHint, journal.expectedPayloadIdentity.executableRelativePath);
        if (!policy.portable || !caller.trusted || !identityStillMatches || !rt::IsSha256Text(caller.sha256))
            return 2;
        const std::u16string key = NormalizePathForComparison(expected);
        if (NormalizePathForComparison(callerImagePath) != key || NormalizePathForComparison(caller.finalPath) != key)
            return 2;
        if (policy.applicationSignerKind == "sha256" && policy.applicationSignerValue == caller.sha256)
            return 0;
        if (caller.sha256 == journal.expectedPayloadIdentity.executableSha256 &&
            caller.publisher == Utf8ToWide(journal.expectedPayloadIdentity.authenticodePublisher))
            return 1;
        return 2;
    } catch (const std::exception&) {
        return 2;
    }
}

}  // namespace palisor::helper
