/*
 * Works out which helper executable is running and which policy file beside it applies, and
 * returns both with their open handles. The protected route demands restricted ownership and
 * access lists on the folder, the helper and the policy, then compares what it measured with a
 * registered endpoint record, or builds that record when registering. The portable route skips the
 * access list checks and the record, and accepts just a policy marked portable. Both routes check
 * the executable's identity again after the policy has been loaded. A check that fails here throws
 * WindowsHelperPolicyError.
 */
#include "install_helper/trust/helper_location.h"

#include "install_helper/common/sha256.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/platform/security_descriptor.h"
#include "install_helper/trust/helper_trust_errors.h"
#include "install_helper/trust/protected_endpoint_registry.h"
#include "install_helper/trust/windows_path.h"

#include <vector>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
namespace pa = platform::access;
namespace pf = platform::file;
using platform::CurrentPlatform;

namespace {

constexpr std::uint32_t kAnchorWriteMask = 0xD0156;
constexpr std::uint32_t kMaximumPolicyBytes = 1048576;

[[noreturn]] void FailPolicy(std::string_view message)
{
    throw WindowsHelperPolicyError(0, std::string(message));
}

[[noreturn]] void FailLabel(std::string_view label, std::string_view suffix)
{
    FailPolicy(std::string(label) + std::string(suffix));
}

// The three accounts that may own a protected anchor or hold write rights on it;
// CheckProtectedDacl uses the same list for both questions.
bool IsTrustedFileSid(const std::string& sid)
{
    return sid == platform::sid::kLocalSystem || sid == platform::sid::kAdministrators ||
        sid == platform::sid::kTrustedInstaller;
}

OwnedHandle OpenAnchor(std::u16string_view path, bool directory, bool protectedAnchor, std::string_view label)
{
    platform::HelperPlatform& os = CurrentPlatform();
    // Windows needs backup semantics to open a folder. The reparse point flag opens a link itself
    // instead of its target, so the attribute test below can see the link and refuse it.
    const std::uint32_t flags =
        directory ? (pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint) : (pf::kFlagOpenReparsePoint | pf::kAttributeNormal);
    // With read sharing alone, others cannot open the anchor for writing or deletion while this
    // handle is held. A portable anchor also shares deletion, so it can still be renamed or
    // deleted under the open handle.
    const std::uint32_t share = protectedAnchor ? pf::kShareRead : (pf::kShareRead | pf::kShareDelete);
    OwnedHandle handle(os.createFile(
        path, pa::kGenericRead | pa::kReadControl | pa::kFileReadAttributes, share, pf::kOpenExisting, flags));
    if (!handle.IsValidHandle())
        FailLabel(label, " is unavailable");
    platform::ByHandleFileInformation info;
    if (!os.getFileInformationByHandle(handle.PeekOwnedHandle(), info) ||
        (info.fileAttributes & pf::kAttributeReparsePoint) ||
        ((info.fileAttributes & pf::kAttributeDirectory) != 0) != directory)
        FailLabel(label, " has unsafe filesystem metadata");
    return handle;
}

struct LocatedPolicy {
    std::string bytes;
    rt::JsonValue document;
    std::string packageId;
    std::string digest;
};

LocatedPolicy ReadCanonicalPolicy(PlatformHandle policyHandle, std::string_view notCanonicalText)
{
    LocatedPolicy located;
    located.bytes = ReadBoundedPolicy(policyHandle);
    located.document = rt::ParseStrictJson(located.bytes);
    // The digest is taken over the bytes as read, so the text must equal its own canonical form.
    // Otherwise one document could have several digests.
    if (rt::SerializeCanonicalJson(located.document) != located.bytes)
        FailPolicy(notCanonicalText);
    located.packageId = located.document.At("applicationPackageId").AsString();
    located.digest = rt::Sha256Hex(located.bytes);
    return located;
}

bool IsAdjacentPolicy(std::u16string_view policyFinalPath, std::u16string_view helperFinalPath)
{
    return NormalizePathForComparison(ParentWindowsPath(policyFinalPath)) ==
        NormalizePathForComparison(ParentWindowsPath(helperFinalPath)) &&
        EqualsIgnoringAsciiCase(WindowsFileName(policyFinalPath), kHelperPolicyFileName);
}

}  // namespace

std::u16string GetHelperExecutablePath()
{
    platform::HelperPlatform& os = CurrentPlatform();
    std::vector<char16_t> buffer(260);
    for (;;) {
        const std::uint32_t length = os.getModuleFileName(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        if (length == 0)
            FailPolicy("helper executable path is unavailable");
        // A result that fills the buffer may have been cut off, so 260 units accept at most 258
        // characters and anything longer is asked for again. The size doubles up to 32768; a path
        // that does not fit there is an error.
        if (length < buffer.size() - 1)
            return std::u16string(buffer.data(), length);
        if (buffer.size() >= 32768)
            FailPolicy("helper executable path is too long");
        buffer.resize(std::min<std::size_t>(buffer.size() * 2, 32768));
    }
}

void CheckProtectedDacl(PlatformHandle handle, std::string_view label)
{
    const std::optional<platform::SecurityDescriptor> descriptor = CurrentPlatform().getSecurityInfo(handle, false);
    // On Windows a missing DACL gives everyone full access, so it is refused. An empty one gives
    // access to nobody and passes the loop below.
    if (!descriptor || !descriptor->dacl)
        FailLabel(label, " protected DACL is unavailable");
    if (!descriptor->owner || !IsTrustedFileSid(*descriptor->owner) || !descriptor->control ||
        !(*descriptor->control & platform::kSeDaclProtected))
        FailLabel(label, " owner or DACL protection is invalid");
    for (const std::optional<platform::AccessControlEntry>& entry : *descriptor->dacl) {
        if (!entry)
            FailLabel(label, " DACL is unreadable");
        // A deny entry can only take rights away, so it cannot grant the write access looked for
        // here.
        if (entry->type == platform::ace::kAccessDenied)
            continue;
        if (entry->type != platform::ace::kAccessAllowed)
            FailLabel(label, " DACL authority is unsupported");
        // Generic rights on an entry that applies to the object itself grant the specific write
        // rights too; inherit-only entries (copied from Program Files) keep the raw-bit test.
        std::uint32_t tested = entry->mask;
        // Generic write alone, 0x40000000, shares no bit with kAnchorWriteMask. Under the standard
        // Windows file mapping it becomes 0x120116, which overlaps the mask in 0x116, so the entry
        // is caught.
        if (!(entry->flags & platform::ace::kInheritOnly))
            tested |= platform::MapGenericMask(entry->mask, platform::kFileGenericMapping);
        if ((tested & kAnchorWriteMask) && !IsTrustedFileSid(entry->sid))
            FailLabel(label, " grants untrusted write authority");
    }
}

// Asks what the caller's own token would be granted on this object. CheckProtectedDacl judges the
// entries by account, so a caller acting with one of the accepted accounts can pass there and
// still be refused here.
void CheckCallerCannotWrite(PlatformHandle handle, std::uint32_t callerProcessId, std::string_view label)
{
    platform::HelperPlatform& os = CurrentPlatform();
    const std::optional<platform::SecurityDescriptor> descriptor = os.getSecurityInfo(handle, false);
    if (!descriptor || !descriptor->dacl)
        FailLabel(label, " security descriptor is unavailable");
    OwnedHandle process(os.openProcess(0x1000, callerProcessId));
    if (!process.IsValidHandle())
        FailPolicy("caller process cannot be opened for policy ACL");
    OwnedHandle token(os.openProcessToken(process.PeekOwnedHandle(), 0x0008 | 0x0002));
    if (!token.IsValidHandle())
        FailPolicy("caller token cannot be opened for policy ACL");
    // A Windows access check works on an impersonation token, so the process's primary token is
    // duplicated first.
    OwnedHandle impersonation(os.duplicateImpersonationToken(token.PeekOwnedHandle()));
    if (!impersonation.IsValidHandle())
        FailPolicy("caller token cannot be duplicated for policy ACL");
    const std::optional<std::uint32_t> granted = os.accessCheckMaximumAllowed(
        *descriptor, impersonation.PeekOwnedHandle(), platform::kFileGenericMapping, 4096);
    if (!granted)
        FailLabel(label, " caller access check failed");
    if (*granted & kAnchorWriteMask)
        FailLabel(label, " is writable by the named-pipe caller");
}

OwnedHandle OpenProtectedAnchor(std::u16string_view path, bool directory, std::optional<std::uint32_t> callerProcessId,
    std::string_view label)
{
    OwnedHandle handle = OpenAnchor(path, directory, true, label);
    CheckProtectedDacl(handle.PeekOwnedHandle(), label);
    if (callerProcessId)
        CheckCallerCannotWrite(handle.PeekOwnedHandle(), *callerProcessId, label);
    return handle;
}

OwnedHandle OpenPortableAnchor(std::u16string_view path, bool directory, std::string_view label)
{
    return OpenAnchor(path, directory, false, label);
}

// Accepts 1 to 1048576 bytes. No offset is passed to the reads, so the handle should be freshly
// opened, with its position at the start.
std::string ReadBoundedPolicy(PlatformHandle handle)
{
    platform::HelperPlatform& os = CurrentPlatform();
    platform::ByHandleFileInformation info;
    if (!os.getFileInformationByHandle(handle, info) || (info.fileAttributes & pf::kAttributeDirectory) ||
        (info.fileAttributes & pf::kAttributeReparsePoint) || info.fileSizeHigh != 0 || info.fileSizeLow < 1 ||
        info.fileSizeLow > kMaximumPolicyBytes)
        FailPolicy("protected policy is not a bounded regular file");
    std::string bytes;
    std::vector<std::uint8_t> block(65536);
    // A file of 70000 bytes is read as 65536 and then 4464. A short read just leads to another
    // pass, but a read of zero bytes is an error, since the file ended before its reported size.
    while (bytes.size() < info.fileSizeLow) {
        const std::uint32_t wanted = std::min<std::uint32_t>(65536, info.fileSizeLow - static_cast<std::uint32_t>(bytes.size()));
        std::uint32_t read = 0;
        if (!os.readFile(handle, block.data(), wanted, read) || read == 0 || read > wanted)
            FailPolicy("protected policy read failed");
        bytes.append(reinterpret_cast<const char*>(block.data()), read);
    }
    return bytes;
}

// Also serves handles of the helper executable, not just of the policy. FailPolicy does not
// return, so the unavailable case does not run on into the next one.
std::u16string FinalPolicyPath(PlatformHandle handle)
{
    std::u16string path;
    switch (platform::QueryFinalPathName(CurrentPlatform(), handle, path)) {
    case platform::FinalPathStatus::ok:
        return path;
    case platform::FinalPathStatus::unavailable:
        FailPolicy("protected policy final path is unavailable");
    case platform::FinalPathStatus::changed:
        break;
    }
    FailPolicy("protected policy final path changed");
}

// callerProcessId adds the caller write check to each anchor, transactionId chooses which record
// is read, and registration skips reading a record. The order matters: the anchors are opened and
// checked before the policy is read from its handle, and the record is compared before the policy
// is loaded against its hashes.
ProtectedHelperTrust LocateProtectedHelper(
    std::optional<std::uint32_t> callerProcessId, std::optional<std::string> transactionId, bool registration)
{
    const std::u16string helperPath = GetHelperExecutablePath();
    VerifiedFileIdentity identity = CaptureFixedFileIdentity(helperPath);
    if (!identity.trusted || !StillSameVerifiedFile(helperPath, identity))
        FailPolicy("helper executable is not a retained protected signed binary");
    // The folder comes from the final path, not from the path the process was started with, so the
    // policy is looked for beside the real file.
    const std::u16string finalHelper = identity.finalPath;
    const std::u16string parent = ParentWindowsPath(finalHelper);
    OwnedHandle parentHandle = OpenProtectedAnchor(parent, true, callerProcessId, "protected helper parent");
    OwnedHandle helperHandle = OpenProtectedAnchor(finalHelper, false, callerProcessId, "protected helper executable");
    // The file was identified by path and then opened again by path; this confirms that the handle
    // now held leads to the same place.
    if (NormalizePathForComparison(FinalPolicyPath(helperHandle.PeekOwnedHandle())) != NormalizePathForComparison(finalHelper))
        FailPolicy("protected helper handle identity changed");
    // The protected DACL checks above stand in for the user-writable location test.
    identity.protectedLocation = true;
    OwnedHandle policyHandle = OpenProtectedAnchor(
        JoinWindowsPath(parent, kHelperPolicyFileName), false, callerProcessId, "protected helper policy");
    const std::u16string finalPolicy = FinalPolicyPath(policyHandle.PeekOwnedHandle());
    if (!IsAdjacentPolicy(finalPolicy, finalHelper))
        FailPolicy("helper policy is not adjacent to the protected helper");
    const LocatedPolicy located =
        ReadCanonicalPolicy(policyHandle.PeekOwnedHandle(), "protected helper policy is not canonical JSON");

    HelperEndpointRecord endpoint;
    if (registration) {
        endpoint.schemaVersion = 1;
        endpoint.policyId = located.document.At("policyId").AsString();
        endpoint.helperServiceId = located.document.At("helperServiceId").AsString();
        endpoint.packageId = located.packageId;
        endpoint.helperPath = LexicallyNormalWindowsPath(finalHelper);
        endpoint.policyPath = LexicallyNormalWindowsPath(finalPolicy);
        endpoint.helperSha256 = identity.sha256;
        endpoint.policySha256 = located.digest;
        // The returned text is dropped. The call is made because it throws when the new record
        // breaks a rule or a path cannot be written as UTF-8.
        SerializeEndpointRecord(endpoint);
    } else {
        // A transaction is checked against its own record; without one, the record is looked up by
        // package and helper path. A missing record is an error, never a reason to create one.
        const std::optional<HelperEndpointRecord> registered = transactionId
            ? ReadTransactionEndpoint(*transactionId)
            : ReadPackageEndpoint(located.packageId, finalHelper);
        if (!registered)
            FailPolicy("registered protected helper endpoint is unavailable");
        const bool matches = registered->packageId == located.packageId &&
            registered->policyId == located.document.At("policyId").AsString() &&
            registered->helperServiceId == located.document.At("helperServiceId").AsString() &&
            NormalizePathForComparison(registered->helperPath) == NormalizePathForComparison(finalHelper) &&
            NormalizePathForComparison(registered->policyPath) == NormalizePathForComparison(finalPolicy) &&
            registered->helperSha256 == identity.sha256 && registered->policySha256 == located.digest;
        if (!matches)
            FailPolicy("registered protected helper endpoint binding changed");
        endpoint = *registered;
    }
    HelperPolicy policy =
        LoadSealedHelperPolicy(located.bytes, endpoint.policySha256, located.packageId, endpoint.helperSha256);
    VerifyHelperExecutable(identity, policy, true);
    // Verification and policy loading take time, so the file behind the original path is compared
    // once more before the result is handed out.
    if (!StillSameVerifiedFile(helperPath, identity))
        FailPolicy("helper executable changed after policy validation");
    ProtectedHelperTrust trust;
    trust.policy = std::move(policy);
    trust.helper = std::move(identity);
    trust.endpoint = std::move(endpoint);
    // The helper and policy handles move into the result, so their sharing limits last as long as
    // the caller keeps it. The parent folder's handle is not passed on.
    trust.helperHandle = std::move(helperHandle);
    trust.policyHandle = std::move(policyHandle);
    return trust;
}

ProtectedHelperTrust LocateProtectedHelperForCaller(std::uint32_t callerProcessId)
{
    return LocateProtectedHelper(callerProcessId, std::nullopt, false);
}

ProtectedHelperTrust LocateProtectedHelperForTransaction(const std::string& transactionId)
{
    return LocateProtectedHelper(std::nullopt, transactionId, false);
}

ProtectedHelperTrust LocateProtectedHelperForRegistration()
{
    return LocateProtectedHelper(std::nullopt, std::nullopt, true);
}

PortableHelperTrust LocatePortableHelper(std::uint32_t callerProcessId)
{
    platform::HelperPlatform& os = CurrentPlatform();
    if (callerProcessId == 0)
        FailPolicy("portable helper caller process ID is invalid");
    // While this handle is open, Windows does not give the caller's process ID to another process.
    OwnedHandle caller(os.openProcess(0x00100000 | 0x1000, callerProcessId));
    if (!caller.IsValidHandle())
        FailPolicy("portable helper caller cannot be retained");
    const std::u16string helperPath = GetHelperExecutablePath();
    VerifiedFileIdentity identity = CaptureFixedFileIdentity(helperPath);
    const std::u16string finalHelper = identity.finalPath;
    OwnedHandle helperHandle = OpenPortableAnchor(finalHelper, false, "portable helper executable");
    if (NormalizePathForComparison(FinalPolicyPath(helperHandle.PeekOwnedHandle())) != NormalizePathForComparison(finalHelper))
        FailPolicy("portable helper handle identity changed");
    OwnedHandle policyHandle = OpenPortableAnchor(
        JoinWindowsPath(ParentWindowsPath(finalHelper), kHelperPolicyFileName), false, "portable helper policy");
    if (!IsAdjacentPolicy(FinalPolicyPath(policyHandle.PeekOwnedHandle()), finalHelper))
        FailPolicy("portable helper policy is not adjacent to the helper");
    const LocatedPolicy located =
        ReadCanonicalPolicy(policyHandle.PeekOwnedHandle(), "portable helper policy is not canonical JSON");
    // There is no record to compare with, so both hashes passed in are the ones just measured, and
    // the portable flag is tested on the loaded policy.
    HelperPolicy policy = LoadSealedHelperPolicy(located.bytes, located.digest, located.packageId, identity.sha256);
    if (!policy.portable)
        FailPolicy("portable helper policy grants unsupported authority");
    VerifyHelperExecutable(identity, policy, false);
    if (!StillSameVerifiedFile(helperPath, identity))
        FailPolicy("portable helper executable changed after policy validation");
    PortableHelperTrust trust;
    trust.policy = std::move(policy);
    trust.helper = std::move(identity);
    trust.helperHandle = std::move(helperHandle);
    trust.policyHandle = std::move(policyHandle);
    return trust;
}

std::string GenerateReadyToken()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::uint8_t bytes[32];
    if (!CurrentPlatform().generateRandom(bytes))
        FailPolicy("secure ready token generation failed");
    std::string token;
    std::uint32_t buffer = 0;
    int bits = 0;
    // Takes six bits at a time. The first byte gives one character and leaves 2 bits, the second
    // makes 10 and leaves 4, the third makes 12 and leaves none. At most 12 bits are pending, so
    // older bits shifted out of the buffer do not matter.
    for (std::uint8_t byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            token += kAlphabet[(buffer >> (bits - 6)) & 0x3F];
            bits -= 6;
        }
    }
    // 32 bytes are 256 bits: 42 characters use 252, and the last 4 are padded with two zero bits
    // to make the 43rd. No = padding is added.
    if (bits > 0)
        token += kAlphabet[(buffer << (6 - bits)) & 0x3F];
    if (token.size() != 43)
        FailPolicy("secure ready token encoding failed");
    return token;
}

std::int64_t CurrentTimeMillis()
{
    return CurrentPlatform().currentTimeMillis();
}

}  // namespace palisor::helper
