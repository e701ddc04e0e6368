#pragma once

// The checks both install-request authorizers are built from: where the target and the stage
// folders really are, that the pipe's caller is the target's own executable and the very process
// that opened the pipe, that the installed target is one the sealed policy covers, that a
// same-user caller owns the folder it asks to replace, and the readers and converters they need.
//
// Refusals are NativeInstallAuthorizationError with fixed texts unless a function says otherwise;
// errors of the file identity, process identity and event calls pass through with their own types.
// Nothing here writes to disk. The caller process handle is only borrowed.

#include "install_helper/entry/helper_event_log.h"
#include "install_helper/files/owned_handle.h"
#include "install_helper/release/stage_inventory.h"
#include "install_helper/release/stage_provenance.h"
#include "install_helper/restage/archive_restage.h"
#include "install_helper/session/install_request.h"
#include "install_helper/session/native_install_interfaces.h"
#include "install_helper/transaction/transaction_journal_record.h"
#include "install_helper/trust/helper_endpoint_record.h"
#include "install_helper/trust/helper_policy.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace palisor::helper {

struct PortableRecoverySource;

// Strict UTF-8 to UTF-16 of a request or policy text: label + " is invalid UTF-8" for an empty,
// oversized or ill-formed text.
std::u16string WidenUtf8Field(std::string_view text, std::string_view label);

// The folder a UTF-8 path leads to, links and junctions followed, as its final path without the
// "\\?\" of a drive or UNC path; label + " is not a canonical directory" when it leads to no folder.
std::u16string CanonicalDirectoryPath(std::string_view path, std::string_view label);

// The full image path of a process; std::runtime_error "retained caller executable path is
// unavailable" when it cannot be read or is longer than 32767 characters.
std::u16string CallerExecutablePath(PlatformHandle callerProcess);

// The pipe's caller must be the request's process instance, run from target\executableRelativePath
// and signed as the policy demands. Process ID failures are std::runtime_error.
void BindNamedPipeCaller(PlatformHandle callerProcess, std::u16string_view target,
    const palisor::runtime::internal::NativeInstallRequestV1& request, const HelperPolicy& policy);

// The installed target: inside the sealed install roots (privileged policy), named as the request
// hints, holding the signed executable; for a portable policy also the caller's own application
// folder. `guard` (may be null) is moved to the event of the step that runs.
void CheckInstalledTarget(std::u16string_view target, const palisor::runtime::internal::NativeInstallRequestV1& request,
    const HelperPolicy& policy, PlatformHandle callerProcess, ReportEventIfUnwinding* guard);

// The portable target must be exactly the folder of the running caller's executable, listable by
// the caller, in a parent the caller may change. With a guard, a failed access check is reported
// at once (1036 to 1041) besides the guard's own event.
void CheckPortableCallerRoot(std::u16string_view target, std::u16string_view callerExecutable,
    PlatformHandle callerProcess, ReportEventIfUnwinding* guard);

// Whether the caller's token is granted every bit of `desiredAccess` on a plain folder: 0 granted,
// 1 not a plain folder, 2 no descriptor, 3 no caller token, 4 no impersonation token, 5 the check
// failed, 6 denied.
int CheckCallerDirectoryAccess(std::u16string_view directory, PlatformHandle callerProcess, std::uint32_t desiredAccess);

// The whole of a regular file of at most `limit` bytes, opened without following a link.
std::string ReadHelperMetadataFile(std::u16string_view path, std::uint32_t limit);

// Lower-case hexadecimal SHA-256, the digest function handed to the descriptor verification.
std::string AuthorizationSha256Hex(std::string_view bytes);

// The identity the activated payload must prove, from the request and the restaged inventory.
ExpectedPayloadIdentity BuildExpectedPayloadIdentity(const palisor::runtime::internal::NativeInstallRequestV1& request,
    const StageInventory& inventory, std::string_view payloadSealSha256, const HelperPolicy& policy);

inline constexpr std::uint32_t kReleaseManifestByteLimit = 16777216;
inline constexpr std::u16string_view kReleaseManifestName = u".palisor_release_manifest.json";

// What a successful authorization hands to its prepared transaction.
struct AuthorizedDirectoryReplace {
    std::u16string targetPath;
    ArchiveRestageOwner restage;
    std::string transactionId;
    ExpectedPayloadIdentity expected;
    HelperPolicy policy;
    PlatformHandle callerProcess = platform::kInvalidHandleValue;
};

// The install identity markers and the prepared directory transactions live outside the
// authorizers. A step left empty refuses the request where it would run (std::runtime_error
// "<step> is unavailable in this build"), so nothing is ever skipped.
struct InstallAuthorizationSteps {
    std::function<void(std::u16string_view target, const palisor::runtime::internal::NativeInstallRequestV1& request,
        const HelperPolicy& policy, PlatformHandle callerProcess, ReportEventIfUnwinding* guard)>
        checkInstalledIdentityMarker;
    std::function<void(std::u16string_view target, std::u16string_view stage, std::string_view packageId,
        std::string_view identityProofSha256, std::string_view transactionId, const StageProvenance& provenance)>
        adoptPortableInstallIdentityMarker;
    std::function<std::unique_ptr<palisor::runtime::internal::NativeInstallPreparedTransactionV1>(
        AuthorizedDirectoryReplace&& authorized, const HelperEndpointRecord& endpoint)>
        createProtectedTransaction;
    std::function<std::unique_ptr<palisor::runtime::internal::NativeInstallPreparedTransactionV1>(
        AuthorizedDirectoryReplace&& authorized, const PortableRecoverySource& source)>
        createPortableTransaction;
};

[[noreturn]] void ThrowStepUnavailable(const char* step);

}  // namespace palisor::helper
