#pragma once

// Whether a transaction's owner process still runs: the same process ID with the same start
// identity. A process ID that now names another process (another start identity) is gone.

#include <cstdint>

namespace palisor::helper {

class WindowsProcessLivenessChecker {
public:
    virtual ~WindowsProcessLivenessChecker() = default;
    virtual bool IsAlive(std::uint32_t processId, std::int64_t startIdentity) = 0;
};

// Opens the process for limited queries and compares its start identity; any failure answers false.
class Win32ProcessLivenessChecker final : public WindowsProcessLivenessChecker {
public:
    bool IsAlive(std::uint32_t processId, std::int64_t startIdentity) override;
};

}  // namespace palisor::helper
