#pragma once

// HelperPlatform: the seam between quenlo's Windows logic and the operating system.
//
// Every call keeps the meaning, the argument order and the failure signalling of the Windows call
// it stands for (return codes, NTSTATUS, "0 means failure" lengths), so the code above the seam is
// written once, as Windows code, and is tested on Linux through the emulated backend. Paths are
// UTF-16 Windows paths on every backend. Handles are owned by the caller: close them with
// closeHandle (files, processes, tokens) or regCloseKey (registry keys); OwnedHandle does that.
//
// Threading: quenlo is single-threaded; a backend need not be safe for concurrent calls. The last
// error is per thread, as on Windows.
//
// The process uses one backend at a time, reached through CurrentPlatform(). Production code gets
// the build's default backend; tests install theirs with ScopedPlatform.

#include "install_helper/platform/platform_types.h"
#include "install_helper/platform/task_scheduler.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper::platform {

class HelperPlatform {
public:
    virtual ~HelperPlatform() = default;

    // --- last error, handles -------------------------------------------------------------------
    virtual void setLastError(std::uint32_t code) = 0;
    virtual std::uint32_t getLastError() = 0;
    virtual bool closeHandle(PlatformHandle handle) = 0;
    // DuplicateHandle from this process into this process, same access, not inheritable; false and
    // the last error on failure.
    virtual bool duplicateHandle(PlatformHandle source, PlatformHandle& duplicate) = 0;

    // --- files -------------------------------------------------------------------------------
    // CreateFileW: returns kInvalidHandleValue and sets the last error on failure. Paths of the
    // form "\\.\X:" open the volume.
    virtual PlatformHandle createFile(std::u16string_view path, std::uint32_t desiredAccess,
        std::uint32_t shareMode, std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) = 0;

    // NtCreateFile relative to `rootDirectory` (OBJ_CASE_INSENSITIVE). `securityDescriptorSddl`
    // stands for the descriptor pointer (empty: none). Returns the NTSTATUS; `handle` is set on
    // success.
    virtual std::optional<NtStatus> ntCreateFile(PlatformHandle& handle, std::uint32_t desiredAccess,
        PlatformHandle rootDirectory, std::u16string_view objectName, std::uint32_t fileAttributes,
        std::uint32_t shareAccess, std::uint32_t createDisposition, std::uint32_t createOptions,
        std::u16string_view securityDescriptorSddl) = 0;  // nullopt: NtCreateFile is not exported

    // RtlNtStatusToDosError; nullopt when the export is missing.
    virtual std::optional<std::uint32_t> rtlNtStatusToDosError(NtStatus status) = 0;

    // NtSetInformationFile with a caller-built information buffer; nullopt when not exported.
    virtual std::optional<NtStatus> ntSetInformationFile(
        PlatformHandle handle, std::span<std::uint8_t> information, std::uint32_t informationClass) = 0;

    // GetFileInformationByHandleEx for the three classes the helper reads; false and the last error
    // on failure.
    virtual bool getFileIdInfo(PlatformHandle handle, FileIdInfo& info) = 0;
    virtual bool getFileStandardInfo(PlatformHandle handle, FileStandardInfo& info) = 0;
    virtual bool getFileAttributeTagInfo(PlatformHandle handle, FileAttributeTagInfo& info) = 0;
    virtual bool getFileInformationByHandle(PlatformHandle handle, ByHandleFileInformation& info) = 0;

    // GetFinalPathNameByHandleW with flags 0 (normalised, DOS volume name): with a buffer too
    // small (or none) returns the length needed including the terminator; on success the length
    // written without it; 0 on failure.
    virtual std::uint32_t getFinalPathNameByHandle(PlatformHandle handle, char16_t* buffer, std::uint32_t capacity) = 0;
    // The same with VOLUME_NAME_NT: the device form ("\Device\..."), for a volume without a drive
    // letter, where the DOS form fails with 3 (ERROR_PATH_NOT_FOUND).
    virtual std::uint32_t getFinalPathNameByHandleNt(PlatformHandle handle, char16_t* buffer, std::uint32_t capacity) = 0;

    // ReadFile / WriteFile at the file pointer; false on failure.
    virtual bool readFile(PlatformHandle handle, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& read) = 0;
    virtual bool writeFile(PlatformHandle handle, const std::uint8_t* data, std::uint32_t size, std::uint32_t& written) = 0;
    virtual bool setFilePointerToStart(PlatformHandle handle) = 0;
    virtual bool getFileSizeEx(PlatformHandle handle, std::int64_t& size) = 0;
    virtual bool setEndOfFile(PlatformHandle handle) = 0;
    virtual bool flushFileBuffers(PlatformHandle handle) = 0;
    // FlushFileBuffers of every handle, issued together where the platform can overlap them; on
    // success each handle is flushed as by its own call. False (and the last error) on the first
    // failure; handles are never closed here.
    virtual bool flushFileBuffersBatch(const PlatformHandle* handles, std::size_t count) = 0;

    // SetFileInformationByHandle with FileDispositionInfoEx (flags) or FileDispositionInfo.
    virtual bool setFileDispositionInfoEx(PlatformHandle handle, std::uint32_t flags) = 0;
    virtual bool setFileDispositionInfo(PlatformHandle handle, bool deleteFile) = 0;

    // --- listing and attributes by path -----------------------------------------------------
    // FindFirstFileW over a pattern of the form "folder\*" and FindNextFileW: one name per call,
    // "." and ".." included except at a drive root. FindFirstFileW returns kInvalidHandleValue and
    // the last error on failure (2 when the folder holds no name at all, 3 when it is missing);
    // FindNextFileW returns false and 18 after the last name. Close the listing with findClose.
    virtual PlatformHandle findFirstFile(std::u16string_view pattern, FindData& data) = 0;
    virtual bool findNextFile(PlatformHandle find, FindData& data) = 0;
    virtual bool findClose(PlatformHandle find) = 0;

    // GetFileAttributesW (a link's own attributes, not its target's); kInvalidFileAttributes and
    // the last error on failure.
    virtual std::uint32_t getFileAttributes(std::u16string_view path) = 0;

    // GetFullPathNameW: with a buffer too small (or none) returns the length needed including the
    // terminator; on success the length written without it; 0 and the last error on failure.
    virtual std::uint32_t getFullPathName(std::u16string_view path, char16_t* buffer, std::uint32_t capacity) = 0;

    // --- security ------------------------------------------------------------------------------
    // GetSecurityInfo (owner, group, DACL) of an open file or key; nullopt and the last error on
    // failure. GetNamedSecurityInfoW for a file path.
    virtual std::optional<SecurityDescriptor> getSecurityInfo(PlatformHandle handle, bool registryKey) = 0;
    virtual std::optional<SecurityDescriptor> getNamedFileSecurityInfo(std::u16string_view path) = 0;

    // OpenProcess / OpenProcessToken / DuplicateToken(SecurityImpersonation); kNullHandle on
    // failure. `currentProcess` stands for GetCurrentProcess().
    virtual PlatformHandle openProcess(std::uint32_t desiredAccess, std::uint32_t processId) = 0;
    virtual PlatformHandle currentProcess() = 0;
    // GetCurrentProcessId; GetProcessId of a process handle (0 on failure).
    virtual std::uint32_t currentProcessId() = 0;
    virtual std::uint32_t getProcessId(PlatformHandle process) = 0;
    virtual PlatformHandle openProcessToken(PlatformHandle process, std::uint32_t desiredAccess) = 0;
    virtual PlatformHandle duplicateImpersonationToken(PlatformHandle token) = 0;

    // AccessCheck asking MAXIMUM_ALLOWED; nullopt when the call fails, else the granted mask
    // (0 when access is denied).
    virtual std::optional<std::uint32_t> accessCheckMaximumAllowed(const SecurityDescriptor& descriptor,
        PlatformHandle token, const GenericMapping& mapping, std::uint32_t privilegeSetBytes) = 0;

    // Whether the SDDL text converts (ConvertStringSecurityDescriptorToSecurityDescriptorW, rev 1).
    virtual bool securityDescriptorFromSddl(std::u16string_view sddl) = 0;

    // --- SIDs, accounts and the user's folders (the portable helper's exact-user storage) --------
    // A SID is the bytes of the binary SID structure. ConvertStringSidToSidW (the system's copy is
    // freed inside): false and the last error (1337, ERROR_INVALID_SID) when the text is no SID.
    virtual bool convertStringSidToSid(std::u16string_view text, std::vector<std::uint8_t>& sid) = 0;
    // ConvertSidToStringSidW; false and the last error on failure.
    virtual bool convertSidToStringSid(std::span<const std::uint8_t> sid, std::u16string& text) = 0;
    // IsValidSid (the bytes must hold the whole structure); GetLengthSid of a valid SID; CopySid
    // (false and 122 when the destination is too small); EqualSid (false for an invalid one).
    virtual bool isValidSid(std::span<const std::uint8_t> sid) = 0;
    virtual std::uint32_t getLengthSid(std::span<const std::uint8_t> sid) = 0;
    virtual bool copySid(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source) = 0;
    virtual bool equalSid(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right) = 0;
    // CreateWellKnownSid(WinLocalSystemSid): `size` in, the capacity; out, the bytes written (or
    // needed, with false and 122).
    virtual bool createLocalSystemSid(std::uint8_t* buffer, std::uint32_t& size) = 0;
    // GetTokenInformation(TokenUser), the user SID's bytes: with a buffer too small (or none) false,
    // 122 and the size needed in `returned`; on success the bytes written there.
    virtual bool getTokenUserSid(PlatformHandle token, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& returned) = 0;
    // LookupAccountSidW on the local computer. Lengths count characters: in, the capacities with
    // the terminator; out, on success the characters written without it, with a buffer too small
    // (false, 122) the lengths needed with it. 1332 (ERROR_NONE_MAPPED) for a SID nobody holds.
    virtual bool lookupAccountSid(std::span<const std::uint8_t> sid, char16_t* name, std::uint32_t& nameLength,
        char16_t* domain, std::uint32_t& domainLength) = 0;
    // SHGetKnownFolderPath with flags (KF_FLAG_CREATE, 0x8000, creates a missing folder), no token;
    // nullopt when it cannot be resolved.
    virtual std::optional<std::u16string> knownFolderPathWithFlags(KnownFolder folder, std::uint32_t flags) = 0;

    // --- registry ----------------------------------------------------------------------------
    // Win32 LSTATUS results; `sddl` empty means no security attributes. Keys opened from a hive use
    // the 64-bit view unless the access holds KEY_WOW64_32KEY (0x200), which opens the 32-bit view,
    // a tree of its own.
    virtual std::int32_t regCreateKeyEx(RegistryHive hive, std::u16string_view subKey, std::uint32_t options,
        std::uint32_t desiredAccess, std::u16string_view sddl, PlatformHandle& key, std::uint32_t& disposition) = 0;
    virtual std::int32_t regOpenKeyEx(
        RegistryHive hive, std::u16string_view subKey, std::uint32_t desiredAccess, PlatformHandle& key) = 0;
    // The same below an open key (RegCreateKeyExW / RegOpenKeyExW with that key as parent).
    virtual std::int32_t regCreateSubKey(PlatformHandle parent, std::u16string_view subKey, std::uint32_t options,
        std::uint32_t desiredAccess, std::u16string_view sddl, PlatformHandle& key, std::uint32_t& disposition) = 0;
    virtual std::int32_t regOpenSubKey(
        PlatformHandle parent, std::u16string_view subKey, std::uint32_t desiredAccess, PlatformHandle& key) = 0;
    // RegQueryValueExW: `data` may be null to ask for type and size.
    virtual std::int32_t regQueryValueEx(PlatformHandle key, std::u16string_view valueName, std::uint32_t& type,
        std::uint8_t* data, std::uint32_t& size) = 0;
    virtual std::int32_t regSetValueEx(PlatformHandle key, std::u16string_view valueName, std::uint32_t type,
        const std::uint8_t* data, std::uint32_t size) = 0;
    virtual std::int32_t regFlushKey(PlatformHandle key) = 0;
    virtual std::int32_t regCloseKey(PlatformHandle key) = 0;
    // RegEnumKeyExW: the name of subkey `index` into `name` (`nameLength` in: capacity in characters
    // including the terminator; out: characters written without it). 0, 259 (ERROR_NO_MORE_ITEMS)
    // past the last subkey, 234 (ERROR_MORE_DATA) when the name does not fit.
    virtual std::int32_t regEnumKeyEx(PlatformHandle key, std::uint32_t index, char16_t* name, std::uint32_t& nameLength) = 0;
    // NtQueryValueKey with KeyValuePartialInformation (class 2): title index, type and data length
    // (4 bytes each, little-endian), then the data. `resultLength` is what the call reports. nullopt
    // when ntdll does not export it.
    virtual std::optional<NtStatus> ntQueryValueKeyPartial(PlatformHandle key, std::u16string_view valueName,
        std::span<std::uint8_t> buffer, std::uint32_t& resultLength) = 0;

    // --- process, folders, signatures -------------------------------------------------------
    // GetModuleFileNameW of the running executable: characters copied (truncated to capacity-1
    // plus terminator when too small, returning capacity), 0 on failure.
    virtual std::uint32_t getModuleFileName(char16_t* buffer, std::uint32_t capacity) = 0;

    // SHGetKnownFolderPath without flags or token; nullopt when it cannot be resolved.
    virtual std::optional<std::u16string> knownFolderPath(KnownFolder folder) = 0;

    // The platform's signature verification of an open file (WinVerifyTrust on Windows), with the
    // signer's name taken from that same verification. Never fails.
    virtual SignatureVerdict verifyFileSignature(PlatformHandle file, std::u16string_view finalPath) = 0;

    // BCryptGenRandom with the system-preferred generator.
    virtual bool generateRandom(std::span<std::uint8_t> bytes) = 0;

    // --- pipes and overlapped I/O --------------------------------------------------------------
    // WaitNamedPipeW: true when an instance of the pipe can be opened now or became free within the
    // timeout; false and the last error (2 no such pipe, 231 busy, 121 timed out, ...) otherwise.
    virtual bool waitNamedPipe(std::u16string_view name, std::uint32_t timeoutMilliseconds) = 0;
    // CreateFileW of the client end: read and write, no sharing, open existing, overlapped, with
    // SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION so the server can identify but never
    // impersonate us. kInvalidHandleValue and the last error on failure.
    virtual PlatformHandle openPipeClient(std::u16string_view name) = 0;
    virtual bool getNamedPipeServerProcessId(PlatformHandle pipe, std::uint32_t& processId) = 0;
    // CreateEventW: manual reset, not signalled, unnamed; kNullHandle on failure.
    virtual PlatformHandle createEvent() = 0;
    // ReadFile / WriteFile with an OVERLAPPED bound to io.event (which is reset first): true when
    // the transfer completed at once, else false and the last error (997 while it is in flight).
    virtual bool readFileOverlapped(PlatformHandle file, std::uint8_t* buffer, std::uint32_t size, OverlappedIo& io) = 0;
    virtual bool writeFileOverlapped(
        PlatformHandle file, const std::uint8_t* data, std::uint32_t size, OverlappedIo& io) = 0;
    virtual bool cancelIoEx(PlatformHandle file, OverlappedIo& io) = 0;
    virtual bool getOverlappedResult(PlatformHandle file, OverlappedIo& io, std::uint32_t& transferred, bool wait) = 0;
    // WaitForMultipleObjects (any one) and WaitForSingleObject: kObject0 + index, kTimeout or kFailed.
    virtual std::uint32_t waitForMultipleObjects(std::span<const PlatformHandle> handles, std::uint32_t timeoutMilliseconds) = 0;
    virtual std::uint32_t waitForSingleObject(PlatformHandle handle, std::uint32_t timeoutMilliseconds) = 0;

    // --- process identity and tokens ----------------------------------------------------------
    // GetProcessTimes' creation time as one 64-bit FILETIME value; false on failure.
    virtual bool getProcessCreationTime(PlatformHandle process, std::uint64_t& creationTime) = 0;
    // QueryFullProcessImageNameW (Win32 path form): characters written, 0 and the last error on
    // failure or when the buffer is too small.
    virtual std::uint32_t queryFullProcessImageName(PlatformHandle process, char16_t* buffer, std::uint32_t capacity) = 0;
    // GetTokenInformation(TokenElevation); nullopt when the query fails.
    virtual std::optional<bool> queryTokenElevation(PlatformHandle token) = 0;
    // GetTokenInformation(TokenUser) and ConvertSidToStringSidW.
    virtual SidQueryFailure queryTokenUserSid(PlatformHandle token, std::string& sid) = 0;
    // The 64-bit tick count in milliseconds (GetTickCount64).
    virtual std::uint64_t tickCountMillis() = 0;

    // --- named mutexes ---------------------------------------------------------------------------
    // CreateMutexW, not initially owned, with the descriptor `sddl` (SECURITY_ATTRIBUTES, handles
    // not inheritable); the name is "Global\..." or "Local\...". An existing mutex of that name is
    // opened, as CreateMutexW does (asking for MUTEX_ALL_ACCESS). kNullHandle and the last error on
    // failure. waitForSingleObject takes it: kObject0, kAbandoned when its last owner ended without
    // releasing it (the caller owns it then too), kTimeout. releaseMutex is ReleaseMutex.
    virtual PlatformHandle createMutex(std::u16string_view name, std::u16string_view sddl) = 0;
    virtual bool releaseMutex(PlatformHandle mutex) = 0;

    // --- named events ----------------------------------------------------------------------------
    // CreateEventW with a name ("Global\..." or "Local\..."), manual reset, not signalled, with the
    // descriptor `sddl` (SECURITY_ATTRIBUTES, not inheritable). An existing event of that name is
    // opened and the last error is then 183 (ERROR_ALREADY_EXISTS), else 0. kNullHandle and the last
    // error on failure. OpenEventW (not inheritable): kNullHandle and 2 when there is no such event.
    // SetEvent. waitForSingleObject waits for them.
    virtual PlatformHandle createNamedEvent(std::u16string_view name, std::u16string_view sddl) = 0;
    virtual PlatformHandle openNamedEvent(std::uint32_t desiredAccess, std::u16string_view name) = 0;
    virtual bool setEvent(PlatformHandle event) = 0;

    // --- event log -----------------------------------------------------------------------------
    // RegisterEventSourceW on the local computer (kNullHandle on failure), ReportEventW with one
    // insertion string and no SID or data, DeregisterEventSource.
    virtual PlatformHandle registerEventSource(std::u16string_view sourceName) = 0;
    virtual bool reportEvent(PlatformHandle source, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
        std::u16string_view text) = 0;
    virtual bool deregisterEventSource(PlatformHandle source) = 0;

    // --- time ------------------------------------------------------------------------------------
    // Milliseconds since 1970-01-01 UTC (GetSystemTimeAsFileTime); Sleep.
    virtual std::int64_t currentTimeMillis() = 0;
    virtual void sleepMillis(std::uint32_t milliseconds) = 0;

    // --- directory listing by handle -----------------------------------------------------------
    // GetFileInformationByHandleEx with FileIdBothDirectoryRestartInfo (`restart`) or
    // FileIdBothDirectoryInfo: as many FILE_ID_BOTH_DIR_INFO records as fit into `buffer` (layout in
    // directory_info.h), continuing where the last call on this handle stopped, "." and ".."
    // included. False and the last error on failure: 18 once every entry has been returned.
    virtual bool getFileIdBothDirectoryInfo(PlatformHandle directory, bool restart, std::span<std::uint8_t> buffer) = 0;

    // --- absolute reads, streams, case folding, GUIDs (the archive restage) ---------------------
    // SetFilePointerEx with FILE_BEGIN; false and the last error on failure.
    virtual bool setFilePointer(PlatformHandle handle, std::int64_t offset) = 0;
    // GetFileInformationByHandleEx(FileStreamInfo): FILE_STREAM_INFO records (layout in
    // stream_info.h) for every data stream of the object. False and the last error on failure: 38
    // (ERROR_HANDLE_EOF) when the object has no stream at all, as a folder; 234 when the buffer is
    // too small.
    virtual bool getFileStreamInfo(PlatformHandle handle, std::span<std::uint8_t> buffer) = 0;
    // LCMapStringEx with the invariant locale (empty name) and LCMAP_LOWERCASE: with capacity 0 the
    // units needed, else the units written; 0 on failure.
    virtual int lcMapStringInvariantLowercase(std::u16string_view source, char16_t* destination, int capacity) = 0;
    // CoCreateGuid: the GUID structure's 16 bytes as Windows lays them out (Data1 to Data3
    // little-endian, then Data4); false on failure.
    virtual bool coCreateGuid(std::array<std::uint8_t, 16>& guid) = 0;
    // StringFromGUID2: the braced upper-case form and its terminator; returns the characters written
    // including the terminator, 0 when `capacity` is too small.
    virtual int stringFromGuid2(const std::array<std::uint8_t, 16>& guid, char16_t* buffer, int capacity) = 0;

    // --- starting processes (the relaunch) -------------------------------------------------------
    // DuplicateTokenEx at SecurityImpersonation as a primary token; kNullHandle on failure.
    virtual PlatformHandle duplicatePrimaryToken(PlatformHandle token, std::uint32_t desiredAccess) = 0;
    // CreateEnvironmentBlock of the token's user without the caller's own environment: the block's
    // "NAME=value" strings, each ending in a NUL, and the closing NUL. False on failure.
    virtual bool createEnvironmentBlock(PlatformHandle token, std::u16string& block) = 0;
    // CreateProcessWithTokenW with zeroed start-up information; `environment` is a block as
    // createEnvironmentBlock returns it. No handle of the caller is inherited. False and the last
    // error on failure.
    virtual bool createProcessWithToken(PlatformHandle token, std::uint32_t logonFlags,
        std::u16string_view applicationName, std::u16string_view commandLine, std::uint32_t creationFlags,
        std::u16string_view environment, std::u16string_view currentDirectory, ProcessInformation& information) = 0;
    // CreateProcessW without security attributes or handle inheritance, with the caller's own
    // environment and zeroed start-up information. False and the last error on failure.
    virtual bool createProcess(std::u16string_view applicationName, std::u16string_view commandLine,
        std::uint32_t creationFlags, std::u16string_view currentDirectory, ProcessInformation& information) = 0;

    // --- Task Scheduler (task_scheduler.h) -------------------------------------------------------
    virtual TaskScheduler& taskScheduler() = 0;
};

// The backend in use. The first call without a ScopedPlatform creates the build's default backend
// (Windows: the Win32 backend; Linux: the emulated backend over the root named by the environment
// variable PALISOR_EMULATED_ROOT).
HelperPlatform& CurrentPlatform();

// The final path of an open object, asked for twice as Windows wants (size, then text). Each caller
// raises its own text for the two failures.
enum class FinalPathStatus { ok, unavailable, changed };
FinalPathStatus QueryFinalPathName(HelperPlatform& os, PlatformHandle handle, std::u16string& path,
                                   std::uint32_t maximumLength = 0xFFFFFFFFu);

// Installs `platform` for the lifetime of the guard (tests); guards nest.
class ScopedPlatform {
public:
    explicit ScopedPlatform(HelperPlatform& platform);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    HelperPlatform* m_previous;
};

// Implemented by the backend linked into the program.
HelperPlatform& DefaultPlatform();

}  // namespace palisor::helper::platform
