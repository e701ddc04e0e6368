#pragma once

// The authorization error of an install request: a fixed English message that the authorizers
// turn into a refused request. Raised only through ThrowAuthorizationError, so that every refusal
// leaves by one path.

#include <stdexcept>
#include <string>

namespace palisor::runtime::internal {

class NativeInstallAuthorizationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowAuthorizationError(const std::string& message);

}  // namespace palisor::runtime::internal
