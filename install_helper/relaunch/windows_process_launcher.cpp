#include "install_helper/relaunch/windows_process_launcher.h"

#include "install_helper/entry/helper_event_log.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/relaunch/windows_relaunch_error.h"
#include "install_helper/trust/windows_path.h"

#include <string>

namespace palisor::helper {

namespace pa = platform::access;

namespace {

constexpr std::uint32_t kLogonWithProfile = 0x1;
constexpr std::uint32_t kCreateUnicodeEnvironment = 0x400;

std::u16string QuotedCommandLine(std::u16string_view path)
{
    return u"\"" + std::u16string(path) + u"\"";
}

void CloseStarted(platform::ProcessInformation& started)
{
    platform::HelperPlatform& os = platform::CurrentPlatform();
    if (OwnedHandle::IsValidHandleValue(started.thread))
        os.closeHandle(started.thread);
    if (OwnedHandle::IsValidHandleValue(started.process))
        os.closeHandle(started.process);
}

}  // namespace

CallerTokenWindowsLauncher::CallerTokenWindowsLauncher(PlatformHandle callerProcess)
{
    ReportEventIfUnwinding event(helper_event::kPortableCallerTokenFailure);
    if (callerProcess == platform::kNullHandle)
        ThrowRelaunchError("caller process token source is unavailable");
    platform::HelperPlatform& os = platform::CurrentPlatform();
    const OwnedHandle processToken(os.openProcessToken(callerProcess, pa::kTokenQuery | pa::kTokenDuplicate));
    if (!processToken.IsValidHandle())
        ThrowRelaunchError("caller process token cannot be opened");
    m_token.ResetOwnedHandle(os.duplicatePrimaryToken(
        processToken.PeekOwnedHandle(), pa::kTokenQuery | pa::kTokenDuplicate | pa::kTokenAssignPrimary));
    if (!m_token.IsValidHandle())
        ThrowRelaunchError("caller process primary token cannot be duplicated");
}

void CallerTokenWindowsLauncher::Launch(std::u16string_view executablePath)
{
    if (!m_token.IsValidHandle() || !IsAbsoluteWindowsPath(executablePath) || WindowsFileName(executablePath).empty())
        ThrowRelaunchError("caller-token relaunch path is invalid");
    platform::HelperPlatform& os = platform::CurrentPlatform();
    std::u16string environment;
    if (!os.createEnvironmentBlock(m_token.PeekOwnedHandle(), environment) || environment.size() < 2)
        ThrowRelaunchError("caller-token relaunch environment is unavailable");
    platform::ProcessInformation started;
    if (!os.createProcessWithToken(m_token.PeekOwnedHandle(), kLogonWithProfile, executablePath,
            QuotedCommandLine(executablePath), kCreateUnicodeEnvironment, environment,
            ParentWindowsPath(executablePath), started))
        ThrowRelaunchError("caller-token process relaunch failed");
    CloseStarted(started);
}

void CreateProcessWindowsLauncher::Launch(std::u16string_view executablePath)
{
    platform::ProcessInformation started;
    if (!platform::CurrentPlatform().createProcess(executablePath, QuotedCommandLine(executablePath),
            kCreateUnicodeEnvironment, ParentWindowsPath(executablePath), started))
        ThrowRelaunchError("CreateProcessW verified relaunch failed");
    CloseStarted(started);
}

}  // namespace palisor::helper
