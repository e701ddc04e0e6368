#include "install_helper/files/relative_file_operations.h"

#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/platform/helper_platform.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace palisor::helper {

namespace pf = platform::file;
using platform::CurrentPlatform;
using platform::NtStatus;

namespace {

constexpr std::uint32_t kIntermediateAccess = 0x00100081;

OwnedHandle OpenComponent(PlatformHandle parent, std::u16string_view name, std::uint32_t desiredAccess,
    std::uint32_t shareAccess, std::uint32_t createDisposition, std::uint32_t createOptions,
    std::uint32_t fileAttributes, std::u16string_view sddl)
{
    ValidatePathComponent(name);
    if (name.size() > 32767)
        RaiseJournalError(206, "relative path is too long");
    PlatformHandle opened = platform::kInvalidHandleValue;
    const std::optional<NtStatus> status = CurrentPlatform().ntCreateFile(opened, desiredAccess, parent, name,
        fileAttributes, shareAccess, createDisposition, createOptions | pf::kNtOpenReparsePoint, sddl);
    if (!status)
        RaiseJournalError(127, "NtCreateFile is unavailable");
    if (*status < 0)
        RaiseJournalError(NtStatusToWin32Error(*status), "NtCreateFile relative open failed");
    OwnedHandle handle(opened);
    // Every object reached here, folders on the way included, is neither a link nor hard-linked.
    QueryMutationObjectIdentity(handle.PeekOwnedHandle());
    return handle;
}

}  // namespace

void ValidatePathComponent(std::u16string_view name)
{
    static constexpr std::u16string_view kForbidden = u"\\/:*?\"<>|";
    const bool bad = name.empty() || name == u"." || name == u".." ||
        std::any_of(name.begin(), name.end(), [](char16_t c) { return kForbidden.find(c) != std::u16string_view::npos; }) ||
        name.back() == u'.' || name.back() == u' ';
    if (bad)
        ThrowJournalError(JournalErrorKind::Invalid, "alternateDataStreamRejected: expected one Windows path component");
}

std::uint32_t NtStatusToWin32Error(NtStatus status)
{
    return CurrentPlatform().rtlNtStatusToDosError(status).value_or(5);
}

OwnedHandle OpenRelativeNtFile(PlatformHandle directory, std::u16string_view relativePath,
    std::uint32_t desiredAccess, std::uint32_t shareAccess, std::uint32_t createDisposition,
    std::uint32_t createOptions, std::uint32_t fileAttributes, std::u16string_view securityDescriptorSddl)
{
    if (!OwnedHandle::IsValidHandleValue(directory) || relativePath.empty() || relativePath.front() == u'\\' ||
        relativePath.front() == u'/' || relativePath.find(u':') != std::u16string_view::npos)
        RaiseJournalError(123, "relative authority path rejected");
    std::vector<std::u16string_view> components;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= relativePath.size(); ++i) {
        if (i == relativePath.size() || relativePath[i] == u'\\' || relativePath[i] == u'/') {
            components.push_back(relativePath.substr(start, i - start));
            start = i + 1;
        }
    }
    // Check every name first, so a bad one later in the path opens nothing.
    for (std::u16string_view component : components)
        ValidatePathComponent(component);
    OwnedHandle intermediate;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const PlatformHandle parent = intermediate.IsValidHandle() ? intermediate.PeekOwnedHandle() : directory;
        OwnedHandle next = OpenComponent(parent, components[i], kIntermediateAccess, pf::kShareAll, pf::kNtFileOpen,
            pf::kNtDirectoryFile | pf::kNtSynchronousIoNonAlert, pf::kAttributeNormal, {});
        intermediate = std::move(next);
    }
    const PlatformHandle parent = intermediate.IsValidHandle() ? intermediate.PeekOwnedHandle() : directory;
    return OpenComponent(parent, components.back(), desiredAccess, shareAccess, createDisposition, createOptions,
        fileAttributes, securityDescriptorSddl);
}

bool RelativeFileExists(PlatformHandle directory, std::u16string_view relativePath)
{
    try {
        OpenRelativeNtFile(directory, relativePath, 0x00100080, pf::kShareAll, pf::kNtFileOpen, pf::kNtSynchronousIoNonAlert,
            pf::kAttributeNormal);
        return true;
    } catch (const WindowsTransactionJournalError& error) {
        if (error.kind() == JournalErrorKind::Io &&
            std::string_view(error.what()) == "NtCreateFile relative open failed") {
            const std::uint32_t code = CurrentPlatform().getLastError();
            if (code == 2 || code == 3)
                return false;
        }
        throw;
    }
}

std::string ReadBoundedRelativeFile(PlatformHandle directory, std::u16string_view relativePath, std::size_t limit)
{
    OwnedHandle file = OpenRelativeNtFile(directory, relativePath, 0x80100000, 5, pf::kNtFileOpen,
        pf::kNtNonDirectoryFile | pf::kNtSynchronousIoNonAlert, pf::kAttributeNormal);
    std::string bytes;
    std::uint8_t block[4096];
    for (;;) {
        std::uint32_t read = 0;
        if (!CurrentPlatform().readFile(file.PeekOwnedHandle(), block, sizeof block, read))
            ThrowJournalError(JournalErrorKind::Invalid, "relative file read failed");
        if (read == 0)
            return bytes;
        if (bytes.size() + read > limit)
            ThrowJournalError(JournalErrorKind::Invalid, "relative file exceeds size limit");
        bytes.append(reinterpret_cast<const char*>(block), read);
    }
}

void DeleteByExactHandle(PlatformHandle handle)
{
    platform::HelperPlatform& os = CurrentPlatform();
    if (os.setFileDispositionInfoEx(handle, 0x13))
        return;
    const std::uint32_t code = os.getLastError();
    if (code == 87 || code == 50) {
        if (!os.setFileDispositionInfo(handle, true))
            RaiseJournalError(os.getLastError(), "exact handle deletion fallback failed");
        return;
    }
    RaiseJournalError(code, "exact handle deletion failed");
}

void RenameByHandle(PlatformHandle handle, PlatformHandle destinationDirectory, std::u16string_view newName,
    bool replaceIfExists)
{
    ValidatePathComponent(newName);
    platform::HelperPlatform& os = CurrentPlatform();
    // FILE_RENAME_INFORMATION(_EX) as the x64 kernel lays it out: flag or flags at 0, root
    // directory at 8, name length in bytes at 16, the name from 20.
    const std::size_t nameBytes = newName.size() * 2;
    std::vector<std::uint8_t> buffer(24 + nameBytes, 0);
    const std::uint64_t root = destinationDirectory;
    const std::uint32_t length = static_cast<std::uint32_t>(nameBytes);
    std::memcpy(buffer.data() + 8, &root, 8);
    std::memcpy(buffer.data() + 16, &length, 4);
    std::memcpy(buffer.data() + 20, newName.data(), nameBytes);
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::fill(buffer.begin(), buffer.begin() + 4, 0);
        buffer[0] = replaceIfExists ? 1 : 0;
        const std::optional<NtStatus> classic = os.ntSetInformationFile(handle, buffer, pf::kFileRenameInformation);
        if (!classic)
            ThrowJournalError(JournalErrorKind::Io, "NtSetInformationFile is unavailable");
        if (*classic >= 0)
            return;
        const std::optional<std::uint32_t> classicCode = os.rtlNtStatusToDosError(*classic);
        if (classicCode && *classicCode != 5 && *classicCode != 50 && *classicCode != 87)
            RaiseJournalError(*classicCode, "handle-relative rename failed");

        const std::uint32_t flags = replaceIfExists ? 1u : 0u;
        std::memcpy(buffer.data(), &flags, 4);
        const std::optional<NtStatus> extended = os.ntSetInformationFile(handle, buffer, pf::kFileRenameInformationEx);
        if (!extended)
            ThrowJournalError(JournalErrorKind::Io, "NtSetInformationFile is unavailable");
        if (*extended >= 0)
            return;
        const std::uint32_t code = os.rtlNtStatusToDosError(*extended).value_or(5);
        if ((code != 5 && code != 32 && code != 33) || attempt == 7)
            RaiseJournalError(code, "handle-relative rename extended fallback failed");
        os.sleepMillis(std::min<std::uint32_t>(100u << attempt, 1000u));
    }
}

void FlushContainingDirectory(PlatformHandle directory)
{
    platform::HelperPlatform& os = CurrentPlatform();
    if (os.flushFileBuffers(directory))
        return;
    const std::uint32_t code = os.getLastError();
    if (code == 1 || code == 5 || code == 6 || code == 50)
        return;
    RaiseJournalError(code, "containing directory flush failed");
}

void VolumeDurabilityBarrier(PlatformHandle directory)
{
    if (!OwnedHandle::IsValidHandleValue(directory))
        ThrowJournalError(JournalErrorKind::Io, "volume durability barrier directory is invalid");
    platform::HelperPlatform& os = CurrentPlatform();
    std::u16string path;
    const platform::FinalPathStatus status = platform::QueryFinalPathName(os, directory, path, 32768);
    if (status == platform::FinalPathStatus::unavailable)
        ThrowJournalError(JournalErrorKind::Io, "volume durability barrier path is unavailable");
    if (status == platform::FinalPathStatus::changed)
        ThrowJournalError(JournalErrorKind::Io, "volume durability barrier path changed");
    if (path.size() <= 6 || path.substr(0, 4) != u"\\\\?\\" || path[5] != u':' || path[6] != u'\\')
        ThrowJournalError(JournalErrorKind::Io, "volume durability barrier requires a local drive path");
    const std::u16string volume = u"\\\\.\\" + path.substr(4, 2);
    OwnedHandle handle(os.createFile(volume, platform::access::kGenericRead | platform::access::kGenericWrite,
        pf::kShareRead | pf::kShareWrite, pf::kOpenExisting, 0));
    if (!handle.IsValidHandle() || !os.flushFileBuffers(handle.PeekOwnedHandle()))
        ThrowJournalError(JournalErrorKind::Io, "volume durability barrier failed");
}

}  // namespace palisor::helper
