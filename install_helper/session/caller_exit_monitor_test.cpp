/*
 * Checks how a session keeps hold of its caller: the comparison of a claimed identity with the
 * frozen one, the wait for the caller's exit, and the refusals of the factory that builds that
 * wait. The comparison runs on plain values. The wait tests fork a real child as the caller and
 * keep its executable below an emulated drive, so the file can be altered between capture and
 * wait. An empty error text stands for success.
 */
#include "install_helper/common/testing/error_of.h"
#include "install_helper/session/caller_exit_monitor.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/session/one_shot_pipe_channel.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;

const std::string kDigest(64, 'a');

using palisor::helper::testing::ErrorOf;

// Each row starts from a claim, a frozen identity and a policy that agree; change edits them in
// place, and error stays empty where the check must accept.
struct IdentityCase {
    const char* name;
    bool portable;
    std::function<void(rt::InstallCallerIdentity&, FrozenCallerIdentity&, HelperPolicy&)> change;
    std::string error;
};

TEST(CheckFrozenCallerIdentityTest, Rows)
{
    const std::string mismatch = "frozen caller identity does not match named-pipe peer";
    // The aliasing row adds 2^32 to 4242, giving 4294971538, whose low 32 bits are 4242 again: a
    // comparison that narrowed the claim first would accept it. The lone byte C3 opens a two-byte
    // UTF-8 sequence that never ends, so it is reported as bad text and not as a mismatch.
    const IdentityCase cases[] = {
        {"matching", false, [](auto&, auto&, auto&) {}, ""},
        {"matching portable", true, [](auto&, auto&, auto&) {}, ""},
        {"upper-case start identity", false,
            [](auto& c, auto&, auto&) { c.processStartIdentity = "windows:01D9A2B3C4D5E6F7"; }, mismatch},
        {"start identity of another creation time", false, [](auto&, auto& f, auto&) { f.creationTime += 1; }, mismatch},
        {"start identity without prefix", false, [](auto& c, auto&, auto&) { c.processStartIdentity = "01d9a2b3c4d5e6f7"; },
            mismatch},
        {"wrong pid", false, [](auto& c, auto&, auto&) { c.processId = 4243; }, mismatch},
        {"pid above 32 bits aliasing the peer", false, [](auto& c, auto&, auto&) { c.processId = 4242 + (1LL << 32); },
            mismatch},
        {"pid 0", false, [](auto& c, auto& f, auto&) { c.processId = 0, f.processId = 0; }, mismatch},
        {"wrong digest", false, [](auto& c, auto&, auto&) { c.executableSha256 = std::string(64, 'b'); }, mismatch},
        {"wrong package", false, [](auto& c, auto&, auto&) { c.packageId = "zota.qy"; }, mismatch},
        {"untrusted file", false, [](auto&, auto& f, auto&) { f.file.trusted = false; }, mismatch},
        {"other publisher", false, [](auto&, auto& f, auto&) { f.file.publisher = u"ZOTA Universitx"; }, mismatch},
        {"other claimed signer", false, [](auto& c, auto&, auto&) { c.signerIdentity = "ZOTA"; }, mismatch},
        {"portable policy pins another digest", true,
            [](auto&, auto&, auto& p) { p.applicationSignerValue = std::string(64, 'b'); }, mismatch},
        {"portable policy of another signer kind", true,
            [](auto&, auto&, auto& p) { p.applicationSignerKind = "publisher"; }, mismatch},
        {"portable publisher differs from the claim", true, [](auto&, auto& f, auto&) { f.file.publisher = u"Other"; },
            mismatch},
        {"portable publisher not UTF-8", true, [](auto& c, auto&, auto&) { c.signerIdentity = "\xC3"; },
            "invalid caller publisher UTF-8"},
        {"portable publisher empty", true, [](auto& c, auto&, auto&) { c.signerIdentity = ""; },
            "invalid caller publisher UTF-8"},
    };
    for (const IdentityCase& c : cases) {
        HelperPolicy policy;
        policy.applicationPackageId = "zota.qx";
        policy.portable = c.portable;
        policy.applicationSignerKind = c.portable ? "sha256" : "publisher";
        policy.applicationSignerValue = c.portable ? kDigest : "ZOTA University";
        rt::InstallCallerIdentity caller{4242, "windows:01d9a2b3c4d5e6f7", kDigest, "zota.qx", "ZOTA University"};
        FrozenCallerIdentity frozen;
        frozen.processId = 4242;
        // The same number as the hexadecimal digits after "windows:" in the claim. Adding 1 makes
        // it end in f8 instead of f7, which is enough for a refusal.
        frozen.creationTime = 0x01d9a2b3c4d5e6f7ull;
        frozen.file.trusted = true;
        frozen.file.publisher = u"ZOTA University";
        frozen.file.sha256 = kDigest;
        c.change(caller, frozen, policy);
        EXPECT_EQ(ErrorOf([&] { CheckFrozenCallerIdentity(caller, frozen, policy); }), c.error) << c.name;
    }
}

// The caller's executable below the emulated drive and a caller process that lives until killed.
struct MonitorFixture {
    platform::EmulatedTestRoot root;
    const std::u16string path = u"C:\\app\\zota_qx.exe";
    pid_t child = -1;
    MonitorFixture()
    {
        root.makeFolder("app");
        root.writeFile("app/zota_qx.exe", "caller image");
    }
    // The test on child matters: it stays -1 when no caller was started, and kill with -1 would
    // signal every process the user may signal. Waiting after the kill leaves no zombie behind.
    ~MonitorFixture()
    {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    // Opens the child with the right to wait on it and nothing more. The child leaves through
    // _exit, so it neither runs the test program's exit handlers nor flushes output buffers copied
    // by the fork.
    OwnedHandle startCaller(unsigned lifetimeMicroseconds)
    {
        child = fork();
        if (child == 0) {
            usleep(lifetimeMicroseconds);
            _exit(0);
        }
        return OwnedHandle(root.platform().openProcess(platform::access::kSynchronize, static_cast<std::uint32_t>(child)));
    }
    std::vector<std::uint32_t> eventIds()
    {
        std::vector<std::uint32_t> ids;
        for (const auto& event : root.platform().recordedEvents())
            ids.push_back(event.eventId);
        return ids;
    }
    std::int64_t now() { return root.platform().currentTimeMillis(); }
};

TEST(WindowsCallerExitMonitorTest, CommitPathWaits)
{
    {
        MonitorFixture f;
        // The child lives 50 ms against a deadline 10 s away, so the wait ends by exit. Of the
        // waits here, only this one is expected to leave 1002 after 1001.
        WindowsCallerExitMonitor monitor(f.startCaller(50000), f.path, CaptureFixedFileIdentity(f.path));
        EXPECT_EQ(ErrorOf([&] { monitor.WaitForExit(f.now() + 10000); }), "");
        EXPECT_EQ(f.eventIds(), (std::vector<std::uint32_t>{1001, 1002}));
    }
    {
        MonitorFixture f;
        WindowsCallerExitMonitor monitor(f.startCaller(30000000), f.path, CaptureFixedFileIdentity(f.path));
        // The child outlives the 50 ms deadline. The second call reuses the monitor with a
        // deadline already 1 ms past and gets another error, yet each call leaves its own 1001.
        EXPECT_EQ(ErrorOf([&] { monitor.WaitForExit(f.now() + 50); }), "caller exit timed out");
        EXPECT_EQ(ErrorOf([&] { monitor.WaitForExit(f.now() - 1); }), "one-shot pipe deadline expired");
        EXPECT_EQ(f.eventIds(), (std::vector<std::uint32_t>{1001, 1001}));
    }
    {
        MonitorFixture f;
        // The file is unchanged, so the made-up handle value gets as far as the wait itself, whose
        // failure is told apart from running out of time.
        WindowsCallerExitMonitor monitor(OwnedHandle(0x7777), f.path, CaptureFixedFileIdentity(f.path));
        EXPECT_EQ(ErrorOf([&] { monitor.WaitForExit(f.now() + 1000); }), "caller exit wait failed");
    }
}

TEST(WindowsCallerExitMonitorTest, ExecutableChangedBeforeTheWait)
{
    const std::string changed = "caller executable changed before commit exit";
    struct Case {
        const char* name;
        std::function<void(MonitorFixture&)> change;
    };
    // The rewritten text is 12 bytes long like the original, so size alone cannot reveal it. The
    // copy holds the very same bytes, so a digest alone cannot either: the monitor has to notice
    // that it is another file.
    const Case cases[] = {
        {"rewritten in place", [](MonitorFixture& f) { f.root.writeFile("app/zota_qx.exe", "caller imagf"); }},
        {"replaced by a copy", [](MonitorFixture& f) {
             std::filesystem::remove(f.root.host("app/zota_qx.exe"));
             f.root.writeFile("app/zota_qx.exe", "caller image");
         }},
        {"removed", [](MonitorFixture& f) { std::filesystem::remove(f.root.host("app/zota_qx.exe")); }},
    };
    for (const Case& c : cases) {
        MonitorFixture f;
        WindowsCallerExitMonitor monitor(f.startCaller(50000), f.path, CaptureFixedFileIdentity(f.path));
        // The change falls between capture and wait. The empty event list shows that the refusal
        // comes before 1001 is recorded.
        c.change(f);
        EXPECT_EQ(ErrorOf([&] { monitor.WaitForExit(f.now() + 10000); }), changed) << c.name;
        EXPECT_TRUE(f.eventIds().empty()) << c.name;
    }
}

TEST(WindowsCallerExitMonitorFactoryTest, RefusesCallersBeforeFreezing)
{
    platform::EmulatedTestRoot root;
    HelperPolicy policy;
    policy.applicationPackageId = "zota.qx";
    const auto self = static_cast<std::uint32_t>(getpid());
    rt::InstallCallerIdentity caller{self, "windows:0000000000000001", kDigest, "zota.qx", "ZOTA University"};
    WindowsCallerExitMonitorFactory factory(self, policy);
    // The last value equals the expected PID in its low 32 bits, so the factory has to compare in
    // the wider type.
    for (std::int64_t pid : {std::int64_t(self) + 1, std::int64_t(0), std::int64_t(self) + std::int64_t(1LL << 32)}) {
        caller.processId = pid;
        EXPECT_EQ(ErrorOf([&] { factory.Create(caller); }), "request caller PID does not match named-pipe server") << pid;
    }
    // This test program lives outside the emulated drives, so its image has no Windows path.
    caller.processId = self;
    EXPECT_EQ(ErrorOf([&] { factory.Create(caller); }), "caller executable path unavailable");

    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    // Reaping the child frees its PID, which a zombie would still occupy. The claim equals the
    // factory's expected PID, so the refusal comes from opening the process.
    waitpid(gone, nullptr, 0);
    WindowsCallerExitMonitorFactory reaped(static_cast<std::uint32_t>(gone), policy);
    caller.processId = gone;
    EXPECT_EQ(ErrorOf([&] { reaped.Create(caller); }), "caller process cannot be retained");
}

}  // namespace
}  // namespace palisor::helper
