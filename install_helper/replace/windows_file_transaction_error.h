#pragma once

// WindowsFileTransactionError: the directory swap's own error. The kind tells the caller what was
// found changed (parent, stage, payload, target), that the swap cannot be made at all (another
// volume, a leftover transaction file) or that a converted Win32 failure stopped it (Busy when the
// object was held by someone).

#include <cstdint>
#include <stdexcept>
#include <string>

namespace palisor::helper {

enum class FileTransactionErrorKind : std::int32_t {
    Invalid = 0,
    TargetParentIdentity = 1,
    StageIdentity = 2,
    PayloadIdentity = 3,
    TargetIdentity = 4,
    CrossVolume = 5,
    ArtifactExists = 6,
    Busy = 7,
    Win32Failure = 8,
};

class WindowsFileTransactionError : public std::runtime_error {
public:
    WindowsFileTransactionError(FileTransactionErrorKind kind, const std::string& message)
        : std::runtime_error(message), m_kind(kind)
    {
    }
    FileTransactionErrorKind kind() const { return m_kind; }

private:
    FileTransactionErrorKind m_kind;
};

[[noreturn]] void ThrowFileTransactionError(FileTransactionErrorKind kind, const std::string& message);

// Reads the last error N and throws `message` + " (Win32 error N)": Busy for 32 and 33, otherwise
// Win32Failure.
[[noreturn]] void RaiseWin32FileTransactionError(const std::string& message);

}  // namespace palisor::helper
