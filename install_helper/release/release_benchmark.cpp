// Release checks against the tools an operator would use by hand:
// - the stage inventory of 5,000 files (300 MB in all, warm cache) against
//   `find -type f -exec sha256sum {} +` over the same folder;
// - reading, normalizing and verifying a signed descriptor against `openssl pkeyutl -verify -rawin`
//   on its signed text (which includes starting the program), at the longest text libgcrypt takes
//   in one call; and reading and normalizing a 1 MiB descriptor, whose signature the helper then
//   refuses without checking (beyond that length), against OpenSSL's check of it.
// Read the ratio of each pair.
// Targets: ratio_to_find_sha256sum at most 1.2, ratio_to_openssl at most 1.
#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/release/release_signature.h"
#include "install_helper/release/signed_descriptor_authorization.h"
#include "install_helper/release/stage_inventory.h"
#include "install_helper/release/testing/release_fixture.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;
namespace fs = std::filesystem;

constexpr int kFiles = 5000;
constexpr std::size_t kFileBytes = 300 * 1000 * 1000 / kFiles;

struct StageSet {
    platform::EmulatedTestRoot root;
    std::string host;
    StageSet()
    {
        host = root.host("stage");
        std::mt19937_64 random(48);
        std::string content(kFileBytes, '\0');
        for (int i = 0; i < kFiles; ++i) {
            const fs::path folder = fs::path(host) / ("d" + std::to_string(i % 50));
            fs::create_directories(folder);
            for (char& c : content)
                c = static_cast<char>(random());
            std::ofstream(folder / ("f" + std::to_string(i)), std::ios::binary) << content;
        }
    }
};

StageSet& Stage()
{
    static StageSet stage;
    return stage;
}

void BM_StageInventory(benchmark::State& state)
{
    StageSet& stage = Stage();
    BuildStageInventory(u"C:\\stage", rt::Sha256Bytes);  // warm the cache
    const zota::testing::LoopClock clock;
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildStageInventory(u"C:\\stage", rt::Sha256Bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles * static_cast<std::int64_t>(kFileBytes));
    (void)stage;
    zota::testing::reportRatioToBaseline(state, "ratio_to_find_sha256sum", clock.secondsPerIteration(state), "find_sha256sum", 1.2);
}

void BM_FindSha256sum(benchmark::State& state)
{
    const std::string command = "find '" + Stage().host + "' -type f -exec sha256sum {} + > /dev/null";
    const zota::testing::LoopClock clock;
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("find or sha256sum failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles * static_cast<std::int64_t>(kFileBytes));
    zota::testing::baselineSeconds()["find_sha256sum"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_FindSha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageInventory)->Unit(benchmark::kMillisecond)->UseRealTime();

struct LargeDescriptor {
    std::string manifest;
    rt::ReleaseKeyMap keys;
    std::string folder;
    bool verifiable = false;
    explicit LargeDescriptor(std::size_t size)
    {
        const rt::Ed25519Seed seed = rt::GenerateEd25519Seed();
        rt::JsonValue document = rt::testing::WindowsZipDocument();
        rt::JsonArray deltas;
        // Grow the delta list while the signed text stays within `size` (each item adds its own
        // text and a comma to the document), then sign once.
        std::size_t total = rt::SerializeCanonicalJson(document).size() + std::string_view(",\"deltaArtifacts\":[]").size();
        for (int i = 0;; ++i) {
            const std::string from = "1." + std::to_string(i / 100) + "." + std::to_string(i % 100);
            rt::JsonValue delta = rt::JsonValue::MakeObject({{"fromVersion", rt::JsonValue::MakeString(from)},
                {"kind", rt::JsonValue::MakeString("bsdiff")},
                {"url", rt::JsonValue::MakeString("https://updates.campus.test/zota-qx/1.4.0/from-" + from + ".bsdiff")},
                {"sha256", rt::JsonValue::MakeString(rt::Sha256Hex(from))},
                {"length", rt::JsonValue::MakeInteger(1000 + i)}});
            const std::size_t added = rt::SerializeCanonicalJson(delta).size() + (deltas.empty() ? 0 : 1);
            if (total + added > size)
                break;
            total += added;
            deltas.push_back(std::move(delta));
        }
        document.members["deltaArtifacts"] = rt::JsonValue::MakeArray(std::move(deltas));
        verifiable = rt::SerializeCanonicalJson(document).size() <= rt::kMaxEd25519MessageBytes;
        // Beyond the library's length the signature comes from OpenSSL, made below.
        manifest = verifiable ? rt::testing::SignDocument(document, seed) : rt::SerializeCanonicalJson(document);
        const rt::Ed25519PublicKey publicKey = rt::Ed25519PublicKeyOf(seed);
        keys = rt::BuildReleaseKeyMap({{rt::testing::kReleaseKeyId, "ed25519", rt::testing::EncodeBase64(publicKey)}});

        // The same check by OpenSSL: its public key, the raw signature and the signed text.
        folder = (fs::temp_directory_path() / ("quenlo-release-benchmark-" + std::to_string(size))).string();
        fs::create_directories(folder);
        const std::string der = std::string("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12) +
            std::string(reinterpret_cast<const char*>(publicKey.data()), publicKey.size());
        std::ofstream(folder + "/public.pem") << "-----BEGIN PUBLIC KEY-----\n" << rt::testing::EncodeBase64(der)
                                              << "\n-----END PUBLIC KEY-----\n";
        const std::string privateDer = std::string("\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20", 16) +
            std::string(reinterpret_cast<const char*>(seed.data()), seed.size());
        std::ofstream(folder + "/private.pem") << "-----BEGIN PRIVATE KEY-----\n" << rt::testing::EncodeBase64(privateDer)
                                               << "\n-----END PRIVATE KEY-----\n";
        const rt::ReleaseDescriptor descriptor = rt::ParseReleaseDescriptor(manifest);
        std::ofstream(folder + "/signed.txt", std::ios::binary) << rt::CanonicalSigningText(descriptor);
        if (verifiable) {
            std::ofstream(folder + "/signature.bin", std::ios::binary) << rt::DecodeBase64Strict(descriptor.signature.value);
        } else {
            const std::string command = "openssl pkeyutl -sign -rawin -inkey '" + folder + "/private.pem' -in '" + folder +
                "/signed.txt' -out '" + folder + "/signature.bin'";
            if (std::system(command.c_str()) != 0)
                throw std::runtime_error("openssl cannot sign the benchmark descriptor");
            std::ifstream in(folder + "/signature.bin", std::ios::binary);
            const std::string signature((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            rt::JsonValue signedDocument = document;
            signedDocument.members["signature"].members["value"] = rt::JsonValue::MakeString(rt::testing::EncodeBase64(signature));
            manifest = rt::SerializeCanonicalJson(signedDocument);
        }
    }
};

LargeDescriptor& Descriptor(std::int64_t size)
{
    static LargeDescriptor atTheBound(rt::kMaxEd25519MessageBytes);
    static LargeDescriptor mebibyte(1u << 20);
    return size == 1 << 20 ? mebibyte : atTheBound;
}

// Range 0: the longest descriptor libgcrypt checks; 1 MiB: its signature is refused unchecked.
void BM_DescriptorReadNormalizeVerify(benchmark::State& state)
{
    const LargeDescriptor& large = Descriptor(state.range(0));
    const zota::testing::LoopClock clock;
    for (auto _ : state) {
        const std::string text = rt::ReadCanonicalReleaseManifest(large.manifest);
        const rt::ReleaseDescriptor descriptor = rt::ParseReleaseDescriptor(text);
        if (rt::SerializeCanonicalJson(descriptor.normalizedDocument) != text ||
            rt::VerifyReleaseSignature(descriptor, large.keys) != large.verifiable)
            state.SkipWithError("unexpected verdict");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large.manifest.size()));
    zota::testing::reportRatioToBaseline(state, "ratio_to_openssl", clock.secondsPerIteration(state), "openssl_verify_" + std::to_string(state.range(0)), 1.0);
}

void BM_OpenSslVerify(benchmark::State& state)
{
    const LargeDescriptor& large = Descriptor(state.range(0));
    const std::string command = "openssl pkeyutl -verify -rawin -pubin -inkey '" + large.folder + "/public.pem' -sigfile '" +
        large.folder + "/signature.bin' -in '" + large.folder + "/signed.txt' > /dev/null";
    const zota::testing::LoopClock clock;
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("openssl did not verify");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large.manifest.size()));
    zota::testing::baselineSeconds()["openssl_verify_" + std::to_string(state.range(0))] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_OpenSslVerify)->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DescriptorReadNormalizeVerify)->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palisor::helper
