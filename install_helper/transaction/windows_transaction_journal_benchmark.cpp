// Persist of each journal state on the emulated backend against the bare durable write it is built
// from (create, write, fsync, rename, folder fsync of the same bytes), with the fsync calls each makes.
// Baseline: the bare durable write. Target: ratio_to_plain_durable_write at most 1.5.
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/transaction/testing/journal_fixture.h"
#include "install_helper/transaction/windows_transaction_journal.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>

namespace palisor::helper {
namespace {

namespace pf = platform::file;
using testing::SampleJournalRecord;

void PersistState(benchmark::State& state)
{
    const auto target = static_cast<JournalState>(state.range(0));
    platform::EmulatedTestRoot root;
    root.makeFolder("Apps/App");
    OwnedHandle apps(root.platform().createFile(testing::kJournalParentPath, 0xC0000000, 7, pf::kOpenExisting,
        pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
    WindowsTransactionJournal journal(apps.PeekOwnedHandle(), testing::SampleFileSet());
    const std::string committed = root.host("Apps/.App.palisor-" + std::string(testing::kJournalTransactionId) + ".journal.json");
    const std::optional<std::string> previous = target == JournalState::Prepared
        ? std::nullopt
        : std::optional(SerializeTransactionJournal(SampleJournalRecord(static_cast<JournalState>(state.range(0) - 1))));
    const TransactionJournalRecord record = SampleJournalRecord(target);
    std::uint64_t syncs = 0;
    zota::testing::LoopClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        clock.pause();
        unlink(committed.c_str());
        if (previous)
            std::ofstream(committed, std::ios::binary) << *previous;
        const std::uint64_t before = platform::EmulatedPlatform::HostSyncCount();
        clock.resume();
        state.ResumeTiming();
        journal.Persist(record);
        state.PauseTiming();
        clock.pause();
        syncs += platform::EmulatedPlatform::HostSyncCount() - before;
        clock.resume();
        state.ResumeTiming();
    }
    state.counters["fsyncs"] = benchmark::Counter(static_cast<double>(syncs), benchmark::Counter::kAvgIterations);
    state.SetLabel(std::string(JournalStateText(target)));
    zota::testing::reportRatioToBaseline(state, "ratio_to_plain_durable_write", clock.secondsPerIteration(state), "plain_durable_write", 1.5);
}

// The floor: the same document written durably with plain POSIX calls.
void PlainDurableWrite(benchmark::State& state)
{
    platform::EmulatedTestRoot root;
    root.makeFolder("Apps");
    const std::string folder = root.host("Apps");
    const std::string side = folder + "/journal.json.next";
    const std::string committed = folder + "/journal.json";
    const std::string bytes = SerializeTransactionJournal(SampleJournalRecord(JournalState::BackupCreated));
    const zota::testing::LoopClock clock;
    for (auto _ : state) {
        const int fd = open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0) {
            state.SkipWithError("write failed");
            break;
        }
        close(fd);
        std::rename(side.c_str(), committed.c_str());
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fsync(dir);
        close(dir);
    }
    state.counters["fsyncs"] = 2;
    zota::testing::baselineSeconds()["plain_durable_write"] = clock.secondsPerIteration(state);
}
BENCHMARK(PlainDurableWrite)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PersistState)->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace palisor::helper
