/*
 * Wraps platform queries, strict UTF conversions and SHA-256 so that a failure is thrown as a
 * restage error with a fixed text and not handed back as a status. The conversions and queries
 * keep nothing between calls; only the incremental hash has state, and its one finish uses it up.
 * Handles stay with the caller, and none is closed here.
 */
#include "install_helper/restage/restage_support.h"

#include "install_helper/common/strict_utf.h"
#include "install_helper/files/file_content_digest.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/platform/stream_info.h"
#include "install_helper/restage/archive_restage_error.h"

#include <vector>

namespace palisor::helper {

namespace ri = palisor::runtime::internal;

namespace {

// 2^31 - 1, the largest signed 32-bit value. It limits bytes in one direction and UTF-16 units in
// the other.
constexpr std::size_t kMaximumConvertible = 2147483647;
constexpr std::size_t kStreamBufferBytes = 65536;

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    if (text.empty() || text.size() > kMaximumConvertible)
        ThrowArchiveRestageError("ZIP path is not bounded UTF-8");
    std::u16string out;
    if (ri::Utf8ToUtf16(text, out) != ri::UtfStatus::Ok || out.empty())
        ThrowArchiveRestageError("ZIP path is not valid UTF-8");
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    if (text.empty() || text.size() > kMaximumConvertible)
        ThrowArchiveRestageError("Windows path is not bounded UTF-16");
    std::string out;
    if (ri::Utf16ToUtf8(text, out) != ri::UtfStatus::Ok || out.empty())
        ThrowArchiveRestageError("Windows path is not valid UTF-16");
    return out;
}

std::uint64_t QueryFileLength(PlatformHandle handle)
{
    platform::FileStandardInfo info;
    // A negative length must be refused before the cast, which would turn -1 into 2^64 - 1.
    if (!platform::CurrentPlatform().getFileStandardInfo(handle, info) || info.endOfFile < 0)
        ThrowArchiveRestageError("file length query failed");
    return static_cast<std::uint64_t>(info.endOfFile);
}

void RejectAlternateDataStreams(PlatformHandle handle)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    // The listing gets this one buffer and no second try with a larger one, so a query that fails
    // for lack of room ends in the enumeration error.
    std::vector<std::uint8_t> buffer(kStreamBufferBytes, 0);
    if (!os.getFileStreamInfo(handle, buffer)) {
        const std::uint32_t error = os.getLastError();
        if (error == platform::stream_info::kErrorHandleEof || error == platform::win32_error::kNoMoreFiles)
            return;
        ThrowArchiveRestageError("filesystem stream enumeration failed");
    }
    bool sawUnnamed = false;
    for (std::size_t offset = 0;;) {
        const platform::stream_info::Entry entry = platform::stream_info::ReadEntry(buffer, offset);
        if (!entry.valid)
            ThrowArchiveRestageError("filesystem stream enumeration failed");
        // A listing of "::$DATA" followed by ":x:$DATA" passes the first round and throws in the
        // second.
        if (entry.streamName != u"::$DATA" || sawUnnamed)
            ThrowArchiveRestageError("alternate data stream rejected");
        sawUnnamed = true;
        if (entry.nextEntryOffset == 0)
            break;
        // The step counts from the current entry, not from the start of the buffer: steps of 40
        // and 48 visit 0, 40 and 88.
        offset += entry.nextEntryOffset;
    }
}

void Sha256Stream::Update(const std::uint8_t* bytes, std::size_t count)
{
    if (m_finished)
        ThrowArchiveRestageError("SHA-256 update failed");
    m_state.update(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

std::string Sha256Stream::FinishHex()
{
    if (m_finished)
        ThrowArchiveRestageError("SHA-256 state was finalized twice");
    // Set before the state is finished, so that a later Update or FinishHex throws and does not
    // touch it.
    m_finished = true;
    return ri::LowerHex(m_state.finish());
}

std::string Sha256HexOfText(std::string_view bytes)
{
    return ri::Sha256Hex(bytes);
}

std::string Sha256HexOfFile(PlatformHandle handle)
{
    std::string hex;
    switch (Sha256HexOfHandle(handle, hex)) {
    case FileDigestFailure::None:
        return hex;
    case FileDigestFailure::Seek:
        ThrowArchiveRestageError("SHA-256 file seek failed");
    case FileDigestFailure::Read:
        break;
    }
    ThrowArchiveRestageError("SHA-256 file read failed");
}

}  // namespace palisor::helper
