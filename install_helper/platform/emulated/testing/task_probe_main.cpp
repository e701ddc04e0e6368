// A program for scheduled-task tests to start in place of the helper. It reads what to do from
// "probe.mode" beside its own file and writes what it saw to "probe.report" there (one line:
// pid, euid, working folder, the emulated root variable, then each argument):
//   report               exit 0
//   exit                 exit 3 at once
//   hang                 wait until killed
//   signal <event name>  open the named event of the emulated machine, set it, exit 0

#include "install_helper/platform/helper_platform.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 120;
    std::string folder(self, static_cast<std::size_t>(length));
    folder = folder.substr(0, folder.rfind('/'));
    std::ifstream modeFile(folder + "/probe.mode");
    std::string mode;
    std::getline(modeFile, mode);
    {
        char cwd[PATH_MAX] = {};
        const char* root = std::getenv("PALISOR_EMULATED_ROOT");
        std::ofstream report(folder + "/probe.report", std::ios::app);
        report << getpid() << '|' << geteuid() << '|' << (getcwd(cwd, sizeof cwd) ? cwd : "") << '|' << (root ? root : "");
        for (int i = 0; i < argc; ++i)
            report << '|' << argv[i];
        report << '\n';
    }
    if (mode == "exit")
        return 3;
    if (mode == "hang") {
        for (;;)
            pause();
    }
    if (mode.starts_with("signal ")) {
        using namespace palisor::helper::platform;
        const std::string name = mode.substr(7);
        HelperPlatform& os = CurrentPlatform();
        const PlatformHandle event = os.openNamedEvent(0x2, std::u16string(name.begin(), name.end()));
        if (event == kNullHandle || !os.setEvent(event))
            return 4;
        os.closeHandle(event);
    }
    return 0;
}
