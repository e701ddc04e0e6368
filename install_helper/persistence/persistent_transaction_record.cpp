#include "install_helper/persistence/persistent_transaction_record.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/common/sha256.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/persistence/windows_persistent_recovery_error.h"
#include "install_helper/transaction/transaction_journal_record.h"
#include "install_helper/trust/windows_path.h"

#include <algorithm>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
using rt::JsonValue;

namespace {

constexpr std::int64_t kMaxProcessId = 4294967295;

bool Contains(std::span<const std::string_view> set, std::string_view value)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace

bool ProcessIdInRange(std::uint64_t id)
{
    return id >= 1 && id <= static_cast<std::uint64_t>(kMaxProcessId);
}

// Read with the accessors of the JSON value; a wrong kind raises the JSON error, which the parsers'
// guards turn into "corrupt".
std::uint64_t ProcessIdMember(const JsonValue& object, std::string_view name)
{
    const std::int64_t value = object.At(name).AsInteger();
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

bool IsKnownRecordState(std::string_view state) { return Contains(kRecordStates, state); }
bool IsTerminalRecordState(std::string_view state)
{
    return state == "completed" || state == "rolledBack" || state == "manualActionRequired";
}
bool IsKnownRelaunchState(std::string_view state) { return Contains(kRelaunchStates, state); }

bool HoldsOutcomeBinding(std::string_view recordState, std::string_view verifiedOutcome)
{
    if (recordState == "completed" || recordState == "completedCleanupPending")
        return verifiedOutcome == "newTarget";
    if (recordState == "rolledBack" || recordState == "rolledBackCleanupPending")
        return verifiedOutcome == "oldTarget";
    return verifiedOutcome == "none";
}

bool HoldsRelaunchBinding(std::string_view recordState, std::string_view relaunchState)
{
    if ((recordState == "commitAccepted" || recordState == "completedCleanupPending" || recordState == "completed") &&
        relaunchState == "notRequested")
        return false;
    if (relaunchState == "launchAttempting" || relaunchState == "launched" || relaunchState == "launchFailed")
        return recordState == "completed" || recordState == "rolledBack";
    return relaunchState == "notRequested" || relaunchState == "launchPending";
}

void CheckTransactionId(std::string_view text)
{
    if (!rt::UuidV4Pattern.matches(text))
        ThrowPersistentRecoveryError("transaction ID is invalid");
}

void RequireExactMembers(const JsonValue& object, std::initializer_list<std::string_view> names)
{
    const rt::JsonObject& members = object.AsObject();
    if (members.size() != names.size())
        ThrowPersistentRecoveryError("persistent transaction record fields are invalid");
    for (std::string_view name : names)
        if (!members.contains(name))
            ThrowPersistentRecoveryError("persistent transaction record fields are invalid");
}

std::u16string PersistentUtf8ToWide(std::string_view text)
{
    std::u16string wide;
    if (text.empty() || text.size() > 2147483647u || rt::Utf8ToUtf16(text, wide) != rt::UtfStatus::Ok)
        ThrowPersistentRecoveryError("persistent UTF-8 value is invalid");
    return wide;
}

std::string PersistentWideToUtf8(std::u16string_view path)
{
    if (path.empty() || path.size() > 2147483647u)
        ThrowPersistentRecoveryError("persistent path is invalid");
    std::string text;
    if (rt::Utf16ToUtf8(path, text) != rt::UtfStatus::Ok)
        ThrowPersistentRecoveryError("persistent path is invalid UTF-16");
    return text;
}

bool IsValidTargetPathHint(std::u16string_view path)
{
    return IsAbsoluteWindowsPath(path) && LexicallyNormalWindowsPath(path) == path && !WindowsFileName(path).empty();
}

std::u16string ParseTargetPathHint(std::string_view text)
{
    std::u16string path = PersistentUtf8ToWide(text);
    if (!IsValidTargetPathHint(path))
        ThrowPersistentRecoveryError("persistent target path hint is invalid");
    return path;
}

std::string SerializePersistentRecord(const PersistentTransactionRecord& record)
{
    const bool membersValid = record.schemaVersion == 3 && rt::UuidV4Pattern.matches(record.transactionId) &&
        !record.policyId.empty() && !record.packageId.empty() && rt::IsSha256Text(record.helperEndpointIdentitySha256) &&
        ProcessIdInRange(record.executorProcessId) && record.executorProcessStartIdentity > 0 &&
        ProcessIdInRange(record.callerProcessId) && record.callerProcessStartIdentity > 0 &&
        rt::IsRandomTokenText(record.recoveryReadyNonce) && IsValidTargetPathHint(record.targetPathHint) &&
        IsKnownRecordState(record.recordState) && IsKnownRelaunchState(record.relaunchState) &&
        rt::IsSha256Text(record.journalSha256);
    if (!membersValid)
        ThrowPersistentRecoveryError("persistent transaction record is invalid");
    if (!HoldsOutcomeBinding(record.recordState, record.verifiedOutcome))
        ThrowPersistentRecoveryError("persistent transaction outcome binding is invalid");
    if (!HoldsRelaunchBinding(record.recordState, record.relaunchState))
        ThrowPersistentRecoveryError("persistent transaction relaunch binding is invalid");
    if (record.journalCanonical.empty())
        ThrowPersistentRecoveryError("persistent transaction journal binding is missing");
    const TransactionJournalRecord journal = ParseTransactionJournal(record.journalCanonical);
    if (journal.transactionId != record.transactionId ||
        journal.ownerProcessId != static_cast<std::uint32_t>(record.executorProcessId) ||
        journal.ownerProcessStartIdentity != record.executorProcessStartIdentity ||
        journal.targetName != WindowsFileName(record.targetPathHint) ||
        rt::Sha256Hex(record.journalCanonical) != record.journalSha256)
        ThrowPersistentRecoveryError("persistent transaction journal binding is invalid");

    auto text = [](const std::string& value) { return JsonValue::MakeString(value); };
    auto integer = [](std::int64_t value) { return JsonValue::MakeInteger(value); };
    rt::JsonObject members{
        {"callerProcessId", integer(static_cast<std::int64_t>(record.callerProcessId))},
        {"callerProcessStartIdentity", integer(record.callerProcessStartIdentity)},
        {"executorProcessId", integer(static_cast<std::int64_t>(record.executorProcessId))},
        {"executorProcessStartIdentity", integer(record.executorProcessStartIdentity)},
        {"helperEndpointIdentitySha256", text(record.helperEndpointIdentitySha256)},
        {"journalCanonical", text(record.journalCanonical)},
        {"journalSha256", text(record.journalSha256)},
        {"packageId", text(record.packageId)},
        {"policyId", text(record.policyId)},
        {"recordState", text(record.recordState)},
        {"recoveryReadyNonce", text(record.recoveryReadyNonce)},
        {"relaunchState", text(record.relaunchState)},
        {"schemaVersion", integer(record.schemaVersion)},
        {"targetPathHint", text(PersistentWideToUtf8(record.targetPathHint))},
        {"transactionId", text(record.transactionId)},
        {"verifiedOutcome", text(record.verifiedOutcome)},
    };
    return rt::SerializeCanonicalJson(JsonValue::MakeObject(std::move(members)));
}

PersistentTransactionRecord ParsePersistentRecord(std::string_view text)
{
    if (text.empty() || text.size() > kMaxPersistentRecordBytes)
        ThrowPersistentRecoveryError("persistent transaction record length is invalid");
    try {
        const JsonValue document = rt::ParseStrictJson(text);
        if (rt::SerializeCanonicalJson(document) != text)
            ThrowPersistentRecoveryError("persistent transaction record is not canonical JSON");
        RequireExactMembers(document,
            {"callerProcessId", "callerProcessStartIdentity", "executorProcessId", "executorProcessStartIdentity",
                "helperEndpointIdentitySha256", "journalCanonical", "journalSha256", "packageId", "policyId",
                "recordState", "recoveryReadyNonce", "relaunchState", "schemaVersion", "targetPathHint", "transactionId",
                "verifiedOutcome"});
        PersistentTransactionRecord record;
        record.schemaVersion = document.At("schemaVersion").AsInteger();
        record.transactionId = document.At("transactionId").AsString();
        record.policyId = document.At("policyId").AsString();
        record.packageId = document.At("packageId").AsString();
        record.helperEndpointIdentitySha256 = document.At("helperEndpointIdentitySha256").AsString();
        record.executorProcessId = ProcessIdMember(document, "executorProcessId");
        record.executorProcessStartIdentity = document.At("executorProcessStartIdentity").AsInteger();
        record.callerProcessId = ProcessIdMember(document, "callerProcessId");
        record.callerProcessStartIdentity = document.At("callerProcessStartIdentity").AsInteger();
        record.recoveryReadyNonce = document.At("recoveryReadyNonce").AsString();
        record.targetPathHint = ParseTargetPathHint(document.At("targetPathHint").AsString());
        record.recordState = document.At("recordState").AsString();
        record.verifiedOutcome = document.At("verifiedOutcome").AsString();
        record.relaunchState = document.At("relaunchState").AsString();
        record.journalCanonical = document.At("journalCanonical").AsString();
        record.journalSha256 = document.At("journalSha256").AsString();
        if (SerializePersistentRecord(record) != text)
            ThrowPersistentRecoveryError("persistent transaction record encoding changed");
        return record;
    } catch (const WindowsPersistentRecoveryError&) {
        throw;
    } catch (const std::exception&) {
        ThrowPersistentRecoveryError("persistent transaction record is corrupt");
    }
}

}  // namespace palisor::helper
