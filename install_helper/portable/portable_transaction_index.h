#pragma once

// The portable helper's transaction index: a tree of exact-user folders under the user's local
// application data folder, one generation folder per policy (named by the digest of its binding
// material) and one folder per transaction with its record and resolver claim. Each document is a
// pair of files, the current one and a ".next" candidate: a change is written to a fresh candidate,
// flushed and renamed over the current file by handle; every access first settles what a crash may
// have left. The pair protocol and the index folders are shared with the transaction locator.
//
// Refusals are std::runtime_error "portable transaction index: ..."; the exact-user storage's and
// the file operations' errors pass through.

#include "install_helper/files/owned_handle.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"
#include "install_helper/portable/portable_recovery_identity.h"
#include "install_helper/trust/helper_policy.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace palisor::helper {

inline constexpr char16_t kPortableIndexRootName[] = u"palisor_portable_transactions_v1";
inline constexpr std::size_t kRecordByteLimit = 0x100000;
inline constexpr std::size_t kResolverClaimByteLimit = 0x10000;

enum class WindowsPortableValidPairDecision { Forward = 0, NotForward = 1 };
enum class DurableCandidateState { Absent = 0, Valid = 1, Empty = 2, Corrupt = 3, Unreadable = 4 };

struct DurableCandidate {
    DurableCandidateState state = DurableCandidateState::Absent;
    OwnedHandle handle;
    std::string text;
};

// Called with 0 once a new transaction folder is open, 1 after a candidate is created, 2 after it
// is written and flushed, 3 after it is renamed over the current file.
class WindowsPortableTransactionStoreFaultInjector {
public:
    virtual ~WindowsPortableTransactionStoreFaultInjector() = default;
    virtual void OnFaultPoint(std::uint32_t point) = 0;
};

using DurableValidator = std::function<void(std::string_view text)>;
using DurableDecider = std::function<WindowsPortableValidPairDecision(std::string_view current, std::string_view successor)>;

// Disposition 1 open (a missing name gives the empty handle), 2 create new, 3 open or create.
OwnedHandle OpenIndexDirectory(PlatformHandle parent, std::u16string_view name, std::uint32_t disposition,
    const SidBytes& userSid, std::u16string_view userSidText, bool writeAccess);
DurableCandidate ReadDurableCandidate(PlatformHandle folder, std::u16string_view name, std::size_t byteLimit,
    const SidBytes& userSid, bool forDelete, const DurableValidator& validator);
std::optional<std::string> ReadDurablePair(PlatformHandle folder, std::u16string_view currentName,
    std::u16string_view candidateName, std::size_t byteLimit, const SidBytes& userSid, const DurableValidator& validator,
    const DurableDecider& decider);
void WriteDurablePair(PlatformHandle folder, std::u16string_view currentName, std::u16string_view candidateName,
    std::string_view text, std::size_t byteLimit, const SidBytes& userSid, std::u16string_view userSidText,
    const DurableValidator& validator, const DurableDecider& decider, WindowsPortableTransactionStoreFaultInjector& faults);

std::string IndexBindingMaterial(const HelperPolicy& policy);
std::string IndexBindingSha256(const HelperPolicy& policy);

SidBytes ProcessUserSid(PlatformHandle process);
// Nothing is checked without a caller process handle.
void RequireCallerIsCurrentUser(PlatformHandle callerProcess, const SidBytes& userSid);

// The store itself. (The persistent store holds it through the interface it declares under the
// same name, WindowsPortableTransactionStore.)
class PortableTransactionIndex final : public WindowsPortableTransactionStore {
public:
    PortableTransactionIndex(const HelperPolicy& policy, PlatformHandle callerProcess, bool create,
        WindowsPortableTransactionStoreFaultInjector* faultInjector = nullptr);

    OwnedHandle OpenTransactionDirectory(const std::string& transactionId, bool create);

    void CreateRecord(const std::string& transactionId, const std::string& recordText) override;
    std::optional<std::string> ReadRecord(const std::string& transactionId) override;
    void UpdateRecord(const std::string& transactionId, const std::string& recordText) override;
    std::optional<std::string> ReadResolverClaim(const std::string& transactionId) override;
    void WriteResolverClaim(const std::string& transactionId, const std::string& claimText) override;

    const SidBytes& userSid() const { return m_userSid; }
    const std::u16string& userSidString() const { return m_userSidString; }

private:
    class NoFaults final : public WindowsPortableTransactionStoreFaultInjector {
    public:
        void OnFaultPoint(std::uint32_t) override {}
    };

    std::optional<std::string> readPair(const std::string& transactionId, bool claim);
    std::optional<std::string> readPairIn(PlatformHandle folder, const std::string& transactionId, bool claim);
    void writePair(PlatformHandle folder, const std::string& transactionId, const std::string& text, bool claim);

    HelperPolicy m_policy;
    SidBytes m_userSid;
    std::u16string m_userSidString;
    OwnedHandle m_rootFolder;
    OwnedHandle m_generationFolder;
    NoFaults m_ownFaultInjector;
    WindowsPortableTransactionStoreFaultInjector* m_faultInjector;
};

// What the persistent store's portable branch is built with in production.
PortableTransactionStoreFactory MakePortableTransactionStoreFactory();

}  // namespace palisor::helper
