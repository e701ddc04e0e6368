#include "install_helper/portable/portable_recovery_identity.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/files/file_content_digest.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/trust/windows_path.h"

#include <array>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
namespace pa = platform::access;
using platform::CurrentPlatform;

namespace {

constexpr std::uint32_t kInsufficientBuffer = platform::win32_error::kInsufficientBuffer;

char16_t LowerUnit(char16_t unit)
{
    if (unit >= u'A' && unit <= u'Z')
        return static_cast<char16_t>(unit - u'A' + u'a');
    if (unit < 0x80 || (unit >= 0xD800 && unit <= 0xDFFF))
        return unit;
    char16_t lower = unit;
    const std::u16string_view one(&unit, 1);
    return CurrentPlatform().lcMapStringInvariantLowercase(one, &lower, 1) == 1 ? lower : unit;
}

}  // namespace

void ThrowPortableRecoveryHostError(const std::string& message)
{
    throw WindowsPortableRecoveryHostError(message);
}

ProcessSidFailure ReadProcessUserSid(PlatformHandle process, SidBytes& sid)
{
    platform::HelperPlatform& os = CurrentPlatform();
    if (process == platform::kNullHandle)
        return ProcessSidFailure::Token;
    OwnedHandle token(os.openProcessToken(process, pa::kTokenQuery));
    if (!token.IsValidHandle())
        return ProcessSidFailure::Token;
    std::uint32_t size = 0;
    if (os.getTokenUserSid(token.PeekOwnedHandle(), nullptr, 0, size) || os.getLastError() != kInsufficientBuffer || size == 0)
        return ProcessSidFailure::Size;
    SidBytes buffer(size, 0);
    std::uint32_t written = 0;
    if (!os.getTokenUserSid(token.PeekOwnedHandle(), buffer.data(), size, written))
        return ProcessSidFailure::Read;
    buffer.resize(written);
    if (!os.isValidSid(buffer))
        return ProcessSidFailure::Invalid;
    const std::uint32_t length = os.getLengthSid(buffer);
    SidBytes copy(length, 0);
    if (length == 0 || !os.copySid(copy, buffer))
        return ProcessSidFailure::Copy;
    sid = std::move(copy);
    return ProcessSidFailure::None;
}

SidTextFailure SidBytesOfText(std::u16string_view text, SidBytes& sid)
{
    platform::HelperPlatform& os = CurrentPlatform();
    SidBytes converted;
    if (text.empty() || !os.convertStringSidToSid(text, converted) || converted.empty() || !os.isValidSid(converted))
        return SidTextFailure::Invalid;
    const std::uint32_t length = os.getLengthSid(converted);
    SidBytes copy(length, 0);
    if (length == 0 || !os.copySid(copy, converted))
        return SidTextFailure::Copy;
    sid = std::move(copy);
    return SidTextFailure::None;
}

bool SidTextOfBytes(const SidBytes& sid, std::u16string& text)
{
    platform::HelperPlatform& os = CurrentPlatform();
    return os.isValidSid(sid) && os.convertSidToStringSid(sid, text) && !text.empty();
}

bool SidsEqual(const SidBytes& left, const SidBytes& right)
{
    return CurrentPlatform().equalSid(left, right);
}

SidBytes portable_recovery::QueryProcessUserSid(PlatformHandle process)
{
    SidBytes sid;
    switch (ReadProcessUserSid(process, sid)) {
    case ProcessSidFailure::None:
        return sid;
    case ProcessSidFailure::Token:
        ThrowPortableRecoveryHostError("portable recovery process token is unavailable");
    case ProcessSidFailure::Size:
    case ProcessSidFailure::Read:
        ThrowPortableRecoveryHostError("portable recovery user SID is unavailable");
    case ProcessSidFailure::Invalid:
        ThrowPortableRecoveryHostError("portable recovery user SID is invalid");
    case ProcessSidFailure::Copy:
        break;
    }
    ThrowPortableRecoveryHostError("portable recovery user SID copy failed");
}

ProcessIdentity CurrentProcessIdentity()
{
    platform::HelperPlatform& os = CurrentPlatform();
    ProcessIdentity identity;
    identity.userSid = portable_recovery::QueryProcessUserSid(os.currentProcess());
    if (!SidTextOfBytes(identity.userSid, identity.userSidText))
        ThrowPortableRecoveryHostError("portable recovery SID conversion failed");
    identity.localSystem = IsLocalSystemSid(identity.userSid);
    OwnedHandle token(os.openProcessToken(os.currentProcess(), pa::kTokenQuery));
    if (!token.IsValidHandle())
        ThrowPortableRecoveryHostError("portable recovery process token is unavailable");
    const std::optional<bool> elevated = os.queryTokenElevation(token.PeekOwnedHandle());
    if (!elevated)
        ThrowPortableRecoveryHostError("portable recovery elevation state is unavailable");
    identity.elevated = *elevated;
    return identity;
}

SidBytes ParseSidText(std::u16string_view sidText)
{
    SidBytes sid;
    switch (SidBytesOfText(sidText, sid)) {
    case SidTextFailure::None:
        return sid;
    case SidTextFailure::Invalid:
        ThrowPortableRecoveryHostError("portable recovery SID is invalid");
    case SidTextFailure::Copy:
        break;
    }
    ThrowPortableRecoveryHostError("portable recovery SID copy failed");
}

bool IsLocalSystemSid(const SidBytes& sid)
{
    platform::HelperPlatform& os = CurrentPlatform();
    std::array<std::uint8_t, 68> buffer{};
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    if (!os.createLocalSystemSid(buffer.data(), size))
        return false;
    return os.equalSid(std::span<const std::uint8_t>(buffer.data(), size), sid);
}

void RequireExactNonElevatedUser(
    std::u16string_view expectedSidText, std::u16string_view actualSidText, bool actualElevated, bool actualLocalSystem)
{
    const SidBytes expected = ParseSidText(expectedSidText);
    const SidBytes actual = ParseSidText(actualSidText);
    if (actualElevated || actualLocalSystem || IsLocalSystemSid(actual) || !SidsEqual(expected, actual))
        ThrowPortableRecoveryHostError("portable recovery host must run as the exact non-elevated user");
}

std::u16string AccountNameForSid(std::u16string_view sidText)
{
    platform::HelperPlatform& os = CurrentPlatform();
    const SidBytes sid = ParseSidText(sidText);
    std::uint32_t nameLength = 0;
    std::uint32_t domainLength = 0;
    if (os.lookupAccountSid(sid, nullptr, nameLength, nullptr, domainLength) || os.getLastError() != kInsufficientBuffer ||
        nameLength == 0)
        ThrowPortableRecoveryHostError("portable recovery account name is unavailable");
    std::u16string name(nameLength + 1, u'\0');
    std::u16string domain(domainLength + 1, u'\0');
    nameLength += 1;
    domainLength += 1;
    if (!os.lookupAccountSid(sid, name.data(), nameLength, domain.data(), domainLength))
        ThrowPortableRecoveryHostError("portable recovery account name is unavailable");
    name.resize(nameLength);
    domain.resize(domainLength);
    return domain.empty() ? name : domain + u"\\" + name;
}

bool AccountMatchesSid(std::u16string_view account, std::u16string_view sidText)
{
    if (account == sidText)
        return true;
    const std::u16string name = AccountNameForSid(sidText);
    if (EqualsIgnoringCase(account, name))
        return true;
    const std::size_t separator = name.find(u'\\');
    return separator != std::u16string::npos && EqualsIgnoringCase(account, std::u16string_view(name).substr(separator + 1));
}

bool EqualsIgnoringCase(std::u16string_view left, std::u16string_view right)
{
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (left[i] != right[i] && LowerUnit(left[i]) != LowerUnit(right[i]))
            return false;
    return true;
}

std::u16string RecoveryUtf8ToWide(std::string_view text)
{
    std::u16string wide;
    if (text.empty() || text.size() > 0x7FFFFFFFu || rt::Utf8ToUtf16(text, wide) != rt::UtfStatus::Ok || wide.empty())
        ThrowPortableRecoveryHostError("portable recovery UTF-8 value is invalid");
    return wide;
}

std::string RecoveryWideToUtf8(std::u16string_view text)
{
    std::string narrow;
    if (text.empty() || text.size() > 0x7FFFFFFFu || rt::Utf16ToUtf8(text, narrow) != rt::UtfStatus::Ok || narrow.empty())
        ThrowPortableRecoveryHostError("portable recovery wide value is invalid");
    return narrow;
}

bool PathIsSameOrInside(std::u16string_view inner, std::u16string_view outer)
{
    const std::u16string innerKey = NormalizePathForComparison(inner);
    const std::u16string outerKey = NormalizePathForComparison(outer);
    if (innerKey == outerKey)
        return true;
    return innerKey.size() > outerKey.size() && innerKey.compare(0, outerKey.size(), outerKey) == 0 &&
        innerKey[outerKey.size()] == u'\\';
}

std::u16string FinalPathOfHandle(PlatformHandle file)
{
    std::u16string path;
    if (platform::QueryFinalPathName(CurrentPlatform(), file, path, 0x8000) != platform::FinalPathStatus::ok)
        ThrowPortableRecoveryHostError("portable recovery final path is unavailable");
    return path;
}

std::string Sha256OfHandle(PlatformHandle file)
{
    std::string hex;
    if (Sha256HexOfHandle(file, hex) != FileDigestFailure::None)
        ThrowPortableRecoveryHostError("portable recovery retained helper SHA-256 failed");
    return hex;
}

std::string ReadBoundedHandle(PlatformHandle file, std::size_t limit)
{
    platform::HelperPlatform& os = CurrentPlatform();
    if (!os.setFilePointer(file, 0))
        ThrowPortableRecoveryHostError("portable recovery file seek failed");
    std::string bytes;
    std::array<std::uint8_t, 16384> block{};
    for (;;) {
        std::uint32_t read = 0;
        if (!os.readFile(file, block.data(), static_cast<std::uint32_t>(block.size()), read))
            ThrowPortableRecoveryHostError("portable recovery file read failed");
        if (read == 0)
            return bytes;
        if (bytes.size() + read > limit)
            ThrowPortableRecoveryHostError("portable recovery file exceeds size limit");
        bytes.append(reinterpret_cast<const char*>(block.data()), read);
    }
}

bool IsBase64Url32(std::string_view text)
{
    return rt::IsRandomTokenText(text);
}

bool IsSha256Hex(std::string_view text)
{
    return rt::IsSha256Text(text);
}

}  // namespace palisor::helper
