#include "app/mail/engine/imap_client.h"

#include "app/base/worker.h"
#include "app/mail/engine/mail_client_errors.h"
#include "app/mail/engine/mail_utf7.h"

#include <QCoroFuture>
#include <QMutex>
#include <QPromise>

#include <libetpan/libetpan.h>

#include <condition_variable>
#include <csignal>
#include <pthread.h>
#include <deque>
#include <mutex>
#include <thread>

namespace zota {
namespace imapworker {

// What the worker thread alone touches.
struct Session {
  MailServerSettings settings;
  std::unique_ptr<MailTlsStream> stream;
  mailimap* imap = nullptr;
};

using Job = std::function<void(Session&)>;

struct Shared {
  explicit Shared(MailServerSettings s) : settings(std::move(s)) {}
  const MailServerSettings settings;
  std::shared_ptr<MailWake> wake = std::make_shared<MailWake>();
  std::mutex mutex;
  std::condition_variable wanted;
  std::deque<Job> jobs;
  bool stopping = false;
  std::atomic<bool> connected{false};
  QSet<QString> capabilities;  // under mutex
};

namespace {

void freeSession(Session& session, bool logOut) {
  if (session.imap) {
    if (logOut && session.stream && session.stream->failure() == MailTlsStream::Failure::none) {
      session.stream->setDeadline(std::nullopt);
      session.stream->setInactivityLimit(std::chrono::milliseconds(3000));
      mailimap_logout(session.imap);
    }
    mailimap_free(session.imap);
    session.imap = nullptr;
  }
  session.stream.reset();
}

QByteArray responseCode(const QByteArray& line) {
  const qsizetype open = line.indexOf('[');
  if (open < 0) return {};
  const qsizetype close = line.indexOf(']', open);
  const QByteArray inside = line.mid(open + 1, close < 0 ? -1 : close - open - 1);
  const qsizetype space = inside.indexOf(' ');
  return (space < 0 ? inside : inside.left(space)).toUpper();
}

// A library-level failure as MailClientError: the stream's state first, then the server's answer.
[[noreturn]] void failLibrary(Shared& shared, Session& session, int code, const QString& what) {
  shared.connected = false;
  const MailTlsStream* stream = session.stream.get();
  using Failure = MailTlsStream::Failure;
  if (stream && stream->failure() == Failure::timeout)
    throw MailClientError(what + QStringLiteral(": connection timed out"), MailClientError::Cause::timeout);
  if (stream && stream->failure() != Failure::none)
    throw MailClientError(what + QStringLiteral(": connection closed"), MailClientError::Cause::socket);
  if (stream && stream->sawBye()) throw MailClientError(what + QStringLiteral(": connection closed by the server"));
  if (code == MAILIMAP_ERROR_STREAM)
    throw MailClientError(what + QStringLiteral(": connection closed"), MailClientError::Cause::socket);
  const QByteArray reply = stream ? responseCode(stream->lastLine()) : QByteArray();
  if (code != MAILIMAP_ERROR_PARSE && code != MAILIMAP_ERROR_MEMORY) shared.connected = session.imap != nullptr;
  throw MailClientError(what + QStringLiteral(" refused") +
                        (reply.isEmpty() ? QString() : QStringLiteral(" [") + QString::fromLatin1(reply) + ']'));
}

void connectJob(Shared& shared, Session& session, const MailCredentials& credentials) {
  freeSession(session, true);
  shared.connected = false;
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
  if (result != MAILIMAP_NO_ERROR_NON_AUTHENTICATED && result != MAILIMAP_NO_ERROR_AUTHENTICATED) {
    failLibrary(shared, session, result == MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION ? MAILIMAP_ERROR_STREAM : result,
                QStringLiteral("connect"));
  }
  const QByteArray user = credentials.address.toUtf8();
  const QByteArray password = credentials.password.toUtf8();
  if (result == MAILIMAP_NO_ERROR_NON_AUTHENTICATED) {
    result = mailimap_login(session.imap, user.constData(), password.constData());
    if (result != MAILIMAP_NO_ERROR) {
      const bool broken = session.stream->failure() != MailTlsStream::Failure::none || session.stream->sawBye();
      if (!broken && result == MAILIMAP_ERROR_LOGIN) {
        const QByteArray code = responseCode(session.stream->lastLine());
        shared.connected = false;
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
  for (clistiter* it = clist_begin(data->cap_list); it; it = clist_next(it)) {
    auto* capability = static_cast<struct mailimap_capability*>(clist_content(it));
    if (capability->cap_type == MAILIMAP_CAPABILITY_NAME)
      tokens.insert(QString::fromUtf8(capability->cap_data.cap_name).toUpper());
    else
      tokens.insert(QStringLiteral("AUTH=") + QString::fromUtf8(capability->cap_data.cap_auth_type).toUpper());
  }
  mailimap_capability_data_free(data);
  session.stream->setDeadline(std::nullopt);
  {
    std::lock_guard lock(shared.mutex);
    shared.capabilities = tokens;
  }
  shared.connected = true;
}

void requireSession(Shared& shared, Session& session) {
  if (!session.imap || !shared.connected) throw MailClientError(QStringLiteral("connection closed"));
  shared.wake->drain();
  session.stream->clearFailure();
}

QList<ImapMailbox> listJob(Shared& shared, Session& session) {
  requireSession(shared, session);
  clist* found = nullptr;
  const int result = mailimap_list(session.imap, "", "*", &found);
  if (result != MAILIMAP_NO_ERROR) failLibrary(shared, session, result, QStringLiteral("list"));
  QList<ImapMailbox> mailboxes;
  for (clistiter* it = clist_begin(found); it; it = clist_next(it)) {
    auto* entry = static_cast<mailimap_mailbox_list*>(clist_content(it));
    ImapMailbox mailbox;
    mailbox.path = QByteArray(entry->mb_name);
    mailbox.name = decodeMailboxName(mailbox.path);
    if (const mailimap_mbx_list_flags* flags = entry->mb_flag) {
      if (flags->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG) {
        switch (flags->mbf_sflag) {
          case MAILIMAP_MBX_LIST_SFLAG_NOSELECT: mailbox.flags << QStringLiteral("\\noselect"); break;
          case MAILIMAP_MBX_LIST_SFLAG_MARKED: mailbox.flags << QStringLiteral("\\marked"); break;
          case MAILIMAP_MBX_LIST_SFLAG_UNMARKED: mailbox.flags << QStringLiteral("\\unmarked"); break;
          default: break;
        }
      }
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
  mailimap_list_result_free(found);
  return mailboxes;
}

ImapSelection selectJob(Shared& shared, Session& session, const QByteArray& path) {
  requireSession(shared, session);
  const int result = mailimap_select(session.imap, path.constData());
  if (result != MAILIMAP_NO_ERROR) failLibrary(shared, session, result, QStringLiteral("select"));
  ImapSelection selection;
  if (const mailimap_selection_info* info = session.imap->imap_selection_info) {
    if (info->sel_uidvalidity != 0) selection.uidValidity = info->sel_uidvalidity;
    if (info->sel_uidnext != 0) selection.uidNext = info->sel_uidnext;
    selection.exists = info->sel_exists;
  }
  return selection;
}

void runWorker(std::shared_ptr<Shared> shared) {
  // A write to a socket the server has closed must fail with EPIPE, not end the process; the signal stays
  // pending on this thread alone.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  Session session{shared->settings, nullptr, nullptr};
  for (;;) {
    Job job;
    {
      std::unique_lock lock(shared->mutex);
      shared->wanted.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
      if (shared->jobs.empty()) break;
      job = std::move(shared->jobs.front());
      shared->jobs.pop_front();
    }
    job(session);
  }
  shared->connected = false;
  // The owner is gone; a wake-up it left must not cut the farewell.
  shared->wake->drain();
  freeSession(session, true);
}

template <typename R>
QFuture<WorkerOutcome<R>> post(Shared& shared, std::function<R(Session&)> work) {
  auto promise = std::make_shared<QPromise<WorkerOutcome<R>>>();
  QFuture<WorkerOutcome<R>> future = promise->future();
  promise->start();
  Job job = [promise, work = std::move(work)](Session& session) {
    WorkerOutcome<R> outcome;
    try {
      if constexpr (std::is_void_v<R>) {
        work(session);
        outcome.value.emplace(true);
      } else {
        outcome.value.emplace(work(session));
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    promise->addResult(std::move(outcome));
    promise->finish();
  };
  {
    std::lock_guard lock(shared.mutex);
    shared.jobs.push_back(std::move(job));
  }
  shared.wanted.notify_one();
  return future;
}

}  // namespace
}  // namespace imapworker

using namespace imapworker;

ImapClient::ImapClient(MailServerSettings settings) : shared_(std::make_shared<Shared>(std::move(settings))) {
  std::thread(runWorker, shared_).detach();
}

ImapClient::~ImapClient() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wanted.notify_one();
  // Ends a command stalled on the network at once; the worker then frees the connection by itself.
  shared_->wake->wake();
}

QCoro::Task<void> ImapClient::connect(MailCredentials credentials) {
  std::shared_ptr<Shared> shared = shared_;
  std::function<void(Session&)> work = [shared, credentials](Session& session) {
    connectJob(*shared, session, credentials);
  };
  QFuture<WorkerOutcome<void>> running = post<void>(*shared_, std::move(work));
  WorkerOutcome<void> outcome = co_await running;
  takeOutcome(std::move(outcome));
}

QCoro::Task<QList<ImapMailbox>> ImapClient::list() {
  std::shared_ptr<Shared> shared = shared_;
  std::function<QList<ImapMailbox>(Session&)> work = [shared](Session& session) {
    return listJob(*shared, session);
  };
  QFuture<WorkerOutcome<QList<ImapMailbox>>> running = post<QList<ImapMailbox>>(*shared_, std::move(work));
  WorkerOutcome<QList<ImapMailbox>> outcome = co_await running;
  co_return takeOutcome(std::move(outcome));
}

QCoro::Task<ImapSelection> ImapClient::select(QByteArray path) {
  std::shared_ptr<Shared> shared = shared_;
  std::function<ImapSelection(Session&)> work = [shared, path](Session& session) {
    return selectJob(*shared, session, path);
  };
  QFuture<WorkerOutcome<ImapSelection>> running = post<ImapSelection>(*shared_, std::move(work));
  WorkerOutcome<ImapSelection> outcome = co_await running;
  co_return takeOutcome(std::move(outcome));
}

QCoro::Task<void> ImapClient::disconnect() {
  std::shared_ptr<Shared> shared = shared_;
  shared->connected = false;
  std::function<void(Session&)> work = [shared](Session& session) {
    shared->wake->drain();
    freeSession(session, true);
  };
  QFuture<WorkerOutcome<void>> running = post<void>(*shared_, std::move(work));
  WorkerOutcome<void> outcome = co_await running;
  (void)outcome;
}

bool ImapClient::isConnected() const { return shared_->connected; }

QSet<QString> ImapClient::capabilities() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->capabilities;
}

}  // namespace zota
