#pragma once

// The helper's trust anchors: the running executable, the sealed policy beside it and, for the
// elevated helper, the endpoint an installer registered for them. A location opens and retains the
// anchors (so they cannot be swapped while the helper works), checks who may write them, reads the
// policy within its bound and hands everything to the policy loader and the executable verifier.
// Runs once per process; every failure raised here is a WindowsHelperPolicyError of kind 0, and
// the errors of the called parts pass unchanged. A failed location closes what it opened and
// writes nothing.

#include "install_helper/files/owned_handle.h"
#include "install_helper/trust/helper_endpoint_record.h"
#include "install_helper/trust/helper_policy.h"
#include "install_helper/trust/verified_file_identity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palisor::helper {

inline constexpr std::u16string_view kHelperPolicyFileName = u"palisor_helper_policy.json";

struct ProtectedHelperTrust {
    HelperPolicy policy;
    VerifiedFileIdentity helper;
    HelperEndpointRecord endpoint;
    OwnedHandle helperHandle;
    OwnedHandle policyHandle;
};

struct PortableHelperTrust {
    HelperPolicy policy;
    VerifiedFileIdentity helper;
    OwnedHandle helperHandle;
    OwnedHandle policyHandle;
};

std::u16string GetHelperExecutablePath();

ProtectedHelperTrust LocateProtectedHelper(
    std::optional<std::uint32_t> callerProcessId, std::optional<std::string> transactionId, bool registration);
ProtectedHelperTrust LocateProtectedHelperForCaller(std::uint32_t callerProcessId);
ProtectedHelperTrust LocateProtectedHelperForTransaction(const std::string& transactionId);
ProtectedHelperTrust LocateProtectedHelperForRegistration();
PortableHelperTrust LocatePortableHelper(std::uint32_t callerProcessId);

OwnedHandle OpenProtectedAnchor(std::u16string_view path, bool directory, std::optional<std::uint32_t> callerProcessId,
    std::string_view label);
OwnedHandle OpenPortableAnchor(std::u16string_view path, bool directory, std::string_view label);
void CheckProtectedDacl(PlatformHandle handle, std::string_view label);
void CheckCallerCannotWrite(PlatformHandle handle, std::uint32_t callerProcessId, std::string_view label);

std::string ReadBoundedPolicy(PlatformHandle handle);
std::u16string FinalPolicyPath(PlatformHandle handle);

// 43 base64url characters of 32 random bytes, no padding.
std::string GenerateReadyToken();
std::int64_t CurrentTimeMillis();

}  // namespace palisor::helper
