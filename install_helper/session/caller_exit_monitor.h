#pragma once

// The caller's identity, frozen when an install session starts, and the later wait for that very
// caller to exit before the helper commits. The factory checks the request's caller identity
// against the pipe server and the sealed policy; the monitor it creates owns the caller process
// handle and re-checks the caller's executable before it waits. Failures are
// WindowsOneShotTransportError; errors of the file identity capture pass through unchanged.

#include "install_helper/files/owned_handle.h"
#include "install_helper/session/native_install_interfaces.h"
#include "install_helper/trust/helper_policy.h"
#include "install_helper/trust/verified_file_identity.h"

#include <cstdint>
#include <memory>
#include <string>

namespace palisor::helper {

struct FrozenCallerIdentity {
    std::uint32_t processId = 0;
    std::uint64_t creationTime = 0;
    VerifiedFileIdentity file;
};

void CheckFrozenCallerIdentity(const palisor::runtime::internal::InstallCallerIdentity& caller,
    const FrozenCallerIdentity& frozen, const HelperPolicy& policy);

class WindowsCallerExitMonitor final : public palisor::runtime::internal::NativeInstallCallerExitMonitorV1 {
public:
    WindowsCallerExitMonitor(OwnedHandle process, std::u16string executablePath, VerifiedFileIdentity file);
    void WaitForExit(std::int64_t deadlineUnixMilliseconds) override;

private:
    OwnedHandle m_process;
    std::u16string m_executablePath;
    VerifiedFileIdentity m_file;
};

// Borrows the policy of the session's trust record.
class WindowsCallerExitMonitorFactory final : public palisor::runtime::internal::NativeInstallCallerExitMonitorFactoryV1 {
public:
    WindowsCallerExitMonitorFactory(std::uint32_t expectedProcessId, const HelperPolicy& policy);
    std::unique_ptr<palisor::runtime::internal::NativeInstallCallerExitMonitorV1> Create(
        const palisor::runtime::internal::InstallCallerIdentity& caller) override;

private:
    std::uint32_t m_expectedProcessId;
    const HelperPolicy& m_policy;
};

}  // namespace palisor::helper
