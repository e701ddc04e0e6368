/*
 * Keeps an interrupted portable update recoverable by registering a logon task, limited to one
 * user, that runs the stable helper copy with a recovery argument. RegisterPortableRecoveryHost
 * derives a registration record from the endpoint and the transaction, and the operations on the
 * scheduler, the event and the process validate that record before using it. StartHost creates a
 * named event, registers or reuses the task, reads it back, runs it and waits for the event, which
 * the started host sets through SignalPortableRecoveryReady; if the task does not deliver, the
 * helper is launched directly. Once recovery reaches a terminal result,
 * RunPortableAutonomousRecovery has RemoveHost delete the task, provided that it still reads back
 * as registered.
 */
#include "install_helper/portable/portable_recovery_host.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/entry/helper_event_log.h"
#include "install_helper/persistence/task_scheduler_com.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/platform/security_descriptor.h"
#include "install_helper/portable/exact_user_storage.h"
#include "install_helper/trust/windows_path.h"

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
namespace hr = platform::hresult;
using platform::HResult;

namespace {

// The wait for readiness is cut into slices of this length so that the loop can also look at the
// clock and at a directly started process.
constexpr std::uint32_t kReadinessSliceMs = 25;
// How long the scheduled task may stay silent before the helper is launched directly. A shorter
// startup timeout takes its place.
constexpr std::uint32_t kDirectStartFallbackMs = 5000;
constexpr std::uint32_t kDirectStartFlags = 0x08000400;  // CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT
constexpr std::uint32_t kExactUserTaskMask = 0x1F01FF;   // GENERIC_ALL as the service answers it
constexpr char16_t kTaskAuthor[] = u"Palisor portable recovery host";
// The leading backslash is the task's root folder. ReadBackPortableTask compares this full path
// with the one the scheduler reports.
constexpr char16_t kTaskPrefix[] = u"\\Palisor-Portable-";
constexpr char16_t kEventPrefix[] = u"Local\\Palisor-PortableRecoveryReady-";
// The trailing space belongs to the prefix: the transaction id is appended directly, and both
// Validate and the read-back compare the whole argument text exactly.
constexpr char16_t kArgumentsPrefix[] = u"--portable-recover-current ";

// Passed as a callback to the shared scheduler and event helpers, so that their failures surface
// as this component's error type.
void Raise(const std::string& message)
{
    ThrowPortableRecoveryHostError(message);
}

// Lets other success codes than S_OK pass. Where such a code is not good enough, as in the task
// registration, the caller compares with kOk itself.
void Require(HResult result, const char* message)
{
    if (hr::Failed(result))
        ThrowPortableRecoveryHostError(message);
}

platform::TaskScheduler& Scheduler()
{
    return platform::CurrentPlatform().taskScheduler();
}

platform::TaskBstrPtr Text(std::u16string_view text)
{
    // Callers write *Text(...) inside a call. The temporary string lives until the end of that
    // full expression, so it is still valid while the scheduler reads it.
    return MakeTaskBstr(Scheduler(), text, Raise);
}

// A BSTR the service returned; null counts as empty.
std::u16string TextOf(const platform::TaskBstrPtr& text)
{
    return text ? std::u16string(text->text()) : std::u16string();
}

// The getter runs as this function's first argument and fills the same text object that the second
// one refers to, so the value is there when the body starts. The result is copied out, which lets
// callers reuse one text variable for the next getter.
std::u16string ReadText(HResult result, const platform::TaskBstrPtr& text, const char* message)
{
    Require(result, message);
    return TextOf(text);
}

bool NoSuchTask(HResult result)
{
    // Either code means that the task is absent. Callers treat that as an ordinary answer and not
    // as a failure.
    return result == hr::kFileNotFound || result == hr::kTaskNotFound;
}

// The user-not-logged-on answers RunEx gives for a session-bound task.
bool UserCannotRunTask(HResult result)
{
    // Compared as unsigned bits because these codes have the top bit set. The last test accepts a
    // failure with 0x136F in its low 16 bits whatever its facility is: 0x8007136F & 0xFFFF gives
    // 0x136F.
    const auto bits = static_cast<std::uint32_t>(result);
    return bits == 0x80041320u || bits == 0x8007136Fu || bits == 0x8004136Fu || (hr::Failed(result) && (bits & 0xFFFF) == 0x136F);
}

// The task acts with the rights of the registered user, so the calling process has to be that same
// user, neither elevated nor LocalSystem. StartHost and RemoveHost both ask this before they touch
// the scheduler.
void RequireOwnUser(const PortableRecoveryHostRegistration& registration)
{
    const ProcessIdentity own = CurrentProcessIdentity();
    RequireExactNonElevatedUser(registration.userSid, own.userSidText, own.elevated, own.localSystem);
}

}  // namespace

// Owner and group are the user, and a protected DACL grants full access to that user and to
// SYSTEM. For S-1-22-1-7 the result is
// O:S-1-22-1-7G:S-1-22-1-7D:P(A;;GA;;;S-1-22-1-7)(A;;GA;;;SY). StartHost uses it for the task and
// for the readiness event alike.
std::u16string ExactUserTaskSddl(std::u16string_view userSid)
{
    // Called for its exception: text that is not a SID must not be pasted into the descriptor,
    // where it could read as SDDL syntax.
    ParseSidText(userSid);
    const std::u16string sid(userSid);
    return u"O:" + sid + u"G:" + sid + u"D:P(A;;GA;;;" + sid + u")(A;;GA;;;SY)";
}

// Rechecks a record that may have been filled in elsewhere, and accepts one fixed shape of task:
// logon trigger, no delay, interactive token, lowest run level, stable helper name.
// BuildPortableRecoveryTaskDefinition and ReadBackPortableTask do not call it; they rely on their
// callers having done so.
void PortableRecoveryHostRegistration::Validate() const
{
    const std::u16string nonce = rt::WidenAscii(recoveryReadyNonce);
    // The conditions are joined with &&, so the first wrong field ends the check and one message
    // stands for all of them. The event name has to end with the nonce and hold more than prefix
    // and nonce, which ties it to one preparation of the transaction.
    bool valid = rt::MatchUuidV4Pattern(transactionId) && IsBase64Url32(recoveryReadyNonce) && !userSid.empty() &&
        taskName.starts_with(kTaskPrefix) && taskName.find(u'*') == std::u16string::npos &&
        readyEventName.starts_with(kEventPrefix) && readyEventName.find(u'*') == std::u16string::npos &&
        readyEventName.size() > nonce.size() + 1 && readyEventName.ends_with(nonce) && IsAbsoluteWindowsPath(helperPath) &&
        WindowsFileName(helperPath) == kStableHelperName && arguments == kArgumentsPrefix + rt::WidenAscii(transactionId) &&
        logonType == platform::task::kLogonInteractiveToken && runLevel == platform::task::kRunLevelLua &&
        triggerType == platform::task::kTriggerLogon && triggerDelay == u"PT0M" && triggerStartBoundary.empty() &&
        triggerEndBoundary.empty() && registrationFlags == 0x12 && runFlags == platform::task::kRunAsSelf;
    // Checked last and inside a try block because ExactUserTaskSddl throws on a malformed SID.
    // That becomes the same "definition is invalid" error as a wrong field.
    if (valid) {
        try {
            valid = taskSecurityDescriptor == ExactUserTaskSddl(userSid);
        } catch (const std::exception&) {
            valid = false;
        }
    }
    if (!valid)
        ThrowPortableRecoveryHostError("portable recovery task definition is invalid");
}

// Only fills in the record; the scheduler is not touched before StartHost. The result depends on
// nothing but the arguments, so the same endpoint, transaction and nonce give the same names
// again, and the started host can find the event its starter waits on.
PortableRecoveryHostRegistration RegisterPortableRecoveryHost(
    const PortableRecoverySource& source, const std::string& transactionId, const std::string& recoveryReadyNonce)
{
    source.Validate();
    if (!rt::MatchUuidV4Pattern(transactionId) || !IsBase64Url32(recoveryReadyNonce))
        ThrowPortableRecoveryHostError("portable recovery task authority is invalid");
    // The first 16 characters of the endpoint binding keep tasks of different endpoints apart. A
    // binding that starts with 0123456789abcdef gives the task \Palisor-Portable-0123456789abcdef-
    // followed by the transaction id.
    const std::u16string tag = RecoveryUtf8ToWide(source.endpointBinding.substr(0, 16));
    PortableRecoveryHostRegistration registration;
    registration.transactionId = transactionId;
    registration.recoveryReadyNonce = recoveryReadyNonce;
    registration.taskName = kTaskPrefix + tag + u"-" + rt::WidenAscii(transactionId);
    // The nonce has to come last, since Validate looks for it at the end of the name.
    registration.readyEventName = kEventPrefix + tag + u"-" + rt::WidenAscii(transactionId) + u"-" + rt::WidenAscii(recoveryReadyNonce);
    registration.helperPath = source.stableHelperPath;
    registration.arguments = kArgumentsPrefix + rt::WidenAscii(transactionId);
    registration.taskSecurityDescriptor = ExactUserTaskSddl(source.userSid);
    registration.userSid = source.userSid;
    // Fields that are not set above keep their defaults, and this check covers them too, so no
    // caller receives a record that a later step would refuse.
    registration.Validate();
    return registration;
}

// Called on the side of the started host. The event is opened, not created, so this works only
// while a StartHost call holds it.
void SignalPortableRecoveryReady(const PortableRecoveryHostRegistration& registration)
{
    registration.Validate();
    SignalReadinessEvent(registration.readyEventName, "portable recovery readiness event cannot open",
        "portable recovery readiness event cannot signal", Raise);
}

OwnedHandle StartPortableHostDirectly(const PortableRecoveryHostRegistration& registration)
{
    registration.Validate();
    platform::HelperPlatform& os = platform::CurrentPlatform();
    // The quotes keep a helper path with spaces in one piece. The arguments need none, because
    // Validate has pinned them to a fixed prefix and a UUID.
    const std::u16string commandLine = u"\"" + registration.helperPath + u"\" " + registration.arguments;
    platform::ProcessInformation started;
    if (!os.createProcess(registration.helperPath, commandLine, kDirectStartFlags, ParentWindowsPath(registration.helperPath),
            started))
        ThrowPortableRecoveryHostError("portable recovery direct process launch failed");
    ReportHelperEvent(28);
    // Wrapped so that the unneeded thread handle is closed on return. The process handle goes to
    // the caller, who uses it to notice an early exit.
    OwnedHandle thread(started.thread);
    return OwnedHandle(started.process);
}

// Fills in a definition that exists in memory alone, so a failure halfway leaves nothing
// registered. ReadBackPortableTask expects the values set here; changing one of them means
// changing both functions, and tasks registered before the change will no longer read back.
void BuildPortableRecoveryTaskDefinition(platform::TaskDefinition& definition, const PortableRecoveryHostRegistration& registration)
{
    // The service takes an account name here. The read-back turns it into a SID comparison, since
    // the name may come back in another form.
    const std::u16string account = AccountNameForSid(registration.userSid);

    std::unique_ptr<platform::TaskRegistrationInfo> info;
    Require(definition.getRegistrationInfo(info), "Task Scheduler registration metadata is unavailable");
    Require(info->putAuthor(*Text(kTaskAuthor)), "Task Scheduler author binding failed");

    std::unique_ptr<platform::TaskPrincipal> principal;
    Require(definition.getPrincipal(principal), "Task Scheduler principal is unavailable");
    Require(principal->putUserId(*Text(account)), "Task Scheduler exact-user principal failed");
    Require(principal->putLogonType(registration.logonType), "Task Scheduler interactive-token logon failed");
    Require(principal->putRunLevel(registration.runLevel), "Task Scheduler LUA run level failed");

    std::unique_ptr<platform::TaskSettings> settings;
    Require(definition.getSettings(settings), "Task Scheduler settings are unavailable");
    Require(settings->putEnabled(true), "Task Scheduler enable failed");
    // Needed because StartHost runs the task at once and does not wait for the next logon.
    Require(settings->putAllowDemandStart(true), "Task Scheduler demand start failed");
    Require(settings->putStartWhenAvailable(true), "Task Scheduler start-when-available failed");
    // By default the scheduler does not start a task on battery power and stops it when the power
    // is unplugged; either would leave a laptop's recovery undone.
    Require(settings->putDisallowStartIfOnBatteries(false), "Task Scheduler battery policy failed");
    Require(settings->putStopIfGoingOnBatteries(false), "Task Scheduler battery stop policy failed");
    // A logon while the host is still running must not start a second one for the same
    // transaction.
    Require(settings->putMultipleInstances(platform::task::kInstancesIgnoreNew), "Task Scheduler instance policy failed");
    // PT0S means no time limit; otherwise the scheduler would end a long recovery after its
    // default limit.
    Require(settings->putExecutionTimeLimit(*Text(u"PT0S")), "Task Scheduler execution limit failed");

    std::unique_ptr<platform::TaskTriggerCollection> triggers;
    Require(definition.getTriggers(triggers), "Task Scheduler triggers are unavailable");
    std::unique_ptr<platform::TaskTrigger> trigger;
    Require(triggers->create(registration.triggerType, trigger), "Task Scheduler logon trigger creation failed");
    Require(trigger->putEnabled(true), "Task Scheduler logon trigger enable failed");
    std::unique_ptr<platform::TaskLogonTrigger> logon;
    Require(trigger->queryLogonTrigger(logon), "Task Scheduler logon trigger binding failed");
    // Without a user the trigger would fire when anyone logs on.
    Require(logon->putUserId(*Text(account)), "Task Scheduler logon trigger user binding failed");
    Require(logon->putDelay(*Text(registration.triggerDelay)), "Task Scheduler logon trigger delay binding failed");

    std::unique_ptr<platform::TaskActionCollection> actions;
    Require(definition.getActions(actions), "Task Scheduler actions are unavailable");
    std::unique_ptr<platform::TaskAction> action;
    Require(actions->create(platform::task::kActionExec, action), "Task Scheduler exec action creation failed");
    std::unique_ptr<platform::TaskExecAction> exec;
    Require(action->queryExecAction(exec), "Task Scheduler exec action binding failed");
    // No working directory is set, and the read-back insists that it is still empty.
    Require(exec->putPath(*Text(registration.helperPath)), "Task Scheduler executable binding failed");
    Require(exec->putArguments(*Text(registration.arguments)), "Task Scheduler argument binding failed");
}

// Compares the stored task with the registration and throws at the first difference. StartHost
// calls it for a newly registered task as well as for one it found, and RemoveHost before
// deleting. It changes nothing, so a task that differs stays as it was.
void ReadBackPortableTask(platform::RegisteredTask& task, const PortableRecoveryHostRegistration& registration)
{
    platform::TaskBstrPtr text;
    const std::u16string path = ReadText(task.getPath(text), text, "Task Scheduler task path readback failed");
    bool registeredEnabled = false;
    Require(task.getEnabled(registeredEnabled), "Task Scheduler registered enabled readback failed");
    if (path != registration.taskName)
        ThrowPortableRecoveryHostError("Task Scheduler task path changed");
    // Comes before the definition is looked at: if others could rewrite the task, a matching
    // definition would say little about what runs later.
    CheckPortableTaskSecurity(task, registration.userSid);

    std::unique_ptr<platform::TaskDefinition> definition;
    Require(task.getDefinition(definition), "Task Scheduler definition readback failed");
    std::unique_ptr<platform::TaskSettings> settings;
    Require(definition->getSettings(settings), "Task Scheduler settings readback failed");
    // The flags start at the opposite of what is expected, so a getter that reports success
    // without writing its result makes the comparison fail.
    bool enabled = false, demandStart = false, whenAvailable = false, disallowOnBatteries = true, stopOnBatteries = true;
    std::int32_t instances = 0;
    Require(settings->getEnabled(enabled), "Task Scheduler settings enabled readback failed");
    Require(settings->getAllowDemandStart(demandStart), "Task Scheduler demand-start readback failed");
    Require(settings->getStartWhenAvailable(whenAvailable), "Task Scheduler start-when-available readback failed");
    Require(settings->getDisallowStartIfOnBatteries(disallowOnBatteries), "Task Scheduler battery-start readback failed");
    Require(settings->getStopIfGoingOnBatteries(stopOnBatteries), "Task Scheduler battery-stop readback failed");
    Require(settings->getMultipleInstances(instances), "Task Scheduler instance-policy readback failed");
    const std::u16string limit =
        ReadText(settings->getExecutionTimeLimit(text), text, "Task Scheduler execution-limit readback failed");

    std::unique_ptr<platform::TaskPrincipal> principal;
    Require(definition->getPrincipal(principal), "Task Scheduler principal readback failed");
    const std::u16string principalUser = ReadText(principal->getUserId(text), text, "Task Scheduler principal user readback failed");
    std::int32_t logonType = -1, runLevel = -1;
    Require(principal->getLogonType(logonType), "Task Scheduler logon type readback failed");
    Require(principal->getRunLevel(runLevel), "Task Scheduler run level readback failed");
    // The account is compared by SID, so MACHINE\name and a plain name for the same user both
    // pass.
    if (!AccountMatchesSid(principalUser, registration.userSid) || logonType != registration.logonType ||
        runLevel != registration.runLevel)
        ThrowPortableRecoveryHostError("Task Scheduler principal authority changed");

    std::unique_ptr<platform::TaskTriggerCollection> triggers;
    Require(definition->getTriggers(triggers), "Task Scheduler trigger readback failed");
    std::int32_t triggerCount = 0;
    Require(triggers->getCount(triggerCount), "Task Scheduler trigger count readback failed");
    // A second trigger could start the helper at other times, so exactly one is accepted.
    if (triggerCount != 1)
        ThrowPortableRecoveryHostError("Task Scheduler trigger count changed");
    std::unique_ptr<platform::TaskTrigger> trigger;
    // Task Scheduler collections count from 1, so this is the first and only item; the action
    // below is fetched the same way.
    Require(triggers->getItem(1, trigger), "Task Scheduler trigger item readback failed");
    std::int32_t triggerType = -1;
    bool triggerEnabled = false;
    Require(trigger->getType(triggerType), "Task Scheduler trigger type readback failed");
    Require(trigger->getEnabled(triggerEnabled), "Task Scheduler trigger enabled readback failed");
    const std::u16string startBoundary =
        ReadText(trigger->getStartBoundary(text), text, "Task Scheduler trigger start-boundary readback failed");
    const std::u16string endBoundary =
        ReadText(trigger->getEndBoundary(text), text, "Task Scheduler trigger end-boundary readback failed");
    std::unique_ptr<platform::TaskLogonTrigger> logon;
    Require(trigger->queryLogonTrigger(logon), "Task Scheduler logon trigger readback failed");
    const std::u16string triggerUser = ReadText(logon->getUserId(text), text, "Task Scheduler logon trigger user readback failed");
    const std::u16string delay = ReadText(logon->getDelay(text), text, "Task Scheduler logon trigger delay readback failed");
    if (triggerType != registration.triggerType || !AccountMatchesSid(triggerUser, registration.userSid))
        ThrowPortableRecoveryHostError("Task Scheduler logon trigger authority changed");

    // An empty delay and PT0M both mean no delay and are both accepted. A start or end boundary
    // would confine the trigger to a period, so either one counts as a change.
    if (!registeredEnabled || !enabled || !demandStart || !whenAvailable || disallowOnBatteries || stopOnBatteries ||
        instances != platform::task::kInstancesIgnoreNew || limit != u"PT0S" || !triggerEnabled ||
        !(delay.empty() || delay == u"PT0M") || !startBoundary.empty() || !endBoundary.empty())
        ThrowPortableRecoveryHostError("Task Scheduler recovery semantics changed");

    std::unique_ptr<platform::TaskActionCollection> actions;
    Require(definition->getActions(actions), "Task Scheduler action readback failed");
    std::int32_t actionCount = 0;
    Require(actions->getCount(actionCount), "Task Scheduler action count readback failed");
    // A task can run several actions in turn. A second one would run beside the helper, so it is
    // refused here and not ignored.
    if (actionCount != 1)
        ThrowPortableRecoveryHostError("Task Scheduler action count changed");
    std::unique_ptr<platform::TaskAction> action;
    Require(actions->getItem(1, action), "Task Scheduler action item readback failed");
    std::int32_t actionType = -1;
    Require(action->getType(actionType), "Task Scheduler action type readback failed");
    std::unique_ptr<platform::TaskExecAction> exec;
    Require(action->queryExecAction(exec), "Task Scheduler exec action readback failed");
    const std::u16string helperPath = ReadText(exec->getPath(text), text, "Task Scheduler executable path readback failed");
    const std::u16string arguments = ReadText(exec->getArguments(text), text, "Task Scheduler arguments readback failed");
    const std::u16string workingDirectory =
        ReadText(exec->getWorkingDirectory(text), text, "Task Scheduler working directory readback failed");
    // The path is compared as a Windows path, while the arguments must match character by
    // character. A working directory is refused because none was set.
    if (actionType != platform::task::kActionExec || !IsSamePath(helperPath, registration.helperPath) ||
        arguments != registration.arguments || !workingDirectory.empty())
        ThrowPortableRecoveryHostError("Task Scheduler fixed action changed");
}

// Reads owner, group and DACL back as SDDL and hands them to the same exact-user check that the
// storage code uses. Any part that cannot be read or converted is an error; nothing is skipped.
void CheckPortableTaskSecurity(platform::RegisteredTask& task, std::u16string_view userSid)
{
    platform::TaskBstrPtr text;
    Require(task.getSecurityDescriptor(platform::task::kOwnerGroupDacl, text), "Task Scheduler DACL readback failed");
    std::optional<platform::SecurityDescriptor> descriptor;
    std::string sddl;
    // The text must convert to UTF-8 and be accepted by the platform before it is parsed. If a
    // condition fails, the descriptor stays empty and the next check throws.
    if (text && !text->text().empty() && rt::Utf16ToUtf8(text->text(), sddl) == rt::UtfStatus::Ok &&
        platform::CurrentPlatform().securityDescriptorFromSddl(text->text()))
        descriptor = platform::ParseSddl(sddl);
    if (!descriptor)
        ThrowPortableRecoveryHostError("Task Scheduler DACL readback is invalid");
    if (!descriptor->owner || !descriptor->group || !descriptor->dacl || !descriptor->control)
        ThrowPortableRecoveryHostError("Task Scheduler exact-user DACL changed");
    std::vector<DaclEntryView> entries;
    for (const auto& entry : *descriptor->dacl) {
        if (!entry)
            ThrowPortableRecoveryHostError("Task Scheduler DACL is unreadable");
        // Allow and deny entries are the two types the view below can express. Another type would
        // be misread as a denial, so it is refused first.
        if (entry->type != platform::ace::kAccessAllowed && entry->type != platform::ace::kAccessDenied)
            ThrowPortableRecoveryHostError("Task Scheduler DACL contains unsupported ACE type");
        std::u16string sid;
        if (entry->sid.empty() || rt::Utf8ToUtf16(entry->sid, sid) != rt::UtfStatus::Ok)
            ThrowPortableRecoveryHostError("portable recovery SID conversion failed");
        entries.push_back({std::move(sid), entry->mask, entry->flags, entry->type == platform::ace::kAccessAllowed});
    }
    std::u16string owner, group;
    if (rt::Utf8ToUtf16(*descriptor->owner, owner) != rt::UtfStatus::Ok ||
        rt::Utf8ToUtf16(*descriptor->group, group) != rt::UtfStatus::Ok)
        ThrowPortableRecoveryHostError("portable recovery SID conversion failed");
    try {
        // The mask is the full-access value in the form the service reports: the descriptor was
        // written with GA but comes back as specific rights.
        CheckExactUserDacl(userSid, owner, group, (*descriptor->control & platform::kSeDaclProtected) != 0, kExactUserTaskMask, 0,
            entries);
    } catch (const std::exception& error) {
        // Rethrown under this component's error type with the text of the failed check kept.
        ThrowPortableRecoveryHostError(error.what());
    }
}

// Returns once the host has signalled that it is ready, and throws otherwise. A failure after the
// registration does not delete the task, so it can still run at the next logon until RemoveHost
// takes it away.
void TaskSchedulerPortableWindowsRecoveryHostController::StartHost(
    const PortableRecoveryHostRegistration& registration, std::uint32_t startupTimeoutMs)
{
    StageFailureEvent failure;
    registration.Validate();
    // With 0 the first pass of the loop below would already count as a timeout.
    if (startupTimeoutMs == 0)
        ThrowPortableRecoveryHostError("portable recovery startup timeout is invalid");
    RequireOwnUser(registration);
    failure.SetStage(1);

    platform::HelperPlatform& os = platform::CurrentPlatform();
    if (!os.securityDescriptorFromSddl(registration.taskSecurityDescriptor))
        ThrowPortableRecoveryHostError("portable recovery readiness DACL construction failed");
    // Has to exist before anything is started, because the host opens the event by name and could
    // otherwise be ready before there is something to signal.
    OwnedHandle event(os.createNamedEvent(registration.readyEventName, registration.taskSecurityDescriptor));
    // Creating a named event that already exists still yields a valid handle, so the last error
    // must be looked at as well. An existing event belongs to someone else or to another StartHost
    // call, and its state would say nothing about this host.
    if (!event.IsValidHandle() || os.getLastError() == platform::win32_error::kAlreadyExists)
        ThrowPortableRecoveryHostError("portable recovery readiness event is unavailable");

    platform::TaskScheduler& scheduler = os.taskScheduler();
    // Declared before the COM objects, so they are all released before the apartment is left.
    TaskSchedulerComApartment apartment(scheduler, Raise);
    OwnedHandle direct;
    const std::unique_ptr<platform::TaskService> service = ConnectTaskService(scheduler, Raise);
    const std::unique_ptr<platform::TaskFolder> folder = OpenTaskRootFolder(scheduler, *service, Raise);
    std::unique_ptr<platform::TaskDefinition> definition;
    if (hr::Failed(service->newTask(0, definition)) || !definition)
        ThrowPortableRecoveryHostError("Task Scheduler definition creation failed");
    BuildPortableRecoveryTaskDefinition(*definition, registration);
    failure.SetStage(3);

    const platform::TaskBstrPtr name = Text(registration.taskName);
    const platform::TaskBstrPtr sddl = MakeBstrVariant(scheduler, registration.taskSecurityDescriptor, Raise);
    std::unique_ptr<platform::RegisteredTask> task;
    const HResult lookup = folder->getTask(*name, task);
    if (NoSuchTask(lookup)) {
        // The stage stands at 3 after the definition is built, drops to 2 while a new task is
        // being registered and returns to 3. A reused task never passes through 2.
        failure.SetStage(2);
        task.reset();
        const HResult registered = folder->registerTaskDefinition(
            *name, *definition, registration.registrationFlags, nullptr, nullptr, registration.logonType, sddl.get(), task);
        // Stricter than Require: a success code other than S_OK is refused too, since the
        // registration may then be incomplete.
        if (registered != hr::kOk || !task)
            ThrowPortableRecoveryHostError("Task Scheduler portable recovery registration was incomplete");
        failure.SetStage(3);
    } else if (hr::Failed(lookup) || !task) {
        ThrowPortableRecoveryHostError("Task Scheduler portable recovery lookup failed");
    }
    // An existing task that differs is left as it is; an identical one is reused.
    ReadBackPortableTask(*task, registration);

    const platform::TaskBstrPtr account = Text(AccountNameForSid(registration.userSid));
    std::unique_ptr<platform::RunningTask> running;
    const HResult run = task->runEx(nullptr, registration.runFlags, 0, account.get(), running);
    // A refusal because the user counts as not logged on is answered with a direct launch. Any
    // other failure ends the start here.
    if (hr::Failed(run)) {
        if (!UserCannotRunTask(run))
            ThrowPortableRecoveryHostError("Task Scheduler portable recovery start failed");
        ReportHelperEvent(24);
        direct = StartPortableHostDirectly(registration);
    }

    std::uint64_t start = os.tickCountMillis();
    // A timeout of 20000 ms gives the task 5000 ms; a timeout of 3000 ms gives it the whole 3000
    // ms.
    const std::uint32_t fallback = std::min(startupTimeoutMs, kDirectStartFallbackMs);
    while (os.waitForSingleObject(event.PeekOwnedHandle(), kReadinessSliceMs) != platform::wait::kObject0) {
        if (!direct.IsValidHandle()) {
            // Reached when the task was started but has not signalled in time. The direct launch
            // happens at most once, since the valid handle leads to the other branch from then on.
            if (os.tickCountMillis() - start >= fallback) {
                ReportHelperEvent(24);
                direct = StartPortableHostDirectly(registration);
                // The direct process gets a full timeout of its own. With 20000 ms the call can
                // thus last about 25000 ms: 5000 for the task and 20000 after it.
                start = os.tickCountMillis();
                // Skips the timeout check below and goes straight back to waiting on the event.
                continue;
            }
        } else {
            // A wait of 0 ms merely asks whether the process has ended.
            const std::uint32_t state = os.waitForSingleObject(direct.PeekOwnedHandle(), 0);
            if (state == platform::wait::kObject0) {
                // A host may signal and end between the slice and this look.
                if (os.waitForSingleObject(event.PeekOwnedHandle(), 0) == platform::wait::kObject0)
                    break;
                ReportHelperEvent(30);
                ThrowPortableRecoveryHostError("portable recovery host exited before readiness");
            }
            if (state == platform::wait::kFailed)
                ThrowPortableRecoveryHostError("portable recovery direct process state read failed");
        }
        // With a direct process running, this measures the time since its launch, otherwise the
        // time since the task was run.
        if (os.tickCountMillis() - start >= startupTimeoutMs) {
            ReportHelperEvent(31);
            ThrowPortableRecoveryHostError("portable recovery host startup timed out");
        }
    }
}

// Can be repeated without harm: a task that is already gone counts as removed.
void TaskSchedulerPortableWindowsRecoveryHostController::RemoveHost(const PortableRecoveryHostRegistration& registration)
{
    registration.Validate();
    RequireOwnUser(registration);
    platform::TaskScheduler& scheduler = Scheduler();
    TaskSchedulerComApartment apartment(scheduler, Raise);
    const std::unique_ptr<platform::TaskService> service = ConnectTaskService(scheduler, Raise);
    const std::unique_ptr<platform::TaskFolder> folder = OpenTaskRootFolder(scheduler, *service, Raise);
    const platform::TaskBstrPtr name = Text(registration.taskName);
    std::unique_ptr<platform::RegisteredTask> task;
    const HResult lookup = folder->getTask(*name, task);
    if (NoSuchTask(lookup))
        return;
    if (hr::Failed(lookup) || !task)
        ThrowPortableRecoveryHostError("Task Scheduler portable recovery lookup failed");
    // A task that no longer reads back as registered is not ours to delete.
    ReadBackPortableTask(*task, registration);
    // The reference to the task is dropped before the folder is asked to delete it.
    task.reset();
    const HResult removed = folder->deleteTask(*name, 0);
    // The task may disappear between the lookup and this call; the goal is reached then, so that
    // answer is no error.
    if (hr::Failed(removed) && !NoSuchTask(removed))
        ThrowPortableRecoveryHostError("Task Scheduler portable recovery removal failed");
}

// A pair is terminal when the result code and the verified state of the target agree. A failed
// relaunch is terminal with either target, because the files are settled even though the
// application did not start. "completed" with "oldTarget" contradicts itself and is not terminal,
// so the task is kept.
bool IsTerminalRecoveryResolution(const std::string& resultCode, const std::string& verifiedOutcome)
{
    return (resultCode == "completed" && verifiedOutcome == "newTarget") ||
        (resultCode == "rolledBack" && verifiedOutcome == "oldTarget") ||
        (resultCode == "relaunchFailure" && (verifiedOutcome == "newTarget" || verifiedOutcome == "oldTarget"));
}

// The task is removed after recovery has returned a terminal result. If recovery throws or ends in
// another state, the task stays registered and the next logon tries again.
PortableWindowsRecoveryResolution RunPortableAutonomousRecovery(PortableWindowsRecoveryHostController& controller,
    const PortableRecoveryHostRegistration& registration, const std::function<PortableWindowsRecoveryResolution()>& recovery)
{
    registration.Validate();
    if (!recovery)
        ThrowPortableRecoveryHostError("portable autonomous recovery dependency is unavailable");
    PortableWindowsRecoveryResolution resolution = recovery();
    if (IsTerminalRecoveryResolution(resolution.resultCode, resolution.verifiedOutcome))
        controller.RemoveHost(registration);
    return resolution;
}

// Runs the three steps strictly in this order, and an exception in one keeps the later ones from
// running. So the host is not started before the record step has succeeded, and preparation does
// not begin before the host step has.
std::string RunPortableRecoveryPrepare(const std::function<void()>& recordStep, const std::function<void()>& hostStep,
    const std::function<std::string()>& prepareStep)
{
    // All three are checked before the first one runs, so a missing step cannot leave a record or
    // a host behind.
    if (!recordStep || !hostStep || !prepareStep)
        ThrowPortableRecoveryHostError("portable recovery prepare dependency is unavailable");
    recordStep();
    hostStep();
    return prepareStep();
}

}  // namespace palisor::helper
