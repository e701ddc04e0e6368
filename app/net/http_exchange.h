// One hop of a request on a QNetworkReply: the connection, head and total timers, the body as it
// arrives, and the first failure. Internal to the HTTP client; HttpResponse is its public face.
//
// Owned by exactly one coroutine or HttpResponse at a time; only that owner awaits it, so it is never
// destroyed while suspended on. The host slot it holds is released once: when the reply finishes, fails
// or is destroyed. UI thread only.
#pragma once

#include "app/net/http_error.h"
#include "app/net/http_request.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QTimer>

#include <array>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace zota::detail {

class HttpExchange : public QObject {
 public:
  struct Timeouts {
    std::chrono::milliseconds connect{12000};
    std::optional<std::chrono::milliseconds> head;   // remaining head budget
    std::optional<std::chrono::milliseconds> total;  // remaining total budget
    // Per step of this hop: sending and the head's wait from the connection on, the body's from the head.
    std::optional<std::chrono::milliseconds> headStep;
    std::optional<std::chrono::milliseconds> bodyStep;
    // While the request body is sent: the longest pause between two pieces, then the wait for the head.
    std::optional<std::chrono::milliseconds> sendStall;
    std::optional<std::chrono::milliseconds> headAfterSent;
  };

  HttpExchange(QNetworkReply* reply, std::function<void()> release, const Timeouts& timeouts);
  ~HttpExchange() override;
  // Something the request reads from while it is sent (a streamed body), held until the exchange ends.
  void keepAlive(std::shared_ptr<void> owned) { keptAlive_ = std::move(owned); }

  // Completes when the response head is in; raises the failure otherwise.
  QCoro::Task<void> waitForHead();
  // The next piece of the body as it arrived, none at its end; raises the failure.
  QCoro::Task<std::optional<QByteArray>> readChunk();
  // The first failure wins; the reply is aborted and any waiter wakes.
  void fail(HttpError::Kind kind, const QString& text);
  void setChunkTimeout(std::optional<std::chrono::milliseconds> timeout) { chunkTimeout_ = timeout; }

  int statusCode() const { return statusCode_; }
  const QByteArray& reasonPhrase() const { return reasonPhrase_; }
  const HttpHeaders& headers() const { return headers_; }
  QUrl url() const { return url_; }
  bool isFinished() const { return finished_; }
  bool hasFailed() const { return failure_.has_value(); }

 private:
  std::shared_ptr<void> keptAlive_;
  struct Wait {
    HttpExchange& exchange;
    bool await_ready() const noexcept { return exchange.wakePending_; }
    void await_suspend(std::coroutine_handle<> handle) { exchange.waiter_ = handle; }
    void await_resume() noexcept { exchange.wakePending_ = false; }
  };
  Wait nextEvent() { return Wait{*this}; }
  void wake();

  void markConnected();
  void noteSent(qint64 sent, qint64 total);
  void takeHead();
  void onFinished();
  void releaseSlot();
  std::optional<HttpError> transportFailure() const;

  QPointer<QNetworkReply> reply_;
  std::function<void()> releaseSlot_;
  QUrl url_;
  QTimer connectTimer_;
  QTimer headTimer_;
  QTimer totalTimer_;
  QTimer chunkTimer_;
  QTimer headStepTimer_;
  QTimer bodyStepTimer_;
  QTimer sendStallTimer_;
  QTimer headAfterSentTimer_;
  std::optional<std::chrono::milliseconds> chunkTimeout_;
  std::optional<std::chrono::milliseconds> headStep_;
  std::optional<std::chrono::milliseconds> bodyStep_;
  std::optional<std::chrono::milliseconds> sendStall_;
  std::optional<std::chrono::milliseconds> headAfterSent_;
  std::array<QTimer*, 8> timers() {
    return {&connectTimer_,   &headTimer_,     &totalTimer_,      &chunkTimer_,
            &headStepTimer_,  &bodyStepTimer_, &sendStallTimer_,  &headAfterSentTimer_};
  }

  bool startedConnecting_ = false;
  bool encrypted_ = false;
  bool connected_ = false;
  bool headReady_ = false;
  bool bodySent_ = false;
  bool finished_ = false;
  int statusCode_ = 0;
  QByteArray reasonPhrase_;
  HttpHeaders headers_;
  QList<QSslError> sslErrors_;
  std::optional<HttpError> failure_;

  std::coroutine_handle<> waiter_;
  bool wakePending_ = false;
};

}  // namespace zota::detail
