/*
 * Decides which ZIP entries may be extracted and under which Windows paths. PlanZipExtraction
 * takes each entry's attributes and name from the reader, parses the name into a ZipPathRecord,
 * charges sizes against the limits and enters the path and its parents in the name map under a
 * case-folded key. A broken rule throws, so a caller gets a whole plan or none. The two callbacks
 * at the end move archive and entry bytes through the platform and report failure by returning 0
 * instead.
 */
#include "install_helper/restage/zip_entry_rules.h"

#include "install_helper/platform/helper_platform.h"
#include "install_helper/restage/archive_restage_error.h"
#include "install_helper/restage/restage_support.h"

#include <array>
#include <limits>

namespace palisor::helper {

namespace {

constexpr std::uint64_t kUint64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kMaximumNameBytes = 32767;
constexpr std::size_t kMaximumSegmentUnits = 255;
constexpr std::size_t kMaximumSegments = 256;

// Keep these in lower case: IsRootControlPlaneName compares them with a folded name, so an
// upper-case letter here would stop the match.
constexpr std::array<std::u16string_view, 3> kRootControlPlaneNames{
    u".palisor_artifact.zip", u".palisor_release_manifest.json", u".palisor_stage_provenance.json"};

[[noreturn]] void RejectPath()
{
    ThrowArchiveRestageError("ZIP absolute, drive, UNC, ADS, or malformed path rejected");
}

std::uint64_t AddStorage(std::uint64_t total, std::uint64_t add)
{
    // Tested by subtraction before adding, because an unsigned sum would wrap silently and look
    // small.
    if (add > kUint64Max - total)
        ThrowArchiveRestageError("ZIP path storage size overflow");
    return total + add;
}

std::uint64_t MultiplyStorage(std::uint64_t value, std::uint64_t factor)
{
    // The factor test comes first to keep the division from dividing by zero.
    if (factor != 0 && value > kUint64Max / factor)
        ThrowArchiveRestageError("ZIP path storage size overflow");
    return value * factor;
}

// Charges `charge` against the running total, with one test for both bounds.
void ChargePathStorage(std::uint64_t& total, std::uint64_t charge, std::uint64_t limit)
{
    // The first test makes the subtraction in the second one unable to wrap. With a limit of 100
    // and a total of 70, a charge of 30 passes and 31 throws.
    if (charge > limit || total > limit - charge)
        ThrowArchiveRestageError("ZIP cumulative path storage limit exceeded");
    total += charge;
}

bool IsForbiddenSegmentUnit(char16_t unit)
{
    if (unit < 0x20)
        return true;
    switch (unit) {
    case u'"':
    case u'*':
    case u'/':
    case u':':
    case u'<':
    case u'>':
    case u'?':
    case u'|':
    case u'\\':
        return true;
    default:
        return false;
    }
}

// ASCII is enough here because the device names it is compared with are ASCII, and it needs no
// platform call.
char16_t AsciiUpper(char16_t unit)
{
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit;
}

// Joins the first count segments; count must not exceed the number of segments, and 0 gives an
// empty string.
std::u16string JoinSegments(const std::vector<std::u16string>& segments, std::size_t count)
{
    std::u16string joined;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            joined.push_back(u'\\');
        joined += segments[i];
    }
    return joined;
}

}  // namespace

// Callers can tighten the bounds but not widen them. Zero is refused too, so it cannot be used to
// mean "no limit".
void CheckArchiveRestageLimits(const ArchiveRestageLimits& limits)
{
    const ArchiveRestageLimits& hard = kArchiveRestageHardBounds;
    const std::array<std::pair<std::uint64_t, std::uint64_t>, 7> fields{{
        {limits.entryLimit, hard.entryLimit},
        {limits.totalExpansionLimit, hard.totalExpansionLimit},
        {limits.entryExpansionLimit, hard.entryExpansionLimit},
        {limits.pathStorageLimit, hard.pathStorageLimit},
        {limits.sealByteLimit, hard.sealByteLimit},
        {limits.recoveryDepthLimit, hard.recoveryDepthLimit},
        {limits.recoveryWorkLimit, hard.recoveryWorkLimit},
    }};
    for (const auto& [value, bound] : fields)
        if (value < 1 || value > bound)
            ThrowArchiveRestageError("archive restage limits exceed immutable hard bounds");
}

std::u16string FoldCaseInvariant(std::u16string_view text)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    // The first call has no buffer and only asks for the length; the second must fill exactly that
    // many units, or the key could be cut short or padded.
    const int needed = os.lcMapStringInvariantLowercase(text, nullptr, 0);
    if (needed <= 0)
        ThrowArchiveRestageError("Windows case-folding failed");
    std::u16string folded(static_cast<std::size_t>(needed), u'\0');
    if (os.lcMapStringInvariantLowercase(text, folded.data(), needed) != needed)
        ThrowArchiveRestageError("Windows case-folding changed");
    return folded;
}

// Windows reserves these names with an extension as well, so only the part before the first dot
// counts: "nul.txt" is reserved, while "com10" is not because its stem has five characters.
bool IsReservedDeviceName(std::u16string_view segment)
{
    const std::size_t dot = segment.find(u'.');
    const std::u16string_view stem = dot == std::u16string_view::npos ? segment : segment.substr(0, dot);
    std::u16string upper(stem);
    for (char16_t& unit : upper)
        unit = AsciiUpper(unit);
    if (upper == u"CON" || upper == u"PRN" || upper == u"AUX" || upper == u"NUL" || upper == u"CLOCK$")
        return true;
    if (upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) && upper[3] >= u'1' &&
        upper[3] <= u'9')
        return true;
    return false;
}

bool IsRootControlPlaneName(std::u16string_view segment)
{
    const std::u16string folded = FoldCaseInvariant(segment);
    for (std::u16string_view name : kRootControlPlaneNames)
        if (folded == name)
            return true;
    return false;
}

// Works from raw bytes to segments: "bin/app.exe" becomes the segments "bin" and "app.exe" and the
// path "bin\app.exe". The caller's isDirectory must agree with the trailing slash, or the entry is
// refused.
ZipPathRecord ParseZipEntryPath(std::string_view name, bool isDirectory, bool checkRootControlNames)
{
    if (name.empty() || name.size() > kMaximumNameBytes || name.front() == '/' || name.front() == '\\')
        RejectPath();
    // The explicit length 3 keeps the NUL in the search set; as a plain C string the set would end
    // before it.
    if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
        RejectPath();
    if (name.size() >= 2 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':')
        RejectPath();

    std::string_view path = name;
    if (isDirectory) {
        // Exactly one trailing slash is allowed: "a/" goes on as "a", while "a//" is refused.
        if (path.back() != '/' || (path.size() >= 2 && path[path.size() - 2] == '/'))
            ThrowArchiveRestageError("ZIP directory path is not canonical");
        path.remove_suffix(1);
    } else if (path.back() == '/') {
        ThrowArchiveRestageError("ZIP file path has a directory suffix");
    }
    if (path.empty())
        ThrowArchiveRestageError("ZIP root entry rejected");

    ZipPathRecord record;
    record.utf8Path = std::string(path);
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view piece =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // An empty piece comes from a doubled slash, as in "a//b". Dot segments are refused and
        // not resolved, so the stored path has the same parts as the name in the archive.
        if (piece.empty() || piece == "." || piece == "..")
            ThrowArchiveRestageError("ZIP traversal or non-canonical segment rejected");
        std::u16string segment = Utf8ToUtf16(piece);
        // Length is measured in UTF-16 units, after conversion. Windows commonly drops trailing
        // dots and spaces, so "app.exe." could otherwise land on "app.exe" under a different key.
        bool invalid = segment.size() > kMaximumSegmentUnits || segment.back() == u'.' || segment.back() == u' ' ||
            IsReservedDeviceName(segment);
        for (char16_t unit : segment)
            invalid = invalid || IsForbiddenSegmentUnit(unit);
        if (invalid)
            ThrowArchiveRestageError("ZIP reserved, device, trailing, or invalid segment rejected");
        record.segments.push_back(std::move(segment));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    if (record.segments.empty() || record.segments.size() > kMaximumSegments)
        ThrowArchiveRestageError("ZIP path depth rejected");
    record.windowsPath = JoinSegments(record.segments, record.segments.size());
    if (checkRootControlNames && record.segments.size() == 1 && IsRootControlPlaneName(record.segments.front()))
        ThrowArchiveRestageError("ZIP root control-plane name rejected");
    // The folded path is the lookup key, while windowsPath keeps the original case;
    // PlanZipExtraction needs both to tell the same folder from one that differs only in case.
    record.foldedKey = Utf16ToUtf8(FoldCaseInvariant(record.windowsPath));
    return record;
}

// Builds the record of a parent folder from the leading segments. For "a/b/c.txt" and 2 it has the
// same paths and key as parsing the folder entry "a/b/", so implied and listed folders meet under
// one key. segmentCount must not exceed the record's segments.
ZipPathRecord ZipPrefixRecord(const ZipPathRecord& record, std::size_t segmentCount)
{
    ZipPathRecord prefix;
    prefix.segments.assign(record.segments.begin(), record.segments.begin() + static_cast<std::ptrdiff_t>(segmentCount));
    prefix.windowsPath = JoinSegments(prefix.segments, prefix.segments.size());
    for (std::size_t i = 0; i < prefix.segments.size(); ++i) {
        if (i > 0)
            prefix.utf8Path.push_back('/');
        prefix.utf8Path += Utf16ToUtf8(prefix.segments[i]);
    }
    prefix.foldedKey = Utf16ToUtf8(FoldCaseInvariant(prefix.windowsPath));
    return prefix;
}

// A nominal cost computed from lengths, not measured memory, so it does not vary with the
// allocator. "a/b/c.txt" costs 120 + 9 + 18 + 9 for the fixed part and three strings, plus 34 + 34
// + 42 for the segments: 266.
std::uint64_t ZipPathStorageSize(const ZipPathRecord& record)
{
    std::uint64_t size = 120;
    size = AddStorage(size, record.utf8Path.size());
    size = AddStorage(size, MultiplyStorage(record.windowsPath.size(), 2));
    size = AddStorage(size, record.foldedKey.size());
    for (const std::u16string& segment : record.segments)
        size = AddStorage(size, AddStorage(32, MultiplyStorage(segment.size(), 2)));
    return size;
}

std::string ReadZipEntryName(StrictZipReader& reader, std::uint32_t index)
{
    const std::uint32_t size = reader.Filename(index, nullptr, 0);
    // The size includes the terminating NUL, so 2 means a one-byte name and 32768 matches the
    // 32767 bytes that ParseZipEntryPath accepts.
    if (size < 2 || size > 32768)
        ThrowArchiveRestageError("ZIP filename length rejected");
    std::string buffer(size, '\0');
    const std::uint32_t copied = reader.Filename(index, buffer.data(), size);
    // The first NUL has to be the last byte; one inside the name would let code that stops at a
    // NUL see a different, shorter name.
    if (copied != size || buffer.back() != '\0' || buffer.find('\0') != size - 1)
        ThrowArchiveRestageError("ZIP filename encoding rejected");
    buffer.pop_back();
    return buffer;
}

// Fills names with the files, the listed folders and the folders implied by deeper paths. Names
// already in the map are treated like earlier entries of this archive, so start with an empty one.
// After a throw the map keeps what was added so far.
std::vector<ZipExtractionEntry> PlanZipExtraction(
    StrictZipReader& reader, const ArchiveRestageLimits& limits, ZipNameMap& names)
{
    CheckArchiveRestageLimits(limits);
    const std::uint64_t count = reader.EntryCount();
    if (count < 1 || count > limits.entryLimit)
        ThrowArchiveRestageError("ZIP entry count limit exceeded");
    std::vector<ZipExtractionEntry> plan;
    plan.reserve(static_cast<std::size_t>(count));
    std::uint64_t expansionTotal = 0;
    std::uint64_t storageTotal = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
        ZipEntryStat stat;
        // Only method 0 (stored) and method 8 (deflate) are accepted.
        if (!reader.Stat(index, stat) || stat.isEncrypted || !stat.isSupported || (stat.method != 0 && stat.method != 8))
            ThrowArchiveRestageError("ZIP encrypted or unsupported method rejected");

        // The upper 16 bits of the attributes can hold a Unix mode, whose top four bits are the
        // file type: 0xA1FF0000 yields 0xA000, a symbolic link. Zero means that no type was
        // recorded and is accepted. 0x400 is the Windows reparse point attribute.
        const std::uint32_t unixType = (stat.externalAttributes >> 16) & 0xF000;
        bool typeRejected = (stat.externalAttributes & 0x400) != 0 || unixType == 0xA000;
        // A folder entry must also declare no content, and a recorded Unix type has to agree with
        // the entry's kind.
        if (stat.isDirectory)
            typeRejected = typeRejected || (unixType != 0 && unixType != 0x4000) || stat.uncompressedSize != 0;
        else
            typeRejected = typeRejected || (unixType != 0 && unixType != 0x8000);
        if (typeRejected)
            ThrowArchiveRestageError("ZIP symlink, reparse, hardlink, or unsupported type rejected");

        if (stat.uncompressedSize > limits.entryExpansionLimit)
            ThrowArchiveRestageError("ZIP single-entry expansion limit exceeded");
        // The first comparison keeps the subtraction from wrapping. With a limit of 100 and 60
        // already counted, an entry of 40 still fits and 41 does not.
        if (stat.uncompressedSize > limits.totalExpansionLimit ||
            expansionTotal > limits.totalExpansionLimit - stat.uncompressedSize)
            ThrowArchiveRestageError("ZIP total expansion limit exceeded");
        expansionTotal += stat.uncompressedSize;

        const std::string name = ReadZipEntryName(reader, index);
        ZipPathRecord record = ParseZipEntryPath(name, stat.isDirectory, true);
        const std::uint64_t charge = ZipPathStorageSize(record);
        ChargePathStorage(storageTotal, charge, limits.pathStorageLimit);

        // Visits the parents from the top down: "a/b/c.txt" checks "a" and then "a\b". The full
        // path itself is handled after the loop.
        for (std::size_t n = 1; n < record.segments.size(); ++n) {
            ZipPathRecord prefix = ZipPrefixRecord(record, n);
            const auto found = names.find(prefix.foldedKey);
            if (found != names.end()) {
                // A known parent must be a folder with identical spelling. After "a/x", the entry
                // "A/y" finds the key "a" but a different windowsPath and is refused, as is a path
                // below a name already used by a file.
                if (!found->second.isDirectory || found->second.path.windowsPath != prefix.windowsPath)
                    ThrowArchiveRestageError("ZIP case-insensitive parent collision rejected");
                continue;
            }
            // The folded key is charged a second time because the map holds its own copy beside
            // the one in the record. A parent that is already known was skipped above and costs
            // nothing more.
            ChargePathStorage(storageTotal, AddStorage(ZipPathStorageSize(prefix), prefix.foldedKey.size()),
                limits.pathStorageLimit);
            // Copied first, since the next statement moves prefix away and the order in which its
            // arguments are evaluated is not fixed.
            std::string key = prefix.foldedKey;
            names.emplace(std::move(key), ZipNameNode{std::move(prefix), true, false});
        }

        const auto existing = names.find(record.foldedKey);
        if (existing != names.end()) {
            ZipNameNode& node = existing->second;
            // One repeat is allowed: a folder first implied by a deeper file and then listed
            // itself, as with "a/b.txt" followed by "a/". Setting explicitEntry makes a second
            // "a/" fail.
            if (node.path.windowsPath != record.windowsPath || !node.isDirectory || node.explicitEntry ||
                !stat.isDirectory)
                ThrowArchiveRestageError("ZIP duplicate or case-insensitive collision rejected");
            node.explicitEntry = true;
        } else {
            // The first charge covers the record kept in the plan; this one covers the copy in the
            // map and its key.
            ChargePathStorage(storageTotal, AddStorage(charge, record.foldedKey.size()), limits.pathStorageLimit);
            names.emplace(record.foldedKey, ZipNameNode{record, stat.isDirectory, true});
        }
        // The record moves only now, after the map has taken its copy. The plan follows archive
        // order and holds listed entries only; implied folders are found in names.
        plan.push_back(ZipExtractionEntry{index, std::move(record), stat.isDirectory, stat.uncompressedSize});
    }
    return plan;
}

// A path without a separator is its own leaf: both "a\c.txt" and "c.txt" give "c.txt".
std::u16string WindowsLeafName(std::u16string_view windowsPath)
{
    const std::size_t slash = windowsPath.rfind(u'\\');
    return std::u16string(slash == std::u16string_view::npos ? windowsPath : windowsPath.substr(slash + 1));
}

// Returns an empty string for a top-level name, which has no parent within the archive.
std::u16string WindowsParentPath(std::u16string_view windowsPath)
{
    const std::size_t slash = windowsPath.rfind(u'\\');
    return slash == std::u16string_view::npos ? std::u16string() : std::u16string(windowsPath.substr(0, slash));
}

// Here opaque is the handle value itself, not a pointer to one. Each call moves the handle's file
// position before reading, so the handle must not be used for other positioned reads at the same
// time.
std::size_t ReadRetainedArchive(void* opaque, std::uint64_t offset, void* buffer, std::size_t count)
{
    const PlatformHandle handle = reinterpret_cast<PlatformHandle>(opaque);
    // These bounds keep the narrowing casts below from changing the count or turning the offset
    // negative.
    if (!OwnedHandle::IsValidHandleValue(handle) || count > 0xFFFFFFFFu ||
        offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return 0;
    platform::HelperPlatform& os = platform::CurrentPlatform();
    if (!os.setFilePointer(handle, static_cast<std::int64_t>(offset)))
        return 0;
    std::uint32_t read = 0;
    if (!os.readFile(handle, static_cast<std::uint8_t*>(buffer), static_cast<std::uint32_t>(count), read))
        return 0;
    return read;
}

// Accepts strictly sequential blocks only: offset must equal the bytes written so far, so a gap, a
// repeat or a step back returns 0 without touching the file.
std::size_t WriteExtractedEntry(void* opaque, std::uint64_t offset, const void* bytes, std::size_t count)
{
    auto* writer = static_cast<ExtractedEntryWriter*>(opaque);
    if (!writer || !OwnedHandle::IsValidHandleValue(writer->file) || offset != writer->written || count > 0xFFFFFFFFu)
        return 0;
    std::uint32_t written = 0;
    // A short write counts as failure and leaves writer->written unchanged, although some bytes
    // may already be in the file.
    if (!platform::CurrentPlatform().writeFile(
            writer->file, static_cast<const std::uint8_t*>(bytes), static_cast<std::uint32_t>(count), written) ||
        written != count)
        return 0;
    // The digest is optional and is updated only after the full write, so it covers the same bytes
    // that written counts.
    if (writer->digest)
        writer->digest->Update(static_cast<const std::uint8_t*>(bytes), count);
    writer->written += count;
    return count;
}

}  // namespace palisor::helper
