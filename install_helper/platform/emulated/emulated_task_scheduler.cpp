/*
 * Emulates the Windows Task Scheduler COM interfaces on Linux: a task is a text record in a file
 * under ".platform/tasks" below the root, and running one forks and executes a host program. A
 * caller initialises COM on its thread, creates the service, connects it, and from the folder it
 * returns registers, fetches or deletes tasks. A definition and the objects it hands out edit one
 * in-memory record, which reaches the disk only through registration. Registered-task objects go
 * back to the file for their answers and weigh its stored descriptor against the caller's token
 * SIDs. Boot and logon triggers are fired separately, by a scan of the task folders.
 */
#include "install_helper/platform/emulated/emulated_task_scheduler.h"

#include "install_helper/platform/emulated/emulated_platform.h"

#include "install_helper/common/strict_utf.h"
#include "install_helper/platform/platform_types.h"
#include "install_helper/platform/security_descriptor.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef P_PIDFD
// The headers may lack this name or declare it as an enumerator, which #ifndef cannot see. The
// value 3 is Linux's waitid id type for a pidfd, so the macro agrees with the headers either way.
#define P_PIDFD 3
#endif

namespace palisor::helper::platform {

namespace rt = palisor::runtime::internal;

namespace {

constexpr HResult kCoNotInitialized = static_cast<HResult>(0x800401F0u);
constexpr HResult kInvalidName = static_cast<HResult>(0x8007007Bu);          // HRESULT_FROM_WIN32(123)
constexpr HResult kInvalidSecurityDescriptor = static_cast<HResult>(0x8007053Au);  // HRESULT_FROM_WIN32(1338)
constexpr HResult kTaskDisabled = static_cast<HResult>(0x80041326u);          // SCHED_E_TASK_DISABLED
constexpr HResult kMissingAction = static_cast<HResult>(0x80041319u);
constexpr std::uint32_t kFileGenericRead = 0x120089;
constexpr std::uint32_t kFileGenericExecute = 0x1200A0;
constexpr std::uint32_t kCoinitApartmentThreaded = 0x2;
// Used when registration passes no SDDL. Administrators and SYSTEM get full file access;
// Authenticated Users get read, which lets them look a task up but does not meet the execute right
// runEx asks for.
constexpr char kDefaultTaskSddl[] = "O:BAG:SYD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;FR;;;AU)";

// COM state is kept per thread, as on Windows. The count is the number of successful
// initialisations not yet undone, and the mode below means something only while the count is above
// zero.
thread_local int t_comInitCount = 0;
thread_local bool t_comMultithreaded = false;

// Owns its UTF-16 text. The view text() returns points into the object, so it must not be kept
// after the object is destroyed.
class Bstr final : public TaskBstr {
public:
    explicit Bstr(std::u16string text) : m_text(std::move(text)) {}
    std::u16string_view text() const override { return m_text; }

private:
    std::u16string m_text;
};

// Refuses CR and LF as well as invalid UTF-16, because the task file holds one field per line and
// a line break inside a value would be read back as another key. The output may already be filled
// when the answer is false, so callers convert into a local and pass it on only after success.
bool ToUtf8(std::u16string_view text, std::string& out)
{
    return rt::Utf16ToUtf8(text, out) == rt::UtfStatus::Ok && out.find_first_of("\r\n") == std::string::npos;
}

// False means the file could not be opened. An empty file still gives true, with empty bytes.
bool ReadHostFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    bytes = text.str();
    return true;
}

// The task folder counts only while root owns it and nobody else may write it.
bool TrustedTaskFolder(const std::string& folder)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link standing in for the folder fails the
    // directory test. The mask 022 covers the write bits of group and others: mode 0755 passes,
    // 0775 does not.
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0;
}

// The uid a principal or trigger user names: "SYSTEM" is 0; a user by SID ("S-1-22-1-<uid>"), by
// "PALISOR-EMU\<name>" or by its bare name.
std::optional<uid_t> UidOfAccount(std::string_view account)
{
    if (account == "SYSTEM")
        return 0;
    constexpr std::string_view kUserSidPrefix = "S-1-22-1-";
    if (account.starts_with(kUserSidPrefix)) {
        const std::string digits(account.substr(kUserSidPrefix.size()));
        // Nine digits at most keep stoul from throwing and the value inside a 32-bit uid, as
        // 999999999 is below 4294967295. "S-1-22-1-1000" gives 1000; an empty or signed number
        // gives no uid.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return static_cast<uid_t>(std::stoul(digits));
    }
    constexpr std::string_view kDomain = "PALISOR-EMU\\";
    std::string name(account);
    // The domain is matched without regard to ASCII case by raising the name's lower-case letters,
    // so "palisor-emu\bob" becomes "bob". The prefix with nothing after it is not stripped, and
    // its backslash then makes the next test refuse it.
    if (name.size() > kDomain.size() && std::equal(kDomain.begin(), kDomain.end(), name.begin(),
                                            [](char a, char b) { return a == (b >= 'a' && b <= 'z' ? b - 32 : b); }))
        name.erase(0, kDomain.size());
    // A backslash still present here means some other domain, which has no uid on this host.
    if (name.empty() || name.find('\\') != std::string::npos)
        return std::nullopt;
    // getpwnam answers from storage that a later lookup may overwrite, so the uid is copied out at
    // once and the pointer is not kept.
    const passwd* entry = getpwnam(name.c_str());
    if (!entry)
        return std::nullopt;
    return entry->pw_uid;
}

// Tests just the form of the principal, not whether the name resolves to an account. Callers that
// need the uid go on to UidOfAccount and must handle its empty answer.
bool IsUserPrincipal(const EmulatedTaskRecord& record)
{
    return record.userId != "SYSTEM" && record.logonType == task::kLogonInteractiveToken;
}

std::string PrincipalSid(const EmulatedTaskRecord& record)
{
    if (record.userId == "SYSTEM")
        return sid::kLocalSystem;
    const auto uid = IsUserPrincipal(record) ? UidOfAccount(record.userId) : std::nullopt;
    // An empty string means there is no principal to run as, and StartEmulatedTaskAction refuses
    // such a record. A user name that resolves to uid 0, such as "root", also ends up empty, so
    // uid 0 is reached only through the exact name "SYSTEM".
    return uid && *uid != 0 ? "S-1-22-1-" + std::to_string(*uid) : std::string();
}

// A user's own task folder counts only while that user (or root) owns it and nobody else may
// write it.
bool TrustedUserTaskFolder(const std::string& folder, uid_t uid)
{
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_uid == uid || st.st_uid == 0) &&
        (st.st_mode & 022) == 0;
}

// The host path of a drive path "X:\a\b" (or "\\?\X:\a\b") below the root.
std::optional<std::string> HostPathOf(const std::string& root, std::string windowsPath)
{
    // With root "/r", "\\?\c:\Tools\a.exe" loses its prefix and becomes "/r/C/Tools/a.exe". The
    // drive letter is raised to upper case and the rest keeps its case, which a case-sensitive
    // host file system tells apart.
    if (windowsPath.starts_with("\\\\?\\"))
        windowsPath.erase(0, 4);
    if (windowsPath.size() < 4 || windowsPath[1] != ':' || windowsPath[2] != '\\')
        return std::nullopt;
    const char drive = static_cast<char>(windowsPath[0] & ~0x20);
    if (drive < 'A' || drive > 'Z')
        return std::nullopt;
    // Taking the text from index 2 drops the drive letter and colon but keeps the leading
    // separator. The ".." test below needs that separator to catch a parent step in the very first
    // component.
    std::string rest = windowsPath.substr(2);
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    // This runs after the backslashes are turned, so both spellings of a parent step are caught.
    // Without it "C:\..\..\x" would name a host path outside the drive folder.
    if (rest.find("/../") != std::string::npos || rest.ends_with("/.."))
        return std::nullopt;
    return root + "/" + drive + rest;
}

// A getter's answer: the injected fault, or the value.
template <typename T>
HResult Get(const EmulatedTaskScheduler& owner, std::string_view call, T& out, const T& value)
{
    // The fault is asked for before the output is touched, so an injected failure leaves the
    // caller's variable as it was.
    if (auto fault = owner.fault(call))
        return *fault;
    out = value;
    return hresult::kOk;
}

HResult GetText(const EmulatedTaskScheduler& owner, std::string_view call, TaskBstrPtr& out, const std::string& value)
{
    if (auto fault = owner.fault(call))
        return *fault;
    std::u16string text;
    // Parse does not check the encoding of what it reads, so a task file can hold bytes that are
    // not UTF-8. They surface here as kFail.
    if (rt::Utf8ToUtf16(value, text) != rt::UtfStatus::Ok)
        return hresult::kFail;
    out = std::make_unique<Bstr>(std::move(text));
    return hresult::kOk;
}

HResult PutText(const EmulatedTaskScheduler& owner, std::string_view call, const TaskBstr& value, std::string& field)
{
    if (auto fault = owner.fault(call))
        return *fault;
    // The text is converted into a local first, so a refused value leaves the field with its
    // former content.
    std::string text;
    if (!ToUtf8(value.text(), text))
        return hresult::kInvalidArg;
    field = std::move(text);
    return hresult::kOk;
}

// Follows a started process through a pidfd, which it owns and closes. Unlike a bare pid, the
// descriptor cannot come to mean another process once the number is reused. It keeps a reference
// to the scheduler, which must outlive it.
class RunningTaskObject final : public RunningTask {
public:
    RunningTaskObject(const EmulatedTaskScheduler& owner, int pidfd) : m_owner(owner), m_pidfd(pidfd) {}
    ~RunningTaskObject() override
    {
        if (m_pidfd >= 0)
            close(m_pidfd);
    }
    HResult getState(std::int32_t& state) override
    {
        if (auto fault = m_owner.fault("get_State"))
            return *fault;
        // A successful waitid reaps the child, and a second call would then fail. The end is
        // therefore remembered, and later calls answer from the flag.
        if (!m_ended) {
            siginfo_t info{};
            if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(m_pidfd), &info, WEXITED | WNOHANG) != 0)
                return hresult::kFail;
            // With WNOHANG, waitid also returns 0 while the child is still running, and then
            // si_pid is 0. The zero-initialised info makes that test dependable.
            m_ended = info.si_pid != 0;
        }
        state = m_ended ? task::kStateReady : task::kStateRunning;
        return hresult::kOk;
    }

private:
    const EmulatedTaskScheduler& m_owner;
    int m_pidfd;
    bool m_ended = false;
};

// Keeps the file's path and no copy of the record. Each answer comes from a fresh load(), so an
// update by another caller shows at once, and a task deleted in the meantime gives kFileNotFound.
class RegisteredTaskObject final : public RegisteredTask {
public:
    RegisteredTaskObject(EmulatedTaskScheduler& owner, std::string file) : m_owner(owner), m_file(std::move(file)) {}

    HResult getSecurityDescriptor(std::int32_t securityInformation, TaskBstrPtr& sddl) override
    {
        if (auto fault = m_owner.fault("GetSecurityDescriptor"))
            return *fault;
        EmulatedTaskRecord record;
        if (const HResult result = load(kFileGenericRead, record); hresult::Failed(result))
            return result;
        std::optional<SecurityDescriptor> descriptor = ParseSddl(record.sddl);
        if (!descriptor)
            return kInvalidSecurityDescriptor;
        // The bits select what is returned: 1 the owner, 2 the group, 4 the DACL. A request of 5
        // keeps the owner and the DACL and drops the group.
        if (!(securityInformation & 1))
            descriptor->owner.reset();
        if (!(securityInformation & 2))
            descriptor->group.reset();
        if (!(securityInformation & 4)) {
            descriptor->dacl.reset();
        } else if (descriptor->dacl) {
            // Generic rights are turned into the file rights they stand for, so the caller reads
            // back concrete masks, the same mapping that access evaluation uses. Entries without a
            // value are passed over.
            for (auto& entry : *descriptor->dacl)
                if (entry)
                    entry->mask = MapGenericMask(entry->mask, kFileGenericMapping);
        }
        std::u16string text;
        if (rt::Utf8ToUtf16(FormatSddl(*descriptor), text) != rt::UtfStatus::Ok)
            return hresult::kFail;
        sddl = std::make_unique<Bstr>(std::move(text));
        return hresult::kOk;
    }

    HResult runEx(const TaskBstr* /*parameters*/, std::int32_t flags, std::int32_t /*sessionId*/,
        const TaskBstr* user, std::unique_ptr<RunningTask>& running) override
    {
        if (auto fault = m_owner.fault("RunEx"))
            return *fault;
        EmulatedTaskRecord record;
        // Running needs the execute right. A caller whose descriptor entry grants read alone can
        // look at the task but is refused here, before anything is logged or started.
        if (const HResult result = load(kFileGenericExecute, record); hresult::Failed(result))
            return result;
        // Written once access is granted but before the flags, the session and the enabled state
        // are looked at, so a run refused for one of those leaves its line too. A file
        // "/r/.platform/tasks/sync.task" is logged as "taskRun sync.task".
        AppendDurableLog(m_owner.root(), "taskRun " + m_file.substr(m_file.rfind('/') + 1));
        // SYSTEM's tasks run with no flags; a user's own task runs as that user (TASK_RUN_AS_SELF),
        // named as the principal, and only while the user's session exists.
        if (IsUserPrincipal(record)) {
            const auto principal = UidOfAccount(record.userId);
            std::string named;
            // The principal must be the caller's own effective uid. A user argument may be left
            // out; when given it may be spelled differently, as SID, with domain or bare, because
            // uids are compared and not texts. A name that does not resolve differs from the
            // principal and is refused.
            if (flags != task::kRunAsSelf || !principal || *principal != geteuid() ||
                (user && (!ToUtf8(user->text(), named) || UidOfAccount(named) != principal)))
                return hresult::kInvalidArg;
            // The mere existence of this file stands for a user without a session; its content is
            // not read.
            if (::access(m_owner.notLoggedOnSwitch(*principal).c_str(), F_OK) == 0)
                return hresult::kUserNotLoggedOn;
        } else if (flags != task::kRunNoFlags) {
            return hresult::kInvalidArg;
        }
        // Checked before demand start, so a task that is both disabled and closed to demand starts
        // answers kTaskDisabled.
        if (!record.enabled)
            return kTaskDisabled;
        if (!record.allowDemandStart)
            return hresult::kAccessDenied;
        const pid_t pid = StartEmulatedTaskAction(m_owner.root(), record);
        if (pid < 0)
            return hresult::kFail;
        // The child stays a zombie until it is waited for, so the pid still names it even if the
        // program has already ended, provided nothing else in this process reaps children first.
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0)
            return hresult::kFail;
        running = std::make_unique<RunningTaskObject>(m_owner, pidfd);
        return hresult::kOk;
    }

    HResult getPath(TaskBstrPtr& path) override
    {
        EmulatedTaskRecord record;
        // Here the file is read and access checked before the fault hook is asked, so a missing or
        // forbidden task wins over an injected fault. getEnabled keeps the same order, while
        // getDefinition asks the hook first.
        if (const HResult result = load(kFileGenericRead, record); hresult::Failed(result))
            return result;
        return GetText(m_owner, "IRegisteredTask::get_Path", path, record.path);
    }
    HResult getEnabled(bool& enabled) override
    {
        EmulatedTaskRecord record;
        if (const HResult result = load(kFileGenericRead, record); hresult::Failed(result))
            return result;
        return Get(m_owner, "IRegisteredTask::get_Enabled", enabled, record.enabled);
    }
    HResult getDefinition(std::unique_ptr<TaskDefinition>& definition) override;

private:
    // Reads, parses and checks the task anew, and fills the record only on success. The result
    // tells the cases apart: no file, a record that does not parse, a descriptor that does not
    // parse, or missing rights.
    HResult load(std::uint32_t wanted, EmulatedTaskRecord& record) const
    {
        std::string bytes;
        if (!ReadHostFile(m_file, bytes))
            return hresult::kFileNotFound;
        const auto parsed = EmulatedTaskRecord::Parse(bytes);
        if (!parsed)
            return hresult::kFail;
        const auto descriptor = ParseSddl(parsed->sddl);
        if (!descriptor)
            return kInvalidSecurityDescriptor;
        // The whole wanted mask must be granted, not just part of it: a grant of 0x20089 against
        // the wanted 0x120089 is refused because bit 0x100000 is missing.
        if ((EvaluateMaximumAllowed(*descriptor, m_owner.tokenSids(), kFileGenericMapping) & wanted) != wanted)
            return hresult::kAccessDenied;
        record = *parsed;
        return hresult::kOk;
    }

    EmulatedTaskScheduler& m_owner;
    std::string m_file;
};

// The definition being built and the objects it hands out share one record.
using SharedRecord = std::shared_ptr<EmulatedTaskRecord>;

// Addresses its action by index, since the vector may move its entries when another action is
// created and a reference would dangle. No object working on the shared record removes entries, so
// the index stays valid, and the shared pointer keeps the record alive after the definition is
// gone.
class ExecActionObject final : public TaskExecAction {
public:
    ExecActionObject(const EmulatedTaskScheduler& owner, SharedRecord record, std::size_t index)
        : m_owner(owner), m_record(std::move(record)), m_index(index) {}
    HResult putPath(const TaskBstr& path) override
    {
        return put("put_Path", path, m_record->actions[m_index].path);
    }
    HResult putArguments(const TaskBstr& arguments) override
    {
        return put("put_Arguments", arguments, m_record->actions[m_index].arguments);
    }
    HResult getPath(TaskBstrPtr& path) override { return GetText(m_owner, "get_Path", path, m_record->actions[m_index].path); }
    HResult getArguments(TaskBstrPtr& arguments) override
    {
        return GetText(m_owner, "get_Arguments", arguments, m_record->actions[m_index].arguments);
    }
    // The interface implemented here has no setter for this field. A newly created action starts
    // with it empty, and a definition read back shows what the task file holds.
    HResult getWorkingDirectory(TaskBstrPtr& directory) override
    {
        return GetText(m_owner, "get_WorkingDirectory", directory, m_record->actions[m_index].workingDirectory);
    }

private:
    HResult put(std::string_view call, const TaskBstr& value, std::string& field)
    {
        if (auto fault = m_owner.fault(call))
            return *fault;
        // Conversion goes to a local, so an invalid text or one with a line break leaves the
        // action unchanged.
        std::string text;
        if (!ToUtf8(value.text(), text))
            return hresult::kInvalidArg;
        field = std::move(text);
        return hresult::kOk;
    }

    const EmulatedTaskScheduler& m_owner;
    SharedRecord m_record;
    std::size_t m_index;
};

class ActionObject final : public TaskAction {
public:
    ActionObject(const EmulatedTaskScheduler& owner, SharedRecord record, std::size_t index)
        : m_owner(owner), m_record(std::move(record)), m_index(index) {}
    HResult queryExecAction(std::unique_ptr<TaskExecAction>& exec) override
    {
        if (auto fault = m_owner.fault("QueryInterface(IExecAction)"))
            return *fault;
        // create() makes exec actions only, so another type can appear here just for a record that
        // was read from a file.
        if (m_record->actions[m_index].type != task::kActionExec)
            return hresult::kNoInterface;
        exec = std::make_unique<ExecActionObject>(m_owner, m_record, m_index);
        return hresult::kOk;
    }
    HResult getType(std::int32_t& type) override { return Get(m_owner, "IAction::get_Type", type, m_record->actions[m_index].type); }

private:
    const EmulatedTaskScheduler& m_owner;
    SharedRecord m_record;
    std::size_t m_index;
};

class ActionCollectionObject final : public TaskActionCollection {
public:
    ActionCollectionObject(const EmulatedTaskScheduler& owner, SharedRecord record) : m_owner(owner), m_record(std::move(record)) {}
    HResult create(std::int32_t type, std::unique_ptr<TaskAction>& action) override
    {
        if (auto fault = m_owner.fault("IActionCollection::Create"))
            return *fault;
        if (type != task::kActionExec)
            return hresult::kInvalidArg;
        // The new action joins the shared record at once, with empty texts. If it is the first one
        // and its path is never set, registration later answers kMissingAction.
        m_record->actions.push_back({type, {}, {}, {}});
        action = std::make_unique<ActionObject>(m_owner, m_record, m_record->actions.size() - 1);
        return hresult::kOk;
    }
    HResult getCount(std::int32_t& count) override
    {
        return Get(m_owner, "IActionCollection::get_Count", count, static_cast<std::int32_t>(m_record->actions.size()));
    }
    HResult getItem(std::int32_t index, std::unique_ptr<TaskAction>& action) override
    {
        if (auto fault = m_owner.fault("IActionCollection::get_Item"))
            return *fault;
        // Items are counted from 1, as in COM collections: with two actions, 1 and 2 are valid and
        // 0 and 3 are refused. The signed test comes first so that a negative index is not cast to
        // a huge unsigned value.
        if (index < 1 || static_cast<std::size_t>(index) > m_record->actions.size())
            return hresult::kInvalidArg;
        action = std::make_unique<ActionObject>(m_owner, m_record, static_cast<std::size_t>(index - 1));
        return hresult::kOk;
    }

private:
    const EmulatedTaskScheduler& m_owner;
    SharedRecord m_record;
};

// The logon-specific face of a trigger. It shares record and index with the TriggerObject it came
// from, so both see each other's changes. An empty user id leaves the trigger open to any logon;
// FireEmulatedTaskTrigger still requires the task's principal to be the user logging on.
class LogonTriggerObject final : public TaskLogonTrigger {
public:
    LogonTriggerObject(const EmulatedTaskScheduler& owner, SharedRecord record, std::size_t index)
        : m_owner(owner), m_record(std::move(record)), m_index(index) {}
    HResult putUserId(const TaskBstr& user) override
    {
        return PutText(m_owner, "ILogonTrigger::put_UserId", user, m_record->triggers[m_index].userId);
    }
    HResult putDelay(const TaskBstr& delay) override
    {
        return PutText(m_owner, "ILogonTrigger::put_Delay", delay, m_record->triggers[m_index].delay);
    }
    HResult getUserId(TaskBstrPtr& user) override
    {
        return GetText(m_owner, "ILogonTrigger::get_UserId", user, m_record->triggers[m_index].userId);
    }
    HResult getDelay(TaskBstrPtr& delay) override
    {
        return GetText(m_owner, "ILogonTrigger::get_Delay", delay, m_record->triggers[m_index].delay);
    }

private:
    const EmulatedTaskScheduler& m_owner;
    SharedRecord m_record;
    std::size_t m_index;
};

class TriggerObject final : public TaskTrigger {
public:
    TriggerObject(const EmulatedTaskScheduler& owner, SharedRecord record, std::size_t index)
        : m_owner(owner), m_record(std::move(record)), m_index(index) {}
    HResult putEnabled(bool enabled) override
    {
        if (auto fault = m_owner.fault("ITrigger::put_Enabled"))
            return *fault;
        m_record->triggers[m_index].enabled = enabled;
        return hresult::kOk;
    }
    HResult getType(std::int32_t& type) override { return Get(m_owner, "ITrigger::get_Type", type, trigger().type); }
    HResult getEnabled(bool& enabled) override { return Get(m_owner, "ITrigger::get_Enabled", enabled, trigger().enabled); }
    HResult getStartBoundary(TaskBstrPtr& boundary) override
    {
        return GetText(m_owner, "ITrigger::get_StartBoundary", boundary, trigger().startBoundary);
    }
    HResult getEndBoundary(TaskBstrPtr& boundary) override
    {
        return GetText(m_owner, "ITrigger::get_EndBoundary", boundary, trigger().endBoundary);
    }
    HResult queryLogonTrigger(std::unique_ptr<TaskLogonTrigger>& logon) override
    {
        if (auto fault = m_owner.fault("QueryInterface(ILogonTrigger)"))
            return *fault;
        // Boot triggers have no logon part, so asking for one gives kNoInterface, as a failed
        // QueryInterface would.
        if (trigger().type != task::kTriggerLogon)
            return hresult::kNoInterface;
        logon = std::make_unique<LogonTriggerObject>(m_owner, m_record, m_index);
        return hresult::kOk;
    }

private:
    const EmulatedTaskRecord::Trigger& trigger() const { return m_record->triggers[m_index]; }

    const EmulatedTaskScheduler& m_owner;
    SharedRecord m_record;
    std::size_t m_index;
};

class TriggerCollectionObject final : public TaskTriggerCollection {
public:
    TriggerCollectionObject(const EmulatedTaskScheduler& owner, SharedRecord record) : m_owner(owner), m_record(std::move(record)) {}
    HResult create(std::int32_t type, std::unique_ptr<TaskTrigger>& trigger) override
    {
        if (auto fault = m_owner.fault("ITriggerCollection::Create"))
            return *fault;
        if (type != task::kTriggerBoot && type != task::kTriggerLogon)
            return hresult::kInvalidArg;
        // A new trigger is enabled from the start and has no user, delay or boundaries. The caller
        // must call putEnabled(false) to register it switched off.
        m_record->triggers.push_back({type, true, {}, {}, {}, {}});
        trigger = std::make_unique<TriggerObject>(m_owner, m_record, m_record->triggers.size() - 1);
        return hresult::kOk;
    }
    HResult getCount(std::int32_t& count) override
    {
        return Get(m_owner, "ITriggerCollection::get_Count", count, static_cast<std::int32_t>(m_record->triggers.size()));
    }
    HResult getItem(std::int32_t index, std::unique_ptr<TaskTrigger>& trigger) override
    {
        if (auto fault = m_owner.fault("ITriggerCollection::get_Item"))
            return *fault;
        // Counted from 1, like the action collection.
        if (index < 1 || static_cast<std::size_t>(index) > m_record->triggers.size())
            return hresult::kInvalidArg;
        trigger = std::make_unique<TriggerObject>(m_owner, m_record, static_cast<std::size_t>(index - 1));
        return hresult::kOk;
    }

private:
    const EmulatedTaskScheduler& m_owner;
    SharedRecord m_record;
};

// Edits the settings in the shared record. The code that starts tasks consults enabled, for both
// runs and triggers, and allowDemandStart, for runEx; the other settings are written to the file
// and read back.
class SettingsObject final : public TaskSettings {
public:
    SettingsObject(const EmulatedTaskScheduler& owner, SharedRecord record) : m_owner(owner), m_record(std::move(record)) {}
    HResult putEnabled(bool value) override { return set("ITaskSettings::put_Enabled", m_record->enabled, value); }
    HResult putAllowDemandStart(bool value) override { return set("put_AllowDemandStart", m_record->allowDemandStart, value); }
    HResult putStartWhenAvailable(bool value) override
    {
        return set("put_StartWhenAvailable", m_record->startWhenAvailable, value);
    }
    HResult putDisallowStartIfOnBatteries(bool value) override
    {
        return set("put_DisallowStartIfOnBatteries", m_record->disallowStartIfOnBatteries, value);
    }
    HResult putStopIfGoingOnBatteries(bool value) override
    {
        return set("put_StopIfGoingOnBatteries", m_record->stopIfGoingOnBatteries, value);
    }
    HResult putMultipleInstances(std::int32_t policy) override
    {
        // The range is tested before set() asks the fault hook, so an out-of-range policy gives
        // kInvalidArg even while a fault is injected for this call. The other setters ask the hook
        // first.
        if (policy < 0 || policy > 3)
            return hresult::kInvalidArg;
        return set("put_MultipleInstances", m_record->multipleInstances, policy);
    }
    HResult putExecutionTimeLimit(const TaskBstr& limit) override
    {
        if (auto fault = m_owner.fault("put_ExecutionTimeLimit"))
            return *fault;
        std::string text;
        // Requires a duration that starts with its time part: "PT72H" is taken, "P3D" is not. What
        // follows "PT" is stored without further checks.
        if (!ToUtf8(limit.text(), text) || !text.starts_with("PT"))
            return hresult::kInvalidArg;
        m_record->executionTimeLimit = std::move(text);
        return hresult::kOk;
    }
    HResult getEnabled(bool& value) override { return Get(m_owner, "ITaskSettings::get_Enabled", value, m_record->enabled); }
    HResult getAllowDemandStart(bool& value) override
    {
        return Get(m_owner, "get_AllowDemandStart", value, m_record->allowDemandStart);
    }
    HResult getStartWhenAvailable(bool& value) override
    {
        return Get(m_owner, "get_StartWhenAvailable", value, m_record->startWhenAvailable);
    }
    HResult getDisallowStartIfOnBatteries(bool& value) override
    {
        return Get(m_owner, "get_DisallowStartIfOnBatteries", value, m_record->disallowStartIfOnBatteries);
    }
    HResult getStopIfGoingOnBatteries(bool& value) override
    {
        return Get(m_owner, "get_StopIfGoingOnBatteries", value, m_record->stopIfGoingOnBatteries);
    }
    HResult getMultipleInstances(std::int32_t& policy) override
    {
        return Get(m_owner, "get_MultipleInstances", policy, m_record->multipleInstances);
    }
    HResult getExecutionTimeLimit(TaskBstrPtr& limit) override
    {
        return GetText(m_owner, "get_ExecutionTimeLimit", limit, m_record->executionTimeLimit);
    }

private:
    // T is deduced from both the field and the value, so the two must have exactly the same type
    // or the call does not compile.
    template <typename T>
    HResult set(std::string_view call, T& field, T value)
    {
        if (auto fault = m_owner.fault(call))
            return *fault;
        field = value;
        return hresult::kOk;
    }

    const EmulatedTaskScheduler& m_owner;
    SharedRecord m_record;
};

// Stores the principal as given, without looking the account up. The name is resolved at
// registration, where the logon type argument replaces the one set here and a non-empty user
// argument replaces the user id.
class PrincipalObject final : public TaskPrincipal {
public:
    PrincipalObject(const EmulatedTaskScheduler& owner, SharedRecord record) : m_owner(owner), m_record(std::move(record)) {}
    HResult putUserId(const TaskBstr& user) override
    {
        if (auto fault = m_owner.fault("put_UserId"))
            return *fault;
        std::string text;
        if (!ToUtf8(user.text(), text))
            return hresult::kInvalidArg;
        m_record->userId = std::move(text);
        return hresult::kOk;
    }
    HResult putLogonType(std::int32_t logonType) override
    {
        if (auto fault = m_owner.fault("put_LogonType"))
            return *fault;
        if (logonType < 0 || logonType > 6)
            return hresult::kInvalidArg;
        m_record->logonType = logonType;
        return hresult::kOk;
    }
    HResult putRunLevel(std::int32_t runLevel) override
    {
        if (auto fault = m_owner.fault("put_RunLevel"))
            return *fault;
        if (runLevel != task::kRunLevelLua && runLevel != task::kRunLevelHighest)
            return hresult::kInvalidArg;
        m_record->runLevel = runLevel;
        return hresult::kOk;
    }
    HResult getUserId(TaskBstrPtr& user) override { return GetText(m_owner, "IPrincipal::get_UserId", user, m_record->userId); }
    HResult getLogonType(std::int32_t& logonType) override
    {
        return Get(m_owner, "get_LogonType", logonType, m_record->logonType);
    }
    HResult getRunLevel(std::int32_t& runLevel) override { return Get(m_owner, "get_RunLevel", runLevel, m_record->runLevel); }

private:
    const EmulatedTaskScheduler& m_owner;
    SharedRecord m_record;
};

class RegistrationInfoObject final : public TaskRegistrationInfo {
public:
    RegistrationInfoObject(const EmulatedTaskScheduler& owner, SharedRecord record) : m_owner(owner), m_record(std::move(record)) {}
    HResult putAuthor(const TaskBstr& author) override
    {
        if (auto fault = m_owner.fault("put_Author"))
            return *fault;
        std::string text;
        if (!ToUtf8(author.text(), text))
            return hresult::kInvalidArg;
        m_record->author = std::move(text);
        return hresult::kOk;
    }

private:
    const EmulatedTaskScheduler& m_owner;
    SharedRecord m_record;
};

// Starts either from a default record, for newTask, or from a copy of a stored one, for
// getDefinition. Editing a definition that was read back does not change the registered task until
// it is registered again with kUpdate.
class DefinitionObject final : public TaskDefinition {
public:
    explicit DefinitionObject(const EmulatedTaskScheduler& owner) : m_owner(owner), m_record(std::make_shared<EmulatedTaskRecord>()) {}
    // A registered task's definition, as read back.
    DefinitionObject(const EmulatedTaskScheduler& owner, EmulatedTaskRecord record)
        : m_owner(owner), m_record(std::make_shared<EmulatedTaskRecord>(std::move(record))) {}
    HResult getRegistrationInfo(std::unique_ptr<TaskRegistrationInfo>& info) override
    {
        return make<RegistrationInfoObject>("get_RegistrationInfo", info);
    }
    HResult getPrincipal(std::unique_ptr<TaskPrincipal>& principal) override
    {
        return make<PrincipalObject>("get_Principal", principal);
    }
    HResult getSettings(std::unique_ptr<TaskSettings>& settings) override { return make<SettingsObject>("get_Settings", settings); }
    HResult getTriggers(std::unique_ptr<TaskTriggerCollection>& triggers) override
    {
        return make<TriggerCollectionObject>("get_Triggers", triggers);
    }
    HResult getActions(std::unique_ptr<TaskActionCollection>& actions) override
    {
        return make<ActionCollectionObject>("get_Actions", actions);
    }
    const EmulatedTaskRecord& record() const { return *m_record; }

private:
    // Builds the requested part around the same shared record, so parts fetched separately see
    // each other's edits and may outlive this definition. Object needs a constructor taking the
    // scheduler and the record.
    template <typename Object, typename Interface>
    HResult make(std::string_view call, std::unique_ptr<Interface>& out)
    {
        if (auto fault = m_owner.fault(call))
            return *fault;
        out = std::make_unique<Object>(m_owner, m_record);
        return hresult::kOk;
    }

    const EmulatedTaskScheduler& m_owner;
    SharedRecord m_record;
};

// Defined outside its class because it creates a DefinitionObject, which is declared only after
// RegisteredTaskObject.
HResult RegisteredTaskObject::getDefinition(std::unique_ptr<TaskDefinition>& definition)
{
    if (auto fault = m_owner.fault("get_Definition"))
        return *fault;
    EmulatedTaskRecord record;
    if (const HResult result = load(kFileGenericRead, record); hresult::Failed(result))
        return result;
    definition = std::make_unique<DefinitionObject>(m_owner, std::move(record));
    return hresult::kOk;
}

class FolderObject final : public TaskFolder {
public:
    explicit FolderObject(EmulatedTaskScheduler& owner) : m_owner(owner) {}

    HResult registerTaskDefinition(const TaskBstr& path, TaskDefinition& definition, std::int32_t flags,
        const TaskBstr* user, const TaskBstr* /*password*/, std::int32_t logonType, const TaskBstr* sddl,
        std::unique_ptr<RegisteredTask>& registered) override
    {
        if (auto fault = m_owner.fault("RegisterTaskDefinition"))
            return *fault;
        // Only a definition made here carries the record. Another implementation of the interface
        // is refused, since its content could not be read.
        auto* ours = dynamic_cast<DefinitionObject*>(&definition);
        if (!ours)
            return hresult::kInvalidArg;
        const auto file = m_owner.callerTaskFile(path.text());
        if (!file)
            return kInvalidName;
        // At least one of kCreate and kUpdate is needed, and bits beyond the three named ones are
        // refused.
        if ((flags & ~(task::kCreate | task::kUpdate | task::kDontAddPrincipalAce)) != 0 ||
            (flags & (task::kCreate | task::kUpdate)) == 0)
            return hresult::kInvalidArg;
        // Works on a copy: the user, logon type and descriptor filled in below do not flow back
        // into the definition, which the caller can register again under another path.
        EmulatedTaskRecord record = ours->record();
        // Only the first action is examined, as it is the only one StartEmulatedTaskAction runs.
        if (record.actions.empty() || record.actions.front().path.empty())
            return kMissingAction;
        // The record keeps the path as the caller spelled it, while the file name is lower-cased
        // by taskFile.
        if (!ToUtf8(path.text(), record.path))
            return kInvalidName;
        // A null or empty user keeps the principal from the definition. The logon type argument
        // has no such default and replaces the stored value each time.
        if (user) {
            std::string text;
            if (!ToUtf8(user->text(), text))
                return hresult::kInvalidArg;
            if (!text.empty())
                record.userId = std::move(text);
        }
        record.logonType = logonType;
        // SYSTEM's service-account tasks are registered by an elevated caller; a user registers
        // only interactive-token tasks of its own at the least run level.
        const bool system = record.userId == "SYSTEM" && logonType == task::kLogonServiceAccount;
        const bool ownUserTask = geteuid() != 0 && logonType == task::kLogonInteractiveToken &&
            record.runLevel == task::kRunLevelLua && UidOfAccount(record.userId) == geteuid();
        // The first case needs effective uid 0 and the second a non-zero one, so uid 0 cannot
        // register an interactive-token task on behalf of a user. An account that does not resolve
        // compares unequal to any uid and is refused.
        if (!(system && geteuid() == 0) && !ownUserTask)
            return hresult::kAccessDenied;
        std::string descriptorText = kDefaultTaskSddl;
        if (sddl && !ToUtf8(sddl->text(), descriptorText))
            return kInvalidSecurityDescriptor;
        std::optional<SecurityDescriptor> descriptor = ParseSddl(descriptorText);
        if (!descriptor)
            return kInvalidSecurityDescriptor;
        // Unless told otherwise, the principal gets an allow entry of its own; without it a user's
        // task under the default descriptor could not be run by that user. A descriptor lacking a
        // DACL gets one holding just this entry. PrincipalSid cannot be empty here, because the
        // check above let through only SYSTEM or the caller's non-zero uid.
        if (!(flags & task::kDontAddPrincipalAce)) {
            if (!descriptor->dacl)
                descriptor->dacl.emplace();
            descriptor->dacl->push_back(AccessControlEntry{ace::kAccessAllowed, 0, 0x1F01FF, PrincipalSid(record)});
        }
        record.sddl = FormatSddl(*descriptor);
        record.registrationFlags = flags;
        const bool exists = ::access(file->c_str(), F_OK) == 0;
        // kCreate alone refuses an existing task and kUpdate alone a missing one; with both set,
        // either state is accepted.
        if (exists && !(flags & task::kUpdate))
            return hresult::kAlreadyExists;
        if (!exists && !(flags & task::kCreate))
            return hresult::kFileNotFound;
        // Runs last, after the checks, so whatever the hook changes in the record is written as it
        // stands. Moving it earlier would subject its changes to those checks.
        m_owner.applyRegistrationHook(record);
        if (!m_owner.writeTask(*file, record))
            return hresult::kAccessDenied;
        registered = std::make_unique<RegisteredTaskObject>(m_owner, *file);
        return hresult::kOk;
    }

    HResult getTask(const TaskBstr& path, std::unique_ptr<RegisteredTask>& task) override
    {
        if (auto fault = m_owner.fault("GetTask"))
            return *fault;
        const auto file = m_owner.callerTaskFile(path.text());
        if (!file)
            return kInvalidName;
        // A missing file and one that does not parse give the same kFileNotFound here, whereas
        // RegisteredTaskObject::load reports the second as kFail. A caller without read access
        // learns that the task exists, because this comes before the rights test.
        const auto record = m_owner.readTaskFile(*file);
        if (!record)
            return hresult::kFileNotFound;
        const auto descriptor = ParseSddl(record->sddl);
        if (!descriptor || (EvaluateMaximumAllowed(*descriptor, m_owner.tokenSids(), kFileGenericMapping) & kFileGenericRead) !=
                kFileGenericRead)
            return hresult::kAccessDenied;
        task = std::make_unique<RegisteredTaskObject>(m_owner, *file);
        return hresult::kOk;
    }

    HResult deleteTask(const TaskBstr& name, std::int32_t flags) override
    {
        if (auto fault = m_owner.fault("DeleteTask"))
            return *fault;
        if (flags != 0)
            return hresult::kInvalidArg;
        const auto file = m_owner.callerTaskFile(name.text());
        if (!file)
            return kInvalidName;
        const auto record = m_owner.readTaskFile(*file);
        if (!record)
            return hresult::kFileNotFound;
        const auto descriptor = ParseSddl(record->sddl);
        // Three things are needed: effective uid 0 unless the task has a user principal, a
        // descriptor that parses, and the delete right in it. Read access is not required.
        if ((geteuid() != 0 && !IsUserPrincipal(*record)) || !descriptor ||
            (EvaluateMaximumAllowed(*descriptor, m_owner.tokenSids(), kFileGenericMapping) & access::kDelete) == 0)
            return hresult::kAccessDenied;
        // ENOENT means the file vanished between the read above and this call, and is reported
        // like a task that was never there.
        if (unlink(file->c_str()) != 0)
            return errno == ENOENT ? hresult::kFileNotFound : hresult::kAccessDenied;
        const std::string folder = file->substr(0, file->rfind('/'));
        // Syncing the folder makes the removal itself last through a crash. If the folder cannot
        // be opened the sync is skipped and the deletion still counts as done.
        if (const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            fsync(fd);
            close(fd);
        }
        return hresult::kOk;
    }

private:
    EmulatedTaskScheduler& m_owner;
};

// connect() must succeed before getFolder or newTask, which otherwise answer kNotConnected. The
// objects made from here refer to the scheduler and must not outlive it.
class ServiceObject final : public TaskService {
public:
    explicit ServiceObject(EmulatedTaskScheduler& owner) : m_owner(owner) {}
    HResult connect() override
    {
        if (auto fault = m_owner.fault("Connect"))
            return *fault;
        m_connected = true;
        return hresult::kOk;
    }
    HResult getFolder(const TaskBstr& path, std::unique_ptr<TaskFolder>& folder) override
    {
        if (auto fault = m_owner.fault("GetFolder"))
            return *fault;
        if (!m_connected)
            return hresult::kNotConnected;
        // The root folder "\" is the only one there is; taskFile likewise refuses names with a
        // further separator.
        if (path.text() != u"\\")
            return hresult::kFileNotFound;
        folder = std::make_unique<FolderObject>(m_owner);
        return hresult::kOk;
    }
    HResult newTask(std::uint32_t flags, std::unique_ptr<TaskDefinition>& definition) override
    {
        if (auto fault = m_owner.fault("NewTask"))
            return *fault;
        if (!m_connected)
            return hresult::kNotConnected;
        if (flags != 0)
            return hresult::kInvalidArg;
        definition = std::make_unique<DefinitionObject>(m_owner);
        return hresult::kOk;
    }

private:
    EmulatedTaskScheduler& m_owner;
    bool m_connected = false;
};

}  // namespace

std::string EmulatedTaskRecord::Serialize() const
{
    // Texts never hold a line break: they are refused when set.
    std::ostringstream out;
    // Each line is a key, one space and the value, with flags printed as 1 or 0. Parse refuses
    // unknown keys, so a field added here must be added there too, or every task written
    // afterwards fails to load.
    out << "path " << (path) << '\n'
        << "author " << (author) << '\n'
        << "userId " << (userId) << '\n'
        << "logonType " << logonType << '\n'
        << "runLevel " << runLevel << '\n'
        << "enabled " << enabled << '\n'
        << "allowDemandStart " << allowDemandStart << '\n'
        << "startWhenAvailable " << startWhenAvailable << '\n'
        << "disallowStartIfOnBatteries " << disallowStartIfOnBatteries << '\n'
        << "stopIfGoingOnBatteries " << stopIfGoingOnBatteries << '\n'
        << "multipleInstances " << multipleInstances << '\n'
        << "executionTimeLimit " << executionTimeLimit << '\n'
        << "registrationFlags " << registrationFlags << '\n'
        << "sddl " << sddl << '\n';
    // The "trigger" line must come before its "trigger." lines, because Parse attaches those to
    // the trigger opened last. Actions below follow the same pattern.
    for (const Trigger& trigger : triggers) {
        out << "trigger " << trigger.type << ' ' << trigger.enabled << '\n'
            << "trigger.userId " << trigger.userId << '\n'
            << "trigger.delay " << trigger.delay << '\n'
            << "trigger.startBoundary " << trigger.startBoundary << '\n'
            << "trigger.endBoundary " << trigger.endBoundary << '\n';
    }
    for (const Action& action : actions) {
        out << "action " << action.type << '\n'
            << "action.path " << (action.path) << '\n'
            << "action.arguments " << (action.arguments) << '\n'
            << "action.workingDirectory " << action.workingDirectory << '\n';
    }
    return out.str();
}

std::optional<EmulatedTaskRecord> EmulatedTaskRecord::Parse(std::string_view text)
{
    EmulatedTaskRecord record;
    std::istringstream lines{std::string(text)};
    // std::stoi throws on text that is not a number or does not fit an int. The handler turns that
    // into a refusal of the whole record, so no half-read task is returned.
    try {
        for (std::string line; std::getline(lines, line);) {
            // The key ends at the first space, so values may hold spaces: "path \My Task" gives
            // "path" and "\My Task". A line without a space is a key with an empty value; a blank
            // line is an unknown key and refuses the record.
            const auto space = line.find(' ');
            const std::string key = line.substr(0, space);
            const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
            const auto flag = [&] { return value == "1"; };
            // A repeated plain key overwrites the earlier value, while "trigger" and "action"
            // lines append. A detail line with no trigger or action before it falls through to the
            // refusal at the end.
            if (key == "path") record.path = value;
            else if (key == "author") record.author = value;
            else if (key == "userId") record.userId = value;
            else if (key == "logonType") record.logonType = std::stoi(value);
            else if (key == "runLevel") record.runLevel = std::stoi(value);
            else if (key == "enabled") record.enabled = flag();
            else if (key == "allowDemandStart") record.allowDemandStart = flag();
            else if (key == "startWhenAvailable") record.startWhenAvailable = flag();
            else if (key == "disallowStartIfOnBatteries") record.disallowStartIfOnBatteries = flag();
            else if (key == "stopIfGoingOnBatteries") record.stopIfGoingOnBatteries = flag();
            else if (key == "multipleInstances") record.multipleInstances = std::stoi(value);
            else if (key == "executionTimeLimit") record.executionTimeLimit = value;
            else if (key == "registrationFlags") record.registrationFlags = std::stoi(value);
            else if (key == "sddl") record.sddl = value;
            else if (key == "trigger") {
                const auto gap = value.find(' ');
                if (gap == std::string::npos)
                    return std::nullopt;
                // "trigger 8 1" gives type 8, enabled; anything but "1" after the gap means
                // disabled. The remaining fields stay empty until their own lines arrive.
                record.triggers.push_back({std::stoi(value.substr(0, gap)), value.substr(gap + 1) == "1", {}, {}, {}, {}});
            } else if (key == "trigger.userId" && !record.triggers.empty()) record.triggers.back().userId = value;
            else if (key == "trigger.delay" && !record.triggers.empty()) record.triggers.back().delay = value;
            else if (key == "trigger.startBoundary" && !record.triggers.empty()) record.triggers.back().startBoundary = value;
            else if (key == "trigger.endBoundary" && !record.triggers.empty()) record.triggers.back().endBoundary = value;
            else if (key == "action") record.actions.push_back({std::stoi(value), {}, {}, {}});
            else if (key == "action.workingDirectory" && !record.actions.empty()) record.actions.back().workingDirectory = value;
            else if (key == "action.path" && !record.actions.empty()) record.actions.back().path = value;
            else if (key == "action.arguments" && !record.actions.empty()) record.actions.back().arguments = value;
            else
                return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return record;
}

EmulatedTaskScheduler::EmulatedTaskScheduler(std::string root, std::function<std::vector<std::string>()> tokenSids,
    std::function<bool(const std::string&, const std::string&)> writeAtomically)
    : m_root(std::move(root)), m_tokenSids(std::move(tokenSids)), m_writeAtomically(std::move(writeAtomically))
{
    // The result is not examined, as the folder usually exists already. If it cannot be made, the
    // constructor reports nothing, and a later writeTask fails at its folder check.
    mkdir((m_root + "/.platform/tasks").c_str(), 0755);
    const std::string users = m_root + "/.platform/tasks/users";
    // The sticky, world-writable mode lets each user create a folder of their own without being
    // able to remove another's. mkdir applies the umask, which at 022 would leave 01755, hence the
    // chmod. It runs only for a folder just created, so an existing one keeps its mode.
    if (mkdir(users.c_str(), 01777) == 0)
        chmod(users.c_str(), 01777);
}

std::optional<std::string> EmulatedTaskScheduler::userTaskFile(std::u16string_view path, uid_t uid) const
{
    const auto file = taskFile(path);
    if (!file)
        return std::nullopt;
    // Takes the checked, lower-cased file name from the shared path, so both folders follow the
    // same naming rules. "\Sync" for uid 1000 gives ".platform/tasks/users/1000/sync.task" below
    // the root.
    return m_root + "/.platform/tasks/users/" + std::to_string(uid) + file->substr(file->rfind('/'));
}

std::optional<EmulatedTaskRecord> EmulatedTaskScheduler::readUserTask(std::u16string_view path, uid_t uid) const
{
    const auto file = userTaskFile(path, uid);
    return file ? readTaskFile(*file) : std::nullopt;
}

// The file lies beside the user's folder, not inside it, so creating it does not require that
// folder to exist.
std::string EmulatedTaskScheduler::notLoggedOnSwitch(uid_t uid) const
{
    return m_root + "/.platform/tasks/users/" + std::to_string(uid) + ".not-logged-on";
}

std::optional<std::string> EmulatedTaskScheduler::callerTaskFile(std::u16string_view path) const
{
    const auto shared = taskFile(path);
    // Uid 0 works in the shared folder, and an invalid path is handed back as the empty answer it
    // already is.
    if (geteuid() == 0 || !shared)
        return shared;
    const std::string folder = m_root + "/.platform/tasks/users/" + std::to_string(geteuid());
    // The folder is made on first use, even when the caller only looks a task up, and one that
    // exists is fine. Any other failure gives no path, which the folder's methods report as
    // kInvalidName.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    // A name root's folder holds is that task, whoever asks: its descriptor decides.
    const auto own = userTaskFile(path, geteuid());
    // The shared file is chosen only when it exists and the user has none of that name. With both
    // present the user's own wins, and with neither the own path is returned, which is where a
    // registration creates it. Dereferencing own is sound because the same path already passed
    // taskFile.
    return ::access(shared->c_str(), F_OK) == 0 && ::access(own->c_str(), F_OK) != 0 ? shared : own;
}

std::optional<EmulatedTaskRecord> EmulatedTaskScheduler::readTaskFile(const std::string& file) const
{
    std::string bytes;
    if (!ReadHostFile(file, bytes))
        return std::nullopt;
    return EmulatedTaskRecord::Parse(bytes);
}

std::optional<std::string> EmulatedTaskScheduler::taskFile(std::u16string_view path) const
{
    if (path.size() < 2 || path.front() != u'\\')
        return std::nullopt;
    std::string name;
    // Separators are refused, so a task cannot lie in a subfolder or lead out of this one. The
    // limit of 200 counts UTF-8 bytes and, with ".task" added, stays below the usual 255-byte file
    // name limit. The explicit length 10 makes the final NUL one of the refused characters.
    if (!ToUtf8(path.substr(1), name) || name.size() > 200 || name == "." || name == ".." ||
        name.find_first_of(std::string_view("\\/:*?\"<>|\0", 10)) != std::string::npos)
        return std::nullopt;
    // Windows treats task names without regard to case, so "\Sync" and "\SYNC" must reach the same
    // file. Only ASCII letters are folded.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return m_root + "/.platform/tasks/" + name + ".task";
}

// Reads from the shared folder, whoever calls, and consults neither the fault hook nor the task's
// descriptor.
std::optional<EmulatedTaskRecord> EmulatedTaskScheduler::readTask(std::u16string_view path) const
{
    const auto file = taskFile(path);
    std::string bytes;
    if (!file || !ReadHostFile(*file, bytes))
        return std::nullopt;
    return EmulatedTaskRecord::Parse(bytes);
}

HResult EmulatedTaskScheduler::coInitializeEx(std::uint32_t coinit)
{
    if (auto injected = fault("CoInitializeEx"))
        return *injected;
    const bool multithreaded = (coinit & kCoinitApartmentThreaded) == 0;
    // Changing the mode while the thread is still initialised is refused and leaves the count
    // alone, so the caller must not pair this failure with coUninitialize.
    if (t_comInitCount > 0 && t_comMultithreaded != multithreaded)
        return hresult::kRpcChangedMode;
    t_comMultithreaded = multithreaded;
    // The first call takes the count from 0 to 1 and gives kOk; a second in the same mode takes it
    // to 2 and gives kFalse. Both succeeded, and each needs its own coUninitialize.
    return t_comInitCount++ == 0 ? hresult::kOk : hresult::kFalse;
}

void EmulatedTaskScheduler::coUninitialize()
{
    // The test keeps a surplus call from driving the count below zero, which would spoil later
    // initialisations on the thread.
    if (t_comInitCount > 0)
        --t_comInitCount;
}

HResult EmulatedTaskScheduler::createTaskService(std::unique_ptr<TaskService>& service)
{
    if (auto injected = fault("CoCreateInstance"))
        return *injected;
    // The count belongs to the calling thread, so initialising COM on another thread does not
    // help.
    if (t_comInitCount == 0)
        return kCoNotInitialized;
    service = std::make_unique<ServiceObject>(*this);
    return hresult::kOk;
}

TaskBstrPtr EmulatedTaskScheduler::sysAllocStringLen(std::u16string_view text)
{
    // Any injected fault, whatever its code, becomes a null pointer, since the function this
    // stands for has no other way to report failure.
    if (fault("SysAllocStringLen"))
        return nullptr;
    return std::make_unique<Bstr>(std::u16string(text));
}

std::optional<HResult> EmulatedTaskScheduler::fault(std::string_view call) const
{
    // Without a hook no call fails by injection. The hook receives the call's name, so the names
    // passed throughout are part of what its users depend on.
    return m_fault ? m_fault(call) : std::nullopt;
}

bool EmulatedTaskScheduler::writeTask(const std::string& file, const EmulatedTaskRecord& record) const
{
    const std::string folder = file.substr(0, file.rfind('/'));
    // The folder is examined anew on each write, by the stricter rule for uid 0 and by the user's
    // rule otherwise. If it fails, the write function is not called at all.
    const bool trusted = geteuid() == 0 ? TrustedTaskFolder(folder) : TrustedUserTaskFolder(folder, geteuid());
    return trusted && m_writeAtomically(file, record.Serialize());
}

void EmulatedTaskScheduler::applyRegistrationHook(EmulatedTaskRecord& record) const
{
    if (m_registrationHook)
        m_registrationHook(record);
}

// Splits at blanks outside quotes, with backslashes as ordinary characters. The text a "b c"
// "x""y" gives three arguments: a, then b c, then x"y.
std::vector<std::string> SplitEmulatedArguments(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        // Trailing blanks end the loop here, so they do not add an empty argument. An explicit
        // pair of quotes does add one.
        if (i >= text.size())
            break;
        std::string argument;
        bool quoted = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                // Inside quotes a doubled quote stands for one literal quote, and the extra step
                // skips its second half. Any other quote opens or closes the quoted part, and one
                // left open runs to the end of the text.
                if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                    argument += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
            } else if (!quoted && (c == ' ' || c == '\t')) {
                break;
            } else {
                argument += c;
            }
        }
        out.push_back(std::move(argument));
    }
    return out;
}

pid_t StartEmulatedTaskAction(const std::string& root, const EmulatedTaskRecord& record)
{
    // Callers get -1 with errno set when the start is refused. Only the first action is run, and a
    // record without a usable principal is turned away before any lookup.
    if (record.actions.empty() || record.actions.front().type != task::kActionExec || PrincipalSid(record).empty()) {
        errno = EINVAL;
        return -1;
    }
    const EmulatedTaskRecord::Action& action = record.actions.front();
    const auto program = HostPathOf(root, action.path);
    if (!program) {
        errno = ENOENT;
        return -1;
    }
    // Everything the child needs is made before fork.
    std::vector<std::string> arguments{action.path};
    // After fork in a multithreaded process the child may use only async-signal-safe functions,
    // and allocating memory is not one of them. The program receives the Windows path as its first
    // argument.
    for (std::string& argument : SplitEmulatedArguments(action.arguments))
        arguments.push_back(std::move(argument));
    // These pointers lead into the strings of the vector above, so nothing may be added to it from
    // here on.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::optional<uid_t> uid = record.userId == "SYSTEM" ? std::optional<uid_t>(0) : UidOfAccount(record.userId);
    const passwd* account = uid ? getpwuid(*uid) : nullptr;
    // A non-zero uid needs an account entry, as its primary group is taken from there. A caller
    // without uid 0 can start a task only as itself, since it could not switch users in the child.
    if (!uid || (*uid != 0 && !account) || (geteuid() != 0 && geteuid() != *uid)) {
        errno = EPERM;
        return -1;
    }
    const gid_t gid = *uid == 0 ? 0 : account->pw_gid;
    std::string rootVariable = "PALISOR_EMULATED_ROOT=" + root;
    std::string pathVariable = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    // The program gets just these two variables and inherits nothing from the caller's
    // environment.
    char* environment[] = {rootVariable.data(), pathVariable.data(), nullptr};
    const std::string workingFolder = root + "/C";
    const pid_t pid = fork();
    // Covers the parent, which gets the child's pid, and a failed fork, which gives -1. Only the
    // child goes on below.
    if (pid != 0)
        return pid;
    // The child: LocalSystem is uid 0 here; a user's task runs as that user.
    setsid();
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    // Closes everything from 3 upward, so the program inherits none of the caller's files, locks
    // or pidfds. It must come after the dup2 calls because it closes the /dev/null descriptor as
    // well.
    syscall(SYS_close_range, 3, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask survives execve, so signals blocked in the calling thread would otherwise
    // stay blocked in the program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Groups go first and the uid last, because after giving up uid 0 the process may no longer
    // change its groups. Setting the real, effective and saved ids together leaves none to switch
    // back to. The parent already has the pid, so a failure here shows only as exit status 127.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(*uid, *uid, *uid) != 0))
        _exit(127);
    if (chdir(workingFolder.c_str()) != 0)
        _exit(127);
    execve(program->c_str(), argv.data(), environment);
    // Reached only if execve fails. _exit ends the child without running exit handlers or flushing
    // buffers copied from the parent.
    _exit(127);
}

std::vector<pid_t> FireEmulatedTaskTrigger(const std::string& root, std::string_view trigger)
{
    std::optional<uid_t> logonUser;
    if (trigger.starts_with("logon ")) {
        // Reuses the SID form for its digit check: "logon 1000" becomes "S-1-22-1-1000" and gives
        // 1000, while "logon bob" and "logon 0" throw.
        logonUser = UidOfAccount("S-1-22-1-" + std::string(trigger.substr(6)));
        if (!logonUser || *logonUser == 0)
            throw std::invalid_argument("unsupported trigger");
    } else if (trigger != "boot") {
        throw std::invalid_argument("unsupported trigger");
    }
    const std::string folder = logonUser ? root + "/.platform/tasks/users/" + std::to_string(*logonUser) : root + "/.platform/tasks";
    if (logonUser ? !TrustedUserTaskFolder(folder, *logonUser) : !TrustedTaskFolder(folder)) {
        // A user without a folder has registered nothing, so a logon starts nothing. A folder that
        // exists but fails the check throws, and so does a missing shared folder at boot.
        if (logonUser && ::access(folder.c_str(), F_OK) != 0)
            return {};
        throw std::runtime_error(logonUser ? "task folder is not the user's" : "task folder is not root's");
    }
    std::vector<pid_t> started;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return started;
    // The names are gathered and the directory closed before anything starts, so tasks that add or
    // remove files do not disturb the scan.
    std::vector<std::string> files;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The length test leaves out a file named just ".task". The "users" folder lacks the
        // ending, so a boot does not descend into the users' tasks.
        if (name.size() > 5 && name.ends_with(".task"))
            files.push_back(folder + "/" + name);
    }
    closedir(dir);
    for (const std::string& file : files) {
        std::string bytes;
        // A file that cannot be read or parsed is passed over, so one bad task does not keep the
        // others from starting.
        if (!ReadHostFile(file, bytes))
            continue;
        const auto record = EmulatedTaskRecord::Parse(bytes);
        if (!record || !record->enabled)
            continue;
        // One flag for the whole record: a task with several matching triggers is started once.
        bool fires = false;
        for (const auto& each : record->triggers) {
            if (!each.enabled)
                continue;
            if (logonUser)
                fires = fires || (each.type == task::kTriggerLogon && IsUserPrincipal(*record) &&
                                     UidOfAccount(record->userId) == logonUser &&
                                     (each.userId.empty() || UidOfAccount(each.userId) == logonUser));
            else
                fires = fires || each.type == task::kTriggerBoot;
        }
        if (!fires)
            continue;
        // A trigger does not consult allowDemandStart, which concerns runEx. Tasks that fail to
        // start are left out of the result, and the pids returned are children the caller has to
        // wait for.
        const pid_t pid = StartEmulatedTaskAction(root, *record);
        if (pid > 0)
            started.push_back(pid);
    }
    return started;
}

}  // namespace palisor::helper::platform
