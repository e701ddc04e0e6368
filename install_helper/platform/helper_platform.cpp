/*
 * Selects the backend returned by CurrentPlatform(), with a process-wide override that guards save
 * and restore, and reads a handle's final path in two calls.
 */
#include "install_helper/platform/helper_platform.h"

namespace palisor::helper::platform {
namespace {
HelperPlatform* g_override = nullptr;
}

HelperPlatform& CurrentPlatform()
{
    return g_override ? *g_override : DefaultPlatform();
}

ScopedPlatform::ScopedPlatform(HelperPlatform& platform) : m_previous(g_override)
{
    g_override = &platform;
}

ScopedPlatform::~ScopedPlatform()
{
    g_override = m_previous;
}

FinalPathStatus QueryFinalPathName(HelperPlatform& os, PlatformHandle handle, std::u16string& path,
                                   std::uint32_t maximumLength)
{
    const std::uint32_t needed = os.getFinalPathNameByHandle(handle, nullptr, 0);
    if (needed == 0 || needed > maximumLength)
        return FinalPathStatus::unavailable;
    path.assign(needed, u'\0');
    const std::uint32_t written = os.getFinalPathNameByHandle(handle, path.data(), needed);
    // needed counts the terminator, written does not: an 8-character path gives 9, then 8. A
    // result of 9 or more means the path outgrew the buffer between the calls.
    if (written == 0 || written >= needed)
        return FinalPathStatus::changed;
    path.resize(written);
    return FinalPathStatus::ok;
}

}  // namespace palisor::helper::platform
