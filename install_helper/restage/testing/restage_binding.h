#pragma once

// The binding the restage crash child and its tests share.

#include "install_helper/restage/restage_control.h"
#include "install_helper/restage/restage_security.h"

#include <unistd.h>

#include <string>

namespace palisor::helper::testing {

inline constexpr const char* kChildTransactionId = "5d2e6f10-3a4b-4c5d-8e9f-a0b1c2d3e4f5";
inline constexpr const char* kChildNonce = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d";
inline constexpr const char* kChildPackageId = "palisor.desktop";
inline constexpr const char* kChildDescriptorSha256 = "3333333333333333333333333333333333333333333333333333333333333333";
inline constexpr const char* kChildArtifactSha256 = "4444444444444444444444444444444444444444444444444444444444444444";

// The installer authority gives the objects to Administrators, which only root can do here.
inline RestageAuthority ChildAuthority()
{
    return geteuid() == 0 ? RestageAuthority::InstallerProtected : RestageAuthority::PortableExactCaller;
}

inline RestageControlRecord ChildRecord(RestageAuthority authority)
{
    return RestageControlRecord{kChildTransactionId, kChildNonce, kChildPackageId, kChildDescriptorSha256,
        kChildArtifactSha256, std::string(RestageAuthorityText(authority))};
}

}  // namespace palisor::helper::testing
