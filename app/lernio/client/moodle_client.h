// MoodleClient: the app's one client of the course platform Lernio, a Moodle site.
//
// The school session controller creates one with itself and keeps it for its whole life. It holds the
// web-service token and site information of the signed-in user (set only by the token login once the site
// information has been read, cleared by forgetToken), and two HTTP clients: the API client for web-service
// calls and the token login, and a plain web client that only the cookie web session uses.
//
// callWebService is the one web-service call: the capability gate first (nothing is sent for a function the
// current login does not offer, or with a token other than the current one; the site information itself is
// always allowed), then the form post and the decoding of the answer. postForm is the transport: the whole
// exchange is bounded (20 s), transport failures become retryable MoodleApiException texts led by the
// caller's label, a failed secure connection takes schoolTlsError's text and flag, and other failures (the
// client closed) pass unchanged. A failed call changes nothing in the client.
//
// The cookie web session: ensureWebSession signs in through the site's login form with the school
// credentials (or reuses a session that "/my/" still accepts) and hands out the site's cookies for the
// in-app browser and the file downloads. Web logins run one after another on a chain that never breaks;
// dropWebSession raises the web generation, so a web login still running fails at its next step and stores
// no cookie. The jar is a MoodleCookieJar bounded by the client's cookie domain.
//
// dispose() closes both HTTP clients at once (aborting requests in flight), forgets the login and drops the
// web session; a second call does nothing. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/json_helpers.h"
#include "app/base/serial_chain.h"
#include "app/lernio/client/moodle_cookie_jar.h"
#include "app/lernio/client/moodle_site_info.h"
#include "app/net/form_encoding.h"
#include "app/net/http_client.h"
#include "app/net/http_error.h"
#include "app/net/http_limits.h"

#include <QCoroTask>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace zota {

// What postForm gives back: the status and the body as received; text() reads it in its charset.
struct MoodleFormResponse {
  int statusCode = 0;
  QByteArray contentType;
  QByteArray body;

  // The body in the charset its content type names; without one, an "application/json" body as UTF-8 and
  // any other as Latin-1. Raises FormatError when the bytes do not decode.
  QString text() const;
  // The body decoded as JSON through the app's one reader (after text() for charsets other than UTF-8).
  // Raises FormatError.
  Json json() const;
  // json() for a web-service answer: a body that does not parse raises MoodleApiException
  // "服务端返回了不可解析的 JSON。".
  Json answerJson() const;
};

class MoodleClient : public QObject {
  Q_OBJECT

 public:
  struct Options {
    // The site's base URL; none: the build setting LERNIO_BASE_URL, checked at every use.
    std::optional<QString> baseUrl;
    // Trust for both HTTP clients (tests pass the test CA); none: the platform's.
    std::optional<QSslConfiguration> tls;
    // The longest a whole form exchange (request and response body) may take.
    std::chrono::milliseconds exchangeLimit{20000};
    // The site domain that bounds the web session's domain cookies; none: the built-in course-platform
    // host (it does not follow the base URL).
    std::optional<QString> cookieDomain;
    // "Now" for cookie expiry; null: the system clock.
    const Clock* clock = nullptr;
    // The longest wait for a web response's head, and then again for its body.
    std::chrono::milliseconds webExchangeLimit{20000};
    // Uploads and the files fetched back for them, which take as long as their size needs: the longest
    // pause in the bytes sent or received, the wait for the head once the body is sent, and the largest
    // answer an upload may give.
    std::chrono::milliseconds transferStallLimit{30000};
    std::chrono::milliseconds headAfterSendLimit{20000};
    qint64 uploadAnswerLimit = 1048576;
  };

  explicit MoodleClient(QObject* parent = nullptr);
  explicit MoodleClient(Options options, QObject* parent = nullptr);
  ~MoodleClient() override;

  // Raises FormatError when the configured base URL fails requireHttpsBaseUrl.
  QString baseUrl() const;

  const std::optional<QString>& token() const { return token_; }
  const std::shared_ptr<const MoodleSiteInfo>& siteInfo() const { return siteInfo_; }
  bool isClosed() const { return closed_; }

  HttpClient& apiClient() const { return *apiClient_; }
  // Kept alive by a transfer that may outlive this object.
  std::shared_ptr<HttpClient> sharedApiClient() const { return apiClient_; }
  // The limits of an upload to "/webservice/upload.php".
  HttpLimits uploadLimits() const;
  // The limits of a file fetched with the token, at most maxBytes long.
  HttpLimits fileFetchLimits(qint64 maxBytes) const;
  HttpClient& webClient() const { return *webClient_; }

  // Returns a JSON list or object; raises MoodleApiException (MoodleCapabilityException at the gate).
  // `arguments` is an object whose members become form fields in order (see flattenWsArgument).
  // `exchangeLimit` bounds this one exchange instead of the client's limit: at its end the request is
  // aborted and the call fails as a time-out.
  QCoro::Task<Json> callWebService(QString function, Json arguments, QString token,
                                   std::optional<std::chrono::milliseconds> exchangeLimit = std::nullopt);
  QCoro::Task<MoodleFormResponse> postForm(QUrl url, FormFields fields, QString label,
                                           std::optional<std::chrono::milliseconds> exchangeLimit = std::nullopt);

  // Stores the token and site information of a finished token login.
  void setLogin(QString token, std::shared_ptr<const MoodleSiteInfo> siteInfo);
  void forgetToken();
  void dispose();

  // --- Cookie web session ---
  // The web view policy of a signed-in web session: the base URL as start URL with exportWebCookies (base
  // URL). Raises MoodleApiException.
  QCoro::Task<WebViewPolicy> ensureWebSession(QString password, QString userName);
  void dropWebSession();
  int webGeneration() const { return webGeneration_; }
  const std::optional<QString>& webUser() const { return webUser_; }
  MoodleCookieJar& cookieJar() { return jar_; }
  // The jar's selections for `url` against the base URL.
  QList<WebCookie> cookiesForUrl(const QUrl& url);
  QString cookieHeaderFor(const QUrl& url);
  QList<WebCookie> exportWebCookies(const QUrl& url);
  // Stores a response's cookies while the client is open and the web generation is still g.
  void storeResponseCookies(const QList<SetCookie>& cookies, const QUrl& requestUrl, int generation);

 private:
  struct WebResponse {
    int status = 0;
    QString body;
    std::optional<QString> location;
  };
  QCoro::Task<WebViewPolicy> runWebSessionTask(int generation, QString password, QString userName);
  QCoro::Task<void> checkWebSession(QString password, QString userName);
  QCoro::Task<void> webLogin(QString password, QString userName);
  QCoro::Task<WebResponse> webRequest(QByteArray method, QUrl url, QByteArray contentType, QByteArray body);
  QCoro::Task<WebResponse> webGetFollowing(QUrl url);
  void requireWebGeneration(int generation) const;
  int requireWebLoginStep() const;
  std::optional<QString> configuredBaseUrl_;
  std::chrono::milliseconds exchangeLimit_;
  std::chrono::milliseconds transferStallLimit_;
  std::chrono::milliseconds headAfterSendLimit_;
  qint64 uploadAnswerLimit_;
  std::shared_ptr<HttpClient> apiClient_;
  std::shared_ptr<HttpClient> webClient_;
  std::optional<QString> token_;
  std::shared_ptr<const MoodleSiteInfo> siteInfo_;
  bool closed_ = false;

  std::chrono::milliseconds webExchangeLimit_;
  MoodleCookieJar jar_;
  int webGeneration_ = 0;
  std::optional<int> webLoginInProgress_;
  std::optional<QString> webUser_;
  SerialChain webLoginChain_;
};

// Appends the form fields of one web-service argument: an object's members as name[key], a list's items as
// name[i], recursively; null adds nothing; any other value one field with its text form (integers in
// decimal, booleans "1"/"0" as the site's boolean parameters take them, texts as they are).
void flattenWsArgument(const QString& name, const Json& value, FormFields& fields);

// A transport failure of a course-platform request as MoodleApiException: time-outs and network failures
// as label + "请求超时，请稍后重试。" / label + "网络连接失败，请稍后重试。" (retryable), TLS failures with the
// school texts; any other kind is raised as it is.
[[noreturn]] void throwMoodleTransportFailure(const HttpError& error, const QString& label);

// The answer when it is an object; else MoodleApiException "接口返回格式异常，预期对象。".
const Json& requireMoodleObject(const Json& answer);

namespace moodle_calls {
// client.callWebService whose answer must be an object (requireMoodleObject).
QCoro::Task<Json> callObject(MoodleClient& client, QString function, Json arguments, QString token);
// client.callWebService as it is: the answer of any JSON type.
QCoro::Task<Json> callAny(MoodleClient& client, QString function, Json arguments, QString token,
                          std::optional<std::chrono::milliseconds> exchangeLimit = std::nullopt);
}  // namespace moodle_calls

// The first of "message", "error", "errorcode", "debuginfo" that is a non-blank text, trimmed; else the
// fallback.
QString wsErrorText(const Json& object, const QString& fallback = QStringLiteral("接口调用失败。"));

// A site's error answer as MoodleApiException: wsErrorText of it, not retryable, with its "errorcode" kept so
// an "invalidtoken" is known as a token failure whatever language the message is in.
[[noreturn]] void throwSiteRefusal(const Json& answer);

}  // namespace zota
