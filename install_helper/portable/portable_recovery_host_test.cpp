// The portable recovery host as the test user, with the task probe standing in for the stable
// helper: the registration's checks, the logon task registered, read back and started as the user,
// an identical task reused, a changed one kept and refused, the direct start when the user has no
// session or the task never signals, the host leaving early, the timeout, and removal.

#include "install_helper/platform/emulated/emulated_task_scheduler.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/platform/security_descriptor.h"
#include "install_helper/portable/portable_recovery_host.h"
#include "install_helper/portable/testing/portable_test_machine.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
using testing::AsPortableTestUser;
using testing::ErrorOf;
using testing::PortableTestUid;
using testing::PortableTestUserSid;

constexpr char kHostTxId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr char kHostNonce[] = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

std::string NarrowHostText(std::u16string_view text)
{
    return std::string(text.begin(), text.end());
}

class PortableRecoveryHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the test user's tasks and processes are set up by root";
        const std::u16string local = *platform::EmulatedPlatform::localAppDataPathOf(PortableTestUid());
        source = BuildPortableRecoverySource(local, testing::PortableTestPolicy(), testing::PortableTestPolicy().helperSha256,
            std::string(64, 'b'), PortableTestUserSid());
        registration = RegisterPortableRecoveryHost(source, kHostTxId, kHostNonce);
        // The probe at the stable helper's place, in a folder the test user owns.
        endpointHost = machine.localAppDataHost() + NarrowHostText(source.endpointDirectory.substr(local.size()));
        for (char& c : endpointHost)
            if (c == '\\')
                c = '/';
        fs::create_directories(endpointHost);
        for (fs::path level = endpointHost; level.string().size() > machine.localAppDataHost().size(); level = level.parent_path())
            chown(level.c_str(), PortableTestUid(), static_cast<gid_t>(-1));
        fs::copy_file(std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_task_probe", endpointHost + "/quenlo.exe");
        fs::permissions(endpointHost + "/quenlo.exe", fs::perms(0755));
    }

    void TearDown() override
    {
        // Hanging probes were started by the test user's children; end them by the pids they wrote.
        std::istringstream lines(report());
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                kill(std::stoi(line.substr(0, line.find('|'))), SIGKILL);
    }

    platform::EmulatedTaskScheduler& scheduler() { return machine.platform().emulatedTaskScheduler(); }
    void host(const std::string& mode) { std::ofstream(endpointHost + "/probe.mode") << mode << "\n"; }
    void signalling() { host("signal " + NarrowHostText(registration.readyEventName)); }
    std::string report() const
    {
        std::ifstream in(endpointHost + "/probe.report");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::optional<platform::EmulatedTaskRecord> task() { return scheduler().readUserTask(registration.taskName, PortableTestUid()); }
    void loggedOn(bool on)
    {
        const std::string file = scheduler().notLoggedOnSwitch(PortableTestUid());
        if (on)
            fs::remove(file);
        else
            std::ofstream{file};
    }

    // Runs `body` as the test user, with the root variable a directly started host needs; the
    // text it returns, and the events reported, as " e1024 ...".
    std::string AsUser(const std::function<std::string()>& body)
    {
        return AsPortableTestUser([&] {
            setenv("PALISOR_EMULATED_ROOT", machine.root().root().c_str(), 1);
            const std::size_t before = machine.platform().recordedEvents().size();
            std::string text = body();
            const auto& events = machine.platform().recordedEvents();
            for (std::size_t i = before; i < events.size(); ++i)
                text += " e" + std::to_string(events[i].eventId);
            return text;
        });
    }
    std::string Start(std::uint32_t timeout = 30000)
    {
        return AsUser([&] { return ErrorOf([&] { controller.StartHost(registration, timeout); }); });
    }
    // A host that has signalled may hold the event a moment longer; the next start would find it.
    void AwaitEventReleased()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string state = AsPortableTestUser([&] {
                platform::HelperPlatform& os = platform::CurrentPlatform();
                const platform::PlatformHandle event = os.openNamedEvent(0x2, registration.readyEventName);
                if (event == platform::kNullHandle)
                    return std::string("gone");
                os.closeHandle(event);
                return std::string("held");
            });
            if (state == "gone")
                return;
            ASSERT_EQ(state, "held");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FAIL() << "the readiness event is still held";
    }
    std::string Remove()
    {
        return AsUser([&] { return ErrorOf([&] { controller.RemoveHost(registration); }); });
    }

    testing::PortableTestMachine machine;
    PortableRecoverySource source;
    PortableRecoveryHostRegistration registration;
    TaskSchedulerPortableWindowsRecoveryHostController controller;
    std::string endpointHost;
};

TEST_F(PortableRecoveryHost, TheRegistrationIsCheckedBeforeEveryUse)
{
    EXPECT_EQ(NarrowHostText(registration.taskName), "\\Palisor-Portable-" + source.endpointBinding.substr(0, 16) + "-" + kHostTxId);
    EXPECT_EQ(NarrowHostText(registration.readyEventName),
        "Local\\Palisor-PortableRecoveryReady-" + source.endpointBinding.substr(0, 16) + "-" + kHostTxId + "-" + kHostNonce);
    EXPECT_EQ(NarrowHostText(registration.taskSecurityDescriptor),
        "O:" + NarrowHostText(PortableTestUserSid()) + "G:" + NarrowHostText(PortableTestUserSid()) + "D:P(A;;GA;;;" +
            NarrowHostText(PortableTestUserSid()) + ")(A;;GA;;;SY)");
    EXPECT_EQ(ErrorOf([&] { RegisterPortableRecoveryHost(source, "0F8FAD5B-d9cb-469f-a165-70867728950e", kHostNonce); }),
        "portable recovery task authority is invalid");
    EXPECT_EQ(ErrorOf([&] { RegisterPortableRecoveryHost(source, kHostTxId, "short"); }), "portable recovery task authority is invalid");

    struct Edit {
        const char* name;
        std::function<void(PortableRecoveryHostRegistration&)> edit;
    };
    const std::vector<Edit> edits = {
        {"arguments", [](auto& r) { r.arguments += u" x"; }},
        {"helper file name", [](auto& r) { r.helperPath = r.helperPath.substr(0, r.helperPath.size() - 10) + u"QUENLO.EXE"; }},
        {"relative helper", [](auto& r) { r.helperPath = u"quenlo.exe"; }},
        {"trigger delay", [](auto& r) { r.triggerDelay = u"PT1M"; }},
        {"start boundary", [](auto& r) { r.triggerStartBoundary = u"2026-01-01T00:00:00"; }},
        {"end boundary", [](auto& r) { r.triggerEndBoundary = u"2026-01-01T00:00:00"; }},
        {"logon type", [](auto& r) { r.logonType = 5; }},
        {"run level", [](auto& r) { r.runLevel = 1; }},
        {"trigger type", [](auto& r) { r.triggerType = 8; }},
        {"registration flags", [](auto& r) { r.registrationFlags = 0x6; }},
        {"run flags", [](auto& r) { r.runFlags = 0; }},
        {"event not ending with the nonce", [](auto& r) { r.readyEventName += u"x"; }},
        {"global event", [](auto& r) { r.readyEventName.replace(0, 6, u"Global"); }},
        {"task name with a star", [](auto& r) { r.taskName += u"*"; }},
        {"another user's descriptor", [](auto& r) { r.taskSecurityDescriptor = ExactUserTaskSddl(u"S-1-22-1-4242"); }},
    };
    for (const Edit& edit : edits) {
        PortableRecoveryHostRegistration changed = registration;
        edit.edit(changed);
        EXPECT_EQ(ErrorOf([&] { changed.Validate(); }), "portable recovery task definition is invalid") << edit.name;
        EXPECT_EQ(ErrorOf([&] { controller.StartHost(changed, 30000); }), "portable recovery task definition is invalid") << edit.name;
        EXPECT_EQ(ErrorOf([&] { controller.RemoveHost(changed); }), "portable recovery task definition is invalid") << edit.name;
    }
    EXPECT_EQ(Start(0), "portable recovery startup timeout is invalid e1020");
    EXPECT_FALSE(task());
}

TEST_F(PortableRecoveryHost, ArmedReusedAndRemoved)
{
    signalling();
    EXPECT_EQ(Start(), "");
    AwaitEventReleased();
    const auto record = task();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->author, "Palisor portable recovery host");
    EXPECT_EQ(record->userId, "PALISOR-EMU\\nobody");
    EXPECT_EQ(record->logonType, 3);
    EXPECT_EQ(record->runLevel, 0);
    ASSERT_EQ(record->triggers.size(), 1u);
    EXPECT_EQ(record->triggers[0].type, 9);
    EXPECT_EQ(record->triggers[0].userId, "PALISOR-EMU\\nobody");
    EXPECT_EQ(record->triggers[0].delay, "PT0M");
    ASSERT_EQ(record->actions.size(), 1u);
    EXPECT_EQ(record->actions[0].arguments, std::string("--portable-recover-current ") + kHostTxId);
    const auto stored = platform::ParseSddl(record->sddl);
    ASSERT_TRUE(stored && stored->dacl);
    EXPECT_EQ(stored->dacl->size(), 2u) << "no principal ACE added";
    // The host ran as the user with the recovery command line.
    EXPECT_NE(report().find("|" + std::to_string(PortableTestUid()) + "|"), std::string::npos) << report();
    EXPECT_NE(report().find(std::string("|--portable-recover-current|") + kHostTxId + "\n"), std::string::npos) << report();

    // The same registration again: the identical task is reused, not registered anew.
    std::atomic<int> registrations{0};
    scheduler().setFault([&](std::string_view call) -> std::optional<platform::HResult> {
        if (call == "RegisterTaskDefinition")
            ++registrations;
        return std::nullopt;
    });
    EXPECT_EQ(AsUser([&] {
        controller.StartHost(registration, 30000);
        return std::to_string(registrations.load()) + " registrations";
    }),
        "0 registrations");
    scheduler().setFault(nullptr);

    EXPECT_EQ(Remove(), "");
    EXPECT_FALSE(task());
    EXPECT_EQ(Remove(), "");  // already gone
}

// The user's next logon starts the armed task as the user; another user's logon starts nothing.
TEST_F(PortableRecoveryHost, TheLogonTriggerStartsTheUsersTask)
{
    signalling();
    ASSERT_EQ(Start(), "");
    fs::remove(endpointHost + "/probe.report");
    host("report");
    EXPECT_TRUE(platform::FireEmulatedTaskTrigger(machine.root().root(), "logon 4242").empty());
    EXPECT_TRUE(platform::FireEmulatedTaskTrigger(machine.root().root(), "boot").empty());
    const std::vector<pid_t> started =
        platform::FireEmulatedTaskTrigger(machine.root().root(), "logon " + std::to_string(PortableTestUid()));
    ASSERT_EQ(started.size(), 1u);
    int status = 0;
    ASSERT_EQ(waitpid(started[0], &status, 0), started[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(report().find("|" + std::to_string(PortableTestUid()) + "|"), std::string::npos) << report();
    EXPECT_NE(report().find(std::string("|--portable-recover-current|") + kHostTxId + "\n"), std::string::npos) << report();
    EXPECT_THROW(platform::FireEmulatedTaskTrigger(machine.root().root(), "logon 0"), std::invalid_argument);
}

TEST_F(PortableRecoveryHost, AChangedTaskIsKeptAndNotRemoved)
{
    struct Row {
        const char* name;
        std::function<void(platform::EmulatedTaskRecord&)> change;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"arguments", [](auto& r) { r.actions[0].arguments += " --other"; }, "Task Scheduler fixed action changed"},
        {"working folder", [](auto& r) { r.actions[0].workingDirectory = "C:\\"; }, "Task Scheduler fixed action changed"},
        {"time limit", [](auto& r) { r.executionTimeLimit = "PT72H"; }, "Task Scheduler recovery semantics changed"},
        {"a second trigger", [](auto& r) { r.triggers.push_back(r.triggers[0]); }, "Task Scheduler trigger count changed"},
        {"a third ACE", [](auto& r) { r.sddl += "(A;;FA;;;BA)"; },
            "portable exact-user storage: owner, group, or protected DACL changed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        signalling();
        scheduler().setRegistrationHook(row.change);
        // The registration itself reads the task back and fails; the task stays.
        EXPECT_EQ(Start(), row.error + " e1023");
        scheduler().setRegistrationHook(nullptr);
        EXPECT_TRUE(task());
        EXPECT_EQ(Start(), row.error + " e1023");
        EXPECT_EQ(Remove(), row.error);
        ASSERT_TRUE(task());
        fs::remove(*scheduler().userTaskFile(registration.taskName, PortableTestUid()));
    }
}

TEST_F(PortableRecoveryHost, DirectStartsExitsAndTimeouts)
{
    // The user has no session: RunEx refuses, the stable helper is started directly.
    loggedOn(false);
    signalling();
    EXPECT_EQ(Start(), " e1024 e1028");
    EXPECT_NE(report().find(std::string("|--portable-recover-current|") + kHostTxId), std::string::npos) << report();
    AwaitEventReleased();

    // The directly started host exits without signalling.
    host("exit");
    EXPECT_EQ(Start(), "portable recovery host exited before readiness e1024 e1028 e1030 e1023");

    // The task starts but never signals: after 5 s a direct start, which never signals either;
    // 30 s later the timeout. Time moves 1 s per look.
    loggedOn(true);
    host("hang");
    EXPECT_EQ(AsUser([&] {
        std::uint64_t now = 0;
        machine.platform().setTickCount([&] { return now += 1000; });
        return ErrorOf([&] { controller.StartHost(registration, 30000); });
    }),
        "portable recovery host startup timed out e1024 e1028 e1031 e1023");
    std::istringstream lines(report());
    int hanging = 0;
    for (std::string line; std::getline(lines, line);)
        hanging += line.find("|--portable-recover-current|") != std::string::npos;
    EXPECT_EQ(hanging, 4);  // two before, the task's and the direct one now
}

TEST_F(PortableRecoveryHost, AnExistingEventOfTheSameName)
{
    signalling();
    EXPECT_EQ(AsUser([&] {
        OwnedHandle event(platform::CurrentPlatform().createNamedEvent(registration.readyEventName, registration.taskSecurityDescriptor));
        return ErrorOf([&] { controller.StartHost(registration, 30000); });
    }),
        "portable recovery readiness event is unavailable e1021");
    EXPECT_FALSE(task());
}

TEST(PortableRecoveryDrivers, TerminalResolutionsAndTheThreeSteps)
{
    EXPECT_TRUE(IsTerminalRecoveryResolution("completed", "newTarget"));
    EXPECT_TRUE(IsTerminalRecoveryResolution("rolledBack", "oldTarget"));
    EXPECT_TRUE(IsTerminalRecoveryResolution("relaunchFailure", "newTarget"));
    EXPECT_TRUE(IsTerminalRecoveryResolution("relaunchFailure", "oldTarget"));
    for (const auto& [code, outcome] : std::vector<std::pair<std::string, std::string>>{{"completed", "oldTarget"},
             {"rolledBack", "newTarget"}, {"relaunchFailure", "none"}, {"recoveryRequired", "newTarget"},
             {"helperUnavailable", "none"}, {"manualActionRequired", "oldTarget"}})
        EXPECT_FALSE(IsTerminalRecoveryResolution(code, outcome)) << code << " " << outcome;

    std::string order;
    EXPECT_EQ(RunPortableRecoveryPrepare([&] { order += "record "; }, [&] { order += "host "; },
                  [&] {
                      order += "prepare";
                      return std::string("journal");
                  }),
        "journal");
    EXPECT_EQ(order, "record host prepare");
    order.clear();
    EXPECT_EQ(ErrorOf([&] {
        RunPortableRecoveryPrepare([&] { order += "record "; }, [&] { throw std::runtime_error("host failed"); },
            [&] {
                order += "prepare";
                return std::string();
            });
    }),
        "host failed");
    EXPECT_EQ(order, "record ");
    EXPECT_EQ(ErrorOf([&] { RunPortableRecoveryPrepare({}, [] {}, [] { return std::string(); }); }),
        "portable recovery prepare dependency is unavailable");
}

// The recovery run removes its task exactly for the terminal pairs.
TEST_F(PortableRecoveryHost, TheRecoveryRunRemovesItsTaskOnlyWhenTerminal)
{
    signalling();
    ASSERT_EQ(Start(), "");
    for (const auto& [code, outcome, removed] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"recoveryRequired", "none", false}, {"helperUnavailable", "none", false}, {"completed", "newTarget", true}}) {
        EXPECT_EQ(AsUser([&] {
            const PortableWindowsRecoveryResolution result = RunPortableAutonomousRecovery(
                controller, registration, [&] { return PortableWindowsRecoveryResolution{code, outcome}; });
            return result.resultCode;
        }),
            code);
        EXPECT_EQ(!task(), removed) << code;
    }
    EXPECT_EQ(AsUser([&] { return ErrorOf([&] { RunPortableAutonomousRecovery(controller, registration, {}); }); }),
        "portable autonomous recovery dependency is unavailable");
}

}  // namespace
}  // namespace palisor::helper
