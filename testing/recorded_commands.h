// The lines a mail client sent, as a MailServerSettings recorder saw them (from the connection's worker).
#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace zota::testing {

struct RecordedCommands {
  std::mutex mutex;
  QStringList lines;
  int count(const QString& prefix) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const QString& line : lines) n += line.startsWith(prefix) ? 1 : 0;
    return n;
  }
  QString all() {
    std::lock_guard lock(mutex);
    return lines.join('\n');
  }
  QStringList take() {
    std::lock_guard lock(mutex);
    QStringList taken;
    taken.swap(lines);
    return taken;
  }
};

}  // namespace zota::testing
