#pragma once

// TransactionFileSet: the names of one directory replacement's files, all single components next
// to the target folder, derived from the target's own name and the transaction ID. Only the lock
// name carries no ID: one lock per target folder, whichever transaction holds it.

#include <string>
#include <string_view>

namespace palisor::helper {

struct TransactionFileSet {
    std::u16string targetName;
    std::string transactionId;
    std::u16string preparedName;     // the verified payload folder once prepared
    std::u16string backupName;       // the old target from the first swap rename until cleanup
    std::u16string journalName;      // the committed journal
    std::u16string journalNextName;  // a journal being written
    std::u16string lockNextName;     // the lock file while it is created
    std::u16string lockName;         // the lock held for the life of the transaction
};

// The component rule over `targetName` (its error passes); "transaction ID must be a lowercase
// UUIDv4" (Invalid) for anything but a TransactionIdPattern text.
TransactionFileSet DeriveTransactionFileSet(std::u16string_view targetName, std::string_view transactionId);

}  // namespace palisor::helper
