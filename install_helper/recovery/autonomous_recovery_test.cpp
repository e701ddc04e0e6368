// The recovery watchdog after the process check: events, the readiness signal, the decision and
// the relaunch rules by relaunch state; the process check itself as root and as a plain user; and
// the launch step of the recovery paths.

#include "install_helper/recovery/autonomous_recovery.h"

#include "install_helper/persistence/windows_persistent_recovery_error.h"
#include "install_helper/recovery/pending_install_resolution.h"
#include "install_helper/recovery/recovered_application_relaunch.h"
#include "install_helper/recovery/testing/live_transaction_fixture.h"
#include "install_helper/trust/windows_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
namespace pf = platform::file;

using AutonomousRecoveryTest = testing::LiveTransactionFixture;
using testing::Live;
using testing::kSwapTransactionId;

class RecordingLauncher final : public WindowsProcessLauncher {
public:
    void Launch(std::u16string_view path) override { launched.emplace_back(path); }
    std::vector<std::u16string> launched;
};

std::vector<std::uint32_t> EventIds(const platform::EmulatedPlatform& machine)
{
    std::vector<std::uint32_t> ids;
    for (const auto& event : machine.recordedEvents())
        ids.push_back(event.eventId);
    return ids;
}

template <typename Body>
std::string ErrorOf(Body body)
{
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

TEST_F(AutonomousRecoveryTest, AMissingRecordAnswersHelperUnavailableWithoutReadiness)
{
    RecoveryContext context{policy, platform::kInvalidHandleValue, nullptr, {}};
    bool signalled = false;
    const InstallTransactionResult result =
        RunCurrentTransactionRecovery(context, kSwapTransactionId, [&](const std::string&) { signalled = true; });
    ExpectResult(result, "helperUnavailable", "none", kZeroDigest);
    EXPECT_FALSE(signalled);
    EXPECT_EQ(EventIds(root.platform()), (std::vector<std::uint32_t>{1042, 1043, 1044}));
    EXPECT_THROW(RunCurrentTransactionRecovery(context, "0F8FAD5B-D9CB-469F-A165-70867728950E", {}), std::runtime_error);
}

TEST_F(AutonomousRecoveryTest, RollsBackAnUnacceptedTransactionAndLaunchesNothing)
{
    RunLive(Live::Prepared);
    RecoveryContext context{policy, platform::kInvalidHandleValue, nullptr, {}};
    std::vector<std::string> nonces;
    const InstallTransactionResult result =
        RunCurrentTransactionRecovery(context, kSwapTransactionId, [&](const std::string& nonce) { nonces.push_back(nonce); });
    ExpectResult(result, "rolledBack", "oldTarget", Digest());
    EXPECT_EQ(nonces, std::vector<std::string>{testing::kReadyNonce});
    EXPECT_EQ(Record().relaunchState, "notRequested");
    const std::vector<std::uint32_t> ids = EventIds(root.platform());
    EXPECT_EQ(std::vector<std::uint32_t>(ids.begin(), ids.begin() + 4), (std::vector<std::uint32_t>{1042, 1043, 1044, 1045}));
    // Without a readiness callback nothing is waited for or decided.
    EXPECT_EQ(ErrorOf([&] { RunCurrentTransactionRecovery(context, kSwapTransactionId, {}); }),
        "autonomous recovery readiness signal is unavailable");
}

TEST_F(AutonomousRecoveryTest, ACompletedRecoveryWhoseCallerIsGoneRecordsTheLostLaunchOnce)
{
    RunLive(Live::AcceptedStoppedInCommit);
    RecoveryContext context{policy, platform::kInvalidHandleValue, nullptr, {}};
    auto ready = [](const std::string&) {};
    // The caller ended before the host started: no token to launch with, so the launch is lost
    // and recorded, never retried.
    ExpectResult(RunCurrentTransactionRecovery(context, kSwapTransactionId, ready), "relaunchFailure", "newTarget", Digest());
    EXPECT_EQ(Record().recordState, "completed");
    EXPECT_EQ(Record().relaunchState, "launchFailed");
    const std::uint64_t writes = root.platform().registryWriteCount();
    RecoveryContext again{policy, platform::kInvalidHandleValue, nullptr, {}};
    ExpectResult(RunCurrentTransactionRecovery(again, kSwapTransactionId, ready), "relaunchFailure", "newTarget", Digest());
    EXPECT_EQ(root.platform().registryWriteCount(), writes);
}

TEST_F(AutonomousRecoveryTest, RelaunchStateCodes)
{
    EXPECT_EQ(RelaunchStateCode("notRequested"), 0);
    EXPECT_EQ(RelaunchStateCode("launchPending"), 1);
    EXPECT_EQ(RelaunchStateCode("launched"), 2);
    EXPECT_EQ(RelaunchStateCode("launchAttempting"), 3);
    EXPECT_EQ(RelaunchStateCode("launchFailed"), 3);
    EXPECT_EQ(ErrorOf([] { RelaunchStateCode("LaunchPending"); }), "persistent terminal relaunch state is invalid");
}

TEST_F(AutonomousRecoveryTest, TheProcessCheckWantsLocalSystemForProtectedAndNeverForPortable)
{
    RecoveryContext context{policy, platform::kInvalidHandleValue, nullptr, {}};
    // Root is LocalSystem here, but this test program is no signed helper under the root.
    EXPECT_NE(ErrorOf([&] { CheckAutonomousRecoveryProcess(context); }), "protected autonomous recovery requires LocalSystem");
    RecoveryContext portable{policy, platform::kInvalidHandleValue, nullptr, {}};
    portable.policy.portable = true;
    // A portable run first proves it is the stable host of the transaction's policy, which an
    // elevated process never is.
    EXPECT_EQ(ErrorOf([&] { CheckAutonomousRecoveryProcess(portable); }), "portable recovery host must run as the exact non-elevated user");
    // A plain user is refused before anything is read.
    testing::ChildProcess user(
        [&] {
            RecoveryContext inChild{policy, platform::kInvalidHandleValue, nullptr, {}};
            return ErrorOf([&] { RecoverCurrentTransaction(inChild, kSwapTransactionId, [](const std::string&) {}); }) ==
                    "protected autonomous recovery requires LocalSystem"
                ? 1
                : 2;
        },
        65534);
    EXPECT_EQ(user.result(), 1);
}

TEST_F(AutonomousRecoveryTest, TheLaunchStepProvesWhatItStarts)
{
    RunLive(Live::Completed);
    const PersistentTransactionRecord record = Record();
    InstallTransactionResult completed;
    completed.resultCode = "completed";
    completed.verifiedOutcome = "newTarget";
    RecordingLauncher launcher;
    RelaunchRecoveredApplication(record, completed, policy, launcher);
    ASSERT_EQ(launcher.launched.size(), 1u);
    EXPECT_EQ(NormalizePathForComparison(launcher.launched[0]), u"c:\\apps\\app\\bin\\app.exe");

    InstallTransactionResult other = completed;
    other.resultCode = "manualActionRequired";
    other.verifiedOutcome = "none";
    EXPECT_EQ(ErrorOf([&] { RelaunchRecoveredApplication(record, other, policy, launcher); }),
        "recovered application topology is not relaunchable");
    // A rolled-back answer while the new tree stands is no old target either.
    InstallTransactionResult rolledBack = completed;
    rolledBack.resultCode = "rolledBack";
    rolledBack.verifiedOutcome = "oldTarget";
    EXPECT_EQ(ErrorOf([&] { RelaunchRecoveredApplication(record, rolledBack, policy, launcher); }),
        "recovered application topology is not relaunchable");
    EXPECT_EQ(launcher.launched.size(), 1u);
}

TEST_F(AutonomousRecoveryTest, ARolledBackRelaunchNeedsTheOldTreeAloneAtTheTarget)
{
    RunLive(Live::CancelledRecordPrepared);
    RecoveryContext context{policy, platform::kInvalidHandleValue, nullptr, {}};
    ASSERT_EQ(RecoverPersistentTransaction(context, kSwapTransactionId).resultCode, "rolledBack");
    const PersistentTransactionRecord record = Record();
    InstallTransactionResult rolledBack;
    rolledBack.resultCode = "rolledBack";
    rolledBack.verifiedOutcome = "oldTarget";
    RecordingLauncher launcher;
    // A lock still beside the target: not relaunchable.
    root.writeFile("Apps/.App.palisor.lock", kSwapTransactionId);
    EXPECT_EQ(ErrorOf([&] { RelaunchRecoveredApplication(record, rolledBack, policy, launcher); }),
        "recovered application topology is not relaunchable");
    fs::remove(trees->Host("Apps/.App.palisor.lock"));
    RelaunchRecoveredApplication(record, rolledBack, policy, launcher);
    ASSERT_EQ(launcher.launched.size(), 1u);
    EXPECT_EQ(NormalizePathForComparison(launcher.launched[0]), u"c:\\apps\\app\\bin\\app.exe");
}

TEST_F(AutonomousRecoveryTest, CoordinationWaitsForAnActiveOwnerAndClaimsOnlyFinalOutcomes)
{
    auto attemptOf = [](std::string code, std::string outcome, bool active) {
        WindowsPersistentRecoveryAttempt attempt;
        attempt.result.resultCode = std::move(code);
        attempt.result.verifiedOutcome = std::move(outcome);
        attempt.flag = active;
        return attempt;
    };
    int attempts = 0;
    int waits = 0;
    int claims = 0;
    auto claim = [&] { return ++claims > 0; };
    // Owner active twice, then the recovery completes: one claim, relaunch.
    WindowsPersistentRecoveryAttempt result = CoordinatePendingRecovery(
        [&] { return ++attempts < 3 ? attemptOf("recoveryRequired", "none", true) : attemptOf("completed", "newTarget", false); },
        [&] { ++waits; return true; }, claim);
    EXPECT_TRUE(result.flag);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(claims, 1);
    // The owner holds on past the wait: no relaunch, no claim.
    claims = 0;
    result = CoordinatePendingRecovery([&] { return attemptOf("recoveryRequired", "none", true); }, [] { return false; }, claim);
    EXPECT_FALSE(result.flag);
    EXPECT_EQ(result.result.resultCode, "recoveryRequired");
    EXPECT_EQ(claims, 0);
    // A manual answer is never relaunched.
    result = CoordinatePendingRecovery([&] { return attemptOf("manualActionRequired", "none", false); }, [] { return true; }, claim);
    EXPECT_FALSE(result.flag);
    EXPECT_EQ(ErrorOf([&] {
        CoordinatePendingRecovery([&] { return attemptOf("completed", "newTarget", true); }, [] { return true; }, claim);
    }), "active recovery owner returned a terminal result");
    EXPECT_EQ(ErrorOf([&] { CoordinatePendingRecovery({}, [] { return true; }, claim); }),
        "pending recovery coordination dependency is unavailable");
}

}  // namespace
}  // namespace palisor::helper
