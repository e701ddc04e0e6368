#include "install_helper/persistence/protected_recovery_host.h"

#include "install_helper/common/runtime_contract.h"
#include "install_helper/files/owned_handle.h"
#include "install_helper/persistence/persistent_transaction_record.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/trust/protected_endpoint_registry.h"
#include "install_helper/trust/windows_path.h"

namespace palisor::helper {

namespace rt = palisor::runtime::internal;

namespace {

constexpr std::uint32_t kEventModifyState = 0x2;

std::u16string Wide(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

bool EndsWith(std::u16string_view text, std::u16string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

void RaiseRecoveryHostError(const std::string& message)
{
    throw WindowsRecoveryHostError(message);
}

void ProtectedRecoveryHostRegistration::Validate() const
{
    const std::u16string nonce = Wide(recoveryReadyNonce);
    const bool valid = rt::UuidV4Pattern.matches(transactionId) && rt::IsRandomTokenText(recoveryReadyNonce) &&
        taskName.starts_with(u"\\Palisor-") && taskName.find(u'*') == std::u16string::npos &&
        readyEventName.starts_with(u"Global\\Palisor-RecoveryReady-") && readyEventName.find(u'*') == std::u16string::npos &&
        readyEventName.size() > nonce.size() + 1 && EndsWith(readyEventName, nonce) && IsAbsoluteWindowsPath(helperPath) &&
        WindowsFileName(helperPath) == u"quenlo.exe" && arguments == u"--recover-current " + Wide(transactionId) &&
        taskSecurityDescriptor == kProtectedTaskSecurityDescriptor && principalUser == u"SYSTEM" && logonType == 5 &&
        runLevel == 1 && triggerType == 8 && registrationFlags == 0x12 && runFlags == 0;
    if (!valid)
        RaiseRecoveryHostError("Windows recovery task definition is invalid");
}

ProtectedRecoveryHostRegistration RegisterProtectedRecoveryHost(
    const HelperEndpointRecord& endpoint, const std::string& transactionId, const std::string& recoveryReadyNonce)
{
    const std::u16string endpointPath = ResolveProtectedEndpointPath(endpoint.packageId, endpoint.helperPath);
    const std::u16string lastComponent = endpointPath.substr(endpointPath.find_last_of(u'\\') + 1);
    const std::u16string tag = lastComponent.substr(0, 16);
    ProtectedRecoveryHostRegistration registration;
    registration.transactionId = transactionId;
    registration.recoveryReadyNonce = recoveryReadyNonce;
    registration.taskName = u"\\Palisor-" + tag + u"-" + Wide(transactionId);
    registration.readyEventName =
        u"Global\\Palisor-RecoveryReady-" + tag + u"-" + Wide(transactionId) + u"-" + Wide(recoveryReadyNonce);
    registration.helperPath = endpoint.helperPath;
    registration.arguments = u"--recover-current " + Wide(transactionId);
    registration.taskSecurityDescriptor = kProtectedTaskSecurityDescriptor;
    registration.principalUser = u"SYSTEM";
    return registration;
}

void SignalRecoveryReady(const ProtectedRecoveryHostRegistration& registration)
{
    registration.Validate();
    platform::HelperPlatform& os = platform::CurrentPlatform();
    OwnedHandle event(os.openNamedEvent(kEventModifyState, registration.readyEventName));
    if (!event.IsValidHandle()) {
        if (os.getLastError() == platform::win32_error::kFileNotFound)
            return;
        RaiseRecoveryHostError("Windows recovery readiness event cannot be opened");
    }
    if (!os.setEvent(event.PeekOwnedHandle()))
        RaiseRecoveryHostError("Windows recovery readiness event cannot be signalled");
}

}  // namespace palisor::helper
