#include "install_helper/files/journal_utf.h"

#include "install_helper/common/strict_utf.h"
#include "install_helper/files/transaction_journal_error.h"

namespace palisor::helper {

using palisor::runtime::internal::UtfStatus;

std::u16string DecodeUtf8Strict(std::string_view bytes)
{
    std::u16string out;
    if (bytes.empty() || palisor::runtime::internal::Utf8ToUtf16(bytes, out) != UtfStatus::Ok)
        ThrowJournalError(JournalErrorKind::Invalid, "invalid journal UTF-8");
    return out;
}

std::string EncodeUtf8Strict(std::u16string_view text)
{
    std::string out;
    if (text.empty() || palisor::runtime::internal::Utf16ToUtf8(text, out) != UtfStatus::Ok)
        ThrowJournalError(JournalErrorKind::Invalid, "invalid Windows Unicode path");
    return out;
}

}  // namespace palisor::helper
