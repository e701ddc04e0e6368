/*
 * Drives one install transaction from its first durable write to the relaunch, in an elevated and
 * a same-user variant. Prepare is followed by AcceptCommit and CommitAndRelaunch, or by Cancel,
 * and the store and the folder replacement work under the same transaction ID throughout. Both
 * variants share the claim, relaunch and host removal helpers, which are templates where the
 * variants' types differ. The recovery host can be disarmed from two sides, by the hook handed to
 * the folder replacement and by the relaunch path; the armed flag turns the second attempt into a
 * no-op.
 */
#include "install_helper/prepared/windows_directory_prepared_transaction.h"

#include "install_helper/entry/helper_event_log.h"
#include "install_helper/persistence/resolver_claim.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/portable/portable_transaction_index.h"
#include "install_helper/portable/portable_transaction_locator.h"
#include "install_helper/recovery/at_most_once_relaunch.h"
#include "install_helper/recovery/recovery_decisions.h"
#include "install_helper/relaunch/windows_relaunch_error.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/trust/helper_location.h"
#include "install_helper/trust/protected_endpoint_registry.h"

#include <exception>
#include <utility>

namespace palisor::helper {
namespace {

// The portable helper's events (index = event ID - 1000).
constexpr unsigned kHostFailureEvent = 18;        // the recovery host could not be built or armed
constexpr unsigned kStorageFailureEvent = 22;     // the record could not be written
constexpr unsigned kStartIdentityEvent = 27;      // a process start identity could not be read
constexpr unsigned kLocatorFailureEvent = 30;     // the transaction locator could not be made good
constexpr unsigned kDirectoryFailureEvent = 35;   // the folder replacement could not be prepared

// A function of its own so that the constructor's initializer list can run the registration under
// a guard.
PortableRecoveryHostRegistration RegisterPortableHostReporting(
    const PortableRecoverySource& source, const std::string& transactionId, const std::string& nonce)
{
    // The guard must be a named local: it has to be alive while the call in the return statement
    // runs, so that an exception passing through it is reported as 1018.
    ReportEventIfUnwinding guard(kHostFailureEvent);
    return RegisterPortableRecoveryHost(source, transactionId, nonce);
}

// Serves both the helper's own process and the caller's, so event 1027 alone does not tell which
// of the two could not be read. A null caller handle, for example, ends here with 1027 and the
// error passes on.
std::int64_t StartIdentityReporting(PlatformHandle process)
{
    ReportEventIfUnwinding guard(kStartIdentityEvent);
    return ProcessStartIdentity(process);
}

// Process IDs are reused by the system, so the claim pairs each ID with that process's start
// identity; the pair still tells the processes apart after one has exited.
ResolverClaim RelaunchClaim(const std::string& transactionId, std::uint32_t resolverProcessId,
    std::int64_t resolverStartIdentity, std::uint32_t callerProcessId, std::int64_t callerStartIdentity)
{
    ResolverClaim claim;
    claim.transactionId = transactionId;
    claim.resolverProcessId = resolverProcessId;
    claim.resolverProcessStartIdentity = resolverStartIdentity;
    claim.callerProcessId = callerProcessId;
    claim.callerProcessStartIdentity = callerStartIdentity;
    // Fresh for each claim built, so two claims by the same resolver for the same transaction
    // still differ. The caller has to keep using this one object, because a rebuilt claim would
    // carry another nonce.
    claim.claimNonce = GenerateReadyToken();
    return claim;
}

// The claim, then the relaunch at most once; `form` ("protected" or "portable") names the texts.
// The host is disarmed only once the relaunch ran: while the claim is unavailable it may still be
// the one to finish the transaction.
template <typename Disarm>
void ClaimAndRelaunch(WindowsPersistentTransactionStore& store, const ResolverClaim& claim, const std::string& form,
    VerifiedRelauncher& relauncher, const std::u16string& targetPath, Disarm&& disarm)
{
    // Zero means the claim was taken. Any other result stops here before anything is launched, and
    // the host stays armed.
    if (store.ClaimResolver(claim) != 0)
        ThrowRelaunchError(form + " relaunch attempt is owned by another resolver");
    // The claim just stored is handed on unchanged, to be consumed before the launch callback
    // runs. The result is 0 when it could not be consumed and 2 when the launch was tried and
    // failed; other values count as success.
    const int outcome = RunClaimedRelaunch(store, claim, [&] { relauncher.Relaunch(targetPath); });
    if (outcome == 0)
        ThrowRelaunchError(form + " relaunch attempt claim is unavailable");
    // Comes before the check for a failed launch on purpose: with outcome 2 the single attempt is
    // spent, so the host is removed first and the error thrown afterwards. Throwing first would
    // leave the host armed with no launch left to make.
    disarm();
    if (outcome == 2)
        ThrowRelaunchError(form + " relaunch attempt failed");
}

// The armed flag stays set until a removal has succeeded, so a later call tries again.
template <typename Controller, typename Registration>
void RemoveArmedHost(Controller& controller, const Registration& host, bool& armed) noexcept
{
    // Also covers a host that was never started, as when a transaction is cancelled before Prepare
    // got that far.
    if (!armed)
        return;
    // The callers are noexcept, so an exception escaping from the removal would terminate the
    // process. It is swallowed, and the flag, cleared only after RemoveHost returns, records that
    // the host is still there.
    try {
        controller.RemoveHost(host);
        armed = false;
    } catch (...) {
    }
}

}  // namespace

// --- protected -----------------------------------------------------------------------------------

WindowsDirectoryPreparedTransaction::WindowsDirectoryPreparedTransaction(std::u16string targetPath,
    ArchiveRestageOwner restage, std::string transactionId, const ExpectedPayloadIdentity& expected,
    const HelperPolicy& policy, const HelperEndpointRecord& endpoint, PlatformHandle callerProcess)
    : m_targetPath(std::move(targetPath)),
      m_transactionId(std::move(transactionId)),
      m_endpoint(endpoint),
      m_recoveryReadyNonce(GenerateReadyToken()),
      m_recoveryHost(RegisterProtectedRecoveryHost(m_endpoint, m_transactionId, m_recoveryReadyNonce)),
      m_resolverProcessId(platform::CurrentPlatform().currentProcessId()),
      m_resolverStartIdentity(ProcessStartIdentity(platform::CurrentPlatform().currentProcess())),
      m_callerProcessId(platform::CurrentPlatform().getProcessId(callerProcess)),
      m_callerStartIdentity(ProcessStartIdentity(callerProcess)),
      m_store(policy, callerProcess, true),
      m_restage(std::move(restage)),
      m_payloadVerifier(expected),
      m_directoryTransaction(m_targetPath, ArchiveRestage::StagePath(m_restage), m_transactionId, m_resolverProcessId,
          expected, m_payloadVerifier, ArchiveRestage::ParentHandle(m_restage), ArchiveRestage::RootHandle(m_restage),
          nullptr,
          BindLiveTransactionHooks(m_store, m_transactionId, true, [this] { DisarmRecoveryHost(); },
              [this] { ArchiveRestage::DiscardRetainedCopy(m_restage); }),
          m_resolverStartIdentity),
      m_launcher(callerProcess),
      m_relauncher(expected, m_payloadVerifier, m_launcher)
{
}

std::string WindowsDirectoryPreparedTransaction::TransactionId() const
{
    return m_transactionId;
}

std::string WindowsDirectoryPreparedTransaction::Prepare()
{
    // Taken before anything is written, because the first record has to carry the journal text.
    const std::string initialJournal = m_directoryTransaction.InitialJournalSnapshot();
    RegisterTransactionEndpoint(m_transactionId, m_endpoint);
    // The nonce is the one the host registration was built with in the constructor; a new one here
    // would leave the record and the host with different values.
    m_store.BeginPreparing(m_transactionId, m_targetPath, initialJournal, m_resolverProcessId, m_resolverStartIdentity,
        m_callerProcessId, m_callerStartIdentity, m_recoveryReadyNonce);
    m_hostController.StartHost(m_recoveryHost, kRecoveryHostStartupTimeoutMs);
    // Set only after StartHost has returned; if it throws, a later disarm does nothing.
    m_recoveryHostArmed = true;
    m_directoryTransaction.Prepare();
    // Read after the folder is prepared; the same text goes into the record and back to the
    // session.
    std::string journal = m_directoryTransaction.PreparedJournal();
    m_store.MarkPrepared(m_transactionId, journal);
    return journal;
}

void WindowsDirectoryPreparedTransaction::AcceptCommit()
{
    m_store.MarkCommitAccepted(m_transactionId);
}

void WindowsDirectoryPreparedTransaction::CommitAndRelaunch()
{
    // The session commits only after the caller has exited.
    m_store.ForgetCaller();
    // If the commit throws, no claim is taken and no relaunch is tried.
    m_directoryTransaction.Commit();
    const ResolverClaim claim = RelaunchClaim(
        m_transactionId, m_resolverProcessId, m_resolverStartIdentity, m_callerProcessId, m_callerStartIdentity);
    ClaimAndRelaunch(m_store, claim, "protected", m_relauncher, m_targetPath, [this] { DisarmRecoveryHost(); });
}

void WindowsDirectoryPreparedTransaction::Cancel()
{
    // The record is marked first, so if that write throws, the folder replacement is not asked to
    // roll back.
    m_store.MarkCancelling(m_transactionId);
    m_directoryTransaction.Cancel();
}

void WindowsDirectoryPreparedTransaction::DisarmRecoveryHost() noexcept
{
    RemoveArmedHost(m_hostController, m_recoveryHost, m_recoveryHostArmed);
}

// --- portable ------------------------------------------------------------------------------------

WindowsPortableDirectoryPreparedTransaction::WindowsPortableDirectoryPreparedTransaction(std::u16string targetPath,
    ArchiveRestageOwner restage, std::string transactionId, const ExpectedPayloadIdentity& expected,
    const HelperPolicy& policy, const PortableRecoverySource& recoverySource, PlatformHandle callerProcess)
    : m_targetPath(std::move(targetPath)),
      m_transactionId(std::move(transactionId)),
      m_policy(policy),
      m_recoverySource(recoverySource),
      m_recoveryReadyNonce(GenerateReadyToken()),
      m_recoveryHost(RegisterPortableHostReporting(m_recoverySource, m_transactionId, m_recoveryReadyNonce)),
      m_resolverProcessId(platform::CurrentPlatform().currentProcessId()),
      m_resolverStartIdentity(StartIdentityReporting(platform::CurrentPlatform().currentProcess())),
      m_callerProcessId(platform::CurrentPlatform().getProcessId(callerProcess)),
      m_callerStartIdentity(StartIdentityReporting(callerProcess)),
      m_callerProcess(callerProcess),
      m_store(m_policy, callerProcess, true, MakePortableTransactionStoreFactory()),
      m_restage(std::move(restage)),
      m_payloadVerifier(expected),
      m_directoryTransaction(m_targetPath, ArchiveRestage::StagePath(m_restage), m_transactionId, m_resolverProcessId,
          expected, m_payloadVerifier, ArchiveRestage::ParentHandle(m_restage), ArchiveRestage::RootHandle(m_restage),
          nullptr,
          BindLiveTransactionHooks(m_store, m_transactionId, false, [this] { DisarmRecoveryHost(); },
              [this] { ArchiveRestage::DiscardRetainedCopy(m_restage); }),
          m_resolverStartIdentity),
      m_relauncher(expected, m_payloadVerifier, m_launcher)
{
}

std::string WindowsPortableDirectoryPreparedTransaction::TransactionId() const
{
    return m_transactionId;
}

std::string WindowsPortableDirectoryPreparedTransaction::Prepare()
{
    // Declared outside the steps so that one guard spans them all. It reports the event set last,
    // so every step must set its own before its first call that can throw; otherwise a failure
    // would be reported under the previous step's number.
    ReportEventIfUnwinding guard(kLocatorFailureEvent);
    const std::string initialJournal = m_directoryTransaction.InitialJournalSnapshot();
    // The steps capture locals by reference, and the text returned by the last one becomes the
    // result of Prepare.
    return RunPortableRecoveryPrepare(
        [&] {
            guard.SetEvent(kLocatorFailureEvent);
            EnsureTransactionLocator(m_transactionId, m_policy, m_recoverySource, m_callerProcess);
            guard.SetEvent(kStorageFailureEvent);
            m_store.BeginPreparing(m_transactionId, m_targetPath, initialJournal, m_resolverProcessId,
                m_resolverStartIdentity, m_callerProcessId, m_callerStartIdentity, m_recoveryReadyNonce);
        },
        [&] {
            guard.SetEvent(kHostFailureEvent);
            m_hostController.StartHost(m_recoveryHost, kRecoveryHostStartupTimeoutMs);
            m_recoveryHostArmed = true;
        },
        [&] {
            // From here a failure is the folder's: a lock name already taken, for example, ends in
            // 1035 and leaves the record at "preparing".
            guard.SetEvent(kDirectoryFailureEvent);
            m_directoryTransaction.Prepare();
            // Back to the storage event, since what follows is the record's second write. Event
            // 1022 can therefore mean either that "preparing" or that "prepared" was not stored.
            guard.SetEvent(kStorageFailureEvent);
            std::string journal = m_directoryTransaction.PreparedJournal();
            m_store.MarkPrepared(m_transactionId, journal);
            return journal;
        });
}

void WindowsPortableDirectoryPreparedTransaction::AcceptCommit()
{
    m_store.MarkCommitAccepted(m_transactionId);
    // If this throws, the record already says the commit was accepted and the relaunch is pending.
    // Cancel still works from that state: it brings the old folder back and ends the record as
    // rolled back.
    m_directoryTransaction.AcceptCommit();
}

void WindowsPortableDirectoryPreparedTransaction::CommitAndRelaunch()
{
    // A repeated call is refused with "transaction is not prepared for commit", so it reaches
    // neither a second claim nor a second launch.
    m_directoryTransaction.Commit();
    const ResolverClaim claim = RelaunchClaim(
        m_transactionId, m_resolverProcessId, m_resolverStartIdentity, m_callerProcessId, m_callerStartIdentity);
    ClaimAndRelaunch(m_store, claim, "portable", m_relauncher, m_targetPath, [this] { DisarmRecoveryHost(); });
}

void WindowsPortableDirectoryPreparedTransaction::Cancel()
{
    m_store.MarkCancelling(m_transactionId);
    // The host is not removed here directly; that happens through the disarm hook the folder
    // replacement was given in the constructor.
    m_directoryTransaction.Cancel();
}

void WindowsPortableDirectoryPreparedTransaction::DisarmRecoveryHost() noexcept
{
    RemoveArmedHost(m_hostController, m_recoveryHost, m_recoveryHostArmed);
}

}  // namespace palisor::helper
