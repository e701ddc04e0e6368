/*
 * Both throwers end in the same exception type. A caller that knows the kind passes it straight
 * through; the Win32 path derives it from the last error, so nothing that changes that value may
 * run first.
 */
#include "install_helper/replace/windows_file_transaction_error.h"

#include "install_helper/platform/helper_platform.h"

namespace palisor::helper {

void ThrowFileTransactionError(FileTransactionErrorKind kind, const std::string& message)
{
    throw WindowsFileTransactionError(kind, message);
}

void RaiseWin32FileTransactionError(const std::string& message)
{
    const std::uint32_t code = platform::CurrentPlatform().getLastError();
    const FileTransactionErrorKind kind =
        code == 32 || code == 33 ? FileTransactionErrorKind::Busy : FileTransactionErrorKind::Win32Failure;
    throw WindowsFileTransactionError(kind, message + " (Win32 error " + std::to_string(code) + ")");
}

}  // namespace palisor::helper
