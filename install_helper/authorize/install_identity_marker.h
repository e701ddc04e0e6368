#pragma once

// Install identity markers: how the helper knows that the folder a request names is the installed
// application and not some other folder the caller pointed it to. The request names the SHA-256
// of a small text the installation left behind: for the elevated helper the binding text of an
// uninstall record the caller cannot write, otherwise the marker file
// ".palisor_install_identity.json" in the target folder, whose only accepted content is the
// canonical text {"packageId":"<package>","schemaVersion":1}.
//
// The portable helper serves installations no installer registered, so it adopts the marker the
// signed update carries in its stage: once per target folder, through a hidden temporary named
// after the transaction, renamed into place without replacing anything. A marker already in the
// folder is never replaced or deleted. Two adopters at once are tolerated: one rename wins and the
// other verifies the winner's marker.
//
// Refusals are NativeInstallAuthorizationError; JSON faults (JsonError) and the errors of the file
// operations (WindowsTransactionJournalError) pass through. Handles are never kept past a call.

#include "install_helper/authorize/install_request_authorization.h"

#include <cstdint>
#include <string_view>

namespace palisor::helper {

inline constexpr std::u16string_view kInstallIdentityMarkerName = u".palisor_install_identity.json";
inline constexpr std::uint32_t kInstallIdentityMarkerByteLimit = 65536;

// The marker's bytes must be exactly the canonical two-member object for `packageId`. A value that
// is no object, or a member of the wrong type, fails with the reader's JsonError.
void CheckIdentityMarkerContent(std::string_view bytes, std::string_view packageId);

// Reads the marker below an open folder handle and checks its content and its digest.
void VerifyInstalledIdentityMarkerAt(PlatformHandle root, std::string_view packageId, std::string_view identityProofSha256);

// Proves the installed identity of `target`: by a matching uninstall record the caller cannot
// write (privileged policies only), else by the marker read by path. When the marker decides, the
// guard (may be null) is moved to the marker's event.
void CheckInstalledIdentityMarker(std::u16string_view target, const palisor::runtime::internal::NativeInstallRequestV1& request,
    const HelperPolicy& policy, PlatformHandle callerProcess, ReportEventIfUnwinding* guard);

// Makes sure `target` holds the proven marker, copying the stage's provenance-bound marker in when
// it has none. A temporary of the same transaction that an earlier, killed run left behind is
// deleted first (only when it is a plain file with one link), so that a retry can go on.
void AdoptPortableInstallIdentityMarker(std::u16string_view target, std::u16string_view stage, std::string_view packageId,
    std::string_view identityProofSha256, std::string_view transactionId, const StageProvenance& provenance);

}  // namespace palisor::helper
