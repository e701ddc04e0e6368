/*
 * Runs the reader on corpus archives held in memory. A table-driven test takes each archive
 * through set-up, plan and extraction up to the stage where it is expected to stop, so a case for
 * a later stage also proves that the earlier ones pass. The other tests pin exact counts, names,
 * content and the number of reads. Planning goes through a wrapper that turns its exception into
 * text for comparison.
 */
#include "install_helper/restage/strict_zip_reader.h"

#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/restage/archive_restage_error.h"
#include "install_helper/restage/testing/restage_corpus.h"
#include "install_helper/restage/zip_entry_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace palisor::helper {
namespace {

using testing::MemoryArchive;
using testing::MemorySink;

MemoryArchive LoadCorpusArchive(const std::string& file)
{
    return MemoryArchive{testing::ReadWholeFile(testing::RestageCorpusDir() + "/" + file)};
}

// An empty result means that the plan succeeded. Only the restage's own error is caught, so
// another exception is not mistaken for an expected refusal.
std::string PlanFailure(StrictZipReader& reader)
{
    ZipNameMap names;
    try {
        PlanZipExtraction(reader, kArchiveRestageHardBounds, names);
    } catch (const WindowsArchiveRestageError& error) {
        return error.what();
    }
    return {};
}

class StrictZipReaderTest : public ::testing::Test {
protected:
    platform::EmulatedTestRoot root;  // the plan's case folding goes through the platform
};

// Every archive of the corpus fails at its stage with its text, or plans and extracts.
TEST_F(StrictZipReaderTest, CorpusFailsAtItsStageOrExtracts)
{
    const auto cases = testing::RestageCorpusCases();
    // Without this, an empty or cut case list would let the loop pass while checking little or
    // nothing.
    ASSERT_GT(cases.size(), 40u);
    for (const auto& item : cases) {
        SCOPED_TRACE(item.file);
        MemoryArchive archive = LoadCorpusArchive(item.file);
        StrictZipReader reader;
        const bool ready = reader.Init(&MemoryArchive::Read, &archive, archive.bytes.size());
        if (item.stage == "init") {
            EXPECT_FALSE(ready);
            continue;
        }
        ASSERT_TRUE(ready);
        const std::string failure = PlanFailure(reader);
        if (item.stage == "plan") {
            EXPECT_EQ(failure, item.message);
            continue;
        }
        ASSERT_EQ(failure, "");
        if (item.stage == "ok_plan")
            continue;
        // These archives plan without error, and the fault shows only when entry 0 is read. The
        // sink may have received some content by then, but not more than declared.
        if (item.stage == "extract") {
            ZipEntryStat stat;
            ASSERT_TRUE(reader.Stat(0, stat));
            MemorySink sink;
            EXPECT_FALSE(reader.ExtractToCallback(0, &MemorySink::Write, &sink));
            EXPECT_LE(sink.bytes.size(), stat.uncompressedSize) << "wrote past the declared size";
            continue;
        }
        // A stage name that matches none of the above fails here and is not silently skipped.
        ASSERT_EQ(item.stage, "ok");
        for (std::uint32_t index = 0; index < reader.EntryCount(); ++index) {
            ZipEntryStat stat;
            ASSERT_TRUE(reader.Stat(index, stat));
            if (stat.isDirectory)
                continue;
            // A fresh sink per entry, so that sizes and the order check do not carry over.
            MemorySink sink;
            ASSERT_TRUE(reader.ExtractToCallback(index, &MemorySink::Write, &sink)) << index;
            EXPECT_EQ(sink.bytes.size(), stat.uncompressedSize);
            EXPECT_FALSE(sink.outOfOrder);
        }
        reader.End();
        EXPECT_EQ(reader.EntryCount(), 0u);
    }
}

TEST_F(StrictZipReaderTest, ReadsStatisticsNamesAndContent)
{
    MemoryArchive archive = LoadCorpusArchive("well_formed.zip");
    StrictZipReader reader;
    ASSERT_TRUE(reader.Init(&MemoryArchive::Read, &archive, archive.bytes.size()));
    ASSERT_EQ(reader.EntryCount(), 2u);

    ZipEntryStat stat;
    ASSERT_TRUE(reader.Stat(0, stat));
    EXPECT_EQ(stat.method, 8);
    // 200 repetitions of the 6-byte "hello " make 1200 bytes, compared in full further down.
    EXPECT_EQ(stat.uncompressedSize, 1200u);
    EXPECT_LT(stat.compressedSize, 1200u);
    EXPECT_FALSE(stat.isDirectory);
    EXPECT_FALSE(stat.isEncrypted);
    EXPECT_TRUE(stat.isSupported);

    // The size query counts the terminator; a short buffer gets a cut name and its own count.
    EXPECT_EQ(reader.Filename(0, nullptr, 0), 8u);
    char name[8];
    EXPECT_EQ(reader.Filename(0, name, sizeof name), 8u);
    EXPECT_STREQ(name, "a/b.txt");
    char shortName[4];
    // Three name bytes and the NUL: min(7, 4 - 1) + 1 = 4.
    EXPECT_EQ(reader.Filename(0, shortName, sizeof shortName), 4u);
    EXPECT_STREQ(shortName, "a/b");
    // With two entries, index 2 is the first one past the end; both calls must refuse it.
    EXPECT_EQ(reader.Filename(2, nullptr, 0), 0u);
    EXPECT_FALSE(reader.Stat(2, stat));

    std::string hello;
    for (int i = 0; i < 200; ++i)
        hello += "hello ";
    MemorySink first;
    ASSERT_TRUE(reader.ExtractToCallback(0, &MemorySink::Write, &first));
    EXPECT_EQ(first.bytes, hello);
    std::string ramp;
    // 8 rounds of 256 make 2048 bytes that include every byte value, zero among them, so treating
    // content as text would show.
    for (int round = 0; round < 8; ++round)
        for (int byte = 0; byte < 256; ++byte)
            ramp.push_back(static_cast<char>(byte));
    MemorySink second;
    ASSERT_TRUE(reader.ExtractToCallback(1, &MemorySink::Write, &second));
    EXPECT_EQ(second.bytes, ramp);

    // A writer that refuses stops the extraction as failed.
    const ZipWriteCallback refuse = [](void*, std::uint64_t, const void*, std::size_t) -> std::size_t { return 0; };
    EXPECT_FALSE(reader.ExtractToCallback(0, refuse, nullptr));
}

// Set-up reads only the end records, so a count over the limit is refused before the central
// directory is read at all.
TEST_F(StrictZipReaderTest, CountIsRefusedBeforeTheCentralDirectoryIsRead)
{
    MemoryArchive archive = LoadCorpusArchive("count_100001.zip");
    StrictZipReader reader;
    ASSERT_TRUE(reader.Init(&MemoryArchive::Read, &archive, archive.bytes.size()));
    EXPECT_EQ(reader.EntryCount(), 100001u);
    const std::size_t setupReads = archive.reads;
    // At most one read each for the tail, the ZIP64 locator and the ZIP64 end record.
    EXPECT_LE(setupReads, 3u);
    EXPECT_EQ(PlanFailure(reader), "ZIP entry count limit exceeded");
    // An unchanged counter proves that the refusal came from EntryCount alone, before the index
    // was built.
    EXPECT_EQ(archive.reads, setupReads);
}

TEST_F(StrictZipReaderTest, Zip64EndRecordsCarryTheCount)
{
    MemoryArchive archive = LoadCorpusArchive("zip64_70000.zip");
    StrictZipReader reader;
    ASSERT_TRUE(reader.Init(&MemoryArchive::Read, &archive, archive.bytes.size()));
    // The classic 16-bit field cannot hold 70000; its low 16 bits would give 4464.
    ASSERT_EQ(reader.EntryCount(), 70000u);
    // The last entry is reached only after a walk over at least 70000 * 46 = 3220000 directory
    // bytes, far more than one 64 KiB window, so refills are covered as well.
    EXPECT_EQ(ReadZipEntryName(reader, 69999), "d099/f069999");
}

TEST_F(StrictZipReaderTest, RefusesArchivesTooSmallOrWithoutACallback)
{
    // One byte short of the 22-byte end record, so it is refused before any read.
    MemoryArchive archive{std::string(21, '\0')};
    StrictZipReader reader;
    EXPECT_FALSE(reader.Init(&MemoryArchive::Read, &archive, archive.bytes.size()));
    MemoryArchive empty = LoadCorpusArchive("empty.zip");
    EXPECT_FALSE(reader.Init(nullptr, &empty, empty.bytes.size()));
    // A size larger than the bytes: the tail read comes back short.
    EXPECT_FALSE(reader.Init(&MemoryArchive::Read, &empty, empty.bytes.size() + 10));
    // The same reader has failed three times by now; success here shows that a failed Init leaves
    // nothing behind. An archive without entries is valid.
    EXPECT_TRUE(reader.Init(&MemoryArchive::Read, &empty, empty.bytes.size()));
    EXPECT_EQ(reader.EntryCount(), 0u);
}

}  // namespace
}  // namespace palisor::helper
