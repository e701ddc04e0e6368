#pragma once

// Test support: which durable calls of a counted run a crash matrix fails or kills at, and which
// processes are left running.

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace palisor::helper::testing {

// All of them (1-based), except that of a long run of deletions (one per object of a tree) only
// the first two, the middle one and the last two are taken, as the ones between repeat the same
// step on another file.
inline std::vector<std::uint64_t> RowCalls(const std::vector<std::string>& kinds)
{
    std::vector<std::uint64_t> calls;
    for (std::size_t i = 0; i < kinds.size();) {
        std::size_t end = i;
        while (end < kinds.size() && kinds[end] == kinds[i])
            ++end;
        const std::size_t length = end - i;
        for (std::size_t k = 0; k < length; ++k)
            if (kinds[i] != "delete" || length < 6 || k < 2 || k == length / 2 || k + 2 >= length)
                calls.push_back(i + k + 1);
        i = end;
    }
    return calls;
}

// The processes whose executable is the host file `program`.
inline std::vector<pid_t> ProcessesRunning(const std::string& program)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::error_code ignored;
        if (std::filesystem::read_symlink("/proc/" + std::string(entry->d_name) + "/exe", ignored).string() == program)
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

}  // namespace palisor::helper::testing
