#pragma once

// The two restage authorities and the security descriptor each gives every object the restage
// creates. Objects are created with the descriptor in the create call and read back exactly and
// positionally before they are trusted: an extra, missing, reordered, inherited or denying ACE,
// another owner or group, or an unprotected DACL fails.

#include "install_helper/files/owned_handle.h"

#include <string>
#include <string_view>

namespace palisor::helper {

enum class RestageAuthority : int { InstallerProtected = 0, PortableExactCaller = 1 };

// "installerProtected" / "portableExactCaller"; the code must be one of the two.
std::string_view RestageAuthorityText(RestageAuthority authority);

// The string SID of the caller process's user. "portable restage caller process is unavailable"
// and the other "portable restage caller ..." texts.
std::u16string QueryCallerUserSid(PlatformHandle callerProcess);

// The SDDL text of the authority's descriptor (the caller is queried for the portable one only).
std::u16string RestageSecurityText(RestageAuthority authority, PlatformHandle callerProcess);

// The descriptor one restage passes to every create, checked once to convert.
class RestageSecurityDescriptor {
public:
    explicit RestageSecurityDescriptor(std::u16string sddl) : m_sddl(std::move(sddl)) {}
    std::u16string_view Sddl() const { return m_sddl; }

private:
    std::u16string m_sddl;
};

// "restage create security descriptor construction failed" when the text does not convert.
RestageSecurityDescriptor CreateRestageSecurityDescriptor(RestageAuthority authority, PlatformHandle callerProcess);

// The object's owner, group and DACL must be exactly the authority's descriptor, rebuilt (and the
// caller queried again) on every call.
void CheckRestageSecurity(PlatformHandle handle, RestageAuthority authority, PlatformHandle callerProcess);

}  // namespace palisor::helper
