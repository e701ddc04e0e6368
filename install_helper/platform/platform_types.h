#pragma once

// Values that cross the helper's platform seam. They carry Windows meanings (handles, NTSTATUS,
// Win32 error codes, access masks, SIDs as text) on every backend, so that the logic above the
// seam is one Windows program whether it runs on Windows or on the Linux emulation.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper::platform {

// A kernel handle value (HANDLE on Windows, a table slot in the emulation).
using PlatformHandle = std::uintptr_t;
inline constexpr PlatformHandle kInvalidHandleValue = ~PlatformHandle{0};
inline constexpr PlatformHandle kNullHandle = 0;

using NtStatus = std::int32_t;
inline constexpr NtStatus kStatusSuccess = 0;
inline constexpr NtStatus kStatusAccessDenied = static_cast<NtStatus>(0xC0000022u);
inline constexpr NtStatus kStatusObjectNameInvalid = static_cast<NtStatus>(0xC0000033u);
inline constexpr NtStatus kStatusObjectNameNotFound = static_cast<NtStatus>(0xC0000034u);
inline constexpr NtStatus kStatusObjectNameCollision = static_cast<NtStatus>(0xC0000035u);
inline constexpr NtStatus kStatusObjectPathNotFound = static_cast<NtStatus>(0xC000003Au);
inline constexpr NtStatus kStatusSharingViolation = static_cast<NtStatus>(0xC0000043u);
inline constexpr NtStatus kStatusNotADirectory = static_cast<NtStatus>(0xC0000103u);
inline constexpr NtStatus kStatusFileIsADirectory = static_cast<NtStatus>(0xC00000BAu);
inline constexpr NtStatus kStatusInvalidParameter = static_cast<NtStatus>(0xC000000Du);
inline constexpr NtStatus kStatusNotSupported = static_cast<NtStatus>(0xC00000BBu);
inline constexpr NtStatus kStatusDirectoryNotEmpty = static_cast<NtStatus>(0xC0000101u);
inline constexpr NtStatus kStatusStoppedOnSymlink = static_cast<NtStatus>(0x8000002Du);
inline constexpr NtStatus kStatusUnsuccessful = static_cast<NtStatus>(0xC0000001u);
inline constexpr NtStatus kStatusBufferOverflow = static_cast<NtStatus>(0x80000005u);
inline constexpr NtStatus kStatusBufferTooSmall = static_cast<NtStatus>(0xC0000023u);

// Win32 error codes the helper names.
namespace win32_error {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kInvalidFunction = 1;
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kInvalidHandle = 6;
inline constexpr std::uint32_t kNotEnoughMemory = 8;
inline constexpr std::uint32_t kNoMoreFiles = 18;
inline constexpr std::uint32_t kSharingViolation = 32;
inline constexpr std::uint32_t kLockViolation = 33;
inline constexpr std::uint32_t kNotSupported = 50;
inline constexpr std::uint32_t kFileExists = 80;
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kInsufficientBuffer = 122;
inline constexpr std::uint32_t kInvalidName = 123;
inline constexpr std::uint32_t kProcNotFound = 127;
inline constexpr std::uint32_t kDirNotEmpty = 145;
inline constexpr std::uint32_t kAlreadyExists = 183;
inline constexpr std::uint32_t kFilenameExcedRange = 206;
inline constexpr std::uint32_t kMoreData = 234;
inline constexpr std::uint32_t kNoMoreItems = 259;
inline constexpr std::uint32_t kCantAccessFile = 1920;
inline constexpr std::uint32_t kReparseTagInvalid = 4393;
inline constexpr std::uint32_t kReparseTagMismatch = 4394;
inline constexpr std::uint32_t kBrokenPipe = 109;
inline constexpr std::uint32_t kSemTimeout = 121;
inline constexpr std::uint32_t kPipeBusy = 231;
inline constexpr std::uint32_t kNoData = 232;
inline constexpr std::uint32_t kPipeNotConnected = 233;
inline constexpr std::uint32_t kOperationAborted = 995;
inline constexpr std::uint32_t kIoIncomplete = 996;
inline constexpr std::uint32_t kIoPending = 997;
inline constexpr std::uint32_t kNotFound = 1168;
inline constexpr std::uint32_t kNoneMapped = 1332;
inline constexpr std::uint32_t kInvalidSid = 1337;
}  // namespace win32_error

// WaitForSingleObject / WaitForMultipleObjects results and the infinite timeout.
namespace wait {
inline constexpr std::uint32_t kObject0 = 0;
inline constexpr std::uint32_t kAbandoned = 0x80;
inline constexpr std::uint32_t kTimeout = 258;
inline constexpr std::uint32_t kFailed = 0xFFFFFFFF;
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
}  // namespace wait

// One overlapped ReadFile/WriteFile in flight: the event it signals and the backend's OVERLAPPED
// record, which must stay where it is until the transfer has settled.
struct OverlappedIo {
    PlatformHandle event = kNullHandle;
    alignas(8) std::array<std::uint8_t, 64> native{};
};

// PROCESS_INFORMATION of a started process: both handles belong to the caller.
struct ProcessInformation {
    PlatformHandle process = kNullHandle;
    PlatformHandle thread = kNullHandle;
    std::uint32_t processId = 0;
};

// Which step of a token user query failed (GetTokenInformation size, read, ConvertSidToStringSidW).
enum class SidQueryFailure { None, Size, Read, Conversion };

// Event log entry types.
namespace event_type {
inline constexpr std::uint16_t kError = 1;
inline constexpr std::uint16_t kInformation = 4;
}  // namespace event_type

// The two namespaces of a kernel object name.
inline constexpr std::string_view kGlobalObjectPrefix = "Global\\";
inline constexpr std::string_view kLocalObjectPrefix = "Local\\";

// Access rights.
namespace access {
inline constexpr std::uint32_t kFileReadData = 0x1;  // also FILE_LIST_DIRECTORY
inline constexpr std::uint32_t kFileWriteData = 0x2;
inline constexpr std::uint32_t kFileAppendData = 0x4;
inline constexpr std::uint32_t kFileReadEa = 0x8;
inline constexpr std::uint32_t kFileWriteEa = 0x10;
inline constexpr std::uint32_t kFileExecute = 0x20;
inline constexpr std::uint32_t kFileDeleteChild = 0x40;
inline constexpr std::uint32_t kFileReadAttributes = 0x80;
inline constexpr std::uint32_t kFileWriteAttributes = 0x100;
inline constexpr std::uint32_t kDelete = 0x10000;
inline constexpr std::uint32_t kReadControl = 0x20000;
inline constexpr std::uint32_t kWriteDac = 0x40000;
inline constexpr std::uint32_t kWriteOwner = 0x80000;
inline constexpr std::uint32_t kSynchronize = 0x100000;
inline constexpr std::uint32_t kMaximumAllowed = 0x2000000;
inline constexpr std::uint32_t kGenericAll = 0x10000000;
inline constexpr std::uint32_t kGenericExecute = 0x20000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kGenericRead = 0x80000000;
// A file opened to read its bytes and attributes.
inline constexpr std::uint32_t kFileReadContent = kGenericRead | kSynchronize | kFileReadAttributes;
// A lock file held open for reading, writing and deleting.
inline constexpr std::uint32_t kLockFileAccess = kGenericRead | kGenericWrite | kDelete | kSynchronize;

inline constexpr std::uint32_t kProcessQueryLimitedInformation = 0x1000;
inline constexpr std::uint32_t kTokenAssignPrimary = 0x1;
inline constexpr std::uint32_t kTokenDuplicate = 0x2;
inline constexpr std::uint32_t kTokenQuery = 0x8;

inline constexpr std::uint32_t kKeyQueryValue = 0x1;
inline constexpr std::uint32_t kKeySetValue = 0x2;
inline constexpr std::uint32_t kKeyCreateSubKey = 0x4;
inline constexpr std::uint32_t kKeyEnumerateSubKeys = 0x8;
inline constexpr std::uint32_t kKeyNotify = 0x10;
inline constexpr std::uint32_t kKeyCreateLink = 0x20;
inline constexpr std::uint32_t kKeyWow6464Key = 0x100;
inline constexpr std::uint32_t kKeyWow6432Key = 0x200;
inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kKeyWrite = 0x20006;
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;
inline constexpr std::uint32_t kMutexAllAccess = 0x1F0001;
}  // namespace access

// GENERIC_* to specific rights of one object class.
struct GenericMapping {
    std::uint32_t read;
    std::uint32_t write;
    std::uint32_t execute;
    std::uint32_t all;
};
inline constexpr GenericMapping kFileGenericMapping{0x120089, 0x120116, 0x1200A0, 0x1F01FF};
inline constexpr GenericMapping kKeyGenericMapping{0x20019, 0x20006, 0x20019, 0xF003F};
inline constexpr GenericMapping kMutexGenericMapping{0x20001, 0x20000, 0x120000, 0x1F0001};

// File attributes and the CreateFileW / NtCreateFile vocabulary.
namespace file {
inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeHidden = 0x2;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeNormal = 0x80;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;

inline constexpr std::uint32_t kShareRead = 0x1;
inline constexpr std::uint32_t kShareWrite = 0x2;
inline constexpr std::uint32_t kShareDelete = 0x4;
inline constexpr std::uint32_t kShareAll = kShareRead | kShareWrite | kShareDelete;

// CreateFileW dispositions.
inline constexpr std::uint32_t kCreateNew = 1;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kOpenAlways = 4;

// CreateFileW flags.
inline constexpr std::uint32_t kFlagWriteThrough = 0x80000000;
inline constexpr std::uint32_t kFlagBackupSemantics = 0x02000000;
inline constexpr std::uint32_t kFlagOpenReparsePoint = 0x00200000;
// A folder opened as itself: backup semantics, a reparse point not followed.
inline constexpr std::uint32_t kFlagsFolderNotFollowed = kFlagBackupSemantics | kFlagOpenReparsePoint;

// NtCreateFile dispositions.
inline constexpr std::uint32_t kNtFileSupersede = 0;
inline constexpr std::uint32_t kNtFileOpen = 1;
inline constexpr std::uint32_t kNtFileCreate = 2;
inline constexpr std::uint32_t kNtFileOpenIf = 3;
inline constexpr std::uint32_t kNtFileOverwrite = 4;
inline constexpr std::uint32_t kNtFileOverwriteIf = 5;

// NtCreateFile options.
inline constexpr std::uint32_t kNtDirectoryFile = 0x1;
inline constexpr std::uint32_t kNtWriteThrough = 0x2;
inline constexpr std::uint32_t kNtSynchronousIoNonAlert = 0x20;
inline constexpr std::uint32_t kNtNonDirectoryFile = 0x40;
inline constexpr std::uint32_t kNtOpenReparsePoint = 0x00200000;
inline constexpr std::uint32_t kNtSynchronousFolder = kNtDirectoryFile | kNtSynchronousIoNonAlert;
inline constexpr std::uint32_t kNtSynchronousFile = kNtNonDirectoryFile | kNtSynchronousIoNonAlert;
inline constexpr std::uint32_t kNtSynchronousWriteThroughFile = kNtSynchronousFile | kNtWriteThrough;

// NtSetInformationFile classes.
inline constexpr std::uint32_t kFileRenameInformation = 10;
inline constexpr std::uint32_t kFileRenameInformationEx = 65;
}  // namespace file

struct FileIdInfo {
    std::uint64_t volumeSerialNumber = 0;
    std::array<std::uint8_t, 16> fileId{};
};

struct FileStandardInfo {
    std::int64_t allocationSize = 0;
    std::int64_t endOfFile = 0;
    std::uint32_t numberOfLinks = 0;
    bool deletePending = false;
    bool directory = false;
};

struct FileAttributeTagInfo {
    std::uint32_t fileAttributes = 0;
    std::uint32_t reparseTag = 0;
};

// One name of a folder listing (WIN32_FIND_DATAW, the parts the helper reads). The name is the raw
// UTF-16 text the file system holds, unpaired surrogates included.
struct FindData {
    std::uint32_t fileAttributes = 0;
    std::uint64_t fileSize = 0;
    std::u16string fileName;
};
inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFF;

// BY_HANDLE_FILE_INFORMATION, the parts the helper reads.
struct ByHandleFileInformation {
    std::uint32_t fileAttributes = 0;
    std::uint32_t volumeSerialNumber = 0;
    std::uint32_t fileSizeHigh = 0;
    std::uint32_t fileSizeLow = 0;
    std::uint32_t numberOfLinks = 0;
    std::uint64_t fileIndex = 0;
};

// One ACE as read from a DACL. Types and flags are the Windows values.
namespace ace {
inline constexpr std::uint8_t kAccessAllowed = 0x0;
inline constexpr std::uint8_t kAccessDenied = 0x1;
inline constexpr std::uint8_t kAccessAllowedObject = 0x5;
inline constexpr std::uint8_t kAccessAllowedCallback = 0x9;

inline constexpr std::uint8_t kObjectInherit = 0x1;
inline constexpr std::uint8_t kContainerInherit = 0x2;
inline constexpr std::uint8_t kNoPropagateInherit = 0x4;
inline constexpr std::uint8_t kInheritOnly = 0x8;
inline constexpr std::uint8_t kInherited = 0x10;
}  // namespace ace

struct AccessControlEntry {
    std::uint8_t type = ace::kAccessAllowed;
    std::uint8_t flags = 0;
    std::uint32_t mask = 0;
    std::string sid;  // "S-1-..." text form

    friend bool operator==(const AccessControlEntry&, const AccessControlEntry&) = default;
};

inline constexpr std::uint16_t kSeDaclPresent = 0x0004;
inline constexpr std::uint16_t kSeDaclAutoInherited = 0x0400;
inline constexpr std::uint16_t kSeDaclProtected = 0x1000;
inline constexpr std::uint16_t kSeSelfRelative = 0x8000;

// A security descriptor as the checks read it. An absent optional means the part could not be
// read (an owner, the control word, an ACE); `dacl` is absent when the descriptor has no DACL.
// `native` keeps the backend's own form (the self-relative bytes on Windows) for access checks.
struct SecurityDescriptor {
    std::optional<std::string> owner;
    std::optional<std::string> group;
    std::optional<std::uint16_t> control;
    std::optional<std::vector<std::optional<AccessControlEntry>>> dacl;
    std::vector<std::uint8_t> native;
};

// Well-known SIDs the helper names.
namespace sid {
inline constexpr const char* kLocalSystem = "S-1-5-18";
inline constexpr const char* kAdministrators = "S-1-5-32-544";
inline constexpr const char* kUsers = "S-1-5-32-545";
inline constexpr const char* kAuthenticatedUsers = "S-1-5-11";
inline constexpr const char* kEveryone = "S-1-1-0";
inline constexpr const char* kTrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
}  // namespace sid

enum class KnownFolder { ProgramFiles, ProgramFilesX86, Windows, LocalAppData };
inline constexpr std::uint32_t kKnownFolderFlagCreate = 0x8000;

enum class RegistryHive { LocalMachine, CurrentUser };

namespace registry {
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kOptionNonVolatile = 0;
inline constexpr std::uint32_t kCreatedNewKey = 1;
inline constexpr std::uint32_t kOpenedExistingKey = 2;
}  // namespace registry

// The result of one signature verification of an open file: whether the platform trusts the
// signature and, from that same verification, the signer's simple display name (empty when there
// is no trusted signer). A bad or missing signature is `trusted == false`, never an error.
struct SignatureVerdict {
    bool trusted = false;
    std::u16string signerName;
};

}  // namespace palisor::helper::platform
