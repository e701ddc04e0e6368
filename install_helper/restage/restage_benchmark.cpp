// The restage's speed against the system's own tools on the same input, as ratios:
//   - PlanZipExtraction of a 100000-entry archive (read through the platform's file handle, as the
//     restage reads its retained copy) against `zipinfo -1` listing it;
//   - the payload seal of 5,000 files holding 300 MB against `find -type f -exec sha256sum {} +`.
// The archive comes from the test corpus generator; the tree is written once per run.

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/restage/payload_seal.h"
#include "install_helper/restage/testing/restage_corpus.h"
#include "install_helper/restage/zip_entry_rules.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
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

}  // namespace
}  // namespace palisor::helper
