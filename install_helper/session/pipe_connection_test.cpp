#include "install_helper/common/testing/error_of.h"
#include "install_helper/session/pipe_connection.h"
#include "install_helper/platform/emulated/emulated_test_root.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace palisor::helper {
namespace {

using palisor::helper::testing::ErrorOf;

// A nonce no other test run shares, so the abstract pipe names never meet.
std::string UniqueNonce()
{
    static int counter = 0;
    std::string nonce = "pipeconnectiontest" + std::to_string(getpid()) + "x" + std::to_string(++counter);
    nonce.resize(43, 'A');
    return nonce;
}

std::string ExpectedOwnSid()
{
    return geteuid() == 0 ? "S-1-5-18" : "S-1-22-1-" + std::to_string(geteuid());
}

TEST(PipeConnectionTest, UserSids)
{
    platform::EmulatedTestRoot root;
    EXPECT_EQ(QueryCurrentUserSid(), ExpectedOwnSid());
    const std::string peerFailure = "peer OpenProcessToken failed";
    EXPECT_EQ(ErrorOf([] { QueryProcessUserSid(0x7777); }), peerFailure);
    EXPECT_EQ(ErrorOf([] { QueryProcessUserSid(platform::kNullHandle); }), peerFailure);

    const pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    OwnedHandle process(root.platform().openProcess(
        platform::access::kSynchronize | platform::access::kProcessQueryLimitedInformation, static_cast<std::uint32_t>(child)));
    EXPECT_EQ(QueryProcessUserSid(process.PeekOwnedHandle()), ExpectedOwnSid());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // Reaped: the handle no longer names a process with a token.
    EXPECT_EQ(ErrorOf([&] { QueryProcessUserSid(process.PeekOwnedHandle()); }), peerFailure);
}

TEST(PipeConnectionTest, SessionPreconditions)
{
    platform::EmulatedTestRoot root;
    const std::string nonce = UniqueNonce();
    const std::u16string name = DeriveCallerPipeLocator(nonce);
    const PipeSessionRunner runner = [](PlatformHandle, std::uint32_t, PlatformHandle) {};
    EXPECT_EQ(ErrorOf([&] { ProtectedPipeSession(name, nonce, 100, nullptr); }), "one-shot session runner is required");
    EXPECT_EQ(ErrorOf([&] { PortablePipeSession(name, nonce, 100, nullptr); }), "portable session runner is required");
    EXPECT_EQ(ErrorOf([&] { ProtectedPipeSession(name + u"x", nonce, 100, runner); }), "pipe locator is not nonce-derived");
    EXPECT_EQ(ErrorOf([&] { PortablePipeSession(name, nonce.substr(1), 100, runner); }), "nonce must be 32-byte base64url");
    // Nobody serves the pipe: the deadline runs out, which is not an error.
    EXPECT_EQ(ProtectedPipeSession(name, nonce, 100, runner), 258u);
    EXPECT_EQ(PortablePipeSession(name, nonce, 100, runner), 258u);
}

TEST(PipeConnectionTest, ServerOfThisUser)
{
    platform::EmulatedTestRoot root;
    for (const bool portable : {false, true}) {
        const std::string nonce = UniqueNonce();
        const std::u16string name = DeriveCallerPipeLocator(nonce);
        const int listener = platform::EmulatedPlatform::ListenPipe(name);
        ASSERT_GE(listener, 0);
        std::uint32_t seenPid = 0;
        std::string seenSid;
        const PipeSessionRunner runner = [&](PlatformHandle pipe, std::uint32_t pid, PlatformHandle server) {
            EXPECT_NE(pipe, platform::kInvalidHandleValue);
            seenPid = pid;
            seenSid = QueryProcessUserSid(server);
        };
        EXPECT_EQ((portable ? PortablePipeSession : ProtectedPipeSession)(name, nonce, 2000, runner), 0u) << portable;
        EXPECT_EQ(seenPid, static_cast<std::uint32_t>(getpid()));
        EXPECT_EQ(seenSid, ExpectedOwnSid());
        close(listener);
    }
}

TEST(PipeConnectionTest, ServerOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start a pipe server under another uid";
    platform::EmulatedTestRoot root;
    for (const bool portable : {false, true}) {
        const std::string nonce = UniqueNonce();
        const std::u16string name = DeriveCallerPipeLocator(nonce);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t server = fork();
        if (server == 0) {
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                _exit(1);
            const int listener = platform::EmulatedPlatform::ListenPipe(name);
            const char byte = listener >= 0 ? 'y' : 'n';
            if (write(ready[1], &byte, 1) != 1)
                _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        ASSERT_EQ(byte, 'y');
        std::string seenSid;
        const PipeSessionRunner runner = [&](PlatformHandle, std::uint32_t, PlatformHandle process) {
            seenSid = QueryProcessUserSid(process);
        };
        if (portable) {
            EXPECT_EQ(ErrorOf([&] { PortablePipeSession(name, nonce, 2000, runner); }),
                "portable caller process/token validation failed");
            EXPECT_EQ(seenSid, "");
        } else {
            EXPECT_EQ(ProtectedPipeSession(name, nonce, 2000, runner), 0u);
            EXPECT_EQ(seenSid, "S-1-22-1-65534");
        }
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
    }
}

}  // namespace
}  // namespace palisor::helper
