// bin/quenlo --portable-recover-current as the recovery task starts it: the endpoint prepared as
// the test user, the user's logon task registered, then the user's logon fires it. A transaction
// without a record answers helperUnavailable (exit 2) and keeps the task, the same at every logon;
// the helper started from the application folder is refused after events 1032 to 1036; an
// elevated start ends with 740 before any of that.

#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/entry/helper_exit_code.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/json_value.h"
#include "install_helper/persistence/task_scheduler_com.h"
#include "install_helper/platform/emulated/emulated_task_scheduler.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/portable/portable_endpoint_location.h"
#include "install_helper/portable/portable_recovery_host.h"
#include "install_helper/portable/testing/portable_test_machine.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
namespace rt = palisor::runtime::internal;
using testing::AsPortableTestUser;
using testing::ErrorOf;
using testing::PortableTestUid;

constexpr char kCurrentTxId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr char kCurrentNonce[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

void Raise(const std::string& message)
{
    throw std::runtime_error(message);
}

class PortableRecoverCurrent : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the signature trust store counts only when root owns it";
        const std::string helper = ReadText(std::string(ZOTA_BUILD_DIR) + "/bin/quenlo");
        ASSERT_FALSE(helper.empty()) << "bin/quenlo is missing";
        const rt::Ed25519Seed seed = rt::GenerateEd25519Seed();
        machine.platform().addTrustedSigner("helper-publisher", rt::Ed25519PublicKeyOf(seed));
        machine.platform().addSignature(helper, "ZOTA University", seed);
        const std::string policyBytes = PolicyBytes(rt::Sha256Hex(helper));
        appFolder = machine.localAppDataHost() + "/Programs/App";
        fs::create_directories(appFolder);
        std::ofstream(appFolder + "/quenlo.exe", std::ios::binary) << helper;
        fs::permissions(appFolder + "/quenlo.exe", fs::perms(0755));
        std::ofstream(appFolder + "/palisor_helper_policy.json", std::ios::binary) << policyBytes;
        for (const std::string& path : {machine.localAppDataHost() + "/Programs", appFolder, appFolder + "/quenlo.exe",
                 appFolder + "/palisor_helper_policy.json"})
            chown(path.c_str(), PortableTestUid(), static_cast<gid_t>(-1));
        std::ofstream(EventsLog()).flush();
        fs::permissions(EventsLog(), fs::perms(0666));

        // As the user: the endpoint prepared and the logon task registered, as a prepare does.
        const std::u16string appHelper =
            *platform::EmulatedPlatform::localAppDataPathOf(PortableTestUid()) + u"\\Programs\\App\\quenlo.exe";
        const std::string report = AsPortableTestUser([&] {
            const VerifiedFileIdentity verified = CaptureFixedFileIdentity(appHelper);
            const HelperPolicy policy = ParseStableRecoveryPolicy(policyBytes, verified.sha256);
            const PortableRecoverySource source =
                PreparePortableRecoverySource(policy, verified, platform::CurrentPlatform().currentProcess());
            const PortableRecoveryHostRegistration registration = RegisterPortableRecoveryHost(source, kCurrentTxId, kCurrentNonce);
            platform::TaskScheduler& scheduler = platform::CurrentPlatform().taskScheduler();
            TaskSchedulerComApartment apartment(scheduler, Raise);
            const auto service = ConnectTaskService(scheduler, Raise);
            const auto folder = OpenTaskRootFolder(scheduler, *service, Raise);
            std::unique_ptr<platform::TaskDefinition> definition;
            service->newTask(0, definition);
            BuildPortableRecoveryTaskDefinition(*definition, registration);
            std::unique_ptr<platform::RegisteredTask> task;
            const auto sddl = MakeBstrVariant(scheduler, registration.taskSecurityDescriptor, Raise);
            if (folder->registerTaskDefinition(*MakeTaskBstr(scheduler, registration.taskName, Raise), *definition, 0x12, nullptr,
                    nullptr, 3, sddl.get(), task) != platform::hresult::kOk)
                return std::string("registration failed");
            ReadBackPortableTask(*task, registration);
            taskName = registration.taskName;
            stableHelper = std::string(source.stableHelperPath.begin(), source.stableHelperPath.end());
            return std::string(taskName.begin(), taskName.end()) + "|" + stableHelper;
        });
        const auto bar = report.find('|');
        ASSERT_NE(bar, std::string::npos) << report;
        taskName = std::u16string(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(bar));
        stableHelper = report.substr(bar + 1);
    }

    std::string EventsLog() { return machine.root().root() + "/.platform/events.log"; }
    // The event ids written since the last call.
    std::string Events()
    {
        const std::string text = ReadText(EventsLog());
        std::istringstream lines(text.substr(eventsRead));
        eventsRead = text.size();
        std::string out;
        for (std::string line; std::getline(lines, line);)
            out += (out.empty() ? "" : " ") + line.substr(0, line.find(' '));
        return out;
    }
    bool TaskKept() { return machine.platform().emulatedTaskScheduler().readUserTask(taskName, PortableTestUid()).has_value(); }

    // The user's logon: the pid the trigger started, waited for; its exit status.
    int Logon()
    {
        const auto started = platform::FireEmulatedTaskTrigger(machine.root().root(), "logon " + std::to_string(PortableTestUid()));
        if (started.size() != 1)
            return -1;
        int status = 0;
        waitpid(started[0], &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

    // bin/quenlo at `hostPath`, started by root directly, or as the test user.
    int Run(const std::string& hostPath, bool asUser)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            if (asUser && !testing::DropToPortableTestUser())
                _exit(99);
            const std::string rootVariable = "PALISOR_EMULATED_ROOT=" + machine.root().root();
            char* environment[] = {const_cast<char*>(rootVariable.c_str()), nullptr};
            const std::string id = kCurrentTxId;
            char* argv[] = {const_cast<char*>("quenlo.exe"), const_cast<char*>("--portable-recover-current"),
                const_cast<char*>(id.c_str()), nullptr};
            execve(hostPath.c_str(), argv, environment);
            _exit(98);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

    std::string StableHost()
    {
        std::string path = machine.root().root() + "/C" + stableHelper.substr(stableHelper.find(':') + 1);
        for (char& c : path)
            if (c == '\\')
                c = '/';
        return path;
    }

    testing::PortableTestMachine machine;
    std::string appFolder;
    std::u16string taskName;
    std::string stableHelper;
    std::size_t eventsRead = 0;
};

TEST_F(PortableRecoverCurrent, EachLogonAnswersTheSameAndKeepsTheTaskOfAMissingRecord)
{
    Events();
    const std::string markers = "1032 1033 1034 1035 1036 1037 1038 1039 1040 1042 1043 1044 1045";
    // Located, scheduled, located again by the recovery's own process check, then the recovery's
    // own steps up to the missing record.
    const std::string run = markers + " 1000 " + markers + " 1042 1043 1044";
    EXPECT_EQ(Logon(), HostExitStatus(exit_code::kHelperUnavailable));
    EXPECT_EQ(Events(), run);
    EXPECT_TRUE(TaskKept());
    EXPECT_EQ(Logon(), HostExitStatus(exit_code::kHelperUnavailable));
    EXPECT_EQ(Events(), run);
    EXPECT_TRUE(TaskKept());

    // The same program in the application folder is not the stable host.
    EXPECT_EQ(Run(appFolder + "/quenlo.exe", true), HostExitStatus(exit_code::kError));
    EXPECT_EQ(Events(), "1032 1033 1034 1035 1036 1025");
    // Elevated, nothing is looked at.
    EXPECT_EQ(Run(StableHost(), false), HostExitStatus(exit_code::kElevationRequired));
    EXPECT_EQ(Events(), "");
    EXPECT_TRUE(TaskKept());
}

}  // namespace
}  // namespace palisor::helper
