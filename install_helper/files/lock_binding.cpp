#include "install_helper/files/lock_binding.h"

#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/platform/helper_platform.h"

#include <string>

namespace palisor::helper {

int CompareFileWithText(PlatformHandle file, std::string_view text) noexcept
{
    try {
        if (!OwnedHandle::IsValidHandleValue(file) || !TransactionIdPattern.matches(text))
            return 2;
        platform::HelperPlatform& os = platform::CurrentPlatform();
        std::int64_t size = 0;
        if (!os.getFileSizeEx(file, size) || size != static_cast<std::int64_t>(text.size()) ||
            !os.setFilePointerToStart(file))
            return 2;
        std::string bytes(text.size(), '\0');
        std::uint32_t read = 0;
        if (!os.readFile(file, reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), read) ||
            read != bytes.size() || !TransactionIdPattern.matches(bytes))
            return 2;
        return bytes == text ? 0 : 1;
    } catch (...) {
        return 2;
    }
}

bool FileHoldsText(PlatformHandle file, std::string_view text) noexcept
{
    return CompareFileWithText(file, text) == 0;
}

void WriteLockBinding(PlatformHandle file, std::string_view text)
{
    if (!OwnedHandle::IsValidHandleValue(file) || !TransactionIdPattern.matches(text))
        ThrowJournalError(JournalErrorKind::Invalid, "transaction lock binding is invalid");
    platform::HelperPlatform& os = platform::CurrentPlatform();
    std::uint32_t written = 0;
    if (!os.setFilePointerToStart(file) ||
        !os.writeFile(file, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()),
            written) ||
        written != text.size() || !os.setEndOfFile(file) || !os.flushFileBuffers(file))
        ThrowJournalError(JournalErrorKind::Io, "transaction lock binding flush failed");
}

}  // namespace palisor::helper
