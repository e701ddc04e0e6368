#pragma once

// WindowsPersistentRecoveryError: every refusal of the persistent transaction store, its state
// transitions and the resolver claim, each with one fixed lower-case English text.

#include <stdexcept>
#include <string>

namespace palisor::helper {

class WindowsPersistentRecoveryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowPersistentRecoveryError(const std::string& message);

}  // namespace palisor::helper
