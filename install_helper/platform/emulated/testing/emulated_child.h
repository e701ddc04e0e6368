#pragma once

// Test support: runs a test child program over an emulated root with its fault plan, trace file and
// crash point in the environment, and collects its standard output lines. The child may end
// normally (exit 0) or be killed by its planned crash.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace palisor::helper::testing {

struct ChildResult {
    bool killed = false;
    std::vector<std::string> lines;
};

struct ChildEnvironment {
    std::string root;                  // PALISOR_EMULATED_ROOT
    std::string plan;                  // QUENLO_FAULT_PLAN
    std::string trace;                 // QUENLO_FAULT_TRACE
    std::string crashPointVariable;    // the child's own crash-point variable, if any
    int crashPoint = -1;
};

inline ChildResult RunEmulatedChild(
    const std::string& program, const ChildEnvironment& environment, const std::vector<std::string>& arguments)
{
    int output[2];
    if (pipe(output) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(output[1], 1);
        close(output[0]);
        close(output[1]);
        setenv("PALISOR_EMULATED_ROOT", environment.root.c_str(), 1);
        setenv("QUENLO_FAULT_PLAN", environment.plan.c_str(), 1);
        setenv("QUENLO_FAULT_TRACE", environment.trace.c_str(), 1);
        if (!environment.crashPointVariable.empty())
            setenv(environment.crashPointVariable.c_str(),
                environment.crashPoint >= 0 ? std::to_string(environment.crashPoint).c_str() : "", 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(output[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(output[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ChildResult result;
    result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(result.killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "child status " << status;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        result.lines.push_back(line);
    return result;
}

}  // namespace palisor::helper::testing
