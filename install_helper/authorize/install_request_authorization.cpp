/*
 * Checks an install request from a named-pipe caller against what the operating system reports
 * about processes, files and tokens. CanonicalDirectoryPath resolves a folder first, and the later
 * checks take that resolved path as their target. BindNamedPipeCaller ties the process to the
 * request; CheckInstalledTarget then examines the folder and, for a portable policy, goes on to
 * CheckPortableCallerRoot. The functions keep no state between calls: data comes in by argument or
 * through platform::CurrentPlatform(). Failures leave as exceptions, except in
 * CheckCallerDirectoryAccess, whose number lets its caller report a separate event for each cause.
 */
#include "install_helper/authorize/install_request_authorization.h"

#include "install_helper/common/sha256.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/release/native_install_authorization_error.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/session/one_shot_pipe_channel.h"
#include "install_helper/trust/verified_file_identity.h"
#include "install_helper/trust/windows_path.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;
namespace pa = platform::access;
namespace pf = platform::file;

// Counted with the terminator, so the longest image path CallerExecutablePath accepts is 32767
// characters.
constexpr std::uint32_t kImagePathCapacity = 32768;
// Only a first guess: a longer path costs ReadFinalPath another call, not a refusal.
constexpr std::uint32_t kFirstFinalPathCapacity = 260;
// The most one readFile call asks for. A file of 100000 bytes is read as 65536 and then 34464.
constexpr std::uint32_t kMetadataReadPiece = 65536;
// The caller must list the target and create, rename and delete in its parent.
constexpr std::uint32_t kTargetReadAccess = 0x100081;
constexpr std::uint32_t kParentMutationAccess = 0xC0100060;

// Digests are compared as plain text in this code, so upper-case hexadecimal is refused here
// instead of failing to match later.
bool IsLowerHex64(std::string_view text)
{
    return text.size() == 64 &&
        std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// The elements of a relative path as paths compare them: runs of separators count once, and a
// trailing separator leaves an empty last element.
std::vector<std::u16string_view> RelativePathElements(std::u16string_view path)
{
    // The elements are views into `path`, so the result must not outlive the string it was made
    // from.
    std::vector<std::u16string_view> elements;
    std::size_t start = 0;
    // The index runs one past the end, which closes the last element as a separator would.
    // "bin//a" gives "bin" at 3, nothing at 4 and "a" at 6; "bin/" gives "bin" at 3 and an empty
    // element at 4; an empty path gives no elements.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsSeparator(path[i]))
            continue;
        if (i > start)
            elements.push_back(path.substr(start, i - start));
        else if (i == path.size() && i > 0)
            elements.push_back(path.substr(i, 0));
        start = i + 1;
    }
    return elements;
}

// The executable inside the target: a canonical relative path that never leaves it. (The
// payload verifier's rule of the same name checks UTF-8 stage paths and is another rule.)
void CheckExecutableRelativePath(std::u16string_view path)
{
    const bool rooted = !path.empty() && IsSeparator(path.front());
    // "C:bin" is not rooted, yet it depends on the current folder of drive C, so a drive letter is
    // refused by itself. The size test comes first because path[1] is read next.
    const bool drive = path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    // Both sides are split before they are compared, so the kind of slash and doubled separators
    // make no difference: "bin//a.exe" passes, while "bin/./a.exe" loses an element when
    // normalized and is refused.
    if (path.empty() || rooted || drive || IsAbsoluteWindowsPath(path) ||
        RelativePathElements(path) != RelativePathElements(LexicallyNormalWindowsPath(path)))
        rt::ThrowAuthorizationError("target executable path is not canonical relative");
    // A leading ".." survives normalization, so "../x" equals its own normal form and passes the
    // comparison above; this loop is what stops it. The empty element is the one a trailing
    // separator leaves.
    for (const std::u16string_view element : RelativePathElements(path))
        if (element.empty() || element == u"." || element == u"..")
            rt::ThrowAuthorizationError("target executable path escapes target");
}

// GetFinalPathNameByHandleW, growing the buffer from 260 characters until the path fits.
bool ReadFinalPath(platform::HelperPlatform& os, PlatformHandle handle, bool ntVolumeName, std::u16string& path)
{
    std::uint32_t capacity = kFirstFinalPathCapacity;
    for (;;) {
        std::u16string buffer(capacity, u'\0');
        const std::uint32_t length = ntVolumeName ? os.getFinalPathNameByHandleNt(handle, buffer.data(), capacity)
                                                  : os.getFinalPathNameByHandle(handle, buffer.data(), capacity);
        // Returning at once leaves the last error for CanonicalDirectoryPath, which reads it to
        // decide whether to ask for the other form of name. `path` is untouched.
        if (length == 0)
            return false;
        // On success the length excludes the terminator, so it is below the capacity; a length
        // equal to the capacity means the buffer was too small. For a path of 300 characters the
        // first call returns 301 and the second, with 301, returns 300.
        if (length < capacity) {
            buffer.resize(length);
            path = std::move(buffer);
            return true;
        }
        capacity = length;  // the size needed, terminator included
    }
}

bool PolicySignerMatches(const VerifiedFileIdentity& identity, const rt::NativeInstallRequestV1& request,
    const HelperPolicy& policy, bool requestNamesPublisher)
{
    // A portable policy pins the exact executable by digest, and the publisher found on the file
    // must be the one the request gives for its caller. The digest is compared first, so a
    // mismatch returns false before WidenUtf8Field can throw on an empty signer.
    if (policy.portable)
        return policy.applicationSignerKind == "sha256" && policy.applicationSignerValue == identity.sha256 &&
            WidenUtf8Field(request.caller.signerIdentity, "caller signer") == identity.publisher;
    // BindNamedPipeCaller passes true, so the request must name the policy's publisher as well.
    // CheckInstalledTarget passes false and judges the installed file by the policy alone. The
    // portable branch above does not look at this flag.
    if (requestNamesPublisher && request.caller.signerIdentity != policy.applicationSignerValue)
        return false;
    return WidenUtf8Field(policy.applicationSignerValue, "application publisher") == identity.publisher;
}

std::uint32_t RetainedCallerProcessId(PlatformHandle callerProcess)
{
    // Zero means the query failed. It is thrown as a plain runtime_error because it says nothing
    // about whether the request was right.
    const std::uint32_t processId = platform::CurrentPlatform().getProcessId(callerProcess);
    if (processId == 0)
        throw std::runtime_error("retained caller process ID is unavailable");
    return processId;
}

std::uint32_t MapFileGenericAccess(std::uint32_t desired)
{
    const platform::GenericMapping& mapping = platform::kFileGenericMapping;
    // The four generic bits are taken out and replaced by the file rights they stand for; specific
    // bits that were already in the mask stay as they are.
    std::uint32_t mapped = desired & ~(pa::kGenericRead | pa::kGenericWrite | pa::kGenericExecute | pa::kGenericAll);
    if (desired & pa::kGenericRead)
        mapped |= mapping.read;
    if (desired & pa::kGenericWrite)
        mapped |= mapping.write;
    if (desired & pa::kGenericExecute)
        mapped |= mapping.execute;
    if (desired & pa::kGenericAll)
        mapped |= mapping.all;
    return mapped;
}

// The event of a failed access check (1036 to 1041).
unsigned AccessCheckEvent(int result)
{
    // Results 1 to 6 become 36 to 41. Do not pass 0: it would give 35, which the tests expect for
    // a refused identity marker.
    return 35u + static_cast<unsigned>(result);
}

}  // namespace

void ThrowStepUnavailable(const char* step)
{
    throw std::runtime_error(std::string(step) + " is unavailable in this build");
}

std::u16string WidenUtf8Field(std::string_view text, std::string_view label)
{
    std::u16string wide;
    // The empty and size tests run before the conversion, so callers need no test of their own for
    // a missing field; the refusal names the field through `label`.
    if (text.empty() || text.size() > 2147483647u || rt::Utf8ToUtf16(text, wide) != rt::UtfStatus::Ok)
        rt::ThrowAuthorizationError(std::string(label) + " is invalid UTF-8");
    return wide;
}

std::u16string CanonicalDirectoryPath(std::string_view path, std::string_view label)
{
    const std::u16string wide = WidenUtf8Field(path, label);
    const std::string failure = std::string(label) + " is not a canonical directory";
    platform::HelperPlatform& os = platform::CurrentPlatform();
    // Links and junctions are followed on purpose: the folder they lead to is what gets replaced.
    const OwnedHandle folder(os.createFile(wide, pa::kFileReadAttributes, pf::kShareAll, pf::kOpenExisting, pf::kFlagBackupSemantics));
    if (!folder.IsValidHandle())
        rt::ThrowAuthorizationError(failure);
    std::u16string finalPath;
    if (ReadFinalPath(os, folder.PeekOwnedHandle(), false, finalPath)) {
        // The size test guards the reads at 4 and 5. "\\?\C:\Apps" loses four characters and
        // becomes "C:\Apps"; "\\?\UNC\server\share" loses the six from index 2 and becomes
        // "\\server\share". Other forms, such as a volume name, keep their prefix.
        if (finalPath.size() >= 6 && finalPath.compare(0, 4, u"\\\\?\\") == 0 && finalPath[5] == u':' &&
            ((finalPath[4] >= u'A' && finalPath[4] <= u'Z') || (finalPath[4] >= u'a' && finalPath[4] <= u'z')))
            finalPath.erase(0, 4);
        else if (finalPath.compare(0, 8, u"\\\\?\\UNC\\") == 0)
            finalPath.erase(2, 6);
    } else if (os.getLastError() == platform::win32_error::kPathNotFound &&
               ReadFinalPath(os, folder.PeekOwnedHandle(), true, finalPath)) {
        // A volume without a drive letter is reached through the object manager's root.
        finalPath.insert(0, u"\\\\?\\GLOBALROOT");
    } else {
        // With no final path there is no fallback to the path as given, because the later checks
        // compare real locations.
        rt::ThrowAuthorizationError(failure);
    }
    // The folder is looked up again under the rewritten path, which shows that this spelling
    // works. It also turns away plain files, since backup semantics opens those too. The failure
    // value has to be tested before the directory bit, because Windows returns it with all bits
    // set.
    const std::uint32_t attributes = finalPath.empty() ? platform::kInvalidFileAttributes : os.getFileAttributes(finalPath);
    if (attributes == platform::kInvalidFileAttributes || !(attributes & pf::kAttributeDirectory))
        rt::ThrowAuthorizationError(failure);
    return finalPath;
}

std::u16string CallerExecutablePath(PlatformHandle callerProcess)
{
    std::u16string path(kImagePathCapacity, u'\0');
    const std::uint32_t length =
        platform::CurrentPlatform().queryFullProcessImageName(callerProcess, path.data(), kImagePathCapacity);
    // Zero means the query failed, and the upper bound keeps the result within the buffer without
    // its terminator.
    if (length < 1 || length > kImagePathCapacity - 1)
        throw std::runtime_error("retained caller executable path is unavailable");
    path.resize(length);
    return path;
}

void BindNamedPipeCaller(PlatformHandle callerProcess, std::u16string_view target,
    const rt::NativeInstallRequestV1& request, const HelperPolicy& policy)
{
    // The ID and the start identity are read here and again at the end, so the file checks in
    // between are known to concern one unchanged process.
    const std::uint32_t processId = RetainedCallerProcessId(callerProcess);
    if (static_cast<std::int64_t>(processId) != request.caller.processId)
        rt::ThrowAuthorizationError("caller process ID does not match the retained pipe server");
    // Windows reuses process IDs, so an equal ID may belong to a later process. The start identity
    // tells the two apart.
    const std::int64_t start = ProcessStartIdentity(callerProcess);
    if (FormatProcessStartIdentity(static_cast<std::uint64_t>(start)) != request.caller.processStartIdentity)
        rt::ThrowAuthorizationError("caller process start identity changed");
    // Both package fields of the request must equal the policy's; agreeing with each other is not
    // enough.
    if (request.packageId != policy.applicationPackageId || request.caller.packageId != request.packageId)
        rt::ThrowAuthorizationError("caller package or signer binding is rejected");
    const std::u16string callerExecutable = CallerExecutablePath(callerProcess);
    const VerifiedFileIdentity identity = CaptureFixedFileIdentity(callerExecutable);
    // The relative path is joined as the request spells it, without CheckExecutableRelativePath,
    // which runs later in CheckInstalledTarget. An odd spelling therefore fails the path
    // comparison below.
    const std::u16string expected =
        JoinWindowsPath(target, WidenUtf8Field(request.target.executableRelativePath, "target executable"));
    const bool signer = PolicySignerMatches(identity, request, policy, true);
    // Evaluation stops at the first failure. The file is looked at again after its digest was
    // taken, to notice a replacement in the meantime, and the process is read again last. All
    // these causes share one text.
    const bool accepted = identity.trusted && signer && request.caller.executableSha256 == identity.sha256 &&
        NormalizePathForComparison(expected) == NormalizePathForComparison(identity.finalPath) &&
        StillSameVerifiedFile(callerExecutable, identity) && ProcessStartIdentity(callerProcess) == start &&
        RetainedCallerProcessId(callerProcess) == processId;
    if (!accepted)
        rt::ThrowAuthorizationError("retained caller executable identity is rejected");
}

void CheckInstalledTarget(std::u16string_view target, const rt::NativeInstallRequestV1& request,
    const HelperPolicy& policy, PlatformHandle callerProcess, ReportEventIfUnwinding* guard)
{
    // One matching root is enough, and an empty list refuses all targets. A portable policy skips
    // this, since CheckPortableCallerRoot ties its target to the caller's own folder instead.
    if (!policy.portable &&
        std::none_of(policy.installRoots.begin(), policy.installRoots.end(),
            [&](const std::u16string& root) { return IsSameOrInsidePath(target, root); }))
        rt::ThrowAuthorizationError("target is outside sealed install roots");
    if (!EqualsIgnoringAsciiCase(WindowsFileName(target), WidenUtf8Field(request.target.targetNameHint, "target name")))
        rt::ThrowAuthorizationError("target name hint changed");
    const std::u16string relative = WidenUtf8Field(request.target.executableRelativePath, "target executable");
    CheckExecutableRelativePath(relative);
    // Until here a refusal is reported under the event the guard arrived with. 31 covers the
    // installed executable and 32, set below, the caller's folder.
    if (guard)
        guard->SetEvent(31);
    const std::u16string executable = JoinWindowsPath(target, relative);
    const VerifiedFileIdentity identity = CaptureFixedFileIdentity(executable);
    const bool signer = PolicySignerMatches(identity, request, policy, false);
    if (!identity.trusted || !signer || !StillSameVerifiedFile(executable, identity))
        rt::ThrowAuthorizationError("installed executable Authenticode identity mismatch");
    // For a privileged policy the work ends here, and callerProcess is not used.
    if (!policy.portable)
        return;
    if (guard)
        guard->SetEvent(32);
    CheckPortableCallerRoot(target, CallerExecutablePath(callerProcess), callerProcess, guard);
}

void CheckPortableCallerRoot(std::u16string_view target, std::u16string_view callerExecutable,
    PlatformHandle callerProcess, ReportEventIfUnwinding* guard)
{
    // Both access checks run whatever the folder comparison says; the order of the branches below
    // decides which cause is reported: wrong folder, then target access, then parent access.
    const int read = CheckCallerDirectoryAccess(target, callerProcess, kTargetReadAccess);
    const int write = CheckCallerDirectoryAccess(ParentWindowsPath(target), callerProcess, kParentMutationAccess);
    const bool match = !WindowsFileName(target).empty() && !WindowsFileName(callerExecutable).empty() &&
        NormalizePathForComparison(target) == NormalizePathForComparison(ParentWindowsPath(callerExecutable));
    if (guard) {
        if (!match) {
            guard->SetEvent(32);
        } else if (read != 0) {
            guard->SetEvent(33);
            // Reported at once, while the guard's event waits for the exception. A denied listing,
            // result 6, therefore logs 1041 and then 1033.
            ReportHelperEvent(AccessCheckEvent(read));
        } else if (write != 0) {
            guard->SetEvent(34);
            ReportHelperEvent(AccessCheckEvent(write));
        }
    }
    if (!match || read != 0 || write != 0)
        rt::ThrowAuthorizationError("portable target is not the exact writable caller application root");
}

int CheckCallerDirectoryAccess(std::u16string_view directory, PlatformHandle callerProcess, std::uint32_t desiredAccess)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    // kReadControl is needed to read the descriptor below. A link is opened as itself, not
    // followed, so that the attribute test can refuse it.
    const OwnedHandle folder(os.createFile(directory, pa::kReadControl | pa::kFileReadAttributes, pf::kShareAll,
        pf::kOpenExisting, pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    platform::ByHandleFileInformation information;
    if (!folder.IsValidHandle() || !os.getFileInformationByHandle(folder.PeekOwnedHandle(), information) ||
        !(information.fileAttributes & pf::kAttributeDirectory) || (information.fileAttributes & pf::kAttributeReparsePoint))
        return 1;
    const std::optional<platform::SecurityDescriptor> descriptor = os.getSecurityInfo(folder.PeekOwnedHandle(), false);
    if (!descriptor)
        return 2;
    // The access check works on an impersonation token, and kTokenDuplicate is the right that
    // allows one to be made from the process token.
    const OwnedHandle token(os.openProcessToken(callerProcess, pa::kTokenQuery | pa::kTokenDuplicate));
    if (!token.IsValidHandle())
        return 3;
    const OwnedHandle impersonation(os.duplicateImpersonationToken(token.PeekOwnedHandle()));
    if (!impersonation.IsValidHandle())
        return 4;
    // The maximum-allowed check grants the same bits a check for the desired mask would.
    const std::optional<std::uint32_t> granted = os.accessCheckMaximumAllowed(
        *descriptor, impersonation.PeekOwnedHandle(), platform::kFileGenericMapping, 4096);
    if (!granted)
        return 5;
    // Granted masks hold specific file rights, so generic bits must be mapped before the
    // comparison. All wanted bits are required: wanted 3 with granted 1 is denied.
    const std::uint32_t wanted = MapFileGenericAccess(desiredAccess);
    return (*granted & wanted) == wanted ? 0 : 6;
}

std::string ReadHelperMetadataFile(std::u16string_view path, std::uint32_t limit)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    // Sharing only reading keeps others from opening the file for writing while this handle is
    // open, so the size taken below holds during the read.
    const OwnedHandle file(
        os.createFile(path, pa::kGenericRead | pa::kFileReadAttributes, pf::kShareRead, pf::kOpenExisting, pf::kFlagOpenReparsePoint));
    if (!file.IsValidHandle())
        rt::ThrowAuthorizationError("helper metadata file is unavailable");
    platform::ByHandleFileInformation information;
    // The high half must be zero for the low half to be the whole size: a file of 4 GiB plus 10
    // bytes has a low half of 10. The limit is tested before the buffer is allocated.
    if (!os.getFileInformationByHandle(file.PeekOwnedHandle(), information) ||
        (information.fileAttributes & (pf::kAttributeDirectory | pf::kAttributeReparsePoint)) ||
        information.fileSizeHigh != 0 || information.fileSizeLow > limit)
        rt::ThrowAuthorizationError("helper metadata file is not a bounded regular file");
    std::string bytes(information.fileSizeLow, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::uint32_t wanted = static_cast<std::uint32_t>(std::min<std::size_t>(kMetadataReadPiece, bytes.size() - done));
        std::uint32_t read = 0;
        // A read of zero bytes before the end would repeat the loop forever, and a count above the
        // request would move `done` past the buffer; both count as failures.
        if (!os.readFile(file.PeekOwnedHandle(), reinterpret_cast<std::uint8_t*>(bytes.data() + done), wanted, read) ||
            read == 0 || read > wanted)
            rt::ThrowAuthorizationError("helper metadata file read failed");
        done += read;
    }
    return bytes;
}

std::string AuthorizationSha256Hex(std::string_view bytes)
{
    return rt::Sha256Hex(bytes);
}

ExpectedPayloadIdentity BuildExpectedPayloadIdentity(const rt::NativeInstallRequestV1& request,
    const StageInventory& inventory, std::string_view payloadSealSha256, const HelperPolicy& policy)
{
    if (!IsLowerHex64(payloadSealSha256))
        rt::ThrowAuthorizationError("helper payload seal is invalid");
    // Inventory paths use forward slashes, so "bin\a.exe" is looked up as "bin/a.exe". Letter case
    // must match exactly.
    std::string wanted = request.target.executableRelativePath;
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    const auto entry = std::find_if(
        inventory.begin(), inventory.end(), [&](const StageInventoryEntry& candidate) { return candidate.path == wanted; });
    if (entry == inventory.end() || entry->kind != "file" || entry->length == 0 || !IsLowerHex64(entry->sha256))
        rt::ThrowAuthorizationError("staged executable is missing from frozen inventory");
    ExpectedPayloadIdentity expected;
    expected.packageId = request.packageId;
    // A portable policy's signer value is a file digest, not a publisher, so the name comes from
    // the request. BindNamedPipeCaller has compared that name with the publisher of the caller's
    // file.
    expected.authenticodePublisher = policy.portable ? request.caller.signerIdentity : policy.applicationSignerValue;
    expected.packageIdentitySha256 = request.signedDescriptor.canonicalSha256;
    expected.stageProvenanceSha256 = request.stage.provenanceSha256;
    expected.artifactSha256 = request.stage.artifactSha256;
    // The path keeps the request's own slashes; the converted copy served the lookup only.
    expected.executableRelativePath = WidenUtf8Field(request.target.executableRelativePath, "target executable");
    expected.executableSha256 = entry->sha256;
    expected.payloadSealSha256 = std::string(payloadSealSha256);
    return expected;
}

}  // namespace palisor::helper
