#include "install_helper/restage/restage_security.h"

#include "install_helper/common/strict_utf.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/platform/security_descriptor.h"
#include "install_helper/restage/archive_restage_error.h"

namespace palisor::helper {

namespace ri = palisor::runtime::internal;

namespace {

constexpr std::u16string_view kInstallerProtectedSddl = u"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)";

std::string Narrow(std::u16string_view text)
{
    std::string out;
    ri::Utf16ToUtf8(text, out);
    return out;
}

}  // namespace

std::string_view RestageAuthorityText(RestageAuthority authority)
{
    switch (authority) {
    case RestageAuthority::InstallerProtected:
        return "installerProtected";
    case RestageAuthority::PortableExactCaller:
        return "portableExactCaller";
    }
    ThrowArchiveRestageError("restage authority is invalid");
}

std::u16string QueryCallerUserSid(PlatformHandle callerProcess)
{
    if (callerProcess == platform::kNullHandle)
        ThrowArchiveRestageError("portable restage caller process is unavailable");
    platform::HelperPlatform& os = platform::CurrentPlatform();
    OwnedHandle token(os.openProcessToken(callerProcess, platform::access::kTokenQuery));
    if (!token.IsValidHandle())
        ThrowArchiveRestageError("portable restage caller token is unavailable");
    std::string sid;
    switch (os.queryTokenUserSid(token.PeekOwnedHandle(), sid)) {
    case platform::SidQueryFailure::None:
        break;
    case platform::SidQueryFailure::Size:
        ThrowArchiveRestageError("portable restage caller SID size failed");
    case platform::SidQueryFailure::Read:
        ThrowArchiveRestageError("portable restage caller SID query failed");
    case platform::SidQueryFailure::Conversion:
        ThrowArchiveRestageError("portable restage caller SID conversion failed");
    }
    std::u16string wide;
    if (sid.empty() || ri::Utf8ToUtf16(sid, wide) != ri::UtfStatus::Ok)
        ThrowArchiveRestageError("portable restage caller SID conversion failed");
    return wide;
}

std::u16string RestageSecurityText(RestageAuthority authority, PlatformHandle callerProcess)
{
    if (authority == RestageAuthority::InstallerProtected)
        return std::u16string(kInstallerProtectedSddl);
    RestageAuthorityText(authority);
    const std::u16string sid = QueryCallerUserSid(callerProcess);
    return u"O:" + sid + u"G:" + sid + u"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + sid + u")";
}

RestageSecurityDescriptor CreateRestageSecurityDescriptor(RestageAuthority authority, PlatformHandle callerProcess)
{
    std::u16string text = RestageSecurityText(authority, callerProcess);
    if (!platform::CurrentPlatform().securityDescriptorFromSddl(text))
        ThrowArchiveRestageError("restage create security descriptor construction failed");
    if (!platform::ParseSddl(Narrow(text)))
        ThrowArchiveRestageError("restage create security descriptor is invalid");
    return RestageSecurityDescriptor(std::move(text));
}

void CheckRestageSecurity(PlatformHandle handle, RestageAuthority authority, PlatformHandle callerProcess)
{
    const std::u16string text = RestageSecurityText(authority, callerProcess);
    const auto expected = platform::ParseSddl(Narrow(text));
    if (!expected)
        ThrowArchiveRestageError("expected restage security descriptor construction failed");
    if (!expected->owner || !expected->group || !expected->dacl)
        ThrowArchiveRestageError("expected restage security descriptor is incomplete");

    const auto actual = platform::CurrentPlatform().getSecurityInfo(handle, false);
    if (!actual || !actual->owner || !actual->group || !actual->dacl)
        ThrowArchiveRestageError("restage security descriptor readback failed");
    if (!actual->control || !(*actual->control & platform::kSeDaclProtected))
        ThrowArchiveRestageError("restage DACL is not protected");
    if (*actual->owner != *expected->owner || *actual->group != *expected->group ||
        actual->dacl->size() != expected->dacl->size())
        ThrowArchiveRestageError("restage owner, group, or exact DACL changed");
    for (std::size_t i = 0; i < expected->dacl->size(); ++i) {
        const auto& want = (*expected->dacl)[i];
        const auto& have = (*actual->dacl)[i];
        if (!want || !have)
            ThrowArchiveRestageError("restage DACL readback is malformed");
        if (have->type != platform::ace::kAccessAllowed || want->type != platform::ace::kAccessAllowed ||
            have->flags != want->flags)
            ThrowArchiveRestageError("restage DACL ACE type, flags, or size changed");
        if (have->mask != want->mask || have->sid != want->sid)
            ThrowArchiveRestageError("restage DACL ACE mask or SID changed");
    }
}

}  // namespace palisor::helper
