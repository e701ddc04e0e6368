#include "install_helper/platform/emulated/emulated_platform.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace palisor::helper::platform {

HelperPlatform& DefaultPlatform()
{
    static std::unique_ptr<EmulatedPlatform> platform = [] {
        const char* root = std::getenv("PALISOR_EMULATED_ROOT");
        if (!root || !*root)
            throw std::runtime_error("PALISOR_EMULATED_ROOT is not set");
        return std::make_unique<EmulatedPlatform>(root);
    }();
    return *platform;
}

}  // namespace palisor::helper::platform
