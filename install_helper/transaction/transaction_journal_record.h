#pragma once

// TransactionJournalRecord: one directory replacement as its journal describes it, and the
// journal's one accepted byte form (canonical JSON of exactly sixteen members, 1 to 65536 bytes).
//
// A document is accepted only when it is byte-identical with the canonical text of what it parses
// to, passes every field rule and the authority rule: its prepared, backup and lock names must be
// the ones derived from its own target name and transaction ID, so a document cannot point the
// helper at another transaction's files. Every refusal is a WindowsTransactionJournalError of kind
// Invalid; parsing builds nothing on failure. Two records are the same journal exactly when their
// canonical documents are byte-identical.

#include "install_helper/files/file_identity.h"
#include "install_helper/json/json_value.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace palisor::helper {

// The numeric values order the states. The journal only ever moves along prepared, backupCreated,
// targetActivated, completed; manualActionRequired is read (recovery may meet it), never reached.
enum class JournalState : std::int32_t {
    Prepared = 0,
    BackupCreated = 1,
    TargetActivated = 2,
    Completed = 3,
    ManualActionRequired = 4,
};

std::string_view JournalStateText(JournalState state);
// Exact, case-sensitive; "unknown journal state" otherwise.
JournalState ParseJournalState(std::string_view text);

// What the verified payload must look like (the payload verifier reports what it sees in the same
// form).
struct ExpectedPayloadIdentity {
    std::string packageId;
    std::string authenticodePublisher;
    std::string packageIdentitySha256;
    std::string stageProvenanceSha256;
    std::string artifactSha256;
    std::u16string executableRelativePath;
    std::string executableSha256;
    std::string payloadSealSha256;

    bool Equals(const ExpectedPayloadIdentity& other) const;
};

struct TransactionJournalRecord {
    std::int64_t schemaVersion = 2;
    std::string transactionId;
    std::uint32_t ownerProcessId = 0;
    std::int64_t ownerProcessStartIdentity = 0;  // the owner's creation time as a FILETIME count
    std::u16string targetName;
    std::u16string originalStageParentPath;
    std::u16string originalStageName;
    std::u16string preparedName;
    std::u16string backupName;
    std::u16string lockName;
    FileIdentity parentIdentity;       // the target's parent folder
    FileIdentity stageParentIdentity;  // the stage's parent folder
    FileIdentity targetIdentity;       // the target folder before the swap
    FileIdentity stageIdentity;        // the stage root, the new payload folder
    ExpectedPayloadIdentity expectedPayloadIdentity;
    JournalState state = JournalState::Prepared;
};

// The largest document the journal accepts.
inline constexpr std::size_t kMaxJournalBytes = 65536;

TransactionJournalRecord ParseTransactionJournal(std::string_view bytes);
// The canonical document. The authority rule is not checked again here (records are built from
// validated parts); an empty or ill-formed UTF-16 field fails with the UTF-8 conversion's error.
std::string SerializeTransactionJournal(const TransactionJournalRecord& record);

FileIdentity ParseFileIdentity(const palisor::runtime::internal::JsonValue& value);
palisor::runtime::internal::JsonValue SerializeFileIdentity(const FileIdentity& identity);
ExpectedPayloadIdentity ParseExpectedPayloadIdentity(const palisor::runtime::internal::JsonValue& value);
palisor::runtime::internal::JsonValue SerializeExpectedPayloadIdentity(const ExpectedPayloadIdentity& identity);

// "journal has unknown or missing fields" unless the object's members are exactly `keys`.
void CheckExactJournalKeys(const palisor::runtime::internal::JsonValue& object, std::initializer_list<std::string_view> keys);
// "invalid journal SHA-256" unless `text` is 64 lowercase hexadecimal digits.
void CheckJournalSha256(std::string_view text);

}  // namespace palisor::helper
