#pragma once

// The trust code's error classes. Each carries a fixed lower-case English message; the mode
// handlers turn them into exit codes.

#include <stdexcept>
#include <string>
#include <string_view>

namespace palisor::helper {

// Endpoint registry failures.
class WindowsProtectedHelperLocatorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowProtectedHelperLocatorError(std::string_view message);

// Helper identity, digest, signer and file-verification failures.
class WindowsHelperTrustError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Policy and location failures: kind 0 a broken rule, 1 a seal mismatch, 2 "portableElevationRejected".
class WindowsHelperPolicyError : public std::runtime_error {
public:
    WindowsHelperPolicyError(int kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
    int kind() const { return m_kind; }

private:
    int m_kind;
};

}  // namespace palisor::helper
