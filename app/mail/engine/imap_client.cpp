/*
 * Runs an IMAP connection on a thread of its own, fed by a queue of jobs. A client call packs its
 * arguments into a job, queues it and awaits a future; the worker runs jobs one at a time in queue
 * order, so it alone touches the libetpan session, while the queue, flags and capabilities are
 * shared through a mutex or atomics. Errors travel back in the outcome and are thrown again in the
 * awaiting coroutine. Commands need an earlier connect, and a running poll occupies the worker, so
 * commands queued behind it wait until it ends.
 */
#include "app/mail/engine/imap_client.h"

#include "app/base/worker.h"
#include "app/mail/engine/imap_fetch_reader.h"
#include "app/mail/engine/imap_fetch_wire.h"
#include "app/mail/engine/mail_client_errors.h"
#include "app/mail/engine/mail_utf7.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPromise>

#include <libetpan/libetpan.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace zota {
namespace imapworker {

// What the worker thread alone touches.
struct Session {
  MailServerSettings settings;
  std::unique_ptr<MailTlsStream> stream;
  // Made by connectJob and released by freeSession; null means there is no connection.
  mailimap* imap = nullptr;
  QByteArray selected;                     // the mailbox selected last, empty when none
  QHash<QByteArray, quint32> watchedCount;  // per mailbox, the message count polling saw last
  // Numbers the commands written by hand as Z1, Z2 and so on. freeSession does not reset it, so
  // the count goes on across reconnects.
  quint32 rawTag = 0;
};

using Job = std::function<void(Session&)>;

// Held jointly by the client, the worker and the queued jobs, because the worker is detached and
// can outlive the client. Nothing in it may refer back to the client.
struct Shared {
  explicit Shared(MailServerSettings s) : settings(std::move(s)) {}
  const MailServerSettings settings;
  // The stream gets this too when it is opened, so waking it interrupts a network wait from
  // another thread.
  std::shared_ptr<MailWake> wake = std::make_shared<MailWake>();
  std::mutex mutex;
  std::condition_variable wanted;
  std::deque<Job> jobs;
  std::atomic<int> queued{0};  // jobs.size(), readable without the mutex
  // Under mutex. Set once by the client's destructor and never cleared.
  bool stopping = false;
  // Cleared by disconnect() as well as by the worker, so it can be false while the session still
  // holds an open stream; requireSession then refuses the command.
  std::atomic<bool> connected{false};
  // The polling loop runs as long as this holds, and isPolling() reports it. It is atomic so that
  // the loop can test it without the mutex.
  std::atomic<bool> pollWanted{false};
  bool pollWaiting = false;  // under mutex: the worker is in the polling wait, where a wake-up is safe
  QSet<QString> capabilities;  // under mutex
  std::weak_ptr<ImapEventListener> listener;  // under mutex; locked on the UI thread only
};

namespace {

Q_LOGGING_CATEGORY(imapLog, "zota.mail.imap")

// A command whose client went while it ran (the service disconnected or went) ends as a closed connection:
// the job that awaited it does not go on, with its result, to a service or connection held by no one.
template <typename R>
R commandOutcome(Shared& shared, WorkerOutcome<R> outcome) {
  // Once the client is going, this hides the job's own result, whether it was a value or an
  // exception.
  bool gone = false;
  {
    std::lock_guard lock(shared.mutex);
    gone = shared.stopping;
  }
  if (gone) throw MailClientError(QStringLiteral("connection closed"), MailClientError::Cause::socket);
  return takeOutcome(std::move(outcome));
}

// Only the polling wait may be woken for a stop: a wake-up inside a command would cut the connection.
void endPolling(Shared& shared) {
  // The worker sets pollWaiting under this same mutex, from pollWanted. So either it sees the
  // cleared flag and does not wait, or pollWaiting is already true here and the wake-up reaches
  // it. Without the shared lock a stop could fall between the two and go unnoticed until the
  // interval ran out.
  std::lock_guard lock(shared.mutex);
  shared.pollWanted = false;
  if (shared.pollWaiting) shared.wake->wake();
}

// Leaves the session ready for another connect. With nothing open it only clears the remembered
// mailbox and counts.
void freeSession(Session& session, bool logOut) {
  if (session.imap) {
    // LOGOUT is tried only on a stream that has not failed. An old deadline could already have
    // passed, so it is lifted, and three seconds of silence from the server end the farewell
    // instead.
    if (logOut && session.stream && session.stream->failure() == MailTlsStream::Failure::none) {
      session.stream->setDeadline(std::nullopt);
      session.stream->setInactivityLimit(std::chrono::milliseconds(3000));
      mailimap_logout(session.imap);
    }
    // The library's handle goes before the stream, because its mailstream is a wrapper around that
    // stream.
    mailimap_free(session.imap);
    session.imap = nullptr;
  }
  session.stream.reset();
  session.selected.clear();
  session.watchedCount.clear();
}

// Returns the first word inside the first brackets, in upper case: "NO [LIMIT] too many" gives
// "LIMIT" and "OK [APPENDUID 7 12] done" gives "APPENDUID". Without brackets the result is empty;
// without a closing one the rest of the line counts as inside.
QByteArray responseCode(const QByteArray& line) {
  const qsizetype open = line.indexOf('[');
  if (open < 0) return {};
  const qsizetype close = line.indexOf(']', open);
  const QByteArray inside = line.mid(open + 1, close < 0 ? -1 : close - open - 1);
  const qsizetype space = inside.indexOf(' ');
  return (space < 0 ? inside : inside.left(space)).toUpper();
}

// The server's own words stay out of the errors (they differ between servers) but tell why. Only a tagged
// NO or BAD is written: any other last line may be a piece of someone's mail.
void logRefusal(const QString& what, const QByteArray& line) {
  // For "Z4 NO [LIMIT] busy" the words are the tag, then the kind, and "NO [LIMIT] busy" is
  // logged. value() gives an empty word where one is missing, so an empty or one-word line falls
  // out at the test below.
  const QList<QByteArray> words = line.split(' ');
  const QByteArray kind = words.value(1).toUpper();
  if (words.value(0).startsWith('*') || (kind != "NO" && kind != "BAD")) return;
  qCWarning(imapLog).noquote() << what << "refused:" << QString::fromUtf8(line.mid(words[0].size() + 1));
}

// A library-level failure as MailClientError: the stream's state first, then the server's answer.
[[noreturn]] void failLibrary(Shared& shared, Session& session, int code, const QString& what) {
  // The connection counts as lost until the checks below show that the server merely refused the
  // command.
  shared.connected = false;
  const MailTlsStream* stream = session.stream.get();
  using Failure = MailTlsStream::Failure;
  if (stream && stream->failure() == Failure::timeout)
    throw MailClientError(what + QStringLiteral(": connection timed out"), MailClientError::Cause::timeout);
  if (stream && stream->failure() != Failure::none)
    throw MailClientError(what + QStringLiteral(": connection closed"), MailClientError::Cause::socket);
  // A BYE is looked at before the library's code, so that a server's own goodbye is not reported
  // as a refusal or a plain closed socket.
  if (stream && stream->sawBye()) throw MailClientError(what + QStringLiteral(": connection closed by the server"));
  if (code == MAILIMAP_ERROR_STREAM)
    throw MailClientError(what + QStringLiteral(": connection closed"), MailClientError::Cause::socket);
  const QByteArray reply = stream ? responseCode(stream->lastLine()) : QByteArray();
  // After a parse or memory failure part of the answer may still be unread, and the next command
  // could take it for its own. The connection therefore stays marked as lost, while after an
  // ordinary NO or BAD it remains usable.
  if (code != MAILIMAP_ERROR_PARSE && code != MAILIMAP_ERROR_MEMORY) shared.connected = session.imap != nullptr;
  if (stream) logRefusal(what, stream->lastLine());
  throw MailClientError(what + QStringLiteral(" refused") +
                        (reply.isEmpty() ? QString() : QStringLiteral(" [") + QString::fromLatin1(reply) + ']'));
}

// Replaces whatever connection the session had. One deadline, fixed before the stream is opened,
// covers the greeting, LOGIN and CAPABILITY together, so a server that is slow at each step cannot
// add the waits up.
void connectJob(Shared& shared, Session& session, const MailCredentials& credentials) {
  freeSession(session, true);
  shared.connected = false;
  // A wake-up left from an earlier stop would otherwise interrupt the new stream while it opens.
  shared.wake->drain();
  const MailServerSettings& settings = session.settings;
  const auto deadline = MailTlsStream::Clock::now() + settings.connectLimit;
  const MailTlsEndpoint endpoint = settings.imapEndpoint();
  session.stream = MailTlsStream::open(endpoint, shared.wake, deadline);
  session.stream->setRecorder(settings.recorder);
  session.stream->setInactivityLimit(settings.commandInactivity);
  session.imap = mailimap_new(0, nullptr);
  if (!session.imap) throw NetworkError(QStringLiteral("out of memory"));
  mailstream* wrapped = MailTlsStream::wrap(*session.stream);
  int result = mailimap_connect(session.imap, wrapped);
  // mailimap_connect reports success by one of two greeting codes, not by MAILIMAP_NO_ERROR. The
  // authenticated one means the server already accepts us, and LOGIN is skipped below.
  if (result != MAILIMAP_NO_ERROR_NON_AUTHENTICATED && result != MAILIMAP_NO_ERROR_AUTHENTICATED) {
    // A server that turns the connection away in its greeting is reported as a closed socket, not
    // as a refused command.
    failLibrary(shared, session, result == MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION ? MAILIMAP_ERROR_STREAM : result,
                QStringLiteral("connect"));
  }
  const QByteArray user = credentials.address.toUtf8();
  const QByteArray password = credentials.password.toUtf8();
  if (result == MAILIMAP_NO_ERROR_NON_AUTHENTICATED) {
    result = mailimap_login(session.imap, user.constData(), password.constData());
    if (result != MAILIMAP_NO_ERROR) {
      // LOGIN can also fail because the connection broke. Checking that first keeps a network
      // problem from being shown to the user as a wrong password.
      const bool broken = session.stream->failure() != MailTlsStream::Failure::none || session.stream->sawBye();
      if (!broken && result == MAILIMAP_ERROR_LOGIN) {
        const QByteArray code = responseCode(session.stream->lastLine());
        shared.connected = false;
        // A refusal with no code counts as a wrong password, since servers need not send one.
        // Other codes are kept in the message: "NO [UNAVAILABLE] ..." gives "login refused
        // [UNAVAILABLE]".
        if (code.isEmpty() || code == "AUTHENTICATIONFAILED" || code == "AUTHORIZATIONFAILED")
          throw MailClientError(QStringLiteral("authentication failed"));
        // The server's limit of connections per user and address: a connection problem, not the password.
        if (code == "LIMIT") throw MailClientError(QStringLiteral("login refused [LIMIT]: too many connections"));
        throw MailClientError(QStringLiteral("login refused [") + QString::fromLatin1(code) + ']');
      }
      failLibrary(shared, session, result, QStringLiteral("login"));
    }
  }
  // Capabilities after LOGIN: some servers announce SORT or MOVE only then.
  mailimap_capability_data* data = nullptr;
  result = mailimap_capability(session.imap, &data);
  if (result != MAILIMAP_NO_ERROR) failLibrary(shared, session, result, QStringLiteral("capability"));
  QSet<QString> tokens;
  // Names are stored in upper case because lookups such as contains("MOVE") are exact.
  // Authentication mechanisms get their prefix back, as in "AUTH=PLAIN".
  for (clistiter* it = clist_begin(data->cap_list); it; it = clist_next(it)) {
    auto* capability = static_cast<struct mailimap_capability*>(clist_content(it));
    if (capability->cap_type == MAILIMAP_CAPABILITY_NAME)
      tokens.insert(QString::fromUtf8(capability->cap_data.cap_name).toUpper());
    else
      tokens.insert(QStringLiteral("AUTH=") + QString::fromUtf8(capability->cap_data.cap_auth_type).toUpper());
  }
  mailimap_capability_data_free(data);
  // The deadline was for connecting only; left in place it would cut off later commands once its
  // time came. The inactivity limit set above stays.
  session.stream->setDeadline(std::nullopt);
  {
    // The capabilities are stored before connected turns true, so a thread that sees the
    // connection up also finds the set that belongs to it.
    std::lock_guard lock(shared.mutex);
    shared.capabilities = tokens;
  }
  shared.connected = true;
}

// Comes first in the command jobs. It drops what earlier work left behind: an old wake-up could
// interrupt this command, and an old failure mark would make failLibrary blame the connection for
// a simple refusal.
void requireSession(Shared& shared, Session& session) {
  if (!session.imap || !shared.connected) throw MailClientError(QStringLiteral("connection closed"));
  shared.wake->drain();
  session.stream->clearFailure();
}

QList<ImapMailbox> listJob(Shared& shared, Session& session) {
  requireSession(shared, session);
  clist* found = nullptr;
  // An empty reference with "*" asks for the mailboxes at every level of the hierarchy.
  const int result = mailimap_list(session.imap, "", "*", &found);
  if (result != MAILIMAP_NO_ERROR) failLibrary(shared, session, result, QStringLiteral("list"));
  QList<ImapMailbox> mailboxes;
  for (clistiter* it = clist_begin(found); it; it = clist_next(it)) {
    auto* entry = static_cast<mailimap_mailbox_list*>(clist_content(it));
    ImapMailbox mailbox;
    // The path keeps the server's own encoding, because later commands must send it back byte for
    // byte; only the name is decoded for display.
    mailbox.path = QByteArray(entry->mb_name);
    mailbox.name = decodeMailboxName(mailbox.path);
    mailbox.separator = entry->mb_delimiter;
    // Flags come out in lower case with a leading backslash whichever way the library holds them,
    // so an extension flag "Sent" becomes "\sent" and callers can compare them directly.
    if (const mailimap_mbx_list_flags* flags = entry->mb_flag) {
      if (flags->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG) {
        switch (flags->mbf_sflag) {
          case MAILIMAP_MBX_LIST_SFLAG_NOSELECT: mailbox.flags << QStringLiteral("\\noselect"); break;
          case MAILIMAP_MBX_LIST_SFLAG_MARKED: mailbox.flags << QStringLiteral("\\marked"); break;
          case MAILIMAP_MBX_LIST_SFLAG_UNMARKED: mailbox.flags << QStringLiteral("\\unmarked"); break;
          default: break;
        }
      }
      // The list of other flags may be absent; the null iterator then skips the loop.
      for (clistiter* o = flags->mbf_oflags ? clist_begin(flags->mbf_oflags) : nullptr; o; o = clist_next(o)) {
        auto* flag = static_cast<mailimap_mbx_list_oflag*>(clist_content(o));
        if (flag->of_type == MAILIMAP_MBX_LIST_OFLAG_NOINFERIORS)
          mailbox.flags << QStringLiteral("\\noinferiors");
        else if (flag->of_flag_ext)
          mailbox.flags << QStringLiteral("\\") + QString::fromUtf8(flag->of_flag_ext).toLower();
      }
    }
    mailboxes << mailbox;
  }
  // The paths and flags above were copied into Qt types, so nothing returned points into this
  // list.
  mailimap_list_result_free(found);
  return mailboxes;
}

// Gives no value when the server lacks the extension, refuses the command, answers unreadably or
// names no personal namespace. Only a broken connection throws.
std::optional<ImapNamespace> namespaceJob(Shared& shared, Session& session) {
  requireSession(shared, session);
  {
    std::lock_guard lock(shared.mutex);
    if (!shared.capabilities.contains(QStringLiteral("NAMESPACE"))) return std::nullopt;
  }
  mailimap_namespace_data* data = nullptr;
  const int result = mailimap_namespace(session.imap, &data);
  if (result != MAILIMAP_NO_ERROR) {
    const MailTlsStream* stream = session.stream.get();
    // The stream and the BYE record are asked as well as the result, because a cut connection may
    // surface in the library under another code.
    const bool broken = result == MAILIMAP_ERROR_STREAM || stream->failure() != MailTlsStream::Failure::none ||
                        stream->sawBye();
    if (broken) failLibrary(shared, session, result, QStringLiteral("namespace"));
    // A refusal or an answer the library cannot read: the folders are then read from LIST alone.
    logRefusal(QStringLiteral("namespace"), stream->lastLine());
    return std::nullopt;
  }
  std::optional<ImapNamespace> personal;
  if (data && data->ns_personal && data->ns_personal->ns_data_list) {
    // Only the first personal namespace is used, even if the server lists several.
    if (clistiter* first = clist_begin(data->ns_personal->ns_data_list)) {
      auto* info = static_cast<mailimap_namespace_info*>(clist_content(first));
      personal = ImapNamespace{QByteArray(info->ns_prefix ? info->ns_prefix : ""), info->ns_delimiter};
    }
  }
  if (data) mailimap_namespace_data_free(data);
  return personal;
}

ImapSelection selectJob(Shared& shared, Session& session, const QByteArray& path) {
  requireSession(shared, session);
  // Forgotten before the command is sent: after a failed SELECT the server has no mailbox
  // selected, so the old path must not survive an exception. preparePollJob relies on this when it
  // decides whether to select again.
  session.selected.clear();
  const int result = mailimap_select(session.imap, path.constData());
  if (result != MAILIMAP_NO_ERROR) failLibrary(shared, session, result, QStringLiteral("select"));
  session.selected = path;
  ImapSelection selection;
  if (const mailimap_selection_info* info = session.imap->imap_selection_info) {
    // Zero stands for a value the server did not send, and the optional then stays empty rather
    // than holding 0.
    if (info->sel_uidvalidity != 0) selection.uidValidity = info->sel_uidvalidity;
    if (info->sel_uidnext != 0) selection.uidNext = info->sel_uidnext;
    selection.exists = info->sel_exists;
    if (info->sel_perm_flags) {
      QStringList flags;
      for (clistiter* it = clist_begin(info->sel_perm_flags); it; it = clist_next(it)) {
        auto* permanent = static_cast<mailimap_flag_perm*>(clist_content(it));
        // "\*" in the permanent flags means that the client may create keywords of its own in this
        // mailbox.
        if (permanent->fl_type == MAILIMAP_FLAG_PERM_ALL)
          flags << QStringLiteral("\\*");
        else if (permanent->fl_flag)
          flags << imapwire::flagName(permanent->fl_flag);
      }
      selection.permanentFlags = flags;
    }
    selection.readOnly = info->sel_perm == MAILIMAP_MAILBOX_READONLY;
  }
  return selection;
}

// The command's name for messages: "UID SORT", "SEARCH".
QString verbOf(const ImapCommand& command) {
  // The first piece starts with the verb: "UID SORT (DATE)" gives "UID SORT" and "search" gives
  // "SEARCH". The arguments stay out of error messages. A command without pieces gives an empty
  // name.
  const QList<QByteArray> words = command.pieces().value(0).bytes.split(' ');
  const QByteArray first = words.value(0).toUpper();
  return QString::fromLatin1(first == "UID" ? first + ' ' + words.value(1).toUpper() : first);
}

// Reads one response line with its literals apart; none when the stream broke.
std::optional<imapwire::ImapResponseLine> readResponseParts(mailstream* stream, MMAPString* buffer) {
  // Texts and literals alternate, beginning and ending with a text. The line "* 1 FETCH (BODY[]
  // {5}", the five bytes "hello" and then ")" give two texts with one literal between them.
  imapwire::ImapResponseLine line;
  for (;;) {
    if (!mailstream_read_line_remove_eol(stream, buffer)) return std::nullopt;
    const QByteArray piece(buffer->str, qsizetype(buffer->len));
    line.texts << piece;
    // A line continues only if it ends in braces around a number. A closing brace that is merely
    // part of the text falls through to one of the returns.
    const qsizetype open = piece.lastIndexOf('{');
    if (!piece.endsWith('}') || open < 0) return line;
    bool ok = false;
    QByteArray digits = piece.mid(open + 1, piece.size() - open - 2);
    // The form "{12+}" is read as 12.
    if (digits.endsWith('+')) digits.chop(1);
    qint64 left = digits.toLongLong(&ok);
    if (!ok || left < 0) return line;
    QByteArray literal;
    // The size is only the server's claim, so at most 1 MiB is reserved ahead; beyond that the
    // memory grows with the bytes that really arrive.
    literal.reserve(qsizetype(std::min<qint64>(left, 1 << 20)));
    char chunk[8192];
    while (left > 0) {
      // Literals are read by count, not by line, so line breaks or response-like text inside a
      // message cannot end the response early. Asking for no more than what is left keeps the text
      // after the literal in the stream.
      const ssize_t got = mailstream_read(stream, chunk, size_t(std::min<qint64>(left, sizeof chunk)));
      if (got <= 0) return std::nullopt;
      literal.append(chunk, got);
      left -= got;
    }
    line.literals << literal;
  }
}

// The same with its literals inlined.
std::optional<QByteArray> readResponseLine(mailstream* stream, MMAPString* buffer) {
  const std::optional<imapwire::ImapResponseLine> line = readResponseParts(stream, buffer);
  if (!line) return std::nullopt;
  return line->inlined();
}

// A server's "* 12 EXISTS" during a command of ours: the selection's count libetpan keeps.
void noteExists(Session& session, const QByteArray& data) {
  // Seven is the length of " EXISTS", so "12 EXISTS" leaves "12". Without a selection there is no
  // count to update. Polling compares this same count in noteCount.
  if (!data.endsWith(" EXISTS") || !session.imap->imap_selection_info) return;
  bool ok = false;
  const quint32 exists = data.left(data.size() - 7).toUInt(&ok);
  if (ok) session.imap->imap_selection_info->sel_exists = exists;
}

// With `hold`, the end of the command waits for its decision (see appendOnRelease); `taggedStatus` receives
// the tagged answer after its tag ("OK [APPENDUID 7 12] ...").
ImapUntagged commandJob(Shared& shared, Session& session, const ImapCommand& command,
                        ImapAppendRelease* hold = nullptr, QByteArray* taggedStatus = nullptr) {
  // Sends the command by hand on libetpan's own stream and returns the untagged answers without
  // their "* ". A refusal throws MailCommandError and leaves the connection up; a broken stream
  // goes through failLibrary and marks it lost.
  requireSession(shared, session);
  const QString verb = verbOf(command);
  mailstream* stream = session.imap->imap_stream;
  const QByteArray tag = "Z" + QByteArray::number(++session.rawTag);
  std::unique_ptr<MMAPString, void (*)(MMAPString*)> buffer(mmap_string_new(""), mmap_string_free);
  ImapUntagged untagged;
  bool broken = false;
  // Once a write has failed, further calls do nothing, and the failure is reported in one place
  // after the exchange. Passing false for flush lets the bytes leave together with the next write.
  auto send = [&](QByteArrayView bytes, bool flush = true) {
    if (!broken && (mailstream_write(stream, bytes.data(), size_t(bytes.size())) < 0 ||
                    (flush && mailstream_flush(stream) < 0)))
      broken = true;
  };
  // Lines up to a continuation (awaitingContinuation) or the tagged status; false when the stream broke.
  QByteArray status;
  // The tagged answer ends the reading even while a continuation is awaited, because a server may
  // refuse a literal instead of asking for it. The caller tells the two apart by whether status is
  // still empty.
  auto readUntil = [&](bool awaitingContinuation) {
    while (!broken) {
      const std::optional<QByteArray> line = readResponseLine(stream, buffer.get());
      if (!line) {
        broken = true;
        return;
      }
      if (line->startsWith("* ")) {
        const QByteArray data = line->mid(2);
        if (data.startsWith("BYE")) continue;  // the stream's own record notes it; the read that follows fails
        noteExists(session, data);
        untagged << data;
      } else if (line->startsWith('+')) {
        // A "+" that nobody waits for is skipped and reading goes on.
        if (awaitingContinuation) return;
      } else if (line->startsWith(tag + ' ')) {
        status = line->mid(tag.size() + 1);
        return;
      }
    }
  };
  QByteArray out = tag + ' ' + command.pieces().value(0).bytes;
  bool endsInLiteral = false;
  // Stops as soon as a status has arrived: the server has then refused the literal, and bytes sent
  // after that would be read as a new command.
  for (qsizetype i = 1; i < command.pieces().size() && !broken && status.isEmpty(); ++i) {
    const ImapCommand::Piece& piece = command.pieces()[i];
    endsInLiteral = piece.literal;
    if (!piece.literal) {
      out += piece.bytes;
      continue;
    }
    // The text so far goes out with the literal's size, as in "Z5 APPEND "Sent" (\Seen) {310}",
    // and the server must answer "+" before the bytes may follow. They wait in out, where a
    // following text piece is simply appended.
    send(out + " {" + QByteArray::number(piece.bytes.size()) + "}\r\n");
    readUntil(true);
    out = piece.bytes;
  }
  if (status.isEmpty()) {
    QByteArrayView rest(out);
    // Holding back needs a command whose last piece is a literal with at least one byte; otherwise
    // the command is sent at once and the release is not asked.
    if (hold && endsInLiteral && !out.isEmpty()) {
      // A server that takes several messages in one APPEND must store none of them until the command has
      // ended, so the whole literal can go and only the line's end waits: the server receives and flushes
      // the message meanwhile. Elsewhere the literal's last byte waits.
      bool multiappend = false;
      {
        std::lock_guard lock(shared.mutex);
        multiappend = shared.capabilities.contains(QStringLiteral("MULTIAPPEND"));
      }
      if (multiappend) {
        send(rest);
        rest = {};
      } else {
        // Of a 310-byte message 309 bytes go now. The server still waits for the last one, so it
        // cannot take the message as complete.
        send(rest.first(rest.size() - 1));
        rest = rest.last(1);
      }
      if (!broken && session.settings.heldAppendReached) session.settings.heldAppendReached();
      // Blocks the worker until the decision or until the client goes, so other commands queue up
      // behind the held message.
      const bool kept = !broken && hold->waitForKeep([&shared] {
        std::lock_guard lock(shared.mutex);
        return shared.stopping;
      });
      if (!broken && !kept) {
        // Cut before the end: the server drops the message of a command that never ended.
        session.stream->shutdownSocket();
        shared.connected = false;
        // No LOGOUT here: the server is still inside the unfinished command and would take those
        // bytes as its continuation.
        freeSession(session, false);
        throw MailClientError(verb + QStringLiteral(" withdrawn"), MailClientError::Cause::socket);
      }
    }
    // Not flushed, so the last bytes and the line end leave together.
    if (!rest.isEmpty()) send(rest, false);
    send("\r\n");
    readUntil(false);
  }
  // failLibrary does not return, so from here on there is a tagged status from a working stream.
  if (broken || session.stream->failure() != MailTlsStream::Failure::none)
    failLibrary(shared, session, MAILIMAP_ERROR_STREAM, verb);
  // Handed out before the status is judged, so the caller has the server's words even when a
  // refusal is thrown.
  if (taggedStatus) *taggedStatus = status;
  const QByteArray kind = status.left(status.indexOf(' ')).toUpper();
  if (kind != "OK") {
    qCWarning(imapLog).noquote() << verb << "refused:" << QString::fromUtf8(status);
    const QByteArray code = responseCode(status);
    throw MailCommandError(verb + QStringLiteral(" refused") +
                           (code.isEmpty() ? QString() : QStringLiteral(" [") + QString::fromLatin1(code) + ']'));
  }
  return untagged;
}

ImapAppended appendJob(Shared& shared, Session& session, const QByteArray& path, const QByteArray& message,
                       const QStringList& flags) {
  // Goes through libetpan's UIDPLUS call, which also reads where the message was stored. No date
  // is given, so the server stamps the message with its own time.
  requireSession(shared, session);
  mailimap_flag_list* list = imapwire::newFlagList(flags);
  uint32_t validity = 0;
  uint32_t uid = 0;
  const int result = mailimap_uidplus_append(session.imap, path.constData(), list, nullptr, message.constData(),
                                             size_t(message.size()), &validity, &uid);
  // Freed before the result is judged, because failLibrary leaves by an exception.
  mailimap_flag_list_free(list);
  if (result != MAILIMAP_NO_ERROR) failLibrary(shared, session, result, QStringLiteral("append"));
  ImapAppended appended;
  // Both numbers stay zero when the server reports none; the result is then left empty, since one
  // without the other does not identify the message.
  if (validity != 0 && uid != 0) {
    appended.uidValidity = validity;
    appended.uid = uid;
  }
  return appended;
}

ImapAppended heldAppendJob(Shared& shared, Session& session, const QByteArray& path, const QByteArray& message,
                           const QStringList& flags, ImapAppendRelease& release) {
  // The append is built by hand here because its end has to wait for the release. The message must
  // be the last piece, since commandJob holds back only a closing literal.
  ImapCommand command("APPEND");
  command.addString(path).add('(' + flags.join(u' ').toUtf8() + ')').addLiteral(message);
  QByteArray status;
  commandJob(shared, session, command, &release, &status);
  // "OK [APPENDUID <validity> <uid>] ..."
  ImapAppended appended;
  const qsizetype open = status.indexOf("[APPENDUID ");
  const qsizetype close = open < 0 ? -1 : status.indexOf(']', open);
  // In "OK [APPENDUID 7 12] done" the eleven characters of "[APPENDUID " are skipped, which leaves
  // "7 12": validity 7, UID 12. If anything is missing, unreadable or zero, the append still
  // counts as done, only without its UID.
  if (close > open) {
    const QList<QByteArray> words = status.mid(open + 11, close - open - 11).split(' ');
    bool validityRead = false;
    bool uidRead = false;
    const quint32 validity = words.value(0).toUInt(&validityRead);
    const quint32 uid = words.value(1).toUInt(&uidRead);
    if (validityRead && uidRead && validity != 0 && uid != 0) {
      appended.uidValidity = validity;
      appended.uid = uid;
    }
  }
  return appended;
}

// FETCH sent and read here, as libetpan would send it; the same failures as libetpan's fetch.
QList<ImapFetchedMessage> readFetchJob(Shared& shared, Session& session, const ImapSet& set,
                                       const ImapFetchItems& items, bool byUid) {
  // Expects the caller to have run requireSession and checked the sections, as fetchJob does. It
  // reads until the line with its own tag, so the whole answer is consumed before it returns.
  mailstream* stream = session.imap->imap_stream;
  const QByteArray tag = "Z" + QByteArray::number(++session.rawTag);
  const QByteArray command = tag + ' ' + imapwire::fetchCommandText(set, items, byUid) + "\r\n";
  if (mailstream_write(stream, command.constData(), size_t(command.size())) < 0 || mailstream_flush(stream) < 0)
    failLibrary(shared, session, MAILIMAP_ERROR_STREAM, QStringLiteral("fetch"));
  std::unique_ptr<MMAPString, void (*)(MMAPString*)> buffer(mmap_string_new(""), mmap_string_free);
  QList<ImapFetchedMessage> messages;
  for (;;) {
    const std::optional<imapwire::ImapResponseLine> line = readResponseParts(stream, buffer.get());
    // No line means the stream ended in the middle of an answer. The messages gathered so far are
    // dropped, so a caller never takes a partial list for the full one.
    if (!line || session.stream->failure() != MailTlsStream::Failure::none)
      failLibrary(shared, session, MAILIMAP_ERROR_STREAM, QStringLiteral("fetch"));
    const QByteArray& first = line->texts.first();
    if (first.startsWith("* ")) {
      if (first.startsWith("* BYE")) continue;  // the stream's own record notes it; the read that follows fails
      std::optional<ImapFetchedMessage> message;
      try {
        message = imapwire::parseFetchResponse(*line);
      } catch (const imapwire::ImapFetchParseError&) {
        // The rest of the answer is still unread at this point, and the parse code makes
        // failLibrary give the connection up.
        failLibrary(shared, session, MAILIMAP_ERROR_PARSE, QStringLiteral("fetch"));
      }
      // What is not a FETCH answer may still be an "EXISTS" announcing new mail, so the count is
      // kept current.
      if (message) messages << std::move(*message);
      else noteExists(session, first.mid(2));
    } else if (first.startsWith(tag + ' ')) {
      const QByteArray status = first.mid(tag.size() + 1);
      // The answer has been read to its end, so after this refusal failLibrary leaves the
      // connection usable.
      if (status.left(status.indexOf(' ')).toUpper() != "OK")
        failLibrary(shared, session, MAILIMAP_ERROR_FETCH, QStringLiteral("fetch"));
      return messages;
    }
  }
}

QList<ImapFetchedMessage> fetchJob(Shared& shared, Session& session, const ImapSet& set, const ImapFetchItems& items,
                                   bool byUid) {
  requireSession(shared, session);
  // An IMAP set cannot be empty, so asking for no messages is answered here without the server.
  if (set.isEmpty()) return {};
  // Checked before anything is sent, so a bad section costs the caller an exception but not the
  // connection.
  for (const ImapBodyRequest& request : items.bodies)
    if (!request.section.isValid()) throw StateError(QStringLiteral("invalid fetch section"));
  // Requests the shorter reader can handle go by hand; the rest are built and parsed by libetpan.
  if (imapwire::fetchReadableWithoutLibrary(items)) return readFetchJob(shared, session, set, items, byUid);
  mailimap_set* numbers = imapwire::newSet(set);
  mailimap_fetch_type* type = imapwire::newFetchType(items);
  clist* answer = nullptr;
  const int result = byUid ? mailimap_uid_fetch(session.imap, numbers, type, &answer)
                           : mailimap_fetch(session.imap, numbers, type, &answer);
  // The request is released before the result is looked at, since the failure path throws.
  mailimap_fetch_type_free(type);
  mailimap_set_free(numbers);
  if (result != MAILIMAP_NO_ERROR) failLibrary(shared, session, result, QStringLiteral("fetch"));
  QList<ImapFetchedMessage> messages = imapwire::readFetchAnswer(answer);
  mailimap_fetch_list_free(answer);
  return messages;
}

void storeJob(Shared& shared, Session& session, const ImapSet& uids, ImapFlagChange change, const QStringList& flags) {
  requireSession(shared, session);
  // With no messages or no flags there is nothing to change, and the call counts as a success.
  if (uids.isEmpty() || flags.isEmpty()) return;
  mailimap_set* numbers = imapwire::newSet(uids);
  mailimap_flag_list* list = imapwire::newFlagList(flags);
  // The silent forms keep the server from sending the new flags back for every message. Anything
  // other than add or remove replaces the whole flag set.
  mailimap_store_att_flags* store = change == ImapFlagChange::add ? mailimap_store_att_flags_new_add_flags_silent(list)
                                    : change == ImapFlagChange::remove
                                        ? mailimap_store_att_flags_new_remove_flags_silent(list)
                                        : mailimap_store_att_flags_new_set_flags_silent(list);
  const int result = mailimap_uid_store(session.imap, numbers, store);
  // This also frees the flag list, which the store request took over; freeing list separately
  // would free it twice.
  mailimap_store_att_flags_free(store);
  mailimap_set_free(numbers);
  if (result != MAILIMAP_NO_ERROR) failLibrary(shared, session, result, QStringLiteral("store"));
}

// Called on the worker thread. The event is queued to the application's thread and the listener is
// looked up again there, so one that went in the meantime is simply not called. The weak pointer
// in the closure does not keep it alive.
void announce(Shared& shared, ImapEvent event) {
  std::weak_ptr<ImapEventListener> listener;
  {
    std::lock_guard lock(shared.mutex);
    listener = shared.listener;
  }
  QCoreApplication* application = QCoreApplication::instance();
  if (!application || listener.expired()) return;
  QMetaObject::invokeMethod(
      application,
      [listener, event] {
        if (std::shared_ptr<ImapEventListener> alive = listener.lock())
          if (*alive) (*alive)(event);
      },
      Qt::QueuedConnection);
}

quint32 selectedCount(const Session& session) {
  const mailimap_selection_info* info = session.imap ? session.imap->imap_selection_info : nullptr;
  return info ? info->sel_exists : 0;
}

// More messages than polling saw last in this mailbox is news; fewer (expunged) only moves the mark.
void noteCount(Shared& shared, Session& session) {
  // The first look at a mailbox only sets the mark. With a mark of 12, a count of 14 is announced
  // and remembered; a later 13 is remembered quietly, and 14 after that is news again.
  const quint32 now = selectedCount(session);
  const auto known = session.watchedCount.constFind(session.selected);
  if (known != session.watchedCount.constEnd() && now > *known) announce(shared, ImapEvent::newMessages);
  session.watchedCount.insert(session.selected, now);
}

// Queued by startPolling before the watch itself. A mailbox that is already selected is not
// selected again, and the count taken here announces mail that came since the last watch of it.
void preparePollJob(Shared& shared, Session& session, const QByteArray& path) {
  requireSession(shared, session);
  if (session.selected != path) selectJob(shared, session, path);
  noteCount(shared, session);
}

// The watch itself. Only the stop flag ends it well; anything else that goes wrong is a broken connection.
void pollJob(Shared& shared, Session& session) {
  // A stop may have come between the queueing of this job and its turn.
  if (!shared.pollWanted) return;
  bool idle = false;
  {
    std::lock_guard lock(shared.mutex);
    idle = shared.capabilities.contains(QStringLiteral("IDLE"));
  }
  const auto interval = session.settings.pollInterval;
  // requireSession would throw here, but nobody reads this job's outcome. A missing connection is
  // therefore treated as broken and reported through the event at the end.
  bool broken = !session.imap || !shared.connected || session.selected.isEmpty();
  while (!broken && shared.pollWanted) {
    session.stream->clearFailure();
    // IDLE is entered anew on each round, so the poll interval also limits how long one IDLE
    // lasts.
    if (idle && mailimap_idle(session.imap) != MAILIMAP_NO_ERROR) {
      broken = true;
      break;
    }
    {
      std::lock_guard lock(shared.mutex);
      // Taken from pollWanted under the mutex: if the stop has already come, this becomes false
      // and the wait below is skipped.
      shared.pollWaiting = shared.pollWanted;
    }
    // The wait has no inactivity limit; what libetpan or OpenSSL already hold counts as arrived.
    const MailTlsStream::Readiness ready = shared.pollWaiting ? session.stream->waitReadable(
                                                                    interval, session.imap->imap_stream->read_buffer_len)
                                                              : MailTlsStream::Readiness::interrupted;
    {
      // A stop's wake-up must not cut the DONE that follows; an owner that is going away still may.
      std::lock_guard lock(shared.mutex);
      shared.pollWaiting = false;
      shared.wake->drain();
      if (shared.stopping) shared.wake->wake();
    }
    if (ready == MailTlsStream::Readiness::failed) {
      broken = true;
      break;
    }
    // Read after the wait, because the stop is often what ended it.
    const bool stopping = !shared.pollWanted;
    if (idle) {
      // DONE is sent on a stop too: until then the server is still idling and would not accept the
      // next command.
      if (mailimap_idle_done(session.imap) != MAILIMAP_NO_ERROR) broken = true;
    } else if (!stopping || ready == MailTlsStream::Readiness::data) {
      // Without IDLE a NOOP asks for news when the interval has passed or data has come. A stop
      // with nothing to read skips it and ends without a round trip.
      if (mailimap_noop(session.imap) != MAILIMAP_NO_ERROR) broken = true;
    }
    if (!broken && session.stream->sawBye()) broken = true;
    if (!broken) noteCount(shared, session);
  }
  // exchange() lets the drop be announced only if the connection still counted as up. After
  // disconnect(), which clears the flag itself, the end of the watch stays silent.
  if (broken && shared.connected.exchange(false)) {
    // Cleared before the announcement, so a listener that asks isPolling() no longer sees the dead
    // watch as running.
    shared.pollWanted = false;
    announce(shared, ImapEvent::dropped);
  }
  shared.pollWanted = false;
}

// An operation's next command follows its last answer within a few hundred microseconds (the UI thread's
// turn in between); a worker that went to sleep meanwhile costs a core's wake-up on top, most of a loopback
// round trip. So it stays awake that long before it waits, yielding: the scheduler may have put the thread
// it has just woken (the UI thread, with the answer) on this same core, and a plain spin would keep that
// thread waiting until the spin ends.
void awaitNextJobAwake(const Shared& shared) {
  constexpr auto kAwake = std::chrono::microseconds(400);
  const auto until = std::chrono::steady_clock::now() + kAwake;
  while (shared.queued.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
    sched_yield();
  }
}

void runWorker(std::shared_ptr<Shared> shared) {
  // A write to a socket the server has closed must fail with EPIPE, not end the process; the signal stays
  // pending on this thread alone.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  Session session;
  session.settings = shared->settings;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(shared->mutex);
      // Testing the condition under the mutex keeps a job or a stop that arrives just before the
      // sleep from being missed.
      shared->wanted.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
      // Reached with an empty queue only when stopping. Jobs still queued at that moment are run
      // first, so their futures are finished and nobody is left waiting.
      if (shared->jobs.empty()) break;
      job = std::move(shared->jobs.front());
      shared->jobs.pop_front();
      --shared->queued;
    }
    // Runs without the mutex, so others can queue jobs or request a stop meanwhile.
    job(session);
    awaitNextJobAwake(*shared);
  }
  shared->connected = false;
  // The owner is gone; a wake-up it left must not cut the farewell.
  shared->wake->drain();
  freeSession(session, true);
}

void enqueue(Shared& shared, Job job) {
  {
    // The count changes under the same lock as the deque, so the two agree whenever the mutex is
    // free. The worker is woken after the lock is gone and does not run straight into it.
    std::lock_guard lock(shared.mutex);
    shared.jobs.push_back(std::move(job));
    ++shared.queued;
  }
  shared.wanted.notify_one();
}

template <typename R>
void deliver(QPromise<WorkerOutcome<R>>& promise, WorkerOutcome<R> outcome) {
  // A promise takes one outcome, and finish() then lets the waiting coroutine go on. Calling this
  // twice for the same promise is not allowed for.
  promise.addResult(std::move(outcome));
  promise.finish();
}

template <typename R>
QFuture<WorkerOutcome<R>> post(Shared& shared, std::function<R(Session&)> work) {
  // Shared, because a std::function must be copyable and a QPromise can only be moved.
  auto promise = std::make_shared<QPromise<WorkerOutcome<R>>>();
  QFuture<WorkerOutcome<R>> future = promise->future();
  promise->start();
  Job job = [promise, work = std::move(work)](Session& session) {
    WorkerOutcome<R> outcome;
    try {
      if constexpr (std::is_void_v<R>) {
        work(session);
        // A command without a result stores true, so that success can still be told from an
        // outcome that was never filled.
        outcome.value.emplace(true);
      } else {
        outcome.value.emplace(work(session));
      }
    } catch (...) {
      // Nothing may escape into the worker's loop, where an uncaught exception would end the
      // process. It travels in the outcome and is thrown again on the caller's side.
      outcome.error = std::current_exception();
    }
    promise->addResult(std::move(outcome));
    promise->finish();
  };
  enqueue(shared, std::move(job));
  return future;
}

}  // namespace

// The three answers of one openFolder job. The futures are taken from the promises as the members
// are initialised, in the order of declaration, so the promises must stay above them.
struct Opening {
  QPromise<WorkerOutcome<ImapSelection>> selected;
  QPromise<WorkerOutcome<ImapUntagged>> answered;
  QPromise<WorkerOutcome<QList<ImapFetchedMessage>>> fetched;
  QFuture<WorkerOutcome<ImapSelection>> selection = selected.future();
  QFuture<WorkerOutcome<ImapUntagged>> status = answered.future();
  QFuture<WorkerOutcome<QList<ImapFetchedMessage>>> rows = fetched.future();
};

}  // namespace imapworker

using namespace imapworker;

ImapClient::ImapClient(MailServerSettings settings) : shared_(std::make_shared<Shared>(std::move(settings))) {
  // Detached, so destroying the client never waits for the network. The thread keeps the shared
  // state alive through its own pointer.
  std::thread(runWorker, shared_).detach();
}

ImapClient::~ImapClient() {
  {
    // Under the mutex, so that a worker about to sleep either sees the flag or gets the
    // notification that follows.
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->pollWanted = false;
  }
  shared_->wanted.notify_one();
  // Ends a command stalled on the network at once; the worker then frees the connection by itself.
  shared_->wake->wake();
}

QCoro::Task<void> ImapClient::connect(MailCredentials credentials) {
  // The client may be destroyed while the coroutine is suspended. After the co_await only this
  // local pointer is used, never a member; the other commands follow the same pattern.
  std::shared_ptr<Shared> shared = shared_;
  std::function<void(Session&)> work = [shared, credentials](Session& session) {
    connectJob(*shared, session, credentials);
  };
  QFuture<WorkerOutcome<void>> running = post<void>(*shared_, std::move(work));
  // The coroutine is suspended here while the worker connects; commandOutcome then throws the
  // job's error, or a closed connection if the client has gone.
  WorkerOutcome<void> outcome = co_await running;
  commandOutcome(*shared, std::move(outcome));
}

QCoro::Task<QList<ImapMailbox>> ImapClient::list() {
  std::shared_ptr<Shared> shared = shared_;
  std::function<QList<ImapMailbox>(Session&)> work = [shared](Session& session) {
    return listJob(*shared, session);
  };
  QFuture<WorkerOutcome<QList<ImapMailbox>>> running = post<QList<ImapMailbox>>(*shared_, std::move(work));
  WorkerOutcome<QList<ImapMailbox>> outcome = co_await running;
  co_return commandOutcome(*shared, std::move(outcome));
}

QCoro::Task<std::optional<ImapNamespace>> ImapClient::personalNamespace() {
  std::shared_ptr<Shared> shared = shared_;
  std::function<std::optional<ImapNamespace>(Session&)> work = [shared](Session& session) {
    return namespaceJob(*shared, session);
  };
  QFuture<WorkerOutcome<std::optional<ImapNamespace>>> running =
      post<std::optional<ImapNamespace>>(*shared_, std::move(work));
  WorkerOutcome<std::optional<ImapNamespace>> outcome = co_await running;
  co_return commandOutcome(*shared, std::move(outcome));
}

QCoro::Task<ImapSelection> ImapClient::select(QByteArray path) {
  std::shared_ptr<Shared> shared = shared_;
  std::function<ImapSelection(Session&)> work = [shared, path](Session& session) {
    return selectJob(*shared, session, path);
  };
  QFuture<WorkerOutcome<ImapSelection>> running = post<ImapSelection>(*shared_, std::move(work));
  WorkerOutcome<ImapSelection> outcome = co_await running;
  co_return commandOutcome(*shared, std::move(outcome));
}

// Selects, runs the status command and fetches rows in one job, saving the trips back to the
// caller's thread between the commands. Both callbacks therefore run on the worker thread; an
// exception from either fails its step and those after it.
ImapFolderOpening ImapClient::openFolder(QByteArray path, std::function<void(const ImapSelection&)> accept,
                                        ImapCommand status,
                                        std::function<std::optional<ImapFetchRequest>(const ImapUntagged&)> rows) {
  auto state = std::make_shared<Opening>();
  // Started before the job is queued, since the worker may pick it up at once.
  state->selected.start();
  state->answered.start();
  state->fetched.start();
  std::shared_ptr<Shared> shared = shared_;
  Job job = [state, shared, path, accept = std::move(accept), status = std::move(status),
             rows = std::move(rows)](Session& session) {
    std::exception_ptr failed;
    WorkerOutcome<ImapSelection> selected;
    try {
      ImapSelection selection = selectJob(*shared, session, path);
      // The caller may reject the mailbox by throwing; the status command is then never sent.
      if (accept) accept(selection);
      selected.value.emplace(std::move(selection));
    } catch (...) {
      failed = selected.error = std::current_exception();
    }
    // A refused selection goes back at once; otherwise it goes with the other answers, since a delivery
    // between the commands wakes the owner's thread while the server is answering.
    if (failed) deliver(state->selected, std::move(selected));
    WorkerOutcome<ImapUntagged> answered;
    if (!failed) {
      try {
        answered.value.emplace(commandJob(*shared, session, status));
      } catch (...) {
        failed = std::current_exception();
      }
    }
    // Null when things went well. Otherwise an earlier failure is passed on, so someone who awaits
    // only a later answer still learns why there is none.
    answered.error = failed;
    WorkerOutcome<QList<ImapFetchedMessage>> fetched;
    if (!failed) {
      try {
        // The request is worked out from the status answer, which is why that answer must not be
        // moved away before this point. No request means an empty list without a command.
        const std::optional<ImapFetchRequest> request = rows ? rows(*answered.value) : std::nullopt;
        fetched.value.emplace(request ? fetchJob(*shared, session, request->set, request->items, request->byUid)
                                      : QList<ImapFetchedMessage>());
      } catch (...) {
        failed = std::current_exception();
      }
    }
    fetched.error = failed;
    // A failed selection was already delivered above and must not be delivered again.
    if (!selected.error) deliver(state->selected, std::move(selected));
    deliver(state->answered, std::move(answered));
    deliver(state->fetched, std::move(fetched));
  };
  enqueue(*shared_, std::move(job));
  return ImapFolderOpening(std::move(state));
}

namespace {

// Takes the future by value, so the coroutine holds it for as long as it is suspended.
template <typename R>
QCoro::Task<R> outcomeOf(QFuture<WorkerOutcome<R>> future) {
  WorkerOutcome<R> outcome = co_await future;
  co_return takeOutcome(std::move(outcome));
}

}  // namespace

QCoro::Task<ImapSelection> ImapFolderOpening::selection() { return outcomeOf(state_->selection); }

QCoro::Task<ImapUntagged> ImapFolderOpening::status() { return outcomeOf(state_->status); }

QCoro::Task<QList<ImapFetchedMessage>> ImapFolderOpening::rows() { return outcomeOf(state_->rows); }

QCoro::Task<QList<ImapFetchedMessage>> ImapClient::fetch(ImapSet set, ImapFetchItems items, bool byUid) {
  std::shared_ptr<Shared> shared = shared_;
  std::function<QList<ImapFetchedMessage>(Session&)> work = [shared, set, items, byUid](Session& session) {
    return fetchJob(*shared, session, set, items, byUid);
  };
  QFuture<WorkerOutcome<QList<ImapFetchedMessage>>> running = post<QList<ImapFetchedMessage>>(*shared_, std::move(work));
  WorkerOutcome<QList<ImapFetchedMessage>> outcome = co_await running;
  co_return commandOutcome(*shared, std::move(outcome));
}

ImapCommand& ImapCommand::add(QByteArray words) {
  // The leading space separates the words, so "UID SORT" followed by add("(DATE)") reads "UID SORT
  // (DATE)" on the wire.
  pieces_.append({' ' + words, false});
  return *this;
}

// Short plain ASCII is sent quoted; more than 1024 bytes, a line break, a NUL or an eight-bit
// character makes it a literal, which costs an extra round trip for the server's "+". Empty text
// becomes a pair of quotes.
ImapCommand& ImapCommand::addString(const QByteArray& text) {
  bool quotable = text.size() <= 1024;
  for (char c : text) quotable = quotable && c != '\r' && c != '\n' && c != '\0' && static_cast<unsigned char>(c) < 0x80;
  if (!quotable) {
    pieces_.append({text, true});
    return *this;
  }
  QByteArray quoted = " \"";
  for (char c : text) {
    // Quotes and backslashes are escaped, so a"b is sent as "a\"b" and the name cannot end its own
    // quotes.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  pieces_.append({quoted + '"', false});
  return *this;
}

// Takes the bytes as they are. commandJob writes the size and the space before them, so the caller
// adds neither.
ImapCommand& ImapCommand::addLiteral(QByteArray bytes) {
  pieces_.append({std::move(bytes), true});
  return *this;
}

bool ImapAppendRelease::isDiscarded() {
  std::lock_guard lock(mutex_);
  // keep_ is empty until the decision, and an empty optional does not equal false. Undecided
  // therefore answers false, just like kept.
  return keep_ == false;
}

bool ImapAppendRelease::waitForKeep(const std::function<bool()>& givenUp) {
  // givenUp is called with this mutex held and takes the client's shared mutex, so code that holds
  // the shared one must not call into this object. A decision that is already there wins over the
  // client's going, because it is tested first.
  std::unique_lock lock(mutex_);
  // Woken by the decision; the client's going is looked at a few times a second.
  while (!keep_) {
    if (givenUp()) return false;
    // The client's going does not notify this condition, so the wait must end by itself from time
    // to time for givenUp to be asked.
    decided_.wait_for(lock, std::chrono::milliseconds(100));
  }
  return *keep_;
}

void ImapAppendRelease::decide(bool keep) {
  {
    std::lock_guard lock(mutex_);
    // The first decision stands and later calls change nothing, since the worker may already have
    // sent or withdrawn the message.
    if (keep_) return;
    keep_ = keep;
  }
  decided_.notify_all();
}

QCoro::Task<ImapUntagged> ImapClient::command(ImapCommand command) {
  std::shared_ptr<Shared> shared = shared_;
  // The closure owns a copy of the command, so the caller's object need not outlive the queue.
  std::function<ImapUntagged(Session&)> work = [shared, command](Session& session) {
    return commandJob(*shared, session, command);
  };
  QFuture<WorkerOutcome<ImapUntagged>> running = post<ImapUntagged>(*shared, std::move(work));
  WorkerOutcome<ImapUntagged> outcome = co_await running;
  co_return commandOutcome(*shared, std::move(outcome));
}

QCoro::Task<ImapAppended> ImapClient::append(QByteArray path, QByteArray message, QStringList flags) {
  std::shared_ptr<Shared> shared = shared_;
  std::function<ImapAppended(Session&)> work = [shared, path, message, flags](Session& session) {
    return appendJob(*shared, session, path, message, flags);
  };
  QFuture<WorkerOutcome<ImapAppended>> running = post<ImapAppended>(*shared, std::move(work));
  WorkerOutcome<ImapAppended> outcome = co_await running;
  co_return commandOutcome(*shared, std::move(outcome));
}

QCoro::Task<ImapAppended> ImapClient::appendOnRelease(QByteArray path, QByteArray message, QStringList flags,
                                                      std::shared_ptr<ImapAppendRelease> release) {
  std::shared_ptr<Shared> shared = shared_;
  // The closure shares the release, which keeps it alive for the waiting worker even if the caller
  // lets go. Until decide() is called this task does not finish and later commands wait.
  std::function<ImapAppended(Session&)> work = [shared, path, message, flags, release](Session& session) {
    return heldAppendJob(*shared, session, path, message, flags, *release);
  };
  QFuture<WorkerOutcome<ImapAppended>> running = post<ImapAppended>(*shared, std::move(work));
  WorkerOutcome<ImapAppended> outcome = co_await running;
  co_return commandOutcome(*shared, std::move(outcome));
}

QCoro::Task<void> ImapClient::storeFlags(ImapSet uids, ImapFlagChange change, QStringList flags) {
  std::shared_ptr<Shared> shared = shared_;
  std::function<void(Session&)> work = [shared, uids, change, flags](Session& session) {
    storeJob(*shared, session, uids, change, flags);
  };
  QFuture<WorkerOutcome<void>> running = post<void>(*shared_, std::move(work));
  WorkerOutcome<void> outcome = co_await running;
  commandOutcome(*shared, std::move(outcome));
}

QCoro::Task<void> ImapClient::startPolling(QByteArray path) {
  std::shared_ptr<Shared> shared = shared_;
  // Selecting the mailbox is a job of its own and is awaited, so its failure reaches the caller.
  // Failures of the watch itself arrive later, as the dropped event.
  std::function<void(Session&)> prepare = [shared, path](Session& session) { preparePollJob(*shared, session, path); };
  QFuture<WorkerOutcome<void>> preparing = post<void>(*shared, std::move(prepare));
  WorkerOutcome<void> prepared = co_await preparing;
  commandOutcome(*shared, std::move(prepared));
  bool already = false;
  {
    // Reading and setting under one lock means that of two overlapping starts only one queues a
    // polling job.
    std::lock_guard lock(shared->mutex);
    already = shared->pollWanted;
    shared->pollWanted = true;
  }
  if (already) co_return;
  // Not awaited: the job lasts until a stop or a broken connection, while startPolling returns as
  // soon as it is queued.
  std::function<void(Session&)> poll = [shared](Session& session) { pollJob(*shared, session); };
  QFuture<WorkerOutcome<void>> polling = post<void>(*shared, std::move(poll));
  Q_UNUSED(polling);
}

QCoro::Task<void> ImapClient::stopPolling() {
  std::shared_ptr<Shared> shared = shared_;
  // The flag must go down before the next job is queued and awaited, because that job cannot run
  // while the watch goes on.
  endPolling(*shared);
  // Runs once the polling job has ended; a wake-up it did not consume goes with it.
  std::function<void(Session&)> barrier = [shared](Session&) { shared->wake->drain(); };
  QFuture<WorkerOutcome<void>> waiting = post<void>(*shared_, std::move(barrier));
  // When this returns, the worker has left the polling job and can take other commands. The
  // barrier has no result worth reporting, so its outcome is dropped.
  WorkerOutcome<void> outcome = co_await waiting;
  (void)outcome;
}

bool ImapClient::isPolling() const { return shared_->pollWanted; }

void ImapClient::setEventListener(ImapEventListener listener) {
  // The client is the owner and the shared state keeps only a weak pointer. Replacing the listener
  // or destroying the client thus silences events that are already queued for the old one.
  listener_ = std::make_shared<ImapEventListener>(std::move(listener));
  std::lock_guard lock(shared_->mutex);
  shared_->listener = listener_;
}

QCoro::Task<void> ImapClient::disconnect() {
  std::shared_ptr<Shared> shared = shared_;
  // Cleared before the job is queued, so command jobs still ahead of it fail in requireSession
  // instead of running, and a watch that ends now does not announce a drop.
  shared->connected = false;
  endPolling(*shared);
  std::function<void(Session&)> work = [shared](Session& session) {
    // The wake-up that ended polling may still be pending and would cut the LOGOUT. The worker
    // itself lives on, so the client can connect again.
    shared->wake->drain();
    freeSession(session, true);
  };
  QFuture<WorkerOutcome<void>> running = post<void>(*shared_, std::move(work));
  WorkerOutcome<void> outcome = co_await running;
  (void)outcome;
}

bool ImapClient::isConnected() const { return shared_->connected; }

QSet<QString> ImapClient::capabilities() const {
  // Returns a copy, because the worker replaces the set at the next connect. It is empty before
  // the first connection, and after a disconnect it still shows the last one's capabilities.
  std::lock_guard lock(shared_->mutex);
  return shared_->capabilities;
}

}  // namespace zota
