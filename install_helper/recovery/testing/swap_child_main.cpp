// The swap's crash tests run it as a child process over an emulated root (PALISOR_EMULATED_ROOT)
// that holds the swap fixture and, in "<root>/expected.json", the payload identity it expects:
//   quenlo_swap_child swap <prepare|prepare-accept|prepare-commit|prepare-accept-commit|prepare-cancel>
//   quenlo_swap_child recover <rollBackOnly 0|1> <durable 0|1>
// It answers on standard output: "ok" or "error <message>" for a swap, the result's name (and for
// ManualAction the reason) for a recovery. QUENLO_SWAP_CRASH_POINT=<code> kills the swap at that
// fault point, QUENLO_SWAP_FAIL_POINT=<code> fails it there; QUENLO_FAULT_PLAN and QUENLO_FAULT_TRACE
// plan faults at the durable calls of either mode.

#include "install_helper/files/relative_file_operations.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/platform/emulated/emulated_platform.h"
#include "install_helper/platform/emulated/testing/fault_plan_environment.h"
#include "install_helper/recovery/directory_recovery.h"
#include "install_helper/replace/testing/swap_fixture.h"
#include "install_helper/replace/windows_directory_replace_transaction.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace palisor::helper;
namespace pf = palisor::helper::platform::file;

namespace {

class PointInjector final : public WindowsTransactionFaultInjector {
public:
    PointInjector(int crashAt, int failAt) : m_crashAt(crashAt), m_failAt(failAt) {}
    void OnFaultPoint(int pointCode) override
    {
        if (pointCode == m_crashAt)
            platform::EmulatedFaultPlan::Crash();
        if (pointCode == m_failAt)
            throw std::runtime_error("failed at fault point " + std::to_string(pointCode));
    }

private:
    int m_crashAt;
    int m_failAt;
};

int EnvironmentPoint(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : -1;
}

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

ExpectedPayloadIdentity ReadExpected(const std::string& root)
{
    std::ifstream in(root + "/expected.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return ParseExpectedPayloadIdentity(palisor::runtime::internal::ParseStrictJson(text.str()));
}

OwnedHandle Open(platform::EmulatedPlatform& machine, std::u16string_view path)
{
    return OwnedHandle(
        machine.createFile(path, 0x110081, 7, pf::kOpenExisting, pf::kFlagBackupSemantics | pf::kFlagOpenReparsePoint));
}

int Swap(platform::EmulatedPlatform& machine, const ExpectedPayloadIdentity& expected, const std::string& scenario)
{
    PointInjector injector(EnvironmentPoint("QUENLO_SWAP_CRASH_POINT"), EnvironmentPoint("QUENLO_SWAP_FAIL_POINT"));
    AuthenticodeWindowsPayloadVerifier verifier(expected);
    try {
        OwnedHandle parent = Open(machine, testing::kSwapParentPath);
        OwnedHandle stage = Open(machine, testing::kSwapStagePath);
        WindowsDirectoryReplaceTransaction swap(testing::kSwapTargetPath, testing::kSwapStagePath,
            testing::kSwapTransactionId, static_cast<std::uint32_t>(getpid()), expected, verifier,
            parent.PeekOwnedHandle(), stage.PeekOwnedHandle(), &injector, {});
        swap.Prepare();
        if (scenario == "prepare-accept" || scenario == "prepare-accept-commit")
            swap.AcceptCommit();
        if (scenario == "prepare-commit" || scenario == "prepare-accept-commit")
            swap.Commit();
        if (scenario == "prepare-cancel")
            swap.Cancel();
        Say("ok");
    } catch (const std::exception& error) {
        Say(std::string("error ") + error.what());
    }
    return 0;
}

int Recover(const ExpectedPayloadIdentity& expected, bool rollBackOnly, bool durable)
{
    AuthenticodeWindowsPayloadVerifier verifier(expected);
    Win32ProcessLivenessChecker liveness;
    DirectoryRecovery recovery(
        testing::kSwapTargetPath, testing::kSwapTransactionId, expected, verifier, liveness, rollBackOnly, {}, durable);
    const DirectoryRecoveryResult result = recovery.Run();
    std::string line(DirectoryRecoveryResultText(result));
    if (result == DirectoryRecoveryResult::ManualAction)
        line += " " + recovery.LastFailure();
    Say(line);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* root = std::getenv("PALISOR_EMULATED_ROOT");
    if (argc < 3 || !root)
        return 2;
    platform::EmulatedPlatform machine(root);
    platform::ScopedPlatform scope(machine);
    platform::InstallFaultPlanFromEnvironment(machine);
    const ExpectedPayloadIdentity expected = ReadExpected(root);
    const std::string mode = argv[1];
    if (mode == "swap")
        return Swap(machine, expected, argv[2]);
    if (mode == "recover" && argc == 4)
        return Recover(expected, std::string(argv[2]) == "1", std::string(argv[3]) == "1");
    return 2;
}
