#pragma once

// Test support for the portable helper's storage: an emulated machine whose test user (nobody when
// the test runs as root, else the running user) has a local application data folder, and bodies
// run in a forked child as that user, reporting back one text (root has no split token, so the
// exact-user rules can only be met by another uid).

#include "install_helper/common/testing/error_of.h"
#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/trust/helper_policy.h"

#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

namespace palisor::helper::testing {

inline uid_t PortableTestUid()
{
    return geteuid() == 0 ? 65534 : geteuid();
}

inline std::u16string PortableTestUserSid()
{
    const std::string text = "S-1-22-1-" + std::to_string(PortableTestUid());
    return std::u16string(text.begin(), text.end());
}

inline bool DropToPortableTestUser()
{
    if (geteuid() != 0)
        return true;
    const uid_t uid = PortableTestUid();
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}


// Runs `body` in a forked child as the test user; its returned text (or "error: " and the what() of
// an exception leaving it, or how the child ended) comes back.
inline std::string AsPortableTestUser(const std::function<std::string()>& body)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        std::string text;
        if (!DropToPortableTestUser()) {
            text = "cannot become the test user";
        } else {
            try {
                text = body();
            } catch (const std::exception& error) {
                text = std::string("error: ") + error.what();
            }
        }
        const char* data = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = write(channel[1], data, left);
            if (n <= 0)
                break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(channel[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return "child killed by signal " + std::to_string(WTERMSIG(status));
    return text;
}

// A scratch emulated machine with the test user's local application data folder.
class PortableTestMachine {
public:
    explicit PortableTestMachine(const std::string& base = {}) : m_root(base)
    {
        if (geteuid() == 0)
            m_root.platform().provisionLocalAppData(PortableTestUid());
    }

    platform::EmulatedTestRoot& root() { return m_root; }
    platform::EmulatedPlatform& platform() { return m_root.platform(); }
    // Host path of the test user's local application data folder.
    std::string localAppDataHost() const
    {
        const std::u16string windows = *platform::EmulatedPlatform::localAppDataPathOf(PortableTestUid());
        std::string path = m_root.root() + "/C";
        for (std::size_t i = 2; i < windows.size(); ++i)
            path += windows[i] == u'\\' ? '/' : static_cast<char>(windows[i]);
        return path;
    }

private:
    platform::EmulatedTestRoot m_root;
};

// A portable policy: sealed to the helper digest, no install roots.
inline HelperPolicy PortableTestPolicy()
{
    HelperPolicy policy = ProtectedPolicy();
    policy.portable = true;
    policy.helperSignerKind = "sha256";
    policy.helperSignerValue = policy.helperSha256;
    return policy;
}

}  // namespace palisor::helper::testing
