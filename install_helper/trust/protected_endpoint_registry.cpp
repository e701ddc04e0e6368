#include "install_helper/trust/protected_endpoint_registry.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/common/sha256.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/platform/security_descriptor.h"
#include "install_helper/trust/helper_trust_errors.h"
#include "install_helper/trust/windows_path.h"

#include <vector>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
namespace pa = platform::access;
using platform::CurrentPlatform;

namespace {

constexpr std::uint32_t kMaximumRecordBytes = 131072;
constexpr std::uint32_t kUntrustedKeyWriteMask = 0xD0006;

std::u16string WidenHex(const std::string& hex)
{
    std::u16string wide;
    if (hex.empty() || rt::Utf8ToUtf16(hex, wide) != rt::UtfStatus::Ok)
        ThrowProtectedHelperLocatorError("protected helper locator UTF-8 is invalid");
    return wide;
}

}  // namespace

EndpointKey::~EndpointKey()
{
    if (isOpen())
        CurrentPlatform().regCloseKey(m_key);
}

EndpointKey& EndpointKey::operator=(EndpointKey&& other) noexcept
{
    if (&other != this) {
        if (isOpen())
            CurrentPlatform().regCloseKey(m_key);
        m_key = other.m_key;
        other.m_key = platform::kInvalidHandleValue;
    }
    return *this;
}

std::u16string ResolveProtectedEndpointPath(std::string_view packageId, std::u16string_view helperPath)
{
    if (!rt::ContractIdentifierPattern.matches(packageId))
        ThrowProtectedHelperLocatorError("protected helper endpoint package ID is invalid");
    if (!IsAbsoluteWindowsPath(helperPath))
        ThrowProtectedHelperLocatorError("protected helper endpoint path is not absolute");
    std::string keyUtf8;
    const std::u16string key = NormalizePathForComparison(helperPath);
    if (key.empty() || rt::Utf16ToUtf8(key, keyUtf8) != rt::UtfStatus::Ok)
        ThrowProtectedHelperLocatorError("protected helper locator path is invalid");
    return u"SOFTWARE\\Palisor\\Endpoints\\" + WidenHex(rt::Sha256Hex(packageId)) + u"\\" +
        WidenHex(rt::Sha256Hex(keyUtf8));
}

std::u16string TransactionEndpointKeyPath(std::string_view transactionId)
{
    if (!rt::UuidV4Pattern.matches(transactionId))
        ThrowProtectedHelperLocatorError("protected transaction endpoint ID is invalid");
    return u"SOFTWARE\\Palisor\\TransactionEndpoints\\" + WidenHex(std::string(transactionId));
}

OpenedEndpointKey OpenEndpointKey(std::u16string_view keyPath, bool create)
{
    platform::HelperPlatform& os = CurrentPlatform();
    OpenedEndpointKey opened;
    PlatformHandle key = platform::kInvalidHandleValue;
    if (create) {
        if (!os.securityDescriptorFromSddl(kEndpointKeySddl))
            ThrowProtectedHelperLocatorError("protected helper locator DACL construction failed");
        std::uint32_t disposition = 0;
        const std::int32_t result = os.regCreateKeyEx(platform::RegistryHive::LocalMachine, keyPath,
            platform::registry::kOptionNonVolatile, pa::kReadControl | pa::kKeyWow6464Key | pa::kKeySetValue | pa::kKeyQueryValue,
            kEndpointKeySddl, key, disposition);
        if (result != 0)
            ThrowProtectedHelperLocatorError("protected helper locator cannot be created");
        opened.key = EndpointKey(key);
        opened.created = disposition == platform::registry::kCreatedNewKey;
    } else {
        const std::int32_t result = os.regOpenKeyEx(platform::RegistryHive::LocalMachine, keyPath,
            pa::kReadControl | pa::kKeyWow6464Key | pa::kKeyQueryValue, key);
        if (result == static_cast<std::int32_t>(platform::win32_error::kFileNotFound))
            return opened;
        if (result != 0)
            ThrowProtectedHelperLocatorError("protected helper locator is unavailable");
        opened.key = EndpointKey(key);
    }
    CheckEndpointKeyDacl(opened.key.handle());
    return opened;
}

void CheckEndpointKeyDacl(PlatformHandle key)
{
    const std::optional<platform::SecurityDescriptor> descriptor = CurrentPlatform().getSecurityInfo(key, true);
    if (!descriptor || !descriptor->dacl)
        ThrowProtectedHelperLocatorError("protected helper locator DACL is unavailable");
    const std::string system = platform::sid::kLocalSystem;
    const std::string administrators = platform::sid::kAdministrators;
    const std::string authenticatedUsers = platform::sid::kAuthenticatedUsers;
    if (!descriptor->owner || (*descriptor->owner != system && *descriptor->owner != administrators) ||
        !descriptor->control || !(*descriptor->control & platform::kSeDaclProtected))
        ThrowProtectedHelperLocatorError("protected helper locator owner or DACL is invalid");
    if (descriptor->dacl->empty())
        ThrowProtectedHelperLocatorError("protected helper locator DACL is incomplete");
    bool systemFull = false;
    bool administratorsFull = false;
    bool authenticatedRead = false;
    for (const std::optional<platform::AccessControlEntry>& entry : *descriptor->dacl) {
        if (!entry)
            ThrowProtectedHelperLocatorError("protected helper locator DACL is unreadable");
        if (entry->type == platform::ace::kAccessDenied)
            continue;
        if (entry->type != platform::ace::kAccessAllowed)
            ThrowProtectedHelperLocatorError("protected helper locator DACL authority is unsupported");
        // GENERIC_WRITE or GENERIC_ALL on an entry that applies to the key itself grants the
        // specific write rights too; inherit-only entries keep the raw-bit test.
        std::uint32_t tested = entry->mask;
        if (!(entry->flags & platform::ace::kInheritOnly))
            tested |= platform::MapGenericMask(entry->mask, platform::kKeyGenericMapping);
        const bool trusted = entry->sid == system || entry->sid == administrators;
        if ((tested & kUntrustedKeyWriteMask) && !trusted)
            ThrowProtectedHelperLocatorError("protected helper locator grants untrusted write authority");
        if (entry->sid == system && (entry->mask & pa::kKeyAllAccess) == pa::kKeyAllAccess)
            systemFull = true;
        if (entry->sid == administrators && (entry->mask & pa::kKeyAllAccess) == pa::kKeyAllAccess)
            administratorsFull = true;
        if (entry->sid == authenticatedUsers && (entry->mask & 0xF001F) == pa::kKeyRead)
            authenticatedRead = true;
    }
    if (!systemFull || !administratorsFull || !authenticatedRead)
        ThrowProtectedHelperLocatorError("protected helper locator DACL is incomplete");
}

std::optional<HelperEndpointRecord> ReadEndpointRecordValue(PlatformHandle key)
{
    platform::HelperPlatform& os = CurrentPlatform();
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    const std::int32_t first = os.regQueryValueEx(key, u"Record", type, nullptr, size);
    if (first == static_cast<std::int32_t>(platform::win32_error::kFileNotFound))
        return std::nullopt;
    if (first != 0 || type != platform::registry::kRegBinary || size < 1 || size > kMaximumRecordBytes)
        ThrowProtectedHelperLocatorError("protected helper locator record is invalid");
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t secondType = 0;
    std::uint32_t secondSize = size;
    if (os.regQueryValueEx(key, u"Record", secondType, bytes.data(), secondSize) != 0 || secondType != type ||
        secondSize != size)
        ThrowProtectedHelperLocatorError("protected helper locator record read failed");
    return ParseEndpointRecord(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void WriteEndpointRecordValue(PlatformHandle key, const HelperEndpointRecord& record)
{
    const std::string bytes = SerializeEndpointRecord(record);
    platform::HelperPlatform& os = CurrentPlatform();
    if (bytes.size() > 0xFFFFFFFFu ||
        os.regSetValueEx(key, u"Record", platform::registry::kRegBinary, reinterpret_cast<const std::uint8_t*>(bytes.data()),
            static_cast<std::uint32_t>(bytes.size())) != 0 ||
        os.regFlushKey(key) != 0)
        ThrowProtectedHelperLocatorError("protected helper locator record flush failed");
}

std::optional<HelperEndpointRecord> ReadPackageEndpoint(std::string_view packageId, std::u16string_view helperPath)
{
    OpenedEndpointKey opened = OpenEndpointKey(ResolveProtectedEndpointPath(packageId, helperPath), false);
    if (!opened.key.isOpen())
        return std::nullopt;
    std::optional<HelperEndpointRecord> record = ReadEndpointRecordValue(opened.key.handle());
    if (!record)
        return std::nullopt;
    if (record->packageId != packageId ||
        NormalizePathForComparison(record->helperPath) != NormalizePathForComparison(helperPath))
        ThrowProtectedHelperLocatorError("protected helper endpoint package binding changed");
    return record;
}

std::optional<HelperEndpointRecord> ReadTransactionEndpoint(std::string_view transactionId)
{
    OpenedEndpointKey opened = OpenEndpointKey(TransactionEndpointKeyPath(transactionId), false);
    if (!opened.key.isOpen())
        return std::nullopt;
    return ReadEndpointRecordValue(opened.key.handle());
}

void RegisterProtectedEndpoint(const HelperEndpointRecord& record)
{
    record.Validate();
    OpenedEndpointKey opened = OpenEndpointKey(ResolveProtectedEndpointPath(record.packageId, record.helperPath), true);
    if (!opened.created) {
        if (const std::optional<HelperEndpointRecord> existing = ReadEndpointRecordValue(opened.key.handle())) {
            if (!existing->Equals(record))
                ThrowProtectedHelperLocatorError("protected helper endpoint immutable binding changed");
            return;
        }
    }
    WriteEndpointRecordValue(opened.key.handle(), record);
    const std::optional<HelperEndpointRecord> readBack = ReadEndpointRecordValue(opened.key.handle());
    if (!readBack || !readBack->Equals(record))
        ThrowProtectedHelperLocatorError("protected helper endpoint durable readback failed");
}

void RegisterTransactionEndpoint(std::string_view transactionId, const HelperEndpointRecord& record)
{
    record.Validate();
    OpenedEndpointKey opened = OpenEndpointKey(TransactionEndpointKeyPath(transactionId), true);
    if (!opened.created) {
        const std::optional<HelperEndpointRecord> existing = ReadEndpointRecordValue(opened.key.handle());
        if (!existing || !existing->Equals(record))
            ThrowProtectedHelperLocatorError("protected transaction endpoint binding changed");
        return;
    }
    WriteEndpointRecordValue(opened.key.handle(), record);
}

}  // namespace palisor::helper
