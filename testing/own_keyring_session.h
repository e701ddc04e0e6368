// Runs a program inside a D-Bus session of its own with a fresh gnome-keyring unlocked with
// "probe-password" and no display, so an unlock prompt fails at once instead of waiting for a user.
// Returns the program's standard output lines; a program that hangs past the limit fails the test.
#pragma once

#include "testing/test_programs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota::testing {

inline QStringList runWithOwnKeyring(const QString& program, const QStringList& arguments, int limitMs = 90000) {
  QTemporaryDir scratch;
  QDir(scratch.path()).mkpath("runtime");
  QFile::setPermissions(scratch.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL"}) {
    environment.remove(name);
  }
  environment.insert("XDG_RUNTIME_DIR", scratch.filePath("runtime"));
  environment.insert("XDG_DATA_HOME", scratch.filePath("data"));
  environment.insert("XDG_CACHE_HOME", scratch.filePath("cache"));
  environment.insert("XDG_CONFIG_HOME", scratch.filePath("config"));
  QProcess session;
  session.setProcessEnvironment(environment);
  const QStringList sessionArguments{
      "--", "sh", "-c",
      "keyring=$1; shift; eval \"$(printf probe-password | \"$keyring\" --unlock --components=secrets)\"; "
      "export GNOME_KEYRING_CONTROL; exec \"$@\"",
      "sh", testProgram(QStringLiteral("gnome-keyring-daemon")), program};
  session.start(testProgram(QStringLiteral("dbus-run-session")), sessionArguments + arguments);
  if (!session.waitForFinished(limitMs)) {
    session.kill();
    session.waitForFinished();
    ADD_FAILURE() << "probe hung";
  }
  return QString::fromUtf8(session.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace zota::testing
