// Share modes, the listing by handle and the fault plan of the emulated backend, in one process.

#include "install_helper/platform/directory_info.h"
#include "install_helper/platform/emulated/emulated_platform.h"
#include "install_helper/platform/emulated/emulated_test_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace palisor::helper::platform {
namespace {

namespace pf = file;

// Runs the share-mode, directory-listing and fault-plan behaviour of one emulated machine inside a
// single process. The fixture builds a small tree and keeps a handle to its Apps folder, and the
// tests open objects either relative to that handle or by full path. Share conflicts belong to
// open file descriptions rather than processes, so two handles opened here meet each other just as
// two processes would. Handles have to be closed at the right moment, because one left open keeps
// its share access and changes the result of later opens.
constexpr std::uint32_t kAttributesOnly = 0x00100080;  // SYNCHRONIZE, FILE_READ_ATTRIBUTES
constexpr std::uint32_t kRead = 0x80100000;            // GENERIC_READ, SYNCHRONIZE
constexpr std::uint32_t kWrite = 0x40100000;           // GENERIC_WRITE, SYNCHRONIZE
// GENERIC_READ and SYNCHRONIZE plus the delete bit 0x10000, so one handle counts in both the read
// and the delete class.
constexpr std::uint32_t kReadDelete = 0x80110000;
// Takes part in the delete class alone: the remaining bits, SYNCHRONIZE and FILE_READ_ATTRIBUTES,
// belong to no class.
constexpr std::uint32_t kDeleteOnly = 0x00110080;
constexpr std::uint32_t kList = 0x00100081;            // SYNCHRONIZE, FILE_READ_ATTRIBUTES, FILE_LIST_DIRECTORY

class EmulatedShares : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.makeFolder("Apps/sub");
        root.writeFile("Apps/a.json", "{}");
        // Shares everything (7), so the long-lived folder handle denies nothing to the opens under
        // test.
        apps = root.platform().createFile(u"C:\\Apps", 0xC0000000, 7, pf::kOpenExisting,
            pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint);
        ASSERT_NE(apps, kInvalidHandleValue);
    }
    void TearDown() override { root.platform().closeHandle(apps); }

    // Opens an existing object by a name relative to `apps`. The handle is reset first, so after a
    // refused open the caller never sees the value of an earlier one.
    NtStatus open(std::u16string_view name, std::uint32_t access, std::uint32_t share, PlatformHandle& handle)
    {
        handle = kInvalidHandleValue;
        return *root.platform().ntCreateFile(handle, access, apps, name, 0x80, share, pf::kNtFileOpen, 0x20, {});
    }

    EmulatedTestRoot root;
    PlatformHandle apps = kInvalidHandleValue;
};

TEST_F(EmulatedShares, TheAccessAndShareMatrixHoldsBetweenHandles)
{
    struct Case {
        const char* name;
        const char16_t* object;
        std::uint32_t firstAccess, firstShare, secondAccess, secondShare;
        bool conflict;
    };
    // Numbers are share masks: 1 read, 2 write, 4 delete. Either side can cause the conflict. In
    // the third case the reader shares 3, which permits the writer, but the writer shares only 2
    // while the reader already holds read, so the second open fails.
    const std::vector<Case> cases = {
        {"readers sharing reads", u"a.json", kRead, 1, kRead, 1, false},
        {"a writer the reader does not share", u"a.json", kRead, 1, kWrite, 3, true},
        {"a writer that does not share the reader's read", u"a.json", kRead, 3, kWrite, 2, true},
        {"reader and writer sharing both", u"a.json", kRead, 3, kWrite, 3, false},
        {"delete shared", u"a.json", kRead, 7, kDeleteOnly, 7, false},
        {"delete not shared", u"a.json", kRead, 3, kDeleteOnly, 7, true},
        {"an exclusive side file meets a shared reader", u"a.json", kReadDelete, 0, kRead, 5, true},
        {"a shared reader meets an exclusive open", u"a.json", kRead, 5, kReadDelete, 0, true},
        {"attributes only take no part", u"a.json", kRead, 0, kAttributesOnly, 0, false},
        {"attributes only ask nothing of others", u"a.json", kAttributesOnly, 0, kRead, 0, false},
        {"folders too", u"sub", kList, 0, kList, 7, true},
        {"folders shared", u"sub", kList, 7, kList | 0x10000, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformHandle first = kInvalidHandleValue;
        PlatformHandle second = kInvalidHandleValue;
        // An assertion, because the second open proves nothing unless the first handle is really
        // held.
        ASSERT_EQ(open(c.object, c.firstAccess, c.firstShare, first), kStatusSuccess);
        const NtStatus status = open(c.object, c.secondAccess, c.secondShare, second);
        if (c.conflict) {
            // A refused open leaves `second` invalid, so this branch has nothing to close.
            EXPECT_EQ(status, kStatusSharingViolation);
            EXPECT_EQ(root.platform().rtlNtStatusToDosError(status), win32_error::kSharingViolation);
        } else {
            EXPECT_EQ(status, kStatusSuccess);
            root.platform().closeHandle(second);
        }
        // Closing drops the locks of the first handle; the same second request must then succeed
        // even in the conflicting cases, which also shows that the refused attempt left no lock
        // behind.
        root.platform().closeHandle(first);
        // Once the first handle is gone, nothing is left of its share access.
        ASSERT_EQ(open(c.object, c.secondAccess, c.secondShare, second), kStatusSuccess);
        root.platform().closeHandle(second);
    }
}

TEST_F(EmulatedShares, CreateFileKeepsTheSameMatrix)
{
    // Share 0 denies all three classes, so even a reader that shares everything (7) is refused
    // below.
    const PlatformHandle held = root.platform().createFile(u"C:\\Apps\\a.json", kRead, 0, pf::kOpenExisting, 0);
    ASSERT_NE(held, kInvalidHandleValue);
    EXPECT_EQ(root.platform().createFile(u"C:\\Apps\\a.json", kRead, 7, pf::kOpenExisting, 0), kInvalidHandleValue);
    EXPECT_EQ(root.platform().getLastError(), win32_error::kSharingViolation);
    // Another name of the same object is the same object.
    ASSERT_EQ(rename(root.host("Apps/a.json").c_str(), root.host("Apps/b.json").c_str()), 0);
    // The lock file is named after the object's identity, not its path, so renaming the host file
    // does not free it from the holder's share access.
    EXPECT_EQ(root.platform().createFile(u"C:\\Apps\\b.json", kRead, 7, pf::kOpenExisting, 0), kInvalidHandleValue);
    root.platform().closeHandle(held);
    const PlatformHandle reopened = root.platform().createFile(u"C:\\Apps\\b.json", kRead, 7, pf::kOpenExisting, 0);
    EXPECT_NE(reopened, kInvalidHandleValue);
    root.platform().closeHandle(reopened);
}

// Collects the names from repeated calls until one returns false. Only the first call restarts the
// listing; the later ones continue where the previous buffer ended.
std::vector<std::u16string> ListAll(HelperPlatform& os, PlatformHandle folder, std::size_t bufferBytes = 65536)
{
    std::vector<std::u16string> names;
    std::vector<std::uint8_t> buffer(bufferBytes);
    for (bool restart = true; os.getFileIdBothDirectoryInfo(folder, restart, buffer); restart = false) {
        // Walks the records packed into one buffer. Each `nextEntryOffset` counts from the current
        // record, not from the start of the buffer, and 0 marks the last one.
        for (std::size_t offset = 0;;) {
            const directory_info::Entry entry = directory_info::ReadEntry(buffer, offset);
            EXPECT_TRUE(entry.valid);
            names.push_back(entry.fileName);
            if (!entry.valid || entry.nextEntryOffset == 0)
                break;
            offset += entry.nextEntryOffset;
        }
    }
    // The loop ends on any failure, so this check separates a finished listing from a broken one.
    EXPECT_EQ(os.getLastError(), win32_error::kNoMoreFiles);
    return names;
}

TEST_F(EmulatedShares, ListingFollowsTheHandleNotTheName)
{
    EmulatedPlatform& os = root.platform();
    root.makeFolder("Apps/old/inner");
    // The host name is the UTF-8 form of U+6821, and the listing has to return it as a single
    // UTF-16 unit.
    root.writeFile("Apps/old/\xE6\xA0\xA1.txt", "x");
    const PlatformHandle folder =
        os.createFile(u"C:\\Apps\\old", kList, 7, pf::kOpenExisting, pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint);
    ASSERT_NE(folder, kInvalidHandleValue);
    // The name now names another folder; the handle still lists its own.
    ASSERT_EQ(rename(root.host("Apps/old").c_str(), root.host("Apps/moved").c_str()), 0);
    root.makeFolder("Apps/old");
    // A listing that looked the path up again would return this file instead of `inner`.
    root.writeFile("Apps/old/decoy.txt", "x");
    const std::vector<std::u16string> expected{u".", u"..", u"inner", u"\u6821.txt"};
    std::vector<std::u16string> names = ListAll(os, folder);
    ASSERT_EQ(names.size(), 4u);
    // The dot entries must come first, while the rest may come in any order and is compared as a
    // set. The size check above rules out duplicates that a set would hide.
    EXPECT_EQ(names[0], u".");
    EXPECT_EQ(names[1], u"..");
    EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()), std::set<std::u16string>(expected.begin(), expected.end()));
    // A buffer that holds one record at a time hands them out one by one, then a restart begins anew.
    EXPECT_EQ(ListAll(os, folder, 130).size(), 4u);
    // The Windows record has 104 bytes before its name, so 64 bytes cannot hold even the entry for
    // `.`. That must be reported as kMoreData, not as the end of the listing.
    std::vector<std::uint8_t> tiny(64);
    EXPECT_FALSE(os.getFileIdBothDirectoryInfo(folder, true, tiny));
    EXPECT_EQ(os.getLastError(), win32_error::kMoreData);
    os.closeHandle(folder);

    const PlatformHandle file = os.createFile(u"C:\\Apps\\a.json", kRead, 7, pf::kOpenExisting, 0);
    std::vector<std::uint8_t> buffer(65536);
    EXPECT_FALSE(os.getFileIdBothDirectoryInfo(file, true, buffer));
    EXPECT_EQ(os.getLastError(), win32_error::kInvalidParameter);
    os.closeHandle(file);
    // A real folder this time, but the handle was opened without FILE_LIST_DIRECTORY, so the
    // refusal comes from its access and not from the object's type.
    const PlatformHandle unlisted = os.createFile(u"C:\\Apps\\moved", kAttributesOnly, 7, pf::kOpenExisting,
        pf::kFlagBackupSemantics);
    EXPECT_FALSE(os.getFileIdBothDirectoryInfo(unlisted, true, buffer));
    EXPECT_EQ(os.getLastError(), win32_error::kAccessDenied);
    os.closeHandle(unlisted);
}

TEST_F(EmulatedShares, FaultPlanTracesFailsAndHoldsDurableCalls)
{
    EmulatedPlatform& os = root.platform();
    EmulatedFaultPlan plan;
    os.setFaultPlan(&plan);
    std::vector<std::string> seenWhileHeld;
    plan.setHoldHandler([&](const DurableCall& call) {
        seenWhileHeld.push_back(call.path + " -> " + call.destination);
        // Held before the rename: the new name does not exist yet.
        seenWhileHeld.push_back(::access(root.host("Apps/renamed.json").c_str(), F_OK) == 0 ? "renamed" : "not yet");
    });
    // Durable calls are numbered from 1, and the fifth one below is the rename.
    plan.setFault({5, FaultAction::Hold, 0, 0});

    PlatformHandle file = kInvalidHandleValue;
    ASSERT_EQ(*os.ntCreateFile(file, 0xC0110000, apps, u"new.json", 0x80, 5, pf::kNtFileCreate, 0x62, {}), kStatusSuccess);
    std::uint32_t written = 0;
    const std::uint8_t bytes[] = {'{', '}', ' '};
    ASSERT_TRUE(os.writeFile(file, bytes, 3, written));
    ASSERT_TRUE(os.setEndOfFile(file));
    ASSERT_TRUE(os.flushFileBuffers(file));
    // The root handle goes at offset 8, the name length in bytes at 16 and the name at 20. Twelve
    // characters take 24 bytes and end at 44, within the 48 allocated.
    std::vector<std::uint8_t> rename(24 + 24, 0);
    const std::u16string newName = u"renamed.json";
    // With the folder handle as root, the bare new name resolves inside Apps.
    const std::uint64_t rootValue = apps;
    const std::uint32_t nameBytes = static_cast<std::uint32_t>(newName.size() * 2);
    std::memcpy(rename.data() + 8, &rootValue, 8);
    std::memcpy(rename.data() + 16, &nameBytes, 4);
    std::memcpy(rename.data() + 20, newName.data(), nameBytes);
    ASSERT_EQ(*os.ntSetInformationFile(file, rename, pf::kFileRenameInformation), kStatusSuccess);
    // The trace shows this deletion under the new name, so the handle's path has to follow the
    // rename.
    ASSERT_TRUE(os.setFileDispositionInfoEx(file, 0x13));
    os.closeHandle(file);
    PlatformHandle key = kInvalidHandleValue;
    std::uint32_t disposition = 0;
    // Creating the key takes no number, and neither does closing a handle: the trace goes from the
    // delete at 6 straight to the value write at 7.
    ASSERT_EQ(os.regCreateKeyEx(RegistryHive::LocalMachine, u"SOFTWARE\\Palisor", 0, access::kKeyAllAccess, {}, key, disposition), 0);
    ASSERT_EQ(os.regSetValueEx(key, u"Record", registry::kRegBinary, bytes, 2), 0);
    ASSERT_EQ(os.regFlushKey(key), 0);
    os.regCloseKey(key);

    std::vector<std::string> trace;
    for (const DurableCall& call : plan.trace())
        trace.push_back(std::to_string(call.index) + " " + std::string(DurableCallKindName(call.kind)) + " " + call.path +
            (call.destination.empty() ? "" : " -> " + call.destination));
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "1 create \\\\?\\C:\\Apps\\new.json",
                         "2 write \\\\?\\C:\\Apps\\new.json",
                         "3 setEndOfFile \\\\?\\C:\\Apps\\new.json",
                         "4 flush \\\\?\\C:\\Apps\\new.json",
                         "5 rename \\\\?\\C:\\Apps\\new.json -> \\\\?\\C:\\Apps\\renamed.json",
                         "6 delete \\\\?\\C:\\Apps\\renamed.json",
                         "7 registryWrite HKLM\\software\\palisor\\Record",
                         "8 registryFlush HKLM\\software\\palisor",
                     }));
    // Two strings from a single handler run: the hold fired once, and before the rename took
    // effect.
    EXPECT_EQ(seenWhileHeld,
        (std::vector<std::string>{"\\\\?\\C:\\Apps\\new.json -> \\\\?\\C:\\Apps\\renamed.json", "not yet"}));

    // A failure planned at an NT call comes back as the NTSTATUS that carries the Win32 code.
    EmulatedFaultPlan failing;
    // Fails the first durable call with Win32 code 112. That is 0x70, which appears in the low
    // bits of the expected 0xC0070070 and is recovered by the conversion back.
    failing.setFault({1, FaultAction::Fail, 112, 0});
    os.setFaultPlan(&failing);
    file = kInvalidHandleValue;
    const NtStatus status = *os.ntCreateFile(file, 0xC0110000, apps, u"full.json", 0x80, 5, pf::kNtFileCreate, 0x62, {});
    EXPECT_EQ(static_cast<std::uint32_t>(status), 0xC0070070u);
    EXPECT_EQ(os.rtlNtStatusToDosError(status), 112u);
    // The planned failure must strike before the host file is created, yet the call still counts.
    EXPECT_EQ(::access(root.host("Apps/full.json").c_str(), F_OK), -1);
    EXPECT_EQ(failing.callCount(), 1u);
    // The platform keeps a pointer to a local plan, so it is cleared before the plan goes out of
    // scope and TearDown uses the platform again.
    os.setFaultPlan(nullptr);
}

}  // namespace
}  // namespace palisor::helper::platform
