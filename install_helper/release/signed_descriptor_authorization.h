#pragma once

// VerifySignedReleaseDescriptor: whether an install request may go on to restaging. It binds four
// things that arrive apart and must name one release: the sealed policy, the staged release
// manifest (canonical, normalized, signed by a release-root key), the stage provenance marker
// already checked against the staged files, and the request. No key is decoded and no signature
// is checked before the policy admission, the manifest form and every binding have passed.
//
// Every refusal is a NativeInstallAuthorizationError with a fixed message; any other error from
// the policy admission on becomes "native install authorization failed: " and its message. It
// reads only its arguments and touches no file.

#include "install_helper/release/release_descriptor.h"
#include "install_helper/release/stage_provenance.h"
#include "install_helper/session/install_request.h"
#include "install_helper/trust/helper_policy.h"

#include <functional>
#include <string>
#include <string_view>

namespace palisor::runtime::internal {

// A byte text to its SHA-256 as 64 lower-case hexadecimal characters (the authorizers pass one
// equal to Sha256Hex).
using AuthorizationSha256 = std::function<std::string(std::string_view)>;

ReleaseDescriptor VerifySignedReleaseDescriptor(const NativeInstallRequestV1& request,
    const palisor::helper::HelperPolicy& policy, std::string_view platform, std::string_view manifestBytes,
    const palisor::helper::StageProvenance& provenance, std::string_view expectedProvenanceSha256,
    const AuthorizationSha256& sha256);

// The manifest without one final line feed, required to be canonical JSON already.
std::string ReadCanonicalReleaseManifest(std::string_view bytes);

bool IsArtifactCompatible(
    std::string_view platform, const ReleaseArtifact& artifact, std::string_view strategy, std::string_view provider);

}  // namespace palisor::runtime::internal
