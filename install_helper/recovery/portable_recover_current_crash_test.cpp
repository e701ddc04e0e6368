// The whole same-user install across a crash: the installed application (the updater's stand-in,
// as the test user) asks the user's quenlo, through the portable pipe, to install a signed release
// and then commit after it exits or cancel; the helper, quenlo's production services with the
// fault seam, is killed just before or just after one durable call from the identity marker's
// adoption through prepare, accept, commit and relaunch, or cancel, or sees that call fail, per
// row. Killed before a call, the machine then loses power and the user's logon starts the stable
// endpoint's "quenlo.exe --portable-recover-current"; otherwise the armed host takes over live.
// The target must hold the old or the new tree (or lose nothing of either), the record never
// moves back, the application is launched at most once, the task goes exactly for the terminal
// results, a second start answers the same and changes nothing, and the stable helper started
// elevated ends with 740.

#include "install_helper/entry/testing/install_pipe_crash.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <tuple>

namespace palisor::helper {
namespace {

using platform::FaultAction;

class PortableRecoverCurrentCrash : public ::testing::TestWithParam<std::tuple<std::string, FaultAction>> {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the signature trust store counts only when root owns it";
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }
};

// The rows begin with the adoption of the identity marker into the target, the first durable call
// after the authorization's checks and restage that is not below the helper's own folders.
std::size_t FirstTransactionCall(const std::vector<testing::TracedCall>& calls)
{
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].path.find(".palisor_install_identity.json") != std::string::npos &&
            calls[i].path.find("\\ZOTA.QX") != std::string::npos)
            return i;
    return calls.size();
}

TEST_P(PortableRecoverCurrentCrash, EveryDurableStepOfTheRequest)
{
    testing::PlayPipeCrashMatrix(true, std::get<0>(GetParam()), std::get<1>(GetParam()), FirstTransactionCall);
}

INSTANTIATE_TEST_SUITE_P(Paths, PortableRecoverCurrentCrash,
    ::testing::Combine(::testing::Values(std::string("commit"), std::string("cancel")),
        ::testing::Values(FaultAction::CrashBefore, FaultAction::CrashAfter, FaultAction::Fail)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, FaultAction>>& info) {
        return std::string(std::get<0>(info.param) == "commit" ? "Commit" : "Cancel") + "_" +
            testing::FaultActionName(std::get<1>(info.param));
    });

// The caller sends a second commit command after the acknowledgement.
INSTANTIATE_TEST_SUITE_P(SecondCommit, PortableRecoverCurrentCrash,
    ::testing::Combine(::testing::Values(std::string("commit-twice")),
        ::testing::Values(FaultAction::CrashBefore, FaultAction::CrashAfter)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, FaultAction>>& info) {
        return "CommitTwice_" + testing::FaultActionName(std::get<1>(info.param));
    });

// Another resolver, still alive, holds the resolver claim when the helper comes to relaunch.
TEST(PortableRecoverCurrentClaimHeld, TheHelperLeavesTheRelaunchToTheClaimsHolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the signature trust store counts only when root owns it";
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    testing::CheckClaimHeldRow(testing::CrashScratchBase(), true);
}

}  // namespace
}  // namespace palisor::helper
