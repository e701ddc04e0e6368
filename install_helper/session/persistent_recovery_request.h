#pragma once

// Persistent recovery requests: small queries or hand-overs about a transaction an earlier session
// left in the persistent store. A first frame with a member "operation" is one; it is accepted only
// in canonical form with exactly its six members. Failures are NamedPipeTransportError, except
// that IsPersistentRecoveryRequest passes the strict reader's JsonError on.

#include <cstdint>
#include <string>
#include <string_view>

namespace palisor::helper {

struct PersistentRecoveryRequest {
    std::string operation;  // "queryTransaction", "recoverPendingInstall", "resolvePendingInstallAfterExit"
    std::int64_t protocolVersion = 0;
    std::string policyId;
    std::string packageId;
    std::string transactionId;
    std::string requestNonce;
};

bool IsPersistentRecoveryRequest(std::string_view frame);
PersistentRecoveryRequest ParsePersistentRecoveryRequest(std::string_view frame);

}  // namespace palisor::helper
