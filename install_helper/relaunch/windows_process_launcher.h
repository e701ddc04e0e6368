#pragma once

// The two ways the helper starts the verified application. CallerTokenWindowsLauncher (the
// elevated helper) starts it as the user of the process that asked for the update, with that
// user's own environment, so it never runs elevated; CreateProcessWindowsLauncher (the portable
// helper, already that user) starts it with the helper's environment. Both start the executable
// in its own folder with only its quoted path as command line, inherit no handle and do not wait.
// Failures are WindowsRelaunchError.

#include "install_helper/files/owned_handle.h"

#include <string_view>

namespace palisor::helper {

class WindowsProcessLauncher {
public:
    virtual ~WindowsProcessLauncher() = default;
    virtual void Launch(std::u16string_view executablePath) = 0;
};

class CallerTokenWindowsLauncher final : public WindowsProcessLauncher {
public:
    // Holds a primary token duplicated from the caller's process token ("caller process token
    // source is unavailable", "caller process token cannot be opened", "caller process primary
    // token cannot be duplicated", each reported as event 1038).
    explicit CallerTokenWindowsLauncher(PlatformHandle callerProcess);
    ~CallerTokenWindowsLauncher() override = default;

    // "caller-token relaunch path is invalid" for a path that is not absolute or has no file name.
    void Launch(std::u16string_view executablePath) override;

private:
    OwnedHandle m_token;
};

class CreateProcessWindowsLauncher final : public WindowsProcessLauncher {
public:
    ~CreateProcessWindowsLauncher() override = default;
    // Does not check the path itself.
    void Launch(std::u16string_view executablePath) override;
};

}  // namespace palisor::helper
