#pragma once

// WindowsNativeInstallAuthorizer: decides for the elevated helper whether an install request may
// run here and, if so, builds the prepared directory transaction the session drives. It binds the
// request to what it reads itself (the pipe's caller process, the installed target and its
// executable, the identity marker, the staged release and its signed descriptor) and restages the
// signed ZIP, the only thing it writes. One per pipe session; Authorize keeps no state between
// calls and runs on the session's thread. The caller process handle is borrowed and must outlive
// the authorizer.

#include "install_helper/authorize/install_request_authorization.h"

namespace palisor::helper {

class WindowsNativeInstallAuthorizer final : public palisor::runtime::internal::NativeInstallRequestAuthorizerV1 {
public:
    // "named-pipe caller process is invalid" for a portable policy or a null or invalid handle.
    WindowsNativeInstallAuthorizer(const HelperPolicy& policy, const HelperEndpointRecord& endpoint,
        PlatformHandle callerProcess, InstallAuthorizationSteps steps = {});

    // The policy's helper digest.
    std::string HelperEndpointIdentity() const override;
    // Every refusal throws; the returned transaction is constructed, not yet prepared.
    std::unique_ptr<palisor::runtime::internal::NativeInstallPreparedTransactionV1> Authorize(
        const palisor::runtime::internal::NativeInstallRequestV1& request) override;

private:
    HelperPolicy m_policy;
    HelperEndpointRecord m_endpoint;
    PlatformHandle m_callerProcess;
    InstallAuthorizationSteps m_steps;
};

}  // namespace palisor::helper
