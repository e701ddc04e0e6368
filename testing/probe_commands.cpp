#include "testing/probe_commands.h"

#include "testing/keyring_control.h"

#include <cstdio>

namespace zota::testing {

int runProbeCommands(QCoreApplication& application, ProbeCommandHandler handler) {
  ProbeArguments arguments(QCoreApplication::arguments().mid(1));
  bool finished = false;
  auto run = [&]() -> QCoro::Task<void> {
    while (!arguments.atEnd()) {
      const QString command = arguments.next();
      std::optional<QString> outcome;
      if (command == "lock") {
        outcome = lockDefaultKeyring();
      } else if (command == "unlock") {
        outcome = unlockDefaultKeyring(arguments.next());
      } else {
        std::optional<QString> own = co_await handler(command, arguments);
        outcome = std::move(own);
      }
      const QString line = outcome.value_or(QStringLiteral("bad command ") + command);
      std::printf("%s\n", line.toUtf8().constData());
      std::fflush(stdout);
    }
    finished = true;
    QCoreApplication::quit();
  };
  QCoro::Task<void> task = run();
  if (!finished) application.exec();
  return 0;
}

}  // namespace zota::testing
