// The at-most-once relaunch: the order of its four steps and what each answer leaves behind, alone
// and bound to a store.

#include "install_helper/recovery/at_most_once_relaunch.h"

#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/persistence/windows_persistent_recovery_error.h"
#include "install_helper/platform/emulated/emulated_test_root.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace palisor::helper {
namespace {

TEST(AtMostOnceRelaunch, StepsRunInOrderAndStopWhereTheyMust)
{
    struct Case {
        const char* name;
        bool claimed;
        const char* launchThrows;  // nullptr: the launch succeeds
        std::string answer;
        std::string steps;
    };
    const std::vector<Case> cases = {
        {"not claimed", false, nullptr, "0", "claim"},
        {"launched", true, nullptr, "1", "claim mark launch record(1)"},
        {"launch failed", true, "no such file", "2", "claim mark launch record(0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string steps;
        const int answer = RunAtMostOnceRelaunch([&] { steps += "claim"; return c.claimed; }, [&] { steps += " mark"; },
            [&] {
                steps += " launch";
                if (c.launchThrows)
                    throw std::runtime_error(c.launchThrows);
            },
            [&](bool launched) { steps += launched ? " record(1)" : " record(0)"; });
        EXPECT_EQ(std::to_string(answer), c.answer);
        EXPECT_EQ(steps, c.steps);
    }
    bool launched = false;
    EXPECT_THROW(RunAtMostOnceRelaunch([] { return true; }, [] { throw std::runtime_error("mark"); },
                     [&] { launched = true; }, [](bool) {}),
        std::runtime_error);
    EXPECT_FALSE(launched);
    try {
        RunAtMostOnceRelaunch([] { return true; }, {}, [] {}, [](bool) {});
        ADD_FAILURE();
    } catch (const WindowsPersistentRecoveryError& error) {
        EXPECT_STREQ(error.what(), "at-most-once relaunch dependency is unavailable");
    }
}

TEST(AtMostOnceRelaunch, BoundToTheStoreTheClaimIsSpentOnce)
{
    platform::EmulatedTestRoot root;
    const HelperPolicy policy = testing::ProtectedPolicy();
    WindowsPersistentTransactionStore store(policy, platform::kInvalidHandleValue, true);
    const std::string id = testing::NewTransactionId();
    store.CreateRecord(testing::SampleRecord(id, "completed", "newTarget", "launchPending"));
    const ResolverClaim claim = testing::ClaimOf(id, getpid());
    ASSERT_EQ(store.ClaimResolver(claim), 0);
    int launches = 0;
    EXPECT_EQ(RunClaimedRelaunch(store, claim, [&] { ++launches; }), 1);
    EXPECT_EQ(store.ReadRecord(id)->relaunchState, "launched");
    EXPECT_EQ(RunClaimedRelaunch(store, claim, [&] { ++launches; }), 0);
    EXPECT_EQ(launches, 1);

    const std::string other = testing::NewTransactionId();
    store.CreateRecord(testing::SampleRecord(other, "rolledBack", "oldTarget", "launchPending"));
    EXPECT_EQ(RunCoordinatedRelaunch(store, other, [] { throw std::runtime_error("gone"); }), 2);
    EXPECT_EQ(store.ReadRecord(other)->relaunchState, "launchFailed");
    // A second coordinated run cannot go back to an attempt.
    EXPECT_THROW(RunCoordinatedRelaunch(store, other, [&] { ++launches; }), WindowsPersistentRecoveryError);
    EXPECT_EQ(launches, 1);
}

}  // namespace
}  // namespace palisor::helper
