// What the radar's Dovecot benchmarks share: an inbox of weekly notices one hour apart, and the bare
// replay of the IMAP commands one measured run sent.
#pragma once

#include "app/base/instant.h"
#include "app/mail/access/mail_credentials.h"
#include "testing/mail_server_fixture.h"
#include "testing/raw_imap.h"
#include "testing/recorded_commands.h"

#include <QDateTime>
#include <QTimeZone>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace zota::testing {

// count notices, the newest an hour before now; Message-IDs "<" + idPrefix + n + "@zota.edu.cn>".
inline void saveWeeklyNotices(MailServerFixture& mail, const MailCredentials& owner, Instant now, int count,
                              const QByteArray& idPrefix, const QByteArray& bodyLine) {
  for (int n = count; n >= 1; --n) {
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(toEpochMilliseconds(now - std::chrono::hours(n)), QTimeZone::utc());
    const QByteArray message = "From: Teacher <t@zota.edu.cn>\r\nTo: bob@zota.edu.cn\r\nMessage-ID: <" + idPrefix +
                               QByteArray::number(n) + "@zota.edu.cn>\r\nSubject: Week " + QByteArray::number(n) +
                               " notice\r\nDate: " + date.toString(Qt::RFC2822Date).toUtf8() +
                               "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + bodyLine.repeated(40);
    mail.saveMessage(owner.address, QStringLiteral("INBOX"), message, {}, date);
  }
}

// The recorded commands but LOGIN and LOGOUT, each benchmark iteration on a fresh bare login; answers the
// mean seconds of one replay and sets the "commands" counter.
inline double replayRecordedImap(benchmark::State& state, RecordedCommands& recorded, quint16 port,
                                 const MailCredentials& owner) {
  QStringList commands;
  for (const QString& line : recorded.take()) {
    if (line.startsWith(QStringLiteral("LOGIN")) || line.startsWith(QStringLiteral("LOGOUT"))) continue;
    commands << line;
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    RawImap raw(QStringLiteral("127.0.0.1"), port, owner.address, owner.password);
    for (const QString& command : commands) raw.send(command);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  state.counters["commands"] = double(commands.size());
  return seconds / double(state.iterations());
}

}  // namespace zota::testing
