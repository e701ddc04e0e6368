// The emulated Task Scheduler: tasks read back as registered, guarded by their descriptors, started
// as their principal by RunEx and by the boot trigger.

#include "install_helper/platform/emulated/emulated_task_scheduler.h"

#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/security_descriptor.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace palisor::helper::platform {
namespace {

namespace fs = std::filesystem;
constexpr char16_t kTaskName[] = u"\\Palisor-Probe";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `body` in a forked child as `uid` and returns its result byte.
int InChild(uid_t uid, const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
            _exit(120);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class EmulatedTaskSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the task folder is root's";
        root.makeFolder("Probe");
        const std::string probe = std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_task_probe";
        fs::copy_file(probe, root.host("Probe/probe.exe"));
        fs::permissions(root.host("Probe/probe.exe"), fs::perms(0755));
        ASSERT_EQ(scheduler().coInitializeEx(task::kCoinitMultithreaded), hresult::kOk);
        ASSERT_EQ(scheduler().createTaskService(service), hresult::kOk);
        ASSERT_EQ(service->connect(), hresult::kOk);
        ASSERT_EQ(service->getFolder(*text(u"\\"), folder), hresult::kOk);
    }
    void TearDown() override
    {
        folder.reset();
        service.reset();
        scheduler().coUninitialize();
    }

    EmulatedTaskScheduler& scheduler() { return root.platform().emulatedTaskScheduler(); }
    TaskBstrPtr text(std::u16string_view value) { return scheduler().sysAllocStringLen(value); }
    void mode(const std::string& line) { root.writeFile("Probe/probe.mode", line + "\n"); }
    std::string report() { return ReadText(root.host("Probe/probe.report")); }

    std::unique_ptr<TaskDefinition> definition(const std::u16string& arguments, std::int32_t triggerType = task::kTriggerBoot)
    {
        std::unique_ptr<TaskDefinition> made;
        EXPECT_EQ(service->newTask(0, made), hresult::kOk);
        std::unique_ptr<TaskPrincipal> principal;
        EXPECT_EQ(made->getPrincipal(principal), hresult::kOk);
        EXPECT_EQ(principal->putUserId(*text(u"SYSTEM")), hresult::kOk);
        EXPECT_EQ(principal->putLogonType(task::kLogonServiceAccount), hresult::kOk);
        std::unique_ptr<TaskSettings> settings;
        EXPECT_EQ(made->getSettings(settings), hresult::kOk);
        EXPECT_EQ(settings->putExecutionTimeLimit(*text(u"PT0S")), hresult::kOk);
        std::unique_ptr<TaskTriggerCollection> triggers;
        std::unique_ptr<TaskTrigger> trigger;
        EXPECT_EQ(made->getTriggers(triggers), hresult::kOk);
        EXPECT_EQ(triggers->create(triggerType, trigger), hresult::kOk);
        std::unique_ptr<TaskActionCollection> actions;
        std::unique_ptr<TaskAction> action;
        std::unique_ptr<TaskExecAction> exec;
        EXPECT_EQ(made->getActions(actions), hresult::kOk);
        EXPECT_EQ(actions->create(task::kActionExec, action), hresult::kOk);
        EXPECT_EQ(action->queryExecAction(exec), hresult::kOk);
        EXPECT_EQ(exec->putPath(*text(u"C:\\Probe\\probe.exe")), hresult::kOk);
        EXPECT_EQ(exec->putArguments(*text(arguments)), hresult::kOk);
        return made;
    }

    HResult registerTask(TaskDefinition& made, std::int32_t flags, std::u16string_view sddl,
        std::unique_ptr<RegisteredTask>& registered)
    {
        const auto descriptor = text(sddl);
        const auto user = text(u"SYSTEM");
        return folder->registerTaskDefinition(
            *text(kTaskName), made, flags, user.get(), nullptr, task::kLogonServiceAccount, descriptor.get(), registered);
    }

    EmulatedTestRoot root;
    std::unique_ptr<TaskService> service;
    std::unique_ptr<TaskFolder> folder;
};

TEST_F(EmulatedTaskSchedulerTest, RegisteredTaskReadsBackAndIsGuardedByItsDescriptor)
{
    auto made = definition(u"--recover-current x");
    std::unique_ptr<RegisteredTask> registered;
    ASSERT_EQ(registerTask(*made, 0x12, u"O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)", registered), hresult::kOk);
    const auto record = scheduler().readTask(u"\\palisor-PROBE");  // names compare without case
    ASSERT_TRUE(record);
    EXPECT_EQ(record->path, "\\Palisor-Probe");
    EXPECT_EQ(record->userId, "SYSTEM");
    EXPECT_EQ(record->executionTimeLimit, "PT0S");
    ASSERT_EQ(record->triggers.size(), 1u);
    EXPECT_EQ(record->triggers[0].type, task::kTriggerBoot);
    ASSERT_EQ(record->actions.size(), 1u);
    EXPECT_EQ(record->actions[0].path, "C:\\Probe\\probe.exe");
    EXPECT_EQ(record->actions[0].arguments, "--recover-current x");

    // Generic rights come back in their file form, as the service answers.
    TaskBstrPtr sddl;
    ASSERT_EQ(registered->getSecurityDescriptor(task::kOwnerGroupDacl, sddl), hresult::kOk);
    const auto descriptor = ParseSddl(std::string(sddl->text().begin(), sddl->text().end()));
    ASSERT_TRUE(descriptor && descriptor->dacl);
    ASSERT_EQ(descriptor->dacl->size(), 2u);
    EXPECT_EQ((*descriptor->dacl)[0]->mask, 0x1F01FFu);
    EXPECT_EQ(*descriptor->owner, sid::kLocalSystem);

    // TASK_CREATE over an existing task, a second folder level, a wildcard name.
    std::unique_ptr<RegisteredTask> again;
    EXPECT_EQ(registerTask(*made, 0x12, u"O:SYG:SYD:P(A;;GA;;;SY)", again), hresult::kAlreadyExists);
    EXPECT_EQ(folder->registerTaskDefinition(*text(u"\\a\\b"), *made, 0x12, nullptr, nullptr, 5, nullptr, again),
        static_cast<HResult>(0x8007007Bu));

    // A plain user can neither find, run, read nor delete it, nor register one of its own.
    EXPECT_EQ(InChild(65534,
                  [&] {
                      std::unique_ptr<RegisteredTask> task;
                      std::unique_ptr<RunningTask> running;
                      TaskBstrPtr read;
                      if (folder->getTask(*text(kTaskName), task) != hresult::kAccessDenied)
                          return 2;
                      if (registered->runEx(nullptr, 0, 0, nullptr, running) != hresult::kAccessDenied ||
                          registered->getSecurityDescriptor(7, read) != hresult::kAccessDenied ||
                          folder->deleteTask(*text(kTaskName), 0) != hresult::kAccessDenied)
                          return 3;
                      std::unique_ptr<RegisteredTask> own;
                      auto other = definition(u"");
                      return folder->registerTaskDefinition(*text(u"\\Mine"), *other, 0x6, nullptr, nullptr, 5,
                                 nullptr, own) == hresult::kAccessDenied ? 1 : 4;
                  }),
        1);
    EXPECT_TRUE(scheduler().readTask(kTaskName));

    EXPECT_EQ(folder->deleteTask(*text(kTaskName), 0), hresult::kOk);
    EXPECT_FALSE(scheduler().readTask(kTaskName));
    EXPECT_EQ(folder->deleteTask(*text(kTaskName), 0), hresult::kFileNotFound);
    std::unique_ptr<RegisteredTask> gone;
    EXPECT_EQ(folder->getTask(*text(kTaskName), gone), hresult::kFileNotFound);
}

TEST_F(EmulatedTaskSchedulerTest, WithoutDontAddPrincipalAceTheServiceAddsOne)
{
    auto made = definition(u"");
    std::unique_ptr<RegisteredTask> registered;
    ASSERT_EQ(registerTask(*made, task::kCreate, u"O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)", registered), hresult::kOk);
    const auto descriptor = ParseSddl(scheduler().readTask(kTaskName)->sddl);
    ASSERT_TRUE(descriptor && descriptor->dacl);
    EXPECT_EQ(descriptor->dacl->size(), 3u);
}

TEST_F(EmulatedTaskSchedulerTest, RunExStartsTheActionAsSystemAndReportsItsState)
{
    mode("hang");
    auto made = definition(u"--recover-current \"two words\"  third");
    std::unique_ptr<RegisteredTask> registered;
    ASSERT_EQ(registerTask(*made, 0x12, u"O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)", registered), hresult::kOk);
    std::unique_ptr<RunningTask> running;
    ASSERT_EQ(registered->runEx(nullptr, task::kRunNoFlags, 0, nullptr, running), hresult::kOk);
    std::int32_t state = 0;
    ASSERT_EQ(running->getState(state), hresult::kOk);
    EXPECT_EQ(state, task::kStateRunning);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (report().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string line = report();
    std::vector<std::string> fields;
    std::istringstream split(line.substr(0, line.find('\n')));
    for (std::string field; std::getline(split, field, '|');)
        fields.push_back(field);
    ASSERT_EQ(fields.size(), 8u) << line;
    EXPECT_EQ(fields[1], "0");
    EXPECT_EQ(fields[2], root.root() + "/C");
    EXPECT_EQ(fields[3], root.root());
    EXPECT_EQ(fields[4], "C:\\Probe\\probe.exe");
    EXPECT_EQ(fields[5], "--recover-current");
    EXPECT_EQ(fields[6], "two words");
    EXPECT_EQ(fields[7], "third");

    // Once the instance ends the task is ready again.
    kill(std::stoi(fields[0]), SIGKILL);
    while (state == task::kStateRunning && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(running->getState(state), hresult::kOk);
    }
    EXPECT_EQ(state, task::kStateReady);

    // A missing program is an instance that ends at once.
    fs::remove(root.host("Probe/probe.exe"));
    ASSERT_EQ(registered->runEx(nullptr, task::kRunNoFlags, 0, nullptr, running), hresult::kOk);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(running->getState(state), hresult::kOk);
    } while (state == task::kStateRunning && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(state, task::kStateReady);
}

TEST_F(EmulatedTaskSchedulerTest, BootTriggerStartsEnabledBootTasksOnly)
{
    mode("report");
    auto boot = definition(u"boot");
    std::unique_ptr<RegisteredTask> registered;
    ASSERT_EQ(registerTask(*boot, 0x12, u"O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)", registered), hresult::kOk);
    auto logon = definition(u"logon", task::kTriggerLogon);
    ASSERT_EQ(folder->registerTaskDefinition(*text(u"\\Palisor-Logon"), *logon, 0x12, nullptr, nullptr,
                  task::kLogonServiceAccount, nullptr, registered),
        hresult::kOk);

    const std::vector<pid_t> started = FireEmulatedTaskTrigger(root.root(), "boot");
    ASSERT_EQ(started.size(), 1u);
    int status = 0;
    ASSERT_EQ(waitpid(started[0], &status, 0), started[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(report().find("|boot\n"), std::string::npos) << report();
    EXPECT_EQ(report().find("|logon"), std::string::npos);

    // The runner trusts only a folder root alone may write.
    chmod((root.root() + "/.platform/tasks").c_str(), 0777);
    EXPECT_THROW(FireEmulatedTaskTrigger(root.root(), "boot"), std::runtime_error);
    EXPECT_THROW(FireEmulatedTaskTrigger(root.root(), "resume"), std::invalid_argument);
}

TEST(EmulatedTaskSchedulerCom, ApartmentCountsPerThread)
{
    EmulatedTestRoot root;
    TaskScheduler& scheduler = root.platform().taskScheduler();
    std::unique_ptr<TaskService> service;
    EXPECT_EQ(scheduler.createTaskService(service), static_cast<HResult>(0x800401F0u));
    EXPECT_EQ(scheduler.coInitializeEx(0x2), hresult::kOk);
    EXPECT_EQ(scheduler.coInitializeEx(task::kCoinitMultithreaded), hresult::kRpcChangedMode);
    EXPECT_EQ(scheduler.coInitializeEx(0x2), hresult::kFalse);
    scheduler.coUninitialize();
    scheduler.coUninitialize();
    EXPECT_EQ(scheduler.coInitializeEx(task::kCoinitMultithreaded), hresult::kOk);
    ASSERT_EQ(scheduler.createTaskService(service), hresult::kOk);
    std::unique_ptr<TaskFolder> folder;
    EXPECT_EQ(service->getFolder(*scheduler.sysAllocStringLen(u"\\"), folder), hresult::kNotConnected);
    scheduler.coUninitialize();
}

}  // namespace
}  // namespace palisor::helper::platform
