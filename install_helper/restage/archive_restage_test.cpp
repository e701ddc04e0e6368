/*
 * Runs the signed archive restage from end to end in an emulated test root, with the staged ZIP in
 * updates/stage and the restage parent at apps. The fixture writes the stage and its binding; a
 * test changes the stage, the binding or the fault hook, restages, and compares the error text,
 * the names left in the parent and the recorded events. A parent that holds just "current" means
 * nothing of the restage was left. An owner that goes out of scope while armed deletes its
 * objects, so a test must keep it alive to look at them.
 */
#include "install_helper/restage/archive_restage.h"

#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/restage/payload_seal.h"
#include "install_helper/restage/restage_control.h"
#include "install_helper/restage/restage_support.h"
#include "install_helper/restage/testing/archive_restage_stage.h"
#include "install_helper/restage/testing/restage_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

namespace palisor::helper {
namespace {

using testing::FailureText;
using testing::RestageBinding;

// gtest builds a new fixture for each test, so a test may alter the root, the stage and the
// binding freely. A restage held in a test body is destroyed before these members, so its cleanup
// still finds the root on disk.
class ArchiveRestageTest : public ::testing::Test {
protected:
    void SetUp() override { binding = testing::WriteStage(root.root(), testing::SampleReleaseZip()); }

    static platform::HelperPlatform& os() { return platform::CurrentPlatform(); }
    // Chooses the authority by the account that runs the tests, so the suite can run as root and
    // as an ordinary user.
    static RestageAuthority authority()
    {
        return geteuid() == 0 ? RestageAuthority::InstallerProtected : RestageAuthority::PortableExactCaller;
    }
    ArchiveRestageOwner Restage(WindowsTransactionFaultInjector* hook = nullptr)
    {
        return testing::RestageStage(binding, authority(), os().currentProcess(), hook);
    }
    // The owner returned by Restage is a discarded temporary: a restage that succeeds against
    // expectation is destroyed, still armed, before the text comes back.
    std::string RestageFailure(WindowsTransactionFaultInjector* hook = nullptr)
    {
        return FailureText([&] { Restage(hook); });
    }
    std::vector<std::string> ParentNames() const { return testing::FolderNames(root.host("apps")); }
    std::map<std::string, std::string> StageTree() const { return testing::HostTree(root.host("updates/stage")); }
    // The name depends on the transaction ID alone, so two restages of one binding use the same
    // record name.
    std::string ControlName() const { return ".palisor-" + binding.transactionId + ".restage.json"; }
    // The platform's list grows during a test, so the result also holds the events of earlier
    // restages.
    std::vector<std::string> EventIds()
    {
        std::vector<std::string> ids;
        for (const auto& event : root.platform().recordedEvents())
            ids.push_back(std::to_string(event.eventId));
        return ids;
    }

    platform::EmulatedTestRoot root;
    RestageBinding binding;
};

// Calls a function at one fault point.
class HookAt final : public WindowsTransactionFaultInjector {
public:
    HookAt(int code, std::function<void()> action) : m_code(code), m_action(std::move(action)) {}
    // The point is recorded before the action runs, so a point whose action throws is still in the
    // list. At a repeated point the action runs again.
    void OnFaultPoint(int pointCode) override
    {
        points.push_back(pointCode);
        if (pointCode == m_code)
            m_action();
    }
    std::vector<int> points;

private:
    int m_code;
    std::function<void()> m_action;
};

TEST_F(ArchiveRestageTest, RestagesTheSignedZipIntoAProtectedRootAndSealsIt)
{
    const auto stageBefore = StageTree();
    // Fault codes start at 0, so -1 matches none of them: this hook records the points and changes
    // nothing.
    HookAt hook(-1, [] {});
    ArchiveRestageOwner restage = Restage(&hook);
    const std::string nonce = ArchiveRestage::Inventory(restage).nonce;
    const std::string rootName = "palisor_stage_" + nonce;

    // The copy's name is gone once verified; the control record and the root remain.
    EXPECT_EQ(ParentNames(), (std::vector<std::string>{ControlName(), "current", rootName}));
    EXPECT_EQ(ArchiveRestage::StagePath(restage), u"C:\\apps\\" + std::u16string(rootName.begin(), rootName.end()));
    EXPECT_EQ(StageTree(), stageBefore);
    // In this map a folder has the value "/" and a file has its content, so empty folders are
    // compared too.
    EXPECT_EQ(testing::HostTree(root.host("apps/" + rootName)),
        (std::map<std::string, std::string>{{"a", "/"}, {"a/b", "/"}, {"a/b/c.txt", "deep"}, {"bin", "/"},
            {"bin/app.exe", std::string(70000, 'M') + "the application"}, {"empty", "/"},
            {"readme.txt", "hello, restage"}}));

    const StageProvenance& provenance = ArchiveRestage::Inventory(restage);
    std::vector<std::string> paths;
    for (const StageInventoryEntry& entry : provenance.entries)
        paths.push_back(entry.path + ":" + entry.kind);
    // The order is that of the path bytes, which puts a folder before its contents: "a" is a
    // prefix of "a/b".
    EXPECT_EQ(paths, (std::vector<std::string>{"a:directory", "a/b:directory", "a/b/c.txt:file", "bin:directory",
                         "bin/app.exe:file", "empty:directory", "readme.txt:file"}));
    EXPECT_EQ(provenance.packageId, binding.packageId);
    EXPECT_EQ(provenance.artifactSha256, binding.artifactSha256);
    EXPECT_EQ(provenance.descriptorSha256, binding.descriptorSha256);

    // The seal is the one anyone computes over the tree on disk.
    EXPECT_EQ(hook.points, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 8, 9, 8, 9, 8, 9, 10, 11}));
    OwnedHandle apps(os().createFile(u"C:\\apps", 0x1E01A7, 7, platform::file::kOpenExisting, 0x2200000));
    // Seals the tree again through a separate parent handle while the restage is alive, so the
    // handles the restage holds must allow this second reading.
    RetainedHandleList handles;
    const std::u16string wideRoot(rootName.begin(), rootName.end());
    const PayloadSeal seal = SealPayloadAt(apps.PeekOwnedHandle(), wideRoot, binding.packageId,
        binding.descriptorSha256, binding.artifactSha256, &handles);
    EXPECT_EQ(ArchiveRestage::PayloadSealSha256(restage), seal.sealSha256);
    EXPECT_EQ(provenance.markerSha256, seal.sealSha256);
    EXPECT_TRUE(OwnedHandle::IsValidHandleValue(ArchiveRestage::ParentHandle(restage)));
    EXPECT_TRUE(OwnedHandle::IsValidHandleValue(ArchiveRestage::RootHandle(restage)));
    // Seven matches the inventory: four folders and three files.
    EXPECT_EQ(restage->retainedHandles.size(), 7u);
    EXPECT_TRUE(EventIds().empty());
}

TEST_F(ArchiveRestageTest, DestroyingAnArmedRestageRemovesWhatItCreated)
{
    ArchiveRestageOwner restage = Restage();
    // The three are the control record, "current" and the restage root. ASSERT ends the test here,
    // since the check after destruction would prove nothing if the objects had not been made.
    ASSERT_EQ(ParentNames().size(), 3u);
    DestroyArchiveRestage(restage);
    EXPECT_EQ(ParentNames(), std::vector<std::string>{"current"});
    // Destruction without a discard must leave the stage alone, so that the caller can try again
    // from it.
    EXPECT_FALSE(StageTree().empty());
}

TEST_F(ArchiveRestageTest, DiscardRemovesRecordAndStageAndLeavesTheRootToItsOwner)
{
    ArchiveRestageOwner restage = Restage();
    const std::string rootName = "palisor_stage_" + ArchiveRestage::Inventory(restage).nonce;
    ArchiveRestage::DiscardRetainedCopy(restage);
    EXPECT_EQ(ParentNames(), (std::vector<std::string>{"current", rootName}));
    EXPECT_FALSE(std::filesystem::exists(root.host("updates/stage")));
    EXPECT_TRUE(restage->retainedHandles.empty());
    // The discard has disarmed the restage, so destroying it now must not take the root with it.
    restage.reset();
    EXPECT_EQ(ParentNames(), (std::vector<std::string>{"current", rootName}));
}

TEST_F(ArchiveRestageTest, DiscardKeepsAStageFolderThatWasReplaced)
{
    ArchiveRestageOwner restage = Restage();
    // The folder the restage read is moved away and another takes its path. Discard goes by
    // identity, not by name, so the newcomer and its file must survive, and no exception may come
    // out.
    std::filesystem::rename(root.host("updates/stage"), root.host("updates/moved"));
    std::filesystem::create_directories(root.host("updates/stage"));
    std::ofstream(root.host("updates/stage/other.txt")) << "someone else's";
    ArchiveRestage::DiscardRetainedCopy(restage);
    EXPECT_EQ(testing::HostTree(root.host("updates/stage")), (std::map<std::string, std::string>{{"other.txt", "someone else's"}}));
}

TEST_F(ArchiveRestageTest, AThrowingFaultHookLeavesTheObjectsAsACrashWould)
{
    // Runs from the creation of the copy to the finished restage. Points 0 to 2 belong to the
    // control write, and 12 is reached in a discard, so it follows after the loop. A repeated
    // point such as 7 throws at its first occurrence.
    for (int point = 3; point <= 11; ++point) {
        SCOPED_TRACE(point);
        HookAt hook(point, [] { throw std::runtime_error("planned"); });
        EXPECT_EQ(RestageFailure(&hook), "planned");
        EXPECT_GE(ParentNames().size(), 2u);  // at least the control record is left
        // The binding is unchanged, so this restage meets a record under its own name and must
        // clear the old objects before the parent can hold exactly three names. The owner ends the
        // round still armed, which empties the parent for the next point.
        ArchiveRestageOwner again = Restage();  // reclaims the leftovers
        const std::string rootName = "palisor_stage_" + ArchiveRestage::Inventory(again).nonce;
        EXPECT_EQ(ParentNames(), (std::vector<std::string>{ControlName(), "current", rootName}));
    }
    ArchiveRestageOwner restage = Restage();
    HookAt discard(12, [] { throw std::runtime_error("planned"); });
    // Attached after a restage made without a hook, so it sees the discard alone. The restage
    // keeps a plain pointer and would outlive this hook at the end of the scope; the reset below
    // ends it while the hook still exists.
    restage->faultHook = &discard;
    EXPECT_EQ(FailureText([&] { ArchiveRestage::DiscardRetainedCopy(restage); }), "planned");
    restage.reset();
    // The throw disarmed the restage, so its destruction removed nothing: the record, "current"
    // and the root are still there, and so is the stage.
    EXPECT_EQ(ParentNames().size(), 3u);
    EXPECT_FALSE(StageTree().empty());
}

TEST_F(ArchiveRestageTest, AccessorsWithoutARestageFail)
{
    // A null owner must give a fixed text and not be dereferenced. The two handle accessors name
    // the handle they lack; the other calls share one text.
    const ArchiveRestageOwner none;
    const std::vector<std::pair<std::function<void()>, std::string>> rows{
        {[&] { ArchiveRestage::ParentHandle(none); }, "archive restage parent authority is empty"},
        {[&] { ArchiveRestage::RootHandle(none); }, "archive restage root authority is empty"},
        {[&] { ArchiveRestage::StagePath(none); }, "archive restage result is empty"},
        {[&] { ArchiveRestage::PayloadSealSha256(none); }, "archive restage result is empty"},
        {[&] { ArchiveRestage::Inventory(none); }, "archive restage result is empty"},
        {[&] { ArchiveRestage::DiscardRetainedCopy(none); }, "archive restage result is empty"},
    };
    for (const auto& [call, message] : rows)
        EXPECT_EQ(FailureText(call), message);
    // Here the object exists but its handles are empty, another case than the null owner above,
    // with the same two texts.
    const ArchiveRestageOwner fresh = std::make_unique<ArchiveRestage>();
    EXPECT_EQ(FailureText([&] { ArchiveRestage::ParentHandle(fresh); }), "archive restage parent authority is empty");
    EXPECT_EQ(FailureText([&] { ArchiveRestage::RootHandle(fresh); }), "archive restage root authority is empty");
}

// Entry order does not change what is extracted: implied folders, files before their folders.
TEST_F(ArchiveRestageTest, ArchiveOrdersExtractTheSameTree)
{
    // Builds a ZIP in memory with its entries in the order given. A trailing slash marks a folder,
    // whose content string is ignored. Names must not be empty, since back() reads the last
    // character.
    auto archive = [](const std::vector<std::pair<std::string, std::string>>& entries) {
        std::ostringstream out;
        testing::TestZipWriter zip(out);
        for (const auto& [name, content] : entries) {
            if (name.back() == '/')
                zip.AddFolder(name);
            else
                zip.AddFile(name, content);
        }
        zip.Finish();
        return out.str();
    };
    // The first archive only implies its two folders, the second lists them before the file, and
    // the third lists them after it, the inner one first.
    const std::vector<std::string> orders{
        archive({{"a/b/c.txt", "x"}}),
        archive({{"a/", ""}, {"a/b/", ""}, {"a/b/c.txt", "x"}}),
        archive({{"a/b/c.txt", "x"}, {"a/b/", ""}, {"a/", ""}}),
    };
    std::vector<std::string> seals;
    for (const std::string& zip : orders) {
        // The ZIP bytes differ from round to round, so the digest and the length in the binding
        // must be renewed with the file, or the restage would refuse it.
        root.writeFile("updates/stage/.palisor_artifact.zip", zip);
        binding.artifactSha256 = Sha256HexOfText(zip);
        binding.artifactLength = zip.size();
        ArchiveRestageOwner restage = Restage();
        std::vector<std::string> paths;
        for (const StageInventoryEntry& entry : ArchiveRestage::Inventory(restage).entries)
            paths.push_back(entry.path);
        EXPECT_EQ(paths, (std::vector<std::string>{"a", "a/b", "a/b/c.txt"}));
        // The artifact digest enters the seal, so compare the trees on disk instead.
        const std::string rootName = "apps/palisor_stage_" + ArchiveRestage::Inventory(restage).nonce;
        EXPECT_EQ(testing::HostTree(root.host(rootName)),
            (std::map<std::string, std::string>{{"a", "/"}, {"a/b", "/"}, {"a/b/c.txt", "x"}}));
    }
}

TEST_F(ArchiveRestageTest, TamperedStageOrBindingFailsAndLeavesNothing)
{
    // An empty message accepts a failure with whatever text it has; an empty event means that no
    // event may be recorded.
    struct Row {
        const char* name;
        std::function<void(RestageBinding&)> change;
        std::string message;
        std::string event;
    };
    // The false digests are still 64 hex digits, so their form is valid and a comparison must
    // catch them. The wrong artifact digest records no event, while the wrong length and the
    // invalid bindings record 1044.
    const std::vector<Row> rows{
        {"bytes other than the digest", [](RestageBinding& b) { b.artifactSha256 = std::string(64, 'a'); },
            "protected signed ZIP digest or retained identity mismatch", ""},
        {"another length", [](RestageBinding& b) { b.artifactLength += 1; }, "retained signed ZIP length changed", "1044"},
        {"transaction ID not a UUID", [](RestageBinding& b) { b.transactionId = "not-a-uuid"; },
            "signed archive restage binding is invalid", "1044"},
        {"empty package", [](RestageBinding& b) { b.packageId.clear(); }, "signed archive restage binding is invalid", "1044"},
        {"zero length", [](RestageBinding& b) { b.artifactLength = 0; }, "signed archive restage binding is invalid", "1044"},
        {"descriptor not canonical", [](RestageBinding& b) { b.descriptorText += " "; },
            "signed archive restage binding is invalid", "1044"},
        {"descriptor digest differs", [](RestageBinding& b) { b.descriptorSha256 = std::string(64, 'b'); },
            "signed archive restage binding is invalid", "1044"},
        {"descriptor not JSON", [](RestageBinding& b) { b.descriptorText = "{"; }, "", "1044"},
    };
    const auto stageBefore = StageTree();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Works on a copy, so that one row's change does not carry over into the next.
        RestageBinding changed = binding;
        row.change(changed);
        // Events of earlier rows stay in the list, so the growth is counted, not the total.
        const std::size_t eventsBefore = root.platform().recordedEvents().size();
        const std::string failure = FailureText([&] { testing::RestageStage(changed, authority(), os().currentProcess()); });
        if (!row.message.empty()) {
            EXPECT_EQ(failure, row.message);
        } else {
            EXPECT_FALSE(failure.empty());
        }
        EXPECT_EQ(ParentNames(), std::vector<std::string>{"current"});
        EXPECT_EQ(StageTree(), stageBefore);
        const auto& events = root.platform().recordedEvents();
        EXPECT_EQ(events.size() - eventsBefore, row.event.empty() ? 0u : 1u);
        // EXPECT does not stop the test, so the size is checked again: without that, back() could
        // read an earlier row's event or an empty list.
        if (!row.event.empty() && events.size() > eventsBefore) {
            EXPECT_EQ(std::to_string(events.back().eventId), row.event);
        }
    }
}

TEST_F(ArchiveRestageTest, AFileChangedBeforeTheDiskSealIsRefused)
{
    // The new readme.txt text has the same 14 bytes of length as the extracted one, so the digest
    // alone gives it away. The other two changes keep the extracted entries and add one that the
    // ZIP does not hold.
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> changes{
        {"changed byte", [](const std::string& folder) { std::ofstream(folder + "/readme.txt") << "hello, restagE"; }},
        {"added file", [](const std::string& folder) { std::ofstream(folder + "/extra.txt") << "x"; }},
        {"added folder", [](const std::string& folder) { std::filesystem::create_directory(folder + "/more"); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // The files are written here but not yet read back, so the change falls between the two
        // seals. The root's name contains a nonce, so the hook finds it by its prefix. The init
        // capture is needed because a C++17 lambda cannot capture a structured binding.
        HookAt hook(restage_point::kExtractionFlushed, [&, change = change] {
            for (const std::string& entry : testing::FolderNames(root.host("apps")))
                if (entry.rfind("palisor_stage_", 0) == 0)
                    change(root.host("apps/" + entry));
        });
        EXPECT_EQ(RestageFailure(&hook), "extracted payload differs from signed ZIP inventory");
        // The hook did not throw, so the restage stayed armed and its cleanup had to remove the
        // added objects too.
        EXPECT_EQ(ParentNames(), std::vector<std::string>{"current"});
    }
}

TEST_F(ArchiveRestageTest, MissingStageObjectsReportTheirEvents)
{
    // The ZIP goes first and the folder afterwards, so the two failures are seen apart: 1043 for
    // the missing ZIP, then 1042 for the missing folder.
    std::filesystem::remove(root.host("updates/stage/.palisor_artifact.zip"));
    EXPECT_FALSE(RestageFailure().empty());
    EXPECT_EQ(EventIds(), std::vector<std::string>{"1043"});
    std::filesystem::remove_all(root.host("updates/stage"));
    EXPECT_EQ(RestageFailure(), "absolute directory open failed");
    EXPECT_EQ(EventIds(), (std::vector<std::string>{"1043", "1042"}));
    EXPECT_EQ(ParentNames(), std::vector<std::string>{"current"});
}

TEST_F(ArchiveRestageTest, AHostileArchiveIsRefusedInPlanningAndLeavesNothing)
{
    std::ostringstream out;
    testing::TestZipWriter zip(out);
    // The harmless entry stands first: the archive must be refused as a whole, not extracted up to
    // the bad entry.
    zip.AddFile("ok.txt", "fine");
    zip.AddFile("../escape.txt", "bad");
    zip.Finish();
    root.writeFile("updates/stage/.palisor_artifact.zip", out.str());
    // The binding matches the new ZIP, so the refusal comes from the path rules and not from the
    // digest or length check.
    binding.artifactSha256 = Sha256HexOfText(out.str());
    binding.artifactLength = out.str().size();
    EXPECT_EQ(RestageFailure(), "ZIP traversal or non-canonical segment rejected");
    EXPECT_EQ(ParentNames(), std::vector<std::string>{"current"});
    // From a root directly below apps, "../escape.txt" would land in apps; the top of the test
    // root is checked as well.
    EXPECT_FALSE(std::filesystem::exists(root.host("escape.txt")));
    EXPECT_FALSE(std::filesystem::exists(root.host("apps/escape.txt")));
}

TEST_F(ArchiveRestageTest, AStagePathWithDotsNamesTheSameFolder)
{
    root.makeFolder("updates/x");
    // Calls RestageSignedArchive directly to pass a path with ".." and a trailing backslash. Both
    // must be resolved before the last component is taken, so that the leaf is "stage" and not
    // empty, and the discard must still remove the real folder.
    ArchiveRestageOwner restage = RestageSignedArchive(u"C:\\updates\\x\\..\\stage\\", testing::kRestageParentPath,
        binding.transactionId, binding.packageId, binding.descriptorSha256, binding.artifactSha256,
        binding.artifactLength, binding.descriptorText, authority(), os().currentProcess(), kArchiveRestageHardBounds,
        nullptr);
    EXPECT_EQ(restage->stageLeafName, u"stage");
    ArchiveRestage::DiscardRetainedCopy(restage);
    EXPECT_FALSE(std::filesystem::exists(root.host("updates/stage")));
}

}  // namespace
}  // namespace palisor::helper
