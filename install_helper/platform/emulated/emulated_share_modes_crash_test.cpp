// Share modes between processes, and the fault plan ending a process: each case forks a child that
// builds its own emulated machine over the same root.

#include "install_helper/platform/emulated/emulated_platform.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/emulated/testing/fault_plan_environment.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace palisor::helper::platform {
namespace {

namespace pf = file;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `body` in a forked child over a fresh platform for `root`; `ready` receives one byte from
// the child when it calls the signal function.
template <typename Body>
pid_t Fork(const std::string& root, int& ready, Body body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        EmulatedPlatform machine(root);
        ScopedPlatform scope(machine);
        body(machine, [&] {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = write(fds[1], &byte, 1);
        });
        _exit(0);
    }
    close(fds[1]);
    ready = fds[0];
    return pid;
}

bool AwaitSignal(int fd)
{
    char byte = 0;
    const bool ok = read(fd, &byte, 1) == 1;
    close(fd);
    return ok;
}

TEST(EmulatedSharesAcrossProcesses, AnExclusiveHolderBlocksOthersUntilItIsKilled)
{
    EmulatedTestRoot root;
    root.makeFolder("Apps");
    root.writeFile("Apps/.App.palisor.lock", "0f8fad5b-d9cb-469f-a165-70867728950e");
    int ready = -1;
    const pid_t holder = Fork(root.root(), ready, [](EmulatedPlatform& os, auto signal) {
        const PlatformHandle lock =
            os.createFile(u"C:\\Apps\\.App.palisor.lock", 0xC0110000, 0, pf::kOpenExisting, pf::kFlagOpenReparsePoint);
        if (lock == kInvalidHandleValue)
            _exit(3);
        signal();
        pause();
    });
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(AwaitSignal(ready));

    EmulatedPlatform& os = root.platform();
    // Even a reader that shares everything meets the holder's share 0.
    EXPECT_EQ(os.createFile(u"C:\\Apps\\.App.palisor.lock", 0x80000000, 7, pf::kOpenExisting, 0), kInvalidHandleValue);
    EXPECT_EQ(os.getLastError(), win32_error::kSharingViolation);
    // Attribute queries still work, as on Windows.
    const PlatformHandle probe = os.createFile(u"C:\\Apps\\.App.palisor.lock", 0x00100080, 7, pf::kOpenExisting, 0);
    EXPECT_NE(probe, kInvalidHandleValue);
    os.closeHandle(probe);

    kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFSIGNALED(status));
    const PlatformHandle after = os.createFile(u"C:\\Apps\\.App.palisor.lock", 0xC0110000, 0, pf::kOpenExisting, 0);
    EXPECT_NE(after, kInvalidHandleValue);
    os.closeHandle(after);
}

TEST(EmulatedFaultPlanAcrossProcesses, EndsTheProcessBeforeAfterOrWithinAWrite)
{
    struct Case {
        const char* plan;
        std::string expectedContent;
    };
    const std::vector<Case> cases = {
        {"at=2,action=crash-before", ""},
        {"at=2,action=crash-after", "0123456789"},
        {"at=2,action=prefix,bytes=4", "0123"},
        {"at=1,action=crash-after", ""},  // right after the create
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        EmulatedTestRoot root;
        root.makeFolder("Apps");
        const std::string trace = root.root() + "/trace.txt";
        int ready = -1;
        const pid_t child = Fork(root.root(), ready, [&](EmulatedPlatform& os, auto) {
            setenv("QUENLO_FAULT_PLAN", c.plan, 1);
            setenv("QUENLO_FAULT_TRACE", trace.c_str(), 1);
            InstallFaultPlanFromEnvironment(os);
            const PlatformHandle file = os.createFile(u"C:\\Apps\\side.json", 0xC0000000, 5, pf::kCreateNew, 0);
            std::uint32_t written = 0;
            os.writeFile(file, reinterpret_cast<const std::uint8_t*>("0123456789"), 10, written);
            os.flushFileBuffers(file);
        });
        close(ready);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(ReadText(root.host("Apps/side.json")), c.expectedContent);
        // The trace of a killed process survives it, up to the call it died at.
        const std::string lines = ReadText(trace);
        EXPECT_EQ(lines.rfind("1 create \\\\?\\C:\\Apps\\side.json\n", 0), 0u) << lines;
    }
}

}  // namespace
}  // namespace palisor::helper::platform
