#include "app/net/http_exchange.h"

#include <QMetaObject>
#include <QNetworkRequest>

#include <algorithm>
#include <limits>

namespace zota::detail {

namespace {

int timerMilliseconds(std::chrono::milliseconds value) {
  return int(std::clamp<qint64>(value.count(), 0, std::numeric_limits<int>::max()));
}

// Errors that only restate an HTTP status (4xx/5xx): the response itself is what the caller wants. Qt
// reports 400 as ProtocolInvalidOperationError, among its protocol errors.
bool isStatusError(QNetworkReply::NetworkError error) {
  const int code = int(error);
  return (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
         error == QNetworkReply::ProtocolInvalidOperationError;
}

}  // namespace

HttpExchange::HttpExchange(QNetworkReply* reply, std::function<void()> release, const Timeouts& timeouts)
    : reply_(reply),
      releaseSlot_(std::move(release)),
      url_(reply->url()),
      headStep_(timeouts.headStep),
      bodyStep_(timeouts.bodyStep),
      sendStall_(timeouts.sendStall),
      headAfterSent_(timeouts.headAfterSent) {
  for (QTimer* timer : timers()) timer->setSingleShot(true);

  connect(&connectTimer_, &QTimer::timeout, this,
          [this] { fail(HttpError::Kind::connectTimeout, QStringLiteral("Connection timed out")); });
  connect(&headTimer_, &QTimer::timeout, this,
          [this] { fail(HttpError::Kind::headTimeout, QStringLiteral("No response within the time limit")); });
  connect(&totalTimer_, &QTimer::timeout, this,
          [this] { fail(HttpError::Kind::totalTimeout, QStringLiteral("Request took too long")); });
  connect(&chunkTimer_, &QTimer::timeout, this,
          [this] { fail(HttpError::Kind::chunkTimeout, QStringLiteral("Response body stalled")); });
  connect(&headStepTimer_, &QTimer::timeout, this,
          [this] { fail(HttpError::Kind::headTimeout, QStringLiteral("No response within the time limit")); });
  connect(&bodyStepTimer_, &QTimer::timeout, this,
          [this] { fail(HttpError::Kind::totalTimeout, QStringLiteral("Request took too long")); });
  connect(&sendStallTimer_, &QTimer::timeout, this,
          [this] { fail(HttpError::Kind::chunkTimeout, QStringLiteral("Request body stalled")); });
  connect(&headAfterSentTimer_, &QTimer::timeout, this,
          [this] { fail(HttpError::Kind::headTimeout, QStringLiteral("No response within the time limit")); });

  connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] { startedConnecting_ = true; });
  connect(reply, &QNetworkReply::encrypted, this, [this] {
    encrypted_ = true;
    markConnected();
  });
  connect(reply, &QNetworkReply::requestSent, this, &HttpExchange::markConnected);
  connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
    markConnected();
    noteSent(sent, total);
  });
  connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) { sslErrors_ += errors; });
  connect(reply, &QNetworkReply::metaDataChanged, this, &HttpExchange::takeHead);
  connect(reply, &QNetworkReply::readyRead, this, [this] {
    takeHead();
    chunkTimer_.stop();
    wake();
  });
  connect(reply, &QNetworkReply::finished, this, &HttpExchange::onFinished);
  // The manager went away (its client was destroyed): the reply is half-destroyed, so touch it no more.
  connect(reply, &QObject::destroyed, this, [this] {
    reply_.clear();
    for (QTimer* timer : timers()) timer->stop();
    if (!finished_ && !failure_) failure_.emplace(HttpError::Kind::closed, QStringLiteral("HTTP client closed"));
    finished_ = true;
    releaseSlot();
    wake();
  });

  connectTimer_.start(timerMilliseconds(timeouts.connect));
  if (timeouts.head) headTimer_.start(timerMilliseconds(*timeouts.head));
  if (timeouts.total) totalTimer_.start(timerMilliseconds(*timeouts.total));
}

HttpExchange::~HttpExchange() {
  if (reply_) {
    reply_->disconnect(this);
    if (!reply_->isFinished()) reply_->abort();
    reply_->deleteLater();
  }
  releaseSlot();
}

void HttpExchange::releaseSlot() {
  if (auto release = std::exchange(releaseSlot_, nullptr)) release();
}

void HttpExchange::wake() {
  wakePending_ = true;
  if (auto handle = std::exchange(waiter_, nullptr)) {
    // Resume from the event loop, never inside a QNetworkReply signal emission.
    QMetaObject::invokeMethod(this, [handle] { handle.resume(); }, Qt::QueuedConnection);
  }
}

void HttpExchange::markConnected() {
  if (connected_) return;
  connected_ = true;
  connectTimer_.stop();
  if (headStep_ && !headReady_) headStepTimer_.start(timerMilliseconds(*headStep_));
  if (sendStall_ && !headReady_ && !bodySent_) sendStallTimer_.start(timerMilliseconds(*sendStall_));
}

void HttpExchange::noteSent(qint64 sent, qint64 total) {
  if (headReady_ || bodySent_ || finished_) return;
  if (total > 0 && sent >= total) {
    bodySent_ = true;
    sendStallTimer_.stop();
    if (headAfterSent_) headAfterSentTimer_.start(timerMilliseconds(*headAfterSent_));
  } else if (sendStall_) {
    sendStallTimer_.start(timerMilliseconds(*sendStall_));
  }
}

void HttpExchange::takeHead() {
  if (headReady_ || !reply_) return;
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return;
  markConnected();
  headReady_ = true;
  headTimer_.stop();
  headStepTimer_.stop();
  sendStallTimer_.stop();
  headAfterSentTimer_.stop();
  if (bodyStep_ && !finished_) bodyStepTimer_.start(timerMilliseconds(*bodyStep_));
  statusCode_ = status.toInt();
  reasonPhrase_ = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
  for (const auto& pair : reply_->rawHeaderPairs()) headers_.append(pair);
  wake();
}

std::optional<HttpError> HttpExchange::transportFailure() const {
  const QNetworkReply::NetworkError error = reply_->error();
  if (error == QNetworkReply::NoError) return std::nullopt;
  if (headReady_ && isStatusError(error)) return std::nullopt;
  const QString message = reply_->errorString();
  if (error == QNetworkReply::SslHandshakeFailedError) {
    QString details = message;
    for (const QSslError& ssl : sslErrors_) details += QStringLiteral("; ") + ssl.errorString();
    const auto kind = sslErrors_.isEmpty() ? TlsFailure::Kind::handshake : TlsFailure::Kind::certificate;
    return HttpError(HttpError::Kind::tls, QStringLiteral("TLS failure: ") + details, TlsFailure{kind, details, {}});
  }
  // A TLS connection that was cut before the handshake completed.
  const bool handshakeCut = url_.scheme() == QLatin1String("https") && startedConnecting_ && !encrypted_ &&
                            (error == QNetworkReply::RemoteHostClosedError ||
                             error == QNetworkReply::UnknownNetworkError);
  if (handshakeCut) {
    return HttpError(HttpError::Kind::tls, QStringLiteral("TLS failure: connection terminated during handshake"),
                     TlsFailure{TlsFailure::Kind::handshake,
                                QStringLiteral("connection terminated during handshake"), message});
  }
  return HttpError(HttpError::Kind::network, QStringLiteral("Network failure: ") + message);
}

void HttpExchange::onFinished() {
  if (finished_) return;
  finished_ = true;
  for (QTimer* timer : {&connectTimer_, &headTimer_, &chunkTimer_, &headStepTimer_, &sendStallTimer_, &headAfterSentTimer_})
    timer->stop();
  if (!failure_ && reply_) {
    takeHead();
    failure_ = transportFailure();
    if (!failure_ && !headReady_)
      failure_.emplace(HttpError::Kind::network, QStringLiteral("Network failure: no response"));
  }
  // Everything has arrived: what is left to read is in the reply's buffer.
  totalTimer_.stop();
  bodyStepTimer_.stop();
  releaseSlot();
  wake();
}

void HttpExchange::fail(HttpError::Kind kind, const QString& text) {
  if (failure_) return;
  failure_.emplace(kind, text);
  for (QTimer* timer : timers()) timer->stop();
  if (reply_ && !reply_->isFinished()) reply_->abort();  // emits finished at once
  wake();
}

QCoro::Task<void> HttpExchange::waitForHead() {
  while (!headReady_ && !failure_ && !finished_) co_await nextEvent();
  // A head that arrived counts even when the connection broke right after it: the failure then comes
  // with the body, so the caller still sees the status and the declared length of what was cut short.
  if (headReady_) co_return;
  if (failure_) throw HttpError(*failure_);
  if (!headReady_) throw HttpError(HttpError::Kind::network, QStringLiteral("Network failure: no response"));
}

QCoro::Task<std::optional<QByteArray>> HttpExchange::readChunk() {
  for (;;) {
    if (failure_) throw HttpError(*failure_);
    if (reply_ && reply_->bytesAvailable() > 0) co_return reply_->readAll();
    if (finished_ || !reply_) {
      totalTimer_.stop();
      co_return std::nullopt;
    }
    if (chunkTimeout_) chunkTimer_.start(timerMilliseconds(*chunkTimeout_));
    co_await nextEvent();
    chunkTimer_.stop();
  }
}

}  // namespace zota::detail
