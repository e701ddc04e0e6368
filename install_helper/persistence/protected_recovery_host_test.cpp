// The protected recovery host's registration rules and its readiness event, within one process and
// between processes.

#include "install_helper/persistence/protected_recovery_host.h"

#include "install_helper/files/owned_handle.h"
#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/security_descriptor.h"
#include "install_helper/trust/protected_endpoint_registry.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace palisor::helper {
namespace {

constexpr char kProtectedTxId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr char kProtectedNonce[] = "Zm9vYmFyYmF6cXV4cXV1eGZvb2JhcmJhenF1eHF1dXg";

HelperEndpointRecord Endpoint()
{
    HelperEndpointRecord endpoint;
    endpoint.policyId = "zota.qx.policy";
    endpoint.packageId = "zota.qx";
    endpoint.helperServiceId = "zota.qx.helper";
    endpoint.helperPath = u"C:\\Program Files\\ZOTA QX\\quenlo.exe";
    endpoint.policyPath = u"C:\\Program Files\\ZOTA QX\\palisor_helper_policy.json";
    endpoint.helperSha256 = std::string(64, 'a');
    endpoint.policySha256 = std::string(64, 'b');
    return endpoint;
}

std::string ErrorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

TEST(ProtectedRecoveryHost, RegistrationNamesTaskAndEventAfterEndpointTransactionAndNonce)
{
    const ProtectedRecoveryHostRegistration registration = RegisterProtectedRecoveryHost(Endpoint(), kProtectedTxId, kProtectedNonce);
    const std::u16string path = ResolveProtectedEndpointPath("zota.qx", Endpoint().helperPath);
    const std::u16string tag = path.substr(path.find_last_of(u'\\') + 1, 16);
    const std::u16string id(kProtectedTxId, kProtectedTxId + 36);
    EXPECT_EQ(registration.taskName, u"\\Palisor-" + tag + u"-" + id);
    EXPECT_EQ(registration.readyEventName,
        u"Global\\Palisor-RecoveryReady-" + tag + u"-" + id + u"-" + std::u16string(kProtectedNonce, kProtectedNonce + 43));
    EXPECT_EQ(registration.arguments, u"--recover-current " + id);
    EXPECT_EQ(registration.helperPath, Endpoint().helperPath);
    EXPECT_EQ(registration.principalUser, u"SYSTEM");
    EXPECT_EQ(registration.taskSecurityDescriptor, u"O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)");
    EXPECT_EQ(registration.transactionId, kProtectedTxId);
    EXPECT_EQ(registration.recoveryReadyNonce, kProtectedNonce);
    EXPECT_EQ(registration.logonType, 5u);
    EXPECT_EQ(registration.runLevel, 1u);
    EXPECT_EQ(registration.triggerType, 8u);
    EXPECT_EQ(registration.registrationFlags, 0x12u);
    EXPECT_EQ(registration.runFlags, 0u);
    EXPECT_NO_THROW(registration.Validate());
    EXPECT_NO_THROW(RegisterProtectedRecoveryHost(Endpoint(), kProtectedTxId, kPlaceholderReadyNonce).Validate());
}

TEST(ProtectedRecoveryHost, RegistrationRefusesAnUnusableEndpointTransactionOrNonce)
{
    const std::string endpointInvalid = "protected helper endpoint record is invalid";
    const std::string authority = "Windows recovery task authority is invalid";
    struct Row {
        const char* name;
        std::function<void(HelperEndpointRecord&)> endpoint;
        std::string id;
        std::string nonce;
        std::string message;
    };
    const auto same = [](HelperEndpointRecord&) {};
    const std::vector<Row> rows = {
        {"helper digest", [](auto& e) { e.helperSha256 = std::string(64, 'A'); }, kProtectedTxId, kProtectedNonce, endpointInvalid},
        {"schema version", [](auto& e) { e.schemaVersion = 2; }, kProtectedTxId, kProtectedNonce, endpointInvalid},
        {"package ID", [](auto& e) { e.packageId = "ZOTA.QX"; }, kProtectedTxId, kProtectedNonce, endpointInvalid},
        {"other executable",
            [](auto& e) { e.helperPath = u"C:\\Program Files\\ZOTA QX\\other.exe"; }, kProtectedTxId, kProtectedNonce, endpointInvalid},
        {"policy in another folder",
            [](auto& e) { e.policyPath = u"C:\\Other\\palisor_helper_policy.json"; }, kProtectedTxId, kProtectedNonce, endpointInvalid},
        {"helper path not normal",
            [](auto& e) { e.helperPath = u"C:\\Program Files\\ZOTA QX\\.\\quenlo.exe"; }, kProtectedTxId, kProtectedNonce, endpointInvalid},
        // The record is checked before the transaction and the nonce.
        {"record and ID both bad", [](auto& e) { e.policySha256.clear(); }, "not-a-uuid", "short", endpointInvalid},
        {"upper-case ID", same, "0F8FAD5B-D9CB-469F-A165-70867728950E", kProtectedNonce, authority},
        {"version 1 UUID", same, "0f8fad5b-d9cb-169f-a165-70867728950e", kProtectedNonce, authority},
        {"ID with a trailing newline", same, std::string(kProtectedTxId) + "\n", kProtectedNonce, authority},
        {"empty ID", same, "", kProtectedNonce, authority},
        {"nonce of 42", same, kProtectedTxId, std::string(kProtectedNonce).substr(0, 42), authority},
        {"nonce of 44", same, kProtectedTxId, std::string(kProtectedNonce) + "A", authority},
        {"nonce in base64, not base64url", same, kProtectedTxId, std::string(kProtectedNonce).substr(0, 42) + "+", authority},
        {"nonce with a wildcard", same, kProtectedTxId, std::string(kProtectedNonce).substr(0, 42) + "*", authority},
        // The record compares the file name ignoring case, the task runs exactly quenlo.exe.
        {"upper-case executable name",
            [](auto& e) { e.helperPath = u"C:\\Program Files\\ZOTA QX\\QUENLO.EXE"; }, kProtectedTxId, kProtectedNonce,
            "Windows recovery task definition is invalid"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HelperEndpointRecord endpoint = Endpoint();
        row.endpoint(endpoint);
        EXPECT_EQ(ErrorOf([&] { RegisterProtectedRecoveryHost(endpoint, row.id, row.nonce); }), row.message);
    }
}

TEST(ProtectedRecoveryHost, EveryChangedFieldIsRefused)
{
    const ProtectedRecoveryHostRegistration good = RegisterProtectedRecoveryHost(Endpoint(), kProtectedTxId, kProtectedNonce);
    const std::vector<std::pair<const char*, std::function<void(ProtectedRecoveryHostRegistration&)>>> rows = {
        {"arguments", [](auto& r) { r.arguments += u" --extra"; }},
        {"helper file name", [](auto& r) { r.helperPath = u"C:\\Program Files\\ZOTA QX\\other.exe"; }},
        {"relative helper", [](auto& r) { r.helperPath = u"quenlo.exe"; }},
        {"event without the nonce", [](auto& r) { r.readyEventName += u"x"; }},
        {"event outside Global", [](auto& r) { r.readyEventName = u"Local" + r.readyEventName.substr(6); }},
        {"task name", [](auto& r) { r.taskName = u"\\Other-" + r.taskName.substr(9); }},
        {"wildcard", [](auto& r) { r.taskName += u"*"; }},
        {"descriptor", [](auto& r) { r.taskSecurityDescriptor = u"O:SYG:SYD:P(A;;GA;;;SY)"; }},
        {"principal", [](auto& r) { r.principalUser = u"Administrator"; }},
        {"logon type", [](auto& r) { r.logonType = 3; }},
        {"run level", [](auto& r) { r.runLevel = 0; }},
        {"trigger", [](auto& r) { r.triggerType = 9; }},
        {"registration flags", [](auto& r) { r.registrationFlags = 0x6; }},
        {"run flags", [](auto& r) { r.runFlags = 1; }},
        {"nonce", [](auto& r) { r.recoveryReadyNonce = "short"; }},
        {"transaction", [](auto& r) { r.transactionId = "0F8FAD5B-D9CB-469F-A165-70867728950E"; }},
    };
    for (const auto& [name, change] : rows) {
        ProtectedRecoveryHostRegistration changed = good;
        change(changed);
        EXPECT_EQ(ErrorOf([&] { changed.Validate(); }), "Windows recovery task definition is invalid") << name;
        EXPECT_EQ(ErrorOf([&] { SignalRecoveryReady(changed); }), "Windows recovery task definition is invalid") << name;
    }
}

TEST(ProtectedRecoveryHost, ReadinessIsSignalledOnlyWhileAnArmingSideWaits)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Global events are root's";
    platform::EmulatedTestRoot root;
    auto& os = root.platform();
    const ProtectedRecoveryHostRegistration registration = RegisterProtectedRecoveryHost(Endpoint(), kProtectedTxId, kProtectedNonce);
    // Nobody waits: nothing to signal, no error.
    EXPECT_NO_THROW(SignalRecoveryReady(registration));

    OwnedHandle event(os.createNamedEvent(registration.readyEventName, kProtectedReadinessEventSddl));
    ASSERT_TRUE(event.IsValidHandle());
    EXPECT_EQ(os.getLastError(), 0u);
    EXPECT_EQ(os.waitForSingleObject(event.PeekOwnedHandle(), 0), platform::wait::kTimeout);
    {
        // A second creation finds it: the arming side can tell its event is not new.
        OwnedHandle again(os.createNamedEvent(registration.readyEventName, kProtectedReadinessEventSddl));
        EXPECT_TRUE(again.IsValidHandle());
        EXPECT_EQ(os.getLastError(), platform::win32_error::kAlreadyExists);
    }
    // The host, another process, signals it.
    testing::ChildProcess host([&] {
        SignalRecoveryReady(registration);
        return 1;
    });
    EXPECT_EQ(host.result(), 1);
    EXPECT_EQ(os.waitForSingleObject(event.PeekOwnedHandle(), 5000), platform::wait::kObject0);

    // Once the last handle is closed the event is gone, even though a file is left behind.
    event.CloseOwnedHandle();
    host.kill();
    OwnedHandle gone(os.openNamedEvent(0x2, registration.readyEventName));
    EXPECT_FALSE(gone.IsValidHandle());
    EXPECT_EQ(os.getLastError(), platform::win32_error::kFileNotFound);
    OwnedHandle fresh(os.createNamedEvent(registration.readyEventName, kProtectedReadinessEventSddl));
    EXPECT_EQ(os.getLastError(), 0u);
    EXPECT_EQ(os.waitForSingleObject(fresh.PeekOwnedHandle(), 0), platform::wait::kTimeout);

    // A plain user may neither open nor signal it.
    testing::ChildProcess user(
        [&] {
            OwnedHandle opened(platform::CurrentPlatform().openNamedEvent(0x2, registration.readyEventName));
            return opened.IsValidHandle() ? 2 : 1;
        },
        65534);
    EXPECT_EQ(user.result(), 1);
}

}  // namespace
}  // namespace palisor::helper

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
using platform::HResult;

// The host is the task probe standing in for quenlo.exe at the endpoint's helper path.
class RecoveryHostController : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the task folder and Global events are root's";
        root.makeFolder("Program Files/ZOTA QX");
        fs::copy_file(std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_task_probe", root.host("Program Files/ZOTA QX/quenlo.exe"));
        fs::permissions(root.host("Program Files/ZOTA QX/quenlo.exe"), fs::perms(0755));
        registration = RegisterProtectedRecoveryHost(Endpoint(), kProtectedTxId, kProtectedNonce);
    }

    platform::EmulatedTaskScheduler& scheduler() { return root.platform().emulatedTaskScheduler(); }
    void host(const std::string& mode) { root.writeFile("Program Files/ZOTA QX/probe.mode", mode + "\n"); }
    void signalling() { host("signal " + std::string(registration.readyEventName.begin(), registration.readyEventName.end())); }
    std::optional<platform::EmulatedTaskRecord> task() { return scheduler().readTask(registration.taskName); }
    std::string report() const
    {
        std::ifstream in(root.host("Program Files/ZOTA QX/probe.report"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // COM is left as it was found: the thread can begin its apartment afresh.
    void ExpectApartmentLeft()
    {
        EXPECT_EQ(scheduler().coInitializeEx(platform::task::kCoinitMultithreaded), platform::hresult::kOk);
        scheduler().coUninitialize();
    }

    platform::EmulatedTestRoot root;
    ProtectedRecoveryHostRegistration registration;
    TaskSchedulerWindowsRecoveryHostController controller;
};

TEST_F(RecoveryHostController, StartRegistersTheBootTaskRunsItAndWaitsForReadiness)
{
    signalling();
    controller.StartHost(registration, 30000);
    const auto record = task();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->author, "Palisor protected recovery host");
    EXPECT_EQ(record->userId, "SYSTEM");
    EXPECT_EQ(record->logonType, 5);
    EXPECT_EQ(record->runLevel, 1);
    EXPECT_TRUE(record->enabled && record->allowDemandStart && record->startWhenAvailable);
    EXPECT_FALSE(record->disallowStartIfOnBatteries || record->stopIfGoingOnBatteries);
    EXPECT_EQ(record->multipleInstances, 2);
    EXPECT_EQ(record->executionTimeLimit, "PT0S");
    ASSERT_EQ(record->triggers.size(), 1u);
    EXPECT_EQ(record->triggers[0].type, 8);
    EXPECT_TRUE(record->triggers[0].enabled);
    ASSERT_EQ(record->actions.size(), 1u);
    EXPECT_EQ(record->actions[0].path, "C:\\Program Files\\ZOTA QX\\quenlo.exe");
    EXPECT_EQ(record->actions[0].arguments, std::string("--recover-current ") + kProtectedTxId);
    EXPECT_EQ(record->registrationFlags, 0x12);
    const auto stored = platform::ParseSddl(record->sddl);
    ASSERT_TRUE(stored && stored->dacl);
    EXPECT_EQ(stored->dacl->size(), 2u) << "no principal ACE added";
    // The host ran as LocalSystem with the recovery command line.
    EXPECT_NE(report().find(std::string("|0|") + root.root() + "/C|"), std::string::npos) << report();
    EXPECT_NE(report().find(std::string("|--recover-current|") + kProtectedTxId + "\n"), std::string::npos) << report();
    ExpectApartmentLeft();

    controller.RemoveHost(registration);
    EXPECT_FALSE(task());
    EXPECT_NO_THROW(controller.RemoveHost(registration));  // already gone
    ExpectApartmentLeft();
}

TEST_F(RecoveryHostController, FailuresBeforeAndAfterRegistration)
{
    struct Row {
        const char* name;
        std::function<void()> prepare;
        std::uint32_t timeout;
        const char* message;
        bool taskLeft;
    };
    std::optional<OwnedHandle> squatter;
    const std::vector<Row> rows = {
        {"timeout 0", [&] { signalling(); }, 0, "Windows recovery host startup timeout is invalid", false},
        {"event exists", [&] {
             signalling();
             squatter.emplace(root.platform().createNamedEvent(registration.readyEventName, kProtectedReadinessEventSddl));
         }, 30000, "Windows recovery readiness event is unavailable", false},
        // The host's end is noticed from the task state, long before the timeout.
        {"host exits", [&] { host("exit"); }, 600000, "Task Scheduler recovery host exited before readiness", true},
        {"host never signals", [&] { host("hang"); }, 300, "Task Scheduler recovery host startup timed out", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.prepare();
        const std::string error = ErrorOf([&] { controller.StartHost(registration, row.timeout); });
        EXPECT_EQ(error, row.message);
        EXPECT_EQ(task().has_value(), row.taskLeft);
        squatter.reset();
        ExpectApartmentLeft();
        controller.RemoveHost(registration);
    }
    // The hanging host is still running; end it.
    std::istringstream lines(report());
    for (std::string line; std::getline(lines, line);)
        kill(std::stoi(line.substr(0, line.find('|'))), SIGKILL);
}

TEST_F(RecoveryHostController, RegisteredDescriptorIsReadBackAndChecked)
{
    signalling();
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;BU)", "Task Scheduler DACL authority count changed"},
        {"O:SYG:SYD:P(A;;GA;;;SY)", "Task Scheduler DACL authority count changed"},
        {"O:BAG:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)", "Task Scheduler owner/group is not LocalSystem"},
        {"O:SYG:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)", "Task Scheduler owner/group is not LocalSystem"},
        {"O:SYG:SYD:(A;;GA;;;SY)(A;;GA;;;BA)", "Task Scheduler owner or protected DACL readback failed"},
        {"O:SYG:SY", "Task Scheduler owner or protected DACL readback failed"},
        {"O:SYG:SYD:P(A;;GA;;;SY)(D;;GA;;;BU)", "Task Scheduler DACL contains unsupported authority"},
        {"O:SYG:SYD:P(A;;GA;;;SY)(A;;GR;;;BA)", "Task Scheduler trusted authority lacks generic all access"},
        {"O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;BU)", "Task Scheduler DACL grants an untrusted authority"},
        {"O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;SY)", "Task Scheduler DACL is incomplete"},
        // What the service itself answers for the registered descriptor passes.
        {"O:SYG:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)", ""},
    };
    for (const auto& [stored, message] : rows) {
        SCOPED_TRACE(stored);
        scheduler().setRegistrationHook([&](platform::EmulatedTaskRecord& record) { record.sddl = stored; });
        EXPECT_EQ(ErrorOf([&] { controller.StartHost(registration, 30000); }), message);
        EXPECT_TRUE(task()) << "the task stays after a failed check";
        controller.RemoveHost(registration);
    }
}

TEST_F(RecoveryHostController, EveryComFailureHasItsOwnText)
{
    struct Row {
        const char* call;
        HResult result;
        const char* message;
    };
    const std::vector<Row> start = {
        {"CoInitializeEx", platform::hresult::kFail, "Task Scheduler COM initialization failed"},
        {"CoCreateInstance", static_cast<HResult>(0x80040154u), "Task Scheduler service creation failed"},
        {"Connect", platform::hresult::kAccessDenied, "Task Scheduler service connection failed"},
        {"GetFolder", platform::hresult::kFileNotFound, "Task Scheduler root folder is unavailable"},
        {"SysAllocStringLen", 0, "Task Scheduler BSTR allocation failed"},
        {"NewTask", platform::hresult::kFail, "Task Scheduler task definition creation failed"},
        {"get_RegistrationInfo", platform::hresult::kFail, "Task Scheduler registration metadata is unavailable"},
        {"put_Author", platform::hresult::kFail, "Task Scheduler author binding failed"},
        {"put_UserId", platform::hresult::kFail, "Task Scheduler SYSTEM principal failed"},
        {"put_RunLevel", platform::hresult::kFail, "Task Scheduler highest run level failed"},
        {"put_StopIfGoingOnBatteries", platform::hresult::kFail, "Task Scheduler battery stop policy failed"},
        {"put_ExecutionTimeLimit", platform::hresult::kFail, "Task Scheduler execution limit failed"},
        {"ITriggerCollection::Create", platform::hresult::kFail, "Task Scheduler boot trigger creation failed"},
        {"ITrigger::put_Enabled", platform::hresult::kFail, "Task Scheduler boot trigger enable failed"},
        {"QueryInterface(IExecAction)", platform::hresult::kNoInterface, "Task Scheduler exec action binding failed"},
        {"put_Arguments", platform::hresult::kFail, "Task Scheduler argument binding failed"},
        {"RegisterTaskDefinition", platform::hresult::kFail, "Task Scheduler protected recovery registration was incomplete"},
        // A success code other than S_OK is no registration either.
        {"RegisterTaskDefinition", platform::hresult::kFalse, "Task Scheduler protected recovery registration was incomplete"},
        {"GetSecurityDescriptor", platform::hresult::kAccessDenied, "Task Scheduler security descriptor readback failed"},
        {"RunEx", platform::hresult::kFail, "Task Scheduler protected recovery start failed"},
        {"get_State", platform::hresult::kFail, "Task Scheduler recovery host exited before readiness"},
    };
    host("hang");
    for (const Row& row : start) {
        SCOPED_TRACE(std::string(row.call) + " " + std::to_string(row.result));
        scheduler().setFault([&](std::string_view call) -> std::optional<HResult> {
            return call == row.call ? std::optional<HResult>(row.result) : std::nullopt;
        });
        EXPECT_EQ(ErrorOf([&] { controller.StartHost(registration, 30000); }), row.message);
        scheduler().setFault({});
        ExpectApartmentLeft();
        controller.RemoveHost(registration);
        host("hang");
    }
    std::istringstream lines(report());
    for (std::string line; std::getline(lines, line);)
        kill(std::stoi(line.substr(0, line.find('|'))), SIGKILL);

    // A thread already in another apartment: the work goes on in it, which stays.
    ASSERT_EQ(scheduler().coInitializeEx(0x2), platform::hresult::kOk);
    signalling();
    EXPECT_EQ(ErrorOf([&] { controller.StartHost(registration, 30000); }), "");
    EXPECT_EQ(ErrorOf([&] { controller.RemoveHost(registration); }), "");
    EXPECT_EQ(scheduler().coInitializeEx(0x2), platform::hresult::kFalse);
    scheduler().coUninitialize();
    scheduler().coUninitialize();

    const std::vector<Row> remove = {
        {"DeleteTask", platform::hresult::kFileNotFound, ""},
        {"DeleteTask", platform::hresult::kTaskNotFound, ""},
        {"DeleteTask", platform::hresult::kAccessDenied, "Task Scheduler recovery host removal failed"},
        {"Connect", platform::hresult::kFail, "Task Scheduler service connection failed"},
    };
    for (const Row& row : remove) {
        SCOPED_TRACE(std::string(row.call) + " " + std::to_string(row.result));
        scheduler().setFault([&](std::string_view call) -> std::optional<HResult> {
            return call == row.call ? std::optional<HResult>(row.result) : std::nullopt;
        });
        EXPECT_EQ(ErrorOf([&] { controller.RemoveHost(registration); }), row.message);
        ExpectApartmentLeft();
    }
    scheduler().setFault({});

    // Every operation refuses a changed registration first.
    ProtectedRecoveryHostRegistration changed = registration;
    changed.arguments += u" --extra";
    EXPECT_EQ(ErrorOf([&] { controller.StartHost(changed, 30000); }), "Windows recovery task definition is invalid");
    EXPECT_EQ(ErrorOf([&] { controller.RemoveHost(changed); }), "Windows recovery task definition is invalid");
}

TEST_F(RecoveryHostController, PlainUserCannotRemoveTheTask)
{
    signalling();
    controller.StartHost(registration, 30000);
    testing::ChildProcess user(
        [&] {
            try {
                TaskSchedulerWindowsRecoveryHostController().RemoveHost(registration);
            } catch (const WindowsRecoveryHostError& error) {
                return std::string(error.what()) == "Task Scheduler recovery host removal failed" ? 1 : 2;
            }
            return 3;
        },
        65534);
    EXPECT_EQ(user.result(), 1);
    EXPECT_TRUE(task());
}

}  // namespace
}  // namespace palisor::helper
