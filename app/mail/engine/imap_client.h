// One IMAP connection on a worker thread of its own. The worker creates, uses and frees every libetpan
// object of the connection; the owner (UI thread) gets plain values back through awaitable futures.
// The worker holds nothing of its owner: destroying the client wakes any stalled wait and leaves the
// worker to log out and free its objects on its own, so a stall never hangs a disconnect or exit.
//
// Failures: NetworkError and TimeoutError while reaching the server; MailClientError for connect, login,
// list and select (English text from response codes and the stream's state; cause() names a broken or
// stalled stream); MailCommandError for NO or BAD to a raw command.
#pragma once

#include "app/mail/access/mail_credentials.h"
#include "app/mail/engine/mail_server_settings.h"

#include <QCoroTask>
#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

struct ImapMailbox {
  QByteArray path;    // as the server names it (modified UTF-7)
  QString name;       // the decoded path
  QStringList flags;  // attributes lower-cased, with the backslash ("\\sent", "\\noselect")
  bool selectable() const { return !flags.contains(QStringLiteral("\\noselect")); }
};

struct ImapSelection {
  std::optional<quint32> uidValidity;
  quint32 exists = 0;
  std::optional<quint32> uidNext;
};

namespace imapworker {
struct Shared;
}

class ImapClient {
 public:
  explicit ImapClient(MailServerSettings settings);
  ~ImapClient();
  ImapClient(const ImapClient&) = delete;
  ImapClient& operator=(const ImapClient&) = delete;

  // Connects, verifies the server, reads the greeting, logs in with the address and password and reads
  // the capabilities, all within the settings' connect limit.
  QCoro::Task<void> connect(MailCredentials credentials);
  QCoro::Task<QList<ImapMailbox>> list();
  QCoro::Task<ImapSelection> select(QByteArray path);
  // LOGOUT (no CLOSE: it would expunge deleted messages), then frees the connection. Never fails.
  QCoro::Task<void> disconnect();

  bool isConnected() const;
  // Whole capability tokens, upper-cased, as announced after LOGIN.
  QSet<QString> capabilities() const;

 private:
  std::shared_ptr<imapworker::Shared> shared_;
};

}  // namespace zota
