#pragma once

// TaskScheduler: Task Scheduler 2.0 through COM, as the recovery hosts call it.
//
// Each class stands for one COM interface and each operation for one method, with its HRESULT.
// Out-parameters are unique_ptrs: destroying one is Release. A BSTR is a TaskBstr the backend
// allocated (SysAllocStringLen); a VARIANT parameter is a pointer to one, null meaning VT_EMPTY.
// Getters fill their out-parameter only on success; a VARIANT_BOOL reads back as true only when it
// is VARIANT_TRUE, and a null BSTR as an empty text. A backend implements every operation.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace palisor::helper::platform {

using HResult = std::int32_t;

namespace hresult {
inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002u);
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult kAccessDenied = static_cast<HResult>(0x80070005u);
inline constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057u);
inline constexpr HResult kFileNotFound = static_cast<HResult>(0x80070002u);       // HRESULT_FROM_WIN32(2)
inline constexpr HResult kAlreadyExists = static_cast<HResult>(0x800700B7u);      // HRESULT_FROM_WIN32(183)
inline constexpr HResult kRpcChangedMode = static_cast<HResult>(0x80010106u);
inline constexpr HResult kNotConnected = static_cast<HResult>(0x800704A6u);       // service not connected yet
inline constexpr HResult kTaskNotFound = static_cast<HResult>(0x8004130Fu);       // also answered for a missing task
inline constexpr HResult kTaskNotRunning = static_cast<HResult>(0x8004130Bu);
inline constexpr HResult kUserNotLoggedOn = static_cast<HResult>(0x80041320u);    // SCHED_E_USER_NOT_LOGGED_ON
inline constexpr HResult kNotImplemented = static_cast<HResult>(0x80004001u);
inline constexpr bool Failed(HResult result) { return result < 0; }
}  // namespace hresult

// The enumerations' Windows values.
namespace task {
inline constexpr std::uint32_t kCoinitMultithreaded = 0x0;
inline constexpr std::int32_t kActionExec = 0;
inline constexpr std::int32_t kTriggerBoot = 8;
inline constexpr std::int32_t kTriggerLogon = 9;
inline constexpr std::int32_t kLogonInteractiveToken = 3;
inline constexpr std::int32_t kLogonServiceAccount = 5;
inline constexpr std::int32_t kRunLevelLua = 0;
inline constexpr std::int32_t kRunLevelHighest = 1;
inline constexpr std::int32_t kInstancesIgnoreNew = 2;
inline constexpr std::int32_t kCreate = 0x2;
inline constexpr std::int32_t kUpdate = 0x4;
inline constexpr std::int32_t kDontAddPrincipalAce = 0x10;
inline constexpr std::int32_t kRunNoFlags = 0;
inline constexpr std::int32_t kRunAsSelf = 0x1;
// TASK_STATE
inline constexpr std::int32_t kStateUnknown = 0;
inline constexpr std::int32_t kStateDisabled = 1;
inline constexpr std::int32_t kStateQueued = 2;
inline constexpr std::int32_t kStateReady = 3;
inline constexpr std::int32_t kStateRunning = 4;
// SECURITY_INFORMATION: owner, group, DACL.
inline constexpr std::int32_t kOwnerGroupDacl = 7;
}  // namespace task

class TaskBstr {
public:
    virtual ~TaskBstr() = default;
    virtual std::u16string_view text() const = 0;
};
using TaskBstrPtr = std::unique_ptr<TaskBstr>;

class TaskExecAction {
public:
    virtual ~TaskExecAction() = default;
    virtual HResult putPath(const TaskBstr& path) = 0;
    virtual HResult putArguments(const TaskBstr& arguments) = 0;
    virtual HResult getPath(TaskBstrPtr& path) = 0;
    virtual HResult getArguments(TaskBstrPtr& arguments) = 0;
    virtual HResult getWorkingDirectory(TaskBstrPtr& directory) = 0;
};

class TaskAction {
public:
    virtual ~TaskAction() = default;
    // QueryInterface for IExecAction.
    virtual HResult queryExecAction(std::unique_ptr<TaskExecAction>& exec) = 0;
    virtual HResult getType(std::int32_t& type) = 0;
};

class TaskActionCollection {
public:
    virtual ~TaskActionCollection() = default;
    virtual HResult create(std::int32_t type, std::unique_ptr<TaskAction>& action) = 0;
    virtual HResult getCount(std::int32_t& count) = 0;
    // get_Item: 1-based.
    virtual HResult getItem(std::int32_t index, std::unique_ptr<TaskAction>& action) = 0;
};

class TaskLogonTrigger {
public:
    virtual ~TaskLogonTrigger() = default;
    virtual HResult putUserId(const TaskBstr& user) = 0;
    virtual HResult putDelay(const TaskBstr& delay) = 0;
    virtual HResult getUserId(TaskBstrPtr& user) = 0;
    virtual HResult getDelay(TaskBstrPtr& delay) = 0;
};

class TaskTrigger {
public:
    virtual ~TaskTrigger() = default;
    virtual HResult putEnabled(bool enabled) = 0;
    virtual HResult getType(std::int32_t& type) = 0;
    virtual HResult getEnabled(bool& enabled) = 0;
    virtual HResult getStartBoundary(TaskBstrPtr& boundary) = 0;
    virtual HResult getEndBoundary(TaskBstrPtr& boundary) = 0;
    // QueryInterface for ILogonTrigger.
    virtual HResult queryLogonTrigger(std::unique_ptr<TaskLogonTrigger>& logon) = 0;
};

class TaskTriggerCollection {
public:
    virtual ~TaskTriggerCollection() = default;
    virtual HResult create(std::int32_t type, std::unique_ptr<TaskTrigger>& trigger) = 0;
    virtual HResult getCount(std::int32_t& count) = 0;
    // get_Item: 1-based.
    virtual HResult getItem(std::int32_t index, std::unique_ptr<TaskTrigger>& trigger) = 0;
};

class TaskSettings {
public:
    virtual ~TaskSettings() = default;
    virtual HResult putEnabled(bool value) = 0;
    virtual HResult putAllowDemandStart(bool value) = 0;
    virtual HResult putStartWhenAvailable(bool value) = 0;
    virtual HResult putDisallowStartIfOnBatteries(bool value) = 0;
    virtual HResult putStopIfGoingOnBatteries(bool value) = 0;
    virtual HResult putMultipleInstances(std::int32_t policy) = 0;
    virtual HResult putExecutionTimeLimit(const TaskBstr& limit) = 0;
    virtual HResult getEnabled(bool& value) = 0;
    virtual HResult getAllowDemandStart(bool& value) = 0;
    virtual HResult getStartWhenAvailable(bool& value) = 0;
    virtual HResult getDisallowStartIfOnBatteries(bool& value) = 0;
    virtual HResult getStopIfGoingOnBatteries(bool& value) = 0;
    virtual HResult getMultipleInstances(std::int32_t& policy) = 0;
    virtual HResult getExecutionTimeLimit(TaskBstrPtr& limit) = 0;
};

class TaskPrincipal {
public:
    virtual ~TaskPrincipal() = default;
    virtual HResult putUserId(const TaskBstr& user) = 0;
    virtual HResult putLogonType(std::int32_t logonType) = 0;
    virtual HResult putRunLevel(std::int32_t runLevel) = 0;
    virtual HResult getUserId(TaskBstrPtr& user) = 0;
    virtual HResult getLogonType(std::int32_t& logonType) = 0;
    virtual HResult getRunLevel(std::int32_t& runLevel) = 0;
};

class TaskRegistrationInfo {
public:
    virtual ~TaskRegistrationInfo() = default;
    virtual HResult putAuthor(const TaskBstr& author) = 0;
};

class TaskDefinition {
public:
    virtual ~TaskDefinition() = default;
    virtual HResult getRegistrationInfo(std::unique_ptr<TaskRegistrationInfo>& info) = 0;
    virtual HResult getPrincipal(std::unique_ptr<TaskPrincipal>& principal) = 0;
    virtual HResult getSettings(std::unique_ptr<TaskSettings>& settings) = 0;
    virtual HResult getTriggers(std::unique_ptr<TaskTriggerCollection>& triggers) = 0;
    virtual HResult getActions(std::unique_ptr<TaskActionCollection>& actions) = 0;
};

class RunningTask {
public:
    virtual ~RunningTask() = default;
    // IRunningTask::get_State (TASK_STATE).
    virtual HResult getState(std::int32_t& state) = 0;
};

class RegisteredTask {
public:
    virtual ~RegisteredTask() = default;
    // GetSecurityDescriptor: the SDDL text of the asked parts.
    virtual HResult getSecurityDescriptor(std::int32_t securityInformation, TaskBstrPtr& sddl) = 0;
    // RunEx(parameters, flags, session ID, user).
    virtual HResult runEx(const TaskBstr* parameters, std::int32_t flags, std::int32_t sessionId,
        const TaskBstr* user, std::unique_ptr<RunningTask>& running) = 0;
    virtual HResult getPath(TaskBstrPtr& path) = 0;
    virtual HResult getEnabled(bool& enabled) = 0;
    virtual HResult getDefinition(std::unique_ptr<TaskDefinition>& definition) = 0;
};

class TaskFolder {
public:
    virtual ~TaskFolder() = default;
    // RegisterTaskDefinition(path, definition, flags, user, password, logon type, descriptor).
    virtual HResult registerTaskDefinition(const TaskBstr& path, TaskDefinition& definition, std::int32_t flags,
        const TaskBstr* user, const TaskBstr* password, std::int32_t logonType, const TaskBstr* sddl,
        std::unique_ptr<RegisteredTask>& registered) = 0;
    virtual HResult getTask(const TaskBstr& path, std::unique_ptr<RegisteredTask>& task) = 0;
    virtual HResult deleteTask(const TaskBstr& name, std::int32_t flags) = 0;
};

class TaskService {
public:
    virtual ~TaskService() = default;
    // Connect with four empty VARIANTs: the local machine as the current user.
    virtual HResult connect() = 0;
    virtual HResult getFolder(const TaskBstr& path, std::unique_ptr<TaskFolder>& folder) = 0;
    virtual HResult newTask(std::uint32_t flags, std::unique_ptr<TaskDefinition>& definition) = 0;
};

class TaskScheduler {
public:
    virtual ~TaskScheduler() = default;
    virtual HResult coInitializeEx(std::uint32_t coinit) = 0;
    virtual void coUninitialize() = 0;
    // CoCreateInstance(CLSID_TaskScheduler, in process, IID_ITaskService).
    virtual HResult createTaskService(std::unique_ptr<TaskService>& service) = 0;
    // SysAllocStringLen of the whole text; null when allocation fails.
    virtual TaskBstrPtr sysAllocStringLen(std::u16string_view text) = 0;
};

}  // namespace palisor::helper::platform
