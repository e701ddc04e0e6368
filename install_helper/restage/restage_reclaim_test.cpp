#include "install_helper/restage/restage_reclaim.h"

#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/restage/archive_restage_error.h"
#include "install_helper/restage/testing/restage_fixture.h"

#include <unistd.h>

#include <functional>

namespace palisor::helper {
namespace {

using testing::FailureText;
using testing::SampleRecord;

class RestageReclaim : public testing::RestageFixture {
protected:
    // What a restage interrupted during extraction leaves: the control record, the retained copy
    // and a partly extracted root with `files` files in `folders` nested folders.
    void PlantInterruptedRestage(int folders = 2, int files = 3)
    {
        const RestageSecurityDescriptor descriptor = CreateRestageSecurityDescriptor(authority(), caller());
        WriteRestageControl(parent.PeekOwnedHandle(), SampleRecord(authority()), authority(), caller(), descriptor, nullptr);
        Create(RetainedArchiveName(testing::kNonce), false, "PK");
        OwnedHandle folder = Create(RestageRootName(testing::kNonce), true);
        std::vector<OwnedHandle> chain;
        for (int i = 0; i < folders; ++i) {
            chain.push_back(Create(folder.PeekOwnedHandle(), u"f" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)),
                true, Sddl()));
            for (int j = 0; j < files; ++j)
                Create(folder.PeekOwnedHandle(), u"file" + std::u16string(1, static_cast<char16_t>(u'a' + j)) + u".txt", false,
                    Sddl(), "x");
            folder = std::move(chain.back());
            chain.pop_back();
        }
    }
    std::string Reclaim(std::string_view artifact = testing::kArtifactSha256, const ArchiveRestageLimits& limits = {})
    {
        return FailureText([&] {
            ReclaimPriorRestage(parent.PeekOwnedHandle(), testing::kTransactionId, testing::kPackageId,
                testing::kDescriptorSha256, artifact, authority(), caller(), limits);
        });
    }
    std::string RootPath() const { return "apps/palisor_stage_" + std::string(testing::kNonce); }
};

TEST_F(RestageReclaim, RemovesEverythingOfTheInterruptedRestage)
{
    PlantInterruptedRestage();
    root.makeFolder("apps/current");  // the installed application stays
    ASSERT_EQ(ParentNames().size(), 4u);
    EXPECT_EQ(Reclaim(), "");
    EXPECT_EQ(ParentNames(), std::vector<std::string>{"current"});
    EXPECT_EQ(Reclaim(), "") << "nothing left is nothing to do";
}

TEST_F(RestageReclaim, StaleCandidateAndMissingRoot)
{
    // Only a half-written candidate: it is deleted and reclamation ends.
    Create(RestageControlName(testing::kTransactionId) + u".next", false, "{\"torn");
    EXPECT_EQ(Reclaim(), "");
    EXPECT_TRUE(ParentNames().empty());

    // A record whose root was never created: the copy and the record go.
    const RestageSecurityDescriptor descriptor = CreateRestageSecurityDescriptor(authority(), caller());
    WriteRestageControl(parent.PeekOwnedHandle(), SampleRecord(authority()), authority(), caller(), descriptor, nullptr);
    Create(RetainedArchiveName(testing::kNonce), false, "PK");
    EXPECT_EQ(Reclaim(), "");
    EXPECT_TRUE(ParentNames().empty());
}

TEST_F(RestageReclaim, ForeignBindingOrCorruptRecordDeletesNothing)
{
    PlantInterruptedRestage();
    const std::vector<std::string> before = ParentNames();
    const std::size_t treeBefore = TreeSize(RootPath());
    EXPECT_EQ(Reclaim("3333333333333333333333333333333333333333333333333333333333333333"),
        "existing restage control record binding changed");

    const std::string recordPath = "apps/.palisor-" + std::string(testing::kTransactionId) + ".restage.json";
    const std::string canonical = SerializeRestageControl(SampleRecord(authority()));
    std::string eighth = canonical;
    eighth.insert(1, "\"a\":1,");
    std::string version2 = canonical;
    version2.replace(version2.find("\"schemaVersion\":1"), 17, "\"schemaVersion\":2");
    const std::pair<std::string, std::string> corrupt[] = {
        {canonical + "\n", "restage control record is not canonical schema v1"},
        {eighth, "restage control record is not canonical schema v1"},
        {version2, "restage control record is not canonical schema v1"},
        {canonical + std::string(65537 - canonical.size() - 1, ' ') + "}", "restage control exceeds size limit"},
    };
    for (const auto& [text, expected] : corrupt) {
        SCOPED_TRACE(expected + " " + std::to_string(text.size()));
        std::filesystem::remove(root.host(recordPath));
        Create(RestageControlName(testing::kTransactionId), false, text);
        EXPECT_EQ(Reclaim(), expected);
        EXPECT_EQ(ParentNames(), before);
        EXPECT_EQ(TreeSize(RootPath()), treeBefore);
    }
}

TEST_F(RestageReclaim, AnUncheckedObjectInTheTreeDeletesNothing)
{
    const std::vector<std::pair<std::string, std::function<void()>>> rows = {
        {"reparse-point identity rejected",
            [&] { ASSERT_EQ(symlink("/etc", root.host(RootPath() + "/f0/link").c_str()), 0); }},
        {"restage owner, group, or exact DACL changed",
            [&] { chmod(root.host(RootPath() + "/f0/filea.txt").c_str(), 0666); }},
        {"restage owner, group, or exact DACL changed", [&] { root.writeFile(RootPath() + "/planted.txt", "x"); }},
        {"hard-linked mutation object rejected",
            [&] {
                ASSERT_EQ(link(root.host(RootPath() + "/f0/fileb.txt").c_str(), root.host(RootPath() + "/hard").c_str()), 0);
            }},
    };
    for (const auto& [expected, change] : rows) {
        SCOPED_TRACE(expected);
        std::filesystem::remove_all(root.host("apps"));
        root.makeFolder("apps");
        parent = OwnedHandle(os().createFile(u"C:\\apps", 0x1E01A7, 7, platform::file::kOpenExisting,
            platform::file::kFlagBackupSemantics | platform::file::kFlagOpenReparsePoint));
        PlantInterruptedRestage();
        change();
        const std::size_t treeBefore = TreeSize(RootPath());
        EXPECT_EQ(Reclaim(), expected);
        EXPECT_EQ(ParentNames().size(), 3u);
        EXPECT_EQ(TreeSize(RootPath()), treeBefore);
    }
}

TEST_F(RestageReclaim, AnObjectHeldOpenElsewhereStopsIt)
{
    PlantInterruptedRestage();
    OwnedHandle folder = OpenRelativeNtFile(parent.PeekOwnedHandle(), RestageRootName(testing::kNonce), 0x00100081, 7,
        platform::file::kNtFileOpen, 0x21, 0x80);
    OwnedHandle held = OpenRelativeNtFile(folder.PeekOwnedHandle(), u"f0\\filea.txt", 0x80100080, 1,
        platform::file::kNtFileOpen, 0x60, 0x80);
    const std::size_t treeBefore = TreeSize(RootPath());
    try {
        ReclaimPriorRestage(parent.PeekOwnedHandle(), testing::kTransactionId, testing::kPackageId,
            testing::kDescriptorSha256, testing::kArtifactSha256, authority(), caller(), {});
        ADD_FAILURE() << "reclaimed a tree held open";
    } catch (const WindowsTransactionJournalError& error) {
        EXPECT_EQ(error.kind(), JournalErrorKind::Busy);
    }
    EXPECT_EQ(TreeSize(RootPath()), treeBefore);
    held.CloseOwnedHandle();
    folder.CloseOwnedHandle();
    EXPECT_EQ(Reclaim(), "");
    EXPECT_TRUE(ParentNames().empty());
}

// The bounds are exact: at the limit the tree goes, one more and nothing is deleted. The entry and
// work limits are lowered here (the authorizers' hard bounds are 100000 and 1000000); the depth is
// the hard bound itself.
TEST_F(RestageReclaim, LimitsAreExactAndRefuseBeforeDeleting)
{
    PlantInterruptedRestage(256, 0);
    EXPECT_EQ(Reclaim(), "");
    EXPECT_TRUE(ParentNames().empty());

    PlantInterruptedRestage(257, 0);
    EXPECT_EQ(Reclaim(), "restage recovery depth limit exceeded");
    EXPECT_EQ(ParentNames().size(), 3u);
    std::filesystem::remove_all(root.host("apps"));
    root.makeFolder("apps");
    parent = OwnedHandle(os().createFile(u"C:\\apps", 0x1E01A7, 7, platform::file::kOpenExisting,
        platform::file::kFlagBackupSemantics | platform::file::kFlagOpenReparsePoint));

    ArchiveRestageLimits limits;
    limits.entryLimit = 9;  // 2 folders and 3 files in each below the root: 8 objects
    PlantInterruptedRestage(2, 3);
    limits.entryLimit = 7;
    EXPECT_EQ(Reclaim(testing::kArtifactSha256, limits), "restage recovery entry limit exceeded");
    limits.entryLimit = 8;
    limits.recoveryWorkLimit = 10;
    EXPECT_EQ(Reclaim(testing::kArtifactSha256, limits), "restage recovery work limit exceeded");
    limits.recoveryWorkLimit = 1000000;
    limits.pathStorageLimit = 40;
    EXPECT_EQ(Reclaim(testing::kArtifactSha256, limits), "restage recovery cumulative path limit exceeded");
    EXPECT_EQ(ParentNames().size(), 3u);
    limits.pathStorageLimit = 0x4000000;
    EXPECT_EQ(Reclaim(testing::kArtifactSha256, limits), "");
    EXPECT_TRUE(ParentNames().empty());
}

}  // namespace
}  // namespace palisor::helper
