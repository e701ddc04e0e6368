#pragma once

// The protected registry index of the elevated helper: one key per policy identity under
// "SOFTWARE\Palisor\Transactions\" (HKLM, 64-bit view) and one subkey per transaction, both made
// with a descriptor that lets only LocalSystem and Administrators write, and checked on every open:
// owner, protection, every allowing ACE and, when a named-pipe caller is known, what the caller's
// own token would be granted. Keys and values are never deleted.

#include "install_helper/files/owned_handle.h"
#include "install_helper/persistence/persistent_transaction_record.h"
#include "install_helper/trust/helper_policy.h"
#include "install_helper/trust/protected_endpoint_registry.h"

#include <optional>
#include <string>
#include <string_view>

namespace palisor::helper {

// An open registry key (closed with the key call of the platform).
using TransactionKey = EndpointKey;

inline constexpr std::u16string_view kTransactionKeySddl = u"O:BAG:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)";
inline constexpr std::uint32_t kIndexKeyAccess = 0x0002011F;

// "SOFTWARE\Palisor\Transactions\<sha256(policyId LF applicationPackageId LF helperServiceId)>".
std::u16string ProtectedTransactionIndexPath(const HelperPolicy& policy);

// An empty key when the index is absent and `create` is off.
TransactionKey OpenProtectedTransactionIndex(const HelperPolicy& policy, PlatformHandle callerProcess, bool create);
TransactionKey CreateTransactionKey(PlatformHandle indexKey, std::string_view transactionId, PlatformHandle callerProcess);
// nullopt when the transaction key is absent.
std::optional<TransactionKey> OpenTransactionKey(
    PlatformHandle indexKey, std::string_view transactionId, PlatformHandle callerProcess, std::uint32_t rights);
// `callerProcess` may be invalid: then the caller's access check is left out.
void CheckProtectedIndexSecurity(PlatformHandle key, PlatformHandle callerProcess);

// The "Record" value (REG_BINARY): nullopt when absent.
std::optional<std::string> ReadPersistentRecordValue(PlatformHandle transactionKey);
void WritePersistentRecordValue(PlatformHandle transactionKey, const PersistentTransactionRecord& record);

// The process with this ID if it still has this start identity; an invalid handle when it is gone
// or the ID now names another process. `role` names it in the failure text.
OwnedHandle OpenIdentifiedProcess(std::uint32_t processId, std::int64_t expectedStartIdentity, std::string_view role);
std::u16string QueryProcessImagePath(PlatformHandle process);

}  // namespace palisor::helper
