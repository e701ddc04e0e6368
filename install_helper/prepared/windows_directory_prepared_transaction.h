#pragma once

// The prepared directory transactions the session drives after an install request was authorized:
// one transaction ID, its journaled folder replacement, its durable record and resolver claim, the
// recovery host that finishes or rolls back the transaction should this helper die, and the
// verified relaunch after the commit. The durable steps keep an order the recovery host can take
// over from at any point: the record exists before the host is armed, the host is armed before the
// folder replacement first touches the disk, and the relaunch needs a consumed claim and a recorded
// "launchAttempting", so it happens at most once.
//
// WindowsDirectoryPreparedTransaction serves the elevated helper (a SYSTEM boot task, the protected
// registry store, a launch with the caller's token); WindowsPortableDirectoryPreparedTransaction
// the same-user helper (the user's logon task, the user's portable store, a plain launch, events
// of its own). Only the authorizers construct them; all calls come from the session's thread.
//
// Members are declared in the order they must be released in reverse: the relauncher before the
// launcher and the verifier it borrows, the folder replacement before the restage whose handles it
// pinned, and all before the store its hooks write through. Destruction removes no recovery host
// and changes no durable record: a transaction abandoned after Prepare is the armed host's.

#include "install_helper/files/owned_handle.h"
#include "install_helper/persistence/protected_recovery_host.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"
#include "install_helper/portable/portable_recovery_endpoint.h"
#include "install_helper/portable/portable_recovery_host.h"
#include "install_helper/relaunch/authenticode_payload_verifier.h"
#include "install_helper/relaunch/verified_relauncher.h"
#include "install_helper/relaunch/windows_process_launcher.h"
#include "install_helper/replace/windows_directory_replace_transaction.h"
#include "install_helper/restage/archive_restage.h"
#include "install_helper/session/native_install_interfaces.h"
#include "install_helper/transaction/transaction_journal_record.h"
#include "install_helper/trust/helper_endpoint_record.h"
#include "install_helper/trust/helper_policy.h"

#include <cstdint>
#include <string>

namespace palisor::helper {

// How long Prepare waits for a started recovery host to signal that it runs.
inline constexpr std::uint32_t kRecoveryHostStartupTimeoutMs = 30000;

class WindowsDirectoryPreparedTransaction final : public palisor::runtime::internal::NativeInstallPreparedTransactionV1 {
public:
    // Writes nothing: the registration is built, not started; the caller's primary token is
    // duplicated now. The caller process handle is borrowed.
    WindowsDirectoryPreparedTransaction(std::u16string targetPath, ArchiveRestageOwner restage, std::string transactionId,
        const ExpectedPayloadIdentity& expected, const HelperPolicy& policy, const HelperEndpointRecord& endpoint,
        PlatformHandle callerProcess);
    ~WindowsDirectoryPreparedTransaction() override = default;
    WindowsDirectoryPreparedTransaction(const WindowsDirectoryPreparedTransaction&) = delete;
    WindowsDirectoryPreparedTransaction& operator=(const WindowsDirectoryPreparedTransaction&) = delete;

    std::string TransactionId() const override;
    // The transaction endpoint, the record "preparing", the host armed, the folder prepared, the
    // record "prepared"; returns the prepared journal text. A failure leaves what was durable.
    std::string Prepare() override;
    void AcceptCommit() override;
    // The commit, then the relaunch under the resolver claim; WindowsRelaunchError when the claim
    // is another resolver's or unavailable (the host stays armed) or the launch failed.
    void CommitAndRelaunch() override;
    void Cancel() override;
    // Removes an armed host; a failed removal keeps it marked armed for a later call. Never throws.
    void DisarmRecoveryHost() noexcept;

private:
    std::u16string m_targetPath;
    std::string m_transactionId;
    HelperEndpointRecord m_endpoint;
    std::string m_recoveryReadyNonce;
    ProtectedRecoveryHostRegistration m_recoveryHost;
    TaskSchedulerWindowsRecoveryHostController m_hostController;
    std::uint32_t m_resolverProcessId = 0;
    std::int64_t m_resolverStartIdentity = 0;
    std::uint32_t m_callerProcessId = 0;
    std::int64_t m_callerStartIdentity = 0;
    bool m_recoveryHostArmed = false;
    WindowsPersistentTransactionStore m_store;
    ArchiveRestageOwner m_restage;
    AuthenticodeWindowsPayloadVerifier m_payloadVerifier;
    WindowsDirectoryReplaceTransaction m_directoryTransaction;
    CallerTokenWindowsLauncher m_launcher;
    VerifiedRelauncher m_relauncher;
};

class WindowsPortableDirectoryPreparedTransaction final
    : public palisor::runtime::internal::NativeInstallPreparedTransactionV1 {
public:
    // Event 1018 when the host registration fails, 1027 when a start identity cannot be read; the
    // store reports 1022 when the user's portable store cannot be opened. Errors pass on.
    WindowsPortableDirectoryPreparedTransaction(std::u16string targetPath, ArchiveRestageOwner restage,
        std::string transactionId, const ExpectedPayloadIdentity& expected, const HelperPolicy& policy,
        const PortableRecoverySource& recoverySource, PlatformHandle callerProcess);
    ~WindowsPortableDirectoryPreparedTransaction() override = default;
    WindowsPortableDirectoryPreparedTransaction(const WindowsPortableDirectoryPreparedTransaction&) = delete;
    WindowsPortableDirectoryPreparedTransaction& operator=(const WindowsPortableDirectoryPreparedTransaction&) = delete;

    std::string TransactionId() const override;
    // The locator and the record "preparing", the host armed, the folder prepared and the record
    // "prepared", reporting 1030, 1022, 1018, 1035 or 1022 by the step that failed. No endpoint.
    std::string Prepare() override;
    // The record first, then the folder replacement's own acceptance.
    void AcceptCommit() override;
    void CommitAndRelaunch() override;
    void Cancel() override;
    void DisarmRecoveryHost() noexcept;

private:
    std::u16string m_targetPath;
    std::string m_transactionId;
    HelperPolicy m_policy;
    PortableRecoverySource m_recoverySource;
    std::string m_recoveryReadyNonce;
    PortableRecoveryHostRegistration m_recoveryHost;
    TaskSchedulerPortableWindowsRecoveryHostController m_hostController;
    std::uint32_t m_resolverProcessId = 0;
    std::int64_t m_resolverStartIdentity = 0;
    std::uint32_t m_callerProcessId = 0;
    std::int64_t m_callerStartIdentity = 0;
    PlatformHandle m_callerProcess;
    bool m_recoveryHostArmed = false;
    WindowsPersistentTransactionStore m_store;
    ArchiveRestageOwner m_restage;
    AuthenticodeWindowsPayloadVerifier m_payloadVerifier;
    WindowsDirectoryReplaceTransaction m_directoryTransaction;
    CreateProcessWindowsLauncher m_launcher;
    VerifiedRelauncher m_relauncher;
};

}  // namespace palisor::helper
