#pragma once

// The first frame on the caller's pipe decides what the caller wants: a persistent recovery
// request (a member "operation"; bound to the command-line nonce and the sealed policy, answered
// by at most one status frame) or an install request, which starts the one-shot session. What a
// persistent request does with the store belongs to the persistent transactions, reached through
// PersistentRecoveryServices. No error is ever written to the pipe.

#include "install_helper/session/native_install_session.h"
#include "install_helper/trust/helper_location.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace palisor::helper {

// The trust record of the run, protected or portable; the dispatch reads its sealed policy.
struct HelperTrustView {
    const HelperPolicy& policy;
    const ProtectedHelperTrust* protectedTrust = nullptr;
    const PortableHelperTrust* portableTrust = nullptr;
};

using TransactionStatusAcknowledgement = std::function<void(const palisor::runtime::internal::NativeInstallTransactionStatusV1&)>;

// The persistent store's answers for a caller. An implementation opens the store for the trust
// record and caller lazily (portable policy: the per-user store; otherwise the protected one) and
// closes it, and any launcher token it made, before it returns.
class PersistentRecoveryServices {
public:
    virtual ~PersistentRecoveryServices() = default;
    virtual palisor::runtime::internal::NativeInstallTransactionStatusV1 QueryPersistentTransaction(
        const HelperTrustView& trust, PlatformHandle callerProcess, const std::string& transactionId) = 0;
    // Hands `acknowledge` the status to answer with; the resolution goes on only after it returned
    // (the caller has exited by then) and launches as the caller's user.
    virtual palisor::runtime::internal::NativeInstallTransactionStatusV1 ResolvePendingInstallAfterExit(
        const HelperTrustView& trust, PlatformHandle callerProcess, const std::string& transactionId,
        const TransactionStatusAcknowledgement& acknowledge) = 0;
};

struct SessionServices {
    palisor::runtime::internal::ReadyTokenGenerator generateReadyToken;
    palisor::runtime::internal::TextDigest sha256Hex;
    palisor::runtime::internal::MillisecondClock clock;
    std::int64_t reservationLifetimeMilliseconds = 300000;
    std::int64_t startupDeadlineMilliseconds = 30000;
};

// How long the helper waits for the caller to exit after acknowledging a pending install.
inline constexpr std::int64_t kPendingRecoveryExitWaitMilliseconds = 300000;

void StartOneShotSession(PlatformHandle pipe, std::uint32_t callerProcessId, const HelperTrustView& trust,
    palisor::runtime::internal::NativeInstallRequestAuthorizerV1& authorizer, const SessionServices& services,
    const std::string& requestText);

void DispatchHelperOperation(PlatformHandle pipe, std::uint32_t callerProcessId, PlatformHandle callerProcess,
    std::string_view nonce, const HelperTrustView& trust,
    palisor::runtime::internal::NativeInstallRequestAuthorizerV1& authorizer, const SessionServices& services,
    PersistentRecoveryServices& recovery);

}  // namespace palisor::helper
