// The cost of the persistent store on the emulated registry: one record rewrite (ReplaceRecord:
// the key opened and checked, the value written by side file, flush, rename and folder flush, the
// key flushed) against a plain write, fsync and rename of the same bytes with a folder fsync; and
// one ClaimResolver round trip (two record reads, the claim mutex, the claim read and the first
// write). Reported: the ratio of the record write to the plain write.
// Baseline: the plain write. Target: ratio_to_plain_write at most 2.
#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace palisor::helper {
namespace {

double PlainWriteSeconds(const std::string& folder, const std::string& bytes)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string side = folder + "/record.next";
    const int fd = open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool renamed = written && rename(side.c_str(), (folder + "/record").c_str()) == 0 && dir >= 0 && fsync(dir) == 0;
    if (dir >= 0)
        close(dir);
    if (!renamed)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RecordWrite(benchmark::State& state)
{
    platform::EmulatedTestRoot root;
    const HelperPolicy policy = testing::ProtectedPolicy();
    WindowsPersistentTransactionStore store(policy, platform::kInvalidHandleValue, true);
    const std::string id = testing::NewTransactionId();
    PersistentTransactionRecord record = testing::SampleRecord(id);
    store.CreateRecord(record);
    const std::string bytes = SerializePersistentRecord(record);
    double storeSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        store.ReplaceRecord(record);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        storeSeconds += seconds;
        plainSeconds += PlainWriteSeconds(root.root(), bytes);
    }
    zota::testing::reportWithTarget(state, "ratio_to_plain_write", plainSeconds > 0 ? storeSeconds / plainSeconds : 0, 2.0);
    state.counters["record_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_RecordWrite)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ClaimResolverRoundTrip(benchmark::State& state)
{
    platform::EmulatedTestRoot root;
    const HelperPolicy policy = testing::ProtectedPolicy();
    WindowsPersistentTransactionStore store(policy, platform::kInvalidHandleValue, true);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = testing::NewTransactionId();
        store.CreateRecord(testing::SampleRecord(id, "completed", "newTarget", "launchPending"));
        const ResolverClaim claim = testing::ClaimOf(id, getpid());
        state.ResumeTiming();
        if (store.ClaimResolver(claim) != 0)
            state.SkipWithError("claim refused");
    }
}
BENCHMARK(BM_ClaimResolverRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace palisor::helper
