#pragma once

// The restage's small helpers over the platform seam: the strict text conversions with the
// restage's own texts, the file length, the SHA-256 helpers (over the helper's one SHA-256) and
// the refusal of named data streams. Every failure is a WindowsArchiveRestageError.

#include "install_helper/common/sha256.h"
#include "install_helper/files/owned_handle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace palisor::helper {

// The longest relative path, in UTF-16 units, a restaged tree may hold.
inline constexpr std::size_t kMaximumRelativePath = 32767;

// Empty or over-long: "ZIP path is not bounded UTF-8"; ill-formed: "ZIP path is not valid UTF-8".
std::u16string Utf8ToUtf16(std::string_view text);
// Empty or over-long: "Windows path is not bounded UTF-16"; an unpaired surrogate: "Windows path
// is not valid UTF-16".
std::string Utf16ToUtf8(std::u16string_view text);

// The end of file of an open object ("file length query failed").
std::uint64_t QueryFileLength(PlatformHandle handle);

// Refuses every data stream but the one unnamed stream ("alternate data stream rejected"); an
// object without any stream (a folder) passes; "filesystem stream enumeration failed" otherwise.
void RejectAlternateDataStreams(PlatformHandle handle);

// One incremental SHA-256. FinishHex runs once ("SHA-256 state was finalized twice").
class Sha256Stream {
public:
    Sha256Stream() = default;
    void Update(const std::uint8_t* bytes, std::size_t count);
    std::string FinishHex();

private:
    palisor::runtime::internal::Sha256 m_state;
    bool m_finished = false;
};

std::string Sha256HexOfText(std::string_view bytes);
// The content from offset 0 in 64 KiB blocks; leaves the file pointer at the end.
std::string Sha256HexOfFile(PlatformHandle handle);

}  // namespace palisor::helper
