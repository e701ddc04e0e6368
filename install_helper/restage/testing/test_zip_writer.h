/*
 * Writes each entry's local header and data to the stream as it is added and keeps an Entry for
 * it; Finish then builds the central directory from those entries. m_offset counts the bytes
 * written by this object, so the recorded offsets are right only if the archive begins where the
 * writer started. Call Finish once, after the last entry: no destructor does it, and without it
 * the output has no directory.
 */
#pragma once

// Test support: writes well-formed ZIP archives (stored or raw-deflate entries, folders by a
// trailing "/", no ZIP64) in the entry order given, for restage fixtures and benchmarks. It shares
// nothing with the helper's reader but zlib.

#include <zlib.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace palisor::helper::testing {

class TestZipWriter {
public:
    explicit TestZipWriter(std::ostream& out) : m_out(out) {}

    // Both "empty" and "empty/" give the entry "empty/". The name must not be empty, since its
    // last character is read.
    void AddFolder(const std::string& name) { Add(name.back() == '/' ? name : name + "/", {}, false); }
    void AddFile(const std::string& name, const std::string& content, bool deflate = true)
    {
        Add(name, content, deflate);
    }

    // Writes the central directory and the end record.
    void Finish()
    {
        // Taken before the first directory header, because Write moves m_offset; the end record
        // needs this start and the distance from it.
        const std::uint64_t start = m_offset;
        for (const Entry& entry : m_entries) {
            std::string header;
            Put32(header, 0x02014b50);
            Put16(header, 20);  // made by: MS-DOS, 2.0
            Put16(header, 20);
            Put16(header, 0x0800);  // UTF-8 names
            Put16(header, entry.method);
            Put16(header, 0);
            // DOS date for 1 January 1980 (month 1 shifted left by 5, plus day 1). With the zero
            // time before it, archive bytes do not depend on the clock.
            Put16(header, 0x21);
            Put32(header, entry.crc);
            Put32(header, entry.compressed);
            Put32(header, entry.size);
            Put16(header, static_cast<std::uint16_t>(entry.name.size()));
            Put16(header, 0);
            Put16(header, 0);
            Put16(header, 0);
            Put16(header, 0);
            // DOS attributes: directory or archive. The upper 16 bits stay zero, so no Unix file
            // type is claimed, which PlanZipExtraction accepts for both kinds.
            Put32(header, entry.name.back() == '/' ? 0x10 : 0x20);
            Put32(header, entry.localOffset);
            header += entry.name;
            Write(header);
        }
        std::string end;
        Put32(end, 0x06054b50);
        Put16(end, 0);
        Put16(end, 0);
        // The count fields have 16 bits, so this form describes at most 65535 entries.
        Put16(end, static_cast<std::uint16_t>(m_entries.size()));
        Put16(end, static_cast<std::uint16_t>(m_entries.size()));
        Put32(end, static_cast<std::uint32_t>(m_offset - start));
        Put32(end, static_cast<std::uint32_t>(start));
        Put16(end, 0);
        Write(end);
    }

private:
    struct Entry {
        std::string name;
        std::uint16_t method;
        std::uint32_t crc;
        std::uint32_t compressed;
        std::uint32_t size;
        std::uint32_t localOffset;
    };

    // ZIP fields are little-endian whatever the host: 0x0800 is written as the bytes 00 08.
    static void Put16(std::string& out, std::uint16_t value)
    {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>(value >> 8));
    }
    static void Put32(std::string& out, std::uint32_t value)
    {
        Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
        Put16(out, static_cast<std::uint16_t>(value >> 16));
    }
    void Write(const std::string& bytes)
    {
        m_out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        m_offset += bytes.size();
    }

    static std::string RawDeflate(const std::string& content)
    {
        z_stream stream{};
        // Negative window bits make zlib emit bare deflate data without its own header and
        // checksum, as ZIP method 8 requires.
        if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
        // deflateBound gives room for the worst case, so one Z_FINISH call must reach the end of
        // the stream.
        std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
        stream.avail_in = static_cast<uInt>(content.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        const int status = deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        // Released before the status test so that the throw does not leak zlib's state.
        deflateEnd(&stream);
        if (status != Z_STREAM_END)
            throw std::runtime_error("deflate failed");
        return out;
    }

    void Add(const std::string& name, const std::string& content, bool deflate)
    {
        // Empty content is stored even when deflate is asked for. The CRC and size describe the
        // uncompressed bytes, and the offset is taken before Write moves it, so it points at this
        // entry's local header.
        Entry entry{name, static_cast<std::uint16_t>(deflate && !content.empty() ? 8 : 0),
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                static_cast<uInt>(content.size()))),
            0, static_cast<std::uint32_t>(content.size()), static_cast<std::uint32_t>(m_offset)};
        const std::string data = entry.method == 8 ? RawDeflate(content) : content;
        // Compressing before the header is built lets the header carry the final size, so no data
        // descriptor has to follow the data.
        entry.compressed = static_cast<std::uint32_t>(data.size());
        std::string header;
        Put32(header, 0x04034b50);
        Put16(header, 20);
        Put16(header, 0x0800);
        Put16(header, entry.method);
        Put16(header, 0);
        Put16(header, 0x21);
        Put32(header, entry.crc);
        Put32(header, entry.compressed);
        Put32(header, entry.size);
        Put16(header, static_cast<std::uint16_t>(name.size()));
        Put16(header, 0);
        header += name;
        Write(header);
        Write(data);
        m_entries.push_back(entry);
    }

    std::ostream& m_out;
    std::uint64_t m_offset = 0;
    std::vector<Entry> m_entries;
};

}  // namespace palisor::helper::testing
