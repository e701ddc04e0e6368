/*
 * Checks the archive entry rules from single names up to whole plans. The first cases parse one
 * name at a time and compare the refusal text, which shows which rule fired first. Later ones run
 * the planner over corpus archives held in memory, and several move one limit from the exact value
 * that passes to one below it, so an off-by-one in the accounting shows. The last case drives the
 * read and write callbacks on files in an emulated Windows root.
 */
#include "install_helper/restage/zip_entry_rules.h"

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/restage/archive_restage_error.h"
#include "install_helper/restage/restage_support.h"
#include "install_helper/restage/testing/restage_corpus.h"

#include <gtest/gtest.h>

#include <string>

namespace palisor::helper {
namespace {

namespace pf = platform::file;

// Turns a refusal into its text; an empty string means the path was accepted. Only the restage
// error is caught, so an exception of another type escapes and fails the calling test.
std::string ParseFailure(std::string_view name, bool directory, bool rootNames = true)
{
    try {
        ParseZipEntryPath(name, directory, rootNames);
    } catch (const WindowsArchiveRestageError& error) {
        return error.what();
    }
    return {};
}

class ZipEntryRules : public ::testing::Test {
protected:
    platform::EmulatedTestRoot root;  // the case folding goes through the platform
};

// Some rows break more than one rule, so the expected text pins which check comes first. "/" as a
// folder is refused as absolute before its suffix is judged, and "c:" is refused for the colon
// although it also lacks the folder's slash.
TEST_F(ZipEntryRules, PathRuleRefusesInItsOrder)
{
    const std::string malformed = "ZIP absolute, drive, UNC, ADS, or malformed path rejected";
    const std::string segment = "ZIP reserved, device, trailing, or invalid segment rejected";
    const std::string traversal = "ZIP traversal or non-canonical segment rejected";
    struct Row {
        std::string name;
        bool directory;
        std::string expected;
    };
    // One segment may hold 255 letters but not 256, while 32768 bytes are refused as a whole path.
    // The NUL row gives its length of 3, because a string built from the bare literal would end at
    // the NUL and become the valid name "a". The bytes ed a0 80 encode a surrogate, which UTF-8
    // forbids. Device names count by the part before the first dot, so nul.tar.gz is refused,
    // whereas lpt0 and com10 are ordinary names.
    const Row rows[] = {
        {"", false, malformed},
        {std::string(32768, 'a'), false, malformed},
        {"/etc", false, malformed},
        {"\\share\\x", false, malformed},
        {"a\\b", false, malformed},
        {"x:y", false, malformed},
        {"c:", true, malformed},
        {std::string("a\0b", 3), false, malformed},
        {"dir", true, "ZIP directory path is not canonical"},
        {"dir//", true, "ZIP directory path is not canonical"},
        {"/", true, malformed},
        {"file/", false, "ZIP file path has a directory suffix"},
        {"a/../b", false, traversal},
        {"./a", false, traversal},
        {"a//b", false, traversal},
        {"a/b/", true, ""},
        {"ok.txt", false, ""},
        {"caf\x82.txt", false, "ZIP path is not valid UTF-8"},
        {"\xed\xa0\x80", false, "ZIP path is not valid UTF-8"},
        {std::string(255, 's'), false, ""},
        {std::string(256, 's'), false, segment},
        {"trailing.", false, segment},
        {"trailing ", false, segment},
        {"a\tb", false, segment},
        {"pipe|", false, segment},
        {"nul.tar.gz", false, segment},
        {"CLOCK$", false, segment},
        {"lpt0", false, ""},
        {"com10", false, ""},
        {"con_", false, ""},
        {"\xe6\xa0\xa1/\xe5\x9b\xad.txt", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.substr(0, 40));
        EXPECT_EQ(ParseFailure(row.name, row.directory), row.expected);
    }
}

TEST_F(ZipEntryRules, DepthAndControlNames)
{
    // The loop adds 255 segments to the first, giving the 256 that are still allowed; one more
    // makes 257.
    std::string deep = "a";
    for (int i = 1; i < 256; ++i)
        deep += "/a";
    EXPECT_EQ(ParseFailure(deep, false), "");
    EXPECT_EQ(ParseFailure(deep + "/a", false), "ZIP path depth rejected");

    // Control names match in any letter case, but only when the check is asked for and the name
    // stands at the root. The same leaf under sub/ is an ordinary file.
    for (const char* name : {".palisor_artifact.zip", ".PALISOR_ARTIFACT.ZIP", ".Palisor_Release_Manifest.json",
             ".palisor_stage_provenance.JSON"}) {
        EXPECT_EQ(ParseFailure(name, false), "ZIP root control-plane name rejected") << name;
        EXPECT_EQ(ParseFailure(name, false, false), "") << name;
        EXPECT_EQ(ParseFailure(std::string("sub/") + name, false), "") << name;
    }
}

TEST_F(ZipEntryRules, RecordHoldsSegmentsAndFoldedKey)
{
    // Both paths keep the stored spelling and only the key is folded: U+00C4 stays in the paths
    // and becomes U+00E4, bytes c3 a4, in the key. The key has backslashes because it is made from
    // the Windows path.
    const ZipPathRecord record = ParseZipEntryPath("App/\xc3\x84rger/Data.BIN", false, true);
    EXPECT_EQ(record.utf8Path, "App/\xc3\x84rger/Data.BIN");
    EXPECT_EQ(record.windowsPath, u"App\\\u00c4rger\\Data.BIN");
    ASSERT_EQ(record.segments.size(), 3u);
    EXPECT_EQ(record.segments[1], u"\u00c4rger");
    EXPECT_EQ(record.foldedKey, "app\\\xc3\xa4rger\\data.bin");

    const ZipPathRecord folder = ParseZipEntryPath("App/Sub/", true, true);
    EXPECT_EQ(folder.utf8Path, "App/Sub");
    // The cut must shorten both paths and the key alike, since an implied folder has to get the
    // same key as an explicit entry for it.
    const ZipPathRecord prefix = ZipPrefixRecord(record, 2);
    EXPECT_EQ(prefix.utf8Path, "App/\xc3\x84rger");
    EXPECT_EQ(prefix.windowsPath, u"App\\\u00c4rger");
    EXPECT_EQ(prefix.foldedKey, "app\\\xc3\xa4rger");

    EXPECT_EQ(WindowsLeafName(u"a\\b\\c.txt"), u"c.txt");
    EXPECT_EQ(WindowsParentPath(u"a\\b\\c.txt"), u"a\\b");
    EXPECT_EQ(WindowsLeafName(u"top"), u"top");
    EXPECT_EQ(WindowsParentPath(u"top"), u"");
}

TEST_F(ZipEntryRules, DeviceNamesByStem)
{
    for (const char16_t* reserved : {u"CON", u"con.txt", u"Com7.log", u"LPT9", u"aux.json", u"prn", u"nul.", u"clock$"})
        EXPECT_TRUE(IsReservedDeviceName(reserved));
    for (const char16_t* plain : {u"COM0", u"CONSOLE", u"con_", u"lpt10", u"com", u"xcon", u"COM\u00b9"})
        EXPECT_FALSE(IsReservedDeviceName(plain));
}

TEST_F(ZipEntryRules, CaseFoldingIsInvariantLowerCase)
{
    EXPECT_EQ(FoldCaseInvariant(u"ReadMe.TXT"), u"readme.txt");
    EXPECT_EQ(FoldCaseInvariant(u"\u00c9T\u00c9 \u0416"), u"\u00e9t\u00e9 \u0436");
    // A lone surrogate is kept as it is (and refused later by the UTF-16 conversion).
    EXPECT_EQ(FoldCaseInvariant(std::u16string(1, u'\xd800')), std::u16string(1, u'\xd800'));
    EXPECT_THROW(FoldCaseInvariant(u""), WindowsArchiveRestageError);
}

TEST_F(ZipEntryRules, ConversionsUseTheirOwnTexts)
{
    auto failure = [](auto call) -> std::string {
        try {
            call();
        } catch (const WindowsArchiveRestageError& error) {
            return error.what();
        }
        return {};
    };
    EXPECT_EQ(failure([] { Utf8ToUtf16(""); }), "ZIP path is not bounded UTF-8");
    EXPECT_EQ(failure([] { Utf8ToUtf16("\xed\xa0\x80"); }), "ZIP path is not valid UTF-8");
    EXPECT_EQ(failure([] { Utf16ToUtf8(u""); }), "Windows path is not bounded UTF-16");
    EXPECT_EQ(failure([] { Utf16ToUtf8(std::u16string(1, u'\xdc00')); }), "Windows path is not valid UTF-16");
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("\xe6\xa0\xa1")), "\xe6\xa0\xa1");
}

TEST_F(ZipEntryRules, LimitsStayInsideTheHardBounds)
{
    EXPECT_NO_THROW(CheckArchiveRestageLimits(kArchiveRestageHardBounds));
    // Pointers to members let one loop push each limit out of range in turn while the others keep
    // their defaults. For entryLimit the refused values are 0 and 100001.
    std::uint64_t ArchiveRestageLimits::*fields[] = {&ArchiveRestageLimits::entryLimit,
        &ArchiveRestageLimits::totalExpansionLimit, &ArchiveRestageLimits::entryExpansionLimit,
        &ArchiveRestageLimits::pathStorageLimit, &ArchiveRestageLimits::sealByteLimit,
        &ArchiveRestageLimits::recoveryDepthLimit, &ArchiveRestageLimits::recoveryWorkLimit};
    for (auto field : fields) {
        for (std::uint64_t value : {std::uint64_t{0}, kArchiveRestageHardBounds.*field + 1}) {
            ArchiveRestageLimits limits;
            limits.*field = value;
            EXPECT_THROW(CheckArchiveRestageLimits(limits), WindowsArchiveRestageError);
        }
        ArchiveRestageLimits small;
        small.*field = 1;
        EXPECT_NO_THROW(CheckArchiveRestageLimits(small));
    }
}

// Each stored copy of a path is charged: the plan entry, the map node with its key, and each
// implied folder with its key; the bound is exact.
TEST_F(ZipEntryRules, PathStorageIsChargedPerStoredCopy)
{
    // The charge is 206: a base of 120, 4 bytes of UTF-8, 8 of UTF-16, 4 of key, then 32 plus two
    // bytes per UTF-16 unit for each segment.
    const ZipPathRecord record = ParseZipEntryPath("a/bc", false, true);
    EXPECT_EQ(ZipPathStorageSize(record), 120u + 4 + 8 + 4 + (32 + 2) + (32 + 4));

    testing::MemoryArchive archive{testing::ReadWholeFile(testing::RestageCorpusDir() + "/well_formed.zip")};
    // a/b.txt: 224 + (158 + 1) + (224 + 7); c.bin: 120 + 5 + 10 + 5 + 42 = 182, twice plus its key.
    const std::uint64_t exact = 224 + 159 + 231 + 182 + 182 + 5;
    for (const std::uint64_t limit : {exact, exact - 1}) {
        StrictZipReader reader;
        ASSERT_TRUE(reader.Init(&testing::MemoryArchive::Read, &archive, archive.bytes.size()));
        ArchiveRestageLimits limits;
        limits.pathStorageLimit = limit;
        ZipNameMap names;
        if (limit == exact) {
            const auto plan = PlanZipExtraction(reader, limits, names);
            ASSERT_EQ(plan.size(), 2u);
            EXPECT_EQ(names.size(), 3u);
            EXPECT_TRUE(names.at("a").isDirectory);
            EXPECT_FALSE(names.at("a").explicitEntry);
        } else {
            try {
                PlanZipExtraction(reader, limits, names);
                ADD_FAILURE() << "one byte under the charge passed";
            } catch (const WindowsArchiveRestageError& error) {
                EXPECT_STREQ(error.what(), "ZIP cumulative path storage limit exceeded");
            }
        }
    }
}

TEST_F(ZipEntryRules, ExplicitFolderAfterItsFileJoinsTheImpliedNode)
{
    // The file comes first and already puts its parent a into the map, so the later folder entry
    // meets an existing key. That must not count as a duplicate: the single node stays and becomes
    // explicit.
    testing::MemoryArchive archive{testing::ReadWholeFile(testing::RestageCorpusDir() + "/implied_then_explicit.zip")};
    StrictZipReader reader;
    ASSERT_TRUE(reader.Init(&testing::MemoryArchive::Read, &archive, archive.bytes.size()));
    ZipNameMap names;
    const auto plan = PlanZipExtraction(reader, kArchiveRestageHardBounds, names);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_FALSE(plan[0].isDirectory);
    EXPECT_TRUE(plan[1].isDirectory);
    EXPECT_EQ(plan[1].path.utf8Path, "a");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.at("a").explicitEntry);
}

TEST_F(ZipEntryRules, ExpansionLimitsFromTheLimitsRecord)
{
    testing::MemoryArchive archive{testing::ReadWholeFile(testing::RestageCorpusDir() + "/well_formed.zip")};
    // Each call plans afresh with its own reader and map. The text "init" matches no expected
    // result, so a reader that cannot open the archive is not taken for a passing plan.
    auto planWith = [&](ArchiveRestageLimits limits) -> std::string {
        StrictZipReader reader;
        if (!reader.Init(&testing::MemoryArchive::Read, &archive, archive.bytes.size()))
            return "init";
        ZipNameMap names;
        try {
            PlanZipExtraction(reader, limits, names);
        } catch (const WindowsArchiveRestageError& error) {
            return error.what();
        }
        return {};
    };
    ArchiveRestageLimits limits;
    limits.entryExpansionLimit = 2048;
    EXPECT_EQ(planWith(limits), "");
    limits.entryExpansionLimit = 2047;
    EXPECT_EQ(planWith(limits), "ZIP single-entry expansion limit exceeded");
    // Back to the defaults, so the tight entry limit does not fire before the total one.
    limits = {};
    // The two entries expand to 2048 and 1200 bytes, together 3248; the bound itself is still
    // allowed.
    limits.totalExpansionLimit = 3248;
    EXPECT_EQ(planWith(limits), "");
    limits.totalExpansionLimit = 3247;
    EXPECT_EQ(planWith(limits), "ZIP total expansion limit exceeded");
    limits = {};
    limits.entryLimit = 1;
    EXPECT_EQ(planWith(limits), "ZIP entry count limit exceeded");
}

TEST_F(ZipEntryRules, CallbacksReadAtOffsetsAndWriteInOrder)
{
    root.writeFile("archive.bin", "0123456789");
    OwnedHandle folder(platform::CurrentPlatform().createFile(u"C:\\", 0x00100081, 7, pf::kOpenExisting,
        pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    ASSERT_TRUE(folder.IsValidHandle());
    OwnedHandle file = OpenRelativeNtFile(folder.PeekOwnedHandle(), u"archive.bin", 0x80100080, 1, pf::kNtFileOpen,
        0x60, pf::kAttributeNormal);
    // The callback gets only the handle value, so the owning object must stay open during the
    // reads.
    void* opaque = reinterpret_cast<void*>(file.PeekOwnedHandle());
    char buffer[4] = {};
    // The second read goes back from offset 6 to 2, so the offset argument decides what is read,
    // not a running file position.
    EXPECT_EQ(ReadRetainedArchive(opaque, 6, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(ReadRetainedArchive(opaque, 2, buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "234");
    EXPECT_EQ(ReadRetainedArchive(reinterpret_cast<void*>(platform::kInvalidHandleValue), 0, buffer, 1), 0u);
    // A count of 2^32 does not fit in 32 bits and must be refused before reading, as the buffer
    // holds 4 bytes.
    EXPECT_EQ(ReadRetainedArchive(opaque, 0, buffer, std::size_t{0x100000000}), 0u);

    OwnedHandle out = OpenRelativeNtFile(folder.PeekOwnedHandle(), u"out.bin", 0xC0100080, 0, pf::kNtFileCreate,
        0x60, pf::kAttributeNormal);
    ExtractedEntryWriter writer{out.PeekOwnedHandle(), 0};
    EXPECT_EQ(WriteExtractedEntry(&writer, 0, "abc", 3), 3u);
    // After three bytes only offset 3 is accepted. Neither refusal may advance the count, or the
    // write at 3 below would fail.
    EXPECT_EQ(WriteExtractedEntry(&writer, 5, "zz", 2), 0u) << "a gap after the bytes written";
    EXPECT_EQ(WriteExtractedEntry(&writer, 1, "zz", 2), 0u) << "a rewrite";
    EXPECT_EQ(WriteExtractedEntry(&writer, 3, "de", 2), 2u);
    EXPECT_EQ(WriteExtractedEntry(nullptr, 0, "x", 1), 0u);
    EXPECT_EQ(writer.written, 5u);
    out.CloseOwnedHandle();
    EXPECT_EQ(testing::ReadWholeFile(root.host("out.bin")), "abcde");
}

}  // namespace
}  // namespace palisor::helper
