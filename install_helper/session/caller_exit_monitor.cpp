/*
 * Ties an install request to the live process that sent it, then waits for that process to exit.
 * The factory opens the process by the expected ID, captures the identity of its executable and
 * its creation time, and compares them with the request and the policy. Only then does it hand the
 * handle, path and file identity to a monitor, which checks the file once more before it waits.
 * Each failure on the way is thrown as a transport error.
 */
#include "install_helper/session/caller_exit_monitor.h"

#include "install_helper/common/strict_utf.h"
#include "install_helper/entry/helper_event_log.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/session/one_shot_pipe_channel.h"

#include <limits>

namespace palisor::helper {

using palisor::runtime::internal::InstallCallerIdentity;
using platform::CurrentPlatform;

namespace {

// Converts to UTF-16 because the captured publisher is held in that form. Empty text is refused,
// so a missing signer cannot match an empty publisher.
std::u16string DecodePublisher(const std::string& text)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw WindowsOneShotTransportError("invalid caller publisher UTF-8");
    std::u16string wide;
    if (palisor::runtime::internal::Utf8ToUtf16(text, wide) != palisor::runtime::internal::UtfStatus::Ok)
        throw WindowsOneShotTransportError("invalid caller publisher UTF-8");
    return wide;
}

// Bounds the ID to 1 through 4294967295 so that the callers' cast to 32 bits loses nothing;
// 4294967297 would otherwise become 1.
bool ValidProcessId(std::int64_t id)
{
    return id >= 1 && id <= 4294967295LL;
}

}  // namespace

void CheckFrozenCallerIdentity(const InstallCallerIdentity& caller, const FrozenCallerIdentity& frozen, const HelperPolicy& policy)
{
    bool signer = false;
    // A portable policy pins the executable's digest and takes the publisher from the request;
    // otherwise the policy value itself names the signer. The digest in the request is tied to the
    // captured file further down.
    if (policy.portable) {
        signer = policy.applicationSignerKind == "sha256" && policy.applicationSignerValue == caller.executableSha256 &&
            DecodePublisher(caller.signerIdentity) == frozen.file.publisher;
    } else {
        signer = caller.signerIdentity == policy.applicationSignerValue &&
            DecodePublisher(policy.applicationSignerValue) == frozen.file.publisher;
    }
    // The range test stands before the cast it protects. The start identity is compared as well,
    // since Windows can reuse a process ID after an exit.
    if (!signer || !ValidProcessId(caller.processId) || static_cast<std::uint32_t>(caller.processId) != frozen.processId ||
        caller.processStartIdentity != FormatProcessStartIdentity(frozen.creationTime) ||
        caller.executableSha256 != frozen.file.sha256 || caller.packageId != policy.applicationPackageId ||
        !frozen.file.trusted)
        throw WindowsOneShotTransportError("frozen caller identity does not match named-pipe peer");
}

WindowsCallerExitMonitor::WindowsCallerExitMonitor(OwnedHandle process, std::u16string executablePath, VerifiedFileIdentity file)
    : m_process(std::move(process)), m_executablePath(std::move(executablePath)), m_file(std::move(file))
{
}

void WindowsCallerExitMonitor::WaitForExit(std::int64_t deadlineUnixMilliseconds)
{
    if (!StillSameVerifiedFile(m_executablePath, m_file))
        throw WindowsOneShotTransportError("caller executable changed before commit exit");
    ReportHelperEvent(helper_event::kWaitingForParentProcess);
    // Taken after the file check, so the time that check used counts against the deadline.
    const std::uint32_t milliseconds = RemainingMilliseconds(deadlineUnixMilliseconds);
    const std::uint32_t result = CurrentPlatform().waitForSingleObject(m_process.PeekOwnedHandle(), milliseconds);
    if (result == platform::wait::kObject0) {
        ReportHelperEvent(helper_event::kParentProcessExited);
        return;
    }
    if (result == platform::wait::kTimeout)
        throw WindowsOneShotTransportError("caller exit timed out");
    throw WindowsOneShotTransportError("caller exit wait failed");
}

WindowsCallerExitMonitorFactory::WindowsCallerExitMonitorFactory(std::uint32_t expectedProcessId, const HelperPolicy& policy)
    : m_expectedProcessId(expectedProcessId), m_policy(policy)
{
}

std::unique_ptr<palisor::runtime::internal::NativeInstallCallerExitMonitorV1> WindowsCallerExitMonitorFactory::Create(
    const InstallCallerIdentity& caller)
{
    if (!ValidProcessId(caller.processId) || static_cast<std::uint32_t>(caller.processId) != m_expectedProcessId)
        throw WindowsOneShotTransportError("request caller PID does not match named-pipe server");
    auto& os = CurrentPlatform();
    // Synchronize access is needed for the later wait, the query right for the image path and
    // creation time. The open handle also keeps the process ID from being reused.
    OwnedHandle process(os.openProcess(
        platform::access::kSynchronize | platform::access::kProcessQueryLimitedInformation, m_expectedProcessId));
    if (!process.IsValidHandle())
        throw WindowsOneShotTransportError("caller process cannot be retained");
    std::u16string path(32768, u'\0');
    const std::uint32_t length = os.queryFullProcessImageName(process.PeekOwnedHandle(), path.data(), 32768);
    if (length == 0 || length >= 32768)
        throw WindowsOneShotTransportError("caller executable path unavailable");
    // Drops the unused NULs, so that the file checks get just the path.
    path.resize(length);
    VerifiedFileIdentity file = CaptureFixedFileIdentity(path);
    if (!StillSameVerifiedFile(path, file))
        throw WindowsOneShotTransportError("caller executable changed during verification");
    FrozenCallerIdentity frozen;
    frozen.processId = m_expectedProcessId;
    if (!os.getProcessCreationTime(process.PeekOwnedHandle(), frozen.creationTime))
        throw WindowsOneShotTransportError("caller process start identity unavailable");
    // A copy, because the original is moved into the monitor below.
    frozen.file = file;
    CheckFrozenCallerIdentity(caller, frozen, m_policy);
    return std::make_unique<WindowsCallerExitMonitor>(std::move(process), std::move(path), std::move(file));
}

}  // namespace palisor::helper
