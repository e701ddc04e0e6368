// quenlo's program entry: split the command line, run the one mode, map its Windows exit code
// once, here, to what the host carries.

#include "install_helper/common/strict_utf.h"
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
    using namespace palisor::helper;
    std::vector<std::u16string> arguments;
    for (int i = 0; i < argc; ++i) {
        std::u16string wide;
        // Argument bytes must be strict UTF-8: anything else is a command line that cannot be split.
        if (palisor::runtime::internal::Utf8ToUtf16(argv[i], wide) != palisor::runtime::internal::UtfStatus::Ok)
            return HostExitStatus(exit_code::kBadArguments);
        arguments.push_back(std::move(wide));
    }
    return HostExitStatus(HelperModeDispatcher(arguments, MakeHelperModeServices()));
}
#endif
