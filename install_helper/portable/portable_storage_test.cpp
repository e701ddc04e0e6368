// The portable helper's identity, path and text helpers and its exact-user storage: the forms as
// tables, the SID and account calls as the test user, the local application data walk against a
// real emulated tree, and exact-user objects read back after the host widened them.

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/portable/exact_user_storage.h"
#include "install_helper/portable/portable_recovery_identity.h"
#include "install_helper/portable/testing/portable_test_machine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace palisor::helper {
namespace {

namespace pf = platform::file;
using testing::AsPortableTestUser;
using testing::ErrorOf;
using testing::PortableTestMachine;
using testing::PortableTestUserSid;

std::string Narrow(std::u16string_view text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

TEST(PortableRecoveryIdentity, PathContainment)
{
    struct Row {
        const char16_t* inner;
        const char16_t* outer;
        bool inside;
    };
    const std::vector<Row> rows = {
        {u"C:\\Apps\\App", u"C:\\Apps\\App", true},
        {u"C:\\Apps\\App\\bin", u"C:\\Apps\\App", true},
        {u"C:\\Apps\\Apple", u"C:\\Apps\\App", false},
        {u"C:\\Apps", u"C:\\Apps\\App", false},
        {u"c:/apps/app/BIN/", u"C:\\APPS\\App\\", true},
        {u"\\\\?\\C:\\Apps\\App\\bin", u"C:\\apps\\app", true},
        {u"C:\\", u"C:\\", true},
        // A drive root, which ends with its separator, contains only itself.
        {u"C:\\Apps", u"C:\\", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PathIsSameOrInside(row.inner, row.outer), row.inside) << Narrow(row.inner) << " in " << Narrow(row.outer);
}

TEST(PortableRecoveryIdentity, TextForms)
{
    platform::EmulatedTestRoot root;
    EXPECT_TRUE(IsSha256Hex(std::string(64, 'a')));
    EXPECT_FALSE(IsSha256Hex(std::string(64, 'A')));
    EXPECT_FALSE(IsSha256Hex(std::string(63, 'a')));
    EXPECT_TRUE(IsBase64Url32(std::string(42, 'a') + "-"));
    EXPECT_FALSE(IsBase64Url32(std::string(42, 'a') + "+"));
    EXPECT_FALSE(IsBase64Url32(std::string(42, 'a') + "/"));
    EXPECT_FALSE(IsBase64Url32(std::string(42, 'a')));

    EXPECT_EQ(RecoveryUtf8ToWide("C:\\Zoë"), u"C:\\Zoë");
    EXPECT_EQ(RecoveryWideToUtf8(u"Zoë"), "Zoë");
    for (const std::string& bad : {std::string(), std::string("\xC3"), std::string("\xED\xA0\x80")})
        EXPECT_EQ(ErrorOf([&] { RecoveryUtf8ToWide(bad); }), "portable recovery UTF-8 value is invalid");
    for (const std::u16string& bad : {std::u16string(), std::u16string(1, u'\xD800')})
        EXPECT_EQ(ErrorOf([&] { RecoveryWideToUtf8(bad); }), "portable recovery wide value is invalid");

    // Account names: A to Z and other letters alike, unit by unit, the same in every locale.
    struct Row {
        const char16_t* left;
        const char16_t* right;
        bool equal;
    };
    for (const Row& row : std::vector<Row>{{u"nobody", u"NoBody", true}, {u"PALISOR-EMU\\Zoë", u"palisor-emu\\ZOË", true},
             {u"Straße", u"STRASSE", false}, {u"nobody", u"nobody2", false}, {u"a", u"b", false}})
        EXPECT_EQ(EqualsIgnoringCase(row.left, row.right), row.equal) << Narrow(row.left);
}

TEST(PortableRecoveryIdentity, HandleReadsAndStageEvents)
{
    platform::EmulatedTestRoot root;
    root.writeFile("limit.bin", std::string(40000, 'x'));
    root.writeFile("over.bin", std::string(40001, 'x'));
    platform::HelperPlatform& os = root.platform();
    OwnedHandle limit(os.createFile(u"C:\\limit.bin", 0x80120080, 5, pf::kOpenExisting, 0x00200080));
    OwnedHandle over(os.createFile(u"C:\\over.bin", 0x80120080, 5, pf::kOpenExisting, 0x00200080));
    ASSERT_TRUE(limit.IsValidHandle() && over.IsValidHandle());
    EXPECT_EQ(ReadBoundedHandle(limit.PeekOwnedHandle(), 40000).size(), 40000u);
    EXPECT_EQ(ErrorOf([&] { ReadBoundedHandle(over.PeekOwnedHandle(), 40000); }), "portable recovery file exceeds size limit");
    EXPECT_EQ(Sha256OfHandle(limit.PeekOwnedHandle()), palisor::runtime::internal::Sha256Hex(std::string(40000, 'x')));
    EXPECT_EQ(FinalPathOfHandle(limit.PeekOwnedHandle()), u"\\\\?\\C:\\limit.bin");

    {
        StageFailureEvent guard;
        guard.SetStage(2);
    }
    EXPECT_TRUE(root.platform().recordedEvents().empty());
    try {
        StageFailureEvent guard;
        guard.SetStage(2);
        throw std::runtime_error("stage 2 failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_EQ(root.platform().recordedEvents().size(), 1u);
    EXPECT_EQ(root.platform().recordedEvents()[0].eventId, 1022u);
}

TEST(PortableRecoveryIdentity, UsersAndAccounts)
{
    PortableTestMachine machine;
    const std::u16string user = PortableTestUserSid();
    const std::string report = AsPortableTestUser([&] {
        std::string out;
        const ProcessIdentity self = CurrentProcessIdentity();
        out += Narrow(self.userSidText) + (self.elevated ? " elevated" : " plain") + (self.localSystem ? " system" : "") + "\n";
        struct Row {
            std::u16string expected, actual;
            bool elevated, system;
        };
        for (const Row& row : std::vector<Row>{{user, user, false, false}, {user, user, true, false}, {user, user, false, true},
                 {u"S-1-5-18", u"S-1-5-18", false, false}, {u"S-1-22-1-4242", user, false, false}, {u"S-1-x", user, false, false}})
            out += ErrorOf([&] { RequireExactNonElevatedUser(row.expected, row.actual, row.elevated, row.system); }) + "\n";
        out += Narrow(AccountNameForSid(user)) + "\n";
        for (const std::u16string& account : {user, std::u16string(u"nobody"), std::u16string(u"NOBODY"),
                 std::u16string(u"palisor-emu\\NoBody"), std::u16string(u"someone")})
            out += ErrorOf([&] { out += AccountMatchesSid(account, user) ? "yes " : "no "; });
        out += "\n" + ErrorOf([] { AccountNameForSid(u"S-1-5-21-1-2-3-4"); });
        return out;
    });
    const std::string sid = Narrow(user);
    std::string name = "nobody";
    if (geteuid() != 0)
        GTEST_SKIP() << "the account rows name the root-run test user nobody";
    const std::string refused = "portable recovery host must run as the exact non-elevated user";
    EXPECT_EQ(report, sid + " plain\n\n" + refused + "\n" + refused + "\n" + refused + "\n" + refused + "\n" +
            "portable recovery SID is invalid\n" + "PALISOR-EMU\\" + name + "\n" + "yes yes yes yes no \n" +
            "portable recovery account name is unavailable");
}

TEST(PortableRecoveryIdentity, RootIsLocalSystem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    platform::EmulatedTestRoot root;
    const ProcessIdentity self = CurrentProcessIdentity();
    EXPECT_EQ(self.userSidText, u"S-1-5-18");
    EXPECT_TRUE(self.localSystem);
    EXPECT_TRUE(IsLocalSystemSid(ParseSidText(u"S-1-5-18")));
    EXPECT_FALSE(IsLocalSystemSid(ParseSidText(u"S-1-5-32-544")));
}

TEST(ExactUserStorage, DescriptorText)
{
    platform::EmulatedTestRoot root;
    EXPECT_EQ(BuildExactUserSddl(u"S-1-22-1-65534", true),
        u"O:S-1-22-1-65534G:S-1-22-1-65534D:P(A;OICI;FA;;;S-1-22-1-65534)(A;OICI;FA;;;SY)");
    EXPECT_EQ(BuildExactUserSddl(u"S-1-22-1-65534", false),
        u"O:S-1-22-1-65534G:S-1-22-1-65534D:P(A;;FA;;;S-1-22-1-65534)(A;;FA;;;SY)");
    EXPECT_EQ(ErrorOf([] { BuildExactUserSddl(u"nobody", true); }), "portable exact-user storage: SID is invalid");
}

TEST(ExactUserStorage, DaclComparison)
{
    platform::EmulatedTestRoot root;
    const std::u16string user = u"S-1-22-1-65534";
    const DaclEntryView mine{user, kExactUserMask, 3, true};
    const DaclEntryView system{u"S-1-5-18", kExactUserMask, 3, true};
    struct Row {
        const char* name;
        std::u16string owner, group;
        bool isProtected;
        std::vector<DaclEntryView> entries;
        std::string error;
    };
    const std::string changed = "portable exact-user storage: owner, group, or protected DACL changed";
    const std::string maskOrFlags = "portable exact-user storage: DACL mask or flags changed";
    const std::vector<Row> rows = {
        {"exact", user, user, true, {mine, system}, ""},
        {"SYSTEM first", user, user, true, {system, mine}, ""},
        {"not protected", user, user, false, {mine, system}, changed},
        {"third entry", user, user, true, {mine, system, {u"S-1-5-32-544", kExactUserMask, 3, true}}, changed},
        {"one entry", user, user, true, {mine}, changed},
        {"owner Administrators", u"S-1-5-32-544", user, true, {mine, system}, changed},
        {"group Administrators", user, u"S-1-5-32-544", true, {mine, system}, changed},
        {"user twice", user, user, true, {mine, mine}, "portable exact-user storage: user ACE is duplicated"},
        {"SYSTEM twice", user, user, true, {system, system}, "portable exact-user storage: SYSTEM ACE is duplicated"},
        {"Everyone instead of SYSTEM", user, user, true, {mine, {u"S-1-1-0", kExactUserMask, 3, true}},
            "portable exact-user storage: DACL grants another principal"},
        {"denied entry", user, user, true, {mine, {u"S-1-5-18", kExactUserMask, 3, false}}, maskOrFlags},
        {"inherited entry", user, user, true, {mine, {u"S-1-5-18", kExactUserMask, 0x13, true}}, maskOrFlags},
        {"file flags on a folder", user, user, true, {{user, kExactUserMask, 0, true}, system}, maskOrFlags},
        {"narrower mask", user, user, true, {{user, 0x1200A9, 3, true}, system}, maskOrFlags},
        {"no SID", u"", user, true, {mine, system}, "portable exact-user storage: SID is invalid"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ErrorOf([&] { CheckExactUserDacl(user, row.owner, row.group, row.isProtected, kExactUserMask, 3, row.entries); }),
            row.error)
            << row.name;
    EXPECT_EQ(ErrorOf([&] { CheckExactUserDacl(user, user, user, true, 0, 3, {mine, system}); }), changed);
}

// The walk from the drive root: each row prepares the test user's profile (as that user) and names
// the known folder the shell reports.
TEST(ExactUserStorage, LocalAppDataWalk)
{
    struct Row {
        const char* name;
        std::function<void(PortableTestMachine&)> prepare;
        std::optional<std::u16string> knownFolder;  // nullopt: the backend's own
        bool unavailable;
        std::string error;
    };
    const std::string notFixed = "portable exact-user storage: LocalAppData is not on a fixed local volume";
    auto hostOf = [](PortableTestMachine& machine, const std::string& relative) { return machine.localAppDataHost() + relative; };
    const std::vector<Row> rows = {
        {"the user's own folder", {}, std::nullopt, false, ""},
        {"other case, slashes, trailing separator", {}, u"C:/USERS/nobody/appdata/LOCAL/", false, ""},
        {"unavailable", {}, std::nullopt, true, "portable exact-user storage: LocalAppData is unavailable"},
        {"UNC share", {}, u"\\\\server\\share\\Local", false, notFixed},
        {"\\\\?\\ form", {}, u"\\\\?\\C:\\Users\\nobody\\AppData\\Local", false, notFixed},
        {"bare drive root", {}, u"C:\\", false, notFixed},
        {"a link on the way",
            [&](PortableTestMachine& machine) {
                std::string appData = hostOf(machine, "");
                appData.resize(appData.rfind('/'));
                std::filesystem::rename(appData, appData + ".real");
                std::filesystem::create_directory_symlink(appData + ".real", appData);
            },
            std::nullopt, false, "reparse-point identity rejected"},
        {"a file as a component",
            [&](PortableTestMachine& machine) { std::ofstream(hostOf(machine, "/file.txt")) << "not a folder"; },
            u"C:\\Users\\nobody\\AppData\\Local\\file.txt\\x", false, "NtCreateFile relative open failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PortableTestMachine machine;
        if (geteuid() != 0 && row.knownFolder && row.knownFolder->find(u"nobody") != std::u16string::npos)
            continue;  // those rows name the root-run test user
        const std::string report = AsPortableTestUser([&] {
            if (row.prepare)
                row.prepare(machine);
            if (row.unavailable)
                machine.platform().setKnownFolder(platform::KnownFolder::LocalAppData, std::nullopt);
            else if (row.knownFolder)
                machine.platform().setKnownFolder(platform::KnownFolder::LocalAppData, *row.knownFolder);
            std::u16string final;
            const std::string error = ErrorOf([&] { OpenLocalAppDataRoot(&final); });
            return error.empty() ? "final " + Narrow(final) : error;
        });
        if (row.error.empty())
            EXPECT_EQ(report, "final " + Narrow(u"\\\\?\\" + *platform::EmulatedPlatform::localAppDataPathOf(testing::PortableTestUid())));
        else
            EXPECT_NE(report.find(row.error), std::string::npos) << report;
    }
}

// Objects made with the exact-user descriptor read back exactly; the host widening them afterwards
// (group bits, an extra POSIX ACL entry) and stored descriptors of other shapes are refused.
TEST(ExactUserStorage, CreatedObjectsReadBackExactly)
{
    PortableTestMachine machine;
    const std::u16string user = PortableTestUserSid();
    const std::string report = AsPortableTestUser([&] {
        std::string out;
        const SidBytes sid = SidFromString(user);
        OwnedHandle local = OpenLocalAppDataRoot();
        OwnedHandle folder = CreateExactUserDirectory(local.PeekOwnedHandle(), u"store", 0x00130087, 7, 0x21,
            pf::kAttributeHidden, sid, user);
        out += "folder " + ErrorOf([&] { ReadBackExactUserSecurity(folder.PeekOwnedHandle(), sid, true); }) + "\n";
        out += "folder as file " + ErrorOf([&] { ReadBackExactUserSecurity(folder.PeekOwnedHandle(), sid, false); }) + "\n";
        OwnedHandle file = CreateExactUserFile(folder.PeekOwnedHandle(), u"record.next", 0xC01F0080, 5, 0x62,
            pf::kAttributeHidden, sid, user);
        out += "file " + ErrorOf([&] { ReadBackExactUserSecurity(file.PeekOwnedHandle(), sid, false); }) + "\n";
        out += "file as folder " + ErrorOf([&] { ReadBackExactUserSecurity(file.PeekOwnedHandle(), sid, true); }) + "\n";
        out += "again " + ErrorOf([&] {
            CreateExactUserDirectory(local.PeekOwnedHandle(), u"store", 0x00130087, 7, 0x21, 2, sid, user);
        }) + "\n";
        out += "kept " + ErrorOf([&] { ReadBackExactUserSecurity(folder.PeekOwnedHandle(), sid, true); }) + "\n";
        out += "bad user " + ErrorOf([&] {
            CreateExactUserFile(folder.PeekOwnedHandle(), u"x", 0xC01F0080, 5, 0x62, 2, SidBytes{1, 2}, user);
        }) + "\n";

        const std::string host = machine.localAppDataHost() + "/store/record.next";
        chmod(host.c_str(), 0740);
        out += "group bits " + ErrorOf([&] { ReadBackExactUserSecurity(file.PeekOwnedHandle(), sid, false); }) + "\n";
        chmod(host.c_str(), 0700);
        out += "mode restored " + ErrorOf([&] { ReadBackExactUserSecurity(file.PeekOwnedHandle(), sid, false); }) + "\n";

        std::ofstream(machine.localAppDataHost() + "/store/plain.json") << "{}";
        OwnedHandle plain = OpenRelativeNtFile(folder.PeekOwnedHandle(), u"plain.json", 0x80120080, 5, 1, 0x60, 0x80);
        out += "plain " + ErrorOf([&] { ReadBackExactUserSecurity(plain.PeekOwnedHandle(), sid, false); });
        return out;
    });
    const std::string changed = "portable exact-user storage: owner, group, or protected DACL changed";
    EXPECT_EQ(report,
        "folder \nfolder as file portable exact-user storage: DACL mask or flags changed\nfile \n"
        "file as folder portable exact-user storage: DACL mask or flags changed\nagain NtCreateFile relative open failed\n"
        "kept \nbad user portable exact-user storage: atomic file user is invalid\ngroup bits " + changed +
            "\nmode restored \nplain " + changed);
}

// A POSIX ACL entry for another user beside the owner's widens an exact-user file as much as group
// bits do; the host's file system must keep the ACL for the case to mean anything.
TEST(ExactUserStorage, AnAclEntryForAnotherUserIsRefused)
{
    PortableTestMachine machine;
    const std::u16string user = PortableTestUserSid();
    const std::string unsupported = "unsupported";
    const std::string report = AsPortableTestUser([&]() -> std::string {
        const SidBytes sid = SidFromString(user);
        OwnedHandle local = OpenLocalAppDataRoot();
        OwnedHandle folder = CreateExactUserDirectory(local.PeekOwnedHandle(), u"store", 0x00130087, 7, 0x21,
            pf::kAttributeHidden, sid, user);
        OwnedHandle file = CreateExactUserFile(folder.PeekOwnedHandle(), u"record.next", 0xC01F0080, 5, 0x62,
            pf::kAttributeHidden, sid, user);
        const std::string host = machine.localAppDataHost() + "/store/record.next";

        // user:4242:r-- beside the owner, mask r--, group and other nothing.
        const std::uint32_t header = 2;
        std::string acl(reinterpret_cast<const char*>(&header), 4);
        auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
            acl.append(reinterpret_cast<const char*>(&tag), 2);
            acl.append(reinterpret_cast<const char*>(&perm), 2);
            acl.append(reinterpret_cast<const char*>(&id), 4);
        };
        entry(0x01, 7, 0xFFFFFFFF);
        entry(0x02, 4, 4242);
        entry(0x04, 0, 0xFFFFFFFF);
        entry(0x10, 4, 0xFFFFFFFF);
        entry(0x20, 0, 0xFFFFFFFF);
        if (setxattr(host.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
            return errno == ENOTSUP || errno == EOPNOTSUPP ? unsupported : "setxattr failed: " + std::to_string(errno);

        std::string out;
        std::string stored(acl.size() + 64, '\0');
        const ssize_t size = getxattr(host.c_str(), "system.posix_acl_access", stored.data(), stored.size());
        stored.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
        out += std::string("stored as written ") + (stored == acl ? "yes" : "no") + "\n";
        // The entry reaches the descriptor the helper reads, as an ACE of its own.
        const auto descriptor = platform::CurrentPlatform().getSecurityInfo(file.PeekOwnedHandle(), false);
        bool named = false;
        if (descriptor && descriptor->dacl)
            for (const auto& ace : *descriptor->dacl)
                named = named || (ace && ace->sid == "S-1-22-1-4242");
        out += std::string("named in the DACL ") + (named ? "yes" : "no") + "\n";
        out += "ACL entry " + ErrorOf([&] { ReadBackExactUserSecurity(file.PeekOwnedHandle(), sid, false); }) + "\n";

        removexattr(host.c_str(), "system.posix_acl_access");
        chmod(host.c_str(), 0700);
        out += "ACL removed " + ErrorOf([&] { ReadBackExactUserSecurity(file.PeekOwnedHandle(), sid, false); });
        return out;
    });
    if (report == unsupported)
        GTEST_SKIP() << "the file system under the test root refuses POSIX ACLs (system.posix_acl_access), so an "
                        "ACL entry cannot widen the file";
    EXPECT_EQ(report,
        "stored as written yes\nnamed in the DACL yes\n"
        "ACL entry portable exact-user storage: owner, group, or protected DACL changed\nACL removed ");
}

// Descriptors stored by root for an object of the user, read back by the user.
TEST(ExactUserStorage, StoredDescriptorsOfOtherShapes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "stored descriptors are root's to write";
    const std::string user = "S-1-22-1-65534";
    struct Row {
        const char* name;
        std::string sddl;
        std::string error;
    };
    const std::string prefix = "portable exact-user storage: ";
    const std::vector<Row> rows = {
        {"exact", "O:" + user + "G:" + user + "D:P(A;;FA;;;" + user + ")(A;;FA;;;SY)", ""},
        {"another owner", "O:BAG:" + user + "D:P(A;;FA;;;" + user + ")(A;;FA;;;SY)", prefix + "owner, group, or protected DACL changed"},
        {"inherits", "O:" + user + "G:" + user + "D:(A;;FA;;;" + user + ")(A;;FA;;;SY)", prefix + "owner, group, or protected DACL changed"},
        {"a third entry", "O:" + user + "G:" + user + "D:P(A;;FA;;;" + user + ")(A;;FA;;;SY)(A;;FR;;;BU)",
            prefix + "owner, group, or protected DACL changed"},
        {"a denied entry", "O:" + user + "G:" + user + "D:P(A;;FA;;;" + user + ")(D;;FA;;;SY)", prefix + "DACL mask or flags changed"},
        {"Everyone instead of SYSTEM", "O:" + user + "G:" + user + "D:P(A;;FA;;;" + user + ")(A;;FA;;;WD)",
            prefix + "DACL grants another principal"},
        {"a callback entry", "O:" + user + "G:" + user + "D:P(A;;FA;;;" + user + ")(XA;;FA;;;SY)",
            prefix + "DACL contains unsupported ACE type"},
    };
    for (const Row& row : rows) {
        PortableTestMachine machine;
        const std::string host = machine.localAppDataHost() + "/record.json";
        std::ofstream(host) << "{}";
        chown(host.c_str(), testing::PortableTestUid(), static_cast<gid_t>(-1));
        chmod(host.c_str(), 0600);
        machine.platform().setStoredFileSecurity(host, row.sddl);
        const std::string report = AsPortableTestUser([&] {
            OwnedHandle local = OpenLocalAppDataRoot();
            OwnedHandle file = OpenRelativeNtFile(local.PeekOwnedHandle(), u"record.json", 0x80120080, 5, 1, 0x60, 0x80);
            return ErrorOf([&] { ReadBackExactUserSecurity(file.PeekOwnedHandle(), SidFromString(PortableTestUserSid()), false); });
        });
        EXPECT_EQ(report, row.error) << row.name;
    }
}

}  // namespace
}  // namespace palisor::helper
