#include "install_helper/relaunch/authenticode_payload_verifier.h"

#include "install_helper/relaunch/testing/payload_fixture.h"
#include "install_helper/relaunch/windows_relaunch_error.h"

#include <filesystem>
#include <fstream>

namespace palisor::helper {
namespace {

using testing::ErrorText;

class PayloadVerifierTest : public testing::PayloadFixture {
protected:
    std::string VerifyFailure(const ExpectedPayloadIdentity& identity, std::u16string_view name = u"App")
    {
        AuthenticodeWindowsPayloadVerifier verifier(identity);
        OwnedHandle apps = OpenApps();
        return ErrorText([&] { verifier.Verify(apps.PeekOwnedHandle(), name); });
    }
};

TEST_F(PayloadVerifierTest, TheAuthorizedPayloadVerifiesAndStaysOpen)
{
    AuthenticodeWindowsPayloadVerifier verifier(expected);
    OwnedHandle apps = OpenApps();
    const std::size_t before = root.platform().openHandleCount();
    const ExpectedPayloadIdentity observed = verifier.Verify(apps.PeekOwnedHandle(), u"App");
    EXPECT_TRUE(observed.Equals(expected));
    // bin, bin\app.exe, lib, readme.txt, the root, and the executable's own handle.
    EXPECT_EQ(verifier.RetainedHandleCount(), 6u);
    EXPECT_EQ(root.platform().openHandleCount(), before + 6);

    // A second success replaces the set; a failure keeps the last good one.
    verifier.Verify(apps.PeekOwnedHandle(), u"App");
    EXPECT_EQ(root.platform().openHandleCount(), before + 6);
    std::filesystem::rename(root.host("apps/App/readme.txt"), root.host("apps/App/readme.old"));
    EXPECT_EQ(ErrorText([&] { verifier.Verify(apps.PeekOwnedHandle(), u"App"); }), "helper payload seal mismatch");
    EXPECT_EQ(verifier.RetainedHandleCount(), 6u);
    EXPECT_EQ(root.platform().openHandleCount(), before + 6);
    verifier.ReleaseHandles();
    EXPECT_EQ(root.platform().openHandleCount(), before);
}

TEST_F(PayloadVerifierTest, AByteCopyInAnotherFolderVerifies)
{
    std::filesystem::copy(root.host("apps/App"), root.host("apps/Copy"), std::filesystem::copy_options::recursive);
    AuthenticodeWindowsPayloadVerifier verifier(expected);
    OwnedHandle apps = OpenApps();
    EXPECT_TRUE(verifier.Verify(apps.PeekOwnedHandle(), u"Copy").Equals(expected));
}

TEST_F(PayloadVerifierTest, WrongSignerPathOrContentIsRefused)
{
    struct Row {
        const char* name;
        std::function<void(ExpectedPayloadIdentity&)> change;
        std::string message;
    };
    const std::string executable = "the application build 7";
    const std::vector<Row> rows{
        {"publisher in other letter case", [&](auto&) { Sign(executable, "ZOTA university"); },
            "payload Authenticode identity mismatch"},
        {"unsigned executable with the right digest",
            [&](auto&) { std::filesystem::remove(root.platform().signatureEntryPath(executable)); },
            "payload Authenticode identity mismatch"},
        {"expected publisher differs", [](auto& e) { e.authenticodePublisher = "ZOTA"; },
            "payload Authenticode identity mismatch"},
        {"path with a colon", [](auto& e) { e.executableRelativePath = u"bin\\app.exe:stream"; },
            "stage provenance path rejected"},
        {"trailing dot", [](auto& e) { e.executableRelativePath = u"bin\\app.exe."; }, "stage provenance path rejected"},
        {"trailing space", [](auto& e) { e.executableRelativePath = u"bin \\app.exe"; }, "stage provenance path rejected"},
        {"parent component", [](auto& e) { e.executableRelativePath = u"..\\App\\bin\\app.exe"; },
            "stage provenance path rejected"},
        {"leading separator", [](auto& e) { e.executableRelativePath = u"\\bin\\app.exe"; },
            "stage provenance path rejected"},
        {"empty path", [](auto& e) { e.executableRelativePath.clear(); }, "invalid payload UTF-16"},
        {"a folder of the payload", [](auto& e) { e.executableRelativePath = u"lib"; },
            "signed executable missing from payload seal"},
        {"a changed file", [&](auto&) { root.writeFile("apps/App/readme.txt", "read me!"); },
            "helper payload seal mismatch"},
        {"an added empty folder", [&](auto&) { root.makeFolder("apps/App/new"); }, "helper payload seal mismatch"},
        {"another executable digest expected", [](auto& e) { e.executableSha256 = std::string(64, '0'); },
            "payload package/provenance identity mismatch"},
        {"another provenance", [](auto& e) { e.packageId = "palisor.other"; }, "helper payload seal mismatch"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectedPayloadIdentity identity = expected;
        row.change(identity);
        EXPECT_EQ(VerifyFailure(identity), row.message);
        // Put the tree and the signature back for the next row.
        root.writeFile("apps/App/readme.txt", "read me");
        std::filesystem::remove_all(root.host("apps/App/new"));
        Sign(executable);
    }
    EXPECT_EQ(VerifyFailure(expected), "");
}

TEST(PayloadHelpers, PathRuleAndConversions)
{
    for (const char* good : {"app.exe", "bin/app.exe", "a b/c.d/e"})
        EXPECT_EQ(ErrorText([&] { CheckExecutableRelativePath(good); }), "") << good;
    const std::vector<std::string_view> bad{
        "", "/a", "a/", "a//b", "./a", "a/../b", "a./b", "a /b", "a\\b", "c:a", std::string_view("a\0b", 3)};
    for (std::string_view path : bad)
        EXPECT_EQ(ErrorText([&] { CheckExecutableRelativePath(path); }), "stage provenance path rejected") << path;
    EXPECT_EQ(PayloadUtf8ToWide("bin/\xe4\xb8\xad.exe"), u"bin/\u4e2d.exe");
    EXPECT_EQ(ErrorText([] { PayloadUtf8ToWide("\xff"); }), "invalid payload UTF-8");
    EXPECT_EQ(ErrorText([] { PayloadUtf8ToWide(""); }), "invalid payload UTF-8");
    EXPECT_EQ(ErrorText([] { PayloadWideToUtf8(std::u16string(1, char16_t(0xD800))); }), "invalid payload UTF-16");
    EXPECT_EQ(PayloadWideToUtf8(u"\u4e2d"), "\xe4\xb8\xad");
}

}  // namespace
}  // namespace palisor::helper
