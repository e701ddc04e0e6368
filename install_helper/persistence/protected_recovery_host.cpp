#include "install_helper/persistence/protected_recovery_host.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/files/owned_handle.h"
#include "install_helper/persistence/persistent_transaction_record.h"
#include "install_helper/persistence/task_scheduler_com.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/platform/security_descriptor.h"
#include "install_helper/trust/protected_endpoint_registry.h"
#include "install_helper/trust/windows_path.h"

namespace palisor::helper {

namespace rt = palisor::runtime::internal;

namespace {

constexpr std::uint32_t kReadinessSliceMs = 25;
constexpr char16_t kTaskAuthor[] = u"Palisor protected recovery host";

namespace hr = platform::hresult;
using platform::HResult;

void Require(HResult result, const char* message)
{
    if (hr::Failed(result))
        RaiseRecoveryHostError(message);
}

platform::TaskBstrPtr Text(std::u16string_view text)
{
    return MakeTaskBstr(platform::CurrentPlatform().taskScheduler(), text, RaiseRecoveryHostError);
}

}  // namespace

void RaiseRecoveryHostError(const std::string& message)
{
    throw WindowsRecoveryHostError(message);
}

void ProtectedRecoveryHostRegistration::Validate() const
{
    const std::u16string nonce = rt::WidenAscii(recoveryReadyNonce);
    const bool valid = rt::UuidV4Pattern.matches(transactionId) && rt::IsRandomTokenText(recoveryReadyNonce) &&
        taskName.starts_with(u"\\Palisor-") && taskName.find(u'*') == std::u16string::npos &&
        readyEventName.starts_with(u"Global\\Palisor-RecoveryReady-") && readyEventName.find(u'*') == std::u16string::npos &&
        readyEventName.size() > nonce.size() + 1 && readyEventName.ends_with(nonce) && IsAbsoluteWindowsPath(helperPath) &&
        WindowsFileName(helperPath) == u"quenlo.exe" && arguments == u"--recover-current " + rt::WidenAscii(transactionId) &&
        taskSecurityDescriptor == kProtectedTaskSecurityDescriptor && principalUser == u"SYSTEM" && logonType == 5 &&
        runLevel == 1 && triggerType == 8 && registrationFlags == 0x12 && runFlags == 0;
    if (!valid)
        RaiseRecoveryHostError("Windows recovery task definition is invalid");
}

ProtectedRecoveryHostRegistration RegisterProtectedRecoveryHost(
    const HelperEndpointRecord& endpoint, const std::string& transactionId, const std::string& recoveryReadyNonce)
{
    // Only a record that could be stored may name a SYSTEM task.
    SerializeEndpointRecord(endpoint);
    if (!rt::UuidV4Pattern.matches(transactionId) || !rt::IsRandomTokenText(recoveryReadyNonce))
        RaiseRecoveryHostError("Windows recovery task authority is invalid");
    const std::u16string endpointPath = ResolveProtectedEndpointPath(endpoint.packageId, endpoint.helperPath);
    const std::u16string lastComponent = endpointPath.substr(endpointPath.find_last_of(u'\\') + 1);
    const std::u16string tag = lastComponent.substr(0, 16);
    ProtectedRecoveryHostRegistration registration;
    registration.transactionId = transactionId;
    registration.recoveryReadyNonce = recoveryReadyNonce;
    registration.taskName = u"\\Palisor-" + tag + u"-" + rt::WidenAscii(transactionId);
    registration.readyEventName =
        u"Global\\Palisor-RecoveryReady-" + tag + u"-" + rt::WidenAscii(transactionId) + u"-" + rt::WidenAscii(recoveryReadyNonce);
    registration.helperPath = endpoint.helperPath;
    registration.arguments = u"--recover-current " + rt::WidenAscii(transactionId);
    registration.taskSecurityDescriptor = kProtectedTaskSecurityDescriptor;
    registration.principalUser = u"SYSTEM";
    registration.Validate();
    return registration;
}

void SignalRecoveryReady(const ProtectedRecoveryHostRegistration& registration)
{
    registration.Validate();
    SignalReadinessEvent(registration.readyEventName, "Windows recovery readiness event cannot be opened",
        "Windows recovery readiness event cannot be signalled", RaiseRecoveryHostError);
}

void BuildProtectedRecoveryTaskDefinition(
    platform::TaskDefinition& definition, const ProtectedRecoveryHostRegistration& registration)
{
    std::unique_ptr<platform::TaskRegistrationInfo> info;
    Require(definition.getRegistrationInfo(info), "Task Scheduler registration metadata is unavailable");
    Require(info->putAuthor(*Text(kTaskAuthor)), "Task Scheduler author binding failed");

    std::unique_ptr<platform::TaskPrincipal> principal;
    Require(definition.getPrincipal(principal), "Task Scheduler principal is unavailable");
    Require(principal->putUserId(*Text(registration.principalUser)), "Task Scheduler SYSTEM principal failed");
    Require(principal->putLogonType(static_cast<std::int32_t>(registration.logonType)),
        "Task Scheduler service-account logon failed");
    Require(principal->putRunLevel(static_cast<std::int32_t>(registration.runLevel)), "Task Scheduler highest run level failed");

    std::unique_ptr<platform::TaskSettings> settings;
    Require(definition.getSettings(settings), "Task Scheduler settings are unavailable");
    Require(settings->putEnabled(true), "Task Scheduler enable failed");
    Require(settings->putAllowDemandStart(true), "Task Scheduler demand-start policy failed");
    Require(settings->putStartWhenAvailable(true), "Task Scheduler start-when-available policy failed");
    Require(settings->putDisallowStartIfOnBatteries(false), "Task Scheduler battery policy failed");
    Require(settings->putStopIfGoingOnBatteries(false), "Task Scheduler battery stop policy failed");
    Require(settings->putMultipleInstances(platform::task::kInstancesIgnoreNew), "Task Scheduler instance policy failed");
    Require(settings->putExecutionTimeLimit(*Text(u"PT0S")), "Task Scheduler execution limit failed");

    std::unique_ptr<platform::TaskTriggerCollection> triggers;
    Require(definition.getTriggers(triggers), "Task Scheduler trigger collection is unavailable");
    std::unique_ptr<platform::TaskTrigger> trigger;
    Require(triggers->create(static_cast<std::int32_t>(registration.triggerType), trigger),
        "Task Scheduler boot trigger creation failed");
    Require(trigger->putEnabled(true), "Task Scheduler boot trigger enable failed");

    std::unique_ptr<platform::TaskActionCollection> actions;
    Require(definition.getActions(actions), "Task Scheduler action collection is unavailable");
    std::unique_ptr<platform::TaskAction> action;
    Require(actions->create(platform::task::kActionExec, action), "Task Scheduler exec action creation failed");
    std::unique_ptr<platform::TaskExecAction> exec;
    Require(action->queryExecAction(exec), "Task Scheduler exec action binding failed");
    Require(exec->putPath(*Text(registration.helperPath)), "Task Scheduler executable path binding failed");
    Require(exec->putArguments(*Text(registration.arguments)), "Task Scheduler argument binding failed");
}

void CheckRegisteredTaskSecurity(platform::RegisteredTask& task)
{
    platform::TaskBstrPtr text;
    Require(task.getSecurityDescriptor(platform::task::kOwnerGroupDacl, text), "Task Scheduler security descriptor readback failed");
    if (!text || text->text().empty())
        RaiseRecoveryHostError("Task Scheduler security descriptor readback is empty");
    std::string sddl;
    std::optional<platform::SecurityDescriptor> descriptor;
    if (palisor::runtime::internal::Utf16ToUtf8(text->text(), sddl) == palisor::runtime::internal::UtfStatus::Ok &&
        platform::CurrentPlatform().securityDescriptorFromSddl(text->text()))
        descriptor = platform::ParseSddl(sddl);
    if (!descriptor)
        RaiseRecoveryHostError("Task Scheduler security descriptor readback is invalid");
    if (!descriptor->owner || !descriptor->group || !descriptor->dacl || !descriptor->control ||
        !(*descriptor->control & platform::kSeDaclProtected))
        RaiseRecoveryHostError("Task Scheduler owner or protected DACL readback failed");
    if (*descriptor->owner != platform::sid::kLocalSystem || *descriptor->group != platform::sid::kLocalSystem)
        RaiseRecoveryHostError("Task Scheduler owner/group is not LocalSystem");
    if (descriptor->dacl->size() != 2)
        RaiseRecoveryHostError("Task Scheduler DACL authority count changed");
    bool system = false;
    bool administrators = false;
    for (const auto& entry : *descriptor->dacl) {
        if (!entry)
            RaiseRecoveryHostError("Task Scheduler DACL readback is unreadable");
        if (entry->type != platform::ace::kAccessAllowed)
            RaiseRecoveryHostError("Task Scheduler DACL contains unsupported authority");
        // The service answers GENERIC_ALL in its file-rights form (FA), so both count as full access.
        const std::uint32_t all = platform::kFileGenericMapping.all;
        if ((platform::MapGenericMask(entry->mask, platform::kFileGenericMapping) & all) != all)
            RaiseRecoveryHostError("Task Scheduler trusted authority lacks generic all access");
        if (entry->sid == platform::sid::kLocalSystem)
            system = true;
        else if (entry->sid == platform::sid::kAdministrators)
            administrators = true;
        else
            RaiseRecoveryHostError("Task Scheduler DACL grants an untrusted authority");
    }
    if (!system || !administrators)
        RaiseRecoveryHostError("Task Scheduler DACL is incomplete");
}

void TaskSchedulerWindowsRecoveryHostController::StartHost(
    const ProtectedRecoveryHostRegistration& registration, std::uint32_t startupTimeoutMs)
{
    registration.Validate();
    if (startupTimeoutMs == 0)
        RaiseRecoveryHostError("Windows recovery host startup timeout is invalid");
    platform::HelperPlatform& os = platform::CurrentPlatform();
    if (!os.securityDescriptorFromSddl(kProtectedReadinessEventSddl))
        RaiseRecoveryHostError("Windows recovery readiness DACL construction failed");
    OwnedHandle event(os.createNamedEvent(registration.readyEventName, kProtectedReadinessEventSddl));
    if (!event.IsValidHandle() || os.getLastError() == platform::win32_error::kAlreadyExists)
        RaiseRecoveryHostError("Windows recovery readiness event is unavailable");

    platform::TaskScheduler& scheduler = os.taskScheduler();
    // Declared first, so every COM object below is released before the apartment is left.
    TaskSchedulerComApartment apartment(scheduler, RaiseRecoveryHostError);
    const std::unique_ptr<platform::TaskService> service = ConnectTaskService(scheduler, RaiseRecoveryHostError);
    const std::unique_ptr<platform::TaskFolder> folder = OpenTaskRootFolder(scheduler, *service, RaiseRecoveryHostError);

    std::unique_ptr<platform::TaskDefinition> definition;
    if (hr::Failed(service->newTask(0, definition)) || !definition)
        RaiseRecoveryHostError("Task Scheduler task definition creation failed");
    BuildProtectedRecoveryTaskDefinition(*definition, registration);

    const platform::TaskBstrPtr name = Text(registration.taskName);
    const platform::TaskBstrPtr user = MakeBstrVariant(scheduler, registration.principalUser, RaiseRecoveryHostError);
    const platform::TaskBstrPtr sddl = MakeBstrVariant(scheduler, registration.taskSecurityDescriptor, RaiseRecoveryHostError);
    std::unique_ptr<platform::RegisteredTask> registered;
    const HResult registeredResult = folder->registerTaskDefinition(*name, *definition,
        static_cast<std::int32_t>(registration.registrationFlags), user.get(), nullptr,
        static_cast<std::int32_t>(registration.logonType), sddl.get(), registered);
    if (registeredResult != hr::kOk || !registered)
        RaiseRecoveryHostError("Task Scheduler protected recovery registration was incomplete");
    CheckRegisteredTaskSecurity(*registered);

    std::unique_ptr<platform::RunningTask> running;
    if (hr::Failed(registered->runEx(nullptr, static_cast<std::int32_t>(registration.runFlags), 0, nullptr, running)) || !running)
        RaiseRecoveryHostError("Task Scheduler protected recovery start failed");

    const std::uint64_t start = os.tickCountMillis();
    while (os.waitForSingleObject(event.PeekOwnedHandle(), kReadinessSliceMs) != platform::wait::kObject0) {
        std::int32_t state = platform::task::kStateUnknown;
        const HResult stateResult = running->getState(state);
        if (hr::Failed(stateResult) || state == platform::task::kStateDisabled || state == platform::task::kStateReady) {
            // A host may signal and end between the slice and the state read.
            if (os.waitForSingleObject(event.PeekOwnedHandle(), 0) == platform::wait::kObject0)
                break;
            RaiseRecoveryHostError("Task Scheduler recovery host exited before readiness");
        }
        if (os.tickCountMillis() - start >= startupTimeoutMs)
            RaiseRecoveryHostError("Task Scheduler recovery host startup timed out");
    }
}

void TaskSchedulerWindowsRecoveryHostController::RemoveHost(const ProtectedRecoveryHostRegistration& registration)
{
    registration.Validate();
    platform::TaskScheduler& scheduler = platform::CurrentPlatform().taskScheduler();
    TaskSchedulerComApartment apartment(scheduler, RaiseRecoveryHostError);
    const std::unique_ptr<platform::TaskService> service = ConnectTaskService(scheduler, RaiseRecoveryHostError);
    const std::unique_ptr<platform::TaskFolder> folder = OpenTaskRootFolder(scheduler, *service, RaiseRecoveryHostError);
    const HResult result = folder->deleteTask(*Text(registration.taskName), 0);
    if (hr::Failed(result) && result != hr::kFileNotFound && result != hr::kTaskNotFound)
        RaiseRecoveryHostError("Task Scheduler recovery host removal failed");
}

}  // namespace palisor::helper
