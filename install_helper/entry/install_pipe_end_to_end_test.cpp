// An install request from the updater plug-in's stand-in through bin/quenlo's pipe modes with their
// production services: a generated, signed release installed over the folder the caller runs from,
// committed after the caller exits or cancelled; the elevated helper with the caller dropped to the
// test user, and the same-user helper with both as that user. Needs root (LocalSystem, its tasks,
// the emulated trust store and the test user).

#include "install_helper/entry/testing/install_pipe_fixture.h"

namespace palisor::helper {
namespace {

TEST_F(ProtectedInstallPipe, CommitAfterExitReplacesTheFolderAndRelaunchesOnce)
{
    Exchange exchange = Ask("commit");
    ASSERT_EQ(exchange.report["error"], "");
    EXPECT_EQ(exchange.report["acknowledgementMatches"], "1") << exchange.report["ready"];
    EXPECT_EQ(exchange.helperExit, 0);
    const std::string target = root.host(kTargetFolder);
    EXPECT_EQ(ReadText(target + "/bin/zota_qx.exe"), newExecutable);
    EXPECT_EQ(ReadText(target + "/data/new.txt"), "new application data");
    EXPECT_FALSE(fs::exists(target + "/data/old.txt"));
    EXPECT_EQ(ReadText(launches), "launched\n");
    const auto record = Record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recordState, "completed");
    EXPECT_EQ(record->verifiedOutcome, "newTarget");
    EXPECT_EQ(record->relaunchState, "launched");
    EXPECT_FALSE(HostTaskLeft());
    // Scheduled, authorized, the caller's exit awaited, backup, move, cleanup, the one relaunch.
    EXPECT_EQ(HelperEvents(), (std::vector<std::string>{"1000", "1003", "1001", "1002", "1004", "1005", "1007",
                                  "1008", "1013", "1014", "1016"}));
    EXPECT_EQ(Milestones(exchange.report["helperPid"]),
        (std::vector<std::string>{"endpoint", "preparing", "host armed", "first disk change", "prepared", "commitAccepted",
            "completedCleanupPending", "completed", "claim consumed", "launchAttempting", "launched"}));
}

TEST_F(ProtectedInstallPipe, CancelReservationRollsBackAndKeepsTheOldTree)
{
    Exchange exchange = Ask("cancel");
    ASSERT_EQ(exchange.report["error"], "");
    EXPECT_NE(exchange.report["result"].find("\"resultCode\":\"rolledBack\""), std::string::npos) << exchange.report["result"];
    EXPECT_EQ(exchange.report["closedAfter"], "1");
    EXPECT_EQ(exchange.helperExit, 0);
    EXPECT_EQ(TreeOf(root.host(kTargetFolder)), oldTree);
    EXPECT_EQ(ReadText(launches), "");
    const auto record = Record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recordState, "rolledBack");
    EXPECT_FALSE(HostTaskLeft());
    EXPECT_EQ(HelperEvents(), (std::vector<std::string>{"1000", "1003", "1010", "1011"}));
}

TEST_F(PortableInstallPipe, CommitAfterExitReplacesTheFolderAndRelaunchesOnce)
{
    Exchange exchange = AskPortable("commit");
    ASSERT_EQ(exchange.report["error"], "");
    EXPECT_EQ(exchange.report["acknowledgementMatches"], "1") << exchange.report["ready"];
    EXPECT_EQ(exchange.helperExit, 0);
    const std::string target = root.host(kPortableFolder);
    EXPECT_EQ(ReadText(target + "/zota_qx.exe"), newExecutable);
    EXPECT_EQ(ReadText(target + "/data/new.txt"), "new application data");
    EXPECT_FALSE(fs::exists(target + "/data/old.txt"));
    EXPECT_EQ(ReadText(launches), "launched\n");
    EXPECT_EQ(SwapEvents(), (std::vector<std::string>{"1001", "1002", "1004", "1005", "1007", "1008", "1013", "1014", "1016"}));
    EXPECT_EQ(Milestones(exchange.report["helperPid"]),
        (std::vector<std::string>{"locator", "preparing", "host armed", "first disk change", "prepared", "commitAccepted",
            "completedCleanupPending", "completed", "claim consumed", "launchAttempting", "launched"}));
}

TEST_F(PortableInstallPipe, CancelReservationRollsBackAndKeepsTheOldTree)
{
    Exchange exchange = AskPortable("cancel");
    ASSERT_EQ(exchange.report["error"], "");
    EXPECT_NE(exchange.report["result"].find("\"resultCode\":\"rolledBack\""), std::string::npos) << exchange.report["result"];
    EXPECT_EQ(exchange.report["closedAfter"], "1");
    EXPECT_EQ(exchange.helperExit, 0);
    // The identity marker adopted before the transaction stays: it proves the installation to the
    // next request.
    EXPECT_EQ(TreeOf(root.host(kPortableFolder)),
        ".palisor_install_identity.json=" + rt::Sha256Hex(kIdentityMarker) + "\n" + oldTree);
    EXPECT_EQ(ReadText(launches), "");
    EXPECT_EQ(SwapEvents(), (std::vector<std::string>{"1010", "1011"}));
}

}  // namespace
}  // namespace palisor::helper
