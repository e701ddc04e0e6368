// The program the relaunch tests start. It writes who, where and with what it runs to the file
// named by "report_path.txt" beside its own executable (the relaunch passes no arguments):
//   uid <n> / gid <n> / groups <a,b,...> / cwd <path> / arg <text> per argument /
//   env <NAME=value> per variable / fds <descriptors above 2>
// The report is written to a side file and renamed, so a reader never sees half of it.

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv)
{
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 2;
    std::string folder(self, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/'));
    std::string target;
    std::getline(std::ifstream(folder + "/report_path.txt"), target);
    if (target.empty())
        return 3;

    std::ostringstream report;
    report << "uid " << getuid() << "\ngid " << getgid() << "\ngroups ";
    std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
    getgroups(static_cast<int>(groups.size()), groups.data());
    for (std::size_t i = 0; i < groups.size(); ++i)
        report << (i ? "," : "") << groups[i];
    char cwd[PATH_MAX] = {};
    report << "\ncwd " << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
    for (int i = 0; i < argc; ++i)
        report << "arg " << argv[i] << "\n";
    for (char** variable = environ; *variable; ++variable)
        report << "env " << *variable << "\n";
    report << "fds";
    if (DIR* fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (dirent* entry = readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != own)
                report << " " << fd;
        }
        closedir(fds);
    }
    report << "\n";
    const std::string side = target + ".part";
    std::ofstream(side) << report.str();
    return std::rename(side.c_str(), target.c_str()) == 0 ? 0 : 4;
}
