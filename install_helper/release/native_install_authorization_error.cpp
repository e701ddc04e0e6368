#include "install_helper/release/native_install_authorization_error.h"

namespace palisor::runtime::internal {

void ThrowAuthorizationError(const std::string& message)
{
    throw NativeInstallAuthorizationError(message);
}

}  // namespace palisor::runtime::internal
