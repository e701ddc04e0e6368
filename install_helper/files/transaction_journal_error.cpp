#include "install_helper/files/transaction_journal_error.h"

#include "install_helper/platform/helper_platform.h"

namespace palisor::helper {

JournalErrorKind JournalErrorKindForWin32(std::uint32_t code)
{
    if (code == 32 || code == 33)
        return JournalErrorKind::Busy;
    if (code == 1920 || code == 4393 || code == 4394)
        return JournalErrorKind::UnsafeObject;
    return JournalErrorKind::Io;
}

void RaiseJournalError(std::uint32_t code, const std::string& message)
{
    platform::CurrentPlatform().setLastError(code);
    throw WindowsTransactionJournalError(JournalErrorKindForWin32(code), message);
}

void ThrowJournalError(JournalErrorKind kind, const std::string& message)
{
    throw WindowsTransactionJournalError(kind, message);
}

void ThrowInvalidJournal(const std::string& message)
{
    ThrowJournalError(JournalErrorKind::Invalid, message);
}

}  // namespace palisor::helper
