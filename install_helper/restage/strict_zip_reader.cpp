/*
 * Reads a ZIP archive through the caller's read callback and checks offsets and lengths against
 * the archive or its central directory before it uses them. Init finds the end record and keeps
 * only the directory's place and entry count. The first request for an entry walks the directory
 * once and stores an offset per entry; later requests parse the header at that offset again.
 * Directory reads share one window buffer, so a pointer into it holds only until the next
 * directory read. Extraction bypasses the window, passes content on in blocks and can judge the
 * checksum only at the end.
 */
#include "install_helper/restage/strict_zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace palisor::helper {

namespace {

// The signatures are written as Le32 returns them: 0x06054b50 stands in the archive as the bytes
// 50 4B 05 06.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// Sizes of the fixed parts only; names, extra fields and comments come on top where a record has
// them.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaximumComment = 0xFFFF;
constexpr std::size_t kWindowBytes = 65536;
constexpr std::size_t kDataBlock = 65536;

std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const std::uint8_t* p)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t Le64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

// start + length <= limit without wrapping.
bool RangeInside(std::uint64_t start, std::uint64_t length, std::uint64_t limit)
{
    // The order matters, as limit - start is only formed once start is known not to exceed limit.
    // With start 10, length 2^64 - 5 and limit 100, a plain sum would wrap to 5 and pass; here the
    // length is compared with 90 and fails.
    return start <= limit && length <= limit - start;
}

}  // namespace

// A range outside the archive fails without a call to the callback, and a short read counts as a
// failure, so callers never work on a partly filled buffer after true.
bool StrictZipReader::ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
{
    if (!RangeInside(offset, count, m_archiveSize))
        return false;
    return m_read(m_opaque, offset, buffer, count) == count;
}

bool StrictZipReader::Init(ZipReadCallback read, void* opaque, std::uint64_t archiveSize)
{
    // Starting from a clean state lets one reader be set up repeatedly, and a failed set-up leaves
    // EntryCount at 0.
    End();
    if (!read || archiveSize < kEndSize)
        return false;
    // Needed this early because ReadAt uses all three during set-up; m_ready stays false until
    // every check has passed.
    m_read = read;
    m_opaque = opaque;
    m_archiveSize = archiveSize;

    // The end record is the last signature within the final 22 + 65535 bytes whose comment ends
    // inside the archive.
    const std::uint64_t tailSize = std::min<std::uint64_t>(archiveSize, kEndSize + kMaximumComment);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailSize));
    const std::uint64_t tailStart = archiveSize - tailSize;
    if (!ReadAt(tailStart, tail.data(), tail.size()))
        return false;
    std::optional<std::size_t> found;
    // Goes backwards from the last place where 22 bytes fit. A tail of 100 bytes starts at 79 and
    // the condition lowers it to 78 before the first round; index 0 is still visited, and the loop
    // ends before the unsigned index is used after wrapping.
    for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
        if (Le32(&tail[at]) != kEndSignature)
            continue;
        const std::uint16_t commentLength = Le16(&tail[at + 20]);
        // The comment may stop short of the last byte. A signature whose comment would run past
        // the end is passed over, and the search goes on towards the front.
        if (at + kEndSize + commentLength <= tail.size()) {
            found = at;
            break;
        }
    }
    if (!found)
        return false;
    const std::uint8_t* end = &tail[*found];
    const std::uint64_t endOffset = tailStart + *found;
    const std::uint16_t diskNumber = Le16(end + 4);
    const std::uint16_t centralDisk = Le16(end + 6);
    std::uint64_t entriesOnDisk = Le16(end + 8);
    std::uint64_t entries = Le16(end + 10);
    std::uint64_t centralSize = Le32(end + 12);
    std::uint64_t centralOffset = Le32(end + 16);
    std::uint64_t directoryLimit = endOffset;  // where the central directory must have ended

    // A ZIP64 locator lies in the 20 bytes directly before the end record. It is looked for
    // whatever the classic fields hold, and once found, the ZIP64 values replace counts, size and
    // offset even if those were not saturated.
    if (endOffset >= kZip64LocatorSize) {
        std::array<std::uint8_t, kZip64LocatorSize> locator{};
        if (!ReadAt(endOffset - kZip64LocatorSize, locator.data(), locator.size()))
            return false;
        if (Le32(locator.data()) == kZip64LocatorSignature) {
            const std::uint32_t recordDisk = Le32(locator.data() + 4);
            const std::uint64_t recordOffset = Le64(locator.data() + 8);
            const std::uint32_t totalDisks = Le32(locator.data() + 16);
            if (recordDisk != 0 || totalDisks > 1 ||
                !RangeInside(recordOffset, kZip64EndSize, endOffset - kZip64LocatorSize))
                return false;
            std::array<std::uint8_t, kZip64EndSize> record{};
            if (!ReadAt(recordOffset, record.data(), record.size()) || Le32(record.data()) != kZip64EndSignature)
                return false;
            const std::uint64_t recordSize = Le64(record.data() + 4);
            // The size field leaves out the signature and itself, 12 bytes together, so the
            // smallest record of 56 bytes states 44.
            if (recordSize < kZip64EndSize - 12 ||
                !RangeInside(recordOffset, recordSize + 12, endOffset - kZip64LocatorSize) ||
                Le32(record.data() + 16) != 0 || Le32(record.data() + 20) != 0)
                return false;
            entriesOnDisk = Le64(record.data() + 24);
            entries = Le64(record.data() + 32);
            centralSize = Le64(record.data() + 40);
            centralOffset = Le64(record.data() + 48);
            // The ZIP64 record now comes between the directory and the end record, so the
            // directory has to end by its start.
            directoryLimit = recordOffset;
        }
    }
    // 0xFFFF is the marker for a value kept in the ZIP64 record. Differing entry counts mean that
    // the directory is spread over several disks, which is refused.
    if ((diskNumber != 0 && diskNumber != 0xFFFF) || (centralDisk != 0 && centralDisk != 0xFFFF) ||
        entriesOnDisk != entries)
        return false;
    if (!RangeInside(centralOffset, centralSize, directoryLimit))
        return false;
    // Each central header takes at least 46 bytes, which bounds the claimed count by real bytes.
    if (entries > centralSize / kCentralSize)
        return false;
    m_entryCount = entries;
    m_centralOffset = centralOffset;
    m_centralSize = centralSize;
    m_ready = true;
    return true;
}

const std::uint8_t* StrictZipReader::CentralBytes(std::uint64_t offset, std::size_t count)
{
    // Cannot wrap, since Init accepted the directory only with its end inside the archive.
    const std::uint64_t centralEnd = m_centralOffset + m_centralSize;
    if (offset < m_centralOffset || !RangeInside(offset, count, centralEnd))
        return nullptr;
    // The window serves the request only if it holds all of it. The distance from the window's
    // start is taken after the first comparison, so it cannot go below zero.
    if (offset >= m_windowOffset && offset - m_windowOffset <= m_window.size() &&
        count <= m_window.size() - (offset - m_windowOffset))
        return m_window.data() + (offset - m_windowOffset);
    // Reading ahead lets a forward walk take many headers from one read. A single header can need
    // up to 46 + 3 * 65535 = 196651 bytes, so the window grows with count; the cut to the
    // directory's end never goes below count, which was checked above.
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, kWindowBytes), centralEnd - offset));
    m_window.resize(length);
    if (!ReadAt(offset, m_window.data(), length)) {
        // m_windowOffset still names the old place while the buffer may be partly overwritten;
        // emptying it keeps later calls from being served those bytes.
        m_window.clear();
        return nullptr;
    }
    m_windowOffset = offset;
    return m_window.data();
}

// Fetches the fixed 46 bytes to learn the three variable lengths, then asks for the whole header:
// a 7-byte name without extra field or comment makes 53. On failure stat may be partly filled,
// while next and nameLengthOut are written only on success.
bool StrictZipReader::ParseCentralHeader(
    std::uint64_t offset, ZipEntryStat& stat, std::uint64_t* next, std::uint16_t* nameLengthOut)
{
    const std::uint8_t* header = CentralBytes(offset, kCentralSize);
    if (!header || Le32(header) != kCentralSignature)
        return false;
    const std::uint16_t nameLength = Le16(header + 28);
    const std::uint16_t extraLength = Le16(header + 30);
    const std::uint16_t commentLength = Le16(header + 32);
    const std::uint64_t total = kCentralSize + static_cast<std::uint64_t>(nameLength) + extraLength + commentLength;
    const std::uint8_t* whole = CentralBytes(offset, static_cast<std::size_t>(total));
    if (!whole)
        return false;
    // The second fetch may have refilled or moved the window, so the first pointer must not be
    // used any more.
    header = whole;
    stat = ZipEntryStat{};
    stat.versionMadeBy = Le16(header + 4);
    stat.bitFlag = Le16(header + 8);
    stat.method = Le16(header + 10);
    stat.crc32 = Le32(header + 16);
    stat.compressedSize = Le32(header + 20);
    stat.uncompressedSize = Le32(header + 24);
    std::uint32_t diskStart = Le16(header + 34);
    stat.externalAttributes = Le32(header + 38);
    stat.localHeaderOffset = Le32(header + 42);

    // ZIP64 extended information: present values replace the saturated ones, in this order.
    const bool wideUncompressed = stat.uncompressedSize == 0xFFFFFFFFu;
    // The flags are recorded before the extra fields are walked, because take64 overwrites the
    // very values they are judged by.
    const bool wideCompressed = stat.compressedSize == 0xFFFFFFFFu;
    const bool wideOffset = stat.localHeaderOffset == 0xFFFFFFFFu;
    const bool wideDisk = diskStart == 0xFFFFu;
    const std::uint8_t* extra = header + kCentralSize + nameLength;
    bool sawZip64 = false;
    for (std::size_t at = 0; at < extraLength;) {
        // Each block has a 4-byte head, so 1 to 3 left-over bytes are malformed. With 10 bytes of
        // extra data, a block of size 4 ends at 8 and the remaining 2 fail here.
        if (extraLength - at < 4)
            return false;
        const std::uint16_t id = Le16(extra + at);
        const std::uint16_t size = Le16(extra + at + 2);
        if (size > extraLength - at - 4)
            return false;
        if (id == 0x0001) {
            if (sawZip64)
                return false;
            sawZip64 = true;
            const std::uint8_t* field = extra + at + 4;
            std::size_t used = 0;
            // Only saturated fields have a value in the block, so the position moves only for
            // values really taken. If the uncompressed size and the offset are saturated but the
            // compressed size is not, the offset is read at byte 8, not 16.
            auto take64 = [&](std::uint64_t& value) {
                if (size - used < 8)
                    return false;
                value = Le64(field + used);
                used += 8;
                return true;
            };
            if (wideUncompressed && !take64(stat.uncompressedSize))
                return false;
            if (wideCompressed && !take64(stat.compressedSize))
                return false;
            if (wideOffset && !take64(stat.localHeaderOffset))
                return false;
            if (wideDisk) {
                if (size - used < 4)
                    return false;
                diskStart = Le32(field + used);
            }
        }
        at += 4 + size;
    }
    if ((wideUncompressed || wideCompressed || wideOffset) && !sawZip64)
        return false;
    // A saturated disk number needs no part in the test above: without a ZIP64 block it stays
    // 0xFFFF and fails here.
    if (diskStart != 0)
        return false;
    // The local header and the data it announces lie inside the archive.
    if (!RangeInside(stat.localHeaderOffset, kLocalSize, m_archiveSize) ||
        !RangeInside(stat.localHeaderOffset + kLocalSize, stat.compressedSize, m_archiveSize))
        return false;

    // An encrypted or unsupported entry still parses, so callers can inspect it; ExtractToCallback
    // is where it is refused.
    stat.isEncrypted = (stat.bitFlag & 0x1) != 0;
    stat.isSupported = (stat.bitFlag & 0x61) == 0 && (stat.method == 0 || stat.method == 8);
    const bool slash = nameLength > 0 && header[kCentralSize + nameLength - 1] == '/';
    stat.isDirectory = slash || (stat.externalAttributes & 0x10) != 0;
    if (next)
        *next = offset + total;
    if (nameLengthOut)
        *nameLengthOut = nameLength;
    return true;
}

// Both outcomes are kept: a finished index is reused, and a failed walk is not repeated until End
// or Init clears the flag. One bad header makes all entries unavailable, including those before
// it.
bool StrictZipReader::BuildIndex()
{
    if (m_indexed)
        return true;
    if (m_indexFailed || !m_ready)
        return false;
    m_offsets.clear();
    // Init has limited the count to one entry per 46 directory bytes, so a tiny archive cannot
    // cause a huge reservation.
    m_offsets.reserve(static_cast<std::size_t>(m_entryCount));
    std::uint64_t offset = m_centralOffset;
    for (std::uint64_t i = 0; i < m_entryCount; ++i) {
        ZipEntryStat stat;
        std::uint64_t next = 0;
        if (!ParseCentralHeader(offset, stat, &next, nullptr)) {
            m_offsets.clear();
            m_offsets.shrink_to_fit();
            m_indexFailed = true;
            return false;
        }
        m_offsets.push_back(offset);
        offset = next;
    }
    m_indexed = true;
    return true;
}

bool StrictZipReader::Stat(std::uint32_t index, ZipEntryStat& stat)
{
    if (!BuildIndex() || index >= m_offsets.size())
        return false;
    if (!ParseCentralHeader(m_offsets[index], stat, nullptr, nullptr))
        return false;
    // Set last because ParseCentralHeader resets the whole structure.
    stat.index = index;
    return true;
}

std::uint32_t StrictZipReader::Filename(std::uint32_t index, char* buffer, std::uint32_t size)
{
    ZipEntryStat stat;
    std::uint16_t nameLength = 0;
    if (!BuildIndex() || index >= m_offsets.size() ||
        !ParseCentralHeader(m_offsets[index], stat, nullptr, &nameLength))
        return 0;
    if (!buffer || size == 0)
        return static_cast<std::uint32_t>(nameLength) + 1;
    // Asks for the name again instead of keeping a pointer from the parse, which hands out only
    // the length. The bytes are copied as stored, without any decoding.
    const std::uint8_t* name = CentralBytes(m_offsets[index] + kCentralSize, nameLength);
    if (!name && nameLength > 0)
        return 0;
    const std::uint32_t copied = std::min<std::uint32_t>(nameLength, size - 1);
    // The view may be null for an empty name, and memcpy must not get a null pointer even for zero
    // bytes.
    if (copied > 0)
        std::memcpy(buffer, name, copied);
    buffer[copied] = '\0';
    return copied + 1;
}

// Writes blocks in order, starting at offset 0. Length and CRC-32 are settled only after the last
// block, so after false the receiver may already hold content that the caller has to discard.
bool StrictZipReader::ExtractToCallback(std::uint32_t index, ZipWriteCallback write, void* opaque)
{
    ZipEntryStat stat;
    if (!write || !Stat(index, stat) || !stat.isSupported)
        return false;
    std::array<std::uint8_t, kLocalSize> local{};
    if (!ReadAt(stat.localHeaderOffset, local.data(), local.size()) || Le32(local.data()) != kLocalSignature)
        return false;
    // The local header has its own name and extra lengths, which can differ from the directory's,
    // so they decide where the data starts. The range is then checked again, as the parse could
    // not include them. Sizes and CRC-32 still come from the directory.
    const std::uint64_t dataStart =
        stat.localHeaderOffset + kLocalSize + static_cast<std::uint64_t>(Le16(&local[26])) + Le16(&local[28]);
    if (!RangeInside(dataStart, stat.compressedSize, m_archiveSize))
        return false;

    std::vector<std::uint8_t> input(kDataBlock);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t produced = 0;
    auto deliver = [&](const std::uint8_t* bytes, std::size_t count) {
        if (count == 0)
            return true;
        // Tested before the write, so no byte beyond the declared size reaches the receiver: with
        // 100 declared and 90 produced, a block of 20 is refused whole. As produced never passes
        // the declared size, the subtraction cannot wrap.
        if (count > stat.uncompressedSize - produced)
            return false;  // more than declared: stop here
        if (write(opaque, produced, bytes, count) != count)
            return false;
        crc = crc32(crc, bytes, static_cast<uInt>(count));
        produced += count;
        return true;
    };

    if (stat.method == 0) {
        if (stat.compressedSize != stat.uncompressedSize)
            return false;
        for (std::uint64_t done = 0; done < stat.compressedSize;) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kDataBlock, stat.compressedSize - done));
            if (!ReadAt(dataStart + done, input.data(), count) || !deliver(input.data(), count))
                return false;
            done += count;
        }
    } else {
        z_stream stream{};
        // Negative window bits select raw deflate, the form used in ZIP, without zlib's header and
        // trailer; 15 allows the full 32 KiB window.
        if (inflateInit2(&stream, -15) != Z_OK)
            return false;
        std::vector<std::uint8_t> output(kDataBlock);
        std::uint64_t consumed = 0;
        bool ended = false;
        bool failed = false;
        while (!ended && !failed) {
            if (stream.avail_in == 0) {
                if (consumed == stat.compressedSize) {
                    failed = true;  // the stream runs past its compressed size
                    break;
                }
                const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kDataBlock, stat.compressedSize - consumed));
                if (!ReadAt(dataStart + consumed, input.data(), count)) {
                    failed = true;
                    break;
                }
                consumed += count;
                stream.next_in = input.data();
                stream.avail_in = static_cast<uInt>(count);
            }
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            const int status = inflate(&stream, Z_NO_FLUSH);
            // zlib's Z_BUF_ERROR only says that this call could make no progress, so it is not
            // fatal by itself and is judged further down.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                failed = true;
                break;
            }
            const std::size_t count = output.size() - stream.avail_out;
            // Output is delivered before the status is judged, because the call that returns
            // Z_STREAM_END can also carry the last bytes.
            if (!deliver(output.data(), count)) {
                failed = true;
                break;
            }
            if (status == Z_STREAM_END)
                ended = true;
            else if (status == Z_BUF_ERROR && count == 0 && stream.avail_in != 0)
                failed = true;  // no progress with input left
        }
        // The loop reports failures through flags and break, not return, so that zlib's state is
        // released on those paths too.
        inflateEnd(&stream);
        if (failed || !ended)
            return false;
    }
    // Catches content that ends early, which deliver cannot see: 1100 bytes for a declared 1200
    // fail here.
    return produced == stat.uncompressedSize && static_cast<std::uint32_t>(crc) == stat.crc32;
}

void StrictZipReader::End()
{
    m_read = nullptr;
    m_opaque = nullptr;
    m_archiveSize = 0;
    m_entryCount = 0;
    m_centralOffset = 0;
    m_centralSize = 0;
    m_ready = false;
    m_indexed = false;
    m_indexFailed = false;
    m_offsets.clear();
    m_offsets.shrink_to_fit();
    // The window has to go together with the archive, or a later Init could be served directory
    // bytes of the previous one.
    m_window.clear();
    m_window.shrink_to_fit();
    m_windowOffset = 0;
}

}  // namespace palisor::helper
