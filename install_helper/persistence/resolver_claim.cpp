#include "install_helper/persistence/resolver_claim.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/common/sha256.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/persistence/protected_transaction_index.h"
#include "install_helper/persistence/windows_persistent_recovery_error.h"
#include "install_helper/platform/helper_platform.h"

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
using platform::CurrentPlatform;
using rt::JsonValue;

bool ResolverClaim::Equals(const ResolverClaim& other) const
{
    return schemaVersion == other.schemaVersion && transactionId == other.transactionId &&
        resolverProcessId == other.resolverProcessId && resolverProcessStartIdentity == other.resolverProcessStartIdentity &&
        callerProcessId == other.callerProcessId && callerProcessStartIdentity == other.callerProcessStartIdentity &&
        claimNonce == other.claimNonce && state == other.state;
}

std::string SerializeResolverClaim(const ResolverClaim& claim)
{
    if (claim.schemaVersion != 1 || !rt::UuidV4Pattern.matches(claim.transactionId) ||
        !ProcessIdInRange(claim.resolverProcessId) || !ProcessIdInRange(claim.callerProcessId) ||
        claim.resolverProcessStartIdentity <= 0 || claim.callerProcessStartIdentity <= 0 ||
        !rt::IsRandomTokenText(claim.claimNonce) || (claim.state != "claimed" && claim.state != "consumed"))
        ThrowPersistentRecoveryError("persistent resolver claim is invalid");
    rt::JsonObject members{
        {"callerProcessId", JsonValue::MakeInteger(static_cast<std::int64_t>(claim.callerProcessId))},
        {"callerProcessStartIdentity", JsonValue::MakeInteger(claim.callerProcessStartIdentity)},
        {"claimNonce", JsonValue::MakeString(claim.claimNonce)},
        {"resolverProcessId", JsonValue::MakeInteger(static_cast<std::int64_t>(claim.resolverProcessId))},
        {"resolverProcessStartIdentity", JsonValue::MakeInteger(claim.resolverProcessStartIdentity)},
        {"schemaVersion", JsonValue::MakeInteger(claim.schemaVersion)},
        {"state", JsonValue::MakeString(claim.state)},
        {"transactionId", JsonValue::MakeString(claim.transactionId)},
    };
    return rt::SerializeCanonicalJson(JsonValue::MakeObject(std::move(members)));
}

ResolverClaim ParseResolverClaim(std::string_view text)
{
    if (text.empty() || text.size() > kMaxResolverClaimBytes)
        ThrowPersistentRecoveryError("persistent resolver claim length is invalid");
    try {
        const JsonValue document = rt::ParseStrictJson(text);
        if (rt::SerializeCanonicalJson(document) != text)
            ThrowPersistentRecoveryError("persistent resolver claim is not canonical JSON");
        RequireExactMembers(document, {"callerProcessId", "callerProcessStartIdentity", "claimNonce", "resolverProcessId",
                                          "resolverProcessStartIdentity", "schemaVersion", "state", "transactionId"});
        ResolverClaim claim;
        claim.schemaVersion = document.At("schemaVersion").AsInteger();
        claim.transactionId = document.At("transactionId").AsString();
        claim.resolverProcessId = ProcessIdMember(document, "resolverProcessId");
        claim.resolverProcessStartIdentity = document.At("resolverProcessStartIdentity").AsInteger();
        claim.callerProcessId = ProcessIdMember(document, "callerProcessId");
        claim.callerProcessStartIdentity = document.At("callerProcessStartIdentity").AsInteger();
        claim.claimNonce = document.At("claimNonce").AsString();
        claim.state = document.At("state").AsString();
        if (SerializeResolverClaim(claim) != text)
            ThrowPersistentRecoveryError("persistent resolver claim encoding changed");
        return claim;
    } catch (const WindowsPersistentRecoveryError&) {
        throw;
    } catch (const std::exception&) {
        ThrowPersistentRecoveryError("persistent resolver claim is corrupt");
    }
}

std::optional<ResolverClaim> ReadResolverClaimValue(PlatformHandle transactionKey, std::string_view transactionId)
{
    platform::HelperPlatform& os = CurrentPlatform();
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    const std::int32_t first = os.regQueryValueEx(transactionKey, u"ResolverClaim", type, nullptr, size);
    if (first == static_cast<std::int32_t>(platform::win32_error::kFileNotFound))
        return std::nullopt;
    if (first != 0 || type != platform::registry::kRegBinary || size < 1 || size > kMaxResolverClaimBytes)
        ThrowPersistentRecoveryError("persistent resolver claim value is invalid");
    std::string bytes(size, '\0');
    std::uint32_t secondType = 0;
    std::uint32_t secondSize = size;
    if (os.regQueryValueEx(transactionKey, u"ResolverClaim", secondType, reinterpret_cast<std::uint8_t*>(bytes.data()),
            secondSize) != 0 ||
        secondType != type || secondSize != size)
        ThrowPersistentRecoveryError("persistent resolver claim read failed");
    ResolverClaim claim = ParseResolverClaim(bytes);
    if (claim.transactionId != transactionId)
        ThrowPersistentRecoveryError("persistent resolver claim binding changed");
    return claim;
}

void WriteResolverClaimValue(PlatformHandle transactionKey, const ResolverClaim& claim)
{
    const std::string bytes = SerializeResolverClaim(claim);
    platform::HelperPlatform& os = CurrentPlatform();
    if (bytes.size() > 0xFFFFFFFFu ||
        os.regSetValueEx(transactionKey, u"ResolverClaim", platform::registry::kRegBinary,
            reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())) != 0 ||
        os.regFlushKey(transactionKey) != 0)
        ThrowPersistentRecoveryError("persistent resolver claim flush failed");
}

int DecideResolverClaim(const std::optional<ResolverClaim>& stored, const ResolverClaim& desired, bool storedResolverAlive)
{
    SerializeResolverClaim(desired);
    if (!stored)
        return 0;
    SerializeResolverClaim(*stored);
    if (stored->transactionId != desired.transactionId)
        ThrowPersistentRecoveryError("persistent resolver claim transaction changed");
    if (stored->state == "consumed")
        return 2;
    if (stored->Equals(desired))
        return 0;
    return storedResolverAlive ? 1 : 0;
}

bool IsResolverAlive(const ResolverClaim& claim)
{
    platform::HelperPlatform& os = CurrentPlatform();
    try {
        return OpenIdentifiedProcess(static_cast<std::uint32_t>(claim.resolverProcessId),
            claim.resolverProcessStartIdentity, "resolver")
            .IsValidHandle();
    } catch (const std::exception&) {
        // A process we may not open has no start identity to compare: a dead resolver's ID now
        // held by another user's process must not block the claim for ever. Every other failure
        // counts as alive; at most once rests on the consumption under the mutex, not on this.
        return os.getLastError() != platform::win32_error::kAccessDenied;
    }
}

std::u16string ResolverClaimMutexName(const PersistentTransactionRecord& record, bool portable)
{
    const std::string material = "resolver-claim-v1\n" + record.policyId + "\n" + record.packageId + "\n" +
        record.transactionId + "\n" + record.recoveryReadyNonce;
    return std::u16string(portable ? u"Local\\Palisor-PortableResolverClaim-" : u"Global\\Palisor-ResolverClaim-") +
        PersistentUtf8ToWide(rt::Sha256Hex(material));
}

ResolverClaimMutex::~ResolverClaimMutex()
{
    if (m_acquired && m_mutex.IsValidHandle())
        CurrentPlatform().releaseMutex(m_mutex.PeekOwnedHandle());
}

ResolverClaimMutex::ResolverClaimMutex(ResolverClaimMutex&& other) noexcept
    : m_mutex(std::move(other.m_mutex)), m_acquired(other.m_acquired)
{
    other.m_acquired = false;
}

ResolverClaimMutex AcquireResolverClaimMutex(
    const PersistentTransactionRecord& record, bool portable, std::uint32_t waitMilliseconds)
{
    platform::HelperPlatform& os = CurrentPlatform();
    const std::u16string name = ResolverClaimMutexName(record, portable);
    std::u16string sddl = u"O:BAG:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";
    if (portable) {
        OwnedHandle token(os.openProcessToken(os.currentProcess(), platform::access::kTokenQuery));
        if (!token.IsValidHandle())
            ThrowPersistentRecoveryError("portable resolver user token is unavailable");
        std::string sid;
        switch (os.queryTokenUserSid(token.PeekOwnedHandle(), sid)) {
        case platform::SidQueryFailure::None:
            break;
        case platform::SidQueryFailure::Conversion:
            ThrowPersistentRecoveryError("portable resolver user SID conversion failed");
        default:
            ThrowPersistentRecoveryError("portable resolver user SID is unavailable");
        }
        const std::u16string s = PersistentUtf8ToWide(sid);
        sddl = u"O:" + s + u"G:" + s + u"D:P(A;;GA;;;" + s + u")(A;;GA;;;SY)";
    }
    if (!os.securityDescriptorFromSddl(sddl))
        ThrowPersistentRecoveryError("persistent resolver claim mutex DACL construction failed");
    OwnedHandle mutex(os.createMutex(name, sddl));
    if (!mutex.IsValidHandle())
        ThrowPersistentRecoveryError("persistent resolver claim mutex is unavailable");
    const std::uint32_t waited = os.waitForSingleObject(mutex.PeekOwnedHandle(), waitMilliseconds);
    if (waited != platform::wait::kObject0 && waited != platform::wait::kAbandoned)
        ThrowPersistentRecoveryError("persistent resolver claim mutex wait failed");
    return ResolverClaimMutex(std::move(mutex));
}

}  // namespace palisor::helper
