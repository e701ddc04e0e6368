// The helper's test build as a child process, driven over its pipe by the fake updater plug-in.
// The portable runs drop to an unprivileged uid, as a portable helper never runs elevated.

#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/entry/helper_exit_code.h"
#include "install_helper/platform/emulated/emulated_platform.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
constexpr uid_t kTestUid = 65534;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PipeSessionChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // orphaned helpers come back to us
        std::string pattern = (fs::temp_directory_path() / "quenlo-pipe-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_root = pattern;
        chmod(m_root.c_str(), 0755);
        const auto seed = palisor::runtime::internal::GenerateEd25519Seed();
        // The caller lives under the emulated root with its Windows name, signed as the publisher.
        const std::string folder = m_root + "/C/Program Files/ZOTA";
        m_updater = folder + "/zota_qx.exe";
        const std::string content = ReadText(std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_fake_updater");
        ASSERT_FALSE(content.empty());
        {
            platform::EmulatedPlatform machine(m_root);
            machine.addTrustedSigner("test-publisher", palisor::runtime::internal::Ed25519PublicKeyOf(seed));
            machine.addSignature(content, "ZOTA University", seed);
        }
        fs::create_directories(folder);
        std::ofstream(m_updater, std::ios::binary) << content;
        chmod(m_updater.c_str(), 0755);
        m_callerSha256 = palisor::runtime::internal::Sha256Hex(content);
        for (const char* name : {"/.platform/events.log", "/trace.txt", "/report.txt"}) {
            std::ofstream(m_root + name).flush();
            chmod((m_root + name).c_str(), 0666);
        }
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Starts the fake updater (as the test uid for the portable mode) and returns its pid.
    pid_t startUpdater(const std::string& scenario, const std::string& mode, const std::string& fail = "")
    {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("PALISOR_EMULATED_ROOT", m_root.c_str(), 1);
            setenv("QUENLO_TEST_TRACE", (m_root + "/trace.txt").c_str(), 1);
            setenv("QUENLO_TEST_CALLER_SHA256", m_callerSha256.c_str(), 1);
            setenv("QUENLO_TEST_FAIL", fail.c_str(), 1);
            if (mode == "--portable-pipe" && geteuid() == 0) {
                if (setgroups(0, nullptr) != 0 || setresgid(kTestUid, kTestUid, kTestUid) != 0 ||
                    setresuid(kTestUid, kTestUid, kTestUid) != 0)
                    _exit(126);
            }
            const std::string helper = std::string(ZOTA_BUILD_DIR) + "/bin/quenlo_test_build";
            const std::string report = m_root + "/report.txt";
            execl(m_updater.c_str(), m_updater.c_str(), scenario.c_str(), helper.c_str(), mode.c_str(), report.c_str(), nullptr);
            _exit(127);
        }
        return pid;
    }

    std::map<std::string, std::string> report() const
    {
        std::map<std::string, std::string> values;
        std::istringstream lines(ReadText(m_root + "/report.txt"));
        for (std::string line; std::getline(lines, line);) {
            const auto space = line.find(' ');
            values[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        return values;
    }

    // The helper's exit code as a Windows value (-1 when it did not exit normally).
    static std::int64_t waitHelper(pid_t pid)
    {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WindowsExitCodeOfHostStatus(WEXITSTATUS(status));
    }

    std::string events() const
    {
        std::string ids;
        std::istringstream lines(ReadText(m_root + "/.platform/events.log"));
        for (std::string line; std::getline(lines, line);)
            ids += (ids.empty() ? "" : " ") + line.substr(0, line.find(' '));
        return ids;
    }
    std::string trace() const { return ReadText(m_root + "/trace.txt"); }

    std::string m_root;
    std::string m_updater;
    std::string m_callerSha256;
};

TEST_F(PipeSessionChild, CommitAfterExitAsPortableUser)
{
    const pid_t updater = startUpdater("commit", "--portable-pipe");
    int status = 0;
    ASSERT_EQ(waitpid(updater, &status, 0), updater);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(m_root + "/report.txt");
    auto values = report();
    EXPECT_EQ(values["acknowledgementMatches"], "1");
    EXPECT_EQ(waitHelper(std::stoi(values["helperPid"])), 0);
    EXPECT_EQ(trace(),
        "locate portable\nprepare recovery source\nportable authorizer for zota.qx.policy\nauthorize 0f8fad5b-d9cb-469f-a165-70867728950e\n"
        "prepare 0f8fad5b-d9cb-469f-a165-70867728950e\nacceptCommit\ncommitAndRelaunch\n");
    EXPECT_EQ(events(), "1000 1001 1002");
}

TEST_F(PipeSessionChild, CancelReservationAnswersTheResult)
{
    const pid_t updater = startUpdater("cancel", "--pipe");
    int status = 0;
    ASSERT_EQ(waitpid(updater, &status, 0), updater);
    auto values = report();
    EXPECT_NE(values["result"].find("\"resultCode\":\"rolledBack\""), std::string::npos) << values["error"];
    EXPECT_NE(values["result"].find("\"verifiedOutcome\":\"oldTarget\""), std::string::npos);
    EXPECT_EQ(values["closedAfter"], "1");
    EXPECT_EQ(waitHelper(std::stoi(values["helperPid"])), 0);
    EXPECT_NE(trace().find("cancel\n"), std::string::npos);
    EXPECT_EQ(events(), "1000");
}

TEST_F(PipeSessionChild, CallerKilledMidReadEndsTheHelperPromptly)
{
    const pid_t updater = startUpdater("stall", "--portable-pipe");
    for (int i = 0; i < 400 && report().count("stalling") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(report().count("stalling"), 1u) << ReadText(m_root + "/report.txt");
    const auto killedAt = std::chrono::steady_clock::now();
    kill(updater, SIGKILL);
    waitpid(updater, nullptr, 0);
    EXPECT_EQ(waitHelper(std::stoi(report()["helperPid"])), 5);
    // The reservation would last 300 s; the helper must not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, std::chrono::seconds(10));
    EXPECT_NE(trace().find("cancel\n"), std::string::npos);
    EXPECT_EQ(events(), "1000 1019");
}

TEST_F(PipeSessionChild, QueryTransactionGetsOneStatusFrame)
{
    const pid_t updater = startUpdater("query", "--pipe");
    waitpid(updater, nullptr, 0);
    auto values = report();
    EXPECT_EQ(values["status"],
        "{\"journalSha256\":\"" + palisor::runtime::internal::Sha256Hex("journal of 0f8fad5b-d9cb-469f-a165-70867728950e") +
            "\",\"protocolVersion\":1,\"resultCode\":\"rolledBack\",\"state\":\"rolledBack\",\"transactionId\":"
            "\"0f8fad5b-d9cb-469f-a165-70867728950e\"}")
        << values["error"];
    EXPECT_EQ(values["closedAfter"], "1");
    EXPECT_EQ(waitHelper(std::stoi(values["helperPid"])), 0);
}

TEST_F(PipeSessionChild, PortableFailureInLocationWritesItsPhaseEvent)
{
    const pid_t updater = startUpdater("commit", "--portable-pipe", "locate");
    waitpid(updater, nullptr, 0);
    EXPECT_EQ(waitHelper(std::stoi(report()["helperPid"])), 5);
    EXPECT_EQ(events(), "1017");
}

}  // namespace
}  // namespace palisor::helper
