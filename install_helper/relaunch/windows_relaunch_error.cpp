#include "install_helper/relaunch/windows_relaunch_error.h"

namespace palisor::helper {

void ThrowRelaunchError(const std::string& message)
{
    throw WindowsRelaunchError(message);
}

}  // namespace palisor::helper
