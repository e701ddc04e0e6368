// The command loop of a test's child process: its arguments are commands run in order, each printing one
// outcome line, so a test can drive a real store in an environment it set up and kill it at a chosen step.
#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>

namespace zota::testing {

// The words of the command line, taken one at a time.
class ProbeArguments {
 public:
  explicit ProbeArguments(QStringList words) : words_(std::move(words)) {}
  bool atEnd() const { return words_.isEmpty(); }
  QString next() { return words_.isEmpty() ? QString() : words_.takeFirst(); }
  QString peek() const { return words_.isEmpty() ? QString() : words_.first(); }

 private:
  QStringList words_;
};

// A probe's own commands: the outcome line, or none for a command it does not know.
using ProbeCommandHandler =
    std::function<QCoro::Task<std::optional<QString>>(const QString& command, ProbeArguments& arguments)>;

// Runs the process's arguments through the handler; "lock" and "unlock PASSWORD" act on the session's
// default keyring in every probe. Returns the exit code.
int runProbeCommands(QCoreApplication& application, ProbeCommandHandler handler);

}  // namespace zota::testing
