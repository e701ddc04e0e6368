// The restage's speed against the system's own tools on the same input, as ratios:
//   - PlanZipExtraction of a 100000-entry archive (read through the platform's file handle, as the
//     restage reads its retained copy) against `zipinfo -1` listing it;
//   - the payload seal of 5,000 files holding 300 MB against `find -type f -exec sha256sum {} +`.
//   - RestageSignedArchive of releases of 4,000 and 5,000 files holding 300 MB (deflate; a
//     1,000-file, 60 MB variant for machines short of scratch space: the run needs about three
//     times the release's size on disk) against `unzip -q` of the same archive plus `sha256sum`
//     of it, and against the same followed by one `sync -f` of the file system (a durable
//     extraction by tools), on the same disk with a warm cache; the fsyncs the restage makes are
//     counted and timed on their own, and the run is split into its phases;
//   - the helper's one SHA-256 (on the CPU's SHA extensions and pinned to the portable code)
//     against `sha256sum` and `openssl speed -evp sha256`.
// Baseline: the system's tools. Target: ratio_to_tools (the restage over the tools) at most 1.5.
//
// Measured on the 14-core build machine with eight other builds running (two runs of each):
//   files  restage  durable tools  over durable  without fsync over tools  fsyncs
//   4,000  2.78 s   2.65 s         1.05          1.09                      18
//   5,000  3.07 s   2.64 s         1.16          1.17                      18
// Before the batch flush the 4,000-file release took 82.3 s, 77.4 s of it in 20,167 fsyncs, and
// the 5,000-file one did not run (two descriptors per emulated handle, both handle sets held).
// Phases of the 4,000-file run: write (create, check and write the objects) 38 %, flushes 18 %,
// seal 17 %, copy 10 %, inflate 10 %, hash 6 %, plan 0.5 %, record 0.05 %.
// The archive comes from the test corpus generator; the tree is written once per run.
#include "install_helper/files/relative_file_operations.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/common/sha256.h"
#include "install_helper/restage/archive_restage.h"
#include "install_helper/restage/payload_seal.h"
#include "install_helper/restage/restage_support.h"
#include "install_helper/restage/strict_zip_reader.h"
#include "install_helper/restage/testing/archive_restage_stage.h"
#include "install_helper/restage/testing/restage_corpus.h"
#include "install_helper/restage/zip_entry_rules.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace palisor::helper {
namespace {

namespace pf = platform::file;

double SecondsOfCommand(const std::string& command, int runs)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        if (std::system(command.c_str()) != 0)
            return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

platform::EmulatedTestRoot& Machine()
{
    static auto machine = std::make_unique<platform::EmulatedTestRoot>();
    return *machine;
}

OwnedHandle OpenFolder(const std::u16string& path)
{
    return OwnedHandle(platform::CurrentPlatform().createFile(path, 0x1E01A7, 7, pf::kOpenExisting,
        pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
}

void BM_PlanZipExtraction100000(benchmark::State& state)
{
    platform::EmulatedTestRoot& machine = Machine();
    const std::string source = testing::RestageCorpusDir() + "/count_100000.zip";
    const std::string bytes = testing::ReadWholeFile(source);
    machine.writeFile("archive.zip", bytes);
    OwnedHandle folder = OpenFolder(u"C:\\");
    OwnedHandle archive = OpenRelativeNtFile(folder.PeekOwnedHandle(), u"archive.zip", 0x80100080, 1, pf::kNtFileOpen,
        0x60, pf::kAttributeNormal);
    for (auto _ : state) {
        StrictZipReader reader;
        if (!reader.Init(&ReadRetainedArchive, reinterpret_cast<void*>(archive.PeekOwnedHandle()), bytes.size())) {
            state.SkipWithError("reader set-up failed");
            return;
        }
        ZipNameMap names;
        benchmark::DoNotOptimize(PlanZipExtraction(reader, kArchiveRestageHardBounds, names));
    }
    const double zipinfo = SecondsOfCommand("zipinfo -1 '" + machine.host("archive.zip") + "' > /dev/null", 3);
    state.counters["zipinfo_seconds"] = zipinfo;
    state.counters["entries"] = 100000;
    // Inverted iteration-invariant rate: seconds per iteration divided by the tool's seconds.
    state.counters["plan_over_zipinfo"] = benchmark::Counter(
        zipinfo, benchmark::Counter::Flags(benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert));
}
BENCHMARK(BM_PlanZipExtraction100000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PayloadSeal5000Files300MB(benchmark::State& state)
{
    platform::EmulatedTestRoot& machine = Machine();
    constexpr int kFiles = 5000;
    constexpr std::size_t kFileBytes = 300u * 1000 * 1000 / kFiles;
    machine.makeFolder("apps/payload");
    std::string content(kFileBytes, '\0');
    for (int folder = 0; folder < 50; ++folder) {
        const std::string name = "apps/payload/d" + std::to_string(folder);
        machine.makeFolder(name);
        for (int file = 0; file < kFiles / 50; ++file) {
            for (std::size_t i = 0; i < 64; ++i)
                content[i * (kFileBytes / 64)] = static_cast<char>(folder * 131 + file + i);
            machine.writeFile(name + "/f" + std::to_string(file) + ".bin", content);
        }
    }
    OwnedHandle parent = OpenFolder(u"C:\\apps");
    const std::string digest(64, 'a');
    for (auto _ : state) {
        RetainedHandleList retained;
        benchmark::DoNotOptimize(SealPayloadAt(parent.PeekOwnedHandle(), u"payload", "palisor.desktop", digest, digest, &retained));
    }
    const double tool = SecondsOfCommand(
        "find '" + machine.host("apps/payload") + "' -type f -exec sha256sum {} + > /dev/null", 2);
    state.counters["find_sha256sum_seconds"] = tool;
    state.counters["seal_over_sha256sum"] = benchmark::Counter(
        tool, benchmark::Counter::Flags(benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles * static_cast<std::int64_t>(kFileBytes));
}
BENCHMARK(BM_PayloadSeal5000Files300MB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// A release as a build produces it: 50 folders of equal files, every file half incompressible
// bytes and half text-like repetition, so deflate roughly halves it.
std::string ReleaseArchive(int files, std::size_t totalBytes)
{
    std::ostringstream out;
    testing::TestZipWriter zip(out);
    std::uint64_t random = 0x9E3779B97F4A7C15ull;
    std::string content(totalBytes / static_cast<std::size_t>(files), '\0');
    for (int folder = 0; folder < 50; ++folder) {
        for (int file = 0; file < files / 50; ++file) {
            for (std::size_t i = 0; i < content.size() / 2; ++i) {
                random ^= random << 13;
                random ^= random >> 7;
                random ^= random << 17;
                content[i] = static_cast<char>(random);
            }
            for (std::size_t i = content.size() / 2; i < content.size(); ++i)
                content[i] = "void relaunch(); // release text "[(i + static_cast<std::size_t>(file)) % 33];
            zip.AddFile("lib" + std::to_string(folder) + "/part" + std::to_string(file) + ".dll", content);
        }
    }
    zip.Finish();
    return out.str();
}

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// The time and the fsync time spent so far at the restage's fault points, to split a run into
// its phases: before point 3 the binding, descriptor and control record; 3 to 5 the retained
// copy; 6 to the first folder or file the plan; then the extraction up to 10; 10 to 11 the seal.
class PhaseClock final : public WindowsTransactionFaultInjector {
public:
    struct Mark {
        std::chrono::steady_clock::time_point at;
        std::uint64_t syncNanoseconds = 0;
    };
    void Start() { m_marks.clear(), m_start = Now(); }
    void OnFaultPoint(int point) override
    {
        const int key = point == restage_point::kDirectoryCreated ? restage_point::kFileCreated : point;
        m_marks.try_emplace(key, Now());
    }
    // Seconds from one point to the next, without the fsyncs made between them.
    double Between(int from, int to) const
    {
        const Mark& a = from < 0 ? m_start : m_marks.at(from);
        const Mark& b = m_marks.at(to);
        return Seconds(b.at - a.at) - static_cast<double>(b.syncNanoseconds - a.syncNanoseconds) / 1e9;
    }

private:
    static Mark Now() { return {std::chrono::steady_clock::now(), platform::EmulatedPlatform::HostSyncNanoseconds()}; }
    Mark m_start;
    std::map<int, Mark> m_marks;
};

std::size_t ReadArchiveBytes(void* opaque, std::uint64_t offset, void* buffer, std::size_t count)
{
    const auto* bytes = static_cast<const std::string*>(opaque);
    if (offset > bytes->size())
        return 0;
    const std::size_t taken = std::min<std::size_t>(count, bytes->size() - offset);
    std::memcpy(buffer, bytes->data() + offset, taken);
    return taken;
}

struct InflateSink {
    Sha256Stream* digest = nullptr;
};

std::size_t DiscardInflated(void* opaque, std::uint64_t, const void* bytes, std::size_t count)
{
    auto* sink = static_cast<InflateSink*>(opaque);
    if (sink->digest)
        sink->digest->Update(static_cast<const std::uint8_t*>(bytes), count);
    return count;
}

// Seconds to inflate every file of the archive from memory, hashing what comes out or not.
double InflateSeconds(const std::string& archive, bool hash)
{
    StrictZipReader reader;
    if (!reader.Init(&ReadArchiveBytes, const_cast<std::string*>(&archive), archive.size()))
        return -1;
    ZipNameMap names;
    const std::vector<ZipExtractionEntry> plan = PlanZipExtraction(reader, kArchiveRestageHardBounds, names);
    const auto start = std::chrono::steady_clock::now();
    for (const ZipExtractionEntry& entry : plan) {
        if (entry.isDirectory)
            continue;
        Sha256Stream digest;
        InflateSink sink{hash ? &digest : nullptr};
        if (!reader.ExtractToCallback(entry.fileIndex, &DiscardInflated, &sink))
            return -1;
        if (hash)
            benchmark::DoNotOptimize(digest.FinishHex());
    }
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    reader.End();
    return seconds;
}

// Against the tools twice: unzip and sha256sum as they are (nothing durable), and with one
// `sync -f` of the file system after them, which is what a durable extraction by tools costs.
void BM_RestageRelease(benchmark::State& state)
{
    platform::EmulatedTestRoot& machine = Machine();
    const std::string archive =
        ReleaseArchive(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) * 1000 * 1000);
    const testing::RestageBinding binding = testing::WriteStage(machine.root(), archive);
    const RestageAuthority authority =
        geteuid() == 0 ? RestageAuthority::InstallerProtected : RestageAuthority::PortableExactCaller;
    const std::string zipPath = machine.host("updates/stage/.palisor_artifact.zip");
    const std::string unzipInto = machine.root() + "/unzipped";
    const std::string tool = "unzip -q -o '" + zipPath + "' -d '" + unzipInto + "' && sha256sum '" + zipPath +
        "' > /dev/null";
    const std::string durableTool = tool + " && sync -f '" + unzipInto + "'";
    // Warm the cache with one run of each.
    SecondsOfCommand(tool, 1);
    std::filesystem::remove_all(unzipInto);
    testing::RestageStage(binding, authority, platform::CurrentPlatform().currentProcess()).reset();

    namespace rp = restage_point;
    double restageSeconds = 0;
    std::uint64_t syncs = 0;
    std::uint64_t syncNanoseconds = 0;
    std::map<std::string, double> phases;
    PhaseClock clock;
    for (auto _ : state) {
        const std::uint64_t syncsBefore = platform::EmulatedPlatform::HostSyncCount();
        const std::uint64_t nanosecondsBefore = platform::EmulatedPlatform::HostSyncNanoseconds();
        clock.Start();
        const auto start = std::chrono::steady_clock::now();
        ArchiveRestageOwner restage =
            testing::RestageStage(binding, authority, platform::CurrentPlatform().currentProcess(), &clock);
        restageSeconds += Seconds(std::chrono::steady_clock::now() - start);
        syncs += platform::EmulatedPlatform::HostSyncCount() - syncsBefore;
        syncNanoseconds += platform::EmulatedPlatform::HostSyncNanoseconds() - nanosecondsBefore;
        phases["record"] += clock.Between(-1, rp::kRetainedCopyCreated);
        phases["copy"] += clock.Between(rp::kRetainedCopyCreated, rp::kCopyVerified);
        phases["plan"] += clock.Between(rp::kRootCreated, rp::kFileCreated);
        phases["extraction"] += clock.Between(rp::kFileCreated, rp::kExtractionFlushed);
        phases["seal"] += clock.Between(rp::kExtractionFlushed, rp::kRestageComplete);
        state.PauseTiming();
        restage.reset();  // the removal is not part of the restage
        state.ResumeTiming();
    }
    double toolSeconds = 0;
    double durableToolSeconds = 0;
    for (int run = 0; run < 2; ++run) {
        toolSeconds += SecondsOfCommand(tool, 1);
        std::filesystem::remove_all(unzipInto);
        durableToolSeconds += SecondsOfCommand(durableTool, 1);
        std::filesystem::remove_all(unzipInto);
    }
    toolSeconds /= 2;
    durableToolSeconds /= 2;
    const double iterations = static_cast<double>(state.iterations());
    const double restage = restageSeconds / iterations;
    const double fsyncSeconds = static_cast<double>(syncNanoseconds) / 1e9 / iterations;
    state.counters["archive_mb"] = static_cast<double>(archive.size()) / 1e6;
    state.counters["restage_seconds"] = restage;
    state.counters["fsyncs"] = static_cast<double>(syncs) / iterations;
    state.counters["fsync_seconds"] = fsyncSeconds;
    state.counters["restage_without_fsync_seconds"] = restage - fsyncSeconds;
    state.counters["unzip_sha256sum_seconds"] = toolSeconds;
    state.counters["unzip_sha256sum_sync_seconds"] = durableToolSeconds;
    zota::testing::reportWithTarget(state, "ratio_to_tools", restage / toolSeconds, 1.5);
    state.counters["restage_without_fsync_over_tools"] = (restage - fsyncSeconds) / toolSeconds;
    state.counters["restage_over_durable_tools"] = restage / durableToolSeconds;

    // Shares of the run: inflating and hashing are timed again on their own, from memory; what is
    // left of the extraction is creating, checking and writing the objects.
    const double inflate = InflateSeconds(archive, false);
    const double hash = InflateSeconds(archive, true) - inflate;
    const double extraction = phases["extraction"] / iterations;
    state.counters["share_record"] = phases["record"] / iterations / restage;
    state.counters["share_copy"] = phases["copy"] / iterations / restage;
    state.counters["share_plan"] = phases["plan"] / iterations / restage;
    state.counters["share_inflate"] = inflate / restage;
    state.counters["share_hash"] = hash / restage;
    state.counters["share_write"] = (extraction - inflate - hash) / restage;
    state.counters["share_seal"] = phases["seal"] / iterations / restage;
    state.counters["share_flushes"] = fsyncSeconds / restage;
}
BENCHMARK(BM_RestageRelease)
    ->Args({4000, 300})
    ->Args({5000, 300})
    ->Args({1000, 60})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

double MegabytesPerSecondOfCommand(const std::string& command, std::uint64_t bytes)
{
    const double seconds = SecondsOfCommand(command, 3);
    return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : -1;
}

// openssl speed's figure for 64 KiB blocks ("sha256 ... <n>k" in kB/s).
double OpensslSha256MegabytesPerSecond()
{
    FILE* pipe = popen("openssl speed -evp sha256 -bytes 65536 -seconds 1 2>/dev/null | tail -1", "r");
    if (!pipe)
        return -1;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string text = read ? line : "";
    const std::size_t k = text.rfind('k');
    const std::size_t space = text.find_last_of(" \t", k);
    if (k == std::string::npos || space == std::string::npos)
        return -1;
    return std::atof(text.substr(space + 1, k - space - 1).c_str()) * 1000 / 1e6;
}

void BM_Sha256Throughput(benchmark::State& state)
{
    const bool portable = state.range(0) != 0;
    constexpr std::size_t kBytes = 64u << 20;
    std::string bytes(kBytes, '\0');
    std::uint64_t random = 88172645463325252ull;
    for (char& byte : bytes) {
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        byte = static_cast<char>(random);
    }
    palisor::runtime::internal::PinPortableSha256ForTesting(portable);
    for (auto _ : state)
        benchmark::DoNotOptimize(palisor::runtime::internal::Sha256Bytes(bytes));
    palisor::runtime::internal::PinPortableSha256ForTesting(false);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
    const std::string file = Machine().root() + "/sha256-input.bin";
    std::ofstream(file, std::ios::binary) << bytes;
    state.counters["sha_extensions"] = !portable && palisor::runtime::internal::Sha256UsesShaExtensions();
    state.counters["sha256sum_mb_per_s"] = MegabytesPerSecondOfCommand("sha256sum '" + file + "' > /dev/null", kBytes);
    state.counters["openssl_mb_per_s"] = OpensslSha256MegabytesPerSecond();
    std::filesystem::remove(file);
}
BENCHMARK(BM_Sha256Throughput)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace
}  // namespace palisor::helper
