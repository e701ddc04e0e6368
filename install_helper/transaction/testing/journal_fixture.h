#pragma once

// Test support: a valid journal record of the transaction that the journal tests and their child
// program share, for the target folder C:\Apps\App.

#include "install_helper/transaction/transaction_file_set.h"
#include "install_helper/transaction/transaction_journal_record.h"

#include <string>

namespace palisor::helper::testing {

inline constexpr char kJournalTransactionId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr char16_t kJournalParentPath[] = u"C:\\Apps";

inline TransactionFileSet SampleFileSet()
{
    return DeriveTransactionFileSet(u"App", kJournalTransactionId);
}

inline FileIdentity SampleIdentity(std::uint8_t seed, bool directory)
{
    FileIdentity identity;
    identity.volumeSerial = 0x1234567890ABCDEFull;
    for (std::size_t i = 0; i < identity.fileId.size(); ++i)
        identity.fileId[i] = static_cast<std::uint8_t>(seed + i);
    identity.attributes = directory ? 0x10 : 0x80;
    identity.numberOfLinks = 1;
    identity.directory = directory;
    return identity;
}

inline TransactionJournalRecord SampleJournalRecord(JournalState state = JournalState::Prepared)
{
    const TransactionFileSet files = SampleFileSet();
    TransactionJournalRecord record;
    record.transactionId = files.transactionId;
    record.ownerProcessId = 4242;
    record.ownerProcessStartIdentity = 133500000000000000;
    record.targetName = files.targetName;
    record.originalStageParentPath = kJournalParentPath;
    record.originalStageName = u"palisor_stage_0f8fad5bd9cb469fa16570867728950e";
    record.preparedName = files.preparedName;
    record.backupName = files.backupName;
    record.lockName = files.lockName;
    record.parentIdentity = SampleIdentity(0x10, true);
    record.stageParentIdentity = SampleIdentity(0x10, true);
    record.targetIdentity = SampleIdentity(0x20, true);
    record.stageIdentity = SampleIdentity(0x30, true);
    record.expectedPayloadIdentity.packageId = "zota.qx";
    record.expectedPayloadIdentity.authenticodePublisher = "ZOTA University";
    record.expectedPayloadIdentity.packageIdentitySha256 = std::string(64, 'a');
    record.expectedPayloadIdentity.stageProvenanceSha256 = std::string(64, 'b');
    record.expectedPayloadIdentity.artifactSha256 = std::string(64, 'c');
    record.expectedPayloadIdentity.executableRelativePath = u"bin\\zota_qx.exe";
    record.expectedPayloadIdentity.executableSha256 = std::string(64, 'd');
    record.expectedPayloadIdentity.payloadSealSha256 = std::string(64, 'e');
    record.state = state;
    return record;
}

}  // namespace palisor::helper::testing
