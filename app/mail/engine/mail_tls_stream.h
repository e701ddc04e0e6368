// The one way a mail connection reaches its server: TCP, then OpenSSL with the peer's certificate and host
// name verified (SNI, TLS 1.2 at least), before a single protocol byte. The verified connection is handed
// to libetpan as a stream of our own driver, so libetpan's own TLS (which verifies nothing here) is never
// used and its global network delay plays no part.
//
// Every wait polls the socket together with a wake-up descriptor, so an owner on another thread can end a
// stall at once. Limits: an absolute deadline (the connection set-up shares one) and an inactivity limit
// per wait; either one shuts the socket and the wait fails as a time-out. IMAP and SMTP use it alike.
// A stream lives on one worker thread; only wake() may be called from elsewhere (through MailWake).
// Streams share OpenSSL client contexts per set of trusted authorities (what is trusted, never a session).
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct _mailstream;
struct ssl_st;
struct ssl_ctx_st;

namespace zota {

// A self-pipe an owner writes to end the worker's current wait.
class MailWake {
 public:
  MailWake();
  ~MailWake();
  MailWake(const MailWake&) = delete;
  MailWake& operator=(const MailWake&) = delete;
  void wake();
  // Reads every pending wake-up; true when there was one.
  bool drain();
  int fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

struct MailTlsEndpoint {
  QString host;  // a host name or an IP address; the certificate must name it
  quint16 port = 0;
  QByteArray extraCaPem;  // authorities trusted beside OpenSSL's default store (tests)
  std::optional<QString> extraCaFile;  // absent: the build's extra authority file (ZOTA_EXTRA_CA_FILE)
};

// Sees every line sent, with the tag removed and LOGIN's arguments masked.
using MailCommandRecorder = std::function<void(const QString&)>;

class MailTlsStream {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Failure { none, socket, timeout, closed, interrupted };

  // Connects and completes a verified handshake by `deadline`. NetworkError when the server cannot be
  // reached or the handshake is cut, TimeoutError past the deadline or on a wake-up, MailClientError
  // "certificate ..." when the peer's certificate or name is refused.
  static std::unique_ptr<MailTlsStream> open(const MailTlsEndpoint& endpoint, std::shared_ptr<MailWake> wake,
                                             Clock::time_point deadline);
  ~MailTlsStream();
  MailTlsStream(const MailTlsStream&) = delete;
  MailTlsStream& operator=(const MailTlsStream&) = delete;

  // A libetpan stream over this one. libetpan frees only its wrapper; this stream must outlive it.
  static _mailstream* wrap(MailTlsStream& stream);

  void setDeadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
  void setInactivityLimit(std::chrono::milliseconds limit) { inactivity_ = limit; }
  void setRecorder(MailCommandRecorder recorder) { recorder_ = std::move(recorder); }

  // Why the last read or write failed; reset by clearFailure.
  Failure failure() const { return failure_; }
  void clearFailure() { failure_ = Failure::none; }
  // The last complete line received (without CRLF), and whether an untagged BYE was seen.
  const QByteArray& lastLine() const { return lastLine_; }
  bool sawBye() const { return sawBye_; }

  // Waits up to `limit` for bytes to read, bytes already decrypted and waiting first.
  enum class Readiness { data, timeout, interrupted, failed };
  Readiness waitReadable(std::chrono::milliseconds limit, std::size_t bufferedInStream);

  ssize_t read(void* buffer, std::size_t size);
  ssize_t write(const void* buffer, std::size_t size);
  void shutdownSocket();
  int fd() const { return fd_; }

 private:
  MailTlsStream() = default;
  bool waitFor(short events);
  void noteReceived(const char* data, std::size_t size);
  void noteSent(const char* data, std::size_t size);

  int fd_ = -1;
  ::ssl_st* ssl_ = nullptr;
  ::ssl_ctx_st* context_ = nullptr;
  std::shared_ptr<MailWake> wake_;
  std::optional<Clock::time_point> deadline_;
  std::chrono::milliseconds inactivity_{60'000};
  Failure failure_ = Failure::none;
  MailCommandRecorder recorder_;
  QByteArray partialIn_;
  QByteArray lastLine_;
  bool sawBye_ = false;
  QByteArray partialOut_;
  bool maskingLogin_ = false;
};

}  // namespace zota
