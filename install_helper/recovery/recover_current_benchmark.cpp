// The protected recovery of the current transaction finishing an interrupted 5,000-file commit,
// against the live commit of the same trees: the live order up to the accepted commit, then
// either the whole Commit (with the record hooks and the volume barrier), or a Commit that dies
// once the backup exists and the recovery run that "--recover-current" makes after the process
// check (record read, readiness, the transaction's processes gone, decision, roll-forward, record
// completed; the caller is gone, so the relaunch is recorded as lost). Each iteration starts from
// fresh copies of the trees (not timed). Reported: the ratio of the recovery to the live commit.
// The same once more for the whole program: the live order in a process killed once the backup
// exists (its recovery host armed through the task scheduler), the power loss, then the boot
// trigger's start of "quenlo.exe --recover-current" timed until it exits (program start, trust
// lookup, recovery, task removal), with the helper image as shipped (no debug sections) and with
// the build's bin/quenlo.
// Needs root (the emulated trust store).
// Baseline: the live commit. Target: ratio_to_live_commit at most 1.5.
//
// 2026-12-17, 8 cores, load average 9 to 12 (other builds running), RelWithDebInfo: the recovery 1.17× the
// live commit; the whole program 0.44× with the shipped image, 0.20× with the build's bin/quenlo.
#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/recovery/autonomous_recovery.h"
#include "install_helper/recovery/recovery_decisions.h"
#include "install_helper/recovery/testing/recover_current_machine.h"
#include "install_helper/relaunch/authenticode_payload_verifier.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/replace/testing/swap_fixture.h"
#include "install_helper/replace/windows_directory_replace_transaction.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <memory>

namespace palisor::helper {
namespace {

namespace pf = platform::file;
constexpr int kFiles = 5000;

class DieOnceBackupExists final : public WindowsTransactionFaultInjector {
public:
    void OnFaultPoint(int pointCode) override
    {
        if (pointCode == journal_point::kTargetActivatedStart)
            throw std::runtime_error("died");
    }
};

struct Machine {
    Machine()
    {
        trees = std::make_unique<testing::SwapFixtureBuilder>(root.platform(), root.root(), kFiles);
        policy = testing::ProtectedPolicy();
        policy.applicationPackageId = testing::kSwapPackageId;
    }

    OwnedHandle Open(std::u16string_view path)
    {
        return OwnedHandle(root.platform().createFile(
            path, 0x110081, 7, pf::kOpenExisting, pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    }

    // Fresh trees and no record; then the live order up to the accepted commit, and the commit
    // (timed, or stopped once the backup exists). Returns the commit's seconds.
    double LiveCommit(bool interrupted)
    {
        trees->Reset();
        root.writeFile("Apps/App/.palisor_install_identity.json", testing::kInstallIdentityFile);
        std::error_code ignored;
        std::filesystem::remove_all(root.root() + "/.platform/registry/HKLM/k_software/k_palisor", ignored);
        WindowsPersistentTransactionStore store(policy, platform::kInvalidHandleValue, true);
        const std::string id = testing::kSwapTransactionId;
        const auto self = static_cast<std::uint32_t>(getpid());
        // The executor and caller recorded are gone by the time the recovery looks.
        const std::int64_t gone = ProcessStartIdentityById(self) + 1;
        AuthenticodeWindowsPayloadVerifier verifier(trees->expected());
        OwnedHandle parent = Open(testing::kSwapParentPath);
        OwnedHandle stage = Open(testing::kSwapStagePath);
        DieOnceBackupExists die;
        WindowsDirectoryReplaceTransaction swap(testing::kSwapTargetPath, testing::kSwapStagePath, id, self,
            trees->expected(), verifier, parent.PeekOwnedHandle(), stage.PeekOwnedHandle(), interrupted ? &die : nullptr,
            BindLiveTransactionHooks(store, id, true, {}, {}), gone);
        store.BeginPreparing(id, testing::kSwapTargetPath, swap.InitialJournalSnapshot(), self, gone, self, gone,
            testing::kReadyNonce);
        swap.Prepare();
        store.MarkPrepared(id, swap.PreparedJournal());
        store.MarkCommitAccepted(id);
        swap.AcceptCommit();
        const auto start = std::chrono::steady_clock::now();
        try {
            swap.Commit();
        } catch (const std::exception&) {
            if (!interrupted)
                throw;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    platform::EmulatedTestRoot root;
    std::unique_ptr<testing::SwapFixtureBuilder> trees;
    HelperPolicy policy;
};

Machine& Shared()
{
    static Machine machine;
    return machine;
}

double g_liveSeconds = 0;
int g_liveRuns = 0;

void BM_LiveCommit(benchmark::State& state)
{
    if (geteuid() != 0) {
        state.SkipWithError("needs root");
        return;
    }
    Machine& machine = Shared();
    for (auto _ : state) {
        const double seconds = machine.LiveCommit(false);
        state.SetIterationTime(seconds);
        g_liveSeconds += seconds;
        ++g_liveRuns;
    }
}
BENCHMARK(BM_LiveCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecoverCurrentFinishesInterruptedCommit(benchmark::State& state)
{
    if (geteuid() != 0) {
        state.SkipWithError("needs root");
        return;
    }
    Machine& machine = Shared();
    double recoverySeconds = 0;
    int runs = 0;
    for (auto _ : state) {
        machine.LiveCommit(true);
        RecoveryContext context{machine.policy, platform::kInvalidHandleValue, nullptr, {}};
        const auto start = std::chrono::steady_clock::now();
        const InstallTransactionResult result =
            RunCurrentTransactionRecovery(context, testing::kSwapTransactionId, [](const std::string&) {});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.resultCode != "relaunchFailure" || result.verifiedOutcome != "newTarget")
            state.SkipWithError(("recovery answered " + result.resultCode).c_str());
        state.SetIterationTime(seconds);
        recoverySeconds += seconds;
        ++runs;
    }
    if (g_liveRuns > 0 && runs > 0)
        zota::testing::reportWithTarget(state, "ratio_to_live_commit", (recoverySeconds / runs) / (g_liveSeconds / g_liveRuns), 1.5);
}
BENCHMARK(BM_RecoverCurrentFinishesInterruptedCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Arg 0: the helper image without debug sections; 1: the build's bin/quenlo.
void BM_RecoverCurrentProgramFinishesInterruptedCommit(benchmark::State& state)
{
    if (geteuid() != 0) {
        state.SkipWithError("needs root");
        return;
    }
    // The armed host outlives the killed scenario process and comes back here to be reaped.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    testing::RecoverCurrentMachine machine(state.range(0) == 0 ? QUENLO_HELPER_IMAGE : QUENLO_FULL_HELPER_IMAGE, kFiles);
    double programSeconds = 0;
    int runs = 0;
    for (auto _ : state) {
        machine.Reset();
        const pid_t caller = testing::StartCaller();
        const testing::ScenarioRun run =
            machine.RunScenario(testing::LivePath::Commit, {}, caller, journal_point::kTargetActivatedStart);
        for (const pid_t helper : machine.Helpers())
            testing::KillAndReap(helper);
        testing::KillAndReap(caller);
        if (!run.killed || !machine.Task()) {
            state.SkipWithError("the live order was not interrupted with its host armed");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::int64_t> codes = machine.Boot();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto record = machine.Record();
        if (codes != std::vector<std::int64_t>{0} || !record || record->recordState != "completed" ||
            machine.Seal("App") != machine.newSeal || machine.Task()) {
            state.SkipWithError("the boot did not finish the commit");
            break;
        }
        state.SetIterationTime(seconds);
        programSeconds += seconds;
        ++runs;
    }
    if (g_liveRuns > 0 && runs > 0)
        zota::testing::reportWithTarget(state, "ratio_to_live_commit", (programSeconds / runs) / (g_liveSeconds / g_liveRuns), 1.5);
}
BENCHMARK(BM_RecoverCurrentProgramFinishesInterruptedCommit)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace palisor::helper
