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

}  // namespace palisor::helper::platform
