// The uninstall record lookup on the emulated registry: which records bind a folder in caller and
// protected mode, the value rules and the order of the candidates.

#include "install_helper/relaunch/installed_application_lookup.h"

#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/trust/protected_endpoint_registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

namespace palisor::helper {
namespace {

namespace pa = platform::access;
using platform::RegistryHive;

constexpr char kPackage[] = "zota.qx";
constexpr char16_t kFolder[] = u"C:\\Program Files\\ZOTA QX";
constexpr char kProtected[] = "O:SYG:SYD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;BU)";
constexpr std::uint32_t kTestUid = 65534;

std::string UserSid()
{
    return "S-1-22-1-" + std::to_string(kTestUid);
}

std::string Binding(const std::string& view, const std::string& key, const std::string& folder, const std::string& package)
{
    std::string text = "palisor-uninstall-record-v1";
    for (const std::string* part : {&view, &key, &folder, &package})
        text += std::to_string(part->size()) + ":" + *part;
    return text;
}

class InstalledApplicationLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "registry descriptors of other owners need root";
    }

    // A record below the Uninstall key of `view` (0 or KEY_WOW64_32KEY) with the given descriptor.
    void AddRecord(std::u16string_view name, std::u16string_view location, std::u16string_view package,
        const std::string& sddl = kProtected, std::uint32_t view = 0, std::uint32_t locationType = platform::registry::kRegSz)
    {
        auto& os = root.platform();
        std::u16string path = std::u16string(kUninstallKeyPath) + u"\\" + std::u16string(name);
        PlatformHandle key = platform::kInvalidHandleValue;
        std::uint32_t disposition = 0;
        ASSERT_EQ(os.regCreateKeyEx(RegistryHive::LocalMachine, path, 0, pa::kKeyRead | pa::kKeySetValue | view, {}, key,
                      disposition),
            0);
        SetString(key, u"InstallLocation", location, locationType);
        SetString(key, u"PalisorPackageId", package, platform::registry::kRegSz);
        os.regCloseKey(key);
        root.platform().setRegistryKeySecurity(RegistryHive::LocalMachine, path, sddl, view);
    }

    void SetString(PlatformHandle key, std::u16string_view name, std::u16string_view text, std::uint32_t type)
    {
        std::u16string data(text);
        data.push_back(u'\0');
        std::string bytes(data.size() * 2, '\0');
        std::memcpy(bytes.data(), data.data(), bytes.size());
        ASSERT_EQ(root.platform().regSetValueEx(key, name, type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<std::uint32_t>(bytes.size())),
            0);
    }

    std::optional<std::string> Protected(std::u16string_view folder = kFolder, std::string_view package = kPackage)
    {
        return FindProtectedUninstallRecord(folder, package);
    }

    platform::EmulatedTestRoot root;
};

TEST_F(InstalledApplicationLookupTest, MatchesTheFolderByItsComparisonKeyAndThePackageIgnoringCase)
{
    const std::string folder = "c:\\program files\\zota qx";
    struct Row {
        std::u16string location;
        std::u16string package;
        std::uint32_t type;
        bool matches;
    } rows[] = {
        {u"C:\\Program Files\\ZOTA QX", u"zota.qx", platform::registry::kRegSz, true},
        {u"c:/program files/zota qx", u"zota.qx", platform::registry::kRegSz, true},
        {u"C:\\Program Files\\ZOTA QX\\", u"ZOTA.QX", platform::registry::kRegSz, true},
        {u"C:\\Program Files\\ZOTA QX", u"zota.qx", platform::registry::kRegExpandSz, false},
        {u"C:\\Program Files\\ZOTA QX2", u"zota.qx", platform::registry::kRegSz, false},
        {u"C:\\Program Files\\ZOTA QX", u"zota.qx2", platform::registry::kRegSz, false},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(index);
        const std::u16string name = u"Record" + std::u16string(1, static_cast<char16_t>(u'0' + index++));
        AddRecord(name, row.location, row.package, kProtected, 0, row.type);
        const std::optional<std::string> found = Protected();
        if (row.matches) {
            ASSERT_TRUE(found);
            // The key name comes back as the emulated registry stores it (folded).
            EXPECT_EQ(*found, Binding("64", "record" + std::to_string(index - 1), folder, kPackage));
        } else {
            EXPECT_FALSE(found);
        }
        std::error_code ignored;
        std::filesystem::remove_all(root.root() + "/.platform/registry/HKLM/k_software/k_microsoft", ignored);
    }
    // The package text in the binding is the caller's, not the record's.
    AddRecord(u"Upper", kFolder, u"ZOTA.QX");
    EXPECT_EQ(Protected(kFolder, "Zota.Qx"), Binding("64", "upper", folder, "Zota.Qx"));
}

TEST_F(InstalledApplicationLookupTest, ProtectedModeSkipsKeysAUserCouldHaveWritten)
{
    const std::string user = UserSid();
    struct Row {
        std::string sddl;
        bool accepted;
    } rows[] = {
        {kProtected, true},
        {"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464G:SYD:P(A;;KA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)(A;;KR;;;SY)", true},
        {"O:" + user + "G:SYD:P(A;;KA;;;SY)(A;;KR;;;" + user + ")", false},  // owned by the user
        {"O:SYG:SYD:(A;;KA;;;SY)(A;;KA;;;BA)", false},                        // DACL not protected
        {"O:SYG:SYD:P(A;;KA;;;SY)(A;;0x2;;;" + user + ")", false},            // user may set values
        {"O:SYG:SYD:P(A;;KA;;;SY)(A;;GW;;;" + user + ")", false},             // generic write maps to it
        {"O:SYG:SYD:P(D;;KA;;;WD)", false},                                   // only denials
        {"O:SYG:SYD:P(A;;KR;;;SY)", false},                                   // nobody may write
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sddl);
        AddRecord(u"Row" + std::u16string(1, static_cast<char16_t>(u'a' + index++)), kFolder, u"zota.qx", row.sddl);
        EXPECT_EQ(Protected().has_value(), row.accepted);
        std::error_code ignored;
        std::filesystem::remove_all(root.root() + "/.platform/registry/HKLM/k_software/k_microsoft", ignored);
    }
}

TEST_F(InstalledApplicationLookupTest, CallerModeSkipsKeysTheCallerMayWrite)
{
    testing::ChildProcess caller({}, kTestUid);
    auto& os = root.platform();
    OwnedHandle process(os.openProcess(pa::kProcessQueryLimitedInformation, static_cast<std::uint32_t>(caller.pid())));
    ASSERT_TRUE(process.IsValidHandle());

    AddRecord(u"Writable", kFolder, u"zota.qx", "O:SYG:SYD:P(A;;KA;;;SY)(A;;KRKW;;;" + UserSid() + ")");
    EXPECT_FALSE(FindUninstallRecordDefault(kFolder, kPackage, process.PeekOwnedHandle()));
    // Without a caller, caller mode finds nothing at all.
    EXPECT_FALSE(FindUninstallRecordDefault(kFolder, kPackage, platform::kInvalidHandleValue));

    AddRecord(u"Readable", kFolder, u"zota.qx", kProtected);
    EXPECT_EQ(FindUninstallRecordDefault(kFolder, kPackage, process.PeekOwnedHandle()),
        Binding("64", "readable", "c:\\program files\\zota qx", kPackage));
}

TEST_F(InstalledApplicationLookupTest, TheSmallestCandidateWinsWhateverTheViewOrder)
{
    EXPECT_FALSE(Protected()) << "no Uninstall key at all";
    AddRecord(u"Same", kFolder, u"zota.qx", kProtected, 0);
    AddRecord(u"Same", kFolder, u"zota.qx", kProtected, pa::kKeyWow6432Key);
    AddRecord(u"Zeta", kFolder, u"zota.qx", kProtected, 0);
    EXPECT_EQ(Protected(), Binding("32", "same", "c:\\program files\\zota qx", kPackage));
    // Relative folders and empty packages are never looked up.
    EXPECT_FALSE(Protected(u"Program Files\\ZOTA QX"));
    EXPECT_FALSE(Protected(kFolder, ""));
}

TEST_F(InstalledApplicationLookupTest, StringValuesFollowTheirRules)
{
    auto& os = root.platform();
    PlatformHandle key = platform::kInvalidHandleValue;
    std::uint32_t disposition = 0;
    ASSERT_EQ(os.regCreateKeyEx(RegistryHive::LocalMachine, u"SOFTWARE\\Values", 0, pa::kKeyRead | pa::kKeySetValue, {},
                  key, disposition),
        0);
    const EndpointKey closer(key);
    auto put = [&](std::u16string_view name, std::uint32_t type, std::string bytes) {
        ASSERT_EQ(os.regSetValueEx(key, name, type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<std::uint32_t>(bytes.size())),
            0);
    };
    put(u"Good", platform::registry::kRegSz, std::string("a\0b\0\0\0", 6));
    put(u"NoNul", platform::registry::kRegSz, std::string("a\0b\0", 4));
    put(u"InnerNul", platform::registry::kRegSz, std::string("a\0\0\0b\0\0\0", 8));
    put(u"Odd", platform::registry::kRegSz, std::string("a\0\0", 3));
    put(u"Binary", platform::registry::kRegBinary, std::string("a\0\0\0", 4));
    put(u"Large", platform::registry::kRegSz, std::string(65538, '\0'));
    EXPECT_EQ(QueryRegistryStringValue(key, u"Good"), std::u16string(u"ab"));
    for (std::u16string_view name : {u"NoNul", u"InnerNul", u"Odd", u"Binary", u"Large", u"Missing", u""})
        EXPECT_FALSE(QueryRegistryStringValue(key, name)) << std::string(name.begin(), name.end());
}

}  // namespace
}  // namespace palisor::helper
