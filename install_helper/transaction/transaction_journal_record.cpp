#include "install_helper/transaction/transaction_journal_record.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/files/journal_utf.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/transaction/transaction_file_set.h"
#include "install_helper/trust/windows_path.h"

#include <exception>

namespace palisor::helper {

using palisor::runtime::internal::JsonError;
using palisor::runtime::internal::JsonObject;
using palisor::runtime::internal::JsonValue;

namespace {

constexpr std::string_view kStateTexts[] = {"prepared", "backupCreated", "targetActivated", "completed",
    "manualActionRequired"};


// Unsigned 32-bit members. A wider value is refused rather than cut to its low bits, which would
// let two different documents stand for one record.
std::uint32_t ReadUnsigned32(const JsonValue& value)
{
    const std::int64_t number = value.AsInteger();
    if (number < 0 || number > 0xFFFFFFFFll)
        ThrowInvalidJournal("journal JSON is corrupt or torn");
    return static_cast<std::uint32_t>(number);
}

std::u16string ReadUtf16(const JsonValue& value)
{
    return DecodeUtf8Strict(value.AsString());
}

// Absolute, and equal as a path to its lexically normal form: no "." or ".." element, no doubled
// separator, "/" and "\" alike. One trailing separator names the same folder.
bool IsNormalAbsolutePath(std::u16string_view path)
{
    if (!IsAbsoluteWindowsPath(path))
        return false;
    std::u16string written(path);
    for (char16_t& c : written)
        if (c == u'/')
            c = u'\\';
    if (written.size() > 3 && written.back() == u'\\' && written[written.size() - 2] != u'\\')
        written.pop_back();
    return written == LexicallyNormalWindowsPath(path);
}

TransactionJournalRecord ParseChecked(std::string_view bytes)
{
    const JsonValue document = palisor::runtime::internal::ParseStrictJson(bytes);
    if (palisor::runtime::internal::SerializeCanonicalJson(document) != bytes)
        ThrowInvalidJournal("journal is not canonical JSON");
    CheckExactJournalKeys(document,
        {"backupName", "expectedPayloadIdentity", "lockName", "originalStageName", "originalStageParentPath",
            "ownerProcessId", "ownerProcessStartIdentity", "parentIdentity", "preparedName", "schemaVersion",
            "stageIdentity", "stageParentIdentity", "state", "targetIdentity", "targetName", "transactionId"});
    TransactionJournalRecord record;
    record.schemaVersion = document.At("schemaVersion").AsInteger();
    record.transactionId = document.At("transactionId").AsString();
    record.ownerProcessId = ReadUnsigned32(document.At("ownerProcessId"));
    record.ownerProcessStartIdentity = document.At("ownerProcessStartIdentity").AsInteger();
    record.targetName = ReadUtf16(document.At("targetName"));
    record.originalStageParentPath = ReadUtf16(document.At("originalStageParentPath"));
    record.originalStageName = ReadUtf16(document.At("originalStageName"));
    record.preparedName = ReadUtf16(document.At("preparedName"));
    record.backupName = ReadUtf16(document.At("backupName"));
    record.lockName = ReadUtf16(document.At("lockName"));
    record.parentIdentity = ParseFileIdentity(document.At("parentIdentity"));
    record.stageParentIdentity = ParseFileIdentity(document.At("stageParentIdentity"));
    record.targetIdentity = ParseFileIdentity(document.At("targetIdentity"));
    record.stageIdentity = ParseFileIdentity(document.At("stageIdentity"));
    record.expectedPayloadIdentity = ParseExpectedPayloadIdentity(document.At("expectedPayloadIdentity"));
    record.state = ParseJournalState(document.At("state").AsString());

    const TransactionFileSet derived = DeriveTransactionFileSet(record.targetName, record.transactionId);
    ValidatePathComponent(record.originalStageName);
    const bool authoritative = record.schemaVersion == 2 && record.ownerProcessId != 0 &&
        record.ownerProcessStartIdentity != 0 && IsNormalAbsolutePath(record.originalStageParentPath) &&
        record.stageParentIdentity.directory && record.originalStageName != record.targetName &&
        record.preparedName == derived.preparedName && record.backupName == derived.backupName &&
        record.lockName == derived.lockName;
    if (!authoritative)
        ThrowInvalidJournal("journal authority fields do not match derived values");
    return record;
}

}  // namespace

std::string_view JournalStateText(JournalState state)
{
    const auto index = static_cast<std::size_t>(state);
    return index < std::size(kStateTexts) ? kStateTexts[index] : std::string_view("unknown");
}

JournalState ParseJournalState(std::string_view text)
{
    for (std::size_t i = 0; i < std::size(kStateTexts); ++i)
        if (kStateTexts[i] == text)
            return static_cast<JournalState>(i);
    ThrowInvalidJournal("unknown journal state");
}

bool ExpectedPayloadIdentity::Equals(const ExpectedPayloadIdentity& other) const
{
    return packageId == other.packageId && authenticodePublisher == other.authenticodePublisher &&
        packageIdentitySha256 == other.packageIdentitySha256 && stageProvenanceSha256 == other.stageProvenanceSha256 &&
        artifactSha256 == other.artifactSha256 && executableRelativePath == other.executableRelativePath &&
        executableSha256 == other.executableSha256 && payloadSealSha256 == other.payloadSealSha256;
}

void CheckExactJournalKeys(const JsonValue& object, std::initializer_list<std::string_view> keys)
{
    const JsonObject& members = object.AsObject();
    bool exact = members.size() == keys.size();
    for (std::string_view key : keys)
        exact = exact && members.find(key) != members.end();
    if (!exact)
        ThrowInvalidJournal("journal has unknown or missing fields");
}

void CheckJournalSha256(std::string_view text)
{
    if (!palisor::runtime::internal::Sha256HexPattern.matches(text))
        ThrowInvalidJournal("invalid journal SHA-256");
}

FileIdentity ParseFileIdentity(const JsonValue& value)
{
    CheckExactJournalKeys(value, {"attributes", "directory", "fileId", "numberOfLinks", "volumeSerial"});
    FileIdentity identity;
    identity.attributes = ReadUnsigned32(value.At("attributes"));
    identity.directory = value.At("directory").AsBoolean();
    identity.fileId = ParseJournalFileId(value.At("fileId").AsString());
    identity.numberOfLinks = ReadUnsigned32(value.At("numberOfLinks"));
    identity.volumeSerial = static_cast<std::uint64_t>(value.At("volumeSerial").AsInteger());
    return identity;
}

JsonValue SerializeFileIdentity(const FileIdentity& identity)
{
    JsonObject members;
    members.emplace("attributes", JsonValue::MakeInteger(identity.attributes));
    members.emplace("directory", JsonValue::MakeBoolean(identity.directory));
    members.emplace("fileId", JsonValue::MakeString(FormatFileId(identity.fileId)));
    members.emplace("numberOfLinks", JsonValue::MakeInteger(identity.numberOfLinks));
    members.emplace("volumeSerial", JsonValue::MakeInteger(static_cast<std::int64_t>(identity.volumeSerial)));
    return JsonValue::MakeObject(std::move(members));
}

ExpectedPayloadIdentity ParseExpectedPayloadIdentity(const JsonValue& value)
{
    CheckExactJournalKeys(value, {"artifactSha256", "authenticodePublisher", "executableRelativePath",
        "executableSha256", "packageId", "packageIdentitySha256", "payloadSealSha256", "stageProvenanceSha256"});
    ExpectedPayloadIdentity identity;
    identity.packageId = value.At("packageId").AsString();
    identity.authenticodePublisher = value.At("authenticodePublisher").AsString();
    identity.packageIdentitySha256 = value.At("packageIdentitySha256").AsString();
    identity.stageProvenanceSha256 = value.At("stageProvenanceSha256").AsString();
    identity.artifactSha256 = value.At("artifactSha256").AsString();
    identity.executableRelativePath = ReadUtf16(value.At("executableRelativePath"));
    identity.executableSha256 = value.At("executableSha256").AsString();
    identity.payloadSealSha256 = value.At("payloadSealSha256").AsString();
    if (identity.packageId.empty() || identity.authenticodePublisher.empty() || identity.executableRelativePath.empty())
        ThrowInvalidJournal("empty payload identity field");
    for (const std::string* digest : {&identity.packageIdentitySha256, &identity.stageProvenanceSha256,
             &identity.artifactSha256, &identity.executableSha256, &identity.payloadSealSha256})
        CheckJournalSha256(*digest);
    return identity;
}

JsonValue SerializeExpectedPayloadIdentity(const ExpectedPayloadIdentity& identity)
{
    JsonObject members;
    members.emplace("artifactSha256", JsonValue::MakeString(identity.artifactSha256));
    members.emplace("authenticodePublisher", JsonValue::MakeString(identity.authenticodePublisher));
    members.emplace("executableRelativePath", JsonValue::MakeString(EncodeUtf8Strict(identity.executableRelativePath)));
    members.emplace("executableSha256", JsonValue::MakeString(identity.executableSha256));
    members.emplace("packageId", JsonValue::MakeString(identity.packageId));
    members.emplace("packageIdentitySha256", JsonValue::MakeString(identity.packageIdentitySha256));
    members.emplace("payloadSealSha256", JsonValue::MakeString(identity.payloadSealSha256));
    members.emplace("stageProvenanceSha256", JsonValue::MakeString(identity.stageProvenanceSha256));
    return JsonValue::MakeObject(std::move(members));
}

TransactionJournalRecord ParseTransactionJournal(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > kMaxJournalBytes)
        ThrowInvalidJournal("journal length rejected");
    try {
        return ParseChecked(bytes);
    } catch (const WindowsTransactionJournalError&) {
        throw;
    } catch (const JsonError&) {
        ThrowInvalidJournal("journal JSON is corrupt or torn");
    } catch (const std::exception&) {
        ThrowInvalidJournal("journal decoding failed");
    }
}

std::string SerializeTransactionJournal(const TransactionJournalRecord& record)
{
    JsonObject members;
    members.emplace("backupName", JsonValue::MakeString(EncodeUtf8Strict(record.backupName)));
    members.emplace("expectedPayloadIdentity", SerializeExpectedPayloadIdentity(record.expectedPayloadIdentity));
    members.emplace("lockName", JsonValue::MakeString(EncodeUtf8Strict(record.lockName)));
    members.emplace("originalStageName", JsonValue::MakeString(EncodeUtf8Strict(record.originalStageName)));
    members.emplace("originalStageParentPath", JsonValue::MakeString(EncodeUtf8Strict(record.originalStageParentPath)));
    members.emplace("ownerProcessId", JsonValue::MakeInteger(record.ownerProcessId));
    members.emplace("ownerProcessStartIdentity", JsonValue::MakeInteger(record.ownerProcessStartIdentity));
    members.emplace("parentIdentity", SerializeFileIdentity(record.parentIdentity));
    members.emplace("preparedName", JsonValue::MakeString(EncodeUtf8Strict(record.preparedName)));
    members.emplace("schemaVersion", JsonValue::MakeInteger(record.schemaVersion));
    members.emplace("stageIdentity", SerializeFileIdentity(record.stageIdentity));
    members.emplace("stageParentIdentity", SerializeFileIdentity(record.stageParentIdentity));
    members.emplace("state", JsonValue::MakeString(std::string(JournalStateText(record.state))));
    members.emplace("targetIdentity", SerializeFileIdentity(record.targetIdentity));
    members.emplace("targetName", JsonValue::MakeString(EncodeUtf8Strict(record.targetName)));
    members.emplace("transactionId", JsonValue::MakeString(record.transactionId));
    return palisor::runtime::internal::SerializeCanonicalJson(JsonValue::MakeObject(std::move(members)));
}

}  // namespace palisor::helper
