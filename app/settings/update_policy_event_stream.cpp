/*
 * Keeps one streaming connection open while enabled, splits what arrives into lines and passes
 * each non-negative revision from a "data: " line to the callback. When a connection ends for
 * whatever reason, it is closed and, if the stream is still enabled, replaced after 30 seconds.
 * The coroutines run detached, so they check their QPointer before using the object again.
 * `current_` tells a connection whether it is still the wanted one, and `reconnectTicket_` does
 * the same for a pending wait.
 */
#include "app/settings/update_policy_event_stream.h"

#include "app/base/errors.h"
#include "app/base/json_helpers.h"

#include <QPointer>

namespace zota {
namespace {

using namespace std::chrono_literals;

constexpr qsizetype kLineLimit = 1024;

}  // namespace

UpdatePolicyEventStream::UpdatePolicyEventStream(QUrl eventsUrl, RevisionCallback onRevision, ClientFactory newClient,
                                                 Sleeper& sleeper, QObject* parent)
    : QObject(parent),
      eventsUrl_(std::move(eventsUrl)),
      onRevision_(std::move(onRevision)),
      newClient_(newClient ? std::move(newClient) : ClientFactory([] { return createHttpClient(); })),
      sleeper_(sleeper) {}

UpdatePolicyEventStream::~UpdatePolicyEventStream() {
  if (current_) current_->close();
}

void UpdatePolicyEventStream::setEventStreamEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) {
    runUpdateEventConnection(this);
    return;
  }
  reconnectTicket_ = 0;
  // Empties `current_` before closing, so the connection's coroutine finds itself replaced when it
  // resumes and schedules no reconnect.
  if (const std::shared_ptr<HttpClient> client = std::exchange(current_, nullptr)) client->close();
}

void UpdatePolicyEventStream::scheduleReconnect() {
  reconnectTicket_ = ++nextTicket_;
  waitThenReconnect(this, &sleeper_, reconnectTicket_);
}

QCoro::Task<void> UpdatePolicyEventStream::waitThenReconnect(QPointer<UpdatePolicyEventStream> self, Sleeper* sleeper,
                                                             quint64 ticket) {
  co_await sleeper->sleepFor(30s);
  // Switching off and on again within the 30 seconds clears the ticket and connects at once, so
  // the old wait must end here without opening a second connection.
  if (!self || self->reconnectTicket_ != ticket) co_return;
  self->reconnectTicket_ = 0;
  if (self->enabled_ && !self->current_) runUpdateEventConnection(self);
}

// Returns false only for bad UTF-8 or JSON, which ends the connection. Other lines, objects
// without a revision and negative revisions are skipped.
bool UpdatePolicyEventStream::handleLine(const QByteArray& line) {
  try {
    const QString text = qStringOf(line.toStdString());
    if (!text.startsWith(QStringLiteral("data: "))) return true;
    const Json event = parseJson(text.mid(6).toUtf8());
    if (!event.is_object()) return true;
    const auto revision = event.find("revision");
    if (revision == event.end()) return true;
    const std::optional<qint64> number = jsonInt64(*revision);
    if (number && *number >= 0 && onRevision_) onRevision_(*number);
    return true;
  } catch (const FormatError&) {
    // Bad UTF-8 or text that is not JSON.
    return false;
  }
}

QCoro::Task<void> UpdatePolicyEventStream::runUpdateEventConnection(QPointer<UpdatePolicyEventStream> self) {
  if (!self || !self->enabled_) co_return;
  const std::shared_ptr<HttpClient> client = self->newClient_();
  self->current_ = client;
  const QUrl url = self->eventsUrl_;
  try {
    HttpRequest request(QByteArrayLiteral("GET"), url);
    request.followRedirects = false;
    request.headTimeout = 20s;
    std::unique_ptr<HttpResponse> response = co_await client->send(std::move(request));
    const bool usable = response->statusCode() == 200 && response->url() == url;
    if (!usable) response->abort();  // "Event connection unavailable"
    if (usable) response->setChunkTimeout(45s);
    QByteArray pending;
    bool open = usable;
    while (open) {
      std::optional<QByteArray> chunk = co_await response->readChunk();
      if (!self || !self->enabled_ || self->current_ != client) break;
      if (!chunk) break;
      pending += *chunk;
      qsizetype start = 0;
      while (open) {
        const qsizetype end = pending.indexOf('\n', start);
        if (end < 0) break;
        if (end - start > kLineLimit) {
          open = false;  // "Event too large"
          break;
        }
        open = self->handleLine(pending.mid(start, end - start));
        // The callback may have disabled the stream.
        if (!self || !self->enabled_ || self->current_ != client) open = false;
        start = end + 1;
      }
      pending.remove(0, start);
      // What is left has no newline yet. Without this check a line that never ends would grow the
      // buffer without bound.
      if (pending.size() > kLineLimit) open = false;
    }
  } catch (const std::exception&) {
    // Time-outs, network failures and a closed client all end the connection alike.
  }
  client->close();
  // Only the connection still in `current_` may clear it and reconnect.
  if (!self || self->current_ != client) co_return;
  self->current_.reset();
  if (self->enabled_) self->scheduleReconnect();
}

}  // namespace zota

#include "moc_update_policy_event_stream.cpp"
