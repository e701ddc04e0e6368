#include "install_helper/replace/process_start_identity.h"

#include "install_helper/platform/helper_platform.h"
#include "install_helper/replace/windows_file_transaction_error.h"

namespace palisor::helper {

std::int64_t ProcessStartIdentity(PlatformHandle process)
{
    if (process == platform::kNullHandle)
        ThrowFileTransactionError(FileTransactionErrorKind::Invalid, "owner process handle is invalid");
    std::uint64_t creation = 0;
    if (!platform::CurrentPlatform().getProcessCreationTime(process, creation))
        ThrowFileTransactionError(FileTransactionErrorKind::Invalid, "owner process start identity unavailable");
    return static_cast<std::int64_t>(creation);
}

std::int64_t ProcessStartIdentityById(std::uint32_t processId)
{
    OwnedHandle process(
        platform::CurrentPlatform().openProcess(platform::access::kProcessQueryLimitedInformation, processId));
    if (!process.IsValidHandle())
        ThrowFileTransactionError(FileTransactionErrorKind::Invalid, "owner process cannot be retained");
    return ProcessStartIdentity(process.PeekOwnedHandle());
}

}  // namespace palisor::helper
