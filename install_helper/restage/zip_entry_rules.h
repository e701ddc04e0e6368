#pragma once

// The rules a signed update ZIP must meet before anything of it is created: the immutable limits
// record, the entry path rule (one path becomes a checked record of Windows-safe segments and a
// case-folded key), and the extraction plan, which reads the central directory only and proves
// that every entry is a plain file or folder of a supported method, within the size, count and
// path-storage bounds, and that no two entries meet on a case-insensitive file system. Also the
// two callbacks through which the reader reads the retained copy and writes an extracted file.
//
// Every violation is a WindowsArchiveRestageError with a fixed text; the plan creates nothing.

#include "install_helper/files/owned_handle.h"
#include "install_helper/restage/strict_zip_reader.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper {

struct ArchiveRestageLimits {
    std::uint64_t entryLimit = 100000;
    std::uint64_t totalExpansionLimit = 0x200000000;
    std::uint64_t entryExpansionLimit = 0x100000000;
    std::uint64_t pathStorageLimit = 0x4000000;
    std::uint64_t sealByteLimit = 0x4000000;
    std::uint64_t recoveryDepthLimit = 256;
    std::uint64_t recoveryWorkLimit = 1000000;
};

// The hard bounds; what both authorizers pass.
inline constexpr ArchiveRestageLimits kArchiveRestageHardBounds{};

// Each field between 1 and its hard bound ("archive restage limits exceed immutable hard bounds").
void CheckArchiveRestageLimits(const ArchiveRestageLimits& limits);

struct ZipPathRecord {
    std::string utf8Path;                 // as stored, without a folder's trailing "/"
    std::u16string windowsPath;           // segments joined by "\"
    std::vector<std::u16string> segments; // 1 to 256
    std::string foldedKey;                // UTF-8 of the invariant lower case of windowsPath
};

struct ZipExtractionEntry {
    std::uint32_t fileIndex = 0;
    ZipPathRecord path;
    bool isDirectory = false;
    std::uint64_t uncompressedSize = 0;
};

struct ZipNameNode {
    ZipPathRecord path;  // of the first path that claimed the key
    bool isDirectory = false;
    bool explicitEntry = false;  // false for a folder only implied by deeper paths
};

// Keys compare as unsigned bytes.
using ZipNameMap = std::map<std::string, ZipNameNode>;

ZipPathRecord ParseZipEntryPath(std::string_view name, bool isDirectory, bool checkRootControlNames);
bool IsReservedDeviceName(std::u16string_view segment);
bool IsRootControlPlaneName(std::u16string_view segment);
// The invariant locale's lower case ("Windows case-folding failed" / "... changed").
std::u16string FoldCaseInvariant(std::u16string_view text);
ZipPathRecord ZipPrefixRecord(const ZipPathRecord& record, std::size_t segmentCount);
// What one stored copy of a path is charged ("ZIP path storage size overflow").
std::uint64_t ZipPathStorageSize(const ZipPathRecord& record);
std::string ReadZipEntryName(StrictZipReader& reader, std::uint32_t index);

// Fills `names` (empty on entry) and returns the plan in central-directory order.
std::vector<ZipExtractionEntry> PlanZipExtraction(
    StrictZipReader& reader, const ArchiveRestageLimits& limits, ZipNameMap& names);

std::u16string WindowsLeafName(std::u16string_view windowsPath);
std::u16string WindowsParentPath(std::u16string_view windowsPath);

// The reader's read callback over an open file: `opaque` is the PlatformHandle value itself.
std::size_t ReadRetainedArchive(void* opaque, std::uint64_t offset, void* buffer, std::size_t count);

class Sha256Stream;

// The write context of one extracted file; writes must arrive strictly in order. With a digest,
// every byte written goes through it, so the file need not be read back to be hashed.
struct ExtractedEntryWriter {
    PlatformHandle file = platform::kInvalidHandleValue;
    std::uint64_t written = 0;
    Sha256Stream* digest = nullptr;
};
// `opaque` is an ExtractedEntryWriter.
std::size_t WriteExtractedEntry(void* opaque, std::uint64_t offset, const void* bytes, std::size_t count);

}  // namespace palisor::helper
