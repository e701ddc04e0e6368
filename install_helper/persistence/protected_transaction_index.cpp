#include "install_helper/persistence/protected_transaction_index.h"

#include "install_helper/common/sha256.h"
#include "install_helper/persistence/windows_persistent_recovery_error.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/platform/security_descriptor.h"
#include "install_helper/replace/process_start_identity.h"

#include <vector>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
namespace pa = platform::access;
using platform::CurrentPlatform;

namespace {

constexpr std::uint32_t kUntrustedWriteMask = 0x000D0006;
constexpr std::uint32_t kFullControlMask = 0x000F003F;
constexpr std::int32_t kFileNotFound = static_cast<std::int32_t>(platform::win32_error::kFileNotFound);

std::u16string WideId(std::string_view transactionId)
{
    return PersistentUtf8ToWide(transactionId);
}

}  // namespace

std::u16string ProtectedTransactionIndexPath(const HelperPolicy& policy)
{
    const std::string material = policy.policyId + "\n" + policy.applicationPackageId + "\n" + policy.helperServiceId;
    return u"SOFTWARE\\Palisor\\Transactions\\" + PersistentUtf8ToWide(rt::Sha256Hex(material));
}

void CheckProtectedIndexSecurity(PlatformHandle key, PlatformHandle callerProcess)
{
    platform::HelperPlatform& os = CurrentPlatform();
    const std::optional<platform::SecurityDescriptor> descriptor = os.getSecurityInfo(key, true);
    if (!descriptor || !descriptor->dacl)
        ThrowPersistentRecoveryError("persistent index security descriptor is unavailable");
    const std::string system = platform::sid::kLocalSystem;
    const std::string administrators = platform::sid::kAdministrators;
    if (!descriptor->owner || (*descriptor->owner != system && *descriptor->owner != administrators) ||
        !descriptor->control || !(*descriptor->control & platform::kSeDaclProtected))
        ThrowPersistentRecoveryError("persistent index owner or DACL protection is invalid");
    if (descriptor->dacl->empty())
        ThrowPersistentRecoveryError("persistent index trusted principals lack full control");
    bool systemFull = false;
    bool administratorsFull = false;
    for (const std::optional<platform::AccessControlEntry>& entry : *descriptor->dacl) {
        if (!entry)
            ThrowPersistentRecoveryError("persistent index DACL is unreadable");
        if (entry->type == platform::ace::kAccessDenied)
            continue;
        if (entry->type != platform::ace::kAccessAllowed)
            ThrowPersistentRecoveryError("persistent index DACL contains unsupported authority");
        // GENERIC_WRITE or GENERIC_ALL on an entry that applies to the key itself grants the
        // specific rights as well; inherit-only entries keep the raw test.
        std::uint32_t tested = entry->mask;
        if (!(entry->flags & platform::ace::kInheritOnly))
            tested |= platform::MapGenericMask(entry->mask, platform::kKeyGenericMapping);
        const bool trusted = entry->sid == system || entry->sid == administrators;
        if ((tested & kUntrustedWriteMask) && !trusted)
            ThrowPersistentRecoveryError("persistent index DACL grants untrusted write authority");
        if ((tested & kFullControlMask) == kFullControlMask) {
            systemFull = systemFull || entry->sid == system;
            administratorsFull = administratorsFull || entry->sid == administrators;
        }
    }
    if (!systemFull || !administratorsFull)
        ThrowPersistentRecoveryError("persistent index trusted principals lack full control");
    if (!OwnedHandle::IsValidHandleValue(callerProcess))
        return;
    OwnedHandle token(os.openProcessToken(callerProcess, pa::kTokenQuery | pa::kTokenDuplicate));
    if (!token.IsValidHandle())
        ThrowPersistentRecoveryError("persistent index caller token is unavailable");
    OwnedHandle impersonation(os.duplicateImpersonationToken(token.PeekOwnedHandle()));
    if (!impersonation.IsValidHandle())
        ThrowPersistentRecoveryError("persistent index caller token cannot be duplicated");
    const std::optional<std::uint32_t> granted =
        os.accessCheckMaximumAllowed(*descriptor, impersonation.PeekOwnedHandle(), platform::kKeyGenericMapping, 4096);
    if (!granted)
        ThrowPersistentRecoveryError("persistent index caller access check failed");
    if (*granted & kUntrustedWriteMask)
        ThrowPersistentRecoveryError("persistent index is writable by the named-pipe caller");
}

TransactionKey OpenProtectedTransactionIndex(const HelperPolicy& policy, PlatformHandle callerProcess, bool create)
{
    platform::HelperPlatform& os = CurrentPlatform();
    const std::u16string path = ProtectedTransactionIndexPath(policy);
    PlatformHandle key = platform::kInvalidHandleValue;
    if (create) {
        if (!os.securityDescriptorFromSddl(kTransactionKeySddl))
            ThrowPersistentRecoveryError("persistent index protected DACL construction failed");
        std::uint32_t disposition = 0;
        const std::int32_t result = os.regCreateKeyEx(platform::RegistryHive::LocalMachine, path,
            platform::registry::kOptionNonVolatile, kIndexKeyAccess, kTransactionKeySddl, key, disposition);
        if (result != 0 || !OwnedHandle::IsValidHandleValue(key))
            ThrowPersistentRecoveryError("installer-protected persistent index is unavailable");
    } else {
        const std::int32_t result = os.regOpenKeyEx(platform::RegistryHive::LocalMachine, path, kIndexKeyAccess, key);
        if (result == kFileNotFound)
            return TransactionKey();
        if (result != 0 || !OwnedHandle::IsValidHandleValue(key))
            ThrowPersistentRecoveryError("installer-protected persistent index is unavailable");
    }
    TransactionKey opened(key);
    CheckProtectedIndexSecurity(opened.handle(), callerProcess);
    return opened;
}

TransactionKey CreateTransactionKey(PlatformHandle indexKey, std::string_view transactionId, PlatformHandle callerProcess)
{
    platform::HelperPlatform& os = CurrentPlatform();
    if (!os.securityDescriptorFromSddl(kTransactionKeySddl))
        ThrowPersistentRecoveryError("persistent transaction DACL construction failed");
    PlatformHandle key = platform::kInvalidHandleValue;
    std::uint32_t disposition = 0;
    const std::int32_t result = os.regCreateSubKey(indexKey, WideId(transactionId),
        platform::registry::kOptionNonVolatile, kIndexKeyAccess, kTransactionKeySddl, key, disposition);
    if (result != 0 || !OwnedHandle::IsValidHandleValue(key))
        ThrowPersistentRecoveryError("persistent transaction claim failed");
    TransactionKey created(key);
    CheckProtectedIndexSecurity(created.handle(), callerProcess);
    if (disposition != platform::registry::kCreatedNewKey)
        ThrowPersistentRecoveryError("persistent transaction ID already exists");
    return created;
}

std::optional<TransactionKey> OpenTransactionKey(
    PlatformHandle indexKey, std::string_view transactionId, PlatformHandle callerProcess, std::uint32_t rights)
{
    PlatformHandle key = platform::kInvalidHandleValue;
    const std::int32_t result = CurrentPlatform().regOpenSubKey(
        indexKey, WideId(transactionId), rights | pa::kReadControl | pa::kKeyWow6464Key, key);
    if (result == kFileNotFound)
        return std::nullopt;
    if (result != 0 || !OwnedHandle::IsValidHandleValue(key))
        ThrowPersistentRecoveryError("persistent transaction claim is unavailable");
    TransactionKey opened(key);
    CheckProtectedIndexSecurity(opened.handle(), callerProcess);
    return opened;
}

std::optional<std::string> ReadPersistentRecordValue(PlatformHandle transactionKey)
{
    platform::HelperPlatform& os = CurrentPlatform();
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    const std::int32_t first = os.regQueryValueEx(transactionKey, u"Record", type, nullptr, size);
    if (first == kFileNotFound)
        return std::nullopt;
    if (first != 0 || type != platform::registry::kRegBinary || size < 1 || size > kMaxPersistentRecordBytes)
        ThrowPersistentRecoveryError("persistent transaction index value is invalid");
    std::string bytes(size, '\0');
    std::uint32_t secondType = 0;
    std::uint32_t secondSize = size;
    if (os.regQueryValueEx(transactionKey, u"Record", secondType, reinterpret_cast<std::uint8_t*>(bytes.data()),
            secondSize) != 0 ||
        secondType != type || secondSize != size)
        ThrowPersistentRecoveryError("persistent transaction index read failed");
    return bytes;
}

void WritePersistentRecordValue(PlatformHandle transactionKey, const PersistentTransactionRecord& record)
{
    const std::string bytes = SerializePersistentRecord(record);
    platform::HelperPlatform& os = CurrentPlatform();
    if (bytes.size() > 0xFFFFFFFFu ||
        os.regSetValueEx(transactionKey, u"Record", platform::registry::kRegBinary,
            reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())) != 0 ||
        os.regFlushKey(transactionKey) != 0)
        ThrowPersistentRecoveryError("persistent transaction record flush failed");
}

OwnedHandle OpenIdentifiedProcess(std::uint32_t processId, std::int64_t expectedStartIdentity, std::string_view role)
{
    platform::HelperPlatform& os = CurrentPlatform();
    OwnedHandle process(os.openProcess(pa::kSynchronize | pa::kProcessQueryLimitedInformation, processId));
    if (!process.IsValidHandle()) {
        const std::uint32_t error = os.getLastError();
        if (error == platform::win32_error::kInvalidParameter || error == platform::win32_error::kNotFound)
            return OwnedHandle();
        ThrowPersistentRecoveryError("persistent transaction " + std::string(role) + " cannot be inspected");
    }
    if (ProcessStartIdentity(process.PeekOwnedHandle()) != expectedStartIdentity)
        return OwnedHandle();
    return process;
}

std::u16string QueryProcessImagePath(PlatformHandle process)
{
    // The current-process pseudo handle has the invalid handle's value, yet names this process.
    if (!OwnedHandle::IsValidHandleValue(process) && process != CurrentPlatform().currentProcess())
        ThrowPersistentRecoveryError("recovery caller process is unavailable");
    std::u16string buffer(32768, u'\0');
    const std::uint32_t length =
        CurrentPlatform().queryFullProcessImageName(process, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    if (length < 1 || length > 32767)
        ThrowPersistentRecoveryError("recovery caller executable is unavailable");
    buffer.resize(length);
    return buffer;
}

}  // namespace palisor::helper
