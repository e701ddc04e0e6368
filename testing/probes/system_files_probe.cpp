// Starts a program that sees some of the machine's files replaced, and nothing else changed:
//   system_files_probe --replace SOURCE=TARGET ... -- PROGRAM ARGUMENTS...
// In a private mount namespace of its own, each SOURCE (a file or folder) is bound over TARGET (for
// example a hosts file over /etc/hosts, a folder of certificates over /etc/ssl/certs); then the program
// is executed in its place. The machine's own files stay untouched for every other process. Needs the
// right to create mount namespaces (root or CAP_SYS_ADMIN). Exits 125 when a step fails, naming it.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fail(const std::string& step) {
  std::fprintf(stderr, "system_files_probe: %s: %s\n", step.c_str(), std::strerror(errno));
  return 125;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> replacements;
  int index = 1;
  for (; index < argc; ++index) {
    const std::string argument = argv[index];
    if (argument == "--") {
      ++index;
      break;
    }
    if (argument != "--replace" || index + 1 >= argc) {
      std::fprintf(stderr, "usage: system_files_probe --replace SOURCE=TARGET ... -- PROGRAM ARGUMENTS...\n");
      return 125;
    }
    const std::string pair = argv[++index];
    const std::string::size_type at = pair.find('=');
    if (at == std::string::npos || at == 0 || at + 1 == pair.size()) {
      std::fprintf(stderr, "system_files_probe: not SOURCE=TARGET: %s\n", pair.c_str());
      return 125;
    }
    replacements.emplace_back(pair.substr(0, at), pair.substr(at + 1));
  }
  if (index >= argc) {
    std::fprintf(stderr, "system_files_probe: no program given\n");
    return 125;
  }
  if (unshare(CLONE_NEWNS) != 0) return fail("unshare(CLONE_NEWNS)");
  // Nothing bound here may reach the parent namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail("private mounts");
  for (const auto& [source, target] : replacements) {
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return fail("bind " + target);
  }
  execv(argv[index], argv + index);
  return fail(std::string("exec ") + argv[index]);
}
