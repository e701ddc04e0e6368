// The leave and directory pages as the home tiles and the assistant's actions open them: on the shell's
// hosts (the build's unless a run points them elsewhere), with its file picker and directory context.
#pragma once

#include "app/campus/directory/screens/campus_directory_page.h"
#include "app/core/shell/home_shell.h"
#include "app/schoolweb/screens/leave/leave_application_page.h"

namespace zota {

LeaveApplicationPageState::Environment leavePageEnvironment(const HomeShellServices& services);
CampusDirectoryPage::Options directoryPageOptions(const HomeShellServices& services);

}  // namespace zota
