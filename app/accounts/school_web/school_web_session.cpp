#include "app/accounts/school_web/school_web_session.h"

#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/base/url_origin.h"
#include "app/net/http_error.h"
#include "app/net/http_limits.h"
#include "app/net/http_response.h"
#include "app/net/school_tls_error.h"
#include "app/net/system_http_client.h"

#include <QRegularExpression>
#include <QStringEncoder>

namespace zota {

namespace {

constexpr int kMaxRedirectHops = 8;
constexpr int kMaxImportNameLength = 256;
constexpr int kMaxImportValueLength = 8192;
const QByteArray kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/145.0.0.0 Safari/537.36 Edg/145.0.0.0";

[[noreturn]] void throwSessionChanged() { throw SchoolWebException(SchoolWebSession::kSessionChanged); }
[[noreturn]] void throwUntrusted() { throw SchoolWebException(QStringLiteral("请求跳转到了不受信任的学校地址。")); }

bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

// "type/subtype" of a content type, lower case; none without one.
std::optional<QString> mimeTypeText(const QByteArray& contentType) {
  const QString type = QString::fromLatin1(contentType).section(u';', 0, 0).trimmed().toLower();
  if (type.isEmpty()) return std::nullopt;
  return type;
}

// The body in the charset its content type names. JSON without a charset is UTF-8 (RFC 8259); other
// bodies without one are ISO-8859-1, as HTTP/1.1 had it.
QByteArray encodeBody(const QString& body, const QByteArray& contentType) {
  static const QRegularExpression charsetPattern(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                 QRegularExpression::CaseInsensitiveOption);
  const QString type = QString::fromLatin1(contentType);
  const QRegularExpressionMatch match = charsetPattern.match(type);
  if (!match.hasMatch()) {
    const std::optional<QString> mime = mimeTypeText(contentType);
    if (mime && (*mime == u"application/json" || mime->endsWith(QLatin1String("+json")))) return body.toUtf8();
    return body.toLatin1();
  }
  const QString charset = match.captured(1).toLower();
  if (charset == u"utf-8" || charset == u"utf8") return body.toUtf8();
  if (charset == u"iso-8859-1" || charset == u"latin1" || charset == u"us-ascii") return body.toLatin1();
  QStringEncoder encoder(charset.toLatin1().constData());
  if (!encoder.isValid()) return body.toLatin1();
  return encoder.encode(body);
}

// Several Location values make the answer ambiguous. (QtNetwork 6.4 itself keeps only the last Location of a
// response, so this sees every value only where the transport hands them all over.)
int locationCount(const HttpHeaders& headers) {
  int count = 0;
  for (const auto& header : headers)
    if (QByteArrayView(header.first).compare("location", Qt::CaseInsensitive) == 0) ++count;
  return count;
}

bool writtenWithUserInfo(const QString& text) {
  const QString trimmed = text.trimmed();
  if (!trimmed.contains(QLatin1String("://")) && !trimmed.startsWith(QLatin1String("//"))) return false;
  const QString rest = trimmed.startsWith(QLatin1String("//")) ? trimmed.mid(2) : trimmed;
  return writtenUrlAuthority(rest).contains(u'@');
}

std::optional<QString> normalizedSameSite(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString value = text->trimmed().toLower();
  if (value == u"lax" || value == u"strict" || value == u"none") return value;
  return std::nullopt;
}

QString requestPathOf(const QUrl& url) { return url.path(QUrl::FullyEncoded); }

}  // namespace

SchoolWebSettings SchoolWebSettings::fromBuildSettings() {
  SchoolWebSettings settings;
  settings.ssoBaseUrl = buildSettingText(BuildSetting::ssoBaseUrl);
  settings.portalBaseUrl = buildSettingText(BuildSetting::portalBaseUrl);
  settings.misBaseUrl = buildSettingText(BuildSetting::misBaseUrl);
  settings.schoolWebDomain = buildSettingText(BuildSetting::schoolWebDomain);
  settings.portalAppId = buildSettingText(BuildSetting::ssoPortalAppId);
  settings.misAppId = buildSettingText(BuildSetting::ssoMisAppId);
  return settings;
}

struct SchoolWebSession::HopResult {
  int status = 0;
  HttpHeaders headers;
  QByteArray bytes;
};

SchoolWebSession::SchoolWebSession(QObject* parent) : SchoolWebSession(Options{}, parent) {}

SchoolWebSession::SchoolWebSession(Options options, QObject* parent)
    : QObject(parent),
      settings_(options.settings.value_or(SchoolWebSettings::fromBuildSettings())),
      clock_(options.clock ? options.clock : &systemClock()),
      stepTimeout_(options.stepTimeout),
      client_(newSystemHttpClient(options.tls, 6)),
      random_(options.randomSeed.value_or(std::random_device{}())) {
  // A wrong base URL does not stop the app: every request then fails with the setting's own text.
  try {
    settings_.ssoBaseUrl = requireHttpsBaseUrl(settings_.ssoBaseUrl, buildSettingName(BuildSetting::ssoBaseUrl));
    settings_.portalBaseUrl =
        requireHttpsBaseUrl(settings_.portalBaseUrl, buildSettingName(BuildSetting::portalBaseUrl));
    settings_.misBaseUrl = requireHttpsBaseUrl(settings_.misBaseUrl, buildSettingName(BuildSetting::misBaseUrl));
  } catch (const FormatError& error) {
    settingsError_ = error.text();
  }
  settings_.schoolWebDomain = normalizeCookieDomain(settings_.schoolWebDomain);
  client_->setConnectionTimeout(stepTimeout_);
  client_->setIdleTimeout(std::chrono::seconds(15));
  client_->setUserAgent(kUserAgent);
}

SchoolWebSession::~SchoolWebSession() { client_->close(); }

// --- Operation queue ---

void SchoolWebSession::beginOperation(quint64 generation) {
  if (closed_ || generation_ != generation) throwSessionChanged();
  activeOperationGeneration_ = generation;
}

std::exception_ptr SchoolWebSession::endOperation(quint64 generation, std::exception_ptr failure) {
  if (!failure && (closed_ || !activeOperationGeneration_ || *activeOperationGeneration_ != generation_)) {
    failure = std::make_exception_ptr(SchoolWebException(kSessionChanged));
  }
  if (activeOperationGeneration_ == generation) activeOperationGeneration_.reset();
  return failure;
}

void SchoolWebSession::requireCurrentOperation() const {
  if (closed_ || !activeOperationGeneration_ || *activeOperationGeneration_ != generation_) throwSessionChanged();
}

void SchoolWebSession::requireRequestGuard() const { requireCurrentOperation(); }

// --- Trust and redirects ---

bool SchoolWebSession::isSchoolSystemOrigin(const QUrl& url) const {
  return isSameUrlOrigin(url, ssoBase()) || isSameUrlOrigin(url, portalBase()) || isSameUrlOrigin(url, misBase());
}

bool SchoolWebSession::isTrustedSchoolUrl(const QUrl& url) const {
  return url.isValid() && url.scheme().toLower() == u"https" && !url.host().isEmpty() && url.userInfo().isEmpty() &&
         isSchoolSystemOrigin(url);
}

SchoolRedirectStep SchoolWebSession::planSchoolRedirect(const QUrl& fromUrl, const QUrl& toUrl, int status,
                                                        const QByteArray& method, const HttpHeaders& headers,
                                                        const std::optional<QString>& body) const {
  if (!isTrustedSchoolUrl(toUrl)) throwUntrusted();
  SchoolRedirectStep step;
  step.method = method.toUpper();
  step.body = body;
  HttpRequest scratch;  // its header helpers compare names case-insensitively
  scratch.headers = headers;
  if (((status == 301 || status == 302) && step.method == "POST") || status == 303) {
    step.method = "GET";
    step.body.reset();
  }
  if (!isSameUrlOrigin(toUrl, fromUrl)) {
    if (step.body && !step.body->isEmpty()) {
      throw SchoolWebException(QStringLiteral("为保护登录信息，已拒绝跨来源转发请求内容。"));
    }
    for (const char* name : {"authorization", "cookie", "proxy-authorization", "referer", "www-authenticate", "origin"})
      scratch.removeHeader(name);
  }
  if (!step.body || step.body->isEmpty()) {
    scratch.removeHeader("content-type");
    scratch.removeHeader("content-length");
  }
  step.headers = scratch.headers;
  return step;
}

// --- Requests ---

QCoro::Task<SchoolWebSession::HopResult> SchoolWebSession::sendHop(QByteArray method, QUrl url, HttpHeaders headers,
                                                                   std::optional<QString> body,
                                                                   std::optional<qint64> maxBytes) {
  QPointer<SchoolWebSession> self(this);
  HttpRequest request(method, url);
  request.followRedirects = false;
  // Three waits of one step each: the connection (the client's connection time-out), sending with the
  // head's wait, and the body.
  request.headStepTimeout = stepTimeout_;
  request.bodyStepTimeout = stepTimeout_;
  request.setHeader("accept-language", "zh-CN,zh;q=0.9,en;q=0.8");
  for (const auto& [name, value] : headers) request.setHeader(name, value);
  QStringList pairs;
  for (const WebCookie& cookie : schoolCookiesForUrl(url)) pairs.append(cookie.name + u'=' + cookie.value);
  if (!pairs.isEmpty()) request.setHeader("cookie", pairs.join(QStringLiteral("; ")).toUtf8());
  if (body && !body->isEmpty()) request.body = encodeBody(*body, request.header("content-type"));

  std::shared_ptr<SystemHttpClient> client = client_;
  std::unique_ptr<HttpResponse> response;
  try {
    QCoro::Task<std::unique_ptr<HttpResponse>> sending = client->send(std::move(request));
    response = co_await std::move(sending);
  } catch (const HttpError& error) {
    if (error.kind() != HttpError::Kind::tls) throw;
    const SchoolTlsErrorText tls = schoolTlsError(error.tlsFailure().value_or(TlsFailure{}));
    throw SchoolWebException(tls.text, tls.retryable);
  }
  if (!self) throwSessionChanged();
  requireRequestGuard();
  storeSchoolResponseCookies(parseSetCookieHeaders(response->headers()), url);

  HopResult hop;
  hop.status = response->statusCode();
  hop.headers = response->headers();
  try {
    QCoro::Task<QByteArray> reading = readBodyLimited(*response, maxBytes);
    hop.bytes = co_await std::move(reading);
  } catch (const HttpError& error) {
    if (error.kind() != HttpError::Kind::bodyTooLarge) throw;
    throw SchoolWebException(QStringLiteral("学校接口返回的数据超过安全大小限制。"));
  }
  if (!self) throwSessionChanged();
  requireRequestGuard();
  co_return hop;
}

QCoro::Task<SchoolWebResponse> SchoolWebSession::sendSchoolWebRequest(QByteArray method, QUrl url,
                                                                      HttpHeaders headers,
                                                                      std::optional<QString> body,
                                                                      std::optional<qint64> maxBytes) {
  if (settingsError_) throw FormatError(*settingsError_);
  QPointer<SchoolWebSession> self(this);
  QByteArray currentMethod = method.toUpper();
  QUrl current = url;
  HttpHeaders currentHeaders = headers;
  std::optional<QString> currentBody = body;
  for (int hops = 0;; ++hops) {
    if (hops > kMaxRedirectHops) throw SchoolWebException(QStringLiteral("请求跳转过多，请稍后重试。"));
    requireRequestGuard();
    if (!isTrustedSchoolUrl(current)) throwUntrusted();
    QCoro::Task<HopResult> sending = sendHop(currentMethod, current, currentHeaders, currentBody, maxBytes);
    HopResult hop = co_await std::move(sending);
    if (!self) throwSessionChanged();
    if (isRedirectStatus(hop.status)) {
      if (locationCount(hop.headers) > 1) {
        throw HttpError(HttpError::Kind::network, QStringLiteral("HTTP protocol error: several Location headers"));
      }
      const QString location = QString::fromUtf8(httpHeaderValue(hop.headers, "location")).trimmed();
      if (!location.isEmpty()) {
        if (writtenWithUserInfo(location)) throwUntrusted();
        const QUrl target = current.resolved(QUrl(location));
        SchoolRedirectStep step =
            planSchoolRedirect(current, target, hop.status, currentMethod, currentHeaders, currentBody);
        currentMethod = step.method;
        currentHeaders = step.headers;
        currentBody = step.body;
        current = target;
        continue;
      }
    }
    SchoolWebResponse response;
    response.url = current;
    response.statusCode = hop.status;
    response.text = QString::fromUtf8(hop.bytes);
    response.mimeType = mimeTypeText(httpHeaderValue(hop.headers, "content-type"));
    response.bytes = std::move(hop.bytes);
    co_return response;
  }
}

QCoro::Task<SchoolWebResponse> SchoolWebSession::getSchoolPage(QUrl url) {
  return sendSchoolWebRequest("GET", std::move(url), {{"accept", kPageAccept}});
}

void SchoolWebSession::requireSchoolWebSuccess(const SchoolWebResponse& response) {
  const int status = response.statusCode;
  if (isSuccessStatus(status)) return;
  throw SchoolWebException(QStringLiteral("学校会话检查失败（HTTP %1）。").arg(status), isRetryableSchoolStatus(status),
                           isReloginSchoolStatus(status));
}

QCoro::Task<Json> SchoolWebSession::sendSchoolJsonRequest(QByteArray method, QUrl url, HttpHeaders extraHeaders,
                                                          std::optional<Json> body) {
  HttpHeaders headers{{"content-type", "application/json"}};
  for (const auto& header : extraHeaders) headers.append(header);
  std::optional<QString> text;
  if (body) text = QString::fromUtf8(toJsonBytes(*body));
  QCoro::Task<SchoolWebResponse> sending = sendSchoolWebRequest(method, url, headers, text);
  const SchoolWebResponse response = co_await std::move(sending);
  const int status = response.statusCode;
  if (!isSuccessStatus(status)) {
    throw SchoolWebException(QStringLiteral("请求失败（HTTP %1）。").arg(status), isRetryableSchoolStatus(status),
                             isReloginSchoolStatus(status));
  }
  Json parsed;
  try {
    parsed = parseJson(response.bytes);
  } catch (const FormatError&) {
    throw SchoolWebException(QStringLiteral("接口返回格式异常。"), true);
  }
  if (!parsed.is_object()) throw SchoolWebException(QStringLiteral("接口返回格式异常。"), true);
  co_return parsed;
}

// --- Cookie jar ---

void SchoolWebSession::storeSchoolResponseCookies(const QList<SetCookie>& setCookies, const QUrl& url) {
  if (!isSchoolSystemOrigin(url)) return;
  storeResponseCookies(jar_, setCookies, url, settings_.schoolWebDomain, clock_->now());
}

QList<WebCookie> SchoolWebSession::schoolCookiesForUrl(const QUrl& url) const {
  if (!isSchoolSystemOrigin(url)) return {};
  const Instant now = clock_->now();
  const QString path = requestPathOf(url);
  QList<WebCookie> selected;
  for (const WebCookie& cookie : jar_) {
    if (!isCookieExpired(cookie, now) && cookieMatchesUrl(cookie, url) && cookiePathMatches(path, cookie.path)) {
      selected.append(cookie);
    }
  }
  return selected;
}

void SchoolWebSession::importWebViewCookiesNow(const QList<WebCookie>& cookies, OfficialWebTarget target) {
  const QString host = schoolLandingUrl(target).host().toLower();
  const Instant now = clock_->now();
  for (const WebCookie& incoming : cookies) {
    QString domain = incoming.domain.toLower();
    while (domain.startsWith(u'.')) domain.remove(0, 1);
    if (domain != host || incoming.name.isEmpty() || incoming.name.size() > kMaxImportNameLength ||
        incoming.value.size() > kMaxImportValueLength || !incoming.hostOnly || !incoming.secure ||
        !incoming.path.startsWith(u'/') || incoming.path.contains(u';') || isCookieExpired(incoming, now)) {
      continue;
    }
    bool sameHost = false;
    bool otherDomain = false;
    for (const WebCookie& stored : jar_) {
      if (stored.name != incoming.name || stored.path != incoming.path) continue;
      (stored.domain == host ? sameHost : otherDomain) = true;
    }
    // A parent domain's cookie of that name and path is the server's; the web view's copy does not replace it.
    if (otherDomain && !sameHost) continue;
    jar_.removeIf([&](const WebCookie& stored) {
      return stored.name == incoming.name && stored.domain == host && stored.path == incoming.path;
    });
    WebCookie cookie = incoming;
    cookie.domain = host;
    cookie.hostOnly = true;
    cookie.secure = true;
    cookie.sameSite = normalizedSameSite(incoming.sameSite);
    jar_.append(cookie);
  }
}

// Not a coroutine: the operation is made here, outside any coroutine frame.
QCoro::Task<void> SchoolWebSession::importWebViewCookies(QList<WebCookie> cookies, OfficialWebTarget target) {
  if (cookies.isEmpty()) {
    return []() -> QCoro::Task<void> { co_return; }();
  }
  QPointer<SchoolWebSession> self(this);
  return enqueueSessionOperation<void>([self, cookies, target]() -> QCoro::Task<void> {
    if (!self) throwSessionChanged();
    self->importWebViewCookiesNow(cookies, target);
    co_return;
  });
}

void SchoolWebSession::clearSchoolSystemCookies(OfficialWebTarget target) {
  const QString host = schoolLandingUrl(target).host().toLower();
  jar_.removeIf([&host](const WebCookie& cookie) { return cookie.domain == host; });
  (target == OfficialWebTarget::portal ? portalSession_ : misSession_) = false;
}

QCoro::Task<void> SchoolWebSession::queueClearSchoolSystemCookies(OfficialWebTarget target) {
  QPointer<SchoolWebSession> self(this);
  return enqueueSessionOperation<void>([self, target]() -> QCoro::Task<void> {
    if (!self) throwSessionChanged();
    self->clearSchoolSystemCookies(target);
    co_return;
  });
}

// --- Web view policy ---

QString SchoolWebSession::schoolBaseUrl(OfficialWebTarget target) const {
  return target == OfficialWebTarget::portal ? settings_.portalBaseUrl : settings_.misBaseUrl;
}

QUrl SchoolWebSession::schoolLandingUrl(OfficialWebTarget target) const {
  return QUrl(schoolBaseUrl(target) +
              (target == OfficialWebTarget::portal ? QStringLiteral("/wui/index.html") : QStringLiteral("/mis/usr/index.do")));
}

WebViewPolicy SchoolWebSession::buildSchoolWebViewPolicy(OfficialWebTarget target) const {
  const QString base = schoolBaseUrl(target);
  const QUrl landing = schoolLandingUrl(target);
  const QString host = landing.host().toLower();
  const Instant now = clock_->now();
  const QString path = requestPathOf(landing);
  QList<WebCookie> matching;
  for (const WebCookie& cookie : jar_) {
    if (!isCookieExpired(cookie, now) && cookieMatchesUrl(cookie, landing) && cookiePathMatches(path, cookie.path)) {
      matching.append(cookie);
    }
  }
  WebViewPolicy policy;
  policy.baseUrl = base;
  for (WebCookie cookie : rankCookiesForHost(matching, host)) {
    cookie.domain = host;
    cookie.hostOnly = true;
    cookie.sameSite = normalizedSameSite(cookie.sameSite);
    policy.cookies.append(cookie);
  }
  policy.allowedOrigins = QStringList{base};
  policy.useEphemeralSession = true;
  return policy;
}

bool SchoolWebSession::hasLandingCookie(OfficialWebTarget target) const {
  const QUrl landing = schoolLandingUrl(target);
  const QString host = landing.host().toLower();
  const Instant now = clock_->now();
  const QString path = requestPathOf(landing);
  for (const WebCookie& cookie : jar_) {
    if (!isCookieExpired(cookie, now) && cookie.domain == host && cookieMatchesUrl(cookie, landing) &&
        cookiePathMatches(path, cookie.path)) {
      return true;
    }
  }
  return false;
}

// --- State ---

void SchoolWebSession::resetSchoolWebSession() {
  jar_.clear();
  signedInSsoUser_.reset();
  misSession_ = false;
  portalSession_ = false;
}

void SchoolWebSession::invalidateSchoolSession() {
  ++generation_;
  resetSchoolWebSession();
}

void SchoolWebSession::disposeSchoolWebSession() {
  closed_ = true;
  ++generation_;
  resetSchoolWebSession();
  client_->close();
}

}  // namespace zota
