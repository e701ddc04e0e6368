// The production program's services: the trust anchors as built; the request authorizers and the
// persistent transactions are not part of this build yet, so the modes that need them end with
// exit code 5 instead of pretending to work.

#include "install_helper/common/sha256.h"
#include "install_helper/entry/helper_mode_dispatcher.h"
#include "install_helper/trust/protected_endpoint_registry.h"

#include <stdexcept>

namespace palisor::helper {

namespace {

[[noreturn]] void Unavailable(const char* what)
{
    throw std::runtime_error(std::string(what) + " is unavailable in this build");
}

class UnavailablePersistentRecovery final : public PersistentRecoveryServices {
public:
    palisor::runtime::internal::NativeInstallTransactionStatusV1 QueryPersistentTransaction(
        const HelperTrustView&, PlatformHandle, const std::string&) override
    {
        Unavailable("persistent transaction store");
    }
    palisor::runtime::internal::NativeInstallTransactionStatusV1 ResolvePendingInstallAfterExit(
        const HelperTrustView&, PlatformHandle, const std::string&, const TransactionStatusAcknowledgement&) override
    {
        Unavailable("persistent transaction store");
    }
};

}  // namespace

HelperModeServices MakeHelperModeServices()
{
    HelperModeServices services;
    services.isElevated = IsHelperElevated;
    services.locateProtectedHelperForRegistration = LocateProtectedHelperForRegistration;
    services.registerProtectedEndpoint = [](const HelperEndpointRecord& record) { RegisterProtectedEndpoint(record); };
    services.locateProtectedHelperForCaller = LocateProtectedHelperForCaller;
    services.locatePortableHelper = LocatePortableHelper;
    services.locateProtectedHelperForTransaction = LocateProtectedHelperForTransaction;
    services.preparePortableRecoverySource = [](const PortableHelperTrust&, std::uint32_t, PlatformHandle) {
        Unavailable("portable recovery source");
    };
    services.makeProtectedAuthorizer = [](const ProtectedHelperTrust&, PlatformHandle) -> std::unique_ptr<InstallAuthorizer> {
        Unavailable("install request authorization");
    };
    services.makePortableAuthorizer = [](const PortableHelperTrust&, PlatformHandle) -> std::unique_ptr<InstallAuthorizer> {
        Unavailable("install request authorization");
    };
    services.persistentRecovery = []() -> PersistentRecoveryServices& {
        static UnavailablePersistentRecovery recovery;
        return recovery;
    };
    services.runPortableRecovery = [](const std::string&, const std::function<void()>&) -> std::string {
        Unavailable("portable recovery");
    };
    services.runProtectedRecovery = [](const ProtectedHelperTrust&, const std::string&) -> std::string {
        Unavailable("protected recovery");
    };
    services.removeProtectedRecoveryHost = [](const std::string&) { Unavailable("recovery host removal"); };
    services.session.generateReadyToken = GenerateReadyToken;
    services.session.sha256Hex = [](std::string_view text) { return palisor::runtime::internal::Sha256Hex(text); };
    services.session.clock = CurrentTimeMillis;
    return services;
}

}  // namespace palisor::helper
