/*
 * Checks the emulated Windows-style platform by preparing real files on the host and looking at
 * them through the HelperPlatform calls. Tests build their own EmulatedTestRoot, whose host paths
 * show up under drive C, so no state passes between them except the sync counter, which is read as
 * differences. Setup goes through the root's helpers or plain system calls such as symlink, chmod
 * and setxattr. File calls leave their error code in getLastError, so it is read straight after
 * the failing call, while registry calls return the code directly.
 */
#include "install_helper/platform/emulated/emulated_platform.h"

#include "install_helper/common/ed25519.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/security_descriptor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace palisor::helper::platform {
namespace {

namespace pf = file;

// The returned length is used as the string's length, so it must leave out the terminator, and the
// path must fit the 512 units of the buffer.
std::u16string FinalPath(HelperPlatform& os, PlatformHandle handle)
{
    char16_t buffer[512];
    const std::uint32_t length = os.getFinalPathNameByHandle(handle, buffer, 512);
    return std::u16string(buffer, length);
}

TEST(EmulatedPlatform, NamesFoldCaseAndFinalPathsMapBack)
{
    EmulatedTestRoot root;
    root.makeFolder("Program Files/Palisor");
    root.writeFile("Program Files/Palisor/quenlo.exe", "x");
    EmulatedPlatform& os = root.platform();
    const PlatformHandle file = os.createFile(u"c:\\PROGRAM FILES\\palisor\\QUENLO.exe", access::kGenericRead, 1,
        pf::kOpenExisting, pf::kFlagOpenReparsePoint);
    ASSERT_NE(file, kInvalidHandleValue);
    EXPECT_EQ(FinalPath(os, file), u"\\\\?\\C:\\Program Files\\Palisor\\quenlo.exe");
    os.closeHandle(file);
    // A second name differing only in case cannot be created.
    EXPECT_EQ(os.createFile(u"C:\\Program Files\\Palisor\\QUENLO.EXE", access::kGenericWrite, 0, pf::kCreateNew, 0),
        kInvalidHandleValue);
    EXPECT_EQ(os.getLastError(), win32_error::kFileExists);
    // Links may not lead out of the drives.
    ASSERT_EQ(symlink("/etc", root.host("escape").c_str()), 0);
    // The host could follow escape to /etc/passwd, so a refusal here comes from the link leaving
    // the root and not from an absent target.
    EXPECT_EQ(os.createFile(u"C:\\escape\\passwd", access::kGenericRead, 1, pf::kOpenExisting, 0), kInvalidHandleValue);
}

TEST(EmulatedPlatform, DerivedDescriptorsShowModeBitsAclEntriesAndFolderWriters)
{
    EmulatedTestRoot root;
    root.makeFolder("App", 0755);
    root.writeFile("App/policy.json", "{}", 0644);
    // user:4242:rw- with mask rw-: invisible in the mode bits' owner and "other" classes.
    const std::uint32_t header = 2;
    // Mirrors the kernel's attribute layout: two 16-bit fields and a 32-bit id fill 8 bytes
    // without padding, so the array can be copied as it is behind the 4-byte header.
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    // Entries stand in the tag order the kernel demands. The one under test is {0x02, 6, 4242};
    // the mask entry {0x10, 6} limits it to 6 & 6 = 6, so user 4242 keeps read and write.
    const Entry entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 6, 4242}, {0x04, 4, 0xFFFFFFFF}, {0x10, 6, 0xFFFFFFFF},
        {0x20, 4, 0xFFFFFFFF}};
    char acl[4 + sizeof entries];
    std::memcpy(acl, &header, 4);
    std::memcpy(acl + 4, entries, sizeof entries);
    // Needs a host file system with POSIX ACL support; without it the test stops here.
    ASSERT_EQ(setxattr(root.host("App/policy.json").c_str(), "system.posix_acl_access", acl, sizeof acl, 0), 0);

    const auto descriptor = root.platform().getNamedFileSecurityInfo(u"C:\\App\\policy.json");
    ASSERT_TRUE(descriptor && descriptor->dacl);
    EXPECT_EQ(*descriptor->owner, sid::kAdministrators);
    bool aclUserWrites = false;
    // The write bit may sit in whichever entry names the user, so the results are combined over
    // the whole list. The user id 4242 is the last part of the SID.
    for (const auto& entry : *descriptor->dacl)
        aclUserWrites |= entry->sid == "S-1-22-1-4242" && (entry->mask & access::kFileWriteData);
    EXPECT_TRUE(aclUserWrites) << FormatSddl(*descriptor);

    // Going from 0755 to 0775 adds group write on the folder alone; policy.json is untouched. The
    // file's descriptor must still gain an entry for the folder's group, so it depends on the
    // parent's mode as well as the file's own.
    chmod(root.host("App").c_str(), 0775);
    const auto afterFolderChange = root.platform().getNamedFileSecurityInfo(u"C:\\App\\policy.json");
    EXPECT_NE(FormatSddl(*afterFolderChange).find("(A;;0x10000;;;S-1-22-2-0)"), std::string::npos)
        << FormatSddl(*afterFolderChange);
}

TEST(EmulatedPlatform, RegistryKeysFoldCaseAndValuesKeepTheirType)
{
    EmulatedTestRoot root;
    EmulatedPlatform& os = root.platform();
    PlatformHandle key = kInvalidHandleValue;
    std::uint32_t disposition = 0;
    ASSERT_EQ(os.regCreateKeyEx(RegistryHive::LocalMachine, u"SOFTWARE\\Palisor\\Test", 0, access::kKeyAllAccess, {}, key,
                  disposition),
        0);
    EXPECT_EQ(disposition, registry::kCreatedNewKey);
    const std::uint8_t data[] = {1, 2, 3};
    ASSERT_EQ(os.regSetValueEx(key, u"Record", registry::kRegBinary, data, 3), 0);
    // Closed before the variable is reused, so the later calls run on a handle that has read
    // access only.
    os.regCloseKey(key);

    ASSERT_EQ(os.regOpenKeyEx(RegistryHive::LocalMachine, u"software\\PALISOR\\test", access::kKeyRead, key), 0);
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    // A null buffer asks only for type and size: the call succeeds and size comes back as 3. The
    // value name is matched ignoring case too.
    ASSERT_EQ(os.regQueryValueEx(key, u"RECORD", type, nullptr, size), 0);
    EXPECT_EQ(type, registry::kRegBinary);
    EXPECT_EQ(size, 3u);
    std::uint8_t small[2];
    // size is both input and output: it offers 2 bytes for a 3-byte value, which must give
    // kMoreData.
    size = 2;
    EXPECT_EQ(os.regQueryValueEx(key, u"Record", type, small, size), static_cast<std::int32_t>(win32_error::kMoreData));
    // A key opened for reading cannot write.
    EXPECT_EQ(os.regSetValueEx(key, u"Record", registry::kRegBinary, data, 3), static_cast<std::int32_t>(win32_error::kAccessDenied));
    os.regCloseKey(key);
    EXPECT_EQ(os.regOpenKeyEx(RegistryHive::LocalMachine, u"SOFTWARE\\Missing", access::kKeyRead, key),
        static_cast<std::int32_t>(win32_error::kFileNotFound));
}

// Returns name and attribute pairs sorted by name, because the host lists a folder in no fixed
// order. If the search cannot start, the list is empty.
std::vector<std::pair<std::u16string, std::uint32_t>> ListAll(HelperPlatform& os, std::u16string_view pattern)
{
    std::vector<std::pair<std::u16string, std::uint32_t>> names;
    FindData found;
    const PlatformHandle find = os.findFirstFile(pattern, found);
    if (find == kInvalidHandleValue)
        return names;
    // findFirstFile already delivers the first entry, so it is stored before findNextFile
    // overwrites found.
    do
        names.emplace_back(found.fileName, found.fileAttributes);
    while (os.findNextFile(find, found));
    // Read before findClose, which could replace the error code. It tells a finished listing from
    // one that broke off.
    EXPECT_EQ(os.getLastError(), win32_error::kNoMoreFiles);
    EXPECT_TRUE(os.findClose(find));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(EmulatedPlatform, ListingsByPath)
{
    EmulatedTestRoot root;
    root.makeFolder("stage/sub");
    root.writeFile("stage/File.txt", "12345");
    symlink("File.txt", root.host("stage/link").c_str());
    mkfifo(root.host("stage/pipe").c_str(), 0644);
    EmulatedPlatform& os = root.platform();
    // Sorted by code unit, so the dot entries come first and the capital F precedes the lower-case
    // names. The pipe is neither file nor folder and is reported like the link, as a reparse
    // point.
    const std::vector<std::pair<std::u16string, std::uint32_t>> expected = {{u".", pf::kAttributeDirectory},
        {u"..", pf::kAttributeDirectory}, {u"File.txt", pf::kAttributeNormal}, {u"link", pf::kAttributeReparsePoint},
        {u"pipe", pf::kAttributeReparsePoint}, {u"sub", pf::kAttributeDirectory}};
    EXPECT_EQ(ListAll(os, u"c:\\STAGE\\*"), expected);  // the folder is found ignoring case
    FindData found;
    const PlatformHandle find = os.findFirstFile(u"C:\\stage\\*", found);
    ASSERT_NE(find, kInvalidHandleValue);
    // The position of File.txt is unknown, so the loop steps until it appears; the assertion ends
    // the test if the listing runs out first.
    while (found.fileName != u"File.txt")
        ASSERT_TRUE(os.findNextFile(find, found));
    EXPECT_EQ(found.fileSize, 5u);
    // The one handle is find, which also shows that ListAll released its own.
    EXPECT_EQ(os.openHandleCount(), 1u);
    os.findClose(find);
    EXPECT_FALSE(os.findClose(find));
    EXPECT_EQ(os.getLastError(), win32_error::kInvalidHandle);

    // A drive root has no dot entries; an empty root has no name at all.
    EXPECT_EQ(ListAll(os, u"C:\\*").front().first, u"stage");
    // Drives are folders directly under the root. D exists but is empty, which gives
    // kFileNotFound; a missing folder, or a file used as one, gives kPathNotFound.
    mkdir((root.root() + "/D").c_str(), 0755);
    EXPECT_EQ(os.findFirstFile(u"D:\\*", found), kInvalidHandleValue);
    EXPECT_EQ(os.getLastError(), win32_error::kFileNotFound);
    EXPECT_EQ(os.findFirstFile(u"C:\\missing\\*", found), kInvalidHandleValue);
    EXPECT_EQ(os.getLastError(), win32_error::kPathNotFound);
    EXPECT_EQ(os.findFirstFile(u"C:\\stage\\File.txt\\*", found), kInvalidHandleValue);
    EXPECT_EQ(os.getLastError(), win32_error::kPathNotFound);

    EXPECT_EQ(os.getFileAttributes(u"C:\\stage"), pf::kAttributeDirectory);
    // Describes the link itself, not the File.txt it points to.
    EXPECT_EQ(os.getFileAttributes(u"C:\\Stage\\link"), pf::kAttributeReparsePoint);
    EXPECT_EQ(os.getFileAttributes(u"C:\\stage\\nothing"), kInvalidFileAttributes);
    EXPECT_EQ(os.getLastError(), win32_error::kFileNotFound);
}

TEST(EmulatedPlatform, FullPathNamesAreLexical)
{
    EmulatedTestRoot root;
    EmulatedPlatform& os = root.platform();
    // Asks for the size first, then fills a buffer of that size. The first answer counts the
    // terminator and the second does not: c:\a\c needs 7 and writes 6, and resize drops the spare
    // unit.
    auto full = [&](std::u16string_view path) {
        const std::uint32_t needed = os.getFullPathName(path, nullptr, 0);
        if (needed == 0)
            return std::u16string(u"<failed>");
        std::u16string text(needed, u'\0');
        const std::uint32_t written = os.getFullPathName(path, text.data(), needed);
        EXPECT_EQ(written + 1, needed);
        text.resize(written);
        return text;
    };
    // Slashes become backslashes, the single dot vanishes and the double dot removes b; the drive
    // letter keeps its case.
    EXPECT_EQ(full(u"c:/a/./b/../c"), u"c:\\a\\c");
    // A double dot at the drive root has nothing to remove and is dropped, while the trailing
    // backslash stays.
    EXPECT_EQ(full(u"C:\\..\\a\\"), u"C:\\a\\");
    EXPECT_EQ(full(u"C:\\"), u"C:\\");
    EXPECT_EQ(full(u"\\\\?\\C:\\a\\..\\b"), u"\\\\?\\C:\\a\\..\\b");
    EXPECT_EQ(full(u"relative\\path"), u"<failed>");
    EXPECT_EQ(os.getLastError(), win32_error::kInvalidName);
}

TEST(EmulatedPlatform, SignaturesNeedARootOwnedTrustStore)
{
    EmulatedTestRoot root;
    const auto seed = palisor::runtime::internal::GenerateEd25519Seed();
    root.platform().addTrustedSigner("signer", palisor::runtime::internal::Ed25519PublicKeyOf(seed));
    root.writeFile("tool.exe", "tool");
    root.platform().addSignature("tool", "ZOTA University", seed);
    // Opens and verifies the file anew on each call, so a verdict reflects the trust store as it
    // is at that moment.
    auto verify = [&] {
        const PlatformHandle file = root.platform().createFile(u"C:\\tool.exe", access::kGenericRead, 1, pf::kOpenExisting, 0);
        const SignatureVerdict verdict = root.platform().verifyFileSignature(file, u"");
        root.platform().closeHandle(file);
        return verdict;
    };
    EXPECT_TRUE(verify().trusted);
    EXPECT_EQ(verify().signerName, u"ZOTA University");
    // Only the mode of the trust folder changes; file, key and signature stay the same. Being
    // writable by everyone is enough to lose both the trusted verdict and the signer's name.
    chmod((root.root() + "/.platform/trust").c_str(), 0777);
    EXPECT_FALSE(verify().trusted);
    EXPECT_TRUE(verify().signerName.empty());
}

// Creates without write-through wait for a flush: one file's own flush makes its entry and
// descriptor durable with it, and a batch makes all of them durable with one sync of the file
// system. A handle that is not a file or folder fails the batch before anything is flushed.
TEST(EmulatedPlatform, CreatesWithoutWriteThroughAreMadeDurableByTheirFlushOrOneBatch)
{
    EmulatedTestRoot root;
    root.makeFolder("apps");
    EmulatedPlatform& os = root.platform();
    // The creates below name their files relative to this handle, so it must stay open until they
    // are done. Opening a folder needs kFlagBackupSemantics.
    const PlatformHandle folder = os.createFile(u"C:\\apps", 0x1E01A7, 7, pf::kOpenExisting,
        pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint);
    ASSERT_NE(folder, kInvalidHandleValue);
    const std::u16string sddl = u"O:BAG:BAD:P(A;;FA;;;BA)";
    auto create = [&](std::u16string_view name, std::uint32_t options) {
        PlatformHandle handle = kInvalidHandleValue;
        const std::optional<NtStatus> status = os.ntCreateFile(handle, 0xC01F0180, folder, name, 0x80, 5,
            pf::kNtFileCreate, options, sddl);
        EXPECT_TRUE(status && *status == 0) << std::string(name.begin(), name.end());
        return handle;
    };
    // The counter is static and shared by the whole process, so only differences between two
    // readings mean anything.
    const std::uint64_t start = EmulatedPlatform::HostSyncCount();
    const PlatformHandle durable = create(u"durable.bin", pf::kNtNonDirectoryFile | pf::kNtWriteThrough);
    const std::uint64_t afterDurable = EmulatedPlatform::HostSyncCount();
    EXPECT_GE(afterDurable - start, 2u) << "write-through: the file and its folder at once";

    std::vector<PlatformHandle> pending;
    for (const std::u16string_view name : {u"a.bin", u"b.bin", u"c.bin"})
        pending.push_back(create(name, pf::kNtNonDirectoryFile));
    EXPECT_EQ(EmulatedPlatform::HostSyncCount(), afterDurable) << "nothing flushed before it is asked for";

    const PlatformHandle alone = create(u"alone.bin", pf::kNtNonDirectoryFile);
    ASSERT_TRUE(os.flushFileBuffers(alone));
    EXPECT_GE(EmulatedPlatform::HostSyncCount() - afterDurable, 3u) << "the file, its descriptor record, its folder";
    const std::uint64_t beforeAgain = EmulatedPlatform::HostSyncCount();
    ASSERT_TRUE(os.flushFileBuffers(alone));
    // Exactly one sync, for the file alone: the first flush already covered the folder entry and
    // descriptor record.
    EXPECT_EQ(EmulatedPlatform::HostSyncCount() - beforeAgain, 1u) << "the create's metadata is flushed once";

    std::vector<PlatformHandle> withProcess = pending;
    // Placed last, behind three valid files, so an unchanged counter proves that the whole list is
    // checked before the first sync.
    withProcess.push_back(os.currentProcess());
    const std::uint64_t beforeBatch = EmulatedPlatform::HostSyncCount();
    EXPECT_FALSE(os.flushFileBuffersBatch(withProcess.data(), withProcess.size()));
    EXPECT_EQ(os.getLastError(), win32_error::kInvalidHandle);
    EXPECT_EQ(EmulatedPlatform::HostSyncCount(), beforeBatch);

    // A folder handle is valid in a batch. Being in pending, it is also closed by the loop at the
    // end.
    pending.push_back(folder);
    ASSERT_TRUE(os.flushFileBuffersBatch(pending.data(), pending.size()));
    // beforeBatch still serves as the starting point because the rejected batch added no syncs.
    EXPECT_EQ(EmulatedPlatform::HostSyncCount() - beforeBatch, 1u) << "one file system, one sync";
    const std::uint64_t afterBatch = EmulatedPlatform::HostSyncCount();
    ASSERT_TRUE(os.flushFileBuffers(pending.front()));
    EXPECT_EQ(EmulatedPlatform::HostSyncCount() - afterBatch, 1u) << "the batch flushed the create's metadata too";
    EXPECT_TRUE(os.flushFileBuffersBatch(nullptr, 0));

    for (const PlatformHandle handle : pending)
        os.closeHandle(handle);
    os.closeHandle(alone);
    os.closeHandle(durable);
}

}  // namespace
}  // namespace palisor::helper::platform
