// quenlo's program entry: split the command line, run the one mode, map its Windows exit code
// once, here, to what the host carries.

#include "install_helper/entry/helper_exit_code.h"
#include "install_helper/entry/helper_mode_dispatcher.h"

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    using namespace palisor::helper;
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split)
        return HostExitStatus(exit_code::kBadArguments);
    std::vector<std::u16string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.emplace_back(reinterpret_cast<const char16_t*>(split[i]));
    LocalFree(split);
    return HostExitStatus(HelperModeDispatcher(arguments, MakeHelperModeServices()));
}
#else
int main(int argc, char** argv)
{
    return palisor::helper::RunHostCommandLine(argc, argv, palisor::helper::MakeHelperModeServices);
}
#endif
