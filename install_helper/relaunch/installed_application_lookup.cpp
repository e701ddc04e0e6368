#include "install_helper/relaunch/installed_application_lookup.h"

#include "install_helper/common/strict_utf.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/platform/security_descriptor.h"
#include "install_helper/trust/protected_endpoint_registry.h"
#include "install_helper/trust/windows_path.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace palisor::helper {

namespace pa = platform::access;
using platform::CurrentPlatform;

namespace {

constexpr std::uint32_t kWriteTypeRights = 0xD0026;
constexpr std::uint32_t kNameBufferCharacters = 16384;
constexpr std::size_t kValueBufferBytes = 65548;
constexpr std::size_t kMaxValueBytes = 65536;

bool IsTrustedOwner(const std::string& sid)
{
    return sid == platform::sid::kLocalSystem || sid == platform::sid::kAdministrators ||
        sid == platform::sid::kTrustedInstaller;
}

// A-Z folded one unit at a time; the package value is compared as the caller's bytes widened.
bool EqualsIgnoringAsciiLetters(std::u16string_view left, std::u16string_view right)
{
    return EqualsIgnoringAsciiCase(left, right);
}

struct View {
    std::uint32_t flag;
    const char* tag;
};

}  // namespace

void AppendLengthPrefixed(std::string& binding, std::string_view text)
{
    binding += std::to_string(text.size());
    binding += ':';
    binding.append(text);
}

std::optional<std::string> TryWideToUtf8(std::u16string_view text)
{
    if (text.empty() || text.size() > 0x7FFFFFFFu)
        return std::nullopt;
    std::string out;
    if (palisor::runtime::internal::Utf16ToUtf8(text, out) != palisor::runtime::internal::UtfStatus::Ok)
        return std::nullopt;
    return out;
}

std::optional<std::u16string> QueryRegistryStringValue(PlatformHandle key, std::u16string_view valueName)
{
    if (!OwnedHandle::IsValidHandleValue(key) || valueName.empty() || valueName.size() > 32767)
        return std::nullopt;
    std::vector<std::uint8_t> buffer(kValueBufferBytes);
    std::uint32_t resultLength = 0;
    const std::optional<platform::NtStatus> status =
        CurrentPlatform().ntQueryValueKeyPartial(key, valueName, buffer, resultLength);
    if (!status || *status < 0 || *status != platform::kStatusSuccess)
        return std::nullopt;
    if (resultLength < 12 || resultLength - 12 > kMaxValueBytes)
        return std::nullopt;
    std::uint32_t header[3];
    std::memcpy(header, buffer.data(), sizeof header);
    const std::uint32_t type = header[1];
    const std::uint32_t length = header[2];
    if (type != platform::registry::kRegSz || length < 2 || length > kMaxValueBytes || length % 2 != 0 ||
        length > resultLength - 12)
        return std::nullopt;
    std::u16string text(length / 2, u'\0');
    std::memcpy(text.data(), buffer.data() + 12, length);
    if (text.back() != u'\0')
        return std::nullopt;
    text.pop_back();
    if (text.find(u'\0') != std::u16string::npos)
        return std::nullopt;
    return text;
}

bool IsUninstallKeyProtected(PlatformHandle key)
{
    const std::optional<platform::SecurityDescriptor> descriptor = CurrentPlatform().getSecurityInfo(key, true);
    if (!descriptor || !descriptor->owner || !descriptor->dacl || !descriptor->control)
        return false;
    if (!IsTrustedOwner(*descriptor->owner) || !(*descriptor->control & platform::kSeDaclProtected))
        return false;
    bool writerSeen = false;
    for (const std::optional<platform::AccessControlEntry>& entry : *descriptor->dacl) {
        if (!entry)
            return false;
        if (entry->type == platform::ace::kAccessDenied)
            continue;
        if (entry->type != platform::ace::kAccessAllowed)
            return false;
        // Generic rights count for what they grant on the key, as the persistent index reads them.
        std::uint32_t tested = entry->mask;
        if (!(entry->flags & platform::ace::kInheritOnly))
            tested |= platform::MapGenericMask(entry->mask, platform::kKeyGenericMapping);
        if (!(tested & kWriteTypeRights))
            continue;
        if (!IsTrustedOwner(entry->sid))
            return false;
        writerSeen = true;
    }
    return writerSeen;
}

bool IsKeyWritableByCaller(PlatformHandle key, PlatformHandle callerProcess)
{
    if (!OwnedHandle::IsValidHandleValue(key) || !OwnedHandle::IsValidHandleValue(callerProcess))
        return true;
    platform::HelperPlatform& os = CurrentPlatform();
    const std::optional<platform::SecurityDescriptor> descriptor = os.getSecurityInfo(key, true);
    if (!descriptor || !descriptor->dacl)
        return true;
    OwnedHandle token(os.openProcessToken(callerProcess, pa::kTokenQuery | pa::kTokenDuplicate));
    if (!token.IsValidHandle())
        return true;
    OwnedHandle impersonation(os.duplicateImpersonationToken(token.PeekOwnedHandle()));
    if (!impersonation.IsValidHandle())
        return true;
    // The seam's check enlarges the privilege-set buffer itself; a failure of either call refuses.
    const std::optional<std::uint32_t> granted =
        os.accessCheckMaximumAllowed(*descriptor, impersonation.PeekOwnedHandle(), platform::kKeyGenericMapping, 116);
    if (!granted)
        return true;
    return (*granted & kWriteTypeRights) != 0;
}

std::optional<std::string> FindUninstallRecord(
    std::u16string_view installFolder, std::string_view packageId, PlatformHandle callerProcess, bool protectedMode)
{
    if (!IsAbsoluteWindowsPath(installFolder) || packageId.empty() ||
        (!protectedMode && !OwnedHandle::IsValidHandleValue(callerProcess)))
        return std::nullopt;
    const std::u16string folder = NormalizePathForComparison(installFolder);
    std::u16string widenedPackage;
    for (unsigned char byte : packageId)
        widenedPackage += static_cast<char16_t>(byte);

    platform::HelperPlatform& os = CurrentPlatform();
    std::vector<std::string> candidates;
    static constexpr std::array<View, 2> kViews{{{pa::kKeyWow6464Key, "64"}, {pa::kKeyWow6432Key, "32"}}};
    for (const View& view : kViews) {
        PlatformHandle opened = platform::kInvalidHandleValue;
        if (os.regOpenKeyEx(platform::RegistryHive::LocalMachine, kUninstallKeyPath, pa::kKeyRead | view.flag, opened) != 0 ||
            !OwnedHandle::IsValidHandleValue(opened))
            continue;
        const EndpointKey viewKey(opened);
        std::vector<char16_t> name(kNameBufferCharacters);
        for (std::uint32_t index = 0;; ++index) {
            std::uint32_t length = kNameBufferCharacters;
            const std::int32_t status = os.regEnumKeyEx(opened, index, name.data(), length);
            if (status == static_cast<std::int32_t>(platform::win32_error::kNoMoreItems))
                break;
            if (status != 0 || length == 0 || length >= kNameBufferCharacters)
                continue;
            const std::u16string subKeyName(name.data(), length);
            PlatformHandle record = platform::kInvalidHandleValue;
            if (os.regOpenSubKey(opened, subKeyName, pa::kKeyRead, record) != 0 || !OwnedHandle::IsValidHandleValue(record))
                continue;
            const EndpointKey recordKey(record);
            const bool trustworthy = protectedMode ? IsUninstallKeyProtected(record) : !IsKeyWritableByCaller(record, callerProcess);
            if (!trustworthy)
                continue;
            const std::optional<std::u16string> location = QueryRegistryStringValue(record, u"InstallLocation");
            const std::optional<std::u16string> package = QueryRegistryStringValue(record, u"PalisorPackageId");
            if (!location || !package)
                continue;
            if (NormalizePathForComparison(*location) != folder || !EqualsIgnoringAsciiLetters(*package, widenedPackage))
                continue;
            const std::optional<std::string> keyText = TryWideToUtf8(subKeyName);
            const std::optional<std::string> folderText = TryWideToUtf8(folder);
            if (!keyText || !folderText)
                continue;
            std::string binding = "palisor-uninstall-record-v1";
            AppendLengthPrefixed(binding, view.tag);
            AppendLengthPrefixed(binding, *keyText);
            AppendLengthPrefixed(binding, *folderText);
            AppendLengthPrefixed(binding, packageId);
            candidates.push_back(std::move(binding));
        }
    }
    if (candidates.empty())
        return std::nullopt;
    return *std::min_element(candidates.begin(), candidates.end());
}

std::optional<std::string> FindUninstallRecordDefault(
    std::u16string_view installFolder, std::string_view packageId, PlatformHandle callerProcess)
{
    return FindUninstallRecord(installFolder, packageId, callerProcess, false);
}

std::optional<std::string> FindProtectedUninstallRecord(std::u16string_view installFolder, std::string_view packageId)
{
    return FindUninstallRecord(installFolder, packageId, platform::kInvalidHandleValue, true);
}

}  // namespace palisor::helper
