#include "install_helper/files/tree_deletion.h"

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/files/testing/expect_journal_error.h"
#include "install_helper/platform/emulated/emulated_test_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace palisor::helper {
namespace {

namespace pf = platform::file;
using platform::DurableCallKind;
using platform::EmulatedFaultPlan;
using platform::EmulatedTestRoot;
using testing::ExpectJournalError;

bool Exists(const std::string& host)
{
    struct stat st {};
    return lstat(host.c_str(), &st) == 0;
}

class TreeDeletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Apps/old: two levels, and more entries in one folder than one 64 KiB listing holds.
        root.makeFolder("Apps/old/bin/plugins");
        root.makeFolder("Apps/old/many");
        root.writeFile("Apps/old/app.exe", "exe");
        root.writeFile("Apps/old/bin/core.dll", "dll");
        root.writeFile("Apps/old/bin/plugins/a.dll", "a");
        for (int i = 0; i < 700; ++i)
            root.writeFile("Apps/old/many/entry-with-a-longer-name-" + std::to_string(i) + ".dat", "x");
        root.makeFolder("Outside");
        root.writeFile("Outside/keep.txt", "keep");
        OwnedHandle opened(root.platform().createFile(u"C:\\Apps", 0xC0000000, 7, pf::kOpenExisting,
            pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
        ASSERT_TRUE(opened.IsValidHandle());
        apps = std::move(opened);
    }

    FileIdentity identityOf(std::u16string_view name)
    {
        return QueryMutationObjectIdentity(
            OpenRelativeNtFile(apps.PeekOwnedHandle(), name, 0x00100080, 7, pf::kNtFileOpen, 0x20, 0x80).PeekOwnedHandle());
    }

    EmulatedTestRoot root;
    OwnedHandle apps;
};

TEST_F(TreeDeletion, DeletesChildrenBeforeTheirFolderAcrossSeveralListings)
{
    EmulatedFaultPlan plan;
    root.platform().setFaultPlan(&plan);
    const std::size_t handlesBefore = root.platform().openHandleCount();
    DeleteIdentifiedTree(apps.PeekOwnedHandle(), u"old", identityOf(u"old"));
    EXPECT_FALSE(Exists(root.host("Apps/old")));
    EXPECT_TRUE(Exists(root.host("Outside/keep.txt")));
    EXPECT_EQ(root.platform().openHandleCount(), handlesBefore);

    // Every deleted path comes after every path below it; the folder flush ends the operation.
    std::vector<std::string> deleted;
    for (const platform::DurableCall& call : plan.trace())
        if (call.kind == DurableCallKind::Delete)
            deleted.push_back(call.path);
    ASSERT_EQ(deleted.size(), 700u + 7u);
    for (std::size_t i = 0; i < deleted.size(); ++i)
        for (std::size_t j = i + 1; j < deleted.size(); ++j)
            ASSERT_FALSE(deleted[j].size() > deleted[i].size() && deleted[j].rfind(deleted[i] + "\\", 0) == 0)
                << deleted[j] << " deleted after its folder " << deleted[i];
    EXPECT_EQ(deleted.back(), "\\\\?\\C:\\Apps\\old");
    EXPECT_EQ(plan.trace().back().kind, DurableCallKind::Flush);
    EXPECT_EQ(plan.trace().back().path, "\\\\?\\C:\\Apps");
}

TEST_F(TreeDeletion, RefusesLinksAndHardLinksInsideAndLeavesWhatItHasNotReached)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& tree)> plant;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"symbolic link to a folder outside",
            [&](const std::string& tree) { ASSERT_EQ(symlink(root.host("Outside").c_str(), (tree + "/bin/zz-link").c_str()), 0); },
            "reparse-point identity rejected"},
        {"symbolic link to a file outside",
            [&](const std::string& tree) {
                ASSERT_EQ(symlink(root.host("Outside/keep.txt").c_str(), (tree + "/bin/zz-link.txt").c_str()), 0);
            },
            "reparse-point identity rejected"},
        {"file with a second link outside",
            [&](const std::string& tree) {
                ASSERT_EQ(link((tree + "/bin/core.dll").c_str(), root.host("Outside/core-again.dll").c_str()), 0);
            },
            "hard-linked mutation object rejected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root.host("Apps/old"));
        root.makeFolder("Apps/old/bin");
        root.writeFile("Apps/old/bin/core.dll", "dll");
        c.plant(root.host("Apps/old"));
        const FileIdentity identity = identityOf(u"old");
        ExpectJournalError([&] { DeleteIdentifiedTree(apps.PeekOwnedHandle(), u"old", identity); },
            {JournalErrorKind::UnsafeObject, c.message});
        EXPECT_TRUE(Exists(root.host("Apps/old/bin")));
        EXPECT_TRUE(Exists(root.host("Outside/keep.txt")));
        unlink(root.host("Outside/core-again.dll").c_str());
    }
}

TEST_F(TreeDeletion, AFailureStopsAtOnceAndKeepsTheRest)
{
    EmulatedFaultPlan plan;
    root.platform().setFaultPlan(&plan);
    plan.setFault({3, platform::FaultAction::Fail, 1117, 0});  // the third delete of the walk
    std::filesystem::remove_all(root.host("Apps/old/many"));
    ExpectJournalError([&] { DeleteIdentifiedTree(apps.PeekOwnedHandle(), u"old", identityOf(u"old")); },
        {JournalErrorKind::Io, "exact handle deletion failed"});
    EXPECT_EQ(root.platform().getLastError(), 1117u);
    std::size_t left = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.host("Apps/old"))) {
        (void)entry;
        ++left;
    }
    // Five objects below old; two were deleted before the failure.
    EXPECT_EQ(left, 3u);
}

TEST_F(TreeDeletion, RefusesAnotherObjectAndAFolderItCannotList)
{
    std::filesystem::remove_all(root.host("Apps/old/many"));
    ExpectJournalError([&] { DeleteIdentifiedTree(apps.PeekOwnedHandle(), u"old", identityOf(u"old\\bin")); },
        {JournalErrorKind::Invalid, "backupIdentityMismatch"});
    EXPECT_TRUE(Exists(root.host("Apps/old/app.exe")));

    // DELETE without FILE_LIST_DIRECTORY: the listing is refused, nothing is deleted.
    OwnedHandle unlistable = OpenRelativeNtFile(apps.PeekOwnedHandle(), u"old", 0x00110080, 7, pf::kNtFileOpen, 0x20, 0x80);
    ExpectJournalError([&] { DeleteTreeByHandle(unlistable.PeekOwnedHandle()); },
        {JournalErrorKind::Io, "relative directory enumeration failed"});
    EXPECT_TRUE(Exists(root.host("Apps/old/bin/plugins/a.dll")));

    // A single file is deleted as itself.
    OwnedHandle file = OpenRelativeNtFile(apps.PeekOwnedHandle(), u"old\\app.exe", 0x00110081, 7, pf::kNtFileOpen, 0x20, 0x80);
    DeleteTreeByHandle(file.PeekOwnedHandle());
    EXPECT_FALSE(Exists(root.host("Apps/old/app.exe")));
}

}  // namespace
}  // namespace palisor::helper
