// SchoolWebSession: the cookie-keeping HTTP session to the school's single sign-on (SSO), portal and MIS.
//
// Contract:
// - Operations: every school request runs inside an operation queued with enqueueSessionOperation. They
//   run strictly one after another; a failing one never blocks the next. An operation captures the
//   generation when queued and fails with "登录状态已变化，请重新打开页面。" when the session was closed or
//   invalidated before it ran, before any request hop, after a response head or body, or after it
//   returned: a response for another account never enters the jar or reaches the caller. Operations that
//   need each other (the SSO login, the portal and MIS set-ups) call each other directly inside one
//   operation; queuing from inside an operation would wait for itself.
// - Requests: only https URLs of the three systems' origins are ever requested. Redirects are followed
//   here (at most 8), with bodies and credentials never carried to another origin; each connection, head
//   and body wait is bounded; a secure-connection failure becomes the school TLS text; other transport
//   failures (HttpError) pass through unchanged.
// - Cookies: an ordered jar of WebCookie (insertion order; a replaced cookie moves to the end). Cookies
//   are taken from and handed to the three origins only; domain cookies must lie inside the school web
//   domain; expired cookies are skipped, not removed.
// - Lifetime: owned by the school session controller, which invalidates it at sign-out and at a login of
//   another user and disposes it at its own end; closed is final. UI thread only.
#pragma once

#include "app/accounts/school_web/school_web_exception.h"
#include "app/base/clock.h"
#include "app/base/json_helpers.h"
#include "app/base/serial_chain.h"
#include "app/base/url_rules.h"
#include "app/net/cookie_rules.h"
#include "app/net/http_request.h"
#include "app/net/web_cookie.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace zota {

class SystemHttpClient;

// Where the three school systems are. Defaults: the build settings.
struct SchoolWebSettings {
  QString ssoBaseUrl;
  QString portalBaseUrl;
  QString misBaseUrl;
  QString schoolWebDomain;  // normalised with normalizeCookieDomain
  QString portalAppId;      // the names the SSO knows the systems by
  QString misAppId;

  static SchoolWebSettings fromBuildSettings();
};

struct SchoolWebResponse {
  QUrl url;  // of the last request, after redirects
  int statusCode = 0;
  QString text;  // the body as UTF-8, malformed sequences replaced
  QByteArray bytes;
  std::optional<QString> mimeType;  // "type/subtype", lower case; none without a content type
};

struct SchoolRedirectStep {
  QByteArray method;
  std::optional<QString> body;
  HttpHeaders headers;
};

class SchoolWebSession : public QObject {
 public:
  struct Options {
    std::optional<SchoolWebSettings> settings;  // none: the build settings
    std::optional<QSslConfiguration> tls;       // none: the platform's trust store
    const Clock* clock = nullptr;               // none: systemClock(); cookie expiry and the login value
    std::chrono::milliseconds stepTimeout{20000};
    std::optional<quint64> randomSeed;  // the login random value's generator; none: seeded at random
  };

  static inline const QString kSessionChanged = QStringLiteral("登录状态已变化，请重新打开页面。");
  static inline const QByteArray kPageAccept = "text/html,application/xhtml+xml,*/*";

  // For the build's school systems.
  explicit SchoolWebSession(QObject* parent = nullptr);
  explicit SchoolWebSession(Options options, QObject* parent = nullptr);
  ~SchoolWebSession() override;

  // --- Operation queue ---
  template <typename T>
  QCoro::Task<T> enqueueSessionOperation(std::function<QCoro::Task<T>()> operation);
  // Inside an operation: the session is open and the running operation belongs to the current generation.
  void requireCurrentOperation() const;

  // --- Requests (inside an operation) ---
  QCoro::Task<SchoolWebResponse> sendSchoolWebRequest(QByteArray method, QUrl url, HttpHeaders headers = {},
                                                      std::optional<QString> body = std::nullopt,
                                                      std::optional<qint64> maxBytes = std::nullopt);
  // A JSON object; see the .cpp for the failures.
  QCoro::Task<Json> sendSchoolJsonRequest(QByteArray method, QUrl url, HttpHeaders extraHeaders = {},
                                          std::optional<Json> body = std::nullopt);
  // GET with the page accept header.
  QCoro::Task<SchoolWebResponse> getSchoolPage(QUrl url);
  // "学校会话检查失败（HTTP <status>）。" for a status outside 2xx.
  static void requireSchoolWebSuccess(const SchoolWebResponse& response);

  // --- Trust and redirects ---
  bool isTrustedSchoolUrl(const QUrl& url) const;
  bool isSchoolSystemOrigin(const QUrl& url) const;
  SchoolRedirectStep planSchoolRedirect(const QUrl& fromUrl, const QUrl& toUrl, int status, const QByteArray& method,
                                        const HttpHeaders& headers, const std::optional<QString>& body) const;

  // --- Cookie jar ---
  const QList<WebCookie>& cookies() const { return jar_; }
  void storeSchoolResponseCookies(const QList<SetCookie>& setCookies, const QUrl& url);
  QList<WebCookie> schoolCookiesForUrl(const QUrl& url) const;
  // Queued; an empty list queues nothing.
  QCoro::Task<void> importWebViewCookies(QList<WebCookie> cookies, OfficialWebTarget target);
  // The import's own rule, for use inside an operation.
  void importWebViewCookiesNow(const QList<WebCookie>& cookies, OfficialWebTarget target);
  // Drops the jar cookies whose domain is the target's landing host and that target's session flag.
  void clearSchoolSystemCookies(OfficialWebTarget target);
  QCoro::Task<void> queueClearSchoolSystemCookies(OfficialWebTarget target);

  // --- Web view policy of a school page ---
  QUrl schoolLandingUrl(OfficialWebTarget target) const;
  QString schoolBaseUrl(OfficialWebTarget target) const;
  WebViewPolicy buildSchoolWebViewPolicy(OfficialWebTarget target) const;
  bool hasLandingCookie(OfficialWebTarget target) const;

  // --- Single sign-on and the system sessions (inside an operation; school_sign_on.cpp) ---
  QCoro::Task<void> ssoPasswordLogin(QString password, QString user);
  QCoro::Task<QString> fetchSsoPublicKey();
  QString loginRandomValue();
  QCoro::Task<void> ensurePortalLogin(QString password, QString user, bool force = false);
  QCoro::Task<void> openPortalViaSso(QString user);
  QCoro::Task<bool> checkPortalSession();
  QCoro::Task<Json> fetchPortalAccountList();
  QCoro::Task<void> ensureMisSession(QString password, QString user, bool force = false);
  QCoro::Task<void> openMisViaSso(QString user);
  QCoro::Task<bool> checkMisSession();
  QCoro::Task<SchoolWebResponse> followPageRedirects(SchoolWebResponse response);
  static std::optional<QString> extractPageRedirect(const QString& text);
  bool isSsoLoginPage(const SchoolWebResponse& response) const;
  // Any final URL off MIS counts as a login page too.
  bool looksLikeSsoLoginPage(const SchoolWebResponse& response) const;
  bool isSignedInMisPage(const SchoolWebResponse& response) const;
  QCoro::Task<WebViewPolicy> prepareSchoolPageSession(QString user, OfficialWebTarget target, QString password);
  // prepareSchoolPageSession as one queued operation.
  QCoro::Task<WebViewPolicy> queueSchoolPageSession(QString user, OfficialWebTarget target, QString password);

  // --- State ---
  void resetSchoolWebSession();
  void invalidateSchoolSession();
  void disposeSchoolWebSession();
  bool isClosed() const { return closed_; }
  quint64 generation() const { return generation_; }
  const std::optional<QString>& signedInSsoUser() const { return signedInSsoUser_; }
  bool misSessionFlag() const { return misSession_; }
  bool portalSessionFlag() const { return portalSession_; }
  void setMisSessionFlag(bool value) { misSession_ = value; }
  const SchoolWebSettings& settings() const { return settings_; }
  const Clock& clock() const { return *clock_; }
  QUrl ssoBase() const { return QUrl(settings_.ssoBaseUrl); }
  QUrl portalBase() const { return QUrl(settings_.portalBaseUrl); }
  QUrl misBase() const { return QUrl(settings_.misBaseUrl); }

 private:
  struct HopResult;
  QCoro::Task<HopResult> sendHop(QByteArray method, QUrl url, HttpHeaders headers, std::optional<QString> body,
                                 std::optional<qint64> maxBytes);
  void requireRequestGuard() const;
  void beginOperation(quint64 generation);
  std::exception_ptr endOperation(quint64 generation, std::exception_ptr failure);
  template <typename T>
  QCoro::Task<T> runOperation(quint64 generation, std::function<QCoro::Task<T>()> operation);
  QCoro::Task<void> openSystemViaSso(QString user, OfficialWebTarget target);
  QCoro::Task<void> ensureSystemSession(OfficialWebTarget target, QString password, QString user, bool force);

  SchoolWebSettings settings_;
  std::optional<QString> settingsError_;  // a base URL that failed its check
  const Clock* clock_;
  std::chrono::milliseconds stepTimeout_;
  std::shared_ptr<SystemHttpClient> client_;
  std::mt19937_64 random_;
  SerialChain operations_;
  quint64 generation_ = 0;
  std::optional<quint64> activeOperationGeneration_;
  std::optional<QString> signedInSsoUser_;
  bool misSession_ = false;
  bool portalSession_ = false;
  bool closed_ = false;
  QList<WebCookie> jar_;
};

template <typename T>
QCoro::Task<T> SchoolWebSession::runOperation(quint64 generation, std::function<QCoro::Task<T>()> operation) {
  beginOperation(generation);
  QPointer<SchoolWebSession> self(this);
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  try {
    QCoro::Task<T> running = operation();
    if constexpr (std::is_void_v<T>) {
      co_await std::move(running);
      value.emplace(true);
    } else {
      T result = co_await std::move(running);
      value.emplace(std::move(result));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) throw SchoolWebException(kSessionChanged);
  failure = endOperation(generation, failure);
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) {
    T result = std::move(*value);
    co_return result;
  }
}

// Not a coroutine: the chain's job is made here, outside any coroutine frame.
template <typename T>
QCoro::Task<T> SchoolWebSession::enqueueSessionOperation(std::function<QCoro::Task<T>()> operation) {
  const quint64 generation = generation_;
  QPointer<SchoolWebSession> self(this);
  return operations_.run([self, generation, operation = std::move(operation)]() -> QCoro::Task<T> {
    if (!self) throw SchoolWebException(kSessionChanged);
    QCoro::Task<T> running = self->runOperation<T>(generation, operation);
    if constexpr (std::is_void_v<T>) {
      co_await std::move(running);
    } else {
      T result = co_await std::move(running);
      co_return result;
    }
  });
}

}  // namespace zota
