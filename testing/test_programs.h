// The outside programs tests start (Dovecot, xwininfo, dbus-run-session...). Each is listed with its
// Debian package in scripts/test-programs.txt, which scripts/setup.sh installs. A test starts one through
// the path testProgram gives, so a missing program fails the test at once with its name, never as a
// time-out of whatever waited for its output.
#pragma once

#include <QString>

namespace zota::testing {

// The program's full path, found on PATH or in /usr/sbin and /sbin. std::runtime_error naming the program
// and its package when it is not installed, or naming the list when the program is not in it.
QString testProgram(const QString& name);

}  // namespace zota::testing
