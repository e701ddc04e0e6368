#pragma once

// The emulated machine's Task Scheduler.
//
//   <root>/.platform/tasks/<name>.task   one task of the root folder "\<name>" (name folded to
//                                        lower case for A-Z, as task names compare), as "key value"
//                                        lines: what was registered, read back as registered;
//                                        written to a side file, flushed and renamed
// The folder belongs to root, so only an elevated token (euid 0) registers or deletes tasks, and
// the trigger runner trusts only a root-owned folder. Every use of a task is checked against its
// stored descriptor with the caller's token SIDs (read: FILE_GENERIC_READ, run: FILE_GENERIC_EXECUTE,
// delete: DELETE); without TASK_DONT_ADD_PRINCIPAL_ACE registration adds a full-access ACE for the
// principal, and the descriptor is read back with generic rights mapped to file rights, as the
// service answers ("GA" comes back as "FA").
//
// Principals: "SYSTEM" with the service-account logon (5) runs as uid 0. A user principal (logon
// type 3 at the least run level, named by the user's SID, "PALISOR-EMU\<name>" or the name) is
// registered by that user itself into <root>/.platform/tasks/users/<uid>/ (the user's view of the
// root folder; root sees only its own) and runs as that user: by RunEx with TASK_RUN_AS_SELF from
// the user, or by the "logon <uid>" trigger. While <root>/.platform/tasks/users/<uid>.not-logged-on
// exists, that user has no session: RunEx answers SCHED_E_USER_NOT_LOGGED_ON (0x80041320).
//
// Starting an action: a new session (setsid), standard handles on /dev/null, nothing else
// inherited, the working folder drive C, and an environment of PALISOR_EMULATED_ROOT and PATH
// only; argv is the action's Windows path followed by its arguments split as CommandLineToArgvW
// splits them (white space, double quotes). A program that cannot be executed ends at once with
// 127, like an instance whose last run result is "file not found". The started process is a
// child of the caller; RunEx's running task answers TASK_STATE_RUNNING until it ends, then
// TASK_STATE_READY, and reaps it.
//
// COM: per thread, the first CoInitializeEx in the multithreaded apartment answers S_OK, later
// ones S_FALSE, any other apartment RPC_E_CHANGED_MODE; CoCreateInstance before it
// CO_E_NOTINITIALIZED. Calls before Connect answer 0x800704A6.

#include "install_helper/platform/task_scheduler.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palisor::helper::platform {

// One stored task. Texts are UTF-8.
struct EmulatedTaskRecord {
    struct Trigger {
        std::int32_t type = 0;
        bool enabled = true;
        std::string userId;  // a logon trigger's user
        std::string delay;
        std::string startBoundary;
        std::string endBoundary;
    };
    struct Action {
        std::int32_t type = 0;
        std::string path;
        std::string arguments;
        std::string workingDirectory;
    };
    std::string path;  // "\<name>" as registered
    std::string author;
    std::string userId;
    std::int32_t logonType = 0;
    std::int32_t runLevel = 0;
    bool enabled = true;
    bool allowDemandStart = true;
    bool startWhenAvailable = false;
    bool disallowStartIfOnBatteries = true;
    bool stopIfGoingOnBatteries = true;
    std::int32_t multipleInstances = 2;
    std::string executionTimeLimit = "PT72H";
    std::vector<Trigger> triggers;
    std::vector<Action> actions;
    std::string sddl;  // as stored; read back mapped
    std::int32_t registrationFlags = 0;

    std::string Serialize() const;
    static std::optional<EmulatedTaskRecord> Parse(std::string_view text);
};

class EmulatedTaskScheduler final : public TaskScheduler {
public:
    // `tokenSids` answers the SIDs of the calling process's token; `writeAtomically` writes a host
    // file durably (side file, flush, rename).
    EmulatedTaskScheduler(std::string root, std::function<std::vector<std::string>()> tokenSids,
        std::function<bool(const std::string& path, const std::string& bytes)> writeAtomically);

    // --- test hooks ----------------------------------------------------------------------------
    // Consulted at the start of every call, named as the COM method ("CoInitializeEx",
    // "RegisterTaskDefinition", "put_Path", "get_State", ...); an HRESULT replaces the call's result.
    void setFault(std::function<std::optional<HResult>(std::string_view call)> fault) { m_fault = std::move(fault); }
    // Runs on a task's record after registration's own changes and before it is stored, as a
    // service that alters what it was given would.
    void setRegistrationHook(std::function<void(EmulatedTaskRecord&)> hook) { m_registrationHook = std::move(hook); }

    const std::string& root() const { return m_root; }
    // The host file of a task ("\Name" -> <root>/.platform/tasks/name.task); nullopt for a name the
    // root folder cannot hold.
    std::optional<std::string> taskFile(std::u16string_view path) const;
    std::optional<EmulatedTaskRecord> readTask(std::u16string_view path) const;
    // A user's own task, as the user registered it.
    std::optional<std::string> userTaskFile(std::u16string_view path, uid_t uid) const;
    std::optional<EmulatedTaskRecord> readUserTask(std::u16string_view path, uid_t uid) const;
    // The file whose existence means the user is not logged on.
    std::string notLoggedOnSwitch(uid_t uid) const;

    // --- TaskScheduler -----------------------------------------------------------------------------
    HResult coInitializeEx(std::uint32_t coinit) override;
    void coUninitialize() override;
    HResult createTaskService(std::unique_ptr<TaskService>& service) override;
    TaskBstrPtr sysAllocStringLen(std::u16string_view text) override;

    // Internal, for the COM objects of this backend.
    std::optional<HResult> fault(std::string_view call) const;
    std::vector<std::string> tokenSids() const { return m_tokenSids(); }
    bool writeTask(const std::string& file, const EmulatedTaskRecord& record) const;
    // The task file the calling process sees under a name: root's folder for root, the user's own
    // otherwise.
    std::optional<std::string> callerTaskFile(std::u16string_view path) const;
    std::optional<EmulatedTaskRecord> readTaskFile(const std::string& file) const;
    void applyRegistrationHook(EmulatedTaskRecord& record) const;

private:
    std::string m_root;
    std::function<std::vector<std::string>()> m_tokenSids;
    std::function<bool(const std::string&, const std::string&)> m_writeAtomically;
    std::function<std::optional<HResult>(std::string_view)> m_fault;
    std::function<void(EmulatedTaskRecord&)> m_registrationHook;
};

// Splits arguments as CommandLineToArgvW does for everything after the program name: white space
// separates, double quotes group, a doubled quote inside quotes is one quote.
std::vector<std::string> SplitEmulatedArguments(std::string_view text);

// Starts a task's first action as its principal; the pid of the started child, or -1 (errno set).
pid_t StartEmulatedTaskAction(const std::string& root, const EmulatedTaskRecord& record);

// The trigger runner: `trigger` "boot" starts every enabled task of the root-owned task folder with
// an enabled boot trigger, as the machine's start would; "logon <uid>" every enabled task of that
// user with an enabled logon trigger for the user, as the user (the caller is root or that user).
// Returns the pids of the started processes (children of the caller). Throws
// std::invalid_argument for any other trigger and std::runtime_error when the folder is not root's
// (or the user's).
std::vector<pid_t> FireEmulatedTaskTrigger(const std::string& root, std::string_view trigger);

}  // namespace palisor::helper::platform
