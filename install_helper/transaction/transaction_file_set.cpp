#include "install_helper/transaction/transaction_file_set.h"

#include "install_helper/files/lock_binding.h"
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/transaction_journal_error.h"

namespace palisor::helper {

TransactionFileSet DeriveTransactionFileSet(std::u16string_view targetName, std::string_view transactionId)
{
    ValidatePathComponent(targetName);
    if (!TransactionIdPattern.matches(transactionId))
        ThrowJournalError(JournalErrorKind::Invalid, "transaction ID must be a lowercase UUIDv4");
    // The ID is ASCII, so widening it byte by byte is its UTF-16 form.
    const std::u16string id(transactionId.begin(), transactionId.end());
    const std::u16string stem = u"." + std::u16string(targetName) + u".palisor-" + id;
    TransactionFileSet files;
    files.targetName = std::u16string(targetName);
    files.transactionId = std::string(transactionId);
    files.preparedName = stem + u".prepared";
    files.backupName = stem + u".backup";
    files.journalName = stem + u".journal.json";
    files.journalNextName = stem + u".journal.json.next";
    files.lockNextName = stem + u".lock.next";
    files.lockName = u"." + std::u16string(targetName) + u".palisor.lock";
    return files;
}

}  // namespace palisor::helper
