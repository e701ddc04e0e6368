#pragma once

// The one-shot install session: an install request becomes a reservation (authorized, prepared,
// answered by a ready reply bound to a fresh token, the journal digest and the helper's endpoint
// identity, valid until an expiry), then exactly one command either commits after the caller has
// exited or rolls the reservation back. Every failure before the commit starts rolls back; a
// failure of the commit itself leaves the transaction to recovery (state Failed). The session is
// used once and never reused; every operation tests the state first and changes nothing when it
// does not match. Single-threaded.

#include "install_helper/session/native_install_interfaces.h"
#include "install_helper/session/wire_messages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace palisor::runtime::internal {

class NativeInstallSessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class NativeInstallSessionState {
    Idle,
    Reserving,
    Reserved,
    CommitAccepted,
    Committing,
    RollingBack,
    RolledBack,
    Completed,
    Failed,
};

using ReadyTokenGenerator = std::function<std::string()>;
using TextDigest = std::function<std::string(std::string_view)>;
using MillisecondClock = std::function<std::int64_t()>;

class NativeInstallOneShotSession {
public:
    NativeInstallOneShotSession(NativeInstallRequestAuthorizerV1& authorizer, ReadyTokenGenerator generateReadyToken,
        TextDigest sha256Hex, MillisecondClock clock, std::int64_t reservationLifetimeMilliseconds);
    // Cancels a transaction still Reserved or CommitAccepted; errors of that cancel are swallowed.
    ~NativeInstallOneShotSession();
    NativeInstallOneShotSession(const NativeInstallOneShotSession&) = delete;
    NativeInstallOneShotSession& operator=(const NativeInstallOneShotSession&) = delete;

    NativeInstallReadyV1 Reserve(std::string_view requestText);
    NativeInstallReadyV1 AcceptCommit(std::string_view commandText);
    InstallTransactionResult CancelReservation(std::string_view commandText);
    InstallTransactionResult CommitAfterExit();
    InstallTransactionResult RollBack(NativeInstallSessionState expected);

    NativeInstallSessionState state() const { return m_state; }

private:
    void checkBinding(std::string_view commandText, std::string_view operation) const;

    NativeInstallRequestAuthorizerV1& m_authorizer;
    ReadyTokenGenerator m_generateReadyToken;
    TextDigest m_sha256Hex;
    MillisecondClock m_clock;
    std::int64_t m_lifetime;
    NativeInstallSessionState m_state = NativeInstallSessionState::Idle;
    std::unique_ptr<NativeInstallPreparedTransactionV1> m_transaction;
    NativeInstallReadyV1 m_reservation;
};

// Drives one session over the channel: ready reply, one command, then acknowledgement, exit wait
// and commit, or cancel and result. No error reply is ever written.
void RunOneShotSession(NativeInstallOneShotSession& session, NativeInstallCallerExitMonitorFactoryV1& monitors,
    NativeInstallWireChannelV1& channel, std::string_view requestText);

}  // namespace palisor::runtime::internal
