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
#include "app/mail/engine/imap_fetch.h"
#include "app/mail/engine/mail_server_settings.h"

#include <QCoroTask>
#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zota {

struct ImapMailbox {
  QByteArray path;    // as the server names it (modified UTF-7)
  QString name;       // the decoded path
  QStringList flags;  // attributes lower-cased, with the backslash ("\\sent", "\\noselect")
  char separator = 0;  // the hierarchy separator LIST showed; 0 for NIL (a flat name)
  bool selectable() const { return !flags.contains(QStringLiteral("\\noselect")); }
};

// The first personal namespace NAMESPACE names: its prefix as the server writes it ("INBOX.", or empty)
// and its separator (0 for NIL).
struct ImapNamespace {
  QByteArray prefix;
  char separator = 0;
};

struct ImapSelection {
  std::optional<quint32> uidValidity;  // absent when the server sent none
  quint32 exists = 0;
  std::optional<quint32> uidNext;
  // The flags the server keeps ("\\Seen", keywords; "\\*" when new keywords may be made); absent when it
  // sent no PERMANENTFLAGS.
  std::optional<QStringList> permanentFlags;
  bool readOnly = false;
};

// A command the library has no call of its own for (UID SORT, UID SEARCH with a charset). Words are sent as
// they stand; strings quoted, or as literals when quoting cannot carry them (the server's continuation is
// awaited before each).
class ImapCommand {
 public:
  explicit ImapCommand(QByteArray words) { pieces_.append({std::move(words), false}); }
  ImapCommand& add(QByteArray words);
  ImapCommand& addString(const QByteArray& text);
  ImapCommand& addLiteral(QByteArray bytes);
  struct Piece {
    QByteArray bytes;
    bool literal = false;
  };
  const QList<Piece>& pieces() const { return pieces_; }

 private:
  QList<Piece> pieces_;
};

// What an APPEND sent by ImapClient::appendOnRelease waits for before its end. Thread-safe; the first
// decision counts.
class ImapAppendRelease {
 public:
  void keep() { decide(true); }
  void discard() { decide(false); }
  bool isDiscarded();
  // On the connection's worker: true once kept, false once discarded or when `givenUp` says so.
  bool waitForKeep(const std::function<bool()>& givenUp);

 private:
  void decide(bool keep);
  std::mutex mutex_;
  std::condition_variable decided_;
  std::optional<bool> keep_;
};

// The untagged lines of a raw command's answer without "* ", literals inlined in place of their {n}.
using ImapUntagged = QList<QByteArray>;

struct ImapAppended {
  std::optional<quint32> uidValidity;  // from APPENDUID; absent when the server sent none
  std::optional<quint32> uid;
};

// What polling reports, on the UI thread: more messages than the watched mailbox had, or the connection
// broke while polling (the client is then not connected; it does not log in again by itself).
enum class ImapEvent { newMessages, dropped };
using ImapEventListener = std::function<void(ImapEvent)>;

namespace imapworker {
struct Shared;
struct Opening;
}

// A FETCH asked for once an earlier answer is in (see ImapClient::openFolder).
struct ImapFetchRequest {
  ImapSet set;
  ImapFetchItems items;
  bool byUid = true;
};

// The answers of ImapClient::openFolder, each to be awaited once, in order; a step that failed, or that
// came after one that did, throws that failure.
class ImapFolderOpening {
 public:
  explicit ImapFolderOpening(std::shared_ptr<imapworker::Opening> state) : state_(std::move(state)) {}
  QCoro::Task<ImapSelection> selection();
  QCoro::Task<ImapUntagged> status();
  // Empty when no FETCH was asked for.
  QCoro::Task<QList<ImapFetchedMessage>> rows();

 private:
  std::shared_ptr<imapworker::Opening> state_;
};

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
  // NAMESPACE's personal namespace; none when the server does not announce NAMESPACE, refuses it or names
  // no personal namespace.
  QCoro::Task<std::optional<ImapNamespace>> personalNamespace();
  QCoro::Task<ImapSelection> select(QByteArray path);
  // SELECT of `path`, then the raw `status` command, then the FETCH that `rows` makes of its answer (none:
  // no FETCH), sent one after another by the worker without a turn of the owner's thread in between: on a
  // quiet machine each such turn costs a sleeping core's wake-up, about half a millisecond. `accept` sees
  // the selection on the worker and refuses it by throwing; nothing more is sent then, and the refusal comes
  // back at once. Otherwise the three answers come back together, once the last is in.
  ImapFolderOpening openFolder(QByteArray path, std::function<void(const ImapSelection&)> accept, ImapCommand status,
                               std::function<std::optional<ImapFetchRequest>(const ImapUntagged&)> rows);
  // FETCH of the selected mailbox (UID FETCH unless byUid is false); see imap_fetch.h. A refusal or a
  // broken stream is a MailClientError.
  QCoro::Task<QList<ImapFetchedMessage>> fetch(ImapSet set, ImapFetchItems items, bool byUid = true);
  // A raw command; NO or BAD is a MailCommandError ("<verb> refused [CODE]"), a broken stream a
  // MailClientError.
  QCoro::Task<ImapUntagged> command(ImapCommand command);
  // APPEND with flags; what APPENDUID names, when the server gives it.
  QCoro::Task<ImapAppended> append(QByteArray path, QByteArray message, QStringList flags);
  // The same, with the command's end held until `release` decides: to a server that announces MULTIAPPEND
  // the whole message goes and the line's end waits, elsewhere the message's last byte waits. Kept: the rest
  // goes out and the server stores the message. Discarded, or the client destroyed meanwhile: the
  // connection is cut there (a MailClientError), and a server stores no message of an APPEND that never
  // ended. The message is sent as it stands, so its lines must end in CRLF.
  QCoro::Task<ImapAppended> appendOnRelease(QByteArray path, QByteArray message, QStringList flags,
                                            std::shared_ptr<ImapAppendRelease> release);
  // UID STORE of flags ("\\Seen", keywords) with .SILENT: the new flags are not read back.
  QCoro::Task<void> storeFlags(ImapSet uids, ImapFlagChange change, QStringList flags);
  // LOGOUT (no CLOSE: it would expunge deleted messages), then frees the connection. Never fails.
  QCoro::Task<void> disconnect();

  // Polling of `path`, selected first when another mailbox is (or none): IDLE when the server announces
  // it, renewed every pollInterval, else NOOP every pollInterval. Completes once the mailbox is selected;
  // the polling itself runs on until stopPolling, disconnect, destruction or a broken connection. While it
  // runs no other command may be sent: stop it first.
  QCoro::Task<void> startPolling(QByteArray path);
  // Interrupts the wait, ends IDLE with DONE and completes when the connection is free again.
  QCoro::Task<void> stopPolling();
  bool isPolling() const;
  // The listener is called on the UI thread, never after this client is gone.
  void setEventListener(ImapEventListener listener);

  bool isConnected() const;
  // Whole capability tokens, upper-cased, as announced after LOGIN.
  QSet<QString> capabilities() const;

 private:
  std::shared_ptr<imapworker::Shared> shared_;
  std::shared_ptr<ImapEventListener> listener_;
};

}  // namespace zota
