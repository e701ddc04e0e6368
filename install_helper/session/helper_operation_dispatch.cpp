/*
 * Routes the first pipe frame either into a one-shot install session or to the recovery services.
 * DispatchHelperOperation checks clock, deadline and caller handle before it reads anything. A
 * frame that is no recovery request goes on as text to StartOneShotSession, which opens its own
 * caller handle and builds a second channel on the same pipe with a fresh startup deadline. A
 * recovery request must match nonce, policy and package before its operation is looked at.
 */
#include "install_helper/session/helper_operation_dispatch.h"

#include "install_helper/platform/helper_platform.h"
#include "install_helper/session/caller_exit_monitor.h"
#include "install_helper/session/one_shot_pipe_channel.h"
#include "install_helper/session/persistent_recovery_request.h"
#include "install_helper/session/pipe_connection.h"

#include <limits>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
using platform::CurrentPlatform;

namespace {
// Tests the sum without forming it, as signed overflow is undefined. With a span of 30000, a clock
// at the maximum minus 10 is refused and one at the maximum minus 30000 still passes. The span
// must not be negative, or the subtraction itself would overflow; both callers check that it is
// above zero first.
bool DeadlineOverflows(std::int64_t now, std::int64_t span)
{
    return now < 0 || now > std::numeric_limits<std::int64_t>::max() - span;
}
}  // namespace

void StartOneShotSession(PlatformHandle pipe, std::uint32_t callerProcessId, const HelperTrustView& trust,
    rt::NativeInstallRequestAuthorizerV1& authorizer, const SessionServices& services, const std::string& requestText)
{
    if (!services.clock || services.startupDeadlineMilliseconds <= 0 || requestText.empty())
        throw WindowsOneShotTransportError("invalid dispatched one-shot session dependencies");
    const std::int64_t now = services.clock();
    if (DeadlineOverflows(now, services.startupDeadlineMilliseconds))
        throw WindowsOneShotTransportError("one-shot startup deadline overflow");
    // Declared before the channel that is given its raw value, so the handle is closed only after
    // the channel is gone.
    OwnedHandle caller(CurrentPlatform().openProcess(
        platform::access::kSynchronize | platform::access::kProcessQueryLimitedInformation, callerProcessId));
    if (!caller.IsValidHandle())
        throw WindowsOneShotTransportError("named-pipe caller cannot be retained");
    WindowsOneShotPipeChannel channel(pipe, caller.PeekOwnedHandle(), now + services.startupDeadlineMilliseconds);
    WindowsCallerExitMonitorFactory monitors(callerProcessId, trust.policy);
    rt::NativeInstallOneShotSession session(authorizer, services.generateReadyToken, services.sha256Hex, services.clock,
        services.reservationLifetimeMilliseconds);
    rt::RunOneShotSession(session, monitors, channel, requestText);
}

void DispatchHelperOperation(PlatformHandle pipe, std::uint32_t callerProcessId, PlatformHandle callerProcess,
    std::string_view nonce, const HelperTrustView& trust, rt::NativeInstallRequestAuthorizerV1& authorizer,
    const SessionServices& services, PersistentRecoveryServices& recovery)
{
    if (!services.clock || services.startupDeadlineMilliseconds <= 0)
        throw WindowsOneShotTransportError("invalid helper dispatch timing dependencies");
    const std::int64_t now = services.clock();
    if (DeadlineOverflows(now, services.startupDeadlineMilliseconds))
        throw WindowsOneShotTransportError("helper dispatch deadline overflow");
    if (!OwnedHandle::IsValidHandleValue(callerProcess))
        throw WindowsOneShotTransportError("named-pipe caller cannot be retained");
    WindowsOneShotPipeChannel channel(pipe, callerProcess, now + services.startupDeadlineMilliseconds);
    const std::string frame = channel.Read();
    if (!IsPersistentRecoveryRequest(frame)) {
        // The frame has already been taken off the pipe, so its text is handed on instead of being
        // read again.
        StartOneShotSession(pipe, callerProcessId, trust, authorizer, services, frame);
        return;
    }
    const PersistentRecoveryRequest request = ParsePersistentRecoveryRequest(frame);
    if (request.requestNonce != nonce || request.policyId != trust.policy.policyId ||
        request.packageId != trust.policy.applicationPackageId)
        throw NamedPipeTransportError("persistent recovery request transport binding changed");
    if (request.operation == "recoverPendingInstall")
        throw NamedPipeTransportError("direct persistent recovery is not an app-facing operation");
    if (request.operation == "queryTransaction") {
        const auto status = recovery.QueryPersistentTransaction(trust, callerProcess, request.transactionId);
        channel.Write(rt::WriteTransactionStatus(status));
        return;
    }
    // "resolvePendingInstallAfterExit": acknowledge, then let the caller go before resolving. The
    // wait is bounded like every other wait of the helper.
    auto acknowledge = [&](const rt::NativeInstallTransactionStatusV1& status) {
        channel.Write(rt::WriteTransactionStatus(status));
        // The bound runs from the moment the status is written, on the platform's clock and not on
        // services.clock. If the clock passes waitStart + 300000 before the remainder is computed,
        // that error is turned into the same text as a failed wait.
        const std::int64_t waitStart = CurrentPlatform().currentTimeMillis();
        std::uint32_t milliseconds = 0;
        try {
            milliseconds = RemainingMilliseconds(waitStart + kPendingRecoveryExitWaitMilliseconds);
        } catch (const WindowsOneShotTransportError&) {
            throw WindowsOneShotTransportError("pending recovery caller exit wait failed");
        }
        // A timeout counts as a failure too. The exception leaves through the recovery service
        // that called acknowledge, which keeps it from going on to the resolution.
        if (CurrentPlatform().waitForSingleObject(callerProcess, milliseconds) != platform::wait::kObject0)
            throw WindowsOneShotTransportError("pending recovery caller exit wait failed");
    };
    // The returned status is dropped: the caller got its one frame from acknowledge and has exited
    // by now.
    recovery.ResolvePendingInstallAfterExit(trust, callerProcess, request.transactionId, acknowledge);
}

}  // namespace palisor::helper
