#include "install_helper/files/relative_file_operations.h"

#include "install_helper/files/journal_utf.h"
#include "install_helper/files/testing/expect_journal_error.h"
#include "install_helper/files/transaction_journal_error.h"
#include "install_helper/platform/emulated/emulated_test_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <vector>

namespace palisor::helper {
namespace {

namespace pf = platform::file;
using platform::EmulatedTestRoot;

constexpr std::uint32_t kReadDelete = 0x80110000;  // GENERIC_READ | DELETE | SYNCHRONIZE

class RelativeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.makeFolder("App/bin");
        root.writeFile("App/bin/app.exe", "payload");
        root.writeFile("App/readme.txt", "0123456789");
        OwnedHandle opened(root.platform().createFile(u"C:\\App", 0x80000000, 7, pf::kOpenExisting,
            pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
        ASSERT_TRUE(opened.IsValidHandle());
        app = std::move(opened);
    }

    OwnedHandle open(std::u16string_view path, std::uint32_t accessMask = 0x80100000, std::uint32_t options = 0x20)
    {
        return OpenRelativeNtFile(app.PeekOwnedHandle(), path, accessMask, 7, pf::kNtFileOpen, options, 0x80);
    }

    EmulatedTestRoot root;
    OwnedHandle app;
};

using Expected = testing::ExpectedJournalError;
using testing::ExpectJournalError;

TEST_F(RelativeFiles, RefusesLinksAndHardLinksAtEveryComponentAndLeaksNoHandle)
{
    const std::string appHost = root.host("App");
    ASSERT_EQ(symlink((appHost + "/bin").c_str(), (appHost + "/binlink").c_str()), 0);
    ASSERT_EQ(symlink((appHost + "/bin/app.exe").c_str(), (appHost + "/bin/applink.exe").c_str()), 0);
    root.writeFile("App/bin/twice.dll", "x");
    ASSERT_EQ(link((appHost + "/bin/twice.dll").c_str(), (appHost + "/twice-again.dll").c_str()), 0);
    const std::size_t before = root.platform().openHandleCount();

    struct Case {
        std::u16string path;
        const char* message;  // nullptr: opens
    };
    const std::vector<Case> cases = {
        {u"bin\\app.exe", nullptr},
        {u"BIN/APP.EXE", nullptr},
        {u"binlink\\app.exe", "reparse-point identity rejected"},
        {u"binlink", "reparse-point identity rejected"},
        {u"bin\\applink.exe", "reparse-point identity rejected"},
        {u"bin\\twice.dll", "hard-linked mutation object rejected"},
        {u"twice-again.dll", "hard-linked mutation object rejected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        if (!c.message) {
            EXPECT_TRUE(open(c.path).IsValidHandle());
        } else {
            ExpectJournalError([&] { open(c.path); }, {JournalErrorKind::UnsafeObject, c.message});
        }
        EXPECT_EQ(root.platform().openHandleCount(), before);
    }
}

TEST_F(RelativeFiles, RejectsBadComponentsBeforeOpeningAnything)
{
    const char* component = "alternateDataStreamRejected: expected one Windows path component";
    const std::vector<std::pair<std::u16string, Expected>> cases = {
        {u"bin\\\\app.exe", {JournalErrorKind::Invalid, component}},
        {u"bin\\", {JournalErrorKind::Invalid, component}},
        {u".\\bin", {JournalErrorKind::Invalid, component}},
        {u"bin\\..\\readme.txt", {JournalErrorKind::Invalid, component}},
        {u"bin\\app.exe ", {JournalErrorKind::Invalid, component}},
        {u"bin\\a*b", {JournalErrorKind::Invalid, component}},
        {u"readme.txt:stream", {JournalErrorKind::Io, "relative authority path rejected"}},
        {u"C:\\App\\readme.txt", {JournalErrorKind::Io, "relative authority path rejected"}},
        {u"\\readme.txt", {JournalErrorKind::Io, "relative authority path rejected"}},
        {u"", {JournalErrorKind::Io, "relative authority path rejected"}},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        ExpectJournalError([&] { open(path); }, expected);
    }
    EXPECT_EQ(root.platform().getLastError(), 123u);
}

TEST_F(RelativeFiles, ExistenceAnswersFalseOnlyForMissingNames)
{
    const std::string appHost = root.host("App");
    ASSERT_EQ(symlink((appHost + "/readme.txt").c_str(), (appHost + "/readme-link.txt").c_str()), 0);
    EXPECT_TRUE(RelativeFileExists(app.PeekOwnedHandle(), u"readme.txt"));
    EXPECT_FALSE(RelativeFileExists(app.PeekOwnedHandle(), u"missing.txt"));
    EXPECT_FALSE(RelativeFileExists(app.PeekOwnedHandle(), u"missing\\readme.txt"));
    ExpectJournalError([&] { RelativeFileExists(app.PeekOwnedHandle(), u"readme-link.txt"); },
        {JournalErrorKind::UnsafeObject, "reparse-point identity rejected"});
}

TEST_F(RelativeFiles, BoundedReadAcceptsTheLimitAndRefusesOneByteMore)
{
    EXPECT_EQ(ReadBoundedRelativeFile(app.PeekOwnedHandle(), u"readme.txt", 10), "0123456789");
    ExpectJournalError([&] { ReadBoundedRelativeFile(app.PeekOwnedHandle(), u"readme.txt", 9); },
        {JournalErrorKind::Invalid, "relative file exceeds size limit"});
}

TEST_F(RelativeFiles, IdentityTellsAReplacedFileFromTheOriginal)
{
    const FileIdentity original = QueryMutationObjectIdentity(open(u"readme.txt").PeekOwnedHandle());
    EXPECT_TRUE(original.Equals(QueryMutationObjectIdentity(open(u"readme.txt").PeekOwnedHandle())));
    // Same name, same content: only the identity tells them apart (inodes are reused at once).
    ASSERT_EQ(unlink(root.host("App/readme.txt").c_str()), 0);
    root.writeFile("App/readme.txt", "0123456789");
    const FileIdentity replaced = QueryMutationObjectIdentity(open(u"readme.txt").PeekOwnedHandle());
    EXPECT_FALSE(original.Equals(replaced));
    EXPECT_EQ(replaced.numberOfLinks, 1u);
}

TEST_F(RelativeFiles, RenameByHandleMovesTheObjectAndHonoursReplace)
{
    OwnedHandle bin = open(u"bin", 0x00100081, 0x21);
    OwnedHandle readme = open(u"readme.txt", kReadDelete);
    RenameByHandle(readme.PeekOwnedHandle(), bin.PeekOwnedHandle(), u"moved.txt", false);
    EXPECT_EQ(ReadBoundedRelativeFile(app.PeekOwnedHandle(), u"bin\\moved.txt", 100), "0123456789");

    ExpectJournalError([&] { RenameByHandle(readme.PeekOwnedHandle(), bin.PeekOwnedHandle(), u"app.exe", false); },
        {JournalErrorKind::Io, "handle-relative rename failed"});
    RenameByHandle(readme.PeekOwnedHandle(), bin.PeekOwnedHandle(), u"app.exe", true);
    EXPECT_EQ(ReadBoundedRelativeFile(app.PeekOwnedHandle(), u"bin\\app.exe", 100), "0123456789");
}

TEST_F(RelativeFiles, RenameRetriesOnlyTransientDenialsWithTheFixedWaits)
{
    std::vector<std::uint32_t> sleeps;
    root.platform().setSleep([&](std::uint32_t ms) { sleeps.push_back(ms); });
    OwnedHandle readme = open(u"readme.txt", kReadDelete);

    root.platform().setRenameFault([](std::uint32_t) { return platform::kStatusAccessDenied; });
    ExpectJournalError([&] { RenameByHandle(readme.PeekOwnedHandle(), app.PeekOwnedHandle(), u"x.txt", false); },
        {JournalErrorKind::Io, "handle-relative rename extended fallback failed"});
    EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{100, 200, 400, 800, 1000, 1000, 1000}));
    EXPECT_EQ(root.platform().getLastError(), 5u);

    sleeps.clear();
    root.platform().setRenameFault([](std::uint32_t) { return platform::kStatusSharingViolation; });
    ExpectJournalError([&] { RenameByHandle(readme.PeekOwnedHandle(), app.PeekOwnedHandle(), u"x.txt", false); },
        {JournalErrorKind::Busy, "handle-relative rename failed"});
    EXPECT_TRUE(sleeps.empty());

    // Denied twice, then the classic form succeeds.
    int calls = 0;
    root.platform().setRenameFault([&](std::uint32_t) -> std::optional<platform::NtStatus> {
        return ++calls <= 4 ? std::optional(platform::kStatusAccessDenied) : std::nullopt;
    });
    RenameByHandle(readme.PeekOwnedHandle(), app.PeekOwnedHandle(), u"x.txt", false);
    EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{100, 200}));
    EXPECT_TRUE(RelativeFileExists(app.PeekOwnedHandle(), u"x.txt"));
}

TEST_F(RelativeFiles, DeleteByHandleRemovesTheObjectWhateverItsNameIsNow)
{
    OwnedHandle readme = open(u"readme.txt", kReadDelete);
    ASSERT_EQ(rename(root.host("App/readme.txt").c_str(), root.host("App/renamed.txt").c_str()), 0);
    DeleteByExactHandle(readme.PeekOwnedHandle());
    EXPECT_FALSE(RelativeFileExists(app.PeekOwnedHandle(), u"renamed.txt"));
    EXPECT_TRUE(RelativeFileExists(app.PeekOwnedHandle(), u"bin\\app.exe"));

    OwnedHandle withoutDelete = open(u"bin\\app.exe");
    ExpectJournalError([&] { DeleteByExactHandle(withoutDelete.PeekOwnedHandle()); },
        {JournalErrorKind::Io, "exact handle deletion failed"});
}

TEST_F(RelativeFiles, FlushesTolerateFoldersAndReachTheVolume)
{
    FlushContainingDirectory(app.PeekOwnedHandle());
    VolumeDurabilityBarrier(app.PeekOwnedHandle());
    ExpectJournalError([] { VolumeDurabilityBarrier(platform::kInvalidHandleValue); },
        {JournalErrorKind::Io, "volume durability barrier directory is invalid"});
}

TEST(FileIds, FormatAndParseRoundTripInEitherCase)
{
    std::array<std::uint8_t, 16> id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::string text = FormatFileId(id);
    EXPECT_EQ(text, "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    std::string upper = text;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(ParseJournalFileId(upper), id);
    for (const std::string& bad : std::vector<std::string>{text.substr(1), text + "0", text.substr(1) + "g"})
        ExpectJournalError([&] { ParseJournalFileId(bad); }, {JournalErrorKind::Invalid, "invalid journal file ID"});
}

TEST(JournalUtf, RefusesEmptyAndIllFormedTexts)
{
    EXPECT_EQ(DecodeUtf8Strict("C:\\\xE6\xA0\xA1"), u"C:\\\u6821");
    EXPECT_EQ(EncodeUtf8Strict(u"C:\\\u6821"), "C:\\\xE6\xA0\xA1");
    ExpectJournalError([] { DecodeUtf8Strict(""); }, {JournalErrorKind::Invalid, "invalid journal UTF-8"});
    ExpectJournalError([] { DecodeUtf8Strict("\xC0\xAF"); }, {JournalErrorKind::Invalid, "invalid journal UTF-8"});
    ExpectJournalError([] { EncodeUtf8Strict(u""); }, {JournalErrorKind::Invalid, "invalid Windows Unicode path"});
    ExpectJournalError([] { EncodeUtf8Strict(std::u16string(1, u'\xD800')); },
        {JournalErrorKind::Invalid, "invalid Windows Unicode path"});
}

}  // namespace
}  // namespace palisor::helper
