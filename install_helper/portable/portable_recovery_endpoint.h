#pragma once

// The portable recovery host's stable endpoint: copies of the helper and of its sealed policy kept
// below the user's local application data folder, where only the user and LocalSystem can reach
// them, so that the user's recovery task never starts the helper inside the application folder it
// replaces. Layout (every level hidden and exact-user):
//   palisor_portable_recovery_host_v1\<endpoint binding>\<helper digest>\quenlo.exe
//                                                                       \palisor_helper_policy.json
// The binding digest names one policy, package, helper, policy text and user. The stable files are
// written once, when created, and never rewritten: a later preparation only reads them back.
// Refusals are WindowsPortableRecoveryHostError; the errors of the storage, file and trust code pass.

#include "install_helper/files/file_identity.h"
#include "install_helper/files/owned_handle.h"
#include "install_helper/portable/portable_recovery_identity.h"
#include "install_helper/trust/helper_policy.h"
#include "install_helper/trust/verified_file_identity.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace palisor::helper {

inline constexpr char16_t kRecoveryHostFolderName[] = u"palisor_portable_recovery_host_v1";
inline constexpr char16_t kStableHelperName[] = u"quenlo.exe";
inline constexpr char16_t kStablePolicyName[] = u"palisor_helper_policy.json";
inline constexpr std::size_t kPortablePolicyByteLimit = 0x40000;

enum class EndpointPlacement { Separate = 0, RunningFromEndpoint = 1, Overlapping = 2 };

struct PortableRecoverySource {
    std::uint64_t kind = 1;
    std::string policyId;
    std::string applicationPackageId;
    std::u16string userSid;
    std::string endpointBinding;
    std::string helperSha256;
    std::string policySha256;
    std::u16string localAppDataRoot;
    std::u16string endpointDirectory;
    std::u16string stableHelperPath;
    std::u16string stablePolicyPath;

    void Validate() const;
    EndpointPlacement ClassifyCurrentPaths(std::u16string_view executablePath, std::u16string_view policyPath) const;
    void CheckRecoveryHostOutsideMutationRoots(std::u16string_view targetPath, std::u16string_view stagePath) const;

    friend bool operator==(const PortableRecoverySource&, const PortableRecoverySource&) = default;
};

struct EndpointDirectoryHandles {
    OwnedHandle hostFolder;
    OwnedHandle bindingDirectory;
    OwnedHandle endpointDirectory;
};

struct EndpointFileHandle {
    OwnedHandle handle;
    bool created = false;
};

// The text the endpoint binding digests (nothing follows the SID) and its digest.
std::string EndpointBindingMaterial(std::string_view policyId, std::string_view applicationPackageId,
    std::string_view helperSha256, std::string_view policySha256, std::u16string_view userSid);
std::string EndpointBindingSha256(std::string_view policyId, std::string_view applicationPackageId,
    std::string_view helperSha256, std::string_view policySha256, std::u16string_view userSid);

PortableRecoverySource BuildPortableRecoverySource(std::u16string_view localAppDataRoot, const HelperPolicy& policy,
    std::string_view helperSha256, std::string_view policySha256, std::u16string_view userSid);

std::string ReadPortablePolicyFile(std::u16string_view path, std::u16string* finalPath = nullptr);
HelperPolicy ParseStableRecoveryPolicy(std::string_view bytes, std::string_view helperSha256);
bool HelperPolicyEquals(const HelperPolicy& left, const HelperPolicy& right);
void RetainedHelperMatches(const VerifiedFileIdentity& verified, const FileIdentity& identity, std::string_view sha256,
    std::u16string_view finalPath);

void CheckEndpointDirectory(PlatformHandle directory, const SidBytes& userSid);
// Empty when the level is missing and `create` is false; a lost creation race opens the winner's.
OwnedHandle OpenOrCreateEndpointDirectory(PlatformHandle parent, std::u16string_view name, const SidBytes& userSid,
    std::u16string_view userSidText, bool create);
OwnedHandle OpenEndpointFile(PlatformHandle directory, std::u16string_view name, std::uint32_t access);
EndpointFileHandle OpenOrCreateEndpointFile(PlatformHandle directory, std::u16string_view name, std::uint32_t access,
    const SidBytes& userSid, std::u16string_view userSidText);
// Without `create`, events 1037 to 1042 mark the levels found.
EndpointDirectoryHandles OpenStableEndpointDirectories(PlatformHandle localAppData, const PortableRecoverySource& source,
    const SidBytes& userSid, bool create, bool* endpointExisted = nullptr);

void EnsureStablePolicyCopy(
    PlatformHandle endpointDirectory, const SidBytes& userSid, std::u16string_view userSidText, std::string_view policyBytes);
void EnsureStableHelperCopy(PlatformHandle endpointDirectory, const PortableRecoverySource& source, const SidBytes& userSid,
    std::u16string_view userSidText, const HelperPolicy& policy, const VerifiedFileIdentity& verifiedSource);
void CopyVerifiedHelper(PlatformHandle destination, const VerifiedFileIdentity& verifiedSource);

}  // namespace palisor::helper
