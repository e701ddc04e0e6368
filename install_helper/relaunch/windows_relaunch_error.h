#pragma once

// WindowsRelaunchError: every refusal of the payload verifier and of the verified relaunch, each
// with one fixed lower-case English text.

#include <stdexcept>
#include <string>

namespace palisor::helper {

class WindowsRelaunchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowRelaunchError(const std::string& message);

}  // namespace palisor::helper
