// The cost of the portable index's durable pair: one WriteDurablePair of a record-sized text (settle
// before, exact-user candidate created with write-through, written, flushed, renamed over the
// current file, folder flushed, settle after with both read-backs) against a plain write, fsync and
// rename of the same bytes with a folder fsync. Reported: the latency ratio and the fsyncs of each.
// The pair is written as the test user (root has no exact-user form), in a forked child that times
// each write when the benchmark asks for one.
// Baseline: the plain write. Target: ratio_to_plain_write at most 2.5 (a pair is two durable writes).
//
// 2026-12-17, 8 cores, load average 9 to 12, RelWithDebInfo: the pair 4.9 ms, 4.92× the plain write;
// 6 fsyncs against 2.
#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/platform/emulated/emulated_platform.h"
#include "install_helper/portable/exact_user_storage.h"
#include "install_helper/portable/portable_transaction_index.h"
#include "install_helper/portable/testing/portable_test_machine.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace palisor::helper {
namespace {

struct Sample {
    double pairSeconds = -1;
    double plainSeconds = -1;
    std::uint64_t pairSyncs = 0;
    std::uint64_t plainSyncs = 0;
};

double PlainWrite(const std::string& folder, const std::string& bytes)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string side = folder + "/plain.next";
    const int fd = open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool renamed = written && rename(side.c_str(), (folder + "/plain.json").c_str()) == 0 && dir >= 0 && fsync(dir) == 0;
    if (dir >= 0)
        close(dir);
    return renamed ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
}

struct NoFaults final : WindowsPortableTransactionStoreFaultInjector {
    void OnFaultPoint(std::uint32_t) override {}
};

void BM_WriteDurablePair(benchmark::State& state)
{
    testing::PortableTestMachine machine;
    const std::string bytes = SerializePersistentRecord(testing::SampleRecord(testing::NewTransactionId()));
    int commands[2];
    int samples[2];
    if (pipe(commands) != 0 || pipe(samples) != 0) {
        state.SkipWithError("pipe failed");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(commands[1]);
        close(samples[0]);
        if (!testing::DropToPortableTestUser())
            _exit(1);
        const std::u16string user = testing::PortableTestUserSid();
        const SidBytes sid = SidFromString(user);
        OwnedHandle local = OpenLocalAppDataRoot();
        OwnedHandle folder = CreateExactUserDirectory(local.PeekOwnedHandle(), u"bench", 0x00130087, 7, 0x21, 2, sid, user);
        const std::string host = machine.localAppDataHost() + "/bench";
        NoFaults faults;
        const DurableValidator validator = [](std::string_view) {};
        const DurableDecider decider = [](std::string_view, std::string_view) { return WindowsPortableValidPairDecision::Forward; };
        char command = 0;
        while (read(commands[0], &command, 1) == 1) {
            Sample sample;
            std::uint64_t syncs = platform::EmulatedPlatform::HostSyncCount();
            auto start = std::chrono::steady_clock::now();
            try {
                WriteDurablePair(folder.PeekOwnedHandle(), u"record.json", u"record.next", bytes, kRecordByteLimit, sid, user,
                    validator, decider, faults);
                sample.pairSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            } catch (const std::exception&) {
            }
            sample.pairSyncs = platform::EmulatedPlatform::HostSyncCount() - syncs;
            sample.plainSeconds = PlainWrite(host, bytes);
            sample.plainSyncs = 2;
            if (write(samples[1], &sample, sizeof sample) != sizeof sample)
                break;
        }
        _exit(0);
    }
    close(commands[0]);
    close(samples[1]);
    double pairTotal = 0;
    double plainTotal = 0;
    std::uint64_t pairSyncs = 0;
    std::uint64_t runs = 0;
    for (auto _ : state) {
        Sample sample;
        const char command = 'w';
        if (write(commands[1], &command, 1) != 1 || read(samples[0], &sample, sizeof sample) != sizeof sample ||
            sample.pairSeconds < 0 || sample.plainSeconds < 0) {
            state.SkipWithError("the durable pair write failed");
            break;
        }
        state.SetIterationTime(sample.pairSeconds);
        pairTotal += sample.pairSeconds;
        plainTotal += sample.plainSeconds;
        pairSyncs += sample.pairSyncs;
        ++runs;
    }
    close(commands[1]);
    close(samples[0]);
    waitpid(child, nullptr, 0);
    if (runs > 0) {
        zota::testing::reportWithTarget(state, "ratio_to_plain_write", plainTotal > 0 ? pairTotal / plainTotal : 0, 2.5);
        state.counters["plain_write_us"] = plainTotal / static_cast<double>(runs) * 1e6;
        state.counters["fsyncs_per_pair_write"] = static_cast<double>(pairSyncs) / static_cast<double>(runs);
        state.counters["fsyncs_per_plain_write"] = 2;
        state.counters["record_bytes"] = static_cast<double>(bytes.size());
    }
}
BENCHMARK(BM_WriteDurablePair)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace palisor::helper
