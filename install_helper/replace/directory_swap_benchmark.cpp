// The directory swap's speed against the system's own tools on the same folders: Prepare plus
// Commit of a 5,000-file payload over a 5,000-file installed tree, with the volume barrier after
// every folder flush (the protected helper) and without it (the portable one), against `mv` of the
// old tree aside and the payload into its place followed by `sync`. Reported: the ratio to the
// mv + sync baseline, and the fsync and syncfs calls the swap made. Each iteration starts from
// fresh copies of the two trees (not timed). Needs root (the emulated trust store).
// Baseline: mv and sync. Target: ratio_to_mv_sync at most 1.5.
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/replace/testing/swap_fixture.h"
#include "install_helper/replace/windows_directory_replace_transaction.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace palisor::helper {
namespace {

namespace pf = platform::file;

struct Machine {
    platform::EmulatedTestRoot root;
    std::unique_ptr<testing::SwapFixtureBuilder> trees;
};

Machine& Shared(int files)
{
    static std::unique_ptr<Machine> machine;
    static int built = -1;
    if (built != files) {
        machine.reset();
        machine = std::make_unique<Machine>();
        machine->trees = std::make_unique<testing::SwapFixtureBuilder>(machine->root.platform(), machine->root.root(), files);
        built = files;
    }
    return *machine;
}

OwnedHandle Open(std::u16string_view path)
{
    return OwnedHandle(platform::CurrentPlatform().createFile(path, 0x110081, 7, pf::kOpenExisting,
        pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
}

double MoveAndSyncSeconds(const testing::SwapFixtureBuilder& trees)
{
    trees.Reset();
    const std::string command = "mv '" + trees.Host("Apps/App") + "' '" + trees.Host("Apps/App.old") + "' && mv '" +
        trees.Host(std::string("Apps/") + testing::kSwapStageHostName) + "' '" + trees.Host("Apps/App") + "' && sync";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: file count, barrier (1) or none (0).
void BM_PrepareAndCommit(benchmark::State& state)
{
    if (geteuid() != 0) {
        state.SkipWithError("needs root (the emulated trust store)");
        return;
    }
    // The verifier keeps every object of the payload open (two descriptors each in the emulation).
    rlimit files_limit{};
    if (getrlimit(RLIMIT_NOFILE, &files_limit) == 0 && files_limit.rlim_cur < files_limit.rlim_max) {
        files_limit.rlim_cur = files_limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files_limit);
    }
    const int files = static_cast<int>(state.range(0));
    const bool barrier = state.range(1) != 0;
    Machine& machine = Shared(files);
    const testing::SwapFixtureBuilder& trees = *machine.trees;
    double swapSeconds = 0;
    double baselineSeconds = 0;
    std::uint64_t syncs = 0;
    std::uint64_t volumeFlushes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        baselineSeconds += MoveAndSyncSeconds(trees);
        trees.Reset();
        AuthenticodeWindowsPayloadVerifier verifier(trees.expected());
        DirectoryReplaceHooks hooks;
        if (barrier)
            hooks.directoryFlushed = [&](PlatformHandle directory) {
                ++volumeFlushes;
                VolumeDurabilityBarrier(directory);
            };
        const std::uint64_t syncsBefore = platform::EmulatedPlatform::HostSyncCount();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        {
            OwnedHandle parent = Open(testing::kSwapParentPath);
            OwnedHandle stage = Open(testing::kSwapStagePath);
            WindowsDirectoryReplaceTransaction swap(testing::kSwapTargetPath, testing::kSwapStagePath,
                testing::kSwapTransactionId, static_cast<std::uint32_t>(getpid()), trees.expected(), verifier,
                parent.PeekOwnedHandle(), stage.PeekOwnedHandle(), nullptr, hooks);
            swap.Prepare();
            swap.Commit();
        }
        swapSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        syncs += platform::EmulatedPlatform::HostSyncCount() - syncsBefore;
    }
    const double iterations = static_cast<double>(state.iterations());
    zota::testing::reportWithTarget(state, "ratio_to_mv_sync", baselineSeconds > 0 ? swapSeconds / baselineSeconds : -1, 1.5);
    state.counters["mv_sync_ms"] = baselineSeconds * 1000 / iterations;
    state.counters["syncfs"] = static_cast<double>(volumeFlushes) / iterations;
    state.counters["fsync"] = static_cast<double>(syncs - volumeFlushes) / iterations;
}
BENCHMARK(BM_PrepareAndCommit)
    ->Args({5000, 1})
    ->Args({5000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
}  // namespace palisor::helper
