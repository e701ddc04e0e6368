/*
 * Answers the helper's Win32 and NT calls with Linux system calls over a directory tree:
 * single-letter folders are drives, and ".platform" holds the registry, descriptors, signatures,
 * locks and logs. A handle is a number that leads to an Object record; calls look it up, check its
 * kind and act through its descriptor. Paths are walked below the root by openResolved, and
 * objectFromPathFd turns the result into a handle. File calls leave their Win32 code in a
 * thread-local variable, while registry and NT calls return a status. Creates, writes, flushes,
 * renames and deletes through handles ask the fault plan first and report back on success.
 */
#include "install_helper/platform/emulated/emulated_platform.h"

#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/platform/emulated/emulated_directory_listing.h"
#include "install_helper/platform/emulated/emulated_named_event.h"
#include "install_helper/platform/emulated/emulated_named_mutex.h"
#include "install_helper/platform/emulated/emulated_share_modes.h"
#include "install_helper/platform/security_descriptor.h"
#include "install_helper/platform/stream_info.h"

#include <unicode/uchar.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstddef>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace palisor::helper::platform {

using palisor::runtime::internal::Sha256;
using palisor::runtime::internal::Utf16ToUtf8;
using palisor::runtime::internal::Utf8ToUtf16;
using palisor::runtime::internal::UtfStatus;

// The kind decides which calls accept a handle and which fields of Object count. Event is the
// in-process event that a pipe transfer completes; NamedEvent is backed by a file that other
// processes can set, so the two are waited for in different ways.
enum class ObjectKind { File, Directory, Link, Volume, RegistryKey, Process, Token, Pipe, Event, EventSource, Mutex, NamedEvent };

// One record per handle. `fd` is owned and closed with the handle; `ioFd` and `ioBuffer` are
// borrowed from the pipe handle and the caller, and both must stay valid while `ioPending` is set.
struct EmulatedPlatform::Object {
    ObjectKind kind = ObjectKind::File;
    int fd = -1;
    // The rights fixed when the handle was made. Later calls such as delete, rename and registry
    // writes test this value and do not evaluate the object's descriptor again.
    std::uint32_t access = 0;
    // An EventSource handle keeps its source name in this field as well.
    std::string keyDirectory;          // registry keys
    std::vector<std::string> sids;     // tokens
    pid_t pid = 0;                     // processes
    bool mutexOwned = false;           // mutexes: this handle took it and has not released it
    uid_t tokenUid = 0;                // tokens: the user the SIDs stand for
    // Events: the signalled state and the overlapped transfer bound to the event, if any.
    bool signalled = false;
    bool ioPending = false;
    bool ioWrite = false;
    int ioFd = -1;
    std::uint8_t* ioBuffer = nullptr;
    std::uint32_t ioSize = 0;
    std::uint32_t ioTransferred = 0;
    std::uint32_t ioError = 0;
    // Files and folders: the share access this handle holds, and its listing once one started.
    ShareModeLock share;
    // The listing is a snapshot taken on the first directory query; `listingNext` is the index of
    // the first entry not yet handed out.
    bool listingStarted = false;
    std::vector<ListedEntry> listing;
    std::size_t listingNext = 0;
    // A create without write-through leaves its parent folder's entry and the backend's record of
    // its descriptor unflushed; the object's first flush makes them durable, as the create's own
    // flush of its metadata would.
    std::string unflushedParent;
    std::string unflushedBookkeeping;
};

namespace {

// Kept per thread, as GetLastError is, so a failure on one thread does not overwrite the code
// another thread is about to read.
thread_local std::uint32_t t_lastError = 0;
// Counted for the whole process, over all platform objects, and read through HostSyncCount and
// HostSyncNanoseconds; atomic because handles may be flushed on several threads.
std::atomic<std::uint64_t> g_hostSyncs{0};
std::atomic<std::uint64_t> g_hostSyncNanoseconds{0};

// The single place for fsync here, so that count and time stay complete; the syncfs calls
// elsewhere add to the counters themselves. The clock calls come after fsync, and callers read
// errno on failure.
int HostSync(int fd)
{
    ++g_hostSyncs;
    const auto start = std::chrono::steady_clock::now();
    const int result = fsync(fd);
    g_hostSyncNanoseconds += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    return result;
}

// An NTSTATUS that carries a Win32 code (FACILITY_NTWIN32), as injected failures of NT calls answer.
NtStatus NtStatusFromWin32(std::uint32_t code)
{
    // Code 5 becomes 0xC0070005. rtlNtStatusToDosError takes the low 16 bits out again, so an
    // injected code comes through the NT calls unchanged.
    return static_cast<NtStatus>(0xC0070000u | (code & 0xFFFFu));
}

// The magic opens a stored signature and is compared as eight bytes, so its length is part of the
// format. The context opens the signed message instead, which keeps a signature made by the same
// key over other data from matching.
constexpr const char* kSignatureMagic = "PALISIG1";
constexpr const char* kSignatureContext = "palisor-emulated-authenticode-v1";
constexpr std::size_t kSignatureBytes = 64;
// Any of these bits makes objectFromPathFd open the file for writing. Other rights, such as
// delete, leave it read-only on the host, so they do not fail on a file the user may not write.
constexpr std::uint32_t kWriteAccessBits = access::kGenericWrite | access::kGenericAll | access::kFileWriteData |
    access::kFileAppendData;

// Codes without a case become kInvalidFunction. Callers save errno before a close or another call
// that could change it and pass the saved value.
std::uint32_t ErrnoToWin32(int error)
{
    switch (error) {
    case ENOENT:
        return win32_error::kFileNotFound;
    case ENOTDIR:
        return win32_error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return win32_error::kAccessDenied;
    case EEXIST:
        return win32_error::kFileExists;
    case EBADF:
        return win32_error::kInvalidHandle;
    case ENOTEMPTY:
        return win32_error::kDirNotEmpty;
    case EBUSY:
        return win32_error::kSharingViolation;
    case ENAMETOOLONG:
        return win32_error::kFilenameExcedRange;
    case ELOOP:
        return win32_error::kCantAccessFile;
    case EINVAL:
        return win32_error::kInvalidParameter;
    case ENOMEM:
        return win32_error::kNotEnoughMemory;
    default:
        return win32_error::kInvalidFunction;
    }
}

// The NT counterpart of ErrnoToWin32 with fewer cases: ELOOP, ENAMETOOLONG and ENOMEM, which have
// their own Win32 code above, end as kStatusUnsuccessful here.
NtStatus ErrnoToNtStatus(int error)
{
    switch (error) {
    case ENOENT:
        return kStatusObjectNameNotFound;
    case ENOTDIR:
        return kStatusObjectPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return kStatusAccessDenied;
    case EEXIST:
        return kStatusObjectNameCollision;
    case ENOTEMPTY:
        return kStatusDirectoryNotEmpty;
    case EBUSY:
        return kStatusSharingViolation;
    case EINVAL:
        return kStatusInvalidParameter;
    default:
        return kStatusUnsuccessful;
    }
}

// The kernel itself refuses to leave `rootFd` or to follow a link, so a tree that changes during a
// walk cannot lead outside. Links therefore have to be resolved by the caller; with O_PATH and
// O_NOFOLLOW a link as last component is opened as itself. An empty `relative` means the root
// folder.
int OpenBeneath(int rootFd, const std::string& relative, int flags)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(syscall(SYS_openat2, rootFd, relative.empty() ? "." : relative.c_str(), &how, sizeof how));
}

// Throws on bad UTF-16. Calls that must answer with an error code use Utf16ToUtf8 directly
// instead.
std::string Utf8Of(std::u16string_view text)
{
    std::string out;
    if (Utf16ToUtf8(text, out) != UtfStatus::Ok)
        throw std::invalid_argument("path is not valid UTF-16");
    return out;
}

// Only A to Z change, so "Program Files" becomes "program files" while an accented letter keeps
// its case. UTF-8 bytes above 127 lie outside the range and stay intact.
std::string FoldAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Empty parts are dropped: "/a//b/" gives "a" and "b". Callers can therefore pass paths with
// leading or doubled slashes.
std::vector<std::string> SplitHost(const std::string& path)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '/') {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

// The reverse of SplitHost without a leading slash, as OpenBeneath wants a relative path; an empty
// list gives an empty text, which means the root there.
std::string JoinHost(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

// The existing entry of a folder whose name equals `name` ignoring the case of A to Z.
std::optional<std::string> FindEntry(int dirPathFd, const std::string& name)
{
    // The exact spelling is tried first: it saves reading the folder and wins where two entries
    // differ only in case. Otherwise the first match in directory order is taken.
    struct stat st {};
    if (fstatat(dirPathFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    // Opened again as "." because `dirPathFd` may be an O_PATH descriptor, which cannot be read,
    // and because the directory stream takes the new descriptor over.
    const int listFd = openat(dirPathFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return std::nullopt;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        // Closed by hand only when fdopendir failed; after success closedir does it.
        close(listFd);
        return std::nullopt;
    }
    std::optional<std::string> found;
    const std::string folded = FoldAscii(name);
    while (dirent* entry = readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != ".." && FoldAscii(entryName) == folded) {
            found = entryName;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Flushes by name, for things no handle is open on: `flags` says whether the path is a file or a
// folder.
bool SyncHostPath(const std::string& path, int flags)
{
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = HostSync(fd) == 0;
    close(fd);
    return ok;
}

// Without `durable` the rename still makes the file appear whole; its bytes reach the disk with the
// next flush that covers them.
bool WriteFileAtomicallyWith(const std::string& path, const std::string& bytes, bool durable)
{
    // The side name is fixed, so what an interrupted write left behind is truncated and used again
    // by the next write to the same path.
    const std::string side = path + ".next";
    const int fd = open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure. With `durable` the bytes are flushed before the rename,
    // so that after a crash the name does not stand for a file whose content never reached the
    // disk.
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && (!durable || HostSync(fd) == 0);
    ok = close(fd) == 0 && ok;
    if (!ok || rename(side.c_str(), path.c_str()) != 0) {
        unlink(side.c_str());
        return false;
    }
    // The rename itself is durable only once the folder is flushed: for ".../HKLM/security" that
    // is ".../HKLM". Its result is not looked at, because the new file is already in place.
    if (durable)
        SyncHostPath(path.substr(0, path.rfind('/')), O_RDONLY | O_DIRECTORY);
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes)
{
    return WriteFileAtomicallyWith(path, bytes, true);
}

// Missing, unreadable and oversized files all give nullopt, so callers need one check. Exactly
// `limit` bytes are still accepted, and a link as last component is not followed.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // The error test comes first, so a negative count is not converted to a huge size.
        if (n < 0 || out.size() + static_cast<std::size_t>(n) > limit) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return out;
}

// Root is shown as Administrators; another user gets a SID that carries its uid, for example
// "S-1-22-1-1000". UidOfSid is the way back.
std::string UserSid(uid_t uid)
{
    return uid == 0 ? std::string(sid::kAdministrators) : "S-1-22-1-" + std::to_string(uid);
}

std::string GroupSid(gid_t gid)
{
    return "S-1-22-2-" + std::to_string(gid);
}

// Turns three rwx bits into a file access mask. Write permission on a folder also gives the right
// to delete children, since on Linux the folder's write bit governs the removal of names.
std::uint32_t RightsOf(unsigned bits, bool directory)
{
    std::uint32_t rights = 0;
    if (bits & 4)
        rights |= 0x120089;
    if (bits & 2)
        rights |= 0x120116 | (directory ? access::kFileDeleteChild : 0);
    if (bits & 1)
        rights |= 0x1200A0;
    return rights;
}

struct PosixAclEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};

// The attribute is a 4-byte header followed by 8-byte entries, so 28 bytes hold three. It is read
// through /proc because `fd` may be an O_PATH descriptor, on which fgetxattr fails.
std::vector<PosixAclEntry> ReadPosixAcl(int fd)
{
    std::vector<PosixAclEntry> entries;
    char buffer[4096];
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = getxattr(procPath.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
    // No ACL, no support for ACLs and a failed read all give an empty list, and Principals then
    // uses the plain group bits.
    if (size < 4)
        return entries;
    for (ssize_t offset = 4; offset + 8 <= size; offset += 8) {
        PosixAclEntry entry{};
        std::memcpy(&entry.tag, buffer + offset, 2);
        std::memcpy(&entry.perm, buffer + offset + 2, 2);
        std::memcpy(&entry.id, buffer + offset + 4, 4);
        entries.push_back(entry);
    }
    return entries;
}

// Principals (SID, rwx bits) that mode bits and the POSIX ACL give access to.
std::vector<std::pair<std::string, unsigned>> Principals(const struct stat& st, int fd)
{
    std::vector<std::pair<std::string, unsigned>> out;
    // The owner has to stay the first entry: fileSecurity gives extra rights to index 0.
    out.emplace_back(UserSid(st.st_uid), (st.st_mode >> 6) & 7);
    const std::vector<PosixAclEntry> acl = ReadPosixAcl(fd);
    unsigned mask = 7;
    // The mask entry is looked up before the others because it limits named users and every group
    // entry: permission 7 under mask 5 counts as 5.
    for (const PosixAclEntry& e : acl)
        if (e.tag == 0x10)
            mask = e.perm & 7;
    // With an ACL the mode's group bits show the mask, not the owning group's rights, so the group
    // is then taken from its own ACL entry.
    if (acl.empty()) {
        out.emplace_back(GroupSid(st.st_gid), (st.st_mode >> 3) & 7);
    } else {
        for (const PosixAclEntry& e : acl) {
            if (e.tag == 0x02)
                out.emplace_back(UserSid(e.id), e.perm & mask);
            else if (e.tag == 0x04)
                out.emplace_back(GroupSid(st.st_gid), e.perm & mask);
            else if (e.tag == 0x08)
                out.emplace_back(GroupSid(e.id), e.perm & mask);
        }
    }
    out.emplace_back(sid::kEveryone, st.st_mode & 7);
    return out;
}


// The uid a descriptor's owner stands for on the host: Administrators and LocalSystem are root,
// S-1-22-1-N is uid N; anything else has none.
std::optional<uid_t> UidOfSid(const std::string& sidText)
{
    // Both SIDs lead to uid 0, so an owner written either way matches a root-owned object.
    if (sidText == sid::kAdministrators || sidText == sid::kLocalSystem)
        return 0;
    const std::string prefix = "S-1-22-1-";
    // At most ten digits are accepted, which keeps the sum below far from overflowing 64 bits; the
    // prefix without a number is refused.
    if (sidText.rfind(prefix, 0) != 0 || sidText.size() == prefix.size() || sidText.size() > prefix.size() + 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = prefix.size(); i < sidText.size(); ++i) {
        if (sidText[i] < '0' || sidText[i] > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(sidText[i] - '0');
    }
    // 4294967295 is excluded because, as a uid_t, it is the -1 that tells chown to leave the owner
    // alone.
    if (value > 0xFFFFFFFEu)
        return std::nullopt;
    return static_cast<uid_t>(value);
}

// rwx bits that the allow ACEs of `descriptor` give `principal`: its own ACEs, and those of the
// groups that hold every user (Users, Authenticated Users, Everyone); root is also covered by
// LocalSystem and Administrators.
unsigned CoveredBits(const SecurityDescriptor& descriptor, const std::string& principal, bool directory)
{
    unsigned bits = 0;
    // A descriptor without a DACL lets everybody in, so all three bits count as covered.
    if (!descriptor.dacl)
        return 7;
    const GenericMapping& mapping = kFileGenericMapping;
    for (const auto& entry : *descriptor.dacl) {
        // Entries that could not be read, deny entries and inherit-only entries add nothing, which
        // makes the result the sum of the allow entries alone.
        if (!entry || entry->type != ace::kAccessAllowed || (entry->flags & ace::kInheritOnly))
            continue;
        const bool applies = entry->sid == principal || entry->sid == sid::kUsers ||
            entry->sid == sid::kAuthenticatedUsers || entry->sid == sid::kEveryone ||
            (principal == sid::kAdministrators && entry->sid == sid::kLocalSystem);
        if (!applies)
            continue;
        // Generic rights are mapped first, so that an entry written as GA covers read, write and
        // execute alike.
        const std::uint32_t mask = MapGenericMask(entry->mask, mapping);
        if (mask & access::kFileReadData)
            bits |= 4;
        if (mask & access::kFileWriteData)
            bits |= 2;
        if (mask & access::kFileExecute)
            bits |= 1;
    }
    (void)directory;
    return bits;
}

// A create with a descriptor: the owner and the mode bits are set to what the descriptor allows,
// so that the host's own checks keep others out as the descriptor would.
void ApplyCreatedDescriptor(int fd, const SecurityDescriptor& descriptor, bool directory)
{
    // The /proc path works for the O_PATH descriptor of a new folder too, on which fchown and
    // fchmod fail.
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    std::optional<uid_t> owner = descriptor.owner ? UidOfSid(*descriptor.owner) : std::nullopt;
    // Only a change of owner needs chown, which normally takes root; the group is passed as -1 and
    // stays.
    if (owner && *owner != geteuid())
        if (chown(procPath.c_str(), *owner, static_cast<gid_t>(-1)) != 0)
            owner.reset();  // left to the readback, which then reports the real owner
    const std::string ownerSid = UserSid(owner ? *owner : geteuid());
    const unsigned ownerBits = CoveredBits(descriptor, ownerSid, directory);
    // A uid that stands for "some other user": it collects what the entries for Users,
    // Authenticated Users and Everyone give, and nothing meant for a particular account.
    const unsigned everyoneBits = CoveredBits(descriptor, "S-1-22-1-4294967294", directory);
    // Owner bits 7 and general bits 5 give 0755. The group class gets the same bits as everybody
    // else, so an entry for a single other account does not widen the mode.
    chmod(procPath.c_str(), static_cast<mode_t>((ownerBits << 6) | (everyoneBits << 3) | everyoneBits));
}

// The readback of a created descriptor: the host's owner replaces one it does not stand for, and
// every principal that mode bits or the POSIX ACL give more than the descriptor does gets an extra
// ACE, so that an exact comparison fails on a widened mode or an added ACL entry.
void OverlayHostAccess(SecurityDescriptor& descriptor, const struct stat& st, int fd)
{
    // When the descriptor's owner has no uid or another one than the file, the real owner is
    // reported, which also covers a chown that failed at creation.
    if (!descriptor.owner || UidOfSid(*descriptor.owner) != std::optional<uid_t>(st.st_uid))
        descriptor.owner = UserSid(st.st_uid);
    if (!descriptor.dacl)
        return;
    const bool directory = S_ISDIR(st.st_mode);
    for (const auto& [principal, bits] : Principals(st, fd)) {
        // Everyone is compared through the "some other user" uid, so that rights given to Users or
        // Authenticated Users count as covered.
        const std::string& subject = principal == sid::kEveryone ? std::string("S-1-22-1-4294967294") : principal;
        // Host bits 6 (read and write) against covered bits 4 leave 2, and the principal gets an
        // extra entry with write rights. When nothing is left over the descriptor stays as it was
        // written.
        const unsigned extra = bits & ~CoveredBits(descriptor, subject, directory) & 7;
        if (extra)
            descriptor.dacl->push_back(AccessControlEntry{ace::kAccessAllowed, 0, RightsOf(extra, directory), principal});
    }
}

// Names an object by device, inode and birth time in hexadecimal. A record stored under this key
// follows the object through renames, and a new file that gets a freed inode number does not
// inherit it.
std::string IdentityKey(const struct statx& stx)
{
    char text[96];
    std::snprintf(text, sizeof text, "%llx-%llx-%llx-%x", static_cast<unsigned long long>(makedev(stx.stx_dev_major, stx.stx_dev_minor)),
        static_cast<unsigned long long>(stx.stx_ino), static_cast<unsigned long long>(stx.stx_btime.tv_sec),
        stx.stx_btime.tv_nsec);
    return text;
}

// AT_EMPTY_PATH asks about the descriptor itself, so this works on O_PATH descriptors and
// describes a link instead of its target.
bool StatxFd(int fd, struct statx& stx)
{
    return statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) == 0;
}

// Descriptors given at creation by a process that is not root live in that uid's own folder below
// "user-security" (sticky, like "shares"), and count only for objects that uid owns: nobody can
// store a descriptor for another user's object.
std::optional<std::string> UserSecurityFolder(const std::string& root, uid_t uid, bool create)
{
    const std::string folder = root + "/.platform/user-security/" + std::to_string(uid);
    // Made only when storing, where `uid` is the caller's own; a reader passes false and so does
    // not create a folder in another user's name.
    if (create)
        mkdir(folder.c_str(), 0700);
    struct stat st {};
    // The folder counts only as a real directory of that uid which group and others cannot write.
    // Any user may create names in the parent, so the name alone proves nothing.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 022))
        return std::nullopt;
    return folder + "/";
}

}  // namespace

// There is no O_CREAT, so logging is on just where the file already exists. Failures are ignored:
// the log must not change the outcome of the call it records.
void AppendDurableLog(const std::string& root, const std::string& line)
{
    const int fd = open((root + "/.platform/durable.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    std::string text = std::to_string(getpid()) + " ";
    // Line feeds become spaces to keep one record per line. The record goes out in a single
    // append, so lines of several processes do not overwrite each other.
    for (const char c : line)
        text += c == '\n' ? ' ' : c;
    text += '\n';
    [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
    close(fd);
}

namespace {

// "HKLM\software\palisor\<value>" for a key folder of the emulated registry, for fault traces.
std::string RegistryTraceName(const std::string& keyDirectory, const std::string& valueName)
{
    const std::string marker = "/.platform/registry/";
    const std::size_t at = keyDirectory.find(marker);
    std::string out;
    // The folder ".../registry/HKLM/k_software/k_palisor" with value "Version" gives
    // "HKLM\software\palisor\Version". Percent escapes stay as they are stored.
    for (const std::string& part : SplitHost(at == std::string::npos ? keyDirectory : keyDirectory.substr(at + marker.size()))) {
        if (!out.empty())
            out += '\\';
        out += part.rfind("k_", 0) == 0 ? part.substr(2) : part;
    }
    if (!valueName.empty())
        out += "\\" + valueName;
    return out;
}

// Makes a key or value name fit for a host file name: "a/b" becomes "k_a%2Fb". The input must be
// folded already, since capitals would be escaped like any other character. The prefix also turns
// ".." into the plain name "k_..", so a key name cannot climb out of its hive.
std::string EncodeKeyComponent(const std::string& folded)
{
    std::string out = "k_";
    // Read as unsigned char so that a byte above 127 prints as two hex digits and fits the
    // four-byte buffer with its NUL.
    for (unsigned char c : folded) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ' ') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The order matters: queryTokenUserSid reports the first entry as the user, and default
// descriptors of mutexes and events grant it access. Root gets fixed SIDs, and its groups are not
// listed.
std::vector<std::string> TokenSidsOf(uid_t euid, const std::vector<gid_t>& groups)
{
    if (euid == 0)
        return {sid::kLocalSystem, sid::kAdministrators, sid::kAuthenticatedUsers, sid::kEveryone};
    std::vector<std::string> sids{"S-1-22-1-" + std::to_string(euid)};
    for (gid_t gid : groups)
        sids.push_back(GroupSid(gid));
    sids.insert(sids.end(), {sid::kUsers, sid::kAuthenticatedUsers, sid::kEveryone});
    return sids;
}

// Effective uid and groups of a process from /proc/<pid>/status.
bool ProcessCredentials(pid_t pid, uid_t& euid, std::vector<gid_t>& groups)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status)
        return false;
    std::string line;
    bool haveUid = false;
    while (std::getline(status, line)) {
        std::istringstream fields(line.substr(line.find(':') + 1));
        if (line.rfind("Uid:", 0) == 0) {
            // The line lists the real ID first and the effective one second: "Uid: 1000 0 0 0"
            // gives euid 0.
            unsigned long real = 0, effective = 0;
            fields >> real >> effective;
            euid = static_cast<uid_t>(effective);
            haveUid = true;
        } else if (line.rfind("Gid:", 0) == 0) {
            unsigned long real = 0, effective = 0;
            fields >> real >> effective;
            groups.push_back(static_cast<gid_t>(effective));
        } else if (line.rfind("Groups:", 0) == 0) {
            unsigned long gid;
            while (fields >> gid)
                if (std::find(groups.begin(), groups.end(), gid) == groups.end())
                    groups.push_back(static_cast<gid_t>(gid));
        }
    }
    return haveUid;
}

}  // namespace

EmulatedPlatform::EmulatedPlatform(std::string root) : m_root(std::move(root))
{
    // Trailing slashes go because later checks compare paths with m_root + "/"; a doubled slash
    // would make them all fail.
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
    if (m_root.empty() || m_root[0] != '/')
        throw std::invalid_argument("emulated root must be absolute");
    // Errors are not looked at here: existing folders are the normal case, and a root that cannot
    // be used shows when it is opened below. Parents stand before their children in the list.
    for (const char* folder : {"", "/C", "/.platform", "/.platform/registry", "/.platform/registry/HKLM",
             "/.platform/registry/HKCU", "/.platform/security", "/.platform/created-security", "/.platform/trust",
             "/.platform/trust/signatures"})
        mkdir((m_root + folder).c_str(), 0755);
    // Every uid that runs the helper keeps its share locks here (see emulated_share_modes.h).
    if (mkdir((m_root + "/.platform/shares").c_str(), 01777) == 0)
        chmod((m_root + "/.platform/shares").c_str(), 01777);
    if (mkdir((m_root + "/.platform/user-security").c_str(), 01777) == 0)
        chmod((m_root + "/.platform/user-security").c_str(), 01777);
    // So is each uid's folder of Local\ mutex names, made on first use.
    mkdir((m_root + "/.platform/mutexes").c_str(), 0755);
    if (mkdir((m_root + "/.platform/mutexes/local").c_str(), 01777) == 0)
        chmod((m_root + "/.platform/mutexes/local").c_str(), 01777);
    // Each user's session events ("Local\") live in a folder of its own below this one.
    mkdir((m_root + "/.platform/events").c_str(), 0755);
    if (mkdir((m_root + "/.platform/events/local").c_str(), 01777) == 0)
        chmod((m_root + "/.platform/events/local").c_str(), 01777);
    // This descriptor anchors the path walks. It keeps pointing at the same folder even if the
    // root is renamed later.
    m_rootFd = open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_rootFd < 0)
        throw std::runtime_error("emulated root cannot be opened");
    // HKLM32 is the 32-bit registry view of HKLM, a tree of its own as on 64-bit Windows.
    mkdir((m_root + "/.platform/registry/HKLM32").c_str(), 0755);
    // Written only when missing, so a descriptor set earlier survives a restart. A hive needs one,
    // because createKeyBelow refuses to make a key under a parent whose descriptor it cannot read.
    for (const char* hive : {"HKLM", "HKLM32", "HKCU"}) {
        const std::string security = m_root + "/.platform/registry/" + hive + "/security";
        if (::access(security.c_str(), F_OK) != 0)
            WriteFileAtomically(security, "O:SYG:SYD:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)");
    }
    for (const char* hive : {"HKLM", "HKLM32"}) {
        const std::string software = m_root + "/.platform/registry/" + hive + "/k_software";
        // Only the process that made the folder writes its descriptor, which leaves that of an
        // existing key alone.
        if (mkdir(software.c_str(), 0755) == 0)
            WriteFileAtomically(software + "/security", "O:SYG:SYD:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)");
    }
    m_knownFolders[KnownFolder::ProgramFiles] = u"C:\\Program Files";
    m_knownFolders[KnownFolder::ProgramFilesX86] = u"C:\\Program Files (x86)";
    m_knownFolders[KnownFolder::Windows] = u"C:\\Windows";
    // The callback captures `this`, so the scheduler may be used only while this object lives;
    // owning it here ensures that.
    m_taskScheduler = std::make_unique<EmulatedTaskScheduler>(
        m_root, [this] { return tokenSidsOfCurrentProcess(); }, WriteFileAtomically);
}

// Closes handles the caller left open, which also drops the flocks behind mutexes and named
// events, as the end of a process does on Windows. A connection made by waitNamedPipe and not yet
// opened is closed too.
EmulatedPlatform::~EmulatedPlatform()
{
    for (auto& [handle, object] : m_objects) {
        if (object->fd >= 0)
            close(object->fd);
        delete object;
    }
    if (m_connectedPipe >= 0)
        close(m_connectedPipe);
    if (m_rootFd >= 0)
        close(m_rootFd);
}

// A plain text conversion: no link is followed and no case is matched. With root "/r", "C:\Program
// Files\" gives "/r/C/Program Files". A path that does not start with a drive throws
// invalid_argument.
std::string EmulatedPlatform::hostPath(std::u16string_view windowsPath) const
{
    std::string text = Utf8Of(windowsPath);
    if (text.rfind("\\\\?\\", 0) == 0)
        text.erase(0, 4);
    if (text.size() < 3 || !std::isalpha(static_cast<unsigned char>(text[0])) || text[1] != ':' ||
        (text[2] != '\\' && text[2] != '/'))
        throw std::invalid_argument("not a drive path");
    std::string out = m_root + "/" + static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    for (char c : text.substr(2))
        out += (c == '\\') ? '/' : c;
    // Stops at the length of "<root>/C", so "C:\" gives the drive folder itself.
    while (out.size() > m_root.size() + 2 && out.back() == '/')
        out.pop_back();
    return out;
}

// A nullopt path is stored as such and makes knownFolderPath answer that the folder is unknown.
void EmulatedPlatform::setKnownFolder(KnownFolder folder, std::optional<std::u16string> path)
{
    m_knownFolders[folder] = std::move(path);
}

// Handle values grow by 4 and are not used twice, so a stale handle is refused instead of reaching
// a newer object. The map holds pointers, which keeps an Object in place when further handles are
// added.
PlatformHandle EmulatedPlatform::insert(Object object)
{
    const PlatformHandle handle = m_nextHandle;
    m_nextHandle += 4;
    m_objects[handle] = new Object(std::move(object));
    return handle;
}

// Sets kInvalidHandle for an unknown handle. The pointer stays valid until the handle is closed;
// callers check the kind themselves.
EmulatedPlatform::Object* EmulatedPlatform::find(PlatformHandle handle)
{
    const auto it = m_objects.find(handle);
    if (it == m_objects.end()) {
        t_lastError = win32_error::kInvalidHandle;
        return nullptr;
    }
    return it->second;
}

void EmulatedPlatform::setLastError(std::uint32_t code)
{
    t_lastError = code;
}

std::uint32_t EmulatedPlatform::getLastError()
{
    return t_lastError;
}

// Closing the descriptor also gives up a flock held through it, so closing a named event's last
// handle ends the event and closing an owned mutex lets others in. Handles from findFirstFile live
// in another map and need findClose.
bool EmulatedPlatform::closeHandle(PlatformHandle handle)
{
    const auto it = m_objects.find(handle);
    if (it == m_objects.end()) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    if (it->second->fd >= 0)
        close(it->second->fd);
    delete it->second;
    m_objects.erase(it);
    return true;
}

bool EmulatedPlatform::duplicateHandle(PlatformHandle source, PlatformHandle& duplicate)
{
    // Kinds with state that belongs to one record are refused: an event's pending transfer points
    // at buffers and a pipe that a copy could not share.
    Object* object = find(source);
    if (!object || object->kind == ObjectKind::Event || object->kind == ObjectKind::Pipe ||
        object->kind == ObjectKind::EventSource) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    Object copy;
    copy.kind = object->kind;
    copy.access = object->access;
    copy.keyDirectory = object->keyDirectory;
    copy.sids = object->sids;
    copy.pid = object->pid;
    copy.tokenUid = object->tokenUid;
    if (object->fd >= 0) {
        // The copy refers to the same open file, so both handles share one file position, as
        // duplicated handles do on Windows. Registry keys and tokens have no descriptor and skip
        // this.
        copy.fd = fcntl(object->fd, F_DUPFD_CLOEXEC, 0);
        if (copy.fd < 0) {
            t_lastError = ErrnoToWin32(errno);
            return false;
        }
    }
    // The duplicate holds the same share access as the original, as one kernel object would.
    if (!object->share.Duplicate(copy.share)) {
        t_lastError = ErrnoToWin32(errno);
        if (copy.fd >= 0)
            close(copy.fd);
        return false;
    }
    duplicate = insert(std::move(copy));
    return true;
}

// Walks a drive path one component at a time below the root: case-insensitive names, links inside
// the root followed (in the middle always, at the end only when `followFinal`), ".." lexical.
// Returns an O_PATH descriptor of the object itself, or -1 with a Win32 error; for a missing last
// component the resolved parent (relative to the root) and the name are reported.
int EmulatedPlatform::openResolved(std::u16string_view windowsPath, bool followFinal, std::uint32_t& error,
    std::string* missingParent, std::string* missingName)
{
    std::string text;
    if (Utf16ToUtf8(windowsPath, text) != UtfStatus::Ok) {
        error = win32_error::kInvalidName;
        return -1;
    }
    const bool verbatim = text.rfind("\\\\?\\", 0) == 0;
    if (verbatim)
        text.erase(0, 4);
    if (text.size() < 3 || !std::isalpha(static_cast<unsigned char>(text[0])) || text[1] != ':' ||
        (text[2] != '\\' && text[2] != '/')) {
        error = win32_error::kInvalidName;
        return -1;
    }
    std::deque<std::string> pending;
    // The drive letter is the first component to be walked, in upper case, because the drive
    // folders are named that way.
    pending.push_back(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])))));
    std::string current;
    // Runs one step past the end so that the last component is stored without a copy of the code
    // below.
    for (std::size_t i = 3; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\\' || text[i] == '/') {
            if (current.empty() || current == ".") {
                // After the "\\?\" prefix Windows does not tidy a path, so an empty or "."
                // component is an error there. One at the very end is still accepted, which allows
                // a closing backslash.
                if (verbatim && i != text.size()) {
                    error = win32_error::kInvalidName;
                    return -1;
                }
            } else {
                // A colon would name an alternate stream; none can be opened through a path here.
                if (current.find(':') != std::string::npos) {
                    error = win32_error::kInvalidName;
                    return -1;
                }
                pending.push_back(current);
            }
            current.clear();
        } else {
            current += text[i];
        }
    }
    // Holds the components already resolved, with the drive letter at index 0 and the spelling
    // found on disk. `pending` holds what is still to be walked, including what links put in
    // front.
    std::vector<std::string> done;
    int hops = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == "..") {
            // The drive letter is not removed, so surplus ".." components stay at the drive's
            // root. Those from a link's target come through here as well.
            if (done.size() > 1)
                done.pop_back();
            continue;
        }
        if (done.empty()) {
            // A link with an absolute target starts over at the root, where just a drive folder is
            // accepted; a target inside ".platform" ends here.
            if (name.size() != 1 || name[0] < 'A' || name[0] > 'Z') {
                error = win32_error::kPathNotFound;
                return -1;
            }
            done.push_back(name);
            continue;
        }
        // Each parent is opened anew from the root, so the kernel checks again that no part of the
        // way has become a link.
        const int parentFd = OpenBeneath(m_rootFd, JoinHost(done), O_PATH | O_DIRECTORY);
        if (parentFd < 0) {
            error = win32_error::kPathNotFound;
            return -1;
        }
        const std::string actual = FindEntry(parentFd, name).value_or(name);
        close(parentFd);
        std::vector<std::string> candidate = done;
        candidate.push_back(actual);
        const int fd = OpenBeneath(m_rootFd, JoinHost(candidate), O_PATH | O_NOFOLLOW);
        if (fd < 0) {
            const int e = errno;
            // Only a missing last component is "file not found". For "C:\a\b\c" without c the
            // caller gets parent "C/a/b" and name "c" and may create it; without b the answer is
            // kPathNotFound and nothing is reported.
            if (e == ENOENT && pending.empty()) {
                if (missingParent)
                    *missingParent = JoinHost(done);
                if (missingName)
                    *missingName = actual;
                error = win32_error::kFileNotFound;
            } else {
                error = e == ENOENT ? win32_error::kPathNotFound : ErrnoToWin32(e);
            }
            return -1;
        }
        struct stat st {};
        fstat(fd, &st);
        const bool last = pending.empty();
        if (S_ISLNK(st.st_mode) && (!last || followFinal)) {
            char target[4096];
            const ssize_t n = readlinkat(fd, "", target, sizeof target - 1);
            close(fd);
            // The 32nd link on one path fails, which ends loops of links that point at each other.
            if (n <= 0 || ++hops > 31) {
                error = win32_error::kCantAccessFile;
                return -1;
            }
            const std::string link(target, static_cast<std::size_t>(n));
            std::vector<std::string> parts;
            // An absolute target must lie below the root and is then walked from the start. A
            // relative one goes on from `done`, which is the folder that holds the link.
            if (link[0] == '/') {
                if (link.rfind(m_root + "/", 0) != 0) {
                    error = win32_error::kPathNotFound;
                    return -1;
                }
                parts = SplitHost(link.substr(m_root.size() + 1));
                done.clear();
            } else {
                parts = SplitHost(link);
            }
            // Inserted back to front so the parts come out in their order, ahead of the rest. In
            // "C/a", a link to "../b" with "c" still pending gives "..", "b", "c".
            for (auto it = parts.rbegin(); it != parts.rend(); ++it)
                pending.push_front(*it);
            continue;
        }
        if (!last) {
            close(fd);
            // Anything but a folder in the middle of the path makes the path, not the file,
            // missing.
            if (!S_ISDIR(st.st_mode)) {
                error = win32_error::kPathNotFound;
                return -1;
            }
            done.push_back(actual);
            continue;
        }
        return fd;
    }
    // The path named a drive folder itself.
    return OpenBeneath(m_rootFd, JoinHost(done), O_PATH | O_DIRECTORY);
}

// Asks the kernel for the object's present name, so the answer follows renames made since it was
// opened. Callers that act on the name compare its inode with the descriptor first, because the
// name may change again.
std::optional<std::string> EmulatedPlatform::hostPathOfFd(int fd) const
{
    char target[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(proc.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return std::nullopt;
    std::string path(target, static_cast<std::size_t>(n));
    // The kernel adds this suffix once the name is gone; such an object has no path to report.
    if (path.size() >= 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0)
        return std::nullopt;
    return path;
}

// Turns an O_PATH descriptor into a handle: links stay metadata-only, folders and files are
// reopened for reading (and writing when asked) through /proc, so no name is resolved twice.
PlatformHandle EmulatedPlatform::objectFromPathFd(
    int pathFd, std::uint32_t desiredAccess, std::uint32_t shareAccess, bool directorySemantics, std::uint32_t& error)
{
    // This method takes over `pathFd`: on every way out it is either closed or kept in the new
    // handle, so callers must not close it afterwards.
    struct stat st {};
    if (fstat(pathFd, &st) != 0) {
        error = ErrnoToWin32(errno);
        close(pathFd);
        return kInvalidHandleValue;
    }
    Object object;
    object.access = MapGenericMask(desiredAccess, kFileGenericMapping);
    if (S_ISLNK(st.st_mode)) {
        object.kind = ObjectKind::Link;
        object.fd = pathFd;
        return insert(std::move(object));
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(pathFd);
    int fd;
    if (S_ISDIR(st.st_mode)) {
        // As with CreateFileW, a folder opens only when the caller asked for backup semantics;
        // ntCreateFile passes true, since the NT call has no such condition.
        if (!directorySemantics) {
            close(pathFd);
            error = win32_error::kAccessDenied;
            return kInvalidHandleValue;
        }
        object.kind = ObjectKind::Directory;
        fd = open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else if (S_ISREG(st.st_mode)) {
        object.kind = ObjectKind::File;
        // The unmapped request is tested, which is why kWriteAccessBits lists the generic rights
        // beside the specific ones.
        fd = open(proc.c_str(), ((desiredAccess & kWriteAccessBits) ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    } else {
        close(pathFd);
        error = win32_error::kAccessDenied;
        return kInvalidHandleValue;
    }
    // Saved at once because the fstat and close calls below may change errno.
    const int openError = errno;
    struct stat reopened {};
    // Makes sure that the reopened descriptor is the object that was resolved, by inode and
    // device.
    if (fd >= 0 && (fstat(fd, &reopened) != 0 || reopened.st_ino != st.st_ino || reopened.st_dev != st.st_dev)) {
        close(fd);
        fd = -1;
    }
    close(pathFd);
    if (fd < 0) {
        error = ErrnoToWin32(openError);
        return kInvalidHandleValue;
    }
    struct statx stx {};
    // The share lock is looked up by identity, not by path, so two names or spellings of one file
    // conflict as they should. Without a birth time and inode to go by the open is refused.
    const ShareModeLock::Result shared = StatxFd(fd, stx)
        ? ShareModeLock::Acquire(m_root + "/.platform/shares", IdentityKey(stx), object.access, shareAccess, object.share)
        : ShareModeLock::Result::Unavailable;
    if (shared != ShareModeLock::Result::Granted) {
        close(fd);
        error = shared == ShareModeLock::Result::SharingViolation ? win32_error::kSharingViolation : win32_error::kAccessDenied;
        return kInvalidHandleValue;
    }
    object.fd = fd;
    return insert(std::move(object));
}

PlatformHandle EmulatedPlatform::createFile(std::u16string_view path, std::uint32_t desiredAccess,
    std::uint32_t shareMode, std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes)
{
    // Six characters in the form "\\.\C:" name a volume. Its handle holds the drive folder, which
    // flushFileBuffers passes to syncfs.
    std::string text;
    if (Utf16ToUtf8(path, text) == UtfStatus::Ok && text.size() == 6 && text.rfind("\\\\.\\", 0) == 0 &&
        text[5] == ':') {
        // A volume: every drive lives on the root's file system.
        const std::string drive(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[4]))));
        const int fd = OpenBeneath(m_rootFd, drive, O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            t_lastError = win32_error::kFileNotFound;
            return kInvalidHandleValue;
        }
        Object object;
        object.kind = ObjectKind::Volume;
        object.fd = fd;
        object.access = desiredAccess;
        return insert(std::move(object));
    }
    const bool openReparsePoint = (flagsAndAttributes & file::kFlagOpenReparsePoint) != 0;
    std::uint32_t error = 0;
    std::string parent;
    std::string name;
    int fd = openResolved(path, !openReparsePoint, error, &parent, &name);
    // The walk found something, so a create that demands a new name fails before anything is
    // touched.
    if (fd >= 0 && creationDisposition == file::kCreateNew) {
        close(fd);
        t_lastError = win32_error::kFileExists;
        return kInvalidHandleValue;
    }
    if (fd < 0) {
        const bool creates = creationDisposition == file::kCreateNew || creationDisposition == file::kCreateAlways ||
            creationDisposition == file::kOpenAlways;
        // Only a missing last component may be created. A missing folder further up keeps its
        // kPathNotFound, and the other dispositions report the error as it is.
        if (!(creates && error == win32_error::kFileNotFound && !name.empty())) {
            t_lastError = error;
            return kInvalidHandleValue;
        }
        const int parentFd = OpenBeneath(m_rootFd, parent, O_RDONLY | O_DIRECTORY);
        if (parentFd < 0) {
            t_lastError = win32_error::kPathNotFound;
            return kInvalidHandleValue;
        }
        // Asked before the file is made, so an injected failure leaves nothing behind.
        const EmulatedFaultPlan::Verdict fault = durableCall(DurableCallKind::Create, parentFd, name);
        if (fault.fail) {
            close(parentFd);
            t_lastError = fault.win32Code;
            return kInvalidHandleValue;
        }
        // O_EXCL fails if another process made the name after the walk, so a file that someone
        // else created is not reported as new.
        const int created = openat(parentFd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
        const int createError = errno;
        close(parentFd);
        if (created < 0) {
            t_lastError = ErrnoToWin32(createError);
            return kInvalidHandleValue;
        }
        EmulatedFaultPlan::end(fault);
        if (flagsAndAttributes & file::kFlagWriteThrough)
            HostSync(created);
        fd = created;  // reopened for the handle's access below
    } else if (creationDisposition == file::kCreateAlways) {
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        // `fd` is an O_PATH descriptor, which ftruncate does not accept; the /proc path reaches
        // the same object without resolving the name again.
        truncate(proc.c_str(), 0);
    }
    const PlatformHandle handle =
        objectFromPathFd(fd, desiredAccess, shareMode, (flagsAndAttributes & file::kFlagBackupSemantics) != 0, error);
    if (handle == kInvalidHandleValue)
        t_lastError = error;
    return handle;
}

std::optional<NtStatus> EmulatedPlatform::ntCreateFile(PlatformHandle& handle, std::uint32_t desiredAccess,
    PlatformHandle rootDirectory, std::u16string_view objectName, std::uint32_t /*fileAttributes*/,
    std::uint32_t shareAccess, std::uint32_t createDisposition, std::uint32_t createOptions,
    std::u16string_view securityDescriptorSddl)
{
    // Names are taken only relative to an open folder, so nothing above that folder is resolved a
    // second time.
    Object* root = find(rootDirectory);
    if (!root || root->kind != ObjectKind::Directory)
        return kStatusInvalidParameter;
    std::string name;
    // One component only: separators, "." and ".." are refused, which keeps the object directly
    // inside the given folder.
    if (Utf16ToUtf8(objectName, name) != UtfStatus::Ok || name.empty() || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name == "." || name == "..")
        return kStatusObjectNameInvalid;
    std::string unflushedParent;
    std::string unflushedBookkeeping;
    const std::optional<std::string> existing = FindEntry(root->fd, name);
    const bool wantDirectory = (createOptions & file::kNtDirectoryFile) != 0;
    int pathFd = -1;
    if (existing) {
        if (createDisposition == file::kNtFileCreate)
            return kStatusObjectNameCollision;
        // O_NOFOLLOW opens a link as itself; whether it may be followed is decided by the options
        // below.
        pathFd = openat(root->fd, existing->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (pathFd < 0)
            return ErrnoToNtStatus(errno);
        struct stat st {};
        fstat(pathFd, &st);
        if (S_ISLNK(st.st_mode) && !(createOptions & file::kNtOpenReparsePoint)) {
            // Following a link is left to the path resolver, which keeps it inside the root.
            const auto linkPath = hostPathOfFd(root->fd);
            close(pathFd);
            if (!linkPath || linkPath->rfind(m_root + "/", 0) != 0)
                return kStatusAccessDenied;
            std::u16string windows;
            // For folder "/r/C/app" and entry "cur" this gives "C/app/cur", which becomes
            // "C:\app\cur" for the resolver.
            const std::string rel = linkPath->substr(m_root.size() + 1) + "/" + *existing;
            std::string drivePath = rel.substr(0, 1) + ":\\" + (rel.size() > 2 ? rel.substr(2) : "");
            std::replace(drivePath.begin(), drivePath.end(), '/', '\\');
            Utf8ToUtf16(drivePath, windows);
            std::uint32_t error = 0;
            pathFd = openResolved(windows, true, error, nullptr, nullptr);
            if (pathFd < 0)
                return error == win32_error::kFileNotFound ? kStatusObjectNameNotFound : kStatusObjectPathNotFound;
            // Read again for the link's target, as the type checks below must judge what will
            // really be opened.
            fstat(pathFd, &st);
        }
        const bool isDirectory = S_ISDIR(st.st_mode);
        // A link opened as itself passes as a directory, because on Windows a directory link is
        // opened with the directory option too.
        if (wantDirectory && !isDirectory && !S_ISLNK(st.st_mode)) {
            close(pathFd);
            return kStatusNotADirectory;
        }
        if ((createOptions & file::kNtNonDirectoryFile) && isDirectory) {
            close(pathFd);
            return kStatusFileIsADirectory;
        }
        // The overwriting dispositions empty an existing file and keep its identity, so a
        // descriptor stored under its key still applies.
        if ((createDisposition == file::kNtFileOverwrite || createDisposition == file::kNtFileOverwriteIf ||
                createDisposition == file::kNtFileSupersede) && S_ISREG(st.st_mode)) {
            const std::string proc = "/proc/self/fd/" + std::to_string(pathFd);
            truncate(proc.c_str(), 0);
        }
    } else {
        // These two dispositions need an existing object, so a missing name is an error instead of
        // a create.
        if (createDisposition == file::kNtFileOpen || createDisposition == file::kNtFileOverwrite)
            return kStatusObjectNameNotFound;
        const EmulatedFaultPlan::Verdict fault = durableCall(DurableCallKind::Create, root->fd, name);
        if (fault.fail)
            return NtStatusFromWin32(fault.win32Code);
        if (wantDirectory) {
            if (mkdirat(root->fd, name.c_str(), 0755) != 0)
                return ErrnoToNtStatus(errno);
            // mkdirat returns no descriptor, so the new folder is opened by name, without
            // following a link.
            pathFd = openat(root->fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        } else {
            const int created = openat(root->fd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (created < 0)
                return ErrnoToNtStatus(errno);
            if (createOptions & file::kNtWriteThrough)
                HostSync(created);
            pathFd = created;
        }
        if (pathFd < 0)
            return ErrnoToNtStatus(errno);
        const bool writeThrough = (createOptions & file::kNtWriteThrough) != 0;
        // Without write-through the parent's name is only remembered. The new handle carries it
        // until its first flush makes the directory entry durable.
        if (writeThrough)
            HostSync(root->fd);
        else
            unflushedParent = hostPathOfFd(root->fd).value_or("");
        // The descriptor is part of the create, as on Windows: a crash planned after the create
        // leaves the object with it.
        if (!securityDescriptorSddl.empty()) {
            // The record is filed under the new object's identity, so this can happen only after
            // the object exists.
            struct statx stx {};
            StatxFd(pathFd, stx);
            const std::string text = Utf8Of(securityDescriptorSddl);
            if (const auto descriptor = ParseSddl(text))
                ApplyCreatedDescriptor(pathFd, *descriptor, wantDirectory);
            const uid_t creator = geteuid();
            std::string record;
            // Root's records go to the common folder; other users write to their own, which
            // fileSecurity reads only for objects of that uid.
            if (creator == 0)
                record = m_root + "/.platform/created-security/" + IdentityKey(stx);
            else if (const auto folder = UserSecurityFolder(m_root, creator, true))
                record = *folder + IdentityKey(stx);
            // Remembered for a later flush only when the record was written and not flushed at
            // once. A failed write leaves nothing to remember.
            if (!record.empty() && WriteFileAtomicallyWith(record, text, writeThrough) && !writeThrough)
                unflushedBookkeeping = record;
        }
        EmulatedFaultPlan::end(fault);
    }
    std::uint32_t error = 0;
    // Reopens the object with the access asked for, as the descriptor so far is O_PATH or
    // write-only, and takes the share lock. It closes `pathFd` in any case.
    const PlatformHandle result = objectFromPathFd(pathFd, desiredAccess, shareAccess, true, error);
    if (result == kInvalidHandleValue) {
        if (error == win32_error::kSharingViolation)
            return kStatusSharingViolation;
        return error == win32_error::kAccessDenied ? kStatusAccessDenied : kStatusUnsuccessful;
    }
    // Handed over after the open because objectFromPathFd builds the record and does not know
    // about the create.
    if (Object* created = find(result)) {
        created->unflushedParent = std::move(unflushedParent);
        created->unflushedBookkeeping = std::move(unflushedBookkeeping);
    }
    handle = result;
    return kStatusSuccess;
}

std::optional<std::uint32_t> EmulatedPlatform::rtlNtStatusToDosError(NtStatus status)
{
    // 0xC0070005 gives 5, whatever the code is, so injected failures need no case below.
    if ((static_cast<std::uint32_t>(status) & 0xFFFF0000u) == 0xC0070000u)
        return static_cast<std::uint32_t>(status) & 0xFFFFu;  // FACILITY_NTWIN32 carries the code itself
    switch (static_cast<std::uint32_t>(status)) {
    case 0:
        return win32_error::kSuccess;
    case 0xC0000022u:
        return win32_error::kAccessDenied;
    case 0xC0000033u:
        return win32_error::kInvalidName;
    case 0xC0000034u:
        return win32_error::kFileNotFound;
    case 0xC0000035u:
        return win32_error::kAlreadyExists;
    case 0xC000003Au:
        return win32_error::kPathNotFound;
    case 0xC0000043u:
        return win32_error::kSharingViolation;
    case 0xC0000054u:
        return win32_error::kLockViolation;
    case 0xC000000Du:
        return win32_error::kInvalidParameter;
    case 0xC00000BBu:
        return win32_error::kNotSupported;
    case 0xC0000101u:
        return win32_error::kDirNotEmpty;
    case 0xC0000103u:
        return 267u;  // ERROR_DIRECTORY
    case 0xC00000BAu:
        return win32_error::kAccessDenied;
    case 0xC00000D4u:
        return 17u;  // ERROR_NOT_SAME_DEVICE
    default:
        return 317u;  // ERROR_MR_MID_NOT_FOUND
    }
}

std::optional<NtStatus> EmulatedPlatform::ntSetInformationFile(
    PlatformHandle handle, std::span<std::uint8_t> information, std::uint32_t informationClass)
{
    if (informationClass != file::kFileRenameInformation && informationClass != file::kFileRenameInformationEx)
        return kStatusNotSupported;
    // A hook can answer in place of the rename, before the handle or the buffer is even looked at.
    if (m_renameFault)
        if (const auto injected = m_renameFault(informationClass))
            return *injected;
    // The buffer starts with a 20-byte head: flag or flags at 0, the target folder's handle at 8
    // and the name length at 16; the name follows at 20.
    Object* object = find(handle);
    if (!object || information.size() < 20)
        return kStatusInvalidParameter;
    if (!(object->access & access::kDelete))
        return kStatusAccessDenied;
    bool replace;
    if (informationClass == file::kFileRenameInformation) {
        replace = information[0] != 0;
    } else {
        std::uint32_t flags;
        std::memcpy(&flags, information.data(), 4);
        // Only the replace bit is understood. Other flags are refused instead of ignored, so a
        // caller cannot count on behaviour it does not get.
        if (flags & ~1u)
            return kStatusInvalidParameter;
        replace = (flags & 1u) != 0;
    }
    std::uint64_t rootValue;
    std::uint32_t nameBytes;
    std::memcpy(&rootValue, information.data() + 8, 8);
    std::memcpy(&nameBytes, information.data() + 16, 4);
    // The length must be whole UTF-16 units and end inside the buffer. The sum is made in size_t,
    // where a length near 4 GiB does not wrap round to a small number.
    if (nameBytes % 2 != 0 || 20 + static_cast<std::size_t>(nameBytes) > information.size())
        return kStatusInvalidParameter;
    std::u16string newName(nameBytes / 2, u'\0');
    std::memcpy(newName.data(), information.data() + 20, nameBytes);
    // A rename goes into an open folder; an absolute target path without a root handle is not
    // accepted.
    Object* destination = find(static_cast<PlatformHandle>(rootValue));
    if (!destination || destination->kind != ObjectKind::Directory)
        return kStatusInvalidParameter;
    std::string name;
    if (Utf16ToUtf8(newName, name) != UtfStatus::Ok || name.empty() || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos)
        return kStatusObjectNameInvalid;
    // The source by its current name, proved to be the object behind the handle.
    const auto source = hostPathOfFd(object->fd);
    struct stat byHandle {}, byName {};
    if (!source || fstat(object->fd, &byHandle) != 0 || lstat(source->c_str(), &byName) != 0 ||
        byHandle.st_ino != byName.st_ino || byHandle.st_dev != byName.st_dev)
        return kStatusObjectNameNotFound;
    // An entry that differs only in case is either the object itself, which makes this a change of
    // spelling, or another file. The latter is a collision or, with `replace`, gives its spelling:
    // moving onto "App.exe" as "app.exe" leaves "App.exe".
    if (const auto existing = FindEntry(destination->fd, name); existing && *existing != name) {
        struct stat other {};
        if (fstatat(destination->fd, existing->c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 &&
            !(other.st_ino == byHandle.st_ino && other.st_dev == byHandle.st_dev)) {
            if (!replace)
                return kStatusObjectNameCollision;
            name = *existing;
        }
    }
    const EmulatedFaultPlan::Verdict fault = durableCall(DurableCallKind::Rename, object->fd, {}, destination->fd, name);
    if (fault.fail)
        return NtStatusFromWin32(fault.win32Code);
    // RENAME_NOREPLACE lets the kernel check and move in one step, so a name that appears after
    // the lookup above is not overwritten.
    if (syscall(SYS_renameat2, AT_FDCWD, source->c_str(), destination->fd, name.c_str(), replace ? 0 : RENAME_NOREPLACE) != 0)
        return ErrnoToNtStatus(errno);
    EmulatedFaultPlan::end(fault);
    return kStatusSuccess;
}

bool EmulatedPlatform::getFileIdInfo(PlatformHandle handle, FileIdInfo& info)
{
    Object* object = find(handle);
    struct statx stx {};
    if (!object || object->fd < 0 || !StatxFd(object->fd, stx)) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    info.volumeSerialNumber = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    // The hook can give an object another serial number, which makes parts of one file system look
    // like separate volumes to the caller.
    if (m_volumeSerialHook) {
        if (const std::optional<std::string> host = hostPathOfFd(object->fd))
            if (const std::optional<std::uint64_t> serial = m_volumeSerialHook(*host))
                info.volumeSerialNumber = *serial;
    }
    // The inode alone is reused at once; the birth time tells a new file from the old one.
    const std::uint64_t inode = stx.stx_ino;
    // Nanoseconds stay below 1,000,000,000 and so fit into 30 bits (1,073,741,824), which means
    // the shifted seconds do not mix with them.
    const std::uint64_t born = (static_cast<std::uint64_t>(stx.stx_btime.tv_sec) << 30) ^ stx.stx_btime.tv_nsec;
    std::memcpy(info.fileId.data(), &inode, 8);
    std::memcpy(info.fileId.data() + 8, &born, 8);
    return true;
}

bool EmulatedPlatform::getFileStandardInfo(PlatformHandle handle, FileStandardInfo& info)
{
    Object* object = find(handle);
    struct stat st {};
    if (!object || object->fd < 0 || fstat(object->fd, &st) != 0) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes.
    info.allocationSize = static_cast<std::int64_t>(st.st_blocks) * 512;
    info.endOfFile = S_ISREG(st.st_mode) ? st.st_size : 0;
    info.numberOfLinks = static_cast<std::uint32_t>(st.st_nlink);
    info.directory = S_ISDIR(st.st_mode);
    // Deleting removes the name at once here, so there is no state in which a delete is still
    // waiting.
    info.deletePending = false;
    return true;
}

bool EmulatedPlatform::getFileAttributeTagInfo(PlatformHandle handle, FileAttributeTagInfo& info)
{
    Object* object = find(handle);
    struct statx stx {};
    if (!object || object->fd < 0 || !StatxFd(object->fd, stx)) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    info.reparseTag = 0;
    if (S_ISLNK(stx.stx_mode)) {
        info.fileAttributes = file::kAttributeReparsePoint;
        info.reparseTag = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK
    } else if (S_ISDIR(stx.stx_mode)) {
        info.fileAttributes = file::kAttributeDirectory;
        // The kernel sets this attribute on the root of a mount, so a folder that something is
        // mounted on reports itself as a reparse point.
        if (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) {
            // Bind mounts play the part of junctions.
            info.fileAttributes |= file::kAttributeReparsePoint;
            info.reparseTag = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT
        }
    } else {
        info.fileAttributes = file::kAttributeNormal;
    }
    return true;
}

// Combines the two queries above with its own stat. The serial number is the low 32 bits of the
// device number, without the hook that getFileIdInfo asks.
bool EmulatedPlatform::getFileInformationByHandle(PlatformHandle handle, ByHandleFileInformation& info)
{
    FileAttributeTagInfo tag;
    FileStandardInfo standard;
    Object* object = find(handle);
    struct stat st {};
    if (!object || object->fd < 0 || fstat(object->fd, &st) != 0 || !getFileAttributeTagInfo(handle, tag) ||
        !getFileStandardInfo(handle, standard)) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    info.fileAttributes = tag.fileAttributes;
    info.volumeSerialNumber = static_cast<std::uint32_t>(st.st_dev);
    const std::uint64_t size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    // A file of 5 GiB (0x140000000 bytes) gives high 1 and low 0x40000000.
    info.fileSizeHigh = static_cast<std::uint32_t>(size >> 32);
    info.fileSizeLow = static_cast<std::uint32_t>(size);
    info.numberOfLinks = static_cast<std::uint32_t>(st.st_nlink);
    info.fileIndex = st.st_ino;
    return true;
}

namespace {

// mountinfo writes space, tab, line feed and backslash in a path as "\" and three octal digits.
std::string UnescapeMountPath(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1, text.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                [](char c) { return c >= '0' && c <= '7'; })) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            out += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The path an object has in the tree a bind mount was made from. /proc names an object opened
// through a bind mount by the mount point, but a junction's final path is the folder it leads to,
// so the mount's source takes the mount point's place, reached through the mount of the same file
// system whose root holds the bind mount's root. Only mounts made inside the emulated machine
// count, as only those stand for junctions.
std::string SourcePathOfBindMount(int fd, int rootFd, const std::string& path, const std::string& root)
{
    // On the root's own mount there is nothing to look up.
    struct statx own {};
    struct statx top {};
    // Equal mount IDs mean that the object lies on the root's own mount. If the kernel did not
    // fill in the ID, the path is returned as it is.
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &own) != 0 || statx(rootFd, "", AT_EMPTY_PATH, STATX_MNT_ID, &top) != 0 ||
        !(own.stx_mask & STATX_MNT_ID) || !(top.stx_mask & STATX_MNT_ID) || own.stx_mnt_id == top.stx_mnt_id)
        return path;
    const std::string mountId = std::to_string(own.stx_mnt_id);
    struct Mount {
        std::string id, device, root, point;
    };
    std::vector<Mount> mounts;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        Mount mount;
        std::string parent;
        fields >> mount.id >> parent >> mount.device >> mount.root >> mount.point;
        mount.root = UnescapeMountPath(mount.root);
        mount.point = UnescapeMountPath(mount.point);
        mounts.push_back(mount);
    }
    const auto mount = std::find_if(mounts.begin(), mounts.end(), [&](const Mount& m) { return m.id == mountId; });
    // A mount of a whole file system is no bind mount of a folder, and one outside the root does
    // not stand for a junction; in both cases the path stays.
    if (mount == mounts.end() || mount->root == "/" || path.rfind(mount->point, 0) != 0 ||
        mount->point.rfind(root + "/", 0) != 0)
        return path;
    // The other mount of that file system whose root holds the source most closely.
    const Mount* base = nullptr;
    for (const Mount& m : mounts) {
        // The slash after `m.root` keeps "/data" from passing as the parent of "/database".
        const bool holds = m.root == "/" || mount->root == m.root || mount->root.rfind(m.root + "/", 0) == 0;
        // The longest matching root wins, because its mount point is closest to the source folder.
        if (&m != &*mount && m.device == mount->device && holds && (!base || m.root.size() > base->root.size()))
            base = &m;
    }
    if (!base)
        return path;
    // With "/r/C/real" bound to "/r/C/link" and the file system mounted at "/", the path
    // "/r/C/link/a" becomes "/r/C/real/a".
    const std::string inside = base->root == "/" ? mount->root : mount->root.substr(base->root.size());
    const std::string source = (base->point == "/" ? std::string() : base->point) + inside + path.substr(mount->point.size());
    // A source outside the emulated root has no drive path, so the path through the mount point is
    // kept.
    return source.rfind(root + "/", 0) == 0 ? source : path;
}

}  // namespace

std::uint32_t EmulatedPlatform::getFinalPathNameByHandle(PlatformHandle handle, char16_t* buffer, std::uint32_t capacity)
{
    Object* object = find(handle);
    if (!object || object->fd < 0 || object->kind == ObjectKind::RegistryKey) {
        t_lastError = win32_error::kInvalidHandle;
        return 0;
    }
    std::optional<std::string> host = hostPathOfFd(object->fd);
    if (host)
        host = SourcePathOfBindMount(object->fd, m_rootFd, *host, m_root);
    if (!host || host->size() < m_root.size() + 2 || host->rfind(m_root + "/", 0) != 0) {
        t_lastError = win32_error::kPathNotFound;
        return 0;
    }
    const std::optional<std::string> windows = windowsPathOfHost(*host);
    if (!windows) {
        t_lastError = win32_error::kPathNotFound;
        return 0;
    }
    std::u16string wide;
    // An empty text means that a name on the way holds a character no Windows path can carry.
    if (windows->empty() || Utf8ToUtf16(*windows, wide) != UtfStatus::Ok) {
        t_lastError = win32_error::kInvalidName;
        return 0;
    }
    // Returns the size needed including the NUL when the buffer is too small, but the length
    // without it on success. Ten characters into a buffer of ten give 11, so a result above the
    // capacity means "try again".
    if (!buffer || capacity <= wide.size())
        return static_cast<std::uint32_t>(wide.size() + 1);
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = u'\0';
    return static_cast<std::uint32_t>(wide.size());
}

// Every emulated object lies on a drive, so there is no device form to fall back on.
std::uint32_t EmulatedPlatform::getFinalPathNameByHandleNt(PlatformHandle handle, char16_t*, std::uint32_t)
{
    t_lastError = find(handle) ? win32_error::kNotSupported : win32_error::kInvalidHandle;
    return 0;
}

// "\\?\X:\..." for a host path on a drive; nullopt outside the drives, and an empty text when a
// name holds "\" or ":", which a Windows path cannot carry.
std::optional<std::string> EmulatedPlatform::windowsPathOfHost(const std::string& host) const
{
    // The shortest host path that counts is "<root>/C", which gives "\\?\C:\"; "<root>/C/a/b"
    // gives "\\?\C:\a\b".
    if (host.size() < m_root.size() + 2 || host.rfind(m_root + "/", 0) != 0)
        return std::nullopt;
    const std::string rel = host.substr(m_root.size() + 1);
    // Only a single capital letter right below the root is a drive, so paths in ".platform" have
    // no Windows form.
    if (rel[0] < 'A' || rel[0] > 'Z' || (rel.size() > 1 && rel[1] != '/'))
        return std::nullopt;
    std::string windows = "\\\\?\\" + rel.substr(0, 1) + ":\\";
    const std::string rest = rel.size() > 2 ? rel.substr(2) : "";
    for (char c : rest) {
        if (c == '\\' || c == ':')
            return std::string();
        windows += c == '/' ? '\\' : c;
    }
    return windows;
}

// Asks the fault plan about one durable call on the object behind `fd` (with `name`: the entry of
// that folder a create makes; with `destinationFd`: the folder and name a rename moves it to).
EmulatedFaultPlan::Verdict EmulatedPlatform::durableCall(
    DurableCallKind kind, int fd, std::string_view name, int destinationFd, std::string_view destinationName,
    std::string_view loggedBytes)
{
    // Looked up on every call, so the log can be switched on while the process runs. With neither
    // log nor plan the path lookups below are skipped.
    const bool logged = ::access((m_root + "/.platform/durable.log").c_str(), F_OK) == 0;
    if (!m_faultPlan && !logged)
        return {};
    auto pathOf = [this](int objectFd, std::string_view entry) {
        const std::optional<std::string> host = hostPathOfFd(objectFd);
        std::string path = host ? windowsPathOfHost(*host).value_or(*host) : std::string("?");
        if (!entry.empty())
            path += (path.ends_with("\\") ? "" : "\\") + std::string(entry);
        return path;
    };
    const std::string path = pathOf(fd, name);
    const std::string destination = destinationFd >= 0 ? pathOf(destinationFd, destinationName) : "";
    // Logged before the plan decides, so a call that is then made to fail stands in the log too.
    if (logged)
        AppendDurableLog(m_root, std::string(DurableCallKindName(kind)) + " " + path + (destination.empty() ? "" : " -> " + destination) +
                (loggedBytes.empty() ? "" : " " + std::string(loggedBytes)));
    if (!m_faultPlan)
        return {};
    // On success the caller must pass the verdict to EmulatedFaultPlan::end; the ways out with an
    // error leave that out.
    return m_faultPlan->begin(kind, path, destination);
}

// --- listing and attributes by path ----------------------------------------------------------

PlatformHandle EmulatedPlatform::findFirstFile(std::u16string_view pattern, FindData& data)
{
    if (pattern.size() < 2 || pattern.back() != u'*' || (pattern[pattern.size() - 2] != u'\\' && pattern[pattern.size() - 2] != u'/')) {
        t_lastError = win32_error::kInvalidParameter;  // only "folder\*" is emulated
        return kInvalidHandleValue;
    }
    std::uint32_t error = 0;
    // The "*" is cut off and the backslash stays, which the resolver accepts, so "C:\app\*"
    // resolves the folder "C:\app".
    const int pathFd = openResolved(pattern.substr(0, pattern.size() - 1), true, error, nullptr, nullptr);
    if (pathFd < 0) {
        // A missing folder is a missing path here; kFileNotFound is kept for a folder without
        // entries.
        t_lastError = error == win32_error::kFileNotFound ? win32_error::kPathNotFound : error;
        return kInvalidHandleValue;
    }
    struct stat st {};
    bool driveRoot = false;
    // The host path of a drive is exactly two characters longer than the root ("/C").
    if (const auto host = hostPathOfFd(pathFd))
        driveRoot = host->size() == m_root.size() + 2 && host->rfind(m_root + "/", 0) == 0;
    std::vector<ListedEntry> entries;
    const bool listed = fstat(pathFd, &st) == 0 && S_ISDIR(st.st_mode) && ListDirectoryOfFd(pathFd, entries);
    // Saved before close can change it. It is used only when the path was a folder.
    const int listError = errno;
    close(pathFd);
    if (!listed) {
        t_lastError = S_ISDIR(st.st_mode) ? ErrnoToWin32(listError) : win32_error::kPathNotFound;
        return kInvalidHandleValue;
    }
    Listing listing;
    for (ListedEntry& entry : entries) {
        const bool dots = entry.name == u"." || entry.name == u"..";
        if (dots && driveRoot)
            continue;  // a drive root has no dot entries
        if (entry.name.find_first_of(u"\\:") != std::u16string::npos) {
            t_lastError = win32_error::kInvalidName;  // no Windows name holds them
            return kInvalidHandleValue;
        }
        listing.names.push_back(FindData{entry.attributes, static_cast<std::uint64_t>(entry.endOfFile), std::move(entry.name)});
    }
    if (listing.names.empty()) {
        t_lastError = win32_error::kFileNotFound;
        return kInvalidHandleValue;
    }
    // The whole folder is read up front, so findNextFile just hands out this snapshot and does not
    // see later changes.
    data = listing.names[0];
    listing.next = 1;
    // Taken from the same counter as object handles, so a number cannot mean a listing and an
    // object at once.
    const PlatformHandle handle = m_nextHandle;
    m_nextHandle += 4;
    m_listings.emplace(handle, std::move(listing));
    return handle;
}

bool EmulatedPlatform::findNextFile(PlatformHandle find, FindData& data)
{
    const auto it = m_listings.find(find);
    if (it == m_listings.end()) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    // The end of the listing is reported as kNoMoreFiles, which callers must tell apart from a
    // real failure.
    if (it->second.next >= it->second.names.size()) {
        t_lastError = win32_error::kNoMoreFiles;
        return false;
    }
    data = it->second.names[it->second.next++];
    return true;
}

bool EmulatedPlatform::findClose(PlatformHandle find)
{
    if (m_listings.erase(find) == 0) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    return true;
}

std::uint32_t EmulatedPlatform::getFileAttributes(std::u16string_view path)
{
    std::uint32_t error = 0;
    // The last component is not followed, so the attributes of a link are its own, as
    // GetFileAttributesW reports them.
    const int fd = openResolved(path, false, error, nullptr, nullptr);
    if (fd < 0) {
        t_lastError = error;
        return kInvalidFileAttributes;
    }
    struct statx stx {};
    const bool ok = statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) == 0;
    const int statError = errno;
    close(fd);
    if (!ok) {
        t_lastError = ErrnoToWin32(statError);
        return kInvalidFileAttributes;
    }
    return ListedAttributesOf(stx);
}

// Only drive paths: the emulation has no current folder. "\\?\" paths come back unchanged, as
// Windows leaves them; others get "\" separators with "." and ".." folded.
std::uint32_t EmulatedPlatform::getFullPathName(std::u16string_view path, char16_t* buffer, std::uint32_t capacity)
{
    // Works on the text alone: nothing has to exist and links play no part. "c:/a/../b/" gives
    // "c:\b\", with the drive letter in the case it was given.
    std::u16string full;
    if (path.starts_with(u"\\\\?\\")) {
        full = path;
    } else {
        const bool drive = path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
            path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
        if (!drive) {
            t_lastError = win32_error::kInvalidName;
            return 0;
        }
        std::vector<std::u16string> parts;
        std::u16string current;
        for (std::size_t i = 3; i <= path.size(); ++i) {
            if (i == path.size() || path[i] == u'\\' || path[i] == u'/') {
                if (current == u"..") {
                    // Surplus ".." components stop at the drive, as they do on Windows.
                    if (!parts.empty())
                        parts.pop_back();
                } else if (!current.empty() && current != u".") {
                    parts.push_back(current);
                }
                current.clear();
            } else {
                current += path[i];
            }
        }
        full = std::u16string(path.substr(0, 2)) + u"\\";
        for (std::size_t i = 0; i < parts.size(); ++i)
            full += (i ? u"\\" : u"") + parts[i];
        const char16_t last = path.back();
        // A closing separator is kept, except for the bare drive, which already ends in one.
        if (!parts.empty() && (last == u'\\' || last == u'/'))
            full += u'\\';
    }
    // The same rule as getFinalPathNameByHandle: the needed size with NUL when too small, the
    // length without it on success.
    if (!buffer || capacity <= full.size())
        return static_cast<std::uint32_t>(full.size() + 1);
    std::copy(full.begin(), full.end(), buffer);
    buffer[full.size()] = u'\0';
    return static_cast<std::uint32_t>(full.size());
}

bool EmulatedPlatform::readFile(PlatformHandle handle, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& read)
{
    Object* object = find(handle);
    if (!object || object->kind != ObjectKind::File) {
        // An existing handle of another kind and an unknown handle get different codes, as find
        // sets kInvalidHandle only for the latter.
        t_lastError = object ? win32_error::kInvalidFunction : win32_error::kInvalidHandle;
        return false;
    }
    const ssize_t n = ::read(object->fd, buffer, size);
    if (n < 0) {
        t_lastError = ErrnoToWin32(errno);
        return false;
    }
    // The end of the file is a success with `read` set to 0, so callers loop until they see 0.
    read = static_cast<std::uint32_t>(n);
    return true;
}

bool EmulatedPlatform::writeFile(PlatformHandle handle, const std::uint8_t* data, std::uint32_t size, std::uint32_t& written)
{
    Object* object = find(handle);
    if (!object || object->kind != ObjectKind::File) {
        t_lastError = object ? win32_error::kInvalidFunction : win32_error::kInvalidHandle;
        return false;
    }
    // Only text goes into the durable log: the documents, not the payload.
    std::string_view bytes(reinterpret_cast<const char*>(data), size <= 4096 ? size : 0);
    // One control character other than tab, line feed or carriage return drops the bytes from the
    // log; the write itself is still logged.
    if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r'; }))
        bytes = {};
    const EmulatedFaultPlan::Verdict fault = durableCall(DurableCallKind::Write, object->fd, {}, -1, {}, bytes);
    if (fault.fail) {
        t_lastError = fault.win32Code;
        return false;
    }
    // A planned torn write: just the first bytes go out, then the crash follows. With 10 planned
    // of 100 given, ten reach the file; `min` covers writes shorter than the plan.
    if (fault.prefixBytes) {
        [[maybe_unused]] const ssize_t torn = ::write(object->fd, data, std::min<std::size_t>(*fault.prefixBytes, size));
        EmulatedFaultPlan::Crash();
    }
    const ssize_t n = ::write(object->fd, data, size);
    if (n < 0) {
        t_lastError = ErrnoToWin32(errno);
        return false;
    }
    EmulatedFaultPlan::end(fault);
    // May be less than `size` without being an error, so the caller has to compare the two.
    written = static_cast<std::uint32_t>(n);
    return true;
}

bool EmulatedPlatform::setFilePointerToStart(PlatformHandle handle)
{
    Object* object = find(handle);
    if (!object || object->kind != ObjectKind::File || lseek(object->fd, 0, SEEK_SET) != 0) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    return true;
}

bool EmulatedPlatform::getFileSizeEx(PlatformHandle handle, std::int64_t& size)
{
    Object* object = find(handle);
    struct stat st {};
    if (!object || object->kind != ObjectKind::File || fstat(object->fd, &st) != 0) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    size = st.st_size;
    return true;
}

bool EmulatedPlatform::setEndOfFile(PlatformHandle handle)
{
    Object* object = find(handle);
    if (!object || object->kind != ObjectKind::File) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    const EmulatedFaultPlan::Verdict fault = durableCall(DurableCallKind::SetEndOfFile, object->fd);
    if (fault.fail) {
        t_lastError = fault.win32Code;
        return false;
    }
    // The new end is the handle's current position. Beyond the old end the file grows with zeros,
    // before it the rest is cut.
    const off_t position = lseek(object->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(object->fd, position) != 0) {
        t_lastError = ErrnoToWin32(errno);
        return false;
    }
    EmulatedFaultPlan::end(fault);
    return true;
}

bool EmulatedPlatform::flushFileBuffers(PlatformHandle handle)
{
    Object* object = find(handle);
    if (!object)
        return false;
    // These kinds have nothing to flush; a registry key is flushed with regFlushKey instead.
    if (object->kind == ObjectKind::Link || object->kind == ObjectKind::Process || object->kind == ObjectKind::Token ||
        object->kind == ObjectKind::RegistryKey) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    const EmulatedFaultPlan::Verdict fault = durableCall(DurableCallKind::Flush, object->fd);
    if (fault.fail) {
        t_lastError = fault.win32Code;
        return false;
    }
    int result;
    if (object->kind == ObjectKind::Volume) {
        ++g_hostSyncs;
        // A volume handle flushes the whole file system the drive lies on, other processes' data
        // included.
        result = syncfs(object->fd);
    } else {
        result = HostSync(object->fd);
    }
    // Without this step a file whose bytes are durable could still lose its directory entry or its
    // descriptor in a crash.
    if (result == 0 && !flushCreateMetadata(*object))
        result = -1;
    if (result != 0) {
        t_lastError = ErrnoToWin32(errno);
        return false;
    }
    EmulatedFaultPlan::end(fault);
    return true;
}

// Each text is cleared only after its flush succeeded, so a failed flush is tried again on the
// next call, and later flushes cost nothing extra.
bool EmulatedPlatform::flushCreateMetadata(Object& object)
{
    if (!object.unflushedBookkeeping.empty()) {
        // The record needs two flushes, one for its bytes and one for the folder that names it.
        if (!SyncHostPath(object.unflushedBookkeeping, O_RDONLY) ||
            !SyncHostPath(object.unflushedBookkeeping.substr(0, object.unflushedBookkeeping.rfind('/')), O_RDONLY | O_DIRECTORY))
            return false;
        object.unflushedBookkeeping.clear();
    }
    if (!object.unflushedParent.empty()) {
        if (!SyncHostPath(object.unflushedParent, O_RDONLY | O_DIRECTORY))
            return false;
        object.unflushedParent.clear();
    }
    return true;
}

// One syncfs per file system makes every handle's bytes and metadata durable at once, instead
// of one fsync (and the create's metadata) per handle.
bool EmulatedPlatform::flushFileBuffersBatch(const PlatformHandle* handles, std::size_t count)
{
    std::vector<Object*> objects;
    objects.reserve(count);
    // Every handle is checked before anything is flushed, so one bad handle leaves the batch
    // undone as a whole.
    for (std::size_t i = 0; i < count; ++i) {
        Object* object = find(handles[i]);
        if (!object || (object->kind != ObjectKind::File && object->kind != ObjectKind::Directory)) {
            t_lastError = win32_error::kInvalidHandle;
            return false;
        }
        objects.push_back(object);
    }
    if (objects.empty())
        return true;
    // The batch counts as one durable call, logged with the first object's path and the word
    // "batch".
    const EmulatedFaultPlan::Verdict fault = durableCall(DurableCallKind::Flush, objects.front()->fd, {}, -1, {}, "batch");
    if (fault.fail) {
        t_lastError = fault.win32Code;
        return false;
    }
    std::vector<std::pair<dev_t, int>> devices;
    for (const Object* object : objects) {
        struct stat st {};
        if (fstat(object->fd, &st) != 0) {
            t_lastError = ErrnoToWin32(errno);
            return false;
        }
        // One descriptor per device is enough: 300 files on one file system lead to a single
        // syncfs.
        if (std::none_of(devices.begin(), devices.end(), [&](const auto& seen) { return seen.first == st.st_dev; }))
            devices.emplace_back(st.st_dev, object->fd);
    }
    for (const auto& [device, fd] : devices) {
        ++g_hostSyncs;
        const auto start = std::chrono::steady_clock::now();
        const int result = syncfs(fd);
        g_hostSyncNanoseconds += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        if (result != 0) {
            t_lastError = ErrnoToWin32(errno);
            return false;
        }
    }
    // The backend's own records live under the root, which may be another file system.
    for (Object* object : objects) {
        struct stat st {};
        // A record on a device that was just synced is already durable. On another device it gets
        // its own flush, together with the parent folder.
        if (!object->unflushedBookkeeping.empty() && stat(object->unflushedBookkeeping.c_str(), &st) == 0 &&
            std::none_of(devices.begin(), devices.end(), [&](const auto& seen) { return seen.first == st.st_dev; })) {
            if (!flushCreateMetadata(*object)) {
                t_lastError = ErrnoToWin32(errno);
                return false;
            }
        }
        // Everything is on disk by now, so a later single flush of the same handle does not repeat
        // the work.
        object->unflushedBookkeeping.clear();
        object->unflushedParent.clear();
    }
    EmulatedFaultPlan::end(fault);
    return true;
}

bool EmulatedPlatform::setFileDispositionInfoEx(PlatformHandle handle, std::uint32_t /*flags*/)
{
    // POSIX semantics are the only ones Linux has: the name goes at once.
    return setFileDispositionInfo(handle, true);
}

bool EmulatedPlatform::setFileDispositionInfo(PlatformHandle handle, bool deleteFile)
{
    Object* object = find(handle);
    if (!object || object->fd < 0)
        return false;
    // The right is taken from the handle, so the file must have been opened with DELETE, as on
    // Windows.
    if (!(object->access & access::kDelete)) {
        t_lastError = win32_error::kAccessDenied;
        return false;
    }
    // Nothing is ever marked for deletion, so there is nothing to take back.
    if (!deleteFile)
        return true;
    const auto path = hostPathOfFd(object->fd);
    struct stat byHandle {}, byName {};
    // Unlinking needs a name, so the name must still lead to the object behind the handle;
    // otherwise a file that took its place would be deleted.
    if (!path || fstat(object->fd, &byHandle) != 0 || lstat(path->c_str(), &byName) != 0 ||
        byHandle.st_ino != byName.st_ino || byHandle.st_dev != byName.st_dev) {
        t_lastError = win32_error::kFileNotFound;
        return false;
    }
    const EmulatedFaultPlan::Verdict fault = durableCall(DurableCallKind::Delete, object->fd);
    if (fault.fail) {
        t_lastError = fault.win32Code;
        return false;
    }
    const std::size_t slash = path->rfind('/');
    const std::string folder = path->substr(0, slash);
    const std::string name = path->substr(slash + 1);
    const int folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // A folder needs AT_REMOVEDIR, and one with entries fails with kDirNotEmpty. An open handle
    // goes on working after its name is gone.
    const int result = folderFd < 0 ? -1 : unlinkat(folderFd, name.c_str(), S_ISDIR(byHandle.st_mode) ? AT_REMOVEDIR : 0);
    // Taken before close, which could overwrite the reason for the failure.
    const int error = errno;
    if (folderFd >= 0)
        close(folderFd);
    if (result != 0) {
        t_lastError = ErrnoToWin32(error);
        return false;
    }
    EmulatedFaultPlan::end(fault);
    return true;
}

std::optional<SecurityDescriptor> EmulatedPlatform::fileSecurity(int fd)
{
    struct statx stx {};
    struct stat st {};
    if (!StatxFd(fd, stx) || fstat(fd, &st) != 0) {
        t_lastError = win32_error::kInvalidHandle;
        return std::nullopt;
    }
    // Three sources in order: a descriptor set with setStoredFileSecurity is returned as written,
    // one given at creation is corrected by the host's real access, and without either one is
    // built from owner, mode and ACL.
    if (const auto stored = ReadSmallFile(m_root + "/.platform/security/" + IdentityKey(stx), 65536)) {
        auto descriptor = ParseSddl(*stored);
        if (!descriptor)
            t_lastError = win32_error::kInvalidParameter;
        return descriptor;
    }
    std::optional<std::string> created = ReadSmallFile(m_root + "/.platform/created-security/" + IdentityKey(stx), 65536);
    // Only the folder of the file's owner is asked, so a record kept by any other user has no
    // effect.
    if (!created && st.st_uid != 0)
        if (const auto folder = UserSecurityFolder(m_root, st.st_uid, false))
            created = ReadSmallFile(*folder + IdentityKey(stx), 65536);
    if (created) {
        auto descriptor = ParseSddl(*created);
        if (!descriptor) {
            t_lastError = win32_error::kInvalidParameter;
            return descriptor;
        }
        OverlayHostAccess(*descriptor, st, fd);
        return descriptor;
    }
    SecurityDescriptor descriptor;
    descriptor.owner = UserSid(st.st_uid);
    descriptor.group = GroupSid(st.st_gid);
    descriptor.control = kSeDaclPresent | kSeDaclProtected | kSeSelfRelative;
    std::vector<std::optional<AccessControlEntry>> entries;
    // Root passes the host's permission checks whatever the mode says, so LocalSystem and
    // Administrators come first with fixed entries.
    entries.push_back(AccessControlEntry{ace::kAccessAllowed, 0, 0x1F01FF, sid::kLocalSystem});
    entries.push_back(AccessControlEntry{ace::kAccessAllowed, 0, 0x1F01FF, sid::kAdministrators});
    const bool directory = S_ISDIR(st.st_mode);
    if (!S_ISLNK(st.st_mode)) {
        const std::vector<std::pair<std::string, unsigned>> principals = Principals(st, fd);
        for (std::size_t i = 0; i < principals.size(); ++i) {
            std::uint32_t mask = RightsOf(principals[i].second, directory);
            // Index 0 is the owner, who on Linux may change the mode and times even without a
            // write bit.
            if (i == 0)
                mask |= access::kReadControl | access::kWriteDac | access::kFileWriteAttributes;
            // A principal without rights gets no entry: mode 0640 gives entries to the owner and
            // the group, none to Everyone.
            if (mask)
                entries.push_back(AccessControlEntry{ace::kAccessAllowed, 0, mask, principals[i].first});
        }
        if (!directory) {
            // Whoever may write the containing folder may delete the file.
            if (const auto path = hostPathOfFd(fd)) {
                const std::string folder = path->substr(0, path->rfind('/'));
                const int folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                struct stat fst {};
                if (folderFd >= 0 && fstat(folderFd, &fst) == 0) {
                    // In a sticky folder the write bit does not let users remove each other's
                    // files, so it gives no delete right there.
                    for (const auto& [principal, bits] : Principals(fst, folderFd))
                        if ((bits & 2) && !(fst.st_mode & S_ISVTX))
                            entries.push_back(AccessControlEntry{ace::kAccessAllowed, 0, access::kDelete, principal});
                }
                if (folderFd >= 0)
                    close(folderFd);
            }
        }
    }
    descriptor.dacl = std::move(entries);
    return descriptor;
}

std::optional<SecurityDescriptor> EmulatedPlatform::getSecurityInfo(PlatformHandle handle, bool registryKey)
{
    Object* object = find(handle);
    if (!object)
        return std::nullopt;
    // The caller says what it believes the handle to be; a mismatch is an invalid handle, as
    // GetSecurityInfo is told the object type too.
    if (registryKey != (object->kind == ObjectKind::RegistryKey)) {
        t_lastError = win32_error::kInvalidHandle;
        return std::nullopt;
    }
    if (registryKey) {
        // Reading a key's descriptor needs READ_CONTROL on the handle, so a key opened just for
        // its values does not give it out.
        if (!(object->access & access::kReadControl)) {
            t_lastError = win32_error::kAccessDenied;
            return std::nullopt;
        }
        const auto stored = ReadSmallFile(object->keyDirectory + "/security", 65536);
        auto descriptor = stored ? ParseSddl(*stored) : std::nullopt;
        if (!descriptor)
            t_lastError = win32_error::kAccessDenied;
        return descriptor;
    }
    return fileSecurity(object->fd);
}

std::optional<SecurityDescriptor> EmulatedPlatform::getNamedFileSecurityInfo(std::u16string_view path)
{
    std::uint32_t error = 0;
    // Follows a final link, so the descriptor is that of the target and not of the link.
    const int fd = openResolved(path, true, error, nullptr, nullptr);
    if (fd < 0) {
        t_lastError = error;
        return std::nullopt;
    }
    auto descriptor = fileSecurity(fd);
    close(fd);
    return descriptor;
}

PlatformHandle EmulatedPlatform::openProcess(std::uint32_t desiredAccess, std::uint32_t processId)
{
    // A pidfd keeps the process identity: its number cannot be reused while the handle lives.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
    // The pid 0 stands for no process that could be opened. The failure value is a null handle,
    // unlike the invalid-handle value of file calls.
    if (processId == 0 || fd < 0) {
        if (fd >= 0)
            close(fd);
        t_lastError = win32_error::kInvalidParameter;
        return kNullHandle;
    }
    Object object;
    object.kind = ObjectKind::Process;
    object.fd = fd;
    object.pid = static_cast<pid_t>(processId);
    object.access = desiredAccess;
    return insert(std::move(object));
}

std::uint32_t EmulatedPlatform::currentProcessId()
{
    return static_cast<std::uint32_t>(getpid());
}

std::uint32_t EmulatedPlatform::getProcessId(PlatformHandle process)
{
    // The pseudo handle has no record, so it must be recognised before the lookup.
    if (process == currentProcess())
        return currentProcessId();
    Object* object = find(process);
    if (!object || object->kind != ObjectKind::Process) {
        setLastError(win32_error::kInvalidHandle);
        return 0;
    }
    return static_cast<std::uint32_t>(object->pid);
}

PlatformHandle EmulatedPlatform::currentProcess()
{
    return kInvalidHandleValue;  // the pseudo handle, as GetCurrentProcess() returns it
}

std::vector<std::string> EmulatedPlatform::tokenSidsOfCurrentProcess() const
{
    // The effective group comes first because getgroups may leave it out; the loop below skips it
    // if it is listed after all.
    std::vector<gid_t> groups{getegid()};
    // The first call with size 0 only asks for the count, the second fills the list.
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> more(static_cast<std::size_t>(count));
        getgroups(count, more.data());
        for (gid_t gid : more)
            if (std::find(groups.begin(), groups.end(), gid) == groups.end())
                groups.push_back(gid);
    }
    return TokenSidsOf(geteuid(), groups);
}

PlatformHandle EmulatedPlatform::openProcessToken(PlatformHandle process, std::uint32_t desiredAccess)
{
    Object token;
    token.kind = ObjectKind::Token;
    token.access = desiredAccess;
    if (process == kInvalidHandleValue) {
        token.sids = tokenSidsOfCurrentProcess();
        token.tokenUid = geteuid();
    } else {
        Object* object = find(process);
        if (!object || object->kind != ObjectKind::Process)
            return kNullHandle;
        uid_t euid = 0;
        std::vector<gid_t> groups;
        // The pidfd still names the process only while it has not been reaped.
        if (syscall(SYS_pidfd_send_signal, object->fd, 0, nullptr, 0) != 0 ||
            !ProcessCredentials(object->pid, euid, groups)) {
            t_lastError = win32_error::kAccessDenied;
            return kNullHandle;
        }
        token.sids = TokenSidsOf(euid, groups);
        token.tokenUid = euid;
    }
    return insert(std::move(token));
}

PlatformHandle EmulatedPlatform::duplicateImpersonationToken(PlatformHandle token)
{
    Object* object = find(token);
    if (!object || object->kind != ObjectKind::Token)
        return kNullHandle;
    Object copy;
    copy.kind = ObjectKind::Token;
    copy.access = object->access;
    copy.sids = object->sids;
    // `tokenUid` goes along with the SIDs, because createProcessWithToken and
    // createEnvironmentBlock work from the uid, not from the SID texts.
    copy.tokenUid = object->tokenUid;
    return insert(std::move(copy));
}

std::optional<std::uint32_t> EmulatedPlatform::accessCheckMaximumAllowed(const SecurityDescriptor& descriptor,
    PlatformHandle token, const GenericMapping& mapping, std::uint32_t privilegeSetBytes)
{
    Object* object = find(token);
    // A descriptor without an owner and a privilege buffer under 20 bytes are refused as invalid
    // parameters, so a caller that forgets to read the owner notices.
    if (!object || object->kind != ObjectKind::Token || privilegeSetBytes < 20 || !descriptor.owner) {
        t_lastError = win32_error::kInvalidParameter;
        return std::nullopt;
    }
    // Evaluates the descriptor against the token's SIDs and returns the whole set of rights; the
    // caller compares it with what it needs.
    return EvaluateMaximumAllowed(descriptor, object->sids, mapping);
}

bool EmulatedPlatform::securityDescriptorFromSddl(std::u16string_view sddl)
{
    std::string text;
    return Utf16ToUtf8(sddl, text) == UtfStatus::Ok && ParseSddl(text).has_value();
}

// The 32-bit view is a separate tree under HKLM32, so a value written through one view is not seen
// in the other. HKCU has a single tree, and the flag changes nothing there.
std::string EmulatedPlatform::registryHiveDirectory(RegistryHive hive, std::uint32_t desiredAccess) const
{
    if (hive == RegistryHive::CurrentUser)
        return m_root + "/.platform/registry/HKCU";
    return m_root + "/.platform/registry/" + ((desiredAccess & access::kKeyWow6432Key) ? "HKLM32" : "HKLM");
}

std::optional<std::string> EmulatedPlatform::registryKeyDirectory(
    RegistryHive hive, std::u16string_view subKey, std::uint32_t desiredAccess) const
{
    return registryKeyDirectoryBelow(registryHiveDirectory(hive, desiredAccess), subKey);
}

// "Software\Palisor" below HKLM gives "HKLM/k_software/k_palisor". An empty name and an empty
// component, as from a leading, closing or doubled backslash, are refused.
std::optional<std::string> EmulatedPlatform::registryKeyDirectoryBelow(const std::string& base, std::u16string_view subKey)
{
    std::string text;
    if (Utf16ToUtf8(subKey, text) != UtfStatus::Ok || text.empty())
        return std::nullopt;
    std::string path = base;
    std::string component;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\\') {
            if (component.empty())
                return std::nullopt;
            path += "/" + EncodeKeyComponent(FoldAscii(component));
            component.clear();
        } else {
            component += text[i];
        }
    }
    return path;
}

std::int32_t EmulatedPlatform::regCreateKeyEx(RegistryHive hive, std::u16string_view subKey, std::uint32_t /*options*/,
    std::uint32_t desiredAccess, std::u16string_view sddl, PlatformHandle& key, std::uint32_t& disposition)
{
    return createKeyBelow(registryHiveDirectory(hive, desiredAccess), subKey, desiredAccess, sddl, key, disposition);
}

std::int32_t EmulatedPlatform::regCreateSubKey(PlatformHandle parent, std::u16string_view subKey,
    std::uint32_t /*options*/, std::uint32_t desiredAccess, std::u16string_view sddl, PlatformHandle& key,
    std::uint32_t& disposition)
{
    Object* object = find(parent);
    if (!object || object->kind != ObjectKind::RegistryKey)
        return static_cast<std::int32_t>(win32_error::kInvalidHandle);
    if (!(object->access & access::kKeyCreateSubKey))
        return static_cast<std::int32_t>(win32_error::kAccessDenied);
    // Copied because createKeyBelow adds handles and works with the text throughout.
    const std::string base = object->keyDirectory;
    return createKeyBelow(base, subKey, desiredAccess, sddl, key, disposition);
}

std::int32_t EmulatedPlatform::createKeyBelow(const std::string& base, std::u16string_view subKey,
    std::uint32_t desiredAccess, std::u16string_view sddl, PlatformHandle& key, std::uint32_t& disposition)
{
    const auto directory = registryKeyDirectoryBelow(base, subKey);
    if (!directory)
        return static_cast<std::int32_t>(win32_error::kInvalidParameter);
    std::string sddlText;
    if (!sddl.empty() && (Utf16ToUtf8(sddl, sddlText) != UtfStatus::Ok || !ParseSddl(sddlText)))
        return static_cast<std::int32_t>(win32_error::kInvalidParameter);
    // Only the part below `base` is walked; the parent key itself is taken as existing.
    const std::vector<std::string> parts = SplitHost(directory->substr(base.size()));
    std::string path = base;
    bool created = false;
    const std::vector<std::string> token = tokenSidsOfCurrentProcess();
    for (const std::string& part : parts) {
        const std::string next = path + "/" + part;
        struct stat st {};
        if (lstat(next.c_str(), &st) != 0) {
            // The right to create a subkey is judged at each missing level by its direct parent,
            // which may be a key made one round earlier.
            const auto parentSddl = ReadSmallFile(path + "/security", 65536);
            const auto parentDescriptor = parentSddl ? ParseSddl(*parentSddl) : std::nullopt;
            if (!parentDescriptor ||
                !(EvaluateMaximumAllowed(*parentDescriptor, token, kKeyGenericMapping) & access::kKeyCreateSubKey))
                return static_cast<std::int32_t>(win32_error::kAccessDenied);
            // A key appears whole, with its descriptor, as on Windows: it is made under a private
            // name and renamed into place, so a crash never leaves a key without one. New keys
            // get the given descriptor, or their parent's when none is given.
            const std::string making = path + "/t_" + part.substr(2) + "." + std::to_string(getpid());
            if (mkdir(making.c_str(), 0755) != 0)
                return static_cast<std::int32_t>(ErrnoToWin32(errno));
            // The descriptor is in place before the rename, because openKeyDirectory refuses a key
            // without a readable one.
            if (!WriteFileAtomically(making + "/security", sddl.empty() ? *parentSddl : sddlText)) {
                rmdir(making.c_str());
                return static_cast<std::int32_t>(win32_error::kAccessDenied);
            }
            // With RENAME_NOREPLACE just one of several processes that make the same key wins.
            created = syscall(SYS_renameat2, AT_FDCWD, making.c_str(), AT_FDCWD, next.c_str(), RENAME_NOREPLACE) == 0;
            if (!created) {
                const int error = errno;
                unlink((making + "/security").c_str());
                rmdir(making.c_str());
                // Losing to another process is no failure: the private folder is removed and the
                // walk goes on with the key that is there.
                if (error != EEXIST)
                    return static_cast<std::int32_t>(ErrnoToWin32(error));
            } else if (const int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
                // Flushes the parent folder so that the new key's name survives a crash.
                HostSync(dirFd);
                close(dirFd);
            }
        } else if (!S_ISDIR(st.st_mode)) {
            return static_cast<std::int32_t>(win32_error::kAccessDenied);
        } else {
            // `created` describes the last component in the end. If a and b exist and c is made
            // for "a\b\c", the disposition is "created"; if all three exist, the last round leaves
            // it false.
            created = false;
        }
        path = next;
    }
    // The final key is opened like any existing one, so even its creator gets only what the
    // descriptor grants.
    const std::int32_t result = openKeyDirectory(*directory, desiredAccess, key);
    if (result == 0)
        disposition = created ? registry::kCreatedNewKey : registry::kOpenedExistingKey;
    return result;
}

std::int32_t EmulatedPlatform::regOpenKeyEx(
    RegistryHive hive, std::u16string_view subKey, std::uint32_t desiredAccess, PlatformHandle& key)
{
    const auto directory = registryKeyDirectory(hive, subKey, desiredAccess);
    if (!directory)
        return static_cast<std::int32_t>(win32_error::kInvalidParameter);
    return openKeyDirectory(*directory, desiredAccess, key);
}

std::int32_t EmulatedPlatform::regOpenSubKey(
    PlatformHandle parent, std::u16string_view subKey, std::uint32_t desiredAccess, PlatformHandle& key)
{
    Object* object = find(parent);
    if (!object || object->kind != ObjectKind::RegistryKey)
        return static_cast<std::int32_t>(win32_error::kInvalidHandle);
    const auto directory = registryKeyDirectoryBelow(object->keyDirectory, subKey);
    if (!directory)
        return static_cast<std::int32_t>(win32_error::kInvalidParameter);
    return openKeyDirectory(*directory, desiredAccess, key);
}

// Checks the key's stored descriptor against the current process and makes a handle that holds
// just the folder's path. No descriptor stays open, so later calls on the handle find the folder
// by name.
std::int32_t EmulatedPlatform::openKeyDirectory(const std::string& directory, std::uint32_t desiredAccess, PlatformHandle& key)
{
    struct stat st {};
    if (lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return static_cast<std::int32_t>(win32_error::kFileNotFound);
    const auto stored = ReadSmallFile(directory + "/security", 65536);
    const auto descriptor = stored ? ParseSddl(*stored) : std::nullopt;
    if (!descriptor)
        return static_cast<std::int32_t>(win32_error::kAccessDenied);
    // The view flags and MAXIMUM_ALLOWED are no rights that a descriptor could grant, so they are
    // taken out before the comparison.
    const std::uint32_t wanted =
        MapGenericMask(desiredAccess, kKeyGenericMapping) & ~(access::kKeyWow6464Key | 0x200u | access::kMaximumAllowed);
    const std::uint32_t granted = EvaluateMaximumAllowed(*descriptor, tokenSidsOfCurrentProcess(), kKeyGenericMapping);
    if ((wanted & granted) != wanted)
        return static_cast<std::int32_t>(win32_error::kAccessDenied);
    Object object;
    object.kind = ObjectKind::RegistryKey;
    object.keyDirectory = directory;
    // With MAXIMUM_ALLOWED the handle gets everything the descriptor grants, otherwise just what
    // was asked for, even if more would be possible.
    object.access = (desiredAccess & access::kMaximumAllowed) ? granted : wanted;
    key = insert(std::move(object));
    return 0;
}

std::int32_t EmulatedPlatform::regQueryValueEx(PlatformHandle key, std::u16string_view valueName, std::uint32_t& type,
    std::uint8_t* data, std::uint32_t& size)
{
    Object* object = find(key);
    if (!object || object->kind != ObjectKind::RegistryKey)
        return static_cast<std::int32_t>(win32_error::kInvalidHandle);
    if (!(object->access & access::kKeyQueryValue))
        return static_cast<std::int32_t>(win32_error::kAccessDenied);
    std::string name;
    if (Utf16ToUtf8(valueName, name) != UtfStatus::Ok)
        return static_cast<std::int32_t>(win32_error::kInvalidParameter);
    // Value files start with "v_" and keys with "k_", so a key and a value of the same name do not
    // collide. The default value, whose name is empty, is the file "v_".
    const auto stored = ReadSmallFile(object->keyDirectory + "/v_" + EncodeKeyComponent(FoldAscii(name)).substr(2), 64u << 20);
    if (!stored)
        return static_cast<std::int32_t>(win32_error::kFileNotFound);
    if (stored->size() < 4)
        return static_cast<std::int32_t>(win32_error::kInvalidFunction);
    // A value file is four bytes of type followed by the data, so a stored 4-byte number takes 8
    // bytes.
    std::memcpy(&type, stored->data(), 4);
    const std::uint32_t length = static_cast<std::uint32_t>(stored->size() - 4);
    // Without a buffer only type and size are answered, which lets callers ask for the size first.
    if (!data) {
        size = length;
        return 0;
    }
    if (size < length) {
        // The needed size is reported and the buffer left alone. The value may have grown since
        // the size was asked for, so callers may have to repeat.
        size = length;
        return static_cast<std::int32_t>(win32_error::kMoreData);
    }
    std::memcpy(data, stored->data() + 4, length);
    size = length;
    return 0;
}

std::int32_t EmulatedPlatform::regSetValueEx(PlatformHandle key, std::u16string_view valueName, std::uint32_t type,
    const std::uint8_t* data, std::uint32_t size)
{
    Object* object = find(key);
    if (!object || object->kind != ObjectKind::RegistryKey)
        return static_cast<std::int32_t>(win32_error::kInvalidHandle);
    if (!(object->access & access::kKeySetValue))
        return static_cast<std::int32_t>(win32_error::kAccessDenied);
    std::string name;
    if (Utf16ToUtf8(valueName, name) != UtfStatus::Ok)
        return static_cast<std::int32_t>(win32_error::kInvalidParameter);
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &type, 4);
    bytes.append(reinterpret_cast<const char*>(data), size);
    EmulatedFaultPlan::Verdict fault;
    // Uses the registry's own trace name, as a key has no file handle that durableCall could look
    // up.
    if (m_faultPlan)
        fault = m_faultPlan->begin(DurableCallKind::RegistryWrite, RegistryTraceName(object->keyDirectory, name));
    if (fault.fail)
        return static_cast<std::int32_t>(fault.win32Code);
    // Type and data are replaced together, so a reader sees the old value or the new one, not a
    // mixture.
    if (!WriteFileAtomically(object->keyDirectory + "/v_" + EncodeKeyComponent(FoldAscii(name)).substr(2), bytes))
        return static_cast<std::int32_t>(win32_error::kAccessDenied);
    AppendDurableLog(m_root, "registryValue " + RegistryTraceName(object->keyDirectory, name) + " " +
        std::string(reinterpret_cast<const char*>(data), size));
    EmulatedFaultPlan::end(fault);
    // Counts just the writes that succeeded.
    ++m_registryWrites;
    return 0;
}

std::int32_t EmulatedPlatform::regFlushKey(PlatformHandle key)
{
    Object* object = find(key);
    if (!object || object->kind != ObjectKind::RegistryKey)
        return static_cast<std::int32_t>(win32_error::kInvalidHandle);
    EmulatedFaultPlan::Verdict fault;
    if (m_faultPlan)
        fault = m_faultPlan->begin(DurableCallKind::RegistryFlush, RegistryTraceName(object->keyDirectory, {}));
    if (fault.fail)
        return static_cast<std::int32_t>(fault.win32Code);
    // Flushing the folder is enough: regSetValueEx has already flushed each value's bytes before
    // giving it its name.
    const int fd = open(object->keyDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && HostSync(fd) == 0;
    if (fd >= 0)
        close(fd);
    if (ok)
        EmulatedFaultPlan::end(fault);
    return ok ? 0 : static_cast<std::int32_t>(win32_error::kAccessDenied);
}

std::int32_t EmulatedPlatform::regCloseKey(PlatformHandle key)
{
    // The kind is checked first, so a file or token handle passed by mistake stays open.
    Object* object = find(key);
    if (!object || object->kind != ObjectKind::RegistryKey)
        return static_cast<std::int32_t>(win32_error::kInvalidHandle);
    closeHandle(key);
    return 0;
}

std::int32_t EmulatedPlatform::regEnumKeyEx(PlatformHandle key, std::uint32_t index, char16_t* name, std::uint32_t& nameLength)
{
    Object* object = find(key);
    if (!object || object->kind != ObjectKind::RegistryKey)
        return static_cast<std::int32_t>(win32_error::kInvalidHandle);
    if (!(object->access & access::kKeyEnumerateSubKeys))
        return static_cast<std::int32_t>(win32_error::kAccessDenied);
    // Subkeys are the "k_" folders; a key still being made ("t_") is not one yet. Names come back
    // folded, as they are stored, in byte order.
    std::vector<std::string> names;
    // The folder is read and sorted anew on each call. An index therefore means the same key only
    // while no key is added or removed between calls.
    if (DIR* listing = opendir(object->keyDirectory.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string_view stored = entry->d_name;
            if (stored.size() > 2 && stored.substr(0, 2) == "k_")
                names.emplace_back(stored.substr(2));
        }
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    if (index >= names.size())
        return static_cast<std::int32_t>(win32_error::kNoMoreItems);
    std::string decoded;
    const std::string& encoded = names[index];
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            // Undoes EncodeKeyComponent: "%2F" becomes "/". The decoded bytes are UTF-8 and are
            // converted as a whole, since one character may take several escapes.
            decoded += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += encoded[i];
        }
    }
    std::u16string wide;
    if (Utf8ToUtf16(decoded, wide) != UtfStatus::Ok)
        return static_cast<std::int32_t>(win32_error::kInvalidParameter);
    // `nameLength` counts the NUL on the way in and leaves it out on the way back: "software"
    // needs 9 and returns 8.
    if (!name || wide.size() + 1 > nameLength)
        return static_cast<std::int32_t>(win32_error::kMoreData);
    std::copy(wide.begin(), wide.end(), name);
    name[wide.size()] = u'\0';
    nameLength = static_cast<std::uint32_t>(wide.size());
    return 0;
}

// Builds the NT record from two regQueryValueEx calls, the first for the size and the second for
// the data; a value that grew in between fails as unsuccessful.
std::optional<NtStatus> EmulatedPlatform::ntQueryValueKeyPartial(PlatformHandle key, std::u16string_view valueName,
    std::span<std::uint8_t> buffer, std::uint32_t& resultLength)
{
    resultLength = 0;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::int32_t status = regQueryValueEx(key, valueName, type, nullptr, size);
    if (status == static_cast<std::int32_t>(win32_error::kFileNotFound))
        return kStatusObjectNameNotFound;
    if (status == static_cast<std::int32_t>(win32_error::kAccessDenied))
        return kStatusAccessDenied;
    if (status != 0)
        return kStatusInvalidParameter;
    // For an empty value data() may be null, which the second call takes as another question for
    // the size and also answers with success.
    std::vector<std::uint8_t> data(size);
    status = regQueryValueEx(key, valueName, type, data.data(), size);
    if (status != 0)
        return kStatusUnsuccessful;
    // Set to the full size before the buffer is judged, so a caller learns what it needs even on
    // failure. The head is three 32-bit numbers, 12 bytes.
    resultLength = 12 + size;
    if (buffer.size() < 12)
        return kStatusBufferTooSmall;
    const std::uint32_t header[3] = {0, type, size};
    std::memcpy(buffer.data(), header, 12);
    // What fits is copied: a 10-byte value into a 16-byte buffer gives 4 bytes of data, a result
    // length of 22 and the overflow status.
    const std::size_t copied = std::min<std::size_t>(size, buffer.size() - 12);
    std::memcpy(buffer.data() + 12, data.data(), copied);
    return copied < size ? kStatusBufferOverflow : kStatusSuccess;
}

// Takes a host path, not a Windows path, and does not follow a final link. The text is filed by
// identity, so a file created later under the same name does not get it.
void EmulatedPlatform::setStoredFileSecurity(const std::string& path, std::string_view sddl)
{
    if (!ParseSddl(sddl))
        throw std::invalid_argument("unsupported SDDL");
    struct statx stx {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        throw std::runtime_error("no object at " + path);
    if (!WriteFileAtomically(m_root + "/.platform/security/" + IdentityKey(stx), std::string(sddl)))
        throw std::runtime_error("descriptor cannot be stored");
}

// The key must exist already, because its folder is not made here and the write then fails. `view`
// picks the 32-bit or 64-bit tree by the same flag as an open.
void EmulatedPlatform::setRegistryKeySecurity(
    RegistryHive hive, std::u16string_view subKey, std::string_view sddl, std::uint32_t view)
{
    const auto directory = registryKeyDirectory(hive, subKey, view);
    if (!directory || !ParseSddl(sddl) || !WriteFileAtomically(*directory + "/security", std::string(sddl)))
        throw std::runtime_error("registry key security cannot be set");
}

// Stores the raw 32 key bytes under "<name>.ed25519pub", the suffix verifyFileSignature looks for.
// The file name is not compared with the signer name in a signature.
void EmulatedPlatform::addTrustedSigner(std::string_view name, std::span<const std::uint8_t, 32> publicKey)
{
    const std::string path = m_root + "/.platform/trust/" + std::string(name) + ".ed25519pub";
    if (!WriteFileAtomically(path, std::string(reinterpret_cast<const char*>(publicKey.data()), publicKey.size())))
        throw std::runtime_error("trusted signer cannot be stored");
}

// Layout: 8 bytes of magic, 4 of name length, the name and 64 of signature, so a 7-letter signer
// gives 83 bytes. verifyFileSignature takes it apart the same way.
std::string EmulatedPlatform::SignatureSidecar(
    std::string_view content, std::string_view signerName, const palisor::runtime::internal::Ed25519Seed& seed)
{
    Sha256 hash;
    hash.update(content);
    const auto digest = hash.finish();
    const std::uint32_t length = static_cast<std::uint32_t>(signerName.size());
    // The signed message holds context, name length, name and digest. Because the name is signed
    // it cannot be exchanged, and its length marks where name and digest meet.
    std::string message = kSignatureContext;
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(signerName);
    message.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    const auto signature = palisor::runtime::internal::SignEd25519(seed, message);
    std::string sidecar = kSignatureMagic;
    sidecar.append(reinterpret_cast<const char*>(&length), 4);
    sidecar.append(signerName);
    sidecar.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    return sidecar;
}

namespace {

// A trust-store object counts only while nobody but root can change it.
bool RootOnly(const std::string& path, bool directory)
{
    // lstat makes a link fail the type test, whatever it points to.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && (directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) &&
        st.st_uid == 0 && !(st.st_mode & 022);
}

}  // namespace

// The name is the digest of the content, so files with equal bytes share one entry, and a changed
// file finds none.
std::string EmulatedPlatform::signatureEntryPath(std::string_view content) const
{
    return m_root + "/.platform/trust/signatures/" + palisor::runtime::internal::Sha256Hex(content) + ".palisig";
}

void EmulatedPlatform::addSignature(
    std::string_view content, std::string_view signerName, const palisor::runtime::internal::Ed25519Seed& seed)
{
    if (!WriteFileAtomically(signatureEntryPath(content), SignatureSidecar(content, signerName, seed)))
        throw std::runtime_error("signature cannot be stored");
}

// Every failure gives an empty verdict without a reason. The store's folders and each file used
// from it must belong to root and be closed to writing by others, or they do not count.
SignatureVerdict EmulatedPlatform::verifyFileSignature(PlatformHandle file, std::u16string_view /*finalPath*/)
{
    Object* object = find(file);
    if (!object || object->kind != ObjectKind::File)
        return {};
    const std::string storePath = m_root + "/.platform/trust";
    if (!RootOnly(storePath, true) || !RootOnly(storePath + "/signatures", true))
        return {};
    std::vector<std::string> keys;
    if (DIR* dir = opendir(storePath.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The suffix has 11 characters, and something must stand before it.
            if (name.size() <= 11 || name.compare(name.size() - 11, 11, ".ed25519pub") != 0)
                continue;
            const std::string keyPath = storePath + "/" + name;
            if (!RootOnly(keyPath, false))
                continue;
            if (const auto key = ReadSmallFile(keyPath, 32); key && key->size() == 32)
                keys.push_back(*key);
        }
        closedir(dir);
    }
    if (keys.empty())
        return {};
    // The digest is taken through the handle, never by name; it also finds the signature, so a
    // byte copy of a signed file verifies as the original does.
    Sha256 hash;
    char buffer[65536];
    for (off_t offset = 0;;) {
        // Read at explicit offsets, so the caller's position in the file does not move.
        const ssize_t n = pread(object->fd, buffer, sizeof buffer, offset);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        hash.update(std::string_view(buffer, static_cast<std::size_t>(n)));
        offset += n;
    }
    const auto digest = hash.finish();
    const std::string entryPath =
        storePath + "/signatures/" + palisor::runtime::internal::LowerHex(digest) + ".palisig";
    if (!RootOnly(entryPath, false))
        return {};
    const auto sidecar = ReadSmallFile(entryPath, 65536);
    if (!sidecar || sidecar->size() < 12 + kSignatureBytes || sidecar->compare(0, 8, kSignatureMagic) != 0)
        return {};
    std::uint32_t length;
    std::memcpy(&length, sidecar->data() + 8, 4);
    // The size must match exactly: a signature file with bytes left over at the end is refused as
    // much as a short one.
    if (length == 0 || length > 1024 || sidecar->size() != 12 + length + kSignatureBytes)
        return {};
    const std::string signer = sidecar->substr(12, length);
    // The message is built anew from the digest just computed, so a signature over other content
    // does not match.
    std::string message = kSignatureContext;
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(signer);
    message.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    const std::span signature(reinterpret_cast<const std::uint8_t*>(sidecar->data() + 12 + length), kSignatureBytes);
    // Any stored key may be the one that matches; the name reported is the signed one, not that of
    // the key file.
    for (const std::string& key : keys) {
        if (palisor::runtime::internal::VerifyEd25519(
                signature, std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()), message)) {
            SignatureVerdict verdict;
            if (Utf8ToUtf16(signer, verdict.signerName) != UtfStatus::Ok)
                return {};
            verdict.trusted = true;
            return verdict;
        }
    }
    return {};
}

std::uint32_t EmulatedPlatform::getModuleFileName(char16_t* buffer, std::uint32_t capacity)
{
    std::u16string path = m_modulePath;
    // A module path set beforehand goes first. Otherwise the running program's own path is used,
    // which has an answer only when the program lies below the emulated root.
    if (path.empty()) {
        char target[4096];
        const ssize_t n = readlink("/proc/self/exe", target, sizeof target - 1);
        const std::string host = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
        if (host.rfind(m_root + "/", 0) != 0 || host.size() < m_root.size() + 3) {
            t_lastError = win32_error::kFileNotFound;
            return 0;
        }
        // With root "/r", "/r/C/app/x" gives "C:" plus "/app/x", and so "C:\app\x".
        std::string windows = host.substr(m_root.size() + 1, 1) + ":" + host.substr(m_root.size() + 2);
        std::replace(windows.begin(), windows.end(), '/', '\\');
        if (Utf8ToUtf16(windows, path) != UtfStatus::Ok)
            return 0;
    }
    if (capacity == 0)
        return 0;
    // Follows GetModuleFileNameW: a path of 20 characters into a buffer of 10 stores nine and a
    // NUL, returns 10 and sets the error. A result equal to the capacity therefore means "cut
    // off".
    if (path.size() >= capacity) {
        std::copy(path.begin(), path.begin() + (capacity - 1), buffer);
        buffer[capacity - 1] = u'\0';
        t_lastError = win32_error::kInsufficientBuffer;
        return capacity;
    }
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = u'\0';
    return static_cast<std::uint32_t>(path.size());
}

std::optional<std::u16string> EmulatedPlatform::knownFolderPath(KnownFolder folder)
{
    // This folder depends on the user, so it is not read from the fixed table here.
    if (folder == KnownFolder::LocalAppData)
        return knownFolderPathWithFlags(folder, 0);
    const auto it = m_knownFolders.find(folder);
    // A folder missing from the table and one set to nullopt look the same to the caller.
    return it == m_knownFolders.end() ? std::nullopt : it->second;
}

bool EmulatedPlatform::generateRandom(std::span<std::uint8_t> bytes)
{
    // The kernel's generator, as BCryptGenRandom is the system's.
    for (std::size_t filled = 0; filled < bytes.size();) {
        // getrandom may return fewer bytes than asked for or be interrupted, so the loop goes on
        // behind what is already filled. An empty span succeeds at once.
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0)
            filled += static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t EmulatedPlatform::currentTimeMillis()
{
    // A clock can be put in place of the system's, so time-dependent behaviour can be driven step
    // by step; sleepMillis and tickCountMillis have such a hook too.
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void EmulatedPlatform::sleepMillis(std::uint32_t milliseconds)
{
    if (m_sleep)
        m_sleep(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}


// --- pipes, events, processes, event log ---------------------------------------------------------

namespace {

// A pipe name becomes an abstract socket address (the namespace is shared, as pipes are on
// Windows); names too long for sun_path are hashed.
socklen_t PipeAddress(std::u16string_view name, sockaddr_un& address)
{
    std::string text = Utf8Of(name);
    // sun_path has 108 bytes on Linux, so up to 84 bytes of name go in as they are: with the
    // leading NUL and the 13-byte prefix that makes 98. A longer name becomes "h:" and 64 hex
    // digits.
    if (text.size() > sizeof(address.sun_path) - 24)
        text = "h:" + palisor::runtime::internal::Sha256Hex(text);
    text = "palisor.pipe:" + text;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Byte 0 stays NUL, which marks an abstract address: no file is made, and the name ends with
    // its last socket.
    std::memcpy(address.sun_path + 1, text.data(), text.size());
    // The length covers just the bytes used. In an abstract address the trailing zeros would count
    // as part of the name.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
}

std::uint32_t SocketErrorToWin32(int error)
{
    switch (error) {
    case ENOENT:
        return win32_error::kFileNotFound;
    case EACCES:
    case EPERM:
        return win32_error::kAccessDenied;
    // No listener on the address and a full queue both read as a busy pipe.
    case ECONNREFUSED:
    case EAGAIN:
        return win32_error::kPipeBusy;
    case EPIPE:
    case ECONNRESET:
        return win32_error::kBrokenPipe;
    default:
        return ErrnoToWin32(error);
    }
}

bool ProcessAlive(int pidfd)
{
    // EPERM means that the process exists but may not be signalled, so it counts as alive.
    return syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0 || errno == EPERM;
}

}  // namespace

// Moves what it can of an event's pending transfer; completes it on progress, end of file or error.
struct EmulatedPlatformAccess {
    static void advance(EmulatedPlatform::Object& event)
    {
        if (!event.ioPending)
            return;
        // Does not block, and MSG_NOSIGNAL keeps a closed peer from ending this process with
        // SIGPIPE.
        const ssize_t n = event.ioWrite
            ? send(event.ioFd, event.ioBuffer, event.ioSize, MSG_DONTWAIT | MSG_NOSIGNAL)
            : recv(event.ioFd, event.ioBuffer, event.ioSize, MSG_DONTWAIT);
        // Nothing could be moved yet, so the transfer stays pending and the next call tries again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        event.ioPending = false;
        event.signalled = true;
        // One successful call completes the transfer even if fewer than `ioSize` bytes moved;
        // callers go on from `ioTransferred`. A read of 0 means that the peer closed and is
        // reported as a broken pipe.
        if (n > 0) {
            event.ioTransferred = static_cast<std::uint32_t>(n);
            event.ioError = 0;
        } else {
            event.ioTransferred = 0;
            event.ioError = n == 0 ? win32_error::kBrokenPipe : SocketErrorToWin32(errno);
        }
    }
};

// Gives a process an identity that a later process with the same pid does not share, made from its
// start time and the boot. 0 means that it could not be read.
std::uint64_t EmulatedPlatform::ProcessStartIdentity(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    // Field 22 (start time in clock ticks) counts from the last ")" (the name may hold spaces).
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Skips ")" and the space, so the first field read is number 3, and the loop ends with field
    // 22 in `field`.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22)
            break;
    std::ifstream bootFile("/proc/sys/kernel/random/boot_id");
    std::string bootId;
    if (field.empty() || !std::getline(bootFile, bootId) || bootId.empty())
        return 0;
    // The boot id keeps identities of different boots apart; both sides of a pipe compute this
    // same text-derived value, so it never depends on who reads it when.
    const auto digest = palisor::runtime::internal::Sha256Bytes(bootId + "|" + field);
    std::uint64_t value = 0;
    // Takes the first eight digest bytes, the highest first.
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | digest[static_cast<std::size_t>(i)];
    // The top bit is cleared so the value stays positive as a signed 64-bit number; a result of 0
    // becomes 1, because 0 is the failure value.
    value &= 0x7FFFFFFFFFFFFFFFull;
    return value == 0 ? 1 : value;
}

// Returns the listening socket, which the caller must close, or -1 with the errno of bind or
// listen; close is kept from overwriting it.
int EmulatedPlatform::ListenPipe(std::u16string_view name)
{
    sockaddr_un address;
    const socklen_t length = PipeAddress(name, address);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool EmulatedPlatform::waitNamedPipe(std::u16string_view name, std::uint32_t timeoutMilliseconds)
{
    (void)timeoutMilliseconds;  // a listening socket takes a connection at once or refuses it
    // At most one connection is kept; one left from an earlier wait is dropped, even for the same
    // name.
    if (m_connectedPipe >= 0) {
        close(m_connectedPipe);
        m_connectedPipe = -1;
    }
    sockaddr_un address;
    const socklen_t length = PipeAddress(name, address);
    // Non-blocking, so connect fails at once when the server's queue is full instead of waiting
    // for it.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        t_lastError = ErrnoToWin32(errno);
        return false;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        t_lastError = SocketErrorToWin32(errno);
        close(fd);
        return false;
    }
    // WaitNamedPipe reserves nothing on Windows; here the connection is made and kept for the
    // CreateFileW that follows, since a socket cannot be probed without connecting.
    m_connectedPipe = fd;
    m_connectedPipeName = std::u16string(name);
    return true;
}

PlatformHandle EmulatedPlatform::openPipeClient(std::u16string_view name)
{
    int fd = -1;
    // Takes over the connection a wait for the same name made, or makes one now. Resetting
    // m_connectedPipe passes ownership to the handle, so the destructor does not close it a second
    // time.
    if (m_connectedPipe >= 0 && m_connectedPipeName == name) {
        fd = m_connectedPipe;
        m_connectedPipe = -1;
    } else if (!waitNamedPipe(name, 0)) {
        return kInvalidHandleValue;
    } else {
        fd = m_connectedPipe;
        m_connectedPipe = -1;
    }
    Object object;
    object.kind = ObjectKind::Pipe;
    object.fd = fd;
    object.access = access::kGenericRead | access::kGenericWrite;
    return insert(std::move(object));
}

bool EmulatedPlatform::getNamedPipeServerProcessId(PlatformHandle pipe, std::uint32_t& processId)
{
    Object* object = find(pipe);
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // For a connecting socket these are the credentials the kernel recorded when the server called
    // listen, so the server cannot state another pid in its data.
    if (!object || object->kind != ObjectKind::Pipe ||
        getsockopt(object->fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    processId = static_cast<std::uint32_t>(credentials.pid);
    return true;
}

PlatformHandle EmulatedPlatform::createMutex(std::u16string_view name, std::u16string_view sddl)
{
    std::string nameText;
    std::string sddlText;
    // The descriptor is checked even if the mutex exists and will ignore it, so a bad one fails
    // the same way each time.
    if (Utf16ToUtf8(name, nameText) != UtfStatus::Ok || Utf16ToUtf8(sddl, sddlText) != UtfStatus::Ok ||
        (!sddlText.empty() && !ParseSddl(sddlText))) {
        t_lastError = win32_error::kInvalidParameter;
        return kNullHandle;
    }
    std::uint32_t error = 0;
    // Opening does not take the mutex; the caller has to wait on the handle for that.
    const int fd = OpenEmulatedNamedMutex(m_root, nameText, sddlText, tokenSidsOfCurrentProcess(), error);
    if (fd < 0) {
        t_lastError = error;
        return kNullHandle;
    }
    Object object;
    object.kind = ObjectKind::Mutex;
    object.fd = fd;
    object.access = access::kMutexAllAccess;
    return insert(std::move(object));
}

bool EmulatedPlatform::releaseMutex(PlatformHandle mutex)
{
    Object* object = find(mutex);
    if (!object || object->kind != ObjectKind::Mutex) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    // Ownership belongs to the handle that waited successfully, so a second handle to the same
    // mutex cannot release it.
    if (!object->mutexOwned) {
        t_lastError = 288;  // ERROR_NOT_OWNER
        return false;
    }
    object->mutexOwned = false;
    return ReleaseEmulatedNamedMutex(object->fd);
}

PlatformHandle EmulatedPlatform::createNamedEvent(std::u16string_view name, std::u16string_view sddl)
{
    std::string nameText;
    std::string sddlText;
    if (Utf16ToUtf8(name, nameText) != UtfStatus::Ok || Utf16ToUtf8(sddl, sddlText) != UtfStatus::Ok ||
        (!sddlText.empty() && !ParseSddl(sddlText))) {
        t_lastError = win32_error::kInvalidParameter;
        return kNullHandle;
    }
    std::uint32_t error = 0;
    bool existed = false;
    const int fd = CreateEmulatedNamedEvent(m_root, nameText, sddlText, tokenSidsOfCurrentProcess(), existed, error);
    if (fd < 0) {
        t_lastError = error;
        return kNullHandle;
    }
    Object object;
    object.kind = ObjectKind::NamedEvent;
    object.fd = fd;
    object.access = 0x1F0003;
    const PlatformHandle handle = insert(std::move(object));
    // Set last, because success also carries a code: kAlreadyExists tells the caller that it
    // joined an event instead of making one, and 0 wipes an older error.
    t_lastError = existed ? win32_error::kAlreadyExists : 0;
    return handle;
}

PlatformHandle EmulatedPlatform::openNamedEvent(std::uint32_t desiredAccess, std::u16string_view name)
{
    std::string nameText;
    if (Utf16ToUtf8(name, nameText) != UtfStatus::Ok) {
        t_lastError = win32_error::kInvalidParameter;
        return kNullHandle;
    }
    std::uint32_t error = 0;
    const int fd = OpenEmulatedNamedEvent(m_root, nameText, desiredAccess, tokenSidsOfCurrentProcess(), error);
    if (fd < 0) {
        t_lastError = error;
        return kNullHandle;
    }
    Object object;
    object.kind = ObjectKind::NamedEvent;
    object.fd = fd;
    // The access is kept as asked for; setEvent looks for bit 0x2 in it.
    object.access = desiredAccess;
    return insert(std::move(object));
}

bool EmulatedPlatform::setEvent(PlatformHandle event)
{
    Object* object = find(event);
    // In-process events are refused: they are signalled only when their transfer completes or is
    // cancelled.
    if (!object || object->kind != ObjectKind::NamedEvent || !(object->access & 0x2)) {
        t_lastError = object ? win32_error::kAccessDenied : win32_error::kInvalidHandle;
        return false;
    }
    return SetEmulatedNamedEvent(object->fd);
}

PlatformHandle EmulatedPlatform::createEvent()
{
    Object object;
    object.kind = ObjectKind::Event;
    return insert(std::move(object));
}

bool EmulatedPlatform::startTransfer(PlatformHandle file, std::uint8_t* buffer, std::uint32_t size, OverlappedIo& io, bool write)
{
    Object* pipe = find(file);
    Object* event = find(io.event);
    // An event carries one transfer at a time, so starting a second on it before the first has
    // ended is refused.
    if (!pipe || pipe->kind != ObjectKind::Pipe || !event || event->kind != ObjectKind::Event || event->ioPending) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    event->signalled = false;
    event->ioPending = true;
    event->ioWrite = write;
    event->ioFd = pipe->fd;
    event->ioBuffer = buffer;
    event->ioSize = size;
    event->ioTransferred = 0;
    event->ioError = 0;
    // Tried at once, so data that is already there completes without a wait.
    EmulatedPlatformAccess::advance(*event);
    // As with ReadFile, "pending" is a false return with kIoPending. The caller must keep buffer,
    // pipe and event alive until the transfer is completed or cancelled.
    if (event->ioPending) {
        t_lastError = win32_error::kIoPending;
        return false;
    }
    if (event->ioError != 0) {
        // Failed at once: ReadFile/WriteFile itself reports the error and nothing stays pending.
        t_lastError = event->ioError;
        return false;
    }
    return true;
}

bool EmulatedPlatform::readFileOverlapped(PlatformHandle file, std::uint8_t* buffer, std::uint32_t size, OverlappedIo& io)
{
    return startTransfer(file, buffer, size, io, false);
}

bool EmulatedPlatform::writeFileOverlapped(
    PlatformHandle file, const std::uint8_t* data, std::uint32_t size, OverlappedIo& io)
{
    // The buffer field is shared by both directions; with `write` set, advance only reads from it.
    return startTransfer(file, const_cast<std::uint8_t*>(data), size, io, true);
}

bool EmulatedPlatform::cancelIoEx(PlatformHandle file, OverlappedIo& io)
{
    Object* pipe = find(file);
    Object* event = find(io.event);
    if (!pipe || !event || event->kind != ObjectKind::Event) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    EmulatedPlatformAccess::advance(*event);  // data that already arrived completes the transfer
    // Finding nothing to cancel is reported as kNotFound; the caller then fetches the result of
    // the finished transfer.
    if (!event->ioPending) {
        t_lastError = win32_error::kNotFound;
        return false;
    }
    // The cancel is complete on return: the event is signalled, the buffer is no longer used, and
    // getOverlappedResult answers kOperationAborted.
    event->ioPending = false;
    event->signalled = true;
    event->ioTransferred = 0;
    event->ioError = win32_error::kOperationAborted;
    return true;
}

bool EmulatedPlatform::getOverlappedResult(PlatformHandle file, OverlappedIo& io, std::uint32_t& transferred, bool wait)
{
    Object* event = find(io.event);
    if (!find(file) || !event || event->kind != ObjectKind::Event) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    // Waiting works through the event, whose wait loop also moves the data; no other thread does
    // that.
    if (event->ioPending && wait)
        waitForSingleObject(io.event, wait::kInfinite);
    if (event->ioPending) {
        t_lastError = win32_error::kIoIncomplete;
        return false;
    }
    transferred = event->ioTransferred;
    if (event->ioError != 0) {
        t_lastError = event->ioError;
        return false;
    }
    return true;
}

std::uint32_t EmulatedPlatform::waitForMultipleObjects(std::span<const PlatformHandle> handles, std::uint32_t timeoutMilliseconds)
{
    std::vector<Object*> objects;
    for (PlatformHandle handle : handles) {
        Object* object = find(handle);
        // Mutexes and named events are not accepted here, as they offer nothing poll could watch;
        // waitForSingleObject deals with them.
        if (!object || (object->kind != ObjectKind::Event && object->kind != ObjectKind::Process)) {
            t_lastError = win32_error::kInvalidHandle;
            return wait::kFailed;
        }
        objects.push_back(object);
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::vector<pollfd> polls;
        std::vector<std::size_t> owners;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            Object& object = *objects[i];
            if (object.kind == ObjectKind::Event) {
                // The transfers make progress inside this loop, so an event can become signalled
                // only while somebody waits, starts or cancels.
                EmulatedPlatformAccess::advance(object);
                // Handles are looked at in order, so the lowest signalled index is returned.
                if (object.signalled)
                    return wait::kObject0 + static_cast<std::uint32_t>(i);
                if (object.ioPending) {
                    polls.push_back({object.ioFd, static_cast<short>(object.ioWrite ? POLLOUT : POLLIN), 0});
                    owners.push_back(i);
                }
            } else {
                // A pidfd becomes readable when its process ends.
                pollfd probe{object.fd, POLLIN, 0};
                if (poll(&probe, 1, 0) > 0)
                    return wait::kObject0 + static_cast<std::uint32_t>(i);
                polls.push_back(probe);
                owners.push_back(i);
            }
        }
        // -1 makes poll wait without a limit.
        int slice = -1;
        if (timeoutMilliseconds != wait::kInfinite) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start).count();
            if (elapsed >= static_cast<long long>(timeoutMilliseconds))
                return wait::kTimeout;
            // poll takes an int, so longer waits are cut into slices; the loop then computes the
            // rest anew.
            slice = static_cast<int>(std::min<long long>(timeoutMilliseconds - elapsed, INT_MAX));
        }
        // Events without a transfer cannot become signalled by poll. With a limit the time is
        // slept away and ends in kTimeout, without one the wait would not end and fails.
        if (polls.empty()) {
            if (slice < 0) {
                t_lastError = win32_error::kInvalidParameter;
                return wait::kFailed;  // nothing could ever signal
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
            continue;
        }
        const int ready = poll(polls.data(), polls.size(), slice);
        if (ready < 0 && errno != EINTR) {
            t_lastError = ErrnoToWin32(errno);
            return wait::kFailed;
        }
        // The next round advances the transfers and reports the lowest signalled index, as
        // WaitForMultipleObjects does.
    }
}

std::uint32_t EmulatedPlatform::waitForSingleObject(PlatformHandle handle, std::uint32_t timeoutMilliseconds)
{
    if (Object* object = find(handle); object && object->kind == ObjectKind::Mutex) {
        // The owning handle gets the mutex again at once, and no count is kept: a single release
        // lets it go.
        if (object->mutexOwned)
            return wait::kObject0;
        const std::uint32_t result = AcquireEmulatedNamedMutex(object->fd, timeoutMilliseconds);
        // An abandoned mutex is owned by the taker too, so it must be released like any other; the
        // result only warns that the guarded data may be half changed.
        object->mutexOwned = result == wait::kObject0 || result == wait::kAbandoned;
        if (result == wait::kFailed)
            t_lastError = win32_error::kInvalidHandle;
        return result;
    }
    if (Object* object = find(handle); object && object->kind == ObjectKind::NamedEvent) {
        // Another process sets it: look at its state every millisecond.
        const auto start = std::chrono::steady_clock::now();
        while (!IsEmulatedNamedEventSignalled(object->fd)) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            // Checked after the state, so a timeout of 0 still sees an event that is already set.
            if (timeoutMilliseconds != wait::kInfinite && waited.count() >= timeoutMilliseconds)
                return wait::kTimeout;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return wait::kObject0;
    }
    const PlatformHandle handles[] = {handle};
    return waitForMultipleObjects(handles, timeoutMilliseconds);
}

// The value is an identity, not a time of day: it may be compared for equality with that of
// ProcessStartIdentity, but not ordered or shown.
bool EmulatedPlatform::getProcessCreationTime(PlatformHandle process, std::uint64_t& creationTime)
{
    if (process == currentProcess()) {
        creationTime = ProcessStartIdentity(getpid());
        return creationTime != 0;
    }
    Object* object = find(process);
    if (!object || object->kind != ObjectKind::Process) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    // Read between two liveness checks of the pidfd, so a reused pid cannot answer for it.
    if (!ProcessAlive(object->fd)) {
        t_lastError = win32_error::kAccessDenied;
        return false;
    }
    const std::uint64_t value = ProcessStartIdentity(object->pid);
    if (value == 0 || !ProcessAlive(object->fd)) {
        t_lastError = win32_error::kAccessDenied;
        return false;
    }
    creationTime = value;
    return true;
}

std::uint32_t EmulatedPlatform::queryFullProcessImageName(PlatformHandle process, char16_t* buffer, std::uint32_t capacity)
{
    const bool self = process == currentProcess();
    Object* object = self ? nullptr : find(process);
    if (!self && (!object || object->kind != ObjectKind::Process || !ProcessAlive(object->fd))) {
        t_lastError = win32_error::kInvalidHandle;
        return 0;
    }
    char target[PATH_MAX];
    const std::string link = self ? std::string("/proc/self/exe") : "/proc/" + std::to_string(object->pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    // A result that fills the buffer may have been cut and is refused. The second liveness check
    // makes sure the link was not that of a later process with the same pid.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target || (!self && !ProcessAlive(object->fd))) {
        t_lastError = win32_error::kAccessDenied;
        return 0;
    }
    const std::string host(target, static_cast<std::size_t>(length));
    const std::string prefix = m_root + "/";
    // The program must lie on a drive below the root and still have its name; the suffix marks one
    // whose file was removed.
    if (host.rfind(prefix, 0) != 0 || host.size() < prefix.size() + 3 || host[prefix.size()] < 'A' ||
        host[prefix.size()] > 'Z' || host[prefix.size() + 1] != '/' || host.ends_with(" (deleted)")) {
        t_lastError = win32_error::kPathNotFound;
        return 0;
    }
    std::string windows = host.substr(prefix.size(), 1) + ":\\";
    for (char c : host.substr(prefix.size() + 2)) {
        if (c == '\\' || c == ':') {
            t_lastError = win32_error::kInvalidName;
            return 0;
        }
        windows += c == '/' ? '\\' : c;
    }
    std::u16string wide;
    // A buffer that is too small gets nothing and the call fails, unlike getModuleFileName, which
    // cuts the path.
    if (Utf8ToUtf16(windows, wide) != UtfStatus::Ok || wide.size() + 1 > capacity) {
        t_lastError = win32_error::kInsufficientBuffer;
        return 0;
    }
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = u'\0';
    return static_cast<std::uint32_t>(wide.size());
}

std::optional<bool> EmulatedPlatform::queryTokenElevation(PlatformHandle token)
{
    Object* object = find(token);
    if (!object || object->kind != ObjectKind::Token)
        return std::nullopt;
    // euid 0 has no split token: root is the elevated administrator, every other uid is not.
    return std::find(object->sids.begin(), object->sids.end(), sid::kAdministrators) != object->sids.end();
}

SidQueryFailure EmulatedPlatform::queryTokenUserSid(PlatformHandle token, std::string& sid)
{
    Object* object = find(token);
    if (!object || object->kind != ObjectKind::Token || object->sids.empty())
        return SidQueryFailure::Size;
    // TokenSidsOf puts the user first; for root that is LocalSystem, although the Administrators
    // SID follows.
    sid = object->sids.front();
    return SidQueryFailure::None;
}

std::uint64_t EmulatedPlatform::tickCountMillis()
{
    if (m_ticks)
        return m_ticks();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

PlatformHandle EmulatedPlatform::registerEventSource(std::u16string_view sourceName)
{
    // A switch that lets callers meet an event log that cannot be opened.
    if (m_eventLogUnavailable) {
        t_lastError = win32_error::kAccessDenied;
        return kNullHandle;
    }
    Object object;
    object.kind = ObjectKind::EventSource;
    object.keyDirectory = Utf8Of(sourceName);
    return insert(std::move(object));
}

bool EmulatedPlatform::reportEvent(PlatformHandle source, std::uint16_t type, std::uint16_t category,
    std::uint32_t eventId, std::u16string_view text)
{
    Object* object = find(source);
    if (!object || object->kind != ObjectKind::EventSource) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    const std::string message = Utf8Of(text);
    // The event goes to three places: this list, syslog and, where the file exists, events.log.
    // Only the handle's validity decides the result.
    m_events.push_back({object->keyDirectory, type, category, eventId, message});
    // openlog keeps the pointer to the name instead of a copy, so the log is closed again before
    // the record can go away.
    openlog(object->keyDirectory.c_str(), LOG_PID, LOG_USER);
    // The message is passed as an argument, so a percent sign in it is not read as a format.
    syslog(type == event_type::kError ? LOG_ERR : LOG_INFO, "%u %s", eventId, message.c_str());
    closelog();
    // Child processes of a test leave their events where the test can read them.
    const std::string line = std::to_string(eventId) + " " + std::to_string(type) + " " + message + "\n";
    const int fd = open((m_root + "/.platform/events.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
        close(fd);
    }
    return true;
}

bool EmulatedPlatform::deregisterEventSource(PlatformHandle source)
{
    Object* object = find(source);
    if (!object || object->kind != ObjectKind::EventSource) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    return closeHandle(source);
}

std::uint64_t EmulatedPlatform::HostSyncCount()
{
    return g_hostSyncs.load();
}

std::uint64_t EmulatedPlatform::HostSyncNanoseconds()
{
    return g_hostSyncNanoseconds.load();
}

bool EmulatedPlatform::getFileIdBothDirectoryInfo(PlatformHandle directory, bool restart, std::span<std::uint8_t> buffer)
{
    Object* object = find(directory);
    if (!object)
        return false;
    if (object->kind != ObjectKind::Directory) {
        t_lastError = win32_error::kInvalidParameter;
        return false;
    }
    if (!(object->access & access::kFileReadData)) {
        t_lastError = win32_error::kAccessDenied;
        return false;
    }
    // The first call and a restart read the folder anew; the calls between go on in the same
    // snapshot, so changes made meanwhile neither repeat nor skip entries.
    if (restart || !object->listingStarted) {
        std::vector<ListedEntry> entries;
        if (!ListDirectoryOfFd(object->fd, entries)) {
            t_lastError = ErrnoToWin32(errno);
            return false;
        }
        object->listing = std::move(entries);
        object->listingNext = 0;
        object->listingStarted = true;
    }
    if (object->listingNext >= object->listing.size()) {
        t_lastError = win32_error::kNoMoreFiles;
        return false;
    }
    const std::size_t written = FillIdBothDirectoryRecords(object->listing, object->listingNext, buffer);
    // Not even one record fits. The position does not move, so the caller can repeat with a larger
    // buffer and lose nothing.
    if (written == 0) {
        t_lastError = win32_error::kMoreData;
        return false;
    }
    // Moves on by the number of records written, and the next call starts with the first one that
    // did not fit.
    object->listingNext += written;
    return true;
}

}  // namespace palisor::helper::platform

namespace palisor::helper::platform {

bool EmulatedPlatform::setFilePointer(PlatformHandle handle, std::int64_t offset)
{
    Object* object = find(handle);
    if (!object || object->kind != ObjectKind::File) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    // A negative offset is refused; one beyond the end is allowed, and a later write there leaves
    // a gap of zeros.
    if (offset < 0 || lseek(object->fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
        t_lastError = win32_error::kInvalidParameter;
        return false;
    }
    return true;
}

bool EmulatedPlatform::getFileStreamInfo(PlatformHandle handle, std::span<std::uint8_t> buffer)
{
    Object* object = find(handle);
    if (!object || object->fd < 0 || (object->kind != ObjectKind::File && object->kind != ObjectKind::Directory)) {
        t_lastError = win32_error::kInvalidHandle;
        return false;
    }
    struct stat st {};
    if (fstat(object->fd, &st) != 0) {
        t_lastError = ErrnoToWin32(errno);
        return false;
    }
    // The unnamed stream of a file, then one named stream per "user." extended attribute.
    struct Stream {
        std::u16string name;
        std::int64_t size;
    };
    std::vector<Stream> streams;
    // A folder has no unnamed stream, so it lists only its named ones.
    if (!S_ISDIR(st.st_mode))
        streams.push_back({u"::$DATA", static_cast<std::int64_t>(st.st_size)});
    const std::string procPath = "/proc/self/fd/" + std::to_string(object->fd);
    std::vector<char> names(65536);
    const ssize_t listed = listxattr(procPath.c_str(), names.data(), names.size());
    // The names come as one block, each ended by a NUL; a failed call gives -1 and skips the loop.
    for (ssize_t at = 0; listed > 0 && at < listed;) {
        const std::string name(names.data() + at);
        at += static_cast<ssize_t>(name.size()) + 1;
        // Attributes of other namespaces, such as POSIX ACLs, are the system's own and are not
        // shown. "user.tag" becomes ":tag:$DATA".
        if (name.rfind("user.", 0) != 0)
            continue;
        std::u16string wide;
        if (Utf8ToUtf16(name.substr(5), wide) != UtfStatus::Ok)
            wide = u"?";
        const ssize_t size = getxattr(procPath.c_str(), name.c_str(), nullptr, 0);
        streams.push_back({u":" + wide + u":$DATA", size < 0 ? 0 : static_cast<std::int64_t>(size)});
    }
    // A folder without named streams has nothing to report, which is answered as the end of the
    // data instead of an empty buffer.
    if (streams.empty()) {
        t_lastError = stream_info::kErrorHandleEof;
        return false;
    }
    // Zeroed first, so the last record's offset to the next one stays 0 and ends the chain, and
    // the padding holds no old bytes.
    std::fill(buffer.begin(), buffer.end(), 0);
    std::size_t offset = 0;
    std::size_t previous = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const std::size_t nameBytes = streams[i].name.size() * 2;
        const std::size_t recordBytes = stream_info::kStreamName + nameBytes;
        // Names are not NUL-terminated, so a record is its head plus the name bytes. Records
        // already written stay in the buffer when a later one does not fit.
        if (offset + recordBytes > buffer.size()) {
            t_lastError = win32_error::kMoreData;
            return false;
        }
        // The link to a record is written into the one before it only once the new record is known
        // to fit.
        if (i > 0) {
            const std::uint32_t next = static_cast<std::uint32_t>(offset - previous);
            std::memcpy(buffer.data() + previous + stream_info::kNextEntryOffset, &next, 4);
        }
        const std::uint32_t length = static_cast<std::uint32_t>(nameBytes);
        std::memcpy(buffer.data() + offset + stream_info::kStreamNameLength, &length, 4);
        std::memcpy(buffer.data() + offset + stream_info::kStreamSize, &streams[i].size, 8);
        std::memcpy(buffer.data() + offset + stream_info::kStreamAllocationSize, &streams[i].size, 8);
        std::memcpy(buffer.data() + offset + stream_info::kStreamName, streams[i].name.data(), nameBytes);
        previous = offset;
        // Rounded up to the alignment for the next record: with an alignment of 8, 38 bytes take
        // 40. The last record's padding need not fit.
        offset += (recordBytes + stream_info::kAlignment - 1) / stream_info::kAlignment * stream_info::kAlignment;
    }
    return true;
}

// ICU's simple lower case, code point by code point; unpaired surrogates stay as they are. It
// differs from Windows' invariant table where the Unicode versions differ (letters added after
// the table Windows ships) and for supplementary-plane letters, which Windows may leave alone.
int EmulatedPlatform::lcMapStringInvariantLowercase(std::u16string_view source, char16_t* destination, int capacity)
{
    if (source.empty() || capacity < 0 || (capacity > 0 && !destination)) {
        t_lastError = win32_error::kInvalidParameter;
        return 0;
    }
    std::u16string out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        char32_t unit = source[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < source.size() && source[i + 1] >= 0xDC00 &&
            source[i + 1] <= 0xDFFF) {
            // The pair D801 DC00 gives 0x10000 + (1 << 10) + 0 = 0x10400.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (source[i + 1] - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.push_back(static_cast<char16_t>(unit));
            continue;
        }
        const char32_t lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(unit)));
        // The reverse split: 0x10428 less 0x10000 is 0x428, whose upper part is 1 and whose lower
        // ten bits are 0x28, so D801 DC28 is written.
        if (lower >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((lower - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((lower - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(lower));
        }
    }
    if (out.size() > 0x7FFFFFFF) {
        t_lastError = win32_error::kInvalidParameter;
        return 0;
    }
    // Capacity 0 asks for the length. The result is not NUL-terminated, because the source is
    // given by length, and the count returned includes no NUL either.
    if (capacity == 0)
        return static_cast<int>(out.size());
    if (static_cast<std::size_t>(capacity) < out.size()) {
        t_lastError = win32_error::kInsufficientBuffer;
        return 0;
    }
    std::copy(out.begin(), out.end(), destination);
    return static_cast<int>(out.size());
}

// A random version-4 GUID, as CoCreateGuid makes them.
bool EmulatedPlatform::coCreateGuid(std::array<std::uint8_t, 16>& guid)
{
    if (!generateRandom(guid))
        return false;
    // Data3 is little-endian: its high nibble (the version) is in byte 7.
    guid[7] = static_cast<std::uint8_t>((guid[7] & 0x0F) | 0x40);
    // The top two bits become 10, the variant of ordinary GUIDs: 0xFF turns into 0xBF. 122 of the
    // 128 bits stay random.
    guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);
    return true;
}

int EmulatedPlatform::stringFromGuid2(const std::array<std::uint8_t, 16>& guid, char16_t* buffer, int capacity)
{
    // The text has 38 characters (32 digits, 4 hyphens and 2 braces), and the NUL makes 39.
    if (!buffer || capacity < 39)
        return 0;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::u16string text = u"{";
    auto put = [&](std::uint8_t byte) {
        text.push_back(static_cast<char16_t>(kDigits[byte >> 4]));
        text.push_back(static_cast<char16_t>(kDigits[byte & 0xF]));
    };
    // The first three fields are little-endian, so their bytes are written back to front: 33 22 11
    // 00 gives "00112233". The last eight bytes keep their order.
    for (int i = 3; i >= 0; --i)
        put(guid[static_cast<std::size_t>(i)]);
    text.push_back(u'-');
    put(guid[5]);
    put(guid[4]);
    text.push_back(u'-');
    put(guid[7]);
    put(guid[6]);
    text.push_back(u'-');
    put(guid[8]);
    put(guid[9]);
    text.push_back(u'-');
    for (std::size_t i = 10; i < 16; ++i)
        put(guid[i]);
    text.push_back(u'}');
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    return static_cast<int>(text.size() + 1);
}

// --- starting processes ------------------------------------------------------------------------

PlatformHandle EmulatedPlatform::duplicatePrimaryToken(PlatformHandle token, std::uint32_t desiredAccess)
{
    Object* object = find(token);
    // The source handle must carry the right to duplicate. The copy gets `desiredAccess`, in which
    // createProcessWithToken later looks for the right to assign a primary token.
    if (!object || object->kind != ObjectKind::Token || !(object->access & access::kTokenDuplicate)) {
        t_lastError = object ? win32_error::kAccessDenied : win32_error::kInvalidHandle;
        return kNullHandle;
    }
    Object copy;
    copy.kind = ObjectKind::Token;
    copy.access = desiredAccess;
    copy.sids = object->sids;
    copy.tokenUid = object->tokenUid;
    return insert(std::move(copy));
}

namespace {

struct PasswdEntry {
    std::string name;
    std::string home;
    std::string shell;
    gid_t gid = 0;
};

std::optional<PasswdEntry> PasswdOf(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    // The fields point into `buffer`, which ends with this call, so they are copied into strings.
    return PasswdEntry{found->pw_name, found->pw_dir, found->pw_shell, found->pw_gid};
}

// The block's strings, each as UTF-8; nullopt for a block that is not NUL-separated UTF-16.
std::optional<std::vector<std::string>> EnvironmentStrings(std::u16string_view block)
{
    std::vector<std::string> strings;
    // A closing NUL is required, so the search below finds an end for each string.
    if (block.empty() || block.back() != u'\0')
        return std::nullopt;
    for (std::size_t start = 0; start < block.size();) {
        const std::size_t end = block.find(u'\0', start);
        // An empty string ends the block: "A=1", NUL, "B=2", NUL, NUL gives two strings, and
        // anything after it is not read.
        if (end == start)
            break;
        std::string text;
        if (Utf16ToUtf8(block.substr(start, end - start), text) != UtfStatus::Ok)
            return std::nullopt;
        strings.push_back(std::move(text));
        start = end + 1;
    }
    return strings;
}

// Reads the errno a child sends before exec fails; 0 when exec succeeded (the pipe just closes).
int ExecFailure(int pipeRead)
{
    int error = 0;
    ssize_t n;
    do {
        n = read(pipeRead, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(pipeRead);
    // Fewer bytes than an int mean that the write end closed without a message, which is what a
    // successful exec does.
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

bool EmulatedPlatform::createEnvironmentBlock(PlatformHandle token, std::u16string& block)
{
    Object* object = find(token);
    if (!object || object->kind != ObjectKind::Token)
        return false;
    // The block is built from the account of the token's uid, not from the current process, so
    // none of the caller's variables get into it.
    const std::optional<PasswdEntry> user = PasswdOf(object->tokenUid);
    if (!user) {
        t_lastError = win32_error::kNotFound;
        return false;
    }
    const std::string path = object->tokenUid == 0 ? "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
                                                   : "/usr/local/bin:/usr/bin:/bin";
    block.clear();
    // The variables are in alphabetical order, as Windows keeps environment blocks sorted.
    for (const std::string& variable : {"HOME=" + user->home, "LOGNAME=" + user->name, "PATH=" + path,
             "SHELL=" + user->shell, "USER=" + user->name}) {
        std::u16string wide;
        if (Utf8ToUtf16(variable, wide) != UtfStatus::Ok)
            return false;
        block += wide;
        block += u'\0';
    }
    // A second NUL after the last string ends the block, as EnvironmentStrings expects.
    block += u'\0';
    return true;
}

bool EmulatedPlatform::createProcessWithToken(PlatformHandle token, std::uint32_t /*logonFlags*/,
    std::u16string_view applicationName, std::u16string_view commandLine, std::uint32_t /*creationFlags*/,
    std::u16string_view environment, std::u16string_view currentDirectory, ProcessInformation& information)
{
    Object* object = find(token);
    if (!object || object->kind != ObjectKind::Token || !(object->access & access::kTokenAssignPrimary)) {
        t_lastError = object ? win32_error::kAccessDenied : win32_error::kInvalidHandle;
        return false;
    }
    const uid_t uid = object->tokenUid;
    const std::optional<PasswdEntry> user = PasswdOf(uid);
    const auto strings = EnvironmentStrings(environment);
    std::string program;
    std::string folder;
    std::string argument;
    try {
        // hostPath throws for a path without a drive; caught here because callers expect an error
        // code.
        program = hostPath(applicationName);
        folder = hostPath(currentDirectory);
    } catch (const std::invalid_argument&) {
        t_lastError = win32_error::kInvalidName;
        return false;
    }
    if (!user || !strings || Utf16ToUtf8(commandLine, argument) != UtfStatus::Ok) {
        t_lastError = win32_error::kInvalidParameter;
        return false;
    }
    // Everything the child needs is ready before fork: after it only system calls run.
    int groupCount = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(groupCount));
    // A list that is too small makes getgrouplist return -1 and store the count it needs, so the
    // second call has room.
    if (getgrouplist(user->name.c_str(), user->gid, groups.data(), &groupCount) < 0) {
        groups.resize(static_cast<std::size_t>(groupCount));
        getgrouplist(user->name.c_str(), user->gid, groups.data(), &groupCount);
    }
    groups.resize(static_cast<std::size_t>(std::max(groupCount, 0)));
    // The whole command line becomes argv[0] and is not split, unlike in createProcess.
    std::vector<char*> argv{argument.data(), nullptr};
    // execve wants writable strings, so the variables are copied; `envp` points into this vector,
    // which must not change before the fork.
    std::vector<std::string> environmentStrings = *strings;
    std::vector<char*> envp;
    for (std::string& variable : environmentStrings)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        t_lastError = ErrnoToWin32(errno);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        t_lastError = ErrnoToWin32(errno);
        return false;
    }
    if (pid == 0) {
        // Only the pipe's write end may be open past exec, and it closes there.
        syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
        int error = 0;
        // The order is needed: groups and gid can be set only while the process still has root's
        // rights, and setresuid gives them up for the real, effective and saved uid alike. The
        // folder is entered as the new user, so that user's permissions decide.
        if (setgroups(groups.size(), groups.data()) != 0 || setresgid(user->gid, user->gid, user->gid) != 0 ||
            setresuid(uid, uid, uid) != 0 || chdir(folder.c_str()) != 0)
            error = errno;
        else
            execve(program.c_str(), argv.data(), envp.data());
        if (error == 0)
            error = errno;
        // Sends the errno to the parent; after a successful exec this line is not reached and the
        // pipe just closes.
        [[maybe_unused]] const ssize_t sent = write(report[1], &error, sizeof error);
        // _exit skips the exit handlers and buffered output the child has copied from its parent,
        // which would otherwise run or appear twice.
        _exit(127);
    }
    // The parent's copy of the write end has to go first, or the read below would wait for ever
    // after a successful exec.
    close(report[1]);
    if (const int error = ExecFailure(report[0]); error != 0) {
        // Collects the failed child so that it does not stay as a zombie.
        waitpid(pid, nullptr, 0);
        t_lastError = ErrnoToWin32(error);
        return false;
    }
    information.process = openProcess(access::kProcessQueryLimitedInformation, static_cast<std::uint32_t>(pid));
    // Linux offers no separate thread handle here, so `thread` is a second handle to the process;
    // both must be closed.
    information.thread = openProcess(access::kProcessQueryLimitedInformation, static_cast<std::uint32_t>(pid));
    information.processId = static_cast<std::uint32_t>(pid);
    return true;
}

// Starts the program as the current user with the current environment, where
// createProcessWithToken takes both from its arguments.
bool EmulatedPlatform::createProcess(std::u16string_view applicationName, std::u16string_view commandLine,
    std::uint32_t /*creationFlags*/, std::u16string_view currentDirectory, ProcessInformation& information)
{
    std::string program;
    std::string folder;
    std::string argument;
    try {
        program = hostPath(applicationName);
        folder = hostPath(currentDirectory);
    } catch (const std::invalid_argument&) {
        t_lastError = win32_error::kInvalidName;
        return false;
    }
    if (Utf16ToUtf8(commandLine, argument) != UtfStatus::Ok) {
        t_lastError = win32_error::kInvalidParameter;
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Closes everything above standard error in the child, so it does not keep locks, pipes or
    // events of this process alive.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The program name stays as the command line gives it (quotes and all); what follows is split
    // as the started program's runtime would split it.
    std::size_t nameEnd = 0;
    if (!argument.empty() && argument[0] == '"') {
        nameEnd = argument.find('"', 1);
        nameEnd = nameEnd == std::string::npos ? argument.size() : nameEnd + 1;
    } else {
        // Without a blank find_first_of gives npos, which `min` turns into the whole length. A
        // quoted name ends after its closing quote, so "C:\a b\x.exe" stays in one piece.
        nameEnd = std::min(argument.find_first_of(" \t"), argument.size());
    }
    std::vector<std::string> arguments{argument.substr(0, nameEnd)};
    for (std::string& each : SplitEmulatedArguments(std::string_view(argument).substr(nameEnd)))
        arguments.push_back(std::move(each));
    // The pointers are collected after the last string was added, because a growing vector would
    // move the strings.
    std::vector<char*> argv;
    for (std::string& each : arguments)
        argv.push_back(each.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error itself instead of setting errno, and reports a program that
    // cannot be executed as well.
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        t_lastError = ErrnoToWin32(error);
        return false;
    }
    information.process = openProcess(access::kProcessQueryLimitedInformation, static_cast<std::uint32_t>(pid));
    information.thread = openProcess(access::kProcessQueryLimitedInformation, static_cast<std::uint32_t>(pid));
    information.processId = static_cast<std::uint32_t>(pid);
    return true;
}

}  // namespace palisor::helper::platform
