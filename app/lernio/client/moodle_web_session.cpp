// The cookie web session of MoodleClient: the web-login chain, the session check, the form login and the
// web requests that carry the jar's cookies.
#include "app/base/url_origin.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/client/moodle_client.h"
#include "app/net/http_error.h"
#include "app/net/school_tls_error.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace zota {

namespace {

const QString kWebSessionChanged = QStringLiteral("登录状态已变化，请重新打开页面。");
constexpr int kMaxRedirectHops = 8;

[[noreturn]] void throwWebSessionChanged() { throw MoodleApiException(kWebSessionChanged); }

bool isSuccess(int status) { return status >= 200 && status <= 299; }

[[noreturn]] void throwCheckFailed(int status) {
  const bool retryable = status == 408 || status == 429 || status >= 500;
  throw MoodleApiException(QStringLiteral("Lernio 网页会话检查失败（HTTP %1）。").arg(status), retryable);
}

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303; }

bool looksLikeMoodleLoginPage(const QString& page) {
  const QString lower = page.toLower();
  return lower.contains(QLatin1String("name=\"logintoken\"")) || lower.contains(QLatin1String("name='logintoken'")) ||
         lower.contains(QLatin1String("/login/index.php"));
}

std::optional<QString> findLoginToken(const QString& page) {
  static const QRegularExpression pattern(
      QStringLiteral("name=[\"']logintoken[\"']\\s+value=[\"']([^\"']+)[\"']"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(page);
  if (!match.hasMatch()) return std::nullopt;
  const QString token = match.captured(1).trimmed();
  if (token.isEmpty()) return std::nullopt;
  return token;
}

// Aborts the response when its body has not arrived in time. Made outside the coroutine that reads the
// body (g++ 12 mishandles lambdas made inside coroutine frames).
std::unique_ptr<QTimer> abortBodyAfter(HttpResponse& response, std::chrono::milliseconds limit, bool& timedOut) {
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  HttpResponse* target = &response;
  bool* flag = &timedOut;
  QObject::connect(timer.get(), &QTimer::timeout, [target, flag] {
    *flag = true;
    target->abort();
  });
  timer->start(limit);
  return timer;
}

[[noreturn]] void throwWebTransportFailure(const HttpError& error) {
  switch (error.kind()) {
    case HttpError::Kind::connectTimeout:
    case HttpError::Kind::headTimeout:
    case HttpError::Kind::chunkTimeout:
    case HttpError::Kind::totalTimeout:
      throw MoodleApiException(QStringLiteral("网页登录请求超时，请稍后重试。"), true);
    case HttpError::Kind::tls: {
      const SchoolTlsErrorText tls = schoolTlsError(error.tlsFailure().value_or(TlsFailure{}));
      throw MoodleApiException(tls.text, tls.retryable);
    }
    case HttpError::Kind::network:
    case HttpError::Kind::redirect:
      throw MoodleApiException(QStringLiteral("网页登录网络连接失败，请稍后重试。"), true);
    default:
      throw error;
  }
}

}  // namespace

void MoodleClient::requireWebGeneration(int generation) const {
  if (closed_ || webGeneration_ != generation) throwWebSessionChanged();
}

int MoodleClient::requireWebLoginStep() const {
  if (!webLoginInProgress_) throwWebSessionChanged();
  requireWebGeneration(*webLoginInProgress_);
  return *webLoginInProgress_;
}

void MoodleClient::dropWebSession() {
  ++webGeneration_;
  jar_.clear();
  webUser_.reset();
}

QList<WebCookie> MoodleClient::cookiesForUrl(const QUrl& url) { return jar_.cookiesForUrl(url, QUrl(baseUrl())); }

QString MoodleClient::cookieHeaderFor(const QUrl& url) { return jar_.cookieHeaderFor(url, QUrl(baseUrl())); }

QList<WebCookie> MoodleClient::exportWebCookies(const QUrl& url) { return jar_.exportWebCookies(url, QUrl(baseUrl())); }

void MoodleClient::storeResponseCookies(const QList<SetCookie>& cookies, const QUrl& requestUrl, int generation) {
  if (closed_ || webGeneration_ != generation) return;
  jar_.store(cookies, requestUrl, QUrl(baseUrl()));
}

// Not a coroutine: the chain's job is made here, outside any coroutine frame.
QCoro::Task<WebViewPolicy> MoodleClient::ensureWebSession(QString password, QString userName) {
  const int generation = webGeneration_;
  QPointer<MoodleClient> self(this);
  return webLoginChain_.run([self, generation, password, userName]() -> QCoro::Task<WebViewPolicy> {
    if (!self) throwWebSessionChanged();
    QCoro::Task<WebViewPolicy> running = self->runWebSessionTask(generation, password, userName);
    WebViewPolicy policy = co_await std::move(running);
    co_return policy;
  });
}

QCoro::Task<WebViewPolicy> MoodleClient::runWebSessionTask(int generation, QString password, QString userName) {
  requireWebGeneration(generation);
  webLoginInProgress_ = generation;
  QPointer<MoodleClient> self(this);
  std::exception_ptr failure;
  try {
    QCoro::Task<void> checking = checkWebSession(password, userName);
    co_await std::move(checking);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) throwWebSessionChanged();
  if (!failure && (closed_ || webGeneration_ != generation)) {
    failure = std::make_exception_ptr(MoodleApiException(kWebSessionChanged));
  }
  if (webLoginInProgress_ == generation) webLoginInProgress_.reset();
  if (failure) std::rethrow_exception(failure);
  WebViewPolicy policy;
  policy.baseUrl = baseUrl();
  policy.cookies = exportWebCookies(QUrl(policy.baseUrl));
  // The session cookie must outlive neither the page nor the sign-out: nothing of it reaches a disk profile.
  policy.useEphemeralSession = true;
  co_return policy;
}

QCoro::Task<void> MoodleClient::checkWebSession(QString password, QString userName) {
  QPointer<MoodleClient> self(this);
  requireWebLoginStep();
  const QString base = baseUrl();
  if (webUser_ && *webUser_ == userName && !cookiesForUrl(QUrl(base)).isEmpty()) {
    QCoro::Task<WebResponse> checking = webGetFollowing(QUrl(base + QStringLiteral("/my/")));
    const WebResponse page = co_await std::move(checking);
    if (!self) throwWebSessionChanged();
    // 401 and 403 mean the session is gone: sign in again.
    if (page.status != 401 && page.status != 403) {
      if (!isSuccess(page.status)) throwCheckFailed(page.status);
      if (!looksLikeMoodleLoginPage(page.body)) co_return;
    }
  }
  requireWebLoginStep();
  QCoro::Task<void> login = webLogin(password, userName);
  co_await std::move(login);
}

QCoro::Task<void> MoodleClient::webLogin(QString password, QString userName) {
  QPointer<MoodleClient> self(this);
  requireWebLoginStep();
  jar_.clear();
  webUser_.reset();
  const QString base = baseUrl();
  const QUrl loginUrl(base + QStringLiteral("/login/index.php"));

  QCoro::Task<WebResponse> opening = webRequest("GET", loginUrl, {}, {});
  const WebResponse form = co_await std::move(opening);
  if (!self) throwWebSessionChanged();
  if (!isSuccess(form.status)) throwCheckFailed(form.status);
  const std::optional<QString> token = findLoginToken(form.body);
  if (!token) throw MoodleApiException(QStringLiteral("未能获取官网登录令牌（logintoken）。"));

  FormFields fields{{QStringLiteral("logintoken"), *token},
                    {QStringLiteral("username"), userName},
                    {QStringLiteral("password"), password}};
  QCoro::Task<WebResponse> posting =
      webRequest("POST", loginUrl, "application/x-www-form-urlencoded", encodeFormBody(fields));
  WebResponse answer = co_await std::move(posting);
  if (!self) throwWebSessionChanged();
  // Whatever the form answers, "/my/" tells whether the login took.
  QUrl current = loginUrl;
  for (int hops = 0; hops < kMaxRedirectHops && isRedirect(answer.status) && answer.location &&
                     !answer.location->trimmed().isEmpty();
       ++hops) {
    current = current.resolved(QUrl(answer.location->trimmed()));
    QCoro::Task<WebResponse> following = webRequest("GET", current, {}, {});
    answer = co_await std::move(following);
    if (!self) throwWebSessionChanged();
  }

  QCoro::Task<WebResponse> checking = webGetFollowing(QUrl(base + QStringLiteral("/my/")));
  const WebResponse page = co_await std::move(checking);
  if (!self) throwWebSessionChanged();
  if (!isSuccess(page.status)) throwCheckFailed(page.status);
  if (looksLikeMoodleLoginPage(page.body)) {
    throw MoodleApiException(QStringLiteral("官网会话建立失败，请检查账号密码后重试。"));
  }
  requireWebLoginStep();
  webUser_ = userName;
}

QCoro::Task<MoodleClient::WebResponse> MoodleClient::webGetFollowing(QUrl url) {
  QPointer<MoodleClient> self(this);
  QUrl current = url;
  QCoro::Task<WebResponse> first = webRequest("GET", current, {}, {});
  WebResponse response = co_await std::move(first);
  for (int hops = 0; hops < kMaxRedirectHops && isRedirect(response.status) && response.location &&
                     !response.location->trimmed().isEmpty();
       ++hops) {
    if (!self) throwWebSessionChanged();
    current = current.resolved(QUrl(response.location->trimmed()));
    QCoro::Task<WebResponse> next = webRequest("GET", current, {}, {});
    response = co_await std::move(next);
  }
  co_return response;
}

QCoro::Task<MoodleClient::WebResponse> MoodleClient::webRequest(QByteArray method, QUrl url, QByteArray contentType,
                                                                QByteArray body) {
  const int generation = requireWebLoginStep();
  QPointer<MoodleClient> self(this);
  HttpRequest request(method, url);
  request.followRedirects = false;
  request.headTimeout = webExchangeLimit_;
  const QString cookies = cookieHeaderFor(url);
  if (!cookies.isEmpty()) request.setHeader("Cookie", cookies.toUtf8());
  if (!contentType.isEmpty()) request.setHeader("Content-Type", contentType);
  if (!body.isEmpty()) request.body = body;

  // Keep the client alive for the exchange even if this object goes away meanwhile.
  std::shared_ptr<HttpClient> client = webClient_;
  std::unique_ptr<HttpResponse> response;
  QByteArray bytes;
  bool bodyTimedOut = false;
  try {
    QCoro::Task<std::unique_ptr<HttpResponse>> sending = client->send(std::move(request));
    response = co_await std::move(sending);
    if (!self) throwWebSessionChanged();
    requireWebGeneration(generation);
    const std::unique_ptr<QTimer> bodyDeadline = abortBodyAfter(*response, webExchangeLimit_, bodyTimedOut);
    QCoro::Task<QByteArray> reading = response->readAll();
    bytes = co_await std::move(reading);
  } catch (const HttpError& error) {
    if (bodyTimedOut) throw MoodleApiException(QStringLiteral("网页登录请求超时，请稍后重试。"), true);
    throwWebTransportFailure(error);
  }
  if (!self) throwWebSessionChanged();
  requireWebGeneration(generation);
  storeResponseCookies(parseSetCookieHeaders(response->headers()), url, generation);

  WebResponse result;
  result.status = response->statusCode();
  result.body = QString::fromUtf8(bytes);
  const QByteArray location = response->header("location");
  if (!location.isEmpty()) result.location = QString::fromUtf8(location);
  co_return result;
}

}  // namespace zota
