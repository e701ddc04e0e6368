#include "install_helper/relaunch/verified_relauncher.h"

#include "install_helper/entry/helper_event_log.h"
#include "install_helper/relaunch/testing/payload_fixture.h"
#include "install_helper/relaunch/windows_process_launcher.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace palisor::helper {
namespace {

using testing::ErrorText;

class RecordingLauncher final : public WindowsProcessLauncher {
public:
    void Launch(std::u16string_view path) override { launched.emplace_back(path); }
    std::vector<std::u16string> launched;
};

// Answers what it was told to, without looking at the folder.
class FixedVerifier final : public WindowsInstallPayloadVerifier {
public:
    explicit FixedVerifier(ExpectedPayloadIdentity answer) : m_answer(std::move(answer)) {}
    ExpectedPayloadIdentity Verify(PlatformHandle, std::u16string_view) override { return m_answer; }
    void ReleaseHandles() override {}

private:
    ExpectedPayloadIdentity m_answer;
};

class RelaunchTest : public testing::PayloadFixture {
protected:
    std::size_t RelaunchEvents()
    {
        std::size_t count = 0;
        for (const auto& event : root.platform().recordedEvents())
            count += event.eventId == 1016;
        return count;
    }
    std::string RelaunchFailure(std::u16string_view folder, WindowsInstallPayloadVerifier* verifier = nullptr)
    {
        AuthenticodeWindowsPayloadVerifier real(expected);
        VerifiedRelauncher relauncher(expected, verifier ? *verifier : real, launcher);
        return ErrorText([&] { relauncher.Relaunch(folder); });
    }

    RecordingLauncher launcher;
};

TEST_F(RelaunchTest, TheVerifiedExecutableIsLaunchedByItsFinalPath)
{
    root.makeFolder("apps/x");
    EXPECT_EQ(RelaunchFailure(u"C:\\apps\\x\\..\\.\\App"), "");
    EXPECT_EQ(launcher.launched, std::vector<std::u16string>{u"\\\\?\\C:\\apps\\App\\bin\\app.exe"});
    EXPECT_EQ(RelaunchEvents(), 1u);
}

TEST_F(RelaunchTest, NothingIsLaunchedAfterAFailure)
{
    root.writeFile("plain.txt", "not a folder");
    std::filesystem::create_directory_symlink(root.host("apps"), root.host("link"));
    ExpectedPayloadIdentity other = expected;
    other.executableSha256 = std::string(64, '1');
    FixedVerifier mismatching(other);
    FixedVerifier agreeing(expected);
    struct Row {
        const char* name;
        std::function<void()> change;
        std::u16string folder;
        WindowsInstallPayloadVerifier* verifier;
        std::string message;
    };
    const std::string executable = "the application build 7";
    const std::vector<Row> rows{
        {"relative path", [] {}, u"App", nullptr, "absolute"},
        {"missing parent", [] {}, u"C:\\missing\\App", nullptr, "application parent unavailable"},
        {"parent is a plain file", [] {}, u"C:\\plain.txt\\App", nullptr, "application parent is not authoritative"},
        {"parent is a link", [] {}, u"C:\\link\\App", nullptr, "reparse-point identity rejected"},
        {"verifier sees another payload", [] {}, u"C:\\apps\\App", &mismatching, "activated payload identity mismatch"},
        {"same bytes, now signed by another signer", [&] { Sign(executable, "Other Publisher"); }, u"C:\\apps\\App",
            nullptr, "payload Authenticode identity mismatch"},
        {"replaced by a copy signed by another signer",
            [&] {
                std::filesystem::remove(root.host("apps/App/bin/app.exe"));
                root.writeFile("apps/App/bin/app.exe", "the application build 8", 0755);
                Sign("the application build 8", "Other Publisher");
            },
            u"C:\\apps\\App", nullptr, "helper payload seal mismatch"},
        {"unsigned once the verifier agreed",
            [&] { std::filesystem::remove(root.platform().signatureEntryPath(executable)); }, u"C:\\apps\\App",
            &agreeing, "executable Authenticode proof mismatch"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        const std::string failure = RelaunchFailure(row.folder, row.verifier);
        EXPECT_NE(failure.find(row.message), std::string::npos) << failure;
        EXPECT_TRUE(launcher.launched.empty());
        EXPECT_EQ(RelaunchEvents(), 0u);
        root.writeFile("apps/App/bin/app.exe", executable, 0755);
        Sign(executable);
    }
}

TEST(CallerTokenLauncher, RefusesWhatItCannotStartAsTheCaller)
{
    platform::EmulatedTestRoot root;
    EXPECT_EQ(ErrorText([] { CallerTokenWindowsLauncher launcher(platform::kNullHandle); }),
        "caller process token source is unavailable");
    ASSERT_EQ(root.platform().recordedEvents().size(), 1u);
    EXPECT_EQ(root.platform().recordedEvents()[0].eventId, 1038u);
    EXPECT_EQ(ErrorText([] { CallerTokenWindowsLauncher launcher(0x7777); }), "caller process token cannot be opened");
    CallerTokenWindowsLauncher launcher(platform::CurrentPlatform().currentProcess());
    for (std::u16string_view path : {u"bin\\app.exe", u"C:\\apps\\", u""})
        EXPECT_EQ(ErrorText([&] { launcher.Launch(path); }), "caller-token relaunch path is invalid");
    EXPECT_EQ(ErrorText([&] { launcher.Launch(u"C:\\apps\\missing.exe"); }), "caller-token process relaunch failed");
    CreateProcessWindowsLauncher plain;
    EXPECT_EQ(ErrorText([&] { plain.Launch(u"C:\\apps\\missing.exe"); }), "CreateProcessW verified relaunch failed");
}

// The relaunch with real processes: the probe reports who it runs as, where and with what.
class LaunchedProbeTest : public testing::PayloadFixture {
protected:
    static constexpr uid_t kTestUid = 65534;  // nobody

    void SetUp() override
    {
        PayloadFixture::SetUp();
        if (IsSkipped())
            return;
        std::ifstream in(std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_launch_report_probe", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        probe = bytes.str();
        ASSERT_FALSE(probe.empty());
        std::filesystem::remove_all(root.host("apps/App"));
        Install("apps/App", probe);
        root.makeFolder("reports", 0777);
        report = root.host("reports/report.txt");
        root.writeFile("apps/App/bin/report_path.txt", report + "\n");
        expected = ExpectedFor("apps/App", u"App");
        setenv("QUENLO_HELPER_ONLY_VARIABLE", "helper secret", 1);
    }
    void TearDown() override
    {
        unsetenv("QUENLO_HELPER_ONLY_VARIABLE");
        if (caller > 0) {
            kill(caller, SIGKILL);
            waitpid(caller, nullptr, 0);
        }
    }

    // A process of the test uid standing for the application that asked for the update.
    pid_t StartCaller()
    {
        const pid_t pid = fork();
        if (pid == 0) {
            if (setgroups(0, nullptr) != 0 || setresgid(kTestUid, kTestUid, kTestUid) != 0 ||
                setresuid(kTestUid, kTestUid, kTestUid) != 0)
                _exit(1);
            pause();
            _exit(0);
        }
        // Its credentials are read from /proc: wait until it has dropped them.
        for (int i = 0; i < 500; ++i) {
            struct stat st {};
            if (stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == kTestUid)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pid;
    }

    std::vector<std::string> Report()
    {
        for (int i = 0; i < 1000 && !std::filesystem::exists(report); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> lines;
        std::ifstream in(report);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::string probe;
    std::string report;
    pid_t caller = -1;
};

TEST_F(LaunchedProbeTest, TheCallerTokenLaunchRunsAsTheCallerInItsOwnFolderWithItsOwnEnvironment)
{
    caller = StartCaller();
    OwnedHandle process(platform::CurrentPlatform().openProcess(0x1000, static_cast<std::uint32_t>(caller)));
    ASSERT_TRUE(process.IsValidHandle());
    CallerTokenWindowsLauncher launcher(process.PeekOwnedHandle());
    AuthenticodeWindowsPayloadVerifier verifier(expected);
    VerifiedRelauncher relauncher(expected, verifier, launcher);
    relauncher.Relaunch(u"C:\\apps\\App");
    EXPECT_EQ(Report(), (std::vector<std::string>{"uid 65534", "gid 65534", "groups 65534",
                            "cwd " + root.host("apps/App/bin"), "arg \"\\\\?\\C:\\apps\\App\\bin\\app.exe\"",
                            "env HOME=/nonexistent", "env LOGNAME=nobody", "env PATH=/usr/local/bin:/usr/bin:/bin",
                            "env SHELL=/usr/sbin/nologin", "env USER=nobody", "fds"}));
}

TEST_F(LaunchedProbeTest, ThePlainLaunchKeepsTheHelpersEnvironment)
{
    CreateProcessWindowsLauncher launcher;
    AuthenticodeWindowsPayloadVerifier verifier(expected);
    VerifiedRelauncher relauncher(expected, verifier, launcher);
    relauncher.Relaunch(u"C:\\apps\\App");
    const std::vector<std::string> lines = Report();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "uid 0");
    EXPECT_EQ(lines[3], "cwd " + root.host("apps/App/bin"));
    EXPECT_EQ(lines[4], "arg \"\\\\?\\C:\\apps\\App\\bin\\app.exe\"");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "env QUENLO_HELPER_ONLY_VARIABLE=helper secret"), lines.end());
    EXPECT_EQ(lines.back(), "fds");
}

TEST_F(LaunchedProbeTest, AnExecutableSignedByAnotherSignerAfterTheCommitIsNotLaunched)
{
    caller = StartCaller();
    OwnedHandle process(platform::CurrentPlatform().openProcess(0x1000, static_cast<std::uint32_t>(caller)));
    CallerTokenWindowsLauncher launcher(process.PeekOwnedHandle());
    AuthenticodeWindowsPayloadVerifier verifier(expected);
    VerifiedRelauncher relauncher(expected, verifier, launcher);
    Sign(probe, "Other Publisher");
    EXPECT_EQ(ErrorText([&] { relauncher.Relaunch(u"C:\\apps\\App"); }), "payload Authenticode identity mismatch");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(report));
}

}  // namespace
}  // namespace palisor::helper
