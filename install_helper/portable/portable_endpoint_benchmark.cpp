// The cost of preparing the stable endpoint before serving a caller: the first preparation (the
// endpoint's folders made, the helper and its policy copied, both read back and the copy verified)
// and a second one (everything only read back), each against `cp` of the same two files followed
// by `sha256sum` of the copies. The helper is bin/quenlo. Run as root: the preparation runs as the
// test user in a forked child that times one when the benchmark asks.
// Baseline: cp and sha256sum. Target: ratio_to_cp_sha256sum at most 1.5.
//
// 2026-12-17, 8 cores, load average 9 to 12, RelWithDebInfo: first preparation 242 ms (1.32× cp +
// sha256sum), second 115 ms (0.64×).
#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/json_value.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/portable/portable_endpoint_location.h"
#include "install_helper/portable/testing/portable_test_machine.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
namespace rt = palisor::runtime::internal;

struct Sample {
    double prepareSeconds = -1;
    double copySeconds = -1;
};

std::string PolicyBytes(const std::string& helperSha256)
{
    auto text = [](std::string t) { return rt::JsonValue::MakeString(std::move(t)); };
    auto signer = [&](std::string kind, std::string value) {
        return rt::JsonValue::MakeObject({{"kind", text(std::move(kind))}, {"value", text(std::move(value))}});
    };
    rt::JsonObject document{
        {"policyVersion", rt::JsonValue::MakeInteger(3)},
        {"policyId", text("zota.qx.policy")},
        {"applicationPackageId", text("zota.qx")},
        {"helperServiceId", text("zota.qx.helper")},
        {"allowedApplicationSigner", signer("sha256", std::string(64, 'b'))},
        {"allowedHelperSigner", signer("sha256", helperSha256)},
        {"allowedTargetClasses", rt::JsonValue::MakeArray({text("sameUserWritable")})},
        {"allowedInstallRoots", rt::JsonValue::MakeArray({})},
        {"releaseRootPublicKeys",
            rt::JsonValue::MakeArray({rt::JsonValue::MakeObject({{"algorithm", text("ed25519")}, {"keyId", text("release-2024")},
                {"publicKeyBase64", text("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=")}})})},
        {"allowedStrategies", rt::JsonValue::MakeArray({rt::JsonValue::MakeObject(
                                  {{"provider", text("platformDirectory")}, {"strategy", text("directoryReplace")}})})},
        {"minimumHelperProtocolVersion", rt::JsonValue::MakeInteger(1)},
    };
    return rt::SerializeCanonicalJson(rt::JsonValue::MakeObject(std::move(document)));
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `first`: the endpoint is removed before each preparation.
void PrepareAgainstCopy(benchmark::State& state, bool first)
{
    if (geteuid() != 0) {
        state.SkipWithError("run as root: the signature trust store counts only when root owns it");
        return;
    }
    std::ifstream in(std::string(ZOTA_BUILD_DIR) + "/bin/quenlo", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string helper = bytes.str();
    testing::PortableTestMachine machine;
    const rt::Ed25519Seed seed = rt::GenerateEd25519Seed();
    machine.platform().addTrustedSigner("bench", rt::Ed25519PublicKeyOf(seed));
    machine.platform().addSignature(helper, "ZOTA University", seed);
    const std::string policy = PolicyBytes(rt::Sha256Hex(helper));
    const std::string app = machine.localAppDataHost() + "/Programs/App";
    fs::create_directories(app);
    std::ofstream(app + "/quenlo.exe", std::ios::binary) << helper;
    std::ofstream(app + "/palisor_helper_policy.json", std::ios::binary) << policy;
    for (const std::string& path : {machine.localAppDataHost() + "/Programs", app, app + "/quenlo.exe", app + "/palisor_helper_policy.json"})
        chown(path.c_str(), testing::PortableTestUid(), static_cast<gid_t>(-1));
    const std::string endpoint = machine.localAppDataHost() + "/palisor_portable_recovery_host_v1";
    const std::string copies = machine.localAppDataHost() + "/copies";
    const std::string copyCommand = "cp '" + app + "/quenlo.exe' '" + app + "/palisor_helper_policy.json' '" + copies +
        "/' && sha256sum '" + copies + "/quenlo.exe' '" + copies + "/palisor_helper_policy.json' > /dev/null";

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
        const std::u16string appHelper =
            *platform::EmulatedPlatform::localAppDataPathOf(testing::PortableTestUid()) + u"\\Programs\\App\\quenlo.exe";
        const VerifiedFileIdentity verified = CaptureFixedFileIdentity(appHelper);
        const HelperPolicy parsed = ParseStableRecoveryPolicy(policy, verified.sha256);
        PreparePortableRecoverySource(parsed, verified, platform::CurrentPlatform().currentProcess());
        char command = 0;
        while (read(commands[0], &command, 1) == 1) {
            Sample sample;
            if (first)
                fs::remove_all(endpoint);
            auto start = std::chrono::steady_clock::now();
            try {
                PreparePortableRecoverySource(parsed, verified, platform::CurrentPlatform().currentProcess());
                sample.prepareSeconds = Seconds(start);
            } catch (const std::exception&) {
            }
            fs::remove_all(copies);
            fs::create_directories(copies);
            start = std::chrono::steady_clock::now();
            if (std::system(copyCommand.c_str()) == 0)
                sample.copySeconds = Seconds(start);
            if (write(samples[1], &sample, sizeof sample) != sizeof sample)
                break;
        }
        _exit(0);
    }
    close(commands[0]);
    close(samples[1]);
    double prepareTotal = 0;
    double copyTotal = 0;
    std::uint64_t runs = 0;
    for (auto _ : state) {
        Sample sample;
        const char command = 'p';
        if (write(commands[1], &command, 1) != 1 || read(samples[0], &sample, sizeof sample) != sizeof sample ||
            sample.prepareSeconds < 0 || sample.copySeconds < 0) {
            state.SkipWithError("the preparation or the copy failed");
            break;
        }
        state.SetIterationTime(sample.prepareSeconds);
        prepareTotal += sample.prepareSeconds;
        copyTotal += sample.copySeconds;
        ++runs;
    }
    close(commands[1]);
    close(samples[0]);
    waitpid(child, nullptr, 0);
    if (runs > 0) {
        zota::testing::reportWithTarget(state, "ratio_to_cp_sha256sum", copyTotal > 0 ? prepareTotal / copyTotal : 0, 1.5);
        state.counters["cp_sha256sum_ms"] = copyTotal / static_cast<double>(runs) * 1e3;
        state.counters["helper_bytes"] = static_cast<double>(helper.size());
    }
}

void BM_FirstPreparation(benchmark::State& state)
{
    PrepareAgainstCopy(state, true);
}
void BM_SecondPreparation(benchmark::State& state)
{
    PrepareAgainstCopy(state, false);
}
BENCHMARK(BM_FirstPreparation)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondPreparation)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palisor::helper
