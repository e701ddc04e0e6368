#pragma once

// quenlo's entry: one job per start, chosen by the command line, reported only by the exit code
// (Windows values, see helper_exit_code.h) and the event log. Seven forms exist; each mode's
// elevation rule is tested first, then its argument lengths, then its handler runs. Every escaped
// error becomes 5 (the portable modes also write their failure event); nothing escapes.
//
// What the modes call of the trust anchors, the authorizers and the persistent transactions comes
// in through HelperModeServices, so the production program and a test build differ only there.

#include "install_helper/portable/portable_recovery_endpoint.h"
#include "install_helper/session/helper_operation_dispatch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace palisor::helper {

using InstallAuthorizer = palisor::runtime::internal::NativeInstallRequestAuthorizerV1;

struct HelperModeServices {
    std::function<bool()> isElevated;

    std::function<ProtectedHelperTrust()> locateProtectedHelperForRegistration;
    std::function<void(const HelperEndpointRecord&)> registerProtectedEndpoint;
    std::function<ProtectedHelperTrust(std::uint32_t callerProcessId)> locateProtectedHelperForCaller;
    std::function<PortableHelperTrust(std::uint32_t callerProcessId)> locatePortableHelper;

    // Phase 2 of the portable pipe mode: the caller's portable recovery source, prepared on disk
    // (its handles are closed before it returns); the portable authorizer gets it.
    std::function<PortableRecoverySource(const PortableHelperTrust&, std::uint32_t callerProcessId, PlatformHandle callerProcess)>
        preparePortableRecoverySource;
    std::function<std::unique_ptr<InstallAuthorizer>(const ProtectedHelperTrust&, PlatformHandle callerProcess)>
        makeProtectedAuthorizer;
    std::function<std::unique_ptr<InstallAuthorizer>(
        const PortableHelperTrust&, const PortableRecoverySource&, PlatformHandle callerProcess)>
        makePortableAuthorizer;
    std::function<PersistentRecoveryServices&()> persistentRecovery;

    // The recovery modes: each returns the recovery's result code. The portable one calls
    // `scheduled` once it has located the helper (event 1000 and the phase of its failures); the
    // protected one gets the located trust record and removes its task unless "recoveryRequired".
    std::function<std::string(const std::string& transactionId, const std::function<void()>& scheduled)>
        runPortableRecovery;
    std::function<ProtectedHelperTrust(const std::string& transactionId)> locateProtectedHelperForTransaction;
    std::function<std::string(const ProtectedHelperTrust&, const std::string& transactionId)> runProtectedRecovery;
    std::function<void(const ProtectedHelperTrust&, const std::string& transactionId)> removeProtectedRecoveryHost;

    SessionServices session;
    std::uint32_t connectionTimeoutMilliseconds = 30000;

    // Given the text of every error a mode turns into exit code 5, when set. Nothing on Windows,
    // where the exit code and the event log are the only outcome; the emulation's tests read it.
    std::function<void(const char* text)> escapedError;
};

// TokenElevation of the current process token; any failure is "not elevated".
bool IsHelperElevated();

// `arguments` includes the program name, as CommandLineToArgvW splits it.
std::uint32_t HelperModeDispatcher(const std::vector<std::u16string>& arguments, const HelperModeServices& services);

// The program's services (production or test build; one of them is linked into each program).
HelperModeServices MakeHelperModeServices();

#ifndef _WIN32
// The host's entry: arguments as strict UTF-8 (anything else is a command line that cannot be split),
// the one mode with the services `makeServices` gives, its Windows code mapped to the host's exit status.
int RunHostCommandLine(int argc, char** argv, HelperModeServices (*makeServices)());
#endif

}  // namespace palisor::helper
