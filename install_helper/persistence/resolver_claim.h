#pragma once

// ResolverClaim: which resolver may relaunch the application after a transaction, stored beside
// the persistent record ("ResolverClaim", canonical JSON of eight members, 1 to 65536 bytes). A
// claim goes from absent to "claimed", may be taken over while its resolver no longer runs, and
// ends "consumed", for good. All claim work of one transaction runs under one named mutex whose
// name comes from the record, so every resolver of the transaction meets the same mutex.

#include "install_helper/files/owned_handle.h"
#include "install_helper/persistence/persistent_transaction_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palisor::helper {

struct ResolverClaim {
    std::int64_t schemaVersion = 1;
    std::string transactionId;
    std::uint64_t resolverProcessId = 0;
    std::int64_t resolverProcessStartIdentity = 0;
    std::uint64_t callerProcessId = 0;
    std::int64_t callerProcessStartIdentity = 0;
    std::string claimNonce;
    std::string state = "claimed";

    bool Equals(const ResolverClaim& other) const;
};

inline constexpr std::size_t kMaxResolverClaimBytes = 65536;
inline constexpr std::uint32_t kResolverClaimMutexWaitMilliseconds = 30000;

std::string SerializeResolverClaim(const ResolverClaim& claim);
ResolverClaim ParseResolverClaim(std::string_view text);

// The "ResolverClaim" value of a transaction key: nullopt when absent.
std::optional<ResolverClaim> ReadResolverClaimValue(PlatformHandle transactionKey, std::string_view transactionId);
void WriteResolverClaimValue(PlatformHandle transactionKey, const ResolverClaim& claim);

// 0: the desired claim is (or may become) the stored one; 1: another live resolver holds it;
// 2: the claim has been consumed.
int DecideResolverClaim(const std::optional<ResolverClaim>& stored, const ResolverClaim& desired, bool storedResolverAlive);
// Whether the claim's resolver process still runs (the same ID with the same start identity).
bool IsResolverAlive(const ResolverClaim& claim);

// "Global\Palisor-ResolverClaim-<digest>" or "Local\Palisor-PortableResolverClaim-<digest>".
std::u16string ResolverClaimMutexName(const PersistentTransactionRecord& record, bool portable);

// The claim mutex, held: released and closed when it goes.
class ResolverClaimMutex {
public:
    ResolverClaimMutex() = default;
    explicit ResolverClaimMutex(OwnedHandle mutex) : m_mutex(std::move(mutex)), m_acquired(true) {}
    ~ResolverClaimMutex();
    ResolverClaimMutex(ResolverClaimMutex&& other) noexcept;
    ResolverClaimMutex& operator=(ResolverClaimMutex&&) = delete;
    ResolverClaimMutex(const ResolverClaimMutex&) = delete;
    ResolverClaimMutex& operator=(const ResolverClaimMutex&) = delete;

private:
    OwnedHandle m_mutex;
    bool m_acquired = false;
};

ResolverClaimMutex AcquireResolverClaimMutex(const PersistentTransactionRecord& record, bool portable,
    std::uint32_t waitMilliseconds = kResolverClaimMutexWaitMilliseconds);

}  // namespace palisor::helper
