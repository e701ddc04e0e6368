#pragma once

// Preparing the stable endpoint for a caller, and locating it from a running recovery host.
// A portable helper that serves a caller builds (or finds, or rebuilds) the endpoint before it
// accepts any request; a helper the recovery task started proves that it is the endpoint's own
// copy; a recovery of a portable transaction proves that this host serves the transaction's policy.
// Refusals are WindowsPortableRecoveryHostError; the storage, file and trust code's errors pass.

#include "install_helper/files/owned_handle.h"
#include "install_helper/portable/portable_recovery_endpoint.h"
#include "install_helper/trust/helper_policy.h"
#include "install_helper/trust/verified_file_identity.h"

#include <string>

namespace palisor::helper {

struct PortableHelperLocation {
    HelperPolicy policy;
    std::u16string executablePath;  // as the module names itself
    VerifiedFileIdentity executable;
    PortableRecoverySource source;
};

// Writes 1020 + the stage it failed in (caller, source, endpoint identity, stable copies).
PortableRecoverySource PreparePortableRecoverySource(
    const HelperPolicy& policy, const VerifiedFileIdentity& runningExecutable, PlatformHandle callerProcess);

// Moves a damaged endpoint directory aside, writes it anew and deletes the old tree. `endpoint`
// is the open endpoint directory; it is replaced by the new one's handle.
void QuarantineAndRebuildEndpoint(OwnedHandle& endpoint, PlatformHandle bindingDirectory,
    const PortableRecoverySource& source, const SidBytes& userSid, const HelperPolicy& policy,
    std::string_view policyBytes, const VerifiedFileIdentity& runningExecutable);

// Events 1032 to 1045 mark the steps passed.
PortableHelperLocation LocateCurrentPortableHelper();

void CheckHostPolicyMatchesTransaction(const HelperPolicy& policy);

}  // namespace palisor::helper
