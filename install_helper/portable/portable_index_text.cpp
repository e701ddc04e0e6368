#include "install_helper/portable/portable_index_text.h"

#include "install_helper/common/sha256.h"
#include "install_helper/common/strict_utf.h"

#include <stdexcept>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;

void ThrowPortableIndexError(std::string_view text)
{
    throw std::runtime_error("portable transaction index: " + std::string(text));
}

std::u16string Utf8ToWide(std::string_view text)
{
    std::u16string wide;
    if (text.empty() || text.size() > 2147483647u || rt::Utf8ToUtf16(text, wide) != rt::UtfStatus::Ok)
        ThrowPortableIndexError("UTF-8 value is invalid");
    return wide;
}

std::string WideToUtf8(std::u16string_view text)
{
    std::string narrow;
    if (text.empty())
        return narrow;
    if (text.size() > 2147483647u)
        ThrowPortableIndexError("wide value is too long");
    if (rt::Utf16ToUtf8(text, narrow) != rt::UtfStatus::Ok)
        ThrowPortableIndexError("wide value is invalid");
    return narrow;
}

std::string IndexSha256Hex(std::string_view text)
{
    return rt::Sha256Hex(text);
}

}  // namespace palisor::helper
