#pragma once

// WindowsPortableInstallAuthorizer: the same-user helper's authorizer. Besides what the elevated
// one checks, the target must be the caller's own application folder in a parent the caller may
// change, the recovery host must lie outside what the transaction changes, and the install
// identity marker is adopted into the target once. Every failing step reports its events
// (innermost step, phase, then 1024); a prepared transaction that cannot be built reports 1025.
// One per pipe session, like the elevated authorizer; the caller process handle is borrowed.

#include "install_helper/authorize/install_request_authorization.h"
#include "install_helper/portable/portable_recovery_endpoint.h"

namespace palisor::helper {

class WindowsPortableInstallAuthorizer final : public palisor::runtime::internal::NativeInstallRequestAuthorizerV1 {
public:
    // "portable named-pipe caller or policy is invalid" for a privileged policy, a null or invalid
    // handle, or a recovery source of another policy, package or helper.
    WindowsPortableInstallAuthorizer(const HelperPolicy& policy, const PortableRecoverySource& recoverySource,
        PlatformHandle callerProcess, InstallAuthorizationSteps steps = {});

    std::string HelperEndpointIdentity() const override;
    std::unique_ptr<palisor::runtime::internal::NativeInstallPreparedTransactionV1> Authorize(
        const palisor::runtime::internal::NativeInstallRequestV1& request) override;

private:
    HelperPolicy m_policy;
    PortableRecoverySource m_recoverySource;
    PlatformHandle m_callerProcess;
    InstallAuthorizationSteps m_steps;
};

}  // namespace palisor::helper
