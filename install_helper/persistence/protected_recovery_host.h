#pragma once

// The protected recovery host's registration: the scheduled task that runs this helper as
// LocalSystem at every start with "--recover-current <transaction>", and the readiness event by
// which a started host tells the arming helper that it runs. Task and event names carry the
// endpoint tag, the transaction ID and (the event) the record's recovery-ready nonce, so a host can
// signal only the arming it belongs to. Every use validates the registration first.

#include "install_helper/platform/task_scheduler.h"
#include "install_helper/trust/helper_endpoint_record.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace palisor::helper {

class WindowsRecoveryHostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void RaiseRecoveryHostError(const std::string& message);

inline constexpr char16_t kProtectedTaskSecurityDescriptor[] = u"O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)";
inline constexpr char16_t kProtectedReadinessEventSddl[] = u"D:P(A;;GA;;;SY)(A;;GR;;;BA)";
// The nonce a recovery run names its task with before it has read the record.
inline constexpr char kPlaceholderReadyNonce[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

struct ProtectedRecoveryHostRegistration {
    std::string transactionId;
    std::string recoveryReadyNonce;
    std::u16string taskName;
    std::u16string readyEventName;
    std::u16string helperPath;
    std::u16string arguments;
    std::u16string taskSecurityDescriptor;
    std::u16string principalUser;
    std::uint32_t logonType = 5;            // TASK_LOGON_SERVICE_ACCOUNT
    std::uint32_t runLevel = 1;             // TASK_RUNLEVEL_HIGHEST
    std::uint32_t triggerType = 8;          // TASK_TRIGGER_BOOT
    std::uint32_t registrationFlags = 0x12; // TASK_CREATE | TASK_DONT_ADD_PRINCIPAL_ACE
    std::uint32_t runFlags = 0;             // TASK_RUN_NO_FLAGS

    // "Windows recovery task definition is invalid" unless every field is as registration makes it.
    void Validate() const;
};

// Touches nothing outside the process. An invalid endpoint record fails with its own error; a
// malformed transaction ID or nonce with "Windows recovery task authority is invalid".
ProtectedRecoveryHostRegistration RegisterProtectedRecoveryHost(
    const HelperEndpointRecord& endpoint, const std::string& transactionId, const std::string& recoveryReadyNonce);

// Inside the started host: sets the readiness event; nothing to do when no arming side waits.
void SignalRecoveryReady(const ProtectedRecoveryHostRegistration& registration);

// Arms and removes the recovery host of a transaction.
class WindowsRecoveryHostController {
public:
    virtual ~WindowsRecoveryHostController() = default;
    // Registers the task, starts it once and returns when the started host has signalled readiness.
    virtual void StartHost(const ProtectedRecoveryHostRegistration& registration, std::uint32_t startupTimeoutMs) = 0;
    // Deletes the task; a task that is already gone is no error.
    virtual void RemoveHost(const ProtectedRecoveryHostRegistration& registration) = 0;
};

// Through Task Scheduler 2.0. No state of its own: each call makes its own COM connection. A
// failure after registration leaves the registered task in place.
class TaskSchedulerWindowsRecoveryHostController final : public WindowsRecoveryHostController {
public:
    void StartHost(const ProtectedRecoveryHostRegistration& registration, std::uint32_t startupTimeoutMs) override;
    void RemoveHost(const ProtectedRecoveryHostRegistration& registration) override;
};

// The task definition of the registration's host, element by element, on a new definition.
void BuildProtectedRecoveryTaskDefinition(
    platform::TaskDefinition& definition, const ProtectedRecoveryHostRegistration& registration);
// The registered task's descriptor must be owned by LocalSystem and grant full access to
// LocalSystem and Administrators only, protected.
void CheckRegisteredTaskSecurity(platform::RegisteredTask& task);

}  // namespace palisor::helper
