#pragma once

// The transaction locator: one small canonical document per portable transaction, outside every
// index generation, that binds the transaction ID for good to its index generation, policy,
// package, helper build and policy file. It is written once, before the first record, and only
// compared afterwards; the stable endpoint the recovery task will start must agree with it.
//   palisor_portable_transactions_v1\transaction_locators\<transaction ID>\locator.json (+ .next)
// Refusals are std::runtime_error "portable transaction index: ..."; the storage's pass through.

#include "install_helper/files/owned_handle.h"
#include "install_helper/portable/portable_recovery_endpoint.h"
#include "install_helper/portable/portable_transaction_index.h"
#include "install_helper/trust/helper_policy.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace palisor::helper {

inline constexpr char16_t kTransactionLocatorsFolderName[] = u"transaction_locators";
inline constexpr std::size_t kTransactionLocatorByteLimit = 0x20000;

struct TransactionLocator {
    std::int64_t schemaVersion = 1;
    std::string transactionId;
    std::string indexBindingSha256;
    std::string policyId;
    std::string packageId;
    std::string helperSha256;
    std::string policySha256;

    friend bool operator==(const TransactionLocator&, const TransactionLocator&) = default;
};

struct PortableStableEndpoint {
    TransactionLocator locator;
    std::u16string userSid;
    std::u16string localAppDataRoot;
    std::u16string endpointDirectory;
    std::u16string stableHelperPath;
    std::u16string stablePolicyPath;
};

void CheckTransactionLocatorAuthority(const TransactionLocator& locator);
std::string SerializeTransactionLocator(const TransactionLocator& locator);
// Any fault at all: "portable transaction locator is invalid".
TransactionLocator ParseTransactionLocator(std::string_view text);

// The endpoint binding digest; byte for byte the stable endpoint's own.
std::string PortableEndpointBindingSha256(const TransactionLocator& locator, std::u16string_view userSid);
PortableStableEndpoint ResolvePortableStableEndpoint(
    const TransactionLocator& locator, std::u16string_view userSid, std::u16string_view localAppDataRoot);

TransactionLocator BuildTransactionLocator(
    const std::string& transactionId, const HelperPolicy& policy, const PortableRecoverySource& source);

// Writes the locator the first time; afterwards only proves the stored one byte-equal. Without a
// caller process handle no caller is checked.
void EnsureTransactionLocator(const std::string& transactionId, const HelperPolicy& policy,
    const PortableRecoverySource& source, PlatformHandle callerProcess);

}  // namespace palisor::helper
