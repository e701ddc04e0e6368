#include "install_helper/platform/win32/win32_platform.h"

#include <windows.h>
#include <objbase.h>
#include <winternl.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shlobj.h>
#include <userenv.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace palisor::helper::platform {

namespace {

using NtCreateFileFunction = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
    ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtSetInformationFileFunction = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(LONG);
using NtQueryValueKeyFunction = LONG(NTAPI*)(HANDLE, PUNICODE_STRING, ULONG, PVOID, ULONG, PULONG);

template <typename Function>
Function NtdllExport(const char* name)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(ntdll, name))) : nullptr;
}

HANDLE H(PlatformHandle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

PlatformHandle P(HANDLE handle)
{
    return reinterpret_cast<PlatformHandle>(handle);
}

std::wstring W(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}

std::string SidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text))
        return {};
    std::string out;
    for (const wchar_t* c = text; *c; ++c)
        out += static_cast<char>(*c);
    LocalFree(text);
    return out;
}

std::optional<SecurityDescriptor> Describe(PSECURITY_DESCRIPTOR sd, PSID owner, PSID group, PACL dacl)
{
    SecurityDescriptor out;
    if (owner)
        out.owner = SidText(owner);
    if (group)
        out.group = SidText(group);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(sd, &control, &revision))
        out.control = control;
    if (dacl) {
        std::vector<std::optional<AccessControlEntry>> entries;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* raw = nullptr;
            if (!GetAce(dacl, i, &raw)) {
                entries.push_back(std::nullopt);
                continue;
            }
            const auto* header = static_cast<const ACE_HEADER*>(raw);
            AccessControlEntry entry;
            entry.type = header->AceType;
            entry.flags = header->AceFlags;
            entry.mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(raw)->Mask;
            if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE)
                entry.sid = SidText(const_cast<DWORD*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(raw)->SidStart));
            entries.push_back(entry);
        }
        out.dacl = std::move(entries);
    }
    const DWORD length = GetSecurityDescriptorLength(sd);
    out.native.assign(static_cast<const std::uint8_t*>(sd), static_cast<const std::uint8_t*>(sd) + length);
    return out;
}

HKEY Hive(RegistryHive hive)
{
    return hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

struct DispositionInfoEx {
    DWORD Flags;
};

}  // namespace

void Win32Platform::setLastError(std::uint32_t code) { SetLastError(code); }
std::uint32_t Win32Platform::getLastError() { return GetLastError(); }
bool Win32Platform::closeHandle(PlatformHandle handle) { return CloseHandle(H(handle)) != FALSE; }

PlatformHandle Win32Platform::createFile(std::u16string_view path, std::uint32_t desiredAccess, std::uint32_t shareMode,
    std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes)
{
    return P(CreateFileW(W(path).c_str(), desiredAccess, shareMode, nullptr, creationDisposition, flagsAndAttributes, nullptr));
}

std::optional<NtStatus> Win32Platform::ntCreateFile(PlatformHandle& handle, std::uint32_t desiredAccess,
    PlatformHandle rootDirectory, std::u16string_view objectName, std::uint32_t fileAttributes, std::uint32_t shareAccess,
    std::uint32_t createDisposition, std::uint32_t createOptions, std::u16string_view securityDescriptorSddl)
{
    const auto create = NtdllExport<NtCreateFileFunction>("NtCreateFile");
    if (!create)
        return std::nullopt;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!securityDescriptorSddl.empty() &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(W(securityDescriptorSddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return static_cast<NtStatus>(0xC000000Du);
    std::wstring name = W(objectName);
    UNICODE_STRING unicodeName;
    unicodeName.Buffer = name.data();
    unicodeName.Length = static_cast<USHORT>(name.size() * 2);
    unicodeName.MaximumLength = unicodeName.Length;
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = H(rootDirectory);
    attributes.ObjectName = &unicodeName;
    attributes.Attributes = 0x40;  // OBJ_CASE_INSENSITIVE
    attributes.SecurityDescriptor = descriptor;
    IO_STATUS_BLOCK status{};
    HANDLE opened = INVALID_HANDLE_VALUE;
    const LONG result = create(&opened, desiredAccess, &attributes, &status, nullptr, fileAttributes, shareAccess,
        createDisposition, createOptions, nullptr, 0);
    if (descriptor)
        LocalFree(descriptor);
    if (result >= 0)
        handle = P(opened);
    return result;
}

std::optional<std::uint32_t> Win32Platform::rtlNtStatusToDosError(NtStatus status)
{
    const auto convert = NtdllExport<RtlNtStatusToDosErrorFunction>("RtlNtStatusToDosError");
    if (!convert)
        return std::nullopt;
    return convert(status);
}

std::optional<NtStatus> Win32Platform::ntSetInformationFile(
    PlatformHandle handle, std::span<std::uint8_t> information, std::uint32_t informationClass)
{
    const auto set = NtdllExport<NtSetInformationFileFunction>("NtSetInformationFile");
    if (!set)
        return std::nullopt;
    IO_STATUS_BLOCK status{};
    return set(H(handle), &status, information.data(), static_cast<ULONG>(information.size()), informationClass);
}

bool Win32Platform::getFileIdInfo(PlatformHandle handle, FileIdInfo& info)
{
    FILE_ID_INFO raw{};
    if (!GetFileInformationByHandleEx(H(handle), ::FileIdInfo, &raw, sizeof raw))
        return false;
    info.volumeSerialNumber = raw.VolumeSerialNumber;
    std::memcpy(info.fileId.data(), raw.FileId.Identifier, 16);
    return true;
}

bool Win32Platform::getFileStandardInfo(PlatformHandle handle, FileStandardInfo& info)
{
    FILE_STANDARD_INFO raw{};
    if (!GetFileInformationByHandleEx(H(handle), ::FileStandardInfo, &raw, sizeof raw))
        return false;
    info.allocationSize = raw.AllocationSize.QuadPart;
    info.endOfFile = raw.EndOfFile.QuadPart;
    info.numberOfLinks = raw.NumberOfLinks;
    info.deletePending = raw.DeletePending != FALSE;
    info.directory = raw.Directory != FALSE;
    return true;
}

bool Win32Platform::getFileAttributeTagInfo(PlatformHandle handle, FileAttributeTagInfo& info)
{
    FILE_ATTRIBUTE_TAG_INFO raw{};
    if (!GetFileInformationByHandleEx(H(handle), ::FileAttributeTagInfo, &raw, sizeof raw))
        return false;
    info.fileAttributes = raw.FileAttributes;
    info.reparseTag = raw.ReparseTag;
    return true;
}

bool Win32Platform::getFileInformationByHandle(PlatformHandle handle, ByHandleFileInformation& info)
{
    BY_HANDLE_FILE_INFORMATION raw{};
    if (!GetFileInformationByHandle(H(handle), &raw))
        return false;
    info.fileAttributes = raw.dwFileAttributes;
    info.volumeSerialNumber = raw.dwVolumeSerialNumber;
    info.fileSizeHigh = raw.nFileSizeHigh;
    info.fileSizeLow = raw.nFileSizeLow;
    info.numberOfLinks = raw.nNumberOfLinks;
    info.fileIndex = (static_cast<std::uint64_t>(raw.nFileIndexHigh) << 32) | raw.nFileIndexLow;
    return true;
}

std::uint32_t Win32Platform::getFinalPathNameByHandle(PlatformHandle handle, char16_t* buffer, std::uint32_t capacity)
{
    return GetFinalPathNameByHandleW(H(handle), reinterpret_cast<wchar_t*>(buffer), capacity, 0);
}

std::uint32_t Win32Platform::getFinalPathNameByHandleNt(PlatformHandle handle, char16_t* buffer, std::uint32_t capacity)
{
    return GetFinalPathNameByHandleW(H(handle), reinterpret_cast<wchar_t*>(buffer), capacity, VOLUME_NAME_NT);
}

namespace {
void CopyFindData(const WIN32_FIND_DATAW& found, FindData& data)
{
    data.fileAttributes = found.dwFileAttributes;
    data.fileSize = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    data.fileName.assign(reinterpret_cast<const char16_t*>(found.cFileName));
}
}  // namespace

PlatformHandle Win32Platform::findFirstFile(std::u16string_view pattern, FindData& data)
{
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW(W(pattern).c_str(), &found);
    if (find != INVALID_HANDLE_VALUE)
        CopyFindData(found, data);
    return P(find);
}

bool Win32Platform::findNextFile(PlatformHandle find, FindData& data)
{
    WIN32_FIND_DATAW found{};
    if (!FindNextFileW(H(find), &found))
        return false;
    CopyFindData(found, data);
    return true;
}

bool Win32Platform::findClose(PlatformHandle find)
{
    return FindClose(H(find)) != FALSE;
}

std::uint32_t Win32Platform::getFileAttributes(std::u16string_view path)
{
    return GetFileAttributesW(W(path).c_str());
}

std::uint32_t Win32Platform::getFullPathName(std::u16string_view path, char16_t* buffer, std::uint32_t capacity)
{
    return GetFullPathNameW(W(path).c_str(), capacity, reinterpret_cast<wchar_t*>(buffer), nullptr);
}

bool Win32Platform::readFile(PlatformHandle handle, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& read)
{
    DWORD count = 0;
    const bool ok = ReadFile(H(handle), buffer, size, &count, nullptr) != FALSE;
    read = count;
    return ok;
}

bool Win32Platform::writeFile(PlatformHandle handle, const std::uint8_t* data, std::uint32_t size, std::uint32_t& written)
{
    DWORD count = 0;
    const bool ok = WriteFile(H(handle), data, size, &count, nullptr) != FALSE;
    written = count;
    return ok;
}

bool Win32Platform::setFilePointerToStart(PlatformHandle handle)
{
    LARGE_INTEGER zero{};
    return SetFilePointerEx(H(handle), zero, nullptr, FILE_BEGIN) != FALSE;
}

bool Win32Platform::getFileSizeEx(PlatformHandle handle, std::int64_t& size)
{
    LARGE_INTEGER value{};
    if (!GetFileSizeEx(H(handle), &value))
        return false;
    size = value.QuadPart;
    return true;
}

bool Win32Platform::setEndOfFile(PlatformHandle handle) { return SetEndOfFile(H(handle)) != FALSE; }
bool Win32Platform::flushFileBuffers(PlatformHandle handle) { return FlushFileBuffers(H(handle)) != FALSE; }

namespace {

// The handles of one batch, taken by a few threads in turn: the disk can work on several flushes
// at once, where one after another each waits for its own.
struct FlushBatch {
    const PlatformHandle* handles;
    LONG count;
    volatile LONG next = 0;
    volatile LONG failure = 0;  // the first failing call's error, 0 while none failed
};

DWORD WINAPI FlushBatchWorker(LPVOID parameter)
{
    auto* batch = static_cast<FlushBatch*>(parameter);
    for (;;) {
        const LONG index = InterlockedIncrement(&batch->next) - 1;
        if (index >= batch->count || batch->failure != 0)
            return 0;
        if (!FlushFileBuffers(H(batch->handles[index]))) {
            const DWORD error = GetLastError();
            InterlockedCompareExchange(&batch->failure, static_cast<LONG>(error ? error : ERROR_GEN_FAILURE), 0);
        }
    }
}

}  // namespace

bool Win32Platform::flushFileBuffersBatch(const PlatformHandle* handles, std::size_t count)
{
    if (count > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    FlushBatch batch{handles, static_cast<LONG>(count)};
    constexpr std::size_t kWorkers = 8;
    HANDLE workers[kWorkers] = {};
    DWORD started = 0;
    for (std::size_t i = 1; i < kWorkers && i < count; ++i) {
        workers[started] = CreateThread(nullptr, 64 * 1024, &FlushBatchWorker, &batch, 0, nullptr);
        if (workers[started])
            ++started;
    }
    FlushBatchWorker(&batch);  // this thread takes its share too, so a failed thread start only slows it
    if (started)
        WaitForMultipleObjects(started, workers, TRUE, INFINITE);
    for (DWORD i = 0; i < started; ++i)
        CloseHandle(workers[i]);
    if (batch.failure != 0) {
        SetLastError(static_cast<DWORD>(batch.failure));
        return false;
    }
    return true;
}

bool Win32Platform::setFileDispositionInfoEx(PlatformHandle handle, std::uint32_t flags)
{
    DispositionInfoEx info{flags};
    return SetFileInformationByHandle(H(handle), static_cast<FILE_INFO_BY_HANDLE_CLASS>(21), &info, sizeof info) != FALSE;
}

bool Win32Platform::setFileDispositionInfo(PlatformHandle handle, bool deleteFile)
{
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = deleteFile ? TRUE : FALSE;
    return SetFileInformationByHandle(H(handle), FileDispositionInfo, &info, sizeof info) != FALSE;
}

std::optional<SecurityDescriptor> Win32Platform::getSecurityInfo(PlatformHandle handle, bool registryKey)
{
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD result = GetSecurityInfo(H(handle), registryKey ? SE_REGISTRY_KEY : SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, &group, &dacl, nullptr, &sd);
    if (result != ERROR_SUCCESS || !sd) {
        SetLastError(result);
        return std::nullopt;
    }
    auto described = Describe(sd, owner, group, dacl);
    LocalFree(sd);
    return described;
}

std::optional<SecurityDescriptor> Win32Platform::getNamedFileSecurityInfo(std::u16string_view path)
{
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::wstring name = W(path);
    const DWORD result = GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, &group, &dacl, nullptr, &sd);
    if (result != ERROR_SUCCESS || !sd)
        return std::nullopt;
    auto described = Describe(sd, owner, group, dacl);
    LocalFree(sd);
    return described;
}

PlatformHandle Win32Platform::openProcess(std::uint32_t desiredAccess, std::uint32_t processId)
{
    return P(OpenProcess(desiredAccess, FALSE, processId));
}

std::uint32_t Win32Platform::currentProcessId()
{
    return GetCurrentProcessId();
}

std::uint32_t Win32Platform::getProcessId(PlatformHandle process)
{
    return GetProcessId(H(process));
}

PlatformHandle Win32Platform::currentProcess() { return P(GetCurrentProcess()); }

bool Win32Platform::duplicateHandle(PlatformHandle source, PlatformHandle& duplicate)
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), H(source), GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    duplicate = P(copy);
    return true;
}

PlatformHandle Win32Platform::openProcessToken(PlatformHandle process, std::uint32_t desiredAccess)
{
    HANDLE token = nullptr;
    return OpenProcessToken(H(process), desiredAccess, &token) ? P(token) : kNullHandle;
}

PlatformHandle Win32Platform::duplicateImpersonationToken(PlatformHandle token)
{
    HANDLE duplicate = nullptr;
    return DuplicateToken(H(token), SecurityImpersonation, &duplicate) ? P(duplicate) : kNullHandle;
}

std::optional<std::uint32_t> Win32Platform::accessCheckMaximumAllowed(const SecurityDescriptor& descriptor,
    PlatformHandle token, const GenericMapping& mapping, std::uint32_t privilegeSetBytes)
{
    if (descriptor.native.empty())
        return std::nullopt;
    std::vector<std::uint8_t> native = descriptor.native;
    GENERIC_MAPPING genericMapping{mapping.read, mapping.write, mapping.execute, mapping.all};
    std::vector<std::uint8_t> privileges(privilegeSetBytes);
    DWORD privilegeLength = privilegeSetBytes;
    DWORD granted = 0;
    BOOL status = FALSE;
    if (!AccessCheck(native.data(), H(token), MAXIMUM_ALLOWED, &genericMapping,
            reinterpret_cast<PPRIVILEGE_SET>(privileges.data()), &privilegeLength, &granted, &status))
        return std::nullopt;
    return status ? granted : 0u;
}

bool Win32Platform::securityDescriptorFromSddl(std::u16string_view sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    LocalFree(descriptor);
    return true;
}

namespace {

std::int32_t CreateKeyBelow(HKEY parent, std::u16string_view subKey, std::uint32_t options, std::uint32_t desiredAccess,
    std::u16string_view sddl, PlatformHandle& key, std::uint32_t& disposition)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!sddl.empty() &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return static_cast<std::int32_t>(GetLastError());
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HKEY opened = nullptr;
    DWORD result = 0;
    const LONG status = RegCreateKeyExW(parent, W(subKey).c_str(), 0, nullptr, options, desiredAccess,
        descriptor ? &attributes : nullptr, &opened, &result);
    if (descriptor)
        LocalFree(descriptor);
    if (status == ERROR_SUCCESS) {
        key = reinterpret_cast<PlatformHandle>(opened);
        disposition = result;
    }
    return status;
}

std::int32_t OpenKeyBelow(HKEY parent, std::u16string_view subKey, std::uint32_t desiredAccess, PlatformHandle& key)
{
    HKEY opened = nullptr;
    const LONG status = RegOpenKeyExW(parent, W(subKey).c_str(), 0, desiredAccess, &opened);
    if (status == ERROR_SUCCESS)
        key = reinterpret_cast<PlatformHandle>(opened);
    return status;
}

}  // namespace

std::int32_t Win32Platform::regCreateKeyEx(RegistryHive hive, std::u16string_view subKey, std::uint32_t options,
    std::uint32_t desiredAccess, std::u16string_view sddl, PlatformHandle& key, std::uint32_t& disposition)
{
    return CreateKeyBelow(Hive(hive), subKey, options, desiredAccess, sddl, key, disposition);
}

std::int32_t Win32Platform::regCreateSubKey(PlatformHandle parent, std::u16string_view subKey, std::uint32_t options,
    std::uint32_t desiredAccess, std::u16string_view sddl, PlatformHandle& key, std::uint32_t& disposition)
{
    return CreateKeyBelow(reinterpret_cast<HKEY>(parent), subKey, options, desiredAccess, sddl, key, disposition);
}

std::int32_t Win32Platform::regOpenKeyEx(
    RegistryHive hive, std::u16string_view subKey, std::uint32_t desiredAccess, PlatformHandle& key)
{
    return OpenKeyBelow(Hive(hive), subKey, desiredAccess, key);
}

std::int32_t Win32Platform::regOpenSubKey(
    PlatformHandle parent, std::u16string_view subKey, std::uint32_t desiredAccess, PlatformHandle& key)
{
    return OpenKeyBelow(reinterpret_cast<HKEY>(parent), subKey, desiredAccess, key);
}

std::int32_t Win32Platform::regQueryValueEx(PlatformHandle key, std::u16string_view valueName, std::uint32_t& type,
    std::uint8_t* data, std::uint32_t& size)
{
    DWORD valueType = 0;
    DWORD valueSize = size;
    const LONG status = RegQueryValueExW(reinterpret_cast<HKEY>(key), W(valueName).c_str(), nullptr, &valueType, data, &valueSize);
    type = valueType;
    size = valueSize;
    return status;
}

std::int32_t Win32Platform::regEnumKeyEx(PlatformHandle key, std::uint32_t index, char16_t* name, std::uint32_t& nameLength)
{
    DWORD length = nameLength;
    const LONG status = RegEnumKeyExW(reinterpret_cast<HKEY>(key), index, reinterpret_cast<wchar_t*>(name), &length,
        nullptr, nullptr, nullptr, nullptr);
    nameLength = length;
    return status;
}

std::optional<NtStatus> Win32Platform::ntQueryValueKeyPartial(PlatformHandle key, std::u16string_view valueName,
    std::span<std::uint8_t> buffer, std::uint32_t& resultLength)
{
    const auto query = NtdllExport<NtQueryValueKeyFunction>("NtQueryValueKey");
    if (!query)
        return std::nullopt;
    std::wstring name = W(valueName);
    UNICODE_STRING unicodeName;
    unicodeName.Buffer = name.data();
    unicodeName.Length = static_cast<USHORT>(name.size() * 2);
    unicodeName.MaximumLength = unicodeName.Length;
    ULONG length = 0;
    const LONG status = query(reinterpret_cast<HANDLE>(key), &unicodeName, 2 /* KeyValuePartialInformation */,
        buffer.data(), static_cast<ULONG>(buffer.size()), &length);
    resultLength = length;
    return status;
}

std::int32_t Win32Platform::regSetValueEx(PlatformHandle key, std::u16string_view valueName, std::uint32_t type,
    const std::uint8_t* data, std::uint32_t size)
{
    return RegSetValueExW(reinterpret_cast<HKEY>(key), W(valueName).c_str(), 0, type, data, size);
}

std::int32_t Win32Platform::regFlushKey(PlatformHandle key) { return RegFlushKey(reinterpret_cast<HKEY>(key)); }
std::int32_t Win32Platform::regCloseKey(PlatformHandle key) { return RegCloseKey(reinterpret_cast<HKEY>(key)); }

std::uint32_t Win32Platform::getModuleFileName(char16_t* buffer, std::uint32_t capacity)
{
    return GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buffer), capacity);
}

std::optional<std::u16string> Win32Platform::knownFolderPath(KnownFolder folder)
{
    return knownFolderPathWithFlags(folder, 0);
}

SignatureVerdict Win32Platform::verifyFileSignature(PlatformHandle file, std::u16string_view finalPath)
{
    std::wstring path = W(finalPath);
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = path.c_str();
    fileInfo.hFile = H(file);
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    SignatureVerdict verdict;
    verdict.trusted = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data) == 0;
    // The signer is read from the state of this very verification, before it is closed.
    if (verdict.trusted) {
        if (CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData)) {
            CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
            if (signer && signer->csCertChain > 0 && signer->pasCertChain && signer->pasCertChain[0].pCert) {
                wchar_t name[512];
                const DWORD length = CertGetNameStringW(
                    signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
                if (length > 1)
                    verdict.signerName.assign(reinterpret_cast<const char16_t*>(name), length - 1);
            }
        }
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return verdict;
}

bool Win32Platform::generateRandom(std::span<std::uint8_t> bytes)
{
    return BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

// The OVERLAPPED record lives inside the caller's OverlappedIo, which stays put until it settles.
static_assert(sizeof(OVERLAPPED) <= sizeof(OverlappedIo::native));

namespace {
OVERLAPPED* Overlapped(OverlappedIo& io)
{
    return reinterpret_cast<OVERLAPPED*>(io.native.data());
}
}  // namespace

bool Win32Platform::waitNamedPipe(std::u16string_view name, std::uint32_t timeoutMilliseconds)
{
    return WaitNamedPipeW(W(name).c_str(), timeoutMilliseconds) != FALSE;
}

PlatformHandle Win32Platform::openPipeClient(std::u16string_view name)
{
    return P(CreateFileW(W(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
}

bool Win32Platform::getNamedPipeServerProcessId(PlatformHandle pipe, std::uint32_t& processId)
{
    ULONG id = 0;
    if (!GetNamedPipeServerProcessId(H(pipe), &id))
        return false;
    processId = id;
    return true;
}

PlatformHandle Win32Platform::createEvent()
{
    return P(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

bool Win32Platform::readFileOverlapped(PlatformHandle file, std::uint8_t* buffer, std::uint32_t size, OverlappedIo& io)
{
    OVERLAPPED* overlapped = new (io.native.data()) OVERLAPPED{};
    overlapped->hEvent = H(io.event);
    ResetEvent(overlapped->hEvent);
    return ReadFile(H(file), buffer, size, nullptr, overlapped) != FALSE;
}

bool Win32Platform::writeFileOverlapped(PlatformHandle file, const std::uint8_t* data, std::uint32_t size, OverlappedIo& io)
{
    OVERLAPPED* overlapped = new (io.native.data()) OVERLAPPED{};
    overlapped->hEvent = H(io.event);
    ResetEvent(overlapped->hEvent);
    return WriteFile(H(file), data, size, nullptr, overlapped) != FALSE;
}

bool Win32Platform::cancelIoEx(PlatformHandle file, OverlappedIo& io)
{
    return CancelIoEx(H(file), Overlapped(io)) != FALSE;
}

bool Win32Platform::getOverlappedResult(PlatformHandle file, OverlappedIo& io, std::uint32_t& transferred, bool wait)
{
    DWORD count = 0;
    const bool ok = GetOverlappedResult(H(file), Overlapped(io), &count, wait ? TRUE : FALSE) != FALSE;
    transferred = count;
    return ok;
}

std::uint32_t Win32Platform::waitForMultipleObjects(std::span<const PlatformHandle> handles, std::uint32_t timeoutMilliseconds)
{
    std::vector<HANDLE> list;
    for (PlatformHandle handle : handles)
        list.push_back(H(handle));
    return WaitForMultipleObjects(static_cast<DWORD>(list.size()), list.data(), FALSE, timeoutMilliseconds);
}

PlatformHandle Win32Platform::createMutex(std::u16string_view name, std::u16string_view sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!sddl.empty() &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return kNullHandle;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE mutex = CreateMutexW(descriptor ? &attributes : nullptr, FALSE, W(name).c_str());
    const DWORD error = GetLastError();
    if (descriptor)
        LocalFree(descriptor);
    SetLastError(error);
    return mutex ? reinterpret_cast<PlatformHandle>(mutex) : kNullHandle;
}

PlatformHandle Win32Platform::createNamedEvent(std::u16string_view name, std::u16string_view sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!sddl.empty() &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return kNullHandle;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE event = CreateEventW(descriptor ? &attributes : nullptr, TRUE, FALSE, W(name).c_str());
    const DWORD error = GetLastError();
    if (descriptor)
        LocalFree(descriptor);
    SetLastError(error);
    return event ? P(event) : kNullHandle;
}

PlatformHandle Win32Platform::openNamedEvent(std::uint32_t desiredAccess, std::u16string_view name)
{
    const HANDLE event = OpenEventW(desiredAccess, FALSE, W(name).c_str());
    return event ? P(event) : kNullHandle;
}

bool Win32Platform::setEvent(PlatformHandle event)
{
    return SetEvent(H(event)) != FALSE;
}

bool Win32Platform::releaseMutex(PlatformHandle mutex)
{
    return ReleaseMutex(H(mutex)) != FALSE;
}

std::uint32_t Win32Platform::waitForSingleObject(PlatformHandle handle, std::uint32_t timeoutMilliseconds)
{
    return WaitForSingleObject(H(handle), timeoutMilliseconds);
}

bool Win32Platform::getProcessCreationTime(PlatformHandle process, std::uint64_t& creationTime)
{
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (!GetProcessTimes(H(process), &creation, &exit, &kernel, &user))
        return false;
    creationTime = (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
    return true;
}

std::uint32_t Win32Platform::queryFullProcessImageName(PlatformHandle process, char16_t* buffer, std::uint32_t capacity)
{
    DWORD length = capacity;
    if (!QueryFullProcessImageNameW(H(process), 0, reinterpret_cast<wchar_t*>(buffer), &length))
        return 0;
    return length;
}

std::optional<bool> Win32Platform::queryTokenElevation(PlatformHandle token)
{
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(H(token), TokenElevation, &elevation, sizeof elevation, &size))
        return std::nullopt;
    return elevation.TokenIsElevated != 0;
}

SidQueryFailure Win32Platform::queryTokenUserSid(PlatformHandle token, std::string& sid)
{
    DWORD size = 0;
    GetTokenInformation(H(token), TokenUser, nullptr, 0, &size);
    if (size == 0)
        return SidQueryFailure::Size;
    std::vector<std::uint8_t> buffer(size, 0);
    if (!GetTokenInformation(H(token), TokenUser, buffer.data(), size, &size))
        return SidQueryFailure::Read;
    sid = SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    return sid.empty() ? SidQueryFailure::Conversion : SidQueryFailure::None;
}

std::uint64_t Win32Platform::tickCountMillis() { return GetTickCount64(); }

PlatformHandle Win32Platform::registerEventSource(std::u16string_view sourceName)
{
    return P(RegisterEventSourceW(nullptr, W(sourceName).c_str()));
}

bool Win32Platform::reportEvent(PlatformHandle source, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
    std::u16string_view text)
{
    const std::wstring insertion = W(text);
    LPCWSTR strings[] = {insertion.c_str()};
    return ReportEventW(H(source), type, category, eventId, nullptr, 1, 0, strings, nullptr) != FALSE;
}

bool Win32Platform::deregisterEventSource(PlatformHandle source)
{
    return DeregisterEventSource(H(source)) != FALSE;
}

std::int64_t Win32Platform::currentTimeMillis()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<std::int64_t>((ticks - 116444736000000000ULL) / 10000);
}

void Win32Platform::sleepMillis(std::uint32_t milliseconds) { Sleep(milliseconds); }

HelperPlatform& DefaultPlatform()
{
    static Win32Platform platform;
    return platform;
}

}  // namespace palisor::helper::platform

namespace palisor::helper::platform {

bool Win32Platform::setFilePointer(PlatformHandle handle, std::int64_t offset)
{
    LARGE_INTEGER position{};
    position.QuadPart = offset;
    return SetFilePointerEx(H(handle), position, nullptr, FILE_BEGIN) != FALSE;
}

bool Win32Platform::getFileStreamInfo(PlatformHandle handle, std::span<std::uint8_t> buffer)
{
    if (buffer.size() > 0xFFFFFFFFu) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return GetFileInformationByHandleEx(H(handle), ::FileStreamInfo, buffer.data(), static_cast<DWORD>(buffer.size())) != FALSE;
}

int Win32Platform::lcMapStringInvariantLowercase(std::u16string_view source, char16_t* destination, int capacity)
{
    if (source.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return LCMapStringEx(L"", LCMAP_LOWERCASE, reinterpret_cast<LPCWSTR>(source.data()), static_cast<int>(source.size()),
        reinterpret_cast<LPWSTR>(destination), capacity, nullptr, nullptr, 0);
}

bool Win32Platform::coCreateGuid(std::array<std::uint8_t, 16>& guid)
{
    GUID value{};
    if (FAILED(CoCreateGuid(&value)))
        return false;
    static_assert(sizeof value == 16);
    std::memcpy(guid.data(), &value, 16);
    return true;
}

int Win32Platform::stringFromGuid2(const std::array<std::uint8_t, 16>& guid, char16_t* buffer, int capacity)
{
    GUID value{};
    std::memcpy(&value, guid.data(), 16);
    return StringFromGUID2(value, reinterpret_cast<LPOLESTR>(buffer), capacity);
}

PlatformHandle Win32Platform::duplicatePrimaryToken(PlatformHandle token, std::uint32_t desiredAccess)
{
    HANDLE duplicate = nullptr;
    return DuplicateTokenEx(H(token), desiredAccess, nullptr, SecurityImpersonation, TokenPrimary, &duplicate)
        ? P(duplicate)
        : kNullHandle;
}

bool Win32Platform::createEnvironmentBlock(PlatformHandle token, std::u16string& block)
{
    void* environment = nullptr;
    if (!CreateEnvironmentBlock(&environment, H(token), FALSE) || !environment)
        return false;
    const auto* text = static_cast<const char16_t*>(environment);
    std::size_t length = 0;
    while (text[length] != u'\0' || text[length + 1] != u'\0')
        ++length;
    block.assign(text, length + 2);
    DestroyEnvironmentBlock(environment);
    return true;
}

namespace {

void TakeProcessInformation(const PROCESS_INFORMATION& started, ProcessInformation& information)
{
    information.process = P(started.hProcess);
    information.thread = P(started.hThread);
    information.processId = started.dwProcessId;
}

}  // namespace

bool Win32Platform::createProcessWithToken(PlatformHandle token, std::uint32_t logonFlags,
    std::u16string_view applicationName, std::u16string_view commandLine, std::uint32_t creationFlags,
    std::u16string_view environment, std::u16string_view currentDirectory, ProcessInformation& information)
{
    const std::wstring application = W(applicationName);
    std::wstring command = W(commandLine);  // CreateProcessWithTokenW may write into it
    const std::wstring folder = W(currentDirectory);
    std::wstring block = W(environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessWithTokenW(H(token), logonFlags, application.c_str(), command.data(), creationFlags,
            block.empty() ? nullptr : block.data(), folder.c_str(), &startup, &started))
        return false;
    TakeProcessInformation(started, information);
    return true;
}

bool Win32Platform::createProcess(std::u16string_view applicationName, std::u16string_view commandLine,
    std::uint32_t creationFlags, std::u16string_view currentDirectory, ProcessInformation& information)
{
    const std::wstring application = W(applicationName);
    std::wstring command = W(commandLine);  // writable and NUL-terminated, as CreateProcessW wants
    const std::wstring folder = W(currentDirectory);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE, creationFlags, nullptr,
            folder.c_str(), &startup, &started))
        return false;
    TakeProcessInformation(started, information);
    return true;
}

}  // namespace palisor::helper::platform
