// bin/quenlo's entry with the fault plan of its environment installed first, for the crash matrices
// that drive the production services through the pipe. The variables are dropped once read, so
// nothing the helper starts plans the same fault.

#include "install_helper/entry/helper_mode_dispatcher.h"
#include "install_helper/platform/emulated/emulated_platform.h"
#include "install_helper/platform/emulated/testing/fault_plan_environment.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    using namespace palisor::helper;
    if (std::getenv("PALISOR_EMULATED_ROOT"))
        platform::InstallFaultPlanFromEnvironment(static_cast<platform::EmulatedPlatform&>(platform::DefaultPlatform()));
    unsetenv("QUENLO_FAULT_PLAN");
    unsetenv("QUENLO_FAULT_TRACE");
    return RunHostCommandLine(argc, argv, MakeHelperModeServices);
}
