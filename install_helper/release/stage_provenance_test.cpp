#include "install_helper/release/stage_provenance.h"

#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/release/testing/stage_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

namespace palisor::helper {
namespace {

using testing::ErrorOf;
using testing::StageFixture;
namespace fs = std::filesystem;
namespace rt = palisor::runtime::internal;

rt::Sha256Digest Hasher(std::string_view bytes)
{
    return rt::Sha256Bytes(bytes);
}

// A valid stage: an upper-case file (sorts first), a folder, a file in it, and a file named like the
// marker one level down (listed, unlike the root marker).
void FillStage(StageFixture& stage)
{
    stage.addFile("B.txt", "upper case sorts first");
    stage.addFolder("a");
    stage.addFile("a/b.txt", "bee");
    stage.addFile("a/.palisor_stage_provenance.json", "not the marker");
}

rt::JsonValue& Entry(rt::JsonValue& marker, std::size_t index)
{
    return marker.members.at("entries").items.at(index);
}

std::string Verify(StageFixture& stage, const std::string& digest, std::u16string path = {})
{
    const std::string message = ErrorOf([&] {
        const StageProvenance provenance =
            VerifyStageAgainstProvenance(path.empty() ? stage.stagePath() : path, digest, Hasher);
        EXPECT_EQ(provenance.markerSha256, digest);
        EXPECT_TRUE(provenance.markerBytes.empty());
    });
    EXPECT_EQ(stage.root.platform().openHandleCount(), 0u) << "a failed check left a handle open";
    return message;
}

struct MarkerCase {
    const char* label;
    // Changes the valid stage or its marker value, writes the marker, returns the request's digest.
    std::function<std::string(StageFixture&, rt::JsonValue&)> apply;
    std::string message;
};

std::string WriteValue(StageFixture& stage, const rt::JsonValue& marker)
{
    return stage.writeMarker(rt::SerializeCanonicalJson(marker));
}

std::function<std::string(StageFixture&, rt::JsonValue&)> EditValue(std::function<void(rt::JsonValue&)> edit)
{
    return [edit](StageFixture& stage, rt::JsonValue& marker) {
        edit(marker);
        return WriteValue(stage, marker);
    };
}

std::function<std::string(StageFixture&, rt::JsonValue&)> SetPath(std::size_t index, std::string path)
{
    return EditValue([index, path](rt::JsonValue& marker) { Entry(marker, index).members["path"] = rt::JsonValue::MakeString(path); });
}

TEST(StageProvenanceTest, MarkerMutationTable)
{
    const std::string notCanonical = "Stage provenance marker is not canonical or nonce-bound.";
    const std::string identity = "Stage provenance identity is invalid.";
    const std::string badPath = "Invalid provenance path.";
    const std::string changed = "Staged update inventory changed.";
    const MarkerCase cases[] = {
        {"the valid stage", EditValue([](rt::JsonValue&) {}), ""},
        {"space after a colon",
            [](StageFixture& stage, rt::JsonValue& marker) {
                std::string text = rt::SerializeCanonicalJson(marker);
                text.replace(text.find("\"schemaVersion\":1"), 17, "\"schemaVersion\": 1");
                return stage.writeMarker(text);
            },
            notCanonical},
        {"another key order",
            [](StageFixture& stage, rt::JsonValue& marker) {
                std::string text = rt::SerializeCanonicalJson(marker);
                text.erase(text.find(",\"schemaVersion\":1"), 18);
                return stage.writeMarker("{\"schemaVersion\":1," + text.substr(1));
            },
            notCanonical},
        {"an extra key", EditValue([](rt::JsonValue& m) { m.members["comment"] = rt::JsonValue::MakeString("x"); }),
            notCanonical},
        {"a final line feed",
            [](StageFixture& stage, rt::JsonValue& marker) { return stage.writeMarker(rt::SerializeCanonicalJson(marker) + "\n"); },
            notCanonical},
        {"another way to write the length",
            [](StageFixture& stage, rt::JsonValue& marker) {
                std::string text = rt::SerializeCanonicalJson(marker);
                text.replace(text.find("\"length\":0"), 10, "\"length\":-0");
                return stage.writeMarker(text);
            },
            notCanonical},
        {"a folder named for another nonce",
            EditValue([](rt::JsonValue& m) { m.members["nonce"] = rt::JsonValue::MakeString("0f8fad5b-d9cb-469f-a165-70867728950e"); }),
            notCanonical},
        {"nonce with byte 19 c",
            EditValue([](rt::JsonValue& m) { m.members["nonce"].text[19] = 'c'; }), identity},
        {"nonce in upper case", EditValue([](rt::JsonValue& m) { m.members["nonce"].text[0] = 'F'; }), identity},
        {"upper-case descriptor digest",
            EditValue([](rt::JsonValue& m) { m.members["descriptorSha256"] = rt::JsonValue::MakeString(std::string(64, 'D')); }),
            identity},
        {"empty package id", EditValue([](rt::JsonValue& m) { m.members["packageId"] = rt::JsonValue::MakeString(""); }),
            identity},
        {"schema 2", EditValue([](rt::JsonValue& m) { m.members["schemaVersion"] = rt::JsonValue::MakeInteger(2); }),
            "Unsupported stage provenance schema."},
        {"missing nonce", EditValue([](rt::JsonValue& m) { m.members.erase("nonce"); }), "Missing JSON key: nonce"},
        {"entries not an array", EditValue([](rt::JsonValue& m) { m.members["entries"] = rt::JsonValue::MakeObject({}); }),
            "Expected JSON array."},
        {"length as a string", EditValue([](rt::JsonValue& m) { Entry(m, 0).members["length"] = rt::JsonValue::MakeString("3"); }),
            "Expected JSON integer."},
        {"unsorted paths",
            EditValue([](rt::JsonValue& m) { std::swap(Entry(m, 0), Entry(m, 1)); }),
            "Stage provenance entries are not unique and sorted."},
        {"repeated path",
            EditValue([](rt::JsonValue& m) { m.members["entries"].items.push_back(Entry(m, 3)); }),
            "Stage provenance entries are not unique and sorted."},
        {"file entry with target",
            EditValue([](rt::JsonValue& m) { Entry(m, 0).members["target"] = rt::JsonValue::MakeString("a/b.txt"); }),
            "Stage provenance file entry is invalid."},
        {"file entry with an upper-case digest",
            EditValue([](rt::JsonValue& m) {
                std::string& digest = Entry(m, 0).members["sha256"].text;
                for (char& c : digest)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }),
            "Stage provenance file entry is invalid."},
        {"file entry with a negative length",
            EditValue([](rt::JsonValue& m) { Entry(m, 0).members["length"] = rt::JsonValue::MakeInteger(-1); }),
            "Stage provenance file entry is invalid."},
        {"file entry without digest", EditValue([](rt::JsonValue& m) { Entry(m, 0).members.erase("sha256"); }),
            "Missing JSON key: sha256"},
        {"directory with length 1",
            EditValue([](rt::JsonValue& m) { Entry(m, 1).members["length"] = rt::JsonValue::MakeInteger(1); }),
            "Stage provenance directory entry is invalid."},
        {"directory with a digest",
            EditValue([](rt::JsonValue& m) { Entry(m, 1).members["sha256"] = rt::JsonValue::MakeString(std::string(64, 'a')); }),
            "Stage provenance directory entry is invalid."},
        {"symlink with a digest",
            EditValue([](rt::JsonValue& m) {
                Entry(m, 1).members = {{"path", rt::JsonValue::MakeString("a")}, {"kind", rt::JsonValue::MakeString("symlink")},
                    {"length", rt::JsonValue::MakeInteger(0)}, {"target", rt::JsonValue::MakeString("B.txt")},
                    {"sha256", rt::JsonValue::MakeString(std::string(64, 'a'))}};
            }),
            "Stage provenance symlink entry is invalid."},
        {"symlink target leaving the stage",
            EditValue([](rt::JsonValue& m) {
                Entry(m, 1).members = {{"path", rt::JsonValue::MakeString("a")}, {"kind", rt::JsonValue::MakeString("symlink")},
                    {"length", rt::JsonValue::MakeInteger(0)}, {"target", rt::JsonValue::MakeString("../outside")}};
            }),
            "Invalid symlink target."},
        {"a listed symlink never matches the stage",
            EditValue([](rt::JsonValue& m) {
                m.members["entries"].items.push_back(rt::JsonValue::MakeObject({{"path", rt::JsonValue::MakeString("z")},
                    {"kind", rt::JsonValue::MakeString("symlink")}, {"length", rt::JsonValue::MakeInteger(0)},
                    {"target", rt::JsonValue::MakeString("B.txt")}}));
            }),
            changed},
        {"unsupported kind", EditValue([](rt::JsonValue& m) { Entry(m, 0).members["kind"] = rt::JsonValue::MakeString("hardlink"); }),
            "Unsupported stage provenance entry."},
        {"a//b", SetPath(3, "a//b.txt"), badPath},
        {"drive prefix", SetPath(3, "C:a/b.txt"), badPath},
        {"a dot component", SetPath(3, "a/./b.txt"), badPath},
        {"a dot-dot component", SetPath(3, "a/../b.txt"), badPath},
        {"a leading slash", SetPath(3, "/a/b.txt"), badPath},
        {"a trailing slash", SetPath(3, "a/b.txt/"), badPath},
        {"a backslash", SetPath(3, "a\\b.txt"), badPath},
        {"an empty path", SetPath(0, ""), badPath},
        {"a request digest in upper case",
            [](StageFixture& stage, rt::JsonValue& marker) {
                std::string digest = WriteValue(stage, marker);
                for (char& c : digest)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                return digest;
            },
            "Expected stage provenance SHA-256 is invalid."},
        {"a request naming another marker",
            [](StageFixture& stage, rt::JsonValue& marker) {
                WriteValue(stage, marker);
                return rt::Sha256Hex("another marker");
            },
            "Stage provenance marker digest changed."},
        {"a file missing on disk",
            [](StageFixture& stage, rt::JsonValue& marker) {
                const std::string digest = WriteValue(stage, marker);
                unlink(stage.host("a/b.txt").c_str());
                return digest;
            },
            changed},
        {"a file the marker does not list",
            [](StageFixture& stage, rt::JsonValue& marker) {
                const std::string digest = WriteValue(stage, marker);
                stage.root.writeFile(stage.folder() + "/a/extra.txt", "");
                return digest;
            },
            changed},
        {"an empty folder the marker does not list",
            [](StageFixture& stage, rt::JsonValue& marker) {
                const std::string digest = WriteValue(stage, marker);
                stage.root.makeFolder(stage.folder() + "/a/empty");
                return digest;
            },
            changed},
        {"one byte changed",
            [](StageFixture& stage, rt::JsonValue& marker) {
                const std::string digest = WriteValue(stage, marker);
                stage.root.writeFile(stage.folder() + "/a/b.txt", "bed");
                return digest;
            },
            changed},
        {"no marker",
            [](StageFixture& stage, rt::JsonValue& marker) {
                const std::string digest = WriteValue(stage, marker);
                unlink(stage.host(".palisor_stage_provenance.json").c_str());
                return digest;
            },
            "Unable to read staged file."},
        {"a marker that is a link",
            [](StageFixture& stage, rt::JsonValue& marker) {
                const std::string digest = WriteValue(stage, marker);
                rename(stage.host(".palisor_stage_provenance.json").c_str(), stage.host("a/marker").c_str());
                symlink("a/marker", stage.host(".palisor_stage_provenance.json").c_str());
                return digest;
            },
            "Unable to read staged file."},
        {"a marker that is not JSON",
            [](StageFixture& stage, rt::JsonValue&) { return stage.writeMarker("{\"schemaVersion\":1"); },
            "Expected JSON token ,."},
    };
    for (const MarkerCase& row : cases) {
        SCOPED_TRACE(row.label);
        StageFixture stage;
        FillStage(stage);
        rt::JsonValue marker = stage.markerValue();
        const std::string digest = row.apply(stage, marker);
        EXPECT_EQ(Verify(stage, digest), row.message);
    }
}

TEST(StageProvenanceTest, StageRootMustBeARealFolderNamedForTheNonce)
{
    StageFixture stage;
    FillStage(stage);
    const std::string digest = stage.writeMarker();
    const std::string notReal = "Stage root must be a real non-reparse directory.";
    EXPECT_EQ(Verify(stage, digest, stage.stagePath() + u"\\"), "");
    EXPECT_EQ(Verify(stage, digest, u"C:\\ProgramData\\ZOTA\\updates\\.\\..\\updates\\" +
                                        std::u16string(u"palisor_stage_") + u"3f2b8c1e-7a4d-4e9b-9c3f-5d6e7f8a9b0c"),
        "");
    // The name the caller gives is the one bound: the nonce in upper case does not match.
    EXPECT_EQ(Verify(stage, digest, u"C:\\ProgramData\\ZOTA\\updates\\palisor_stage_3F2B8C1E-7A4D-4E9B-9C3F-5D6E7F8A9B0C"),
        "Stage provenance marker is not canonical or nonce-bound.");
    EXPECT_EQ(Verify(stage, digest, u"C:\\ProgramData\\ZOTA\\missing"), notReal);
    EXPECT_EQ(Verify(stage, digest, stage.stagePath() + u"\\B.txt"), notReal);
    stage.root.makeFolder("ProgramData/ZOTA/elsewhere");
    symlink(stage.host().c_str(), stage.root.host("ProgramData/ZOTA/elsewhere/palisor_stage_" + stage.nonce()).c_str());
    EXPECT_EQ(Verify(stage, digest,
                  u"C:\\ProgramData\\ZOTA\\elsewhere\\palisor_stage_3f2b8c1e-7a4d-4e9b-9c3f-5d6e7f8a9b0c"),
        notReal);
}

TEST(StageProvenanceTest, OnlyTheMarkerEmptyEntriesVerify)
{
    StageFixture stage;
    const std::string digest = stage.writeMarker();
    EXPECT_EQ(Verify(stage, digest), "");
    const StageProvenance provenance = VerifyStageAgainstProvenance(stage.stagePath(), digest, Hasher);
    EXPECT_TRUE(provenance.entries.empty());
    EXPECT_EQ(provenance.nonce, stage.nonce());
    EXPECT_EQ(provenance.packageId, "zota.qx");
}

TEST(StageProvenanceTest, ReadersReturnTheMarkerOrItsDigest)
{
    StageFixture stage;
    FillStage(stage);
    const std::string text = rt::SerializeCanonicalJson(stage.markerValue());
    const std::string digest = stage.writeMarker(text);
    const StageProvenance read = ReadStageProvenance(stage.stagePath());
    EXPECT_EQ(read.markerBytes, text);
    EXPECT_TRUE(read.markerSha256.empty());
    ASSERT_EQ(read.entries.size(), 4u);
    EXPECT_EQ(read.entries[0], (StageInventoryEntry{"B.txt", "file", 22, rt::Sha256Hex("upper case sorts first"), ""}));
    EXPECT_EQ(read.entries[1], (StageInventoryEntry{"a", "directory", 0, "", ""}));
    const StageProvenance bound = ReadBoundStageProvenance(stage.stagePath(), Hasher);
    EXPECT_EQ(bound.markerSha256, digest);
    EXPECT_TRUE(bound.markerBytes.empty());
    EXPECT_EQ(rt::SerializeCanonicalJson(SerializeStageProvenance(read)), text);
}

TEST(StageProvenanceTest, AHasherIsRequired)
{
    StageFixture stage;
    const std::string digest = stage.writeMarker();
    EXPECT_THROW(VerifyStageAgainstProvenance(stage.stagePath(), digest, {}), std::invalid_argument);
    EXPECT_EQ(ErrorOf([&] { BuildStageInventory(stage.stagePath(), {}); }), "Stage SHA-256 is required.");
}

TEST(StageProvenanceTest, PathRuleAndNonceForm)
{
    for (const char* good : {"a", "a/b", "a b/c.d", "ab:c", "1:x", ".hidden/x", "..a/b.", "\xE6\xA0\xA1/x"})
        EXPECT_EQ(ErrorOf([&] { CheckPortableRelativePath(good, "provenance path"); }), "") << good;
    for (const char* bad : {"", "/", "a/", "/a", "a//b", ".", "..", "a/./b", "a/..", "a\\b", "C:", "c:x", "z:/a"})
        EXPECT_EQ(ErrorOf([&] { CheckPortableRelativePath(bad, "symlink target"); }), "Invalid symlink target.") << bad;
    EXPECT_TRUE(IsLowercaseUuidV4("3f2b8c1e-7a4d-4e9b-9c3f-5d6e7f8a9b0c"));
    EXPECT_TRUE(IsLowercaseUuidV4("3f2b8c1e-7a4d-4e9b-bc3f-5d6e7f8a9b0c"));
    EXPECT_FALSE(IsLowercaseUuidV4("3f2b8c1e-7a4d-4e9b-cc3f-5d6e7f8a9b0c"));
    EXPECT_FALSE(IsLowercaseUuidV4("3f2b8c1e-7a4d-3e9b-9c3f-5d6e7f8a9b0c"));
    EXPECT_FALSE(IsLowercaseUuidV4("3f2b8c1e-7a4d-4e9b-9c3f-5d6e7f8a9b0c\n"));
}

// --- hazards of the listing ----------------------------------------------------------------------

std::string InventoryError(StageFixture& stage)
{
    const std::string message = ErrorOf([&] { BuildStageInventory(stage.stagePath(), Hasher); });
    EXPECT_EQ(stage.root.platform().openHandleCount(), 0u);
    return message;
}

TEST(StageInventoryTest, ReparsePointsAndSpecialFilesAreRefused)
{
    const std::string unsafe = "Staged reparse points are unsafe.";
    {
        StageFixture stage;
        FillStage(stage);
        symlink("b.txt", stage.host("a/link").c_str());
        EXPECT_EQ(InventoryError(stage), unsafe);
    }
    {
        StageFixture stage;
        FillStage(stage);
        symlink(stage.host("a").c_str(), stage.host("folder-link").c_str());
        EXPECT_EQ(InventoryError(stage), unsafe);
    }
    {
        StageFixture stage;
        FillStage(stage);
        ASSERT_EQ(mkfifo(stage.host("a/pipe").c_str(), 0644), 0);
        EXPECT_EQ(InventoryError(stage), unsafe);  // never opened, so the listing cannot hang on it
    }
    {
        // A link at the root named like the marker is skipped by name, so only reading it refuses it.
        StageFixture stage;
        FillStage(stage);
        symlink("B.txt", stage.host(".palisor_stage_provenance.json").c_str());
        EXPECT_EQ(InventoryError(stage), "");
    }
}

// A bind mount inside the stage plays a junction. It needs root and its own mount namespace, so it
// runs in a child that reports by exit code.
TEST(StageInventoryTest, BindMountIsAReparsePoint)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root";
    StageFixture stage;
    FillStage(stage);
    stage.root.makeFolder(stage.folder() + "/mounted");
    stage.root.makeFolder("elsewhere");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(stage.root.host("elsewhere").c_str(), stage.host("mounted").c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(3);
        // Descriptors opened before the unshare still see the old mount tree: start the machine afresh.
        platform::EmulatedPlatform machine(stage.root.root());
        const platform::ScopedPlatform scope(machine);
        const std::string message = ErrorOf([&] { BuildStageInventory(stage.stagePath(), Hasher); });
        if (message != "Staged reparse points are unsafe.")
            std::fprintf(stderr, "bind mount: %s\n", message.c_str());
        _exit(message == "Staged reparse points are unsafe." ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "mount namespaces are not available here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StageInventoryTest, DepthBound)
{
    StageFixture stage;
    std::string path;
    for (int depth = 1; depth <= 256; ++depth) {
        path += (path.empty() ? "d" : "/d");
        stage.addFolder(path);
    }
    const std::string digest = stage.writeMarker();
    EXPECT_EQ(Verify(stage, digest), "");  // a folder 256 levels down is read
    stage.addFolder(path + "/d");
    EXPECT_EQ(InventoryError(stage), "Staged update tree exceeds its bounds.");
}

TEST(StageInventoryTest, EntryBound)
{
    StageFixture stage;
    FillStage(stage);  // four entries
    EXPECT_EQ(BuildStageInventory(stage.stagePath(), Hasher, {256, 4}).size(), 4u);
    EXPECT_EQ(ErrorOf([&] { BuildStageInventory(stage.stagePath(), Hasher, {256, 3}); }),
        "Staged update tree exceeds its bounds.");
    EXPECT_EQ(stage.root.platform().openHandleCount(), 0u);
    // Deeper folders count the same: the bound is on the whole tree.
    stage.addFolder("a/c");
    stage.addFile("a/c/d", "");
    EXPECT_EQ(ErrorOf([&] { BuildStageInventory(stage.stagePath(), Hasher, {256, 5}); }),
        "Staged update tree exceeds its bounds.");
    EXPECT_EQ(BuildStageInventory(stage.stagePath(), Hasher, {2, 6}).size(), 6u);
    EXPECT_EQ(ErrorOf([&] { BuildStageInventory(stage.stagePath(), Hasher, {1, 6}); }),
        "Staged update tree exceeds its bounds.");
}

// A 2 GiB file is hashed in blocks: the listing works with 1 GiB of address space to spare.
TEST(StageInventoryTest, LargeFileIsHashedInBlocks)
{
    StageFixture stage;
    const std::string big = stage.host("big.bin");
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, std::int64_t{2} << 30), 0);  // sparse: no disk space used
    close(fd);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 1 GiB more than the process maps already: a sanitized build has reserved terabytes for its
        // shadow memory before the test begins.
        unsigned long long mappedPages = 0;
        if (FILE* statm = fopen("/proc/self/statm", "r")) {
            if (fscanf(statm, "%llu", &mappedPages) != 1)
                mappedPages = 0;
            fclose(statm);
        }
        const std::uint64_t cap = mappedPages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + (std::uint64_t{1} << 30);
        const rlimit limit{cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(3);
        try {
            const StageInventory inventory = BuildStageInventory(stage.stagePath(), Hasher);
            // SHA-256 of 2^31 zero bytes (`head -c 2147483648 /dev/zero | sha256sum`).
            const bool ok = inventory.size() == 1 && inventory[0].length == (std::uint64_t{2} << 30) &&
                inventory[0].sha256 == "a7c744c13cc101ed66c29f672f92455547889cc586ce6d44fe76ae824958ea51";
            _exit(ok ? 0 : 1);
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong length or digest, 2: the listing failed";
}

TEST(StageInventoryTest, NamesWindowsCannotHold)
{
    {
        StageFixture stage;
        FillStage(stage);
        stage.root.writeFile(stage.folder() + "/a/bad\xff", "");
        EXPECT_EQ(InventoryError(stage), "Invalid UTF-16 staged path.");
    }
    {
        StageFixture stage;
        FillStage(stage);
        stage.root.writeFile(stage.folder() + "/a/back\\slash", "");
        EXPECT_EQ(InventoryError(stage), "Unable to enumerate staged directory.");
    }
}

}  // namespace
}  // namespace palisor::helper
