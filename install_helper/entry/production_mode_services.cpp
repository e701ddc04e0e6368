// The production program's services: the trust anchors, both request authorizers, the persistent
// transactions' pipe operations, both recovery runs with their tasks and the portable recovery
// source, with the identity markers and the prepared transactions an authorized request becomes.

#include "install_helper/authorize/install_identity_marker.h"
#include "install_helper/authorize/windows_native_install_authorizer.h"
#include "install_helper/authorize/windows_portable_install_authorizer.h"
#include "install_helper/common/sha256.h"
#include "install_helper/entry/helper_event_log.h"
#include "install_helper/entry/helper_mode_dispatcher.h"
#include "install_helper/entry/persistent_recovery_services.h"
#include "install_helper/persistence/protected_recovery_host.h"
#include "install_helper/portable/portable_endpoint_location.h"
#include "install_helper/portable/portable_recovery_host.h"
#include "install_helper/portable/portable_transaction_index.h"
#include "install_helper/prepared/windows_directory_prepared_transaction.h"
#include "install_helper/recovery/autonomous_recovery.h"
#include "install_helper/recovery/pending_install_resolution.h"
#include "install_helper/relaunch/windows_process_launcher.h"
#include "install_helper/trust/protected_endpoint_registry.h"

#include <cstdio>

namespace palisor::helper {
namespace {

// What an authorized request becomes: its prepared directory transaction, in either form.
InstallAuthorizationSteps WithPreparedTransactions(InstallAuthorizationSteps steps)
{
    // Target path, restage data and transaction id are moved out of the request, so the caller
    // must treat `authorized` as spent once this returns. The expected state, policy and caller
    // process are passed on without a move.
    steps.createProtectedTransaction = [](AuthorizedDirectoryReplace&& authorized, const HelperEndpointRecord& endpoint)
        -> std::unique_ptr<palisor::runtime::internal::NativeInstallPreparedTransactionV1> {
        return std::make_unique<WindowsDirectoryPreparedTransaction>(std::move(authorized.targetPath),
            std::move(authorized.restage), std::move(authorized.transactionId), authorized.expected, authorized.policy,
            endpoint, authorized.callerProcess);
    };
    // The same hand-over for the portable form, with the recovery source standing where the
    // protected form takes the endpoint record. Both hooks are set on one steps value, so either
    // authorizer can be given it.
    steps.createPortableTransaction = [](AuthorizedDirectoryReplace&& authorized, const PortableRecoverySource& source)
        -> std::unique_ptr<palisor::runtime::internal::NativeInstallPreparedTransactionV1> {
        return std::make_unique<WindowsPortableDirectoryPreparedTransaction>(std::move(authorized.targetPath),
            std::move(authorized.restage), std::move(authorized.transactionId), authorized.expected, authorized.policy,
            source, authorized.callerProcess);
    };
    return steps;
}

// Fills in the marker checks alone; the two creation hooks stay unset until the result has passed
// through WithPreparedTransactions.
InstallAuthorizationSteps IdentityMarkerSteps()
{
    InstallAuthorizationSteps steps;
    steps.checkInstalledIdentityMarker = CheckInstalledIdentityMarker;
    steps.adoptPortableInstallIdentityMarker = AdoptPortableInstallIdentityMarker;
    return steps;
}

}  // namespace

// Only fills a table of callables: nothing is located, registered or opened until a service is
// called. The lambdas assigned here capture nothing, so the returned table does not depend on this
// function's locals. A lambda nested inside one of them may capture by reference, because it is
// used within that service's own call.
HelperModeServices MakeHelperModeServices()
{
    HelperModeServices services;
    services.isElevated = IsHelperElevated;
    services.locateProtectedHelperForRegistration = LocateProtectedHelperForRegistration;
    services.registerProtectedEndpoint = [](const HelperEndpointRecord& record) { RegisterProtectedEndpoint(record); };
    services.locateProtectedHelperForCaller = LocateProtectedHelperForCaller;
    services.locatePortableHelper = LocatePortableHelper;
    services.locateProtectedHelperForTransaction = LocateProtectedHelperForTransaction;
    // The unnamed integer is there for the service's signature and plays no part in the source,
    // which comes from the trust's policy and helper and the caller process.
    services.preparePortableRecoverySource = [](const PortableHelperTrust& trust, std::uint32_t, PlatformHandle callerProcess) {
        return PreparePortableRecoverySource(trust.policy, trust.helper, callerProcess);
    };
    services.makeProtectedAuthorizer = [](const ProtectedHelperTrust& trust,
                                           PlatformHandle callerProcess) -> std::unique_ptr<InstallAuthorizer> {
        // Each authorizer gets its own freshly built steps, so no two share hooks.
        return std::make_unique<WindowsNativeInstallAuthorizer>(
            trust.policy, trust.endpoint, callerProcess, WithPreparedTransactions(IdentityMarkerSteps()));
    };
    services.makePortableAuthorizer = [](const PortableHelperTrust& trust, const PortableRecoverySource& source,
                                          PlatformHandle callerProcess) -> std::unique_ptr<InstallAuthorizer> {
        return std::make_unique<WindowsPortableInstallAuthorizer>(
            trust.policy, source, callerProcess, WithPreparedTransactions(IdentityMarkerSteps()));
    };
    services.persistentRecovery = []() -> PersistentRecoveryServices& {
        // Built on the first call and kept until the program ends, which is what keeps the
        // returned reference valid.
        static ProductionPersistentRecovery recovery;
        return recovery;
    };
    services.runPortableRecovery = [](const std::string& transactionId, const std::function<void()>& scheduled) {
        const PortableHelperLocation location = LocateCurrentPortableHelper();
        // Called after the helper is located and before the host is registered: if locating
        // throws, `scheduled` is not called.
        scheduled();
        // The task is named from the located endpoint alone; the nonce comes from the record.
        PortableRecoveryHostRegistration registration =
            RegisterPortableRecoveryHost(location.source, transactionId, kPlaceholderReadyNonce);
        TaskSchedulerPortableWindowsRecoveryHostController controller;
        // The lambda captures by reference because the ready callback inside it replaces
        // `registration`, which starts out with the placeholder nonce.
        const PortableWindowsRecoveryResolution resolution = RunPortableAutonomousRecovery(controller, registration, [&] {
            // No caller waits on this run, so the context carries the invalid handle where the
            // pipe operations pass the caller's process.
            RecoveryContext context{location.policy, platform::kInvalidHandleValue, nullptr, MakePortableTransactionStoreFactory()};
            const InstallTransactionResult result =
                RecoverCurrentTransaction(context, transactionId, [&](const std::string& recoveryReadyNonce) {
                    // Must come before the signal: the registration still holds the placeholder
                    // until this assignment puts in the nonce handed to the callback.
                    registration = RegisterPortableRecoveryHost(location.source, transactionId, recoveryReadyNonce);
                    SignalPortableRecoveryReady(registration);
                    // Reported last, so an exception while registering or signalling leaves the
                    // event unreported.
                    ReportHelperEvent(46);
                });
            return PortableWindowsRecoveryResolution{result.resultCode, result.verifiedOutcome};
        });
        // The code comes from what RunPortableAutonomousRecovery returns, not straight from the
        // inner recovery result.
        return resolution.resultCode;
    };
    // Unlike the portable run, this calls RecoverCurrentTransaction directly, with no controller
    // around it. The placeholder registration is validated first and then dropped, so if
    // validation throws, recovery does not start.
    services.runProtectedRecovery = [](const ProtectedHelperTrust& trust, const std::string& transactionId) {
        // The task is named from the located endpoint alone; the nonce comes from the record.
        RegisterProtectedRecoveryHost(trust.endpoint, transactionId, kPlaceholderReadyNonce).Validate();
        // The last member is left empty here, whereas the portable run passes the portable store
        // factory.
        RecoveryContext context{trust.policy, platform::kInvalidHandleValue, nullptr, {}};
        const InstallTransactionResult result =
            RecoverCurrentTransaction(context, transactionId, [&](const std::string& recoveryReadyNonce) {
                // Builds a second registration, now with the nonce handed to the callback, and
                // signals with it at once; nothing keeps it afterwards.
                SignalRecoveryReady(RegisterProtectedRecoveryHost(trust.endpoint, transactionId, recoveryReadyNonce));
            });
        return result.resultCode;
    };
    // No record is read here, so the placeholder nonce is used again. Endpoint and transaction id
    // must therefore be the same ones the host was registered with.
    services.removeProtectedRecoveryHost = [](const ProtectedHelperTrust& trust, const std::string& transactionId) {
        TaskSchedulerWindowsRecoveryHostController().RemoveHost(
            RegisterProtectedRecoveryHost(trust.endpoint, transactionId, kPlaceholderReadyNonce));
    };
    services.session.generateReadyToken = GenerateReadyToken;
    services.session.sha256Hex = [](std::string_view text) { return palisor::runtime::internal::Sha256Hex(text); };
    services.session.clock = CurrentTimeMillis;
#ifndef _WIN32
    // In the emulation the refusal's text goes to the inherited stderr, one line each.
    services.escapedError = [](const char* text) { std::fprintf(stderr, "quenlo: %s\n", text); };
#endif
    // Under _WIN32 `escapedError` leaves here with its default value, since the assignment above
    // is compiled for the emulation alone.
    return services;
}

}  // namespace palisor::helper
