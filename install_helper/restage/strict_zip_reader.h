#pragma once

// StrictZipReader: the helper's own ZIP reader over zlib, the same code on Linux and in the Win32
// build. It offers only what the restage uses: set-up over a read callback and the archive size,
// the entry count, one entry's statistics and stored name bytes, the extraction of one entry
// through a write callback, and the end.
//
// The archive is hostile. Set-up reads the end records only (with ZIP64's locator and end record)
// and refuses a central directory that does not lie inside the archive or cannot hold the entries
// it claims; the central directory is indexed on first use, one offset per entry, so a caller can
// refuse the count before any memory grows with it. Every header, name, extra field and data range
// must lie inside the archive; an entry inflates to at most its declared size, must end exactly
// there and must carry its CRC-32. Failures are reported as false (or 0), never thrown.
//
// Single-threaded; the callbacks are called on the caller's thread, reads at absolute offsets.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace palisor::helper {

// Reads up to `count` bytes at the absolute `offset`; returns the bytes read (fewer means failure).
using ZipReadCallback = std::size_t (*)(void* opaque, std::uint64_t offset, void* buffer, std::size_t count);
// Takes `count` bytes of an entry's content at `offset` within it; a return other than `count` stops
// the extraction as failed.
using ZipWriteCallback = std::size_t (*)(void* opaque, std::uint64_t offset, const void* buffer, std::size_t count);

struct ZipEntryStat {
    std::uint32_t index = 0;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t bitFlag = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    std::uint32_t externalAttributes = 0;
    bool isEncrypted = false;  // flag bit 0
    bool isSupported = false;  // flag bits 0, 5 and 6 clear, method stored or deflate
    bool isDirectory = false;  // name ends in "/" or the DOS directory attribute is set
};

class StrictZipReader {
public:
    StrictZipReader() = default;
    ~StrictZipReader() = default;
    StrictZipReader(const StrictZipReader&) = delete;
    StrictZipReader& operator=(const StrictZipReader&) = delete;

    // Reads and checks the end records. False for anything malformed or outside the archive.
    bool Init(ZipReadCallback read, void* opaque, std::uint64_t archiveSize);
    // As the end record says; 0 before a successful Init.
    std::uint64_t EntryCount() const { return m_ready ? m_entryCount : 0; }
    bool Stat(std::uint32_t index, ZipEntryStat& stat);
    // The stored name bytes, as miniz hands them out: with no buffer (or size 0) the name's length
    // plus one; otherwise min(length, size - 1) bytes and a NUL, returning that count plus one.
    // 0 on failure.
    std::uint32_t Filename(std::uint32_t index, char* buffer, std::uint32_t size);
    bool ExtractToCallback(std::uint32_t index, ZipWriteCallback write, void* opaque);
    void End();

private:
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count);
    // A view of `count` bytes of the central directory at `offset` (inside it), through a window.
    const std::uint8_t* CentralBytes(std::uint64_t offset, std::size_t count);
    bool BuildIndex();
    bool ParseCentralHeader(std::uint64_t offset, ZipEntryStat& stat, std::uint64_t* next, std::uint16_t* nameLength);

    ZipReadCallback m_read = nullptr;
    void* m_opaque = nullptr;
    std::uint64_t m_archiveSize = 0;
    std::uint64_t m_entryCount = 0;
    std::uint64_t m_centralOffset = 0;
    std::uint64_t m_centralSize = 0;
    bool m_ready = false;
    bool m_indexed = false;
    bool m_indexFailed = false;
    std::vector<std::uint64_t> m_offsets;
    std::vector<std::uint8_t> m_window;
    std::uint64_t m_windowOffset = 0;
};

}  // namespace palisor::helper
