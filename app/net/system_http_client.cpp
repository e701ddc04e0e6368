#include "app/net/system_http_client.h"

#include "app/base/async_latch.h"
#include "app/base/url_origin.h"
#include "app/net/extra_certificate_authority.h"
#include "app/net/http_error.h"
#include "app/net/http_exchange.h"
#include "app/net/http_response.h"
#include "app/net/network_start_gate.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>

#include <algorithm>

namespace zota {

namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Qt buffers at most this much unread body per response; the network waits while it is full.
constexpr qint64 readBufferBytes = qint64(1) << 20;

// Cookies belong to the clients' own jars; Qt's jar never stores or sends any.
class RefusingCookieJar final : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::QNetworkCookieJar;
  QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
  bool insertCookie(const QNetworkCookie&) override { return false; }
  bool updateCookie(const QNetworkCookie&) override { return false; }
};

// GET and HEAD follow every redirect status; POST follows only 303 (as GET); other methods none.
bool followsRedirect(const QByteArray& method, int status) {
  if (method == "GET" || method == "HEAD") return isRedirectStatus(status);
  if (method == "POST") return status == 303;
  return false;
}

QString hostKeyOf(const QUrl& url) {
  return url.scheme() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
         QString::number(effectiveUrlPort(url));
}

void requireSendable(const HttpRequest& request) {
  const QString scheme = request.url.scheme();
  if (!request.url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
      request.url.host().isEmpty())
    throw HttpError(HttpError::Kind::invalidRequest, QStringLiteral("Invalid request URL"));
  if (request.method.isEmpty() || request.method.contains(' '))
    throw HttpError(HttpError::Kind::invalidRequest, QStringLiteral("Invalid request method"));
}

std::optional<milliseconds> remaining(const std::optional<Steady::time_point>& deadline) {
  if (!deadline) return std::nullopt;
  return std::chrono::duration_cast<milliseconds>(*deadline - Steady::now());
}

}  // namespace

struct SystemHttpClient::SlotWaiter {
  detail::AsyncLatch latch;
  int managerIndex = 0;
  bool closed = false;
};

struct SystemHttpClient::Deadlines {
  std::optional<Steady::time_point> head;
  std::optional<Steady::time_point> total;
};

SystemHttpClient::SystemHttpClient(std::optional<QSslConfiguration> tlsContext, int maxConnectionsPerHost)
    : maxConnectionsPerHost_(maxConnectionsPerHost) {
  if (maxConnectionsPerHost < minimumConnectionsPerHost || maxConnectionsPerHost > maximumConnectionsPerHost)
    throw RangeError(QStringLiteral("maxConnectionsPerHost"), maxConnectionsPerHost, minimumConnectionsPerHost,
                     maximumConnectionsPerHost);
  // The default configuration loads the TLS back end and the system certificates: that waits for the
  // first request, which network_start_gate.h keeps after the first frame.
  tlsContext_ = std::move(tlsContext);
  const int managerCount = (maxConnectionsPerHost + connectionsPerManager - 1) / connectionsPerManager;
  managers_.assign(std::size_t(managerCount), nullptr);
}

SystemHttpClient::~SystemHttpClient() {
  close();
  for (QNetworkAccessManager* manager : managers_) delete manager;
}

QNetworkAccessManager* SystemHttpClient::manager(int index) {
  QNetworkAccessManager*& slot = managers_[std::size_t(index)];
  if (!slot) {
    slot = new QNetworkAccessManager;
    slot->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    slot->setCookieJar(new RefusingCookieJar(slot));
    slot->setStrictTransportSecurityEnabled(false);
    slot->setTransferTimeout(0);
    slot->setAutoDeleteReplies(false);
  }
  return slot;
}

const QSslConfiguration& SystemHttpClient::tlsConfiguration() const {
  if (!tlsConfiguration_) {
    noteTlsConfigurationLoaded();
    if (!tlsContext_) installExtraCertificateAuthority();
    tlsConfiguration_ = tlsContext_ ? *tlsContext_ : QSslConfiguration::defaultConfiguration();
    // Whatever configuration comes in, the peer is verified.
    tlsConfiguration_->setPeerVerifyMode(QSslSocket::VerifyPeer);
  }
  return *tlsConfiguration_;
}

QNetworkRequest SystemHttpClient::buildRequest(const HttpRequest& request) const {
  QNetworkRequest built(request.url);
  built.setSslConfiguration(tlsConfiguration());
  built.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  built.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  built.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  built.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  built.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  built.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  const qint64 idleSeconds = std::max<qint64>(1, (idleTimeout_.count() + 999) / 1000);
  built.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, int(idleSeconds));
  built.setTransferTimeout(0);

  // Repeated names are sent as one comma-joined field (Qt keeps one value per name).
  QList<QByteArray> names;
  for (const auto& [name, value] : request.headers) {
    const QByteArray lower = name.toLower();
    if (!names.contains(lower)) names.append(lower);
  }
  for (const QByteArray& lower : names) {
    QByteArray joined;
    QByteArray spelled;
    for (const auto& [name, value] : request.headers) {
      if (name.toLower() != lower) continue;
      if (spelled.isEmpty()) spelled = name;
      joined = joined.isEmpty() ? value : joined + ", " + value;
    }
    built.setRawHeader(spelled, joined);
  }
  if (!userAgent_.isEmpty() && !hasHttpHeader(request.headers, "user-agent"))
    built.setRawHeader("User-Agent", userAgent_);
  return built;
}

int SystemHttpClient::takeManagerFor(HostState& host) {
  // The lowest-numbered manager with a free connection, so sequential requests reuse kept-alive ones.
  int best = -1;
  for (int index = 0; index < int(host.inFlightPerManager.size()); ++index) {
    if (host.inFlightPerManager[std::size_t(index)] >= connectionsPerManager) continue;
    if (best < 0 || host.inFlightPerManager[std::size_t(index)] < host.inFlightPerManager[std::size_t(best)])
      best = index;
  }
  if (best < 0) best = 0;  // unreachable: inFlight < limit <= 6 * managers
  ++host.inFlightPerManager[std::size_t(best)];
  ++host.inFlight;
  return best;
}

QCoro::Task<int> SystemHttpClient::acquireSlot(const QString& hostKey) {
  auto waiter = std::make_shared<SlotWaiter>();
  {
    HostState& host = hosts_[hostKey];
    if (host.inFlightPerManager.empty()) host.inFlightPerManager.assign(managers_.size(), 0);
    if (host.inFlight < maxConnectionsPerHost_) co_return takeManagerFor(host);
    host.waiters.push_back(waiter);
  }
  co_await waiter->latch.wait();
  if (waiter->closed) throw HttpError(HttpError::Kind::closed, QStringLiteral("HTTP client closed"));
  co_return waiter->managerIndex;
}

void SystemHttpClient::releaseSlot(const QString& hostKey, int managerIndex) {
  auto it = hosts_.find(hostKey);
  if (it == hosts_.end()) return;
  HostState& host = it.value();
  --host.inFlightPerManager[std::size_t(managerIndex)];
  --host.inFlight;
  if (!closed_ && !host.waiters.empty()) {
    std::shared_ptr<SlotWaiter> next = host.waiters.front();
    host.waiters.pop_front();
    next->managerIndex = takeManagerFor(host);
    next->latch.open();
  } else if (host.inFlight == 0 && host.waiters.empty()) {
    hosts_.erase(it);
  }
}

int SystemHttpClient::activeRequestCount(const QUrl& url) const {
  auto it = hosts_.constFind(hostKeyOf(url));
  if (it == hosts_.constEnd()) return 0;
  return it->inFlight + int(it->waiters.size());
}

QCoro::Task<std::unique_ptr<detail::HttpExchange>> SystemHttpClient::openHop(const HttpRequest& request,
                                                                             const Deadlines& deadlines) {
  const QString hostKey = hostKeyOf(request.url);
  const int managerIndex = co_await acquireSlot(hostKey);
  std::weak_ptr<SystemHttpClient> weak = weak_from_this();
  auto release = [weak, hostKey, managerIndex] {
    if (auto client = weak.lock()) client->releaseSlot(hostKey, managerIndex);
  };
  if (closed_) {
    release();
    throw HttpError(HttpError::Kind::closed, QStringLiteral("HTTP client closed"));
  }

  detail::HttpExchange::Timeouts timeouts;
  timeouts.connect = connectionTimeout_;
  timeouts.head = remaining(deadlines.head);
  timeouts.total = remaining(deadlines.total);
  timeouts.headStep = request.headStepTimeout;
  timeouts.bodyStep = request.bodyStepTimeout;
  timeouts.sendStall = request.sendStallTimeout;
  timeouts.headAfterSent = request.headAfterSentTimeout;
  if ((timeouts.head && timeouts.head->count() <= 0) || (timeouts.total && timeouts.total->count() <= 0)) {
    release();
    const bool total = timeouts.total && timeouts.total->count() <= 0;
    throw HttpError(total ? HttpError::Kind::totalTimeout : HttpError::Kind::headTimeout,
                    total ? QStringLiteral("Request took too long")
                          : QStringLiteral("No response within the time limit"));
  }

  QNetworkAccessManager* network = manager(managerIndex);
  const QNetworkRequest built = buildRequest(request);
  QNetworkReply* reply = nullptr;
  if (request.multipart) reply = network->sendCustomRequest(built, request.method, request.multipart.get());
  else if (request.method == "GET" && request.body.isEmpty()) reply = network->get(built);
  else if (request.method == "HEAD") reply = network->head(built);
  else if (request.method == "POST") reply = network->post(built, request.body);
  else if (request.method == "PUT") reply = network->put(built, request.body);
  else reply = network->sendCustomRequest(built, request.method, request.body);
  reply->setReadBufferSize(readBufferBytes);

  auto exchange = std::make_unique<detail::HttpExchange>(reply, std::move(release), timeouts);
  if (request.multipart) exchange->keepAlive(request.multipart);
  std::erase_if(exchanges_, [](const QPointer<detail::HttpExchange>& entry) { return entry.isNull(); });
  exchanges_.emplace_back(exchange.get());
  co_await exchange->waitForHead();
  co_return exchange;
}

QCoro::Task<std::unique_ptr<HttpResponse>> SystemHttpClient::send(HttpRequest request) {
  auto self = shared_from_this();  // requests in flight keep the client alive
  if (closed_) throw HttpError(HttpError::Kind::closed, QStringLiteral("HTTP client closed"));
  requireSendable(request);
  if (isNetworkHeldForFirstFrame()) {
    co_await awaitNetworkStart();
    if (closed_) throw HttpError(HttpError::Kind::closed, QStringLiteral("HTTP client closed"));
  }

  const Steady::time_point start = Steady::now();
  Deadlines deadlines;
  if (request.headTimeout) deadlines.head = start + *request.headTimeout;
  if (request.totalTimeout) deadlines.total = start + *request.totalTimeout;

  int redirects = 0;
  for (;;) {
    std::unique_ptr<detail::HttpExchange> exchange = co_await openHop(request, deadlines);
    const int status = exchange->statusCode();
    const QByteArray location = httpHeaderValue(exchange->headers(), "location");
    const bool follow = request.followRedirects && !request.multipart && followsRedirect(request.method, status) &&
                        !location.isEmpty();
    if (!follow) co_return std::make_unique<HttpResponse>(std::move(exchange), redirects);

    if (redirects >= request.maxRedirects)
      throw HttpError(HttpError::Kind::redirect, QStringLiteral("Too many redirects"));
    const QUrl next = request.url.resolved(QUrl::fromEncoded(location.trimmed(), QUrl::TolerantMode));
    const QString scheme = next.scheme();
    if (!next.isValid() || next.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
      throw HttpError(HttpError::Kind::redirect, QStringLiteral("Invalid redirect target"));
    if (request.url.scheme() == QLatin1String("https") && scheme == QLatin1String("http"))
      throw HttpError(HttpError::Kind::redirect, QStringLiteral("Redirect from https to http refused"));

    exchange.reset();  // frees the slot before the next hop queues for one
    if (status == 303 && request.method != "HEAD") {
      request.method = "GET";
      request.body.clear();
      request.removeHeader("content-type");
      request.removeHeader("content-length");
    }
    // Credentials never follow a redirect to another origin.
    if (!isSameUrlOrigin(request.url, next)) {
      for (const char* name : {"authorization", "cookie", "cookie2", "www-authenticate"}) request.removeHeader(name);
    }
    request.url = next;
    ++redirects;
  }
}

void SystemHttpClient::close() {
  if (closed_) return;
  closed_ = true;
  for (HostState& host : hosts_) {
    for (const std::shared_ptr<SlotWaiter>& waiter : host.waiters) {
      waiter->closed = true;
      waiter->latch.open();
    }
    host.waiters.clear();
  }
  const auto exchanges = exchanges_;
  for (const QPointer<detail::HttpExchange>& exchange : exchanges)
    if (exchange) exchange->fail(HttpError::Kind::closed, QStringLiteral("HTTP client closed"));
  for (QNetworkAccessManager* manager : managers_)
    if (manager) manager->clearConnectionCache();
}

std::shared_ptr<SystemHttpClient> newSystemHttpClient(std::optional<QSslConfiguration> tlsContext,
                                                      int maxConnectionsPerHost) {
  return std::make_shared<SystemHttpClient>(std::move(tlsContext), maxConnectionsPerHost);
}

}  // namespace zota
