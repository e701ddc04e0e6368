#pragma once

// The release signature: Ed25519 (RFC 8032) by a release-root key of the sealed policy over the
// canonical text of the normalized descriptor with `signature.value` emptied (the member stays).
// A release is signed by writing the descriptor with an empty value in canonical form, signing
// those bytes and putting the Base64 of the 64-byte signature into `value`.

#include "install_helper/json/helper_policy_document.h"
#include "install_helper/release/release_descriptor.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::runtime::internal {

using ReleaseKeyMap = std::map<std::string, std::string>;  // keyId (exact bytes) -> 32 key bytes

std::string CanonicalSigningText(const ReleaseDescriptor& descriptor);

// RFC 4648 standard alphabet with "=" padding and zero padding bits, nothing else (no white space,
// no URL-safe letters), so every byte string has exactly one accepted text. Throws JsonError.
std::string DecodeBase64Strict(std::string_view text);

// Checks every key of the policy, also those no descriptor names. Throws
// NativeInstallAuthorizationError, or the decoder's JsonError.
ReleaseKeyMap BuildReleaseKeyMap(const std::vector<ReleaseRootPublicKey>& keys);

// False for an unsigned descriptor, another algorithm, an unknown key id, a malformed signature
// value or a signature that does not verify. Only memory exhaustion escapes.
bool VerifyReleaseSignature(const ReleaseDescriptor& descriptor, const ReleaseKeyMap& keys);

}  // namespace palisor::runtime::internal
