/*
 * Declares the real Windows backend behind the HelperPlatform interface, so the helper's code
 * reaches the operating system through virtual calls that a test can replace one at a time.
 * Handles travel as plain PlatformHandle values, text goes in as UTF-16 views, and results come
 * back as return values or through reference parameters. Failure is reported in three styles that
 * must not be mixed up: a false, zero or invalid handle with the detail in the thread's last
 * error, an optional NTSTATUS for the native calls, and a status returned directly by the registry
 * calls. The object's own state is one task scheduler, handed out by reference.
 */
#pragma once

// Win32Platform: the seam over the real Windows calls (ntdll entry points looked up by name on
// each call). Compiled only by the mingw-w64 cross build. Not final: the smoke program overrides a
// call to play what Wine cannot give (a volume without a drive letter).

#include "install_helper/platform/helper_platform.h"
#include "install_helper/platform/win32/win32_task_scheduler.h"

namespace palisor::helper::platform {

// A derived class can replace a single call and forward to the base for the rest. The smoke
// program's NoDriveLetterPlatform does this with three methods, so behaviour moved out of a
// virtual method here would no longer be reachable by such an override.
class Win32Platform : public HelperPlatform {
public:
    // The last error belongs to the thread and any later system call may overwrite it, so read it
    // directly after the call it describes. After createNamedEvent, 0 against ERROR_ALREADY_EXISTS
    // is the sole sign of whether the event is new.
    void setLastError(std::uint32_t code) override;
    std::uint32_t getLastError() override;
    bool closeHandle(PlatformHandle handle) override;
    bool duplicateHandle(PlatformHandle source, PlatformHandle& duplicate) override;
    PlatformHandle createFile(std::u16string_view path, std::uint32_t desiredAccess, std::uint32_t shareMode,
        std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) override;
    // Two tests are needed on the result: that the optional holds a status and that this status is
    // not negative. The smoke program's rename probe checks `status && *status >= 0`; testing the
    // optional alone would take a refusal for success.
    std::optional<NtStatus> ntCreateFile(PlatformHandle& handle, std::uint32_t desiredAccess,
        PlatformHandle rootDirectory, std::u16string_view objectName, std::uint32_t fileAttributes,
        std::uint32_t shareAccess, std::uint32_t createDisposition, std::uint32_t createOptions,
        std::u16string_view securityDescriptorSddl) override;
    std::optional<std::uint32_t> rtlNtStatusToDosError(NtStatus status) override;
    // The span is the raw native structure, laid out by the caller. Offsets, padding and byte
    // lengths inside it are therefore the caller's responsibility.
    std::optional<NtStatus> ntSetInformationFile(
        PlatformHandle handle, std::span<std::uint8_t> information, std::uint32_t informationClass) override;
    bool getFileIdInfo(PlatformHandle handle, FileIdInfo& info) override;
    bool getFileStandardInfo(PlatformHandle handle, FileStandardInfo& info) override;
    bool getFileAttributeTagInfo(PlatformHandle handle, FileAttributeTagInfo& info) override;
    bool getFileInformationByHandle(PlatformHandle handle, ByHandleFileInformation& info) override;
    // Capacity counts characters, not bytes. This is the DOS form with a drive letter; a volume
    // without one answers 0 with ERROR_PATH_NOT_FOUND, and callers then turn to the NT form below.
    std::uint32_t getFinalPathNameByHandle(PlatformHandle handle, char16_t* buffer, std::uint32_t capacity) override;
    // A buffer that is too small is answered with the length needed. The smoke program expects a
    // first request of 260 characters, then one of exactly the path's length plus one for the
    // terminator.
    std::uint32_t getFinalPathNameByHandleNt(PlatformHandle handle, char16_t* buffer, std::uint32_t capacity) override;
    PlatformHandle findFirstFile(std::u16string_view pattern, FindData& data) override;
    bool findNextFile(PlatformHandle find, FindData& data) override;
    bool findClose(PlatformHandle find) override;
    std::uint32_t getFileAttributes(std::u16string_view path) override;
    std::uint32_t getFullPathName(std::u16string_view path, char16_t* buffer, std::uint32_t capacity) override;
    bool readFile(PlatformHandle handle, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& read) override;
    bool writeFile(PlatformHandle handle, const std::uint8_t* data, std::uint32_t size, std::uint32_t& written) override;
    bool setFilePointerToStart(PlatformHandle handle) override;
    bool getFileSizeEx(PlatformHandle handle, std::int64_t& size) override;
    bool setEndOfFile(PlatformHandle handle) override;
    bool flushFileBuffers(PlatformHandle handle) override;
    // Takes a contiguous array of raw handles, so whatever owns them has to stay alive until the
    // call returns.
    bool flushFileBuffersBatch(const PlatformHandle* handles, std::size_t count) override;
    bool setFileDispositionInfoEx(PlatformHandle handle, std::uint32_t flags) override;
    bool setFileDispositionInfo(PlatformHandle handle, bool deleteFile) override;
    // The flag says what kind of object the handle is: pass true for a registry key and false for
    // a file, since the handle value itself does not tell.
    std::optional<SecurityDescriptor> getSecurityInfo(PlatformHandle handle, bool registryKey) override;
    std::optional<SecurityDescriptor> getNamedFileSecurityInfo(std::u16string_view path) override;
    PlatformHandle openProcess(std::uint32_t desiredAccess, std::uint32_t processId) override;
    PlatformHandle currentProcess() override;
    std::uint32_t currentProcessId() override;
    // Answers 0 for a null handle and accepts the pseudo-handle from currentProcess, as the smoke
    // program checks.
    std::uint32_t getProcessId(PlatformHandle process) override;
    PlatformHandle openProcessToken(PlatformHandle process, std::uint32_t desiredAccess) override;
    PlatformHandle duplicateImpersonationToken(PlatformHandle token) override;
    std::optional<std::uint32_t> accessCheckMaximumAllowed(const SecurityDescriptor& descriptor,
        PlatformHandle token, const GenericMapping& mapping, std::uint32_t privilegeSetBytes) override;
    bool securityDescriptorFromSddl(std::u16string_view sddl) override;
    // win32_sid_calls.cpp
    bool convertStringSidToSid(std::u16string_view text, std::vector<std::uint8_t>& sid) override;
    bool convertSidToStringSid(std::span<const std::uint8_t> sid, std::u16string& text) override;
    bool isValidSid(std::span<const std::uint8_t> sid) override;
    // Answers 0 for bytes that are not a well-formed SID, so 0 has to be treated as failure and
    // not as an empty SID.
    std::uint32_t getLengthSid(std::span<const std::uint8_t> sid) override;
    bool copySid(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source) override;
    bool equalSid(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right) override;
    bool createLocalSystemSid(std::uint8_t* buffer, std::uint32_t& size) override;
    // On a short buffer the call fails but `returned` already holds the size needed, so a caller
    // may retry. When the token query itself fails, `returned` is left untouched.
    bool getTokenUserSid(PlatformHandle token, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& returned) override;
    bool lookupAccountSid(std::span<const std::uint8_t> sid, char16_t* name, std::uint32_t& nameLength, char16_t* domain,
        std::uint32_t& domainLength) override;
    std::optional<std::u16string> knownFolderPathWithFlags(KnownFolder folder, std::uint32_t flags) override;
    // The registry calls return their status directly: 0 is success, and the thread's last error
    // is not where to look. The disposition tells a new key from one that existed, as both count
    // as success.
    std::int32_t regCreateKeyEx(RegistryHive hive, std::u16string_view subKey, std::uint32_t options,
        std::uint32_t desiredAccess, std::u16string_view sddl, PlatformHandle& key,
        std::uint32_t& disposition) override;
    std::int32_t regOpenKeyEx(
        RegistryHive hive, std::u16string_view subKey, std::uint32_t desiredAccess, PlatformHandle& key) override;
    std::int32_t regCreateSubKey(PlatformHandle parent, std::u16string_view subKey, std::uint32_t options,
        std::uint32_t desiredAccess, std::u16string_view sddl, PlatformHandle& key, std::uint32_t& disposition) override;
    std::int32_t regOpenSubKey(
        PlatformHandle parent, std::u16string_view subKey, std::uint32_t desiredAccess, PlatformHandle& key) override;
    // With null data and a size of 0 this reports the value's type and size. A two-byte value
    // gives 0 as status and 2 as size, after which a caller can allocate and ask again.
    std::int32_t regQueryValueEx(PlatformHandle key, std::u16string_view valueName, std::uint32_t& type,
        std::uint8_t* data, std::uint32_t& size) override;
    std::int32_t regSetValueEx(PlatformHandle key, std::u16string_view valueName, std::uint32_t type,
        const std::uint8_t* data, std::uint32_t size) override;
    std::int32_t regFlushKey(PlatformHandle key) override;
    std::int32_t regCloseKey(PlatformHandle key) override;
    // `nameLength` goes in as the buffer's capacity and comes out as the name's length without its
    // terminator, so it must be set again before each index. The end of the list is
    // ERROR_NO_MORE_ITEMS.
    std::int32_t regEnumKeyEx(PlatformHandle key, std::uint32_t index, char16_t* name, std::uint32_t& nameLength) override;
    std::optional<NtStatus> ntQueryValueKeyPartial(PlatformHandle key, std::u16string_view valueName,
        std::span<std::uint8_t> buffer, std::uint32_t& resultLength) override;
    std::uint32_t getModuleFileName(char16_t* buffer, std::uint32_t capacity) override;
    std::optional<std::u16string> knownFolderPath(KnownFolder folder) override;
    SignatureVerdict verifyFileSignature(PlatformHandle file, std::u16string_view finalPath) override;
    bool generateRandom(std::span<std::uint8_t> bytes) override;
    bool waitNamedPipe(std::u16string_view name, std::uint32_t timeoutMilliseconds) override;
    PlatformHandle openPipeClient(std::u16string_view name) override;
    bool getNamedPipeServerProcessId(PlatformHandle pipe, std::uint32_t& processId) override;
    PlatformHandle createMutex(std::u16string_view name, std::u16string_view sddl) override;
    bool releaseMutex(PlatformHandle mutex) override;
    PlatformHandle createNamedEvent(std::u16string_view name, std::u16string_view sddl) override;
    PlatformHandle openNamedEvent(std::uint32_t desiredAccess, std::u16string_view name) override;
    bool setEvent(PlatformHandle event) override;
    PlatformHandle createEvent() override;
    // Buffer and OverlappedIo belong to the operation until it has completed or its cancellation
    // has been settled. Releasing either one earlier lets the system write into memory that is no
    // longer theirs.
    bool readFileOverlapped(PlatformHandle file, std::uint8_t* buffer, std::uint32_t size, OverlappedIo& io) override;
    bool writeFileOverlapped(PlatformHandle file, const std::uint8_t* data, std::uint32_t size, OverlappedIo& io) override;
    bool cancelIoEx(PlatformHandle file, OverlappedIo& io) override;
    bool getOverlappedResult(PlatformHandle file, OverlappedIo& io, std::uint32_t& transferred, bool wait) override;
    std::uint32_t waitForMultipleObjects(std::span<const PlatformHandle> handles, std::uint32_t timeoutMilliseconds) override;
    std::uint32_t waitForSingleObject(PlatformHandle handle, std::uint32_t timeoutMilliseconds) override;
    bool getProcessCreationTime(PlatformHandle process, std::uint64_t& creationTime) override;
    std::uint32_t queryFullProcessImageName(PlatformHandle process, char16_t* buffer, std::uint32_t capacity) override;
    // Three answers: no value means the query failed, otherwise the bool is the elevation. Testing
    // the optional as if it were the bool would call a process elevated that is not.
    std::optional<bool> queryTokenElevation(PlatformHandle token) override;
    SidQueryFailure queryTokenUserSid(PlatformHandle token, std::string& sid) override;
    std::uint64_t tickCountMillis() override;
    PlatformHandle registerEventSource(std::u16string_view sourceName) override;
    bool reportEvent(PlatformHandle source, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
        std::u16string_view text) override;
    bool deregisterEventSource(PlatformHandle source) override;
    std::int64_t currentTimeMillis() override;
    void sleepMillis(std::uint32_t milliseconds) override;
    bool getFileIdBothDirectoryInfo(PlatformHandle directory, bool restart, std::span<std::uint8_t> buffer) override;
    bool setFilePointer(PlatformHandle handle, std::int64_t offset) override;
    bool getFileStreamInfo(PlatformHandle handle, std::span<std::uint8_t> buffer) override;
    int lcMapStringInvariantLowercase(std::u16string_view source, char16_t* destination, int capacity) override;
    bool coCreateGuid(std::array<std::uint8_t, 16>& guid) override;
    int stringFromGuid2(const std::array<std::uint8_t, 16>& guid, char16_t* buffer, int capacity) override;
    PlatformHandle duplicatePrimaryToken(PlatformHandle token, std::uint32_t desiredAccess) override;
    bool createEnvironmentBlock(PlatformHandle token, std::u16string& block) override;
    bool createProcessWithToken(PlatformHandle token, std::uint32_t logonFlags, std::u16string_view applicationName,
        std::u16string_view commandLine, std::uint32_t creationFlags, std::u16string_view environment,
        std::u16string_view currentDirectory, ProcessInformation& information) override;
    bool createProcess(std::u16string_view applicationName, std::u16string_view commandLine,
        std::uint32_t creationFlags, std::u16string_view currentDirectory, ProcessInformation& information) override;
    // Returns the same object on each call, so the reference is valid for as long as this platform
    // object lives and must not outlast it.
    TaskScheduler& taskScheduler() override { return m_taskScheduler; }

private:
    Win32TaskScheduler m_taskScheduler;
};

}  // namespace palisor::helper::platform
