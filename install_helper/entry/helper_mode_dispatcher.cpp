#include "install_helper/entry/helper_mode_dispatcher.h"

#include "install_helper/common/strict_utf.h"
#include "install_helper/entry/helper_event_log.h"
#include "install_helper/entry/helper_exit_code.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/session/pipe_connection.h"

#include <exception>

namespace palisor::helper {

namespace {

// Narrows a transaction ID or nonce argument of `length` UTF-16 units; the transaction ID must be
// ASCII, the nonce's alphabet is the pipe session's test.
bool NarrowArgument(const std::u16string& argument, std::size_t length, bool asciiOnly, std::string& out)
{
    if (argument.size() != length)
        return false;
    out.clear();
    for (char16_t unit : argument) {
        if (asciiOnly && unit > 0x7F)
            return false;
        // A unit above 0x7F never narrows onto an ASCII character the nonce alphabet would accept.
        out += unit > 0x7F ? '\xFF' : static_cast<char>(unit);
    }
    return true;
}

std::uint32_t Escaped(const std::exception& error, const HelperModeServices& services)
{
    if (services.escapedError)
        services.escapedError(error.what());
    return exit_code::kError;
}

std::uint32_t RecoveryExitCode(const std::string& resultCode, bool protectedMode)
{
    if (resultCode == "completed" || resultCode == "rolledBack" || resultCode == "relaunchFailure" ||
        (protectedMode && resultCode == "manualActionRequired"))
        return exit_code::kSuccess;
    if (resultCode == "helperUnavailable")
        return exit_code::kHelperUnavailable;
    return exit_code::kRetry;
}

std::uint32_t EndpointMode(bool registerEndpoint, const HelperModeServices& services)
{
    if (!services.isElevated())
        return exit_code::kElevationRequired;
    try {
        const ProtectedHelperTrust trust = services.locateProtectedHelperForRegistration();
        if (registerEndpoint)
            services.registerProtectedEndpoint(trust.endpoint);
        return exit_code::kSuccess;
    } catch (const std::exception& error) {
        return Escaped(error, services);
    }
}

std::uint32_t PortableRecoveryMode(const std::u16string& argument, const HelperModeServices& services)
{
    if (services.isElevated())
        return exit_code::kElevationRequired;
    std::string transactionId;
    if (!NarrowArgument(argument, 36, true, transactionId))
        return exit_code::kBadArguments;
    try {
        const std::string result = services.runPortableRecovery(
            transactionId, [] { ReportHelperEvent(helper_event::kHelperScheduled); });
        return RecoveryExitCode(result, false);
    } catch (const std::exception& error) {
        ReportHelperEvent(helper_event::kPortablePreparationFailure);
        return Escaped(error, services);
    }
}

std::uint32_t ProtectedRecoveryMode(const std::u16string& argument, const HelperModeServices& services)
{
    std::string transactionId;
    if (!NarrowArgument(argument, 36, true, transactionId))
        return exit_code::kBadArguments;
    try {
        const ProtectedHelperTrust trust = services.locateProtectedHelperForTransaction(transactionId);
        ReportHelperEvent(helper_event::kHelperScheduled);
        const std::string result = services.runProtectedRecovery(trust, transactionId);
        if (result != "recoveryRequired")
            services.removeProtectedRecoveryHost(trust, transactionId);
        return RecoveryExitCode(result, true);
    } catch (const std::exception& error) {
        return Escaped(error, services);
    }
}

std::uint32_t PortablePipeMode(const std::u16string& pipeName, const std::u16string& nonceArgument,
    const HelperModeServices& services)
{
    // An elevated portable helper would act under a policy any process of the user can rewrite.
    if (services.isElevated())
        return exit_code::kElevationRequired;
    std::string nonce;
    if (!NarrowArgument(nonceArgument, 43, false, nonce))
        return exit_code::kBadArguments;
    int phase = 0;
    try {
        return PortablePipeSession(pipeName, nonce, services.connectionTimeoutMilliseconds,
            [&](PlatformHandle pipe, std::uint32_t callerProcessId, PlatformHandle callerProcess) {
                phase = 1;
                const PortableHelperTrust trust = services.locatePortableHelper(callerProcessId);
                phase = 2;
                const PortableRecoverySource source =
                    services.preparePortableRecoverySource(trust, callerProcessId, callerProcess);
                phase = 3;
                ReportHelperEvent(helper_event::kHelperScheduled);
                const std::unique_ptr<InstallAuthorizer> authorizer =
                    services.makePortableAuthorizer(trust, source, callerProcess);
                const HelperTrustView view{trust.policy, nullptr, &trust};
                DispatchHelperOperation(pipe, callerProcessId, callerProcess, nonce, view, *authorizer,
                    services.session, services.persistentRecovery());
            });
    } catch (const std::exception& error) {
        static constexpr unsigned kPhaseEvents[] = {0, helper_event::kPortableBootstrapFailure,
            helper_event::kPortableRecoveryHostFailure, helper_event::kPortableSessionFailure};
        if (phase > 0)
            ReportHelperEvent(kPhaseEvents[phase]);
        return Escaped(error, services);
    }
}

std::uint32_t ProtectedPipeMode(const std::u16string& pipeName, const std::u16string& nonceArgument,
    const HelperModeServices& services)
{
    if (!services.isElevated())
        return exit_code::kElevationRequired;
    std::string nonce;
    if (!NarrowArgument(nonceArgument, 43, false, nonce))
        return exit_code::kBadArguments;
    try {
        return ProtectedPipeSession(pipeName, nonce, services.connectionTimeoutMilliseconds,
            [&](PlatformHandle pipe, std::uint32_t callerProcessId, PlatformHandle callerProcess) {
                const ProtectedHelperTrust trust = services.locateProtectedHelperForCaller(callerProcessId);
                ReportHelperEvent(helper_event::kHelperScheduled);
                const std::unique_ptr<InstallAuthorizer> authorizer =
                    services.makeProtectedAuthorizer(trust, callerProcess);
                const HelperTrustView view{trust.policy, &trust, nullptr};
                DispatchHelperOperation(pipe, callerProcessId, callerProcess, nonce, view, *authorizer,
                    services.session, services.persistentRecovery());
            });
    } catch (const std::exception& error) {
        return Escaped(error, services);
    }
}

}  // namespace

bool IsHelperElevated()
{
    try {
        auto& os = platform::CurrentPlatform();
        OwnedHandle token(os.openProcessToken(os.currentProcess(), platform::access::kTokenQuery));
        if (!token.IsValidHandle())
            return false;
        const std::optional<bool> elevated = os.queryTokenElevation(token.PeekOwnedHandle());
        return elevated.value_or(false);
    } catch (const std::exception&) {
        return false;
    }
}

std::uint32_t HelperModeDispatcher(const std::vector<std::u16string>& arguments, const HelperModeServices& services)
{
    const std::size_t count = arguments.size();
    auto is = [&](std::size_t index, std::u16string_view text) { return arguments[index] == text; };
    if (count == 2 && is(1, u"--version"))
        return exit_code::kSuccess;
    if (count == 2 && is(1, u"--register-endpoint"))
        return EndpointMode(true, services);
    if (count == 2 && is(1, u"--validate-endpoint"))
        return EndpointMode(false, services);
    if (count == 3 && is(1, u"--portable-recover-current"))
        return PortableRecoveryMode(arguments[2], services);
    if (count == 3 && is(1, u"--recover-current"))
        return ProtectedRecoveryMode(arguments[2], services);
    if (count == 5 && is(1, u"--portable-pipe") && is(3, u"--nonce"))
        return PortablePipeMode(arguments[2], arguments[4], services);
    if (count == 5 && is(1, u"--pipe") && is(3, u"--nonce"))
        return ProtectedPipeMode(arguments[2], arguments[4], services);
    return exit_code::kBadArguments;
}

#ifndef _WIN32
int RunHostCommandLine(int argc, char** argv, HelperModeServices (*makeServices)())
{
    std::vector<std::u16string> arguments;
    for (int i = 0; i < argc; ++i) {
        std::u16string wide;
        if (runtime::internal::Utf8ToUtf16(argv[i], wide) != runtime::internal::UtfStatus::Ok)
            return HostExitStatus(exit_code::kBadArguments);
        arguments.push_back(std::move(wide));
    }
    return HostExitStatus(HelperModeDispatcher(arguments, makeServices()));
}
#endif

}  // namespace palisor::helper
