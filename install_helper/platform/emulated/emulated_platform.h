#pragma once

// EmulatedPlatform: the helper's Windows facilities on Linux, where quenlo is tested.
//
// Layout of the emulated machine below its root folder (the root should be owned by root and
// not writable by others, as the helper's own location would be on Windows):
//   <root>/C/...                   drive C: ("C:\Program Files\x" is <root>/C/Program Files/x);
//                                  every drive letter is an upper-case folder, all on one volume
//   <root>/.platform/registry/HKLM the registry (HKLM32: the 32-bit view): one folder per key, key names folded to lower case
//                                  (A-Z only), a "security" file with the key's SDDL and one
//                                  "v_<name>" file per value (4-byte type, then the data), each
//                                  written to a side file, flushed and renamed (a crash leaves the
//                                  old value or the new one); a new key is made as "t_<name>.<pid>"
//                                  with its descriptor and renamed into place
//   <root>/.platform/security/     descriptors stored for single files (by file identity), for the
//                                  cases mode bits cannot express
//   <root>/.platform/created-security/, user-security/<uid>/
//                                  descriptors given when an object was created (by root, or by that
//                                  uid, counted only for objects the uid owns), read back with what
//                                  mode bits and POSIX ACLs add
//   <root>/.platform/mutexes/      named mutexes: lock files held with flock (emulated_named_mutex.h)
//   <root>/.platform/tasks/        the Task Scheduler's tasks (emulated_task_scheduler.h)
//   <root>/.platform/trust/        the signature trust store: "*.ed25519pub" files of 32 bytes and
//                                  signatures/<sha256>.palisig; it counts only while it, that folder
//                                  and their files are owned by root and not writable by group or
//                                  others
//
// Folder listings report links, bind mounts and anything that is neither a file nor a folder
// (FIFOs, sockets, devices, which Windows folders cannot hold) with the reparse-point attribute,
// so nothing above the seam opens them as files. Names come back byte for byte, in the file
// system's order; bytes that are not UTF-8 become lone surrogates (U+DC80 to U+DCFF), as Windows
// can hold unpaired surrogates, and a name holding "\" or ":" fails the listing.
//
// Names compare case-insensitively for A to Z: a name that differs from an existing sibling only in
// case opens that sibling, and creating it fails as a collision. Final paths come from
// /proc/self/fd and map back to "\\?\X:\..."; anything outside the drives is refused.
// An object reached through a bind mount has the final path of the mount's source, as one reached
// through a junction has the path of the folder the junction leads to.
//
// SID mapping (descriptors derived from owner, mode bits and POSIX ACLs when none is stored):
//   uid 0 as owner          BUILTIN\Administrators  S-1-5-32-544
//   other uid N             S-1-22-1-N  (the Unix-user SIDs Samba uses)
//   gid G (gid 0 included)  S-1-22-2-G  (never a trusted writer)
//   "other" bits            Everyone    S-1-1-0
// Every derived DACL is protected (nothing on Linux is inherited), grants full access to
// LocalSystem and Administrators first (root bypasses permission checks), gives the owner
// READ_CONTROL | WRITE_DAC | FILE_WRITE_ATTRIBUTES (chmod, utimes) and, for a file, DELETE to every
// principal that may write the containing folder. rwx map to the file rights FR/FW/FX; on a folder
// w also grants FILE_DELETE_CHILD. TrustedInstaller and other Windows-only principals appear only
// in stored descriptors.
// Process tokens: euid 0 holds LocalSystem, Administrators, Authenticated Users and Everyone; any
// other euid holds its S-1-22-1 user SID, the S-1-22-2 SIDs of its groups, Users, Authenticated
// Users and Everyone.
//
// Share modes are kept between the handles of every process that uses this backend, for files and
// folders (emulated_share_modes.h: byte-range locks on one lock file per object identity in
// <root>/.platform/shares/, released when the handle closes or its process dies); a conflicting
// open answers STATUS_SHARING_VIOLATION (error 32). The locks are advisory: processes outside the
// helper are not stopped by them.
//
// Tests can plan faults at the durable calls and trace them (emulated_fault_plan.h).
//
// Signatures stand in for Authenticode with a detached signature kept in the root-owned trust
// store under the signed content's SHA-256, "signatures/<sha256>.palisig": "PALISIG1", the
// signer's UTF-8 name with a 4-byte little-endian length in front, and an Ed25519 signature over
// "palisor-emulated-authenticode-v1", that length, that name and the SHA-256 of the content. The
// check reads the content through the open handle and finds the signature by that digest, never
// beside the file: like an embedded Authenticode signature, it travels with the bytes, so a byte
// copy of a signed executable (out of a ZIP, or the stable recovery endpoint's copy) verifies as
// the original does, and nobody but root can add one. Trust and signer name come from that one
// check; a missing or bad signature is "not trusted". One signature per content: signing the same
// bytes again replaces it.
//
// Processes: a token carries its user's uid. The caller-token start forks, takes on the token
// user's groups, gid and uid (the groups of its passwd entry), moves into the working folder and
// runs the executable (the host file its Windows path maps to) with argv holding only the command
// line text and the environment block; createEnvironmentBlock builds that block from the user's
// passwd entry only (HOME, USER, LOGNAME, SHELL, PATH). The plain start uses posix_spawn with the
// helper's environment. No descriptor of the helper reaches a started program. Started programs
// are not waited for (they stay the helper's children until it ends).
//
// Not thread-safe, like the helper that uses it.

#include "install_helper/common/ed25519.h"
#include "install_helper/platform/emulated/emulated_fault_plan.h"
#include "install_helper/platform/emulated/emulated_task_scheduler.h"
#include "install_helper/platform/helper_platform.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace palisor::helper::platform {

// Child processes of a test leave their durable steps where the test can read their order: while
// "<root>/.platform/durable.log" exists, each durable call, registry value write (with its bytes)
// and task start is appended to it as one "<pid> <what>" line; a file write of at most 4096 bytes
// of text (a document of the portable store, say) carries its bytes after the path.
void AppendDurableLog(const std::string& root, const std::string& line);

class EmulatedPlatform final : public HelperPlatform {
public:
    // Creates the drive C, the registry with HKLM\SOFTWARE and the trust store below `root` when
    // missing. `root` must be an absolute host path.
    explicit EmulatedPlatform(std::string root);
    ~EmulatedPlatform() override;

    const std::string& root() const { return m_root; }

    // The host path a Windows drive path maps to, without touching the file system (no case
    // folding, no links). Throws std::invalid_argument for anything that is not a drive path.
    std::string hostPath(std::u16string_view windowsPath) const;

    // --- configuration and test hooks ----------------------------------------------------------
    void setModulePath(std::u16string path) { m_modulePath = std::move(path); }
    void setKnownFolder(KnownFolder folder, std::optional<std::u16string> path);
    void setClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }
    void setSleep(std::function<void(std::uint32_t)> sleep) { m_sleep = std::move(sleep); }
    // Consulted before every rename attempt; a status replaces the attempt's result.
    void setRenameFault(std::function<std::optional<NtStatus>(std::uint32_t informationClass)> fault)
    {
        m_renameFault = std::move(fault);
    }
    // Every emulated drive sits on one volume; a test that needs another one answers its serial
    // here for the objects at the host paths it chooses (nullopt keeps the real one).
    void setVolumeSerialHook(std::function<std::optional<std::uint64_t>(const std::string& hostPath)> hook)
    {
        m_volumeSerialHook = std::move(hook);
    }
    // LocalAppData, unless setKnownFolder names another: "C:\Users\<passwd name>\AppData\Local"
    // (root's: "C:\Windows\System32\config\systemprofile\AppData\Local"); KF_FLAG_CREATE makes the
    // missing folders, the user's own levels with mode 0700. A root test makes them for another
    // uid, owned by it, with provisionLocalAppData. Accounts: LookupAccountSidW answers the passwd
    // (or group) name of an S-1-22 SID with kEmulatedMachineName as its domain.
    static constexpr const char* kEmulatedMachineName = "PALISOR-EMU";
    bool provisionLocalAppData(uid_t uid);
    static std::optional<std::u16string> localAppDataPathOf(uid_t uid);
    // Stores a descriptor for the object at a host path (it follows the object, not the name).
    void setStoredFileSecurity(const std::string& hostPath, std::string_view sddl);
    // `view` KEY_WOW64_32KEY addresses the 32-bit view.
    void setRegistryKeySecurity(RegistryHive hive, std::u16string_view subKey, std::string_view sddl, std::uint32_t view = 0);
    // Installs a trusted signer's 32-byte Ed25519 public key.
    void addTrustedSigner(std::string_view name, std::span<const std::uint8_t, 32> publicKey);
    // Registry values written so far (every RegSetValueExW that reached the store).
    std::uint64_t registryWriteCount() const { return m_registryWrites; }
    std::size_t openHandleCount() const { return m_objects.size() + m_listings.size(); }
    // Replaces the tick count (tests of the connection loop).
    void setTickCount(std::function<std::uint64_t()> ticks) { m_ticks = std::move(ticks); }
    // Every event reported through this instance, in order; with `unavailable` the event source
    // cannot be registered, as when the event log service is down.
    struct RecordedEvent {
        std::string source;
        std::uint16_t type;
        std::uint16_t category;
        std::uint32_t eventId;
        std::string text;
    };
    const std::vector<RecordedEvent>& recordedEvents() const { return m_events; }
    // The ids alone, in order, for tests that compare event sequences.
    std::vector<std::uint32_t> recordedEventIds() const
    {
        std::vector<std::uint32_t> ids;
        for (const RecordedEvent& event : m_events)
            ids.push_back(event.eventId);
        return ids;
    }
    void setEventLogUnavailable(bool unavailable) { m_eventLogUnavailable = unavailable; }
    // The fault plan consulted at every durable call (not owned; nullptr for none).
    void setFaultPlan(EmulatedFaultPlan* plan) { m_faultPlan = plan; }
    EmulatedFaultPlan* faultPlan() const { return m_faultPlan; }
    // fsync and syncfs calls this process has made through any instance (benchmarks).
    static std::uint64_t HostSyncCount();
    // The time those calls took, in nanoseconds.
    static std::uint64_t HostSyncNanoseconds();

    // The server side of an emulated named pipe, for test programs that play the updater plug-in:
    // a listening abstract Unix socket (errno set on failure, -1 returned). Accepted connections are
    // the pipe instances.
    static int ListenPipe(std::u16string_view name);
    // The process start identity (the 64-bit value that stands for the creation FILETIME): derived
    // from /proc/<pid>/stat's start time and the boot id, so every reader computes the same value;
    // 0 when it cannot be read. Never above 2^63 - 1, never 0 for a live process.
    static std::uint64_t ProcessStartIdentity(int pid);

    // The detached signature for `content` signed by `signerName` (UTF-8) with the signer's 32-byte
    // Ed25519 seed. Build and test tool.
    static std::string SignatureSidecar(std::string_view content, std::string_view signerName,
        const palisor::runtime::internal::Ed25519Seed& seed);
    // Signs `content`: stores its signature in the trust store (where signatureEntryPath says).
    void addSignature(std::string_view content, std::string_view signerName,
        const palisor::runtime::internal::Ed25519Seed& seed);
    std::string signatureEntryPath(std::string_view content) const;

    // --- HelperPlatform ----------------------------------------------------------------------
    void setLastError(std::uint32_t code) override;
    std::uint32_t getLastError() override;
    bool closeHandle(PlatformHandle handle) override;
    bool duplicateHandle(PlatformHandle source, PlatformHandle& duplicate) override;
    PlatformHandle createFile(std::u16string_view path, std::uint32_t desiredAccess, std::uint32_t shareMode,
        std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) override;
    std::optional<NtStatus> ntCreateFile(PlatformHandle& handle, std::uint32_t desiredAccess,
        PlatformHandle rootDirectory, std::u16string_view objectName, std::uint32_t fileAttributes,
        std::uint32_t shareAccess, std::uint32_t createDisposition, std::uint32_t createOptions,
        std::u16string_view securityDescriptorSddl) override;
    std::optional<std::uint32_t> rtlNtStatusToDosError(NtStatus status) override;
    std::optional<NtStatus> ntSetInformationFile(
        PlatformHandle handle, std::span<std::uint8_t> information, std::uint32_t informationClass) override;
    bool getFileIdInfo(PlatformHandle handle, FileIdInfo& info) override;
    bool getFileStandardInfo(PlatformHandle handle, FileStandardInfo& info) override;
    bool getFileAttributeTagInfo(PlatformHandle handle, FileAttributeTagInfo& info) override;
    bool getFileInformationByHandle(PlatformHandle handle, ByHandleFileInformation& info) override;
    std::uint32_t getFinalPathNameByHandle(PlatformHandle handle, char16_t* buffer, std::uint32_t capacity) override;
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
    bool flushFileBuffersBatch(const PlatformHandle* handles, std::size_t count) override;
    bool setFileDispositionInfoEx(PlatformHandle handle, std::uint32_t flags) override;
    bool setFileDispositionInfo(PlatformHandle handle, bool deleteFile) override;
    std::optional<SecurityDescriptor> getSecurityInfo(PlatformHandle handle, bool registryKey) override;
    std::optional<SecurityDescriptor> getNamedFileSecurityInfo(std::u16string_view path) override;
    PlatformHandle openProcess(std::uint32_t desiredAccess, std::uint32_t processId) override;
    PlatformHandle currentProcess() override;
    std::uint32_t currentProcessId() override;
    std::uint32_t getProcessId(PlatformHandle process) override;
    PlatformHandle openProcessToken(PlatformHandle process, std::uint32_t desiredAccess) override;
    PlatformHandle duplicateImpersonationToken(PlatformHandle token) override;
    std::optional<std::uint32_t> accessCheckMaximumAllowed(const SecurityDescriptor& descriptor,
        PlatformHandle token, const GenericMapping& mapping, std::uint32_t privilegeSetBytes) override;
    bool securityDescriptorFromSddl(std::u16string_view sddl) override;
    // SIDs, accounts, LocalAppData: emulated_sid_calls.cpp.
    bool convertStringSidToSid(std::u16string_view text, std::vector<std::uint8_t>& sid) override;
    bool convertSidToStringSid(std::span<const std::uint8_t> sid, std::u16string& text) override;
    bool isValidSid(std::span<const std::uint8_t> sid) override;
    std::uint32_t getLengthSid(std::span<const std::uint8_t> sid) override;
    bool copySid(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source) override;
    bool equalSid(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right) override;
    bool createLocalSystemSid(std::uint8_t* buffer, std::uint32_t& size) override;
    bool getTokenUserSid(PlatformHandle token, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& returned) override;
    bool lookupAccountSid(std::span<const std::uint8_t> sid, char16_t* name, std::uint32_t& nameLength, char16_t* domain,
        std::uint32_t& domainLength) override;
    std::optional<std::u16string> knownFolderPathWithFlags(KnownFolder folder, std::uint32_t flags) override;
    std::int32_t regCreateKeyEx(RegistryHive hive, std::u16string_view subKey, std::uint32_t options,
        std::uint32_t desiredAccess, std::u16string_view sddl, PlatformHandle& key,
        std::uint32_t& disposition) override;
    std::int32_t regOpenKeyEx(
        RegistryHive hive, std::u16string_view subKey, std::uint32_t desiredAccess, PlatformHandle& key) override;
    std::int32_t regCreateSubKey(PlatformHandle parent, std::u16string_view subKey, std::uint32_t options,
        std::uint32_t desiredAccess, std::u16string_view sddl, PlatformHandle& key, std::uint32_t& disposition) override;
    std::int32_t regOpenSubKey(
        PlatformHandle parent, std::u16string_view subKey, std::uint32_t desiredAccess, PlatformHandle& key) override;
    std::int32_t regQueryValueEx(PlatformHandle key, std::u16string_view valueName, std::uint32_t& type,
        std::uint8_t* data, std::uint32_t& size) override;
    std::int32_t regSetValueEx(PlatformHandle key, std::u16string_view valueName, std::uint32_t type,
        const std::uint8_t* data, std::uint32_t size) override;
    std::int32_t regFlushKey(PlatformHandle key) override;
    std::int32_t regCloseKey(PlatformHandle key) override;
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
    bool readFileOverlapped(PlatformHandle file, std::uint8_t* buffer, std::uint32_t size, OverlappedIo& io) override;
    bool writeFileOverlapped(PlatformHandle file, const std::uint8_t* data, std::uint32_t size, OverlappedIo& io) override;
    bool cancelIoEx(PlatformHandle file, OverlappedIo& io) override;
    bool getOverlappedResult(PlatformHandle file, OverlappedIo& io, std::uint32_t& transferred, bool wait) override;
    std::uint32_t waitForMultipleObjects(std::span<const PlatformHandle> handles, std::uint32_t timeoutMilliseconds) override;
    std::uint32_t waitForSingleObject(PlatformHandle handle, std::uint32_t timeoutMilliseconds) override;
    bool getProcessCreationTime(PlatformHandle process, std::uint64_t& creationTime) override;
    std::uint32_t queryFullProcessImageName(PlatformHandle process, char16_t* buffer, std::uint32_t capacity) override;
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
    TaskScheduler& taskScheduler() override { return *m_taskScheduler; }
    // The same object, with its test hooks (emulated_task_scheduler.h).
    EmulatedTaskScheduler& emulatedTaskScheduler() { return *m_taskScheduler; }

    struct Object;

private:
    PlatformHandle insert(Object object);
    Object* find(PlatformHandle handle);
    int openResolved(std::u16string_view windowsPath, bool followFinal, std::uint32_t& error,
        std::string* missingParent, std::string* missingName);
    std::optional<std::string> hostPathOfFd(int fd) const;
    std::optional<SecurityDescriptor> fileSecurity(int fd);
    std::string registryHiveDirectory(RegistryHive hive, std::uint32_t desiredAccess) const;
    std::optional<std::string> registryKeyDirectory(
        RegistryHive hive, std::u16string_view subKey, std::uint32_t desiredAccess = 0) const;
    static std::optional<std::string> registryKeyDirectoryBelow(const std::string& base, std::u16string_view subKey);
    std::int32_t createKeyBelow(const std::string& base, std::u16string_view subKey, std::uint32_t desiredAccess,
        std::u16string_view sddl, PlatformHandle& key, std::uint32_t& disposition);
    std::int32_t openKeyDirectory(const std::string& directory, std::uint32_t desiredAccess, PlatformHandle& key);
    std::vector<std::string> tokenSidsOfCurrentProcess() const;
    PlatformHandle objectFromPathFd(int pathFd, std::uint32_t desiredAccess, std::uint32_t shareAccess,
        bool directorySemantics, std::uint32_t& error);
    std::optional<std::string> windowsPathOfHost(const std::string& host) const;
    EmulatedFaultPlan::Verdict durableCall(DurableCallKind kind, int fd, std::string_view name = {},
        int destinationFd = -1, std::string_view destinationName = {}, std::string_view loggedBytes = {});
    bool flushCreateMetadata(Object& object);

    std::string m_root;
    int m_rootFd = -1;
    std::map<PlatformHandle, Object*> m_objects;
    PlatformHandle m_nextHandle = 0x100;
    std::u16string m_modulePath;
    std::map<KnownFolder, std::optional<std::u16string>> m_knownFolders;
    std::function<std::int64_t()> m_clock;
    std::function<void(std::uint32_t)> m_sleep;
    std::function<std::optional<NtStatus>(std::uint32_t)> m_renameFault;
    std::function<std::optional<std::uint64_t>(const std::string&)> m_volumeSerialHook;
    EmulatedFaultPlan* m_faultPlan = nullptr;
    std::uint64_t m_registryWrites = 0;
    std::function<std::uint64_t()> m_ticks;
    std::vector<RecordedEvent> m_events;
    bool m_eventLogUnavailable = false;
    // Open folder listings: the names read at FindFirstFileW and the next one to hand out.
    struct Listing {
        std::vector<FindData> names;
        std::size_t next = 0;
    };
    std::map<PlatformHandle, Listing> m_listings;
    int m_connectedPipe = -1;
    std::u16string m_connectedPipeName;
    std::unique_ptr<EmulatedTaskScheduler> m_taskScheduler;

    bool startTransfer(PlatformHandle file, std::uint8_t* buffer, std::uint32_t size, OverlappedIo& io, bool write);
};

}  // namespace palisor::helper::platform
