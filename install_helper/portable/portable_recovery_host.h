#pragma once

// The portable recovery host: a Task Scheduler task of the user, started at the user's logon, that
// runs the stable endpoint's helper with "--portable-recover-current <transaction>". Arming
// registers it (or reuses an identical task after reading it back whole), starts it as the user
// and waits for the readiness event in the user's session; when the task cannot be started for
// the user, or does not signal in time, the stable helper is started directly and watched. A task
// is removed only after it still reads back as registered. Refusals are
// WindowsPortableRecoveryHostError; the endpoint's and storage's errors pass.

#include "install_helper/files/owned_handle.h"
#include "install_helper/platform/task_scheduler.h"
#include "install_helper/portable/portable_recovery_endpoint.h"

#include <cstdint>
#include <functional>
#include <string>

namespace palisor::helper {

struct PortableRecoveryHostRegistration {
    std::string transactionId;
    std::string recoveryReadyNonce;
    std::u16string taskName;
    std::u16string readyEventName;
    std::u16string helperPath;
    std::u16string arguments;
    std::u16string taskSecurityDescriptor;
    std::u16string userSid;
    std::int32_t logonType = 3;            // TASK_LOGON_INTERACTIVE_TOKEN
    std::int32_t runLevel = 0;             // TASK_RUNLEVEL_LUA
    std::int32_t triggerType = 9;          // TASK_TRIGGER_LOGON
    std::u16string triggerDelay = u"PT0M";
    std::u16string triggerStartBoundary;
    std::u16string triggerEndBoundary;
    std::int32_t registrationFlags = 0x12; // TASK_CREATE | TASK_DONT_ADD_PRINCIPAL_ACE
    std::int32_t runFlags = 1;             // TASK_RUN_AS_SELF

    // "portable recovery task definition is invalid" unless every field is as registration makes it.
    void Validate() const;
};

struct PortableWindowsRecoveryResolution {
    std::string resultCode;
    std::string verifiedOutcome;  // "newTarget", "oldTarget" or "none"
};

// Owner and group the user, a protected DACL granting GENERIC_ALL to the user and LocalSystem.
std::u16string ExactUserTaskSddl(std::u16string_view userSid);

// Touches nothing outside the process.
PortableRecoveryHostRegistration RegisterPortableRecoveryHost(
    const PortableRecoverySource& source, const std::string& transactionId, const std::string& recoveryReadyNonce);

class PortableWindowsRecoveryHostController {
public:
    virtual ~PortableWindowsRecoveryHostController() = default;
    virtual void StartHost(const PortableRecoveryHostRegistration& registration, std::uint32_t startupTimeoutMs) = 0;
    virtual void RemoveHost(const PortableRecoveryHostRegistration& registration) = 0;
};

// Through Task Scheduler 2.0; no state: each call makes its own COM connection. StartHost writes
// 1024 before each direct start, 1028 after one, 1030 when the direct host exits before readiness,
// 1031 at the timeout, and 1020 to 1023 by the stage it failed in.
class TaskSchedulerPortableWindowsRecoveryHostController final : public PortableWindowsRecoveryHostController {
public:
    void StartHost(const PortableRecoveryHostRegistration& registration, std::uint32_t startupTimeoutMs) override;
    void RemoveHost(const PortableRecoveryHostRegistration& registration) override;
};

void SignalPortableRecoveryReady(const PortableRecoveryHostRegistration& registration);
OwnedHandle StartPortableHostDirectly(const PortableRecoveryHostRegistration& registration);

void BuildPortableRecoveryTaskDefinition(platform::TaskDefinition& definition, const PortableRecoveryHostRegistration& registration);
void ReadBackPortableTask(platform::RegisteredTask& task, const PortableRecoveryHostRegistration& registration);
void CheckPortableTaskSecurity(platform::RegisteredTask& task, std::u16string_view userSid);

bool IsTerminalRecoveryResolution(const std::string& resultCode, const std::string& verifiedOutcome);
// Removes the task when the recovery's result is terminal.
PortableWindowsRecoveryResolution RunPortableAutonomousRecovery(PortableWindowsRecoveryHostController& controller,
    const PortableRecoveryHostRegistration& registration,
    const std::function<PortableWindowsRecoveryResolution()>& recovery);
std::string RunPortableRecoveryPrepare(const std::function<void()>& recordStep, const std::function<void()>& hostStep,
    const std::function<std::string()>& prepareStep);

}  // namespace palisor::helper
