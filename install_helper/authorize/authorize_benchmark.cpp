// Authorize of the elevated and of the same-user authorizer on the machine of the authorizer
// tests, with the application's executable grown to 200 MiB, against `sha256sum` of that file.
// The running caller is the installed executable (the caller binding demands exactly that), so
// one 200 MiB file is both the caller executable and the installed executable. Measured per
// iteration, one after the other on the same file in the same state (in the page cache, as it
// is after being written; nothing can drop the cache without privileges): the whole Authorize up
// to the prepared transaction (identity marker and transaction construction are the tests'
// recording stand-ins), one `sha256sum` of the file (a child process, output discarded) and one
// hash of the file through the platform seam as the identity code takes it (open, 64 KiB reads).
// Reported: Authorize's time, and its ratio to sha256sum and to the one seam hash.
// Needs root (the emulated trust store; the same-user caller runs as another user).
// Baseline: sha256sum of the same file. Target: ratio_to_sha256sum at most 1.5; ratio_to_seam_hash is shown
// beside.
//
// 2026-12-17, 8 cores (AMD EPYC, with SHA extensions), load average 3.2 to 7.0 (other builds
// running), RelWithDebInfo, four runs of 5 iterations: elevated Authorize 1270 to 1359 ms,
// same-user 1270 to 1309 ms; sha256sum 880 to 1040 ms; one seam hash 158 to 166 ms. Ratio to
// sha256sum 1.28 to 1.40 (elevated), 1.38 to 1.48 (same-user); ratio to the seam hash 7.9 to 8.2.
// Authorize reads the executable 8 times, each read hashed with the SHA extensions at about six
// times sha256sum's speed (coreutils' own portable code): the caller binding captures the
// identity (digest, signature check, closing still-the-same test) and tests it once more, and the
// installed-target check does the same again for the same file. Counted against sha256sum of the
// caller and the installed executable as two files, the ratio is half the above.
#include "install_helper/authorize/testing/authorization_machine.h"
#include "install_helper/authorize/testing/top_level_release.h"
#include "install_helper/authorize/windows_native_install_authorizer.h"
#include "install_helper/authorize/windows_portable_install_authorizer.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/trust/verified_file_identity.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

extern char** environ;

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kExecutableBytes = std::size_t{200} << 20;
constexpr int kUser = 65534;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The test machine with its caller grown to 200 MiB (the waiting program, then filler bytes),
// signed, installed where the request says and running from there.
class LargeCallerMachine final : public testing::AuthorizationMachine {
public:
    explicit LargeCallerMachine(bool portable)
    {
        SetUp();
        // The small caller started by the set-up holds its file busy.
        callerHandle = OwnedHandle();
        caller.reset();
        const std::size_t programBytes = callerBytes.size();
        callerBytes.resize(kExecutableBytes);
        for (std::size_t i = programBytes; i < callerBytes.size(); ++i)
            callerBytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        root.platform().addSignature(callerBytes, "ZOTA University", seed);
        request.caller.executableSha256 = rt::Sha256Hex(callerBytes);
        if (!portable) {
            executable = std::string(kTargetFolder) + "/bin/zota_qx.exe";
            InstallCaller(executable);
            StartCaller(executable);
            steps.createProtectedTransaction = [](AuthorizedDirectoryReplace&& authorized, const HelperEndpointRecord&) {
                return std::make_unique<testing::RecordedTransaction>(std::move(authorized));
            };
            return;
        }
        policy.portable = true;
        policy.applicationSignerKind = "sha256";
        policy.applicationSignerValue = request.caller.executableSha256;
        policy.installRoots.clear();
        policy.allowedTargetClasses = {"sameUserWritable"};
        request.target.targetClass = "sameUserWritable";
        request.target.pathHint = "C:\\Users\\student\\ZOTA.QX";
        request.target.executableRelativePath = "zota_qx.exe";
        executable = "Users/student/ZOTA.QX/zota_qx.exe";
        root.makeFolder("Users/student");
        InstallCaller(executable);
        for (const auto& entry : fs::recursive_directory_iterator(root.host("Users/student")))
            lchown(entry.path().c_str(), kUser, kUser);
        lchown(root.host("Users/student").c_str(), kUser, kUser);
        StartCaller(executable, kUser);
        StageTopLevelRelease(*this, "new application build");
        source = BuildPortableRecoverySource(u"C:\\Users\\student\\AppData\\Local", policy, policy.helperSha256,
            std::string(64, 'b'), u"S-1-22-1-65534");
        steps.createPortableTransaction = [](AuthorizedDirectoryReplace&& authorized, const PortableRecoverySource&) {
            return std::make_unique<testing::RecordedTransaction>(std::move(authorized));
        };
    }
    void TestBody() override {}

    bool CallerRunning() const { return callerHandle.IsValidHandle(); }

    // One sha256sum of the executable's host file.
    double TimeSha256sum() const
    {
        const std::string file = root.host(executable);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char name[] = "sha256sum";
        char* argv[] = {name, const_cast<char*>(file.c_str()), nullptr};
        const Clock::time_point start = Clock::now();
        pid_t pid = -1;
        int status = -1;
        const bool ran = posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv, environ) == 0 &&
            waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        const double seconds = SecondsSince(start);
        posix_spawn_file_actions_destroy(&actions);
        return ran ? seconds : -1;
    }

    // One hash of the executable through the platform seam, as the identity capture takes it.
    double TimeSeamHash() const
    {
        std::u16string path = u"C:\\";
        for (char c : executable)
            path += c == '/' ? u'\\' : static_cast<char16_t>(c);
        const Clock::time_point start = Clock::now();
        const OwnedHandle file(platform::CurrentPlatform().createFile(
            path, platform::access::kGenericRead, platform::file::kShareRead, platform::file::kOpenExisting, 0));
        const bool hashed = file.IsValidHandle() && FileSha256Hex(file.PeekOwnedHandle()) == request.caller.executableSha256;
        return hashed ? SecondsSince(start) : -1;
    }

    std::string executable;  // below drive C
    PortableRecoverySource source;
};

void RunAuthorizeAgainstSha256sum(benchmark::State& state, bool portable)
{
    if (geteuid() != 0) {
        state.SkipWithError("needs root");
        return;
    }
    LargeCallerMachine machine(portable);
    if (!machine.CallerRunning()) {
        state.SkipWithError("the caller did not start");
        return;
    }
    std::unique_ptr<rt::NativeInstallRequestAuthorizerV1> authorizer;
    if (portable)
        authorizer = std::make_unique<WindowsPortableInstallAuthorizer>(
            machine.policy, machine.source, machine.callerProcess(), machine.steps);
    else
        authorizer = std::make_unique<WindowsNativeInstallAuthorizer>(
            machine.policy, testing::SampleEndpoint(), machine.callerProcess(), machine.steps);
    double ours = 0, tool = 0, seam = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::unique_ptr<rt::NativeInstallPreparedTransactionV1> prepared;
        try {
            prepared = authorizer->Authorize(machine.request);
        } catch (const std::exception& error) {
            state.SkipWithError((std::string("Authorize refused: ") + error.what()).c_str());
            return;
        }
        const double seconds = SecondsSince(start);
        prepared.reset();  // the restage is released outside the time
        const double sha256sum = machine.TimeSha256sum();
        const double seamHash = machine.TimeSeamHash();
        if (sha256sum < 0 || seamHash < 0) {
            state.SkipWithError("sha256sum or the seam hash failed");
            return;
        }
        state.SetIterationTime(seconds);
        ours += seconds;
        tool += sha256sum;
        seam += seamHash;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["sha256sum_ms"] = 1000 * tool / runs;
    state.counters["seam_hash_ms"] = 1000 * seam / runs;
    zota::testing::reportWithTarget(state, "ratio_to_sha256sum", ours / tool, 1.5);
    state.counters["ratio_to_seam_hash"] = ours / seam;
}

void BM_ProtectedAuthorize200MiB(benchmark::State& state)
{
    RunAuthorizeAgainstSha256sum(state, false);
}
BENCHMARK(BM_ProtectedAuthorize200MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PortableAuthorize200MiB(benchmark::State& state)
{
    RunAuthorizeAgainstSha256sum(state, true);
}
BENCHMARK(BM_PortableAuthorize200MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace palisor::helper
