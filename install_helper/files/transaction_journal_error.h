#pragma once

// WindowsTransactionJournalError: the one error of the handle-relative file operations, the journal
// and everything built on them. The kind tells callers whether to refuse (Invalid), report an I/O
// failure (Io), treat the object as hostile (UnsafeObject) or consider it held by someone (Busy).

#include <cstdint>
#include <stdexcept>
#include <string>

namespace palisor::helper {

enum class JournalErrorKind : std::int32_t { Invalid = 0, Io = 1, UnsafeObject = 2, Busy = 3 };

class WindowsTransactionJournalError : public std::runtime_error {
public:
    WindowsTransactionJournalError(JournalErrorKind kind, const std::string& message)
        : std::runtime_error(message), m_kind(kind)
    {
    }
    JournalErrorKind kind() const { return m_kind; }

private:
    JournalErrorKind m_kind;
};

// The kind a Win32 code stands for: 32/33 Busy; 1920, 4393, 4394 UnsafeObject; else Io.
JournalErrorKind JournalErrorKindForWin32(std::uint32_t code);

// Stores `code` as the thread's last error, then throws with the kind that code stands for.
// Catchers that need the code read the last error before calling anything else.
[[noreturn]] void RaiseJournalError(std::uint32_t code, const std::string& message);

[[noreturn]] void ThrowJournalError(JournalErrorKind kind, const std::string& message);
// ThrowJournalError with JournalErrorKind::Invalid.
[[noreturn]] void ThrowInvalidJournal(const std::string& message);

}  // namespace palisor::helper
