#include "app/lernio/client/moodle_client.h"

#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/base/url_rules.h"
#include "app/base/utf8.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/client/moodle_json_readers.h"
#include "app/net/http_error.h"
#include "app/net/http_text.h"
#include "app/net/school_tls_error.h"

#include <QPointer>

namespace zota {

namespace {

constexpr char kWebUserAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/123.0.0.0 Safari/537.36";

std::shared_ptr<HttpClient> newWebClient(const std::optional<QSslConfiguration>& tls) {
  auto system = newSystemHttpClient(tls, 6);
  system->setConnectionTimeout(std::chrono::seconds(20));
  system->setIdleTimeout(std::chrono::seconds(15));
  system->setUserAgent(kWebUserAgent);
  return std::make_shared<HttpClient>(std::move(system));
}

}  // namespace

QString MoodleFormResponse::text() const {
  const std::optional<QByteArray> charset = contentTypeCharset(contentType);
  if (charset) return decodeCharset(body, *charset);
  if (contentTypeMediaType(contentType) == "application/json") return decodeCharset(body, "utf-8");
  return decodeCharset(body, "iso-8859-1");
}

Json MoodleFormResponse::json() const {
  const std::optional<QByteArray> charset = contentTypeCharset(contentType);
  const bool utf8 = charset ? (*charset == "utf-8" || *charset == "utf8")
                            : contentTypeMediaType(contentType) == "application/json";
  // UTF-8 goes to the reader as it came; its own check is the strict one.
  return parseJson(utf8 ? body : encodeUtf8(text()));
}

void throwMoodleTransportFailure(const HttpError& error, const QString& label) {
  switch (error.kind()) {
    case HttpError::Kind::connectTimeout:
    case HttpError::Kind::headTimeout:
    case HttpError::Kind::chunkTimeout:
    case HttpError::Kind::totalTimeout:
      throw MoodleApiException(label + QStringLiteral("请求超时，请稍后重试。"), true);
    case HttpError::Kind::tls: {
      const SchoolTlsErrorText tls = schoolTlsError(error.tlsFailure().value_or(TlsFailure{}));
      throw MoodleApiException(tls.text, tls.retryable);
    }
    case HttpError::Kind::network:
    case HttpError::Kind::redirect:
      throw MoodleApiException(label + QStringLiteral("网络连接失败，请稍后重试。"), true);
    default:
      throw error;
  }
}

Json MoodleFormResponse::answerJson() const {
  try {
    return json();
  } catch (const FormatError&) {
    throw MoodleApiException(QStringLiteral("服务端返回了不可解析的 JSON。"));
  }
}

MoodleClient::MoodleClient(QObject* parent) : MoodleClient(Options{}, parent) {}

MoodleClient::MoodleClient(Options options, QObject* parent)
    : QObject(parent),
      configuredBaseUrl_(std::move(options.baseUrl)),
      exchangeLimit_(options.exchangeLimit),
      transferStallLimit_(options.transferStallLimit),
      headAfterSendLimit_(options.headAfterSendLimit),
      uploadAnswerLimit_(options.uploadAnswerLimit),
      apiClient_(createHttpClient(6, options.tls)),
      webClient_(newWebClient(options.tls)),
      webExchangeLimit_(options.webExchangeLimit),
      jar_(options.cookieDomain ? normalizeCookieDomain(*options.cookieDomain) : coursePlatformHost(),
           options.clock ? *options.clock : systemClock()) {}

MoodleClient::~MoodleClient() { dispose(); }

HttpLimits MoodleClient::uploadLimits() const {
  HttpLimits limits;
  limits.chunkTimeout = transferStallLimit_;
  limits.maxBodyBytes = uploadAnswerLimit_;
  limits.sendStallTimeout = transferStallLimit_;
  limits.headAfterSentTimeout = headAfterSendLimit_;
  return limits;
}

HttpLimits MoodleClient::fileFetchLimits(qint64 maxBytes) const {
  HttpLimits limits;
  limits.headTimeout = exchangeLimit_;
  limits.chunkTimeout = transferStallLimit_;
  limits.maxBodyBytes = maxBytes;
  return limits;
}

QString MoodleClient::baseUrl() const {
  if (configuredBaseUrl_) return requireHttpsBaseUrl(*configuredBaseUrl_, buildSettingName(BuildSetting::lernioBaseUrl));
  return baseUrlSetting(BuildSetting::lernioBaseUrl);
}

void MoodleClient::setLogin(QString token, std::shared_ptr<const MoodleSiteInfo> siteInfo) {
  if (closed_) return;
  token_ = std::move(token);
  siteInfo_ = std::move(siteInfo);
}

void MoodleClient::forgetToken() {
  token_.reset();
  siteInfo_.reset();
}

void MoodleClient::dispose() {
  if (closed_) return;
  closed_ = true;
  forgetToken();
  dropWebSession();
  apiClient_->close();
  webClient_->close();
}

QCoro::Task<MoodleFormResponse> MoodleClient::postForm(QUrl url, FormFields fields, QString label,
                                                       std::optional<std::chrono::milliseconds> exchangeLimit) {
  HttpRequest request("POST", std::move(url));
  request.setHeader("Content-Type", "application/x-www-form-urlencoded");
  request.body = encodeFormBody(fields);
  // Keep the client alive for the exchange even if this object goes away meanwhile.
  std::shared_ptr<HttpClient> client = apiClient_;
  const HttpLimits limits{.totalTimeout = exchangeLimit.value_or(exchangeLimit_)};
  HttpResult result;
  try {
    result = co_await sendWithLimits(*client, std::move(request), limits);
  } catch (const HttpError& error) {
    throwMoodleTransportFailure(error, label);
  }
  MoodleFormResponse response;
  response.statusCode = result.statusCode;
  response.contentType = result.header("Content-Type");
  response.body = std::move(result.body);
  co_return response;
}

QCoro::Task<Json> MoodleClient::callWebService(QString function, Json arguments, QString token,
                                               std::optional<std::chrono::milliseconds> exchangeLimit) {
  const bool gateOpen = function == u"core_webservice_get_site_info" ||
                        (token_ && *token_ == token && siteInfo_ && hasFunction(*siteInfo_, function));
  if (!gateOpen) throw MoodleCapabilityException(QStringLiteral("学校当前未向此账号开放所需的 Lernio 能力。"));

  FormFields fields{{QStringLiteral("wstoken"), token},
                    {QStringLiteral("moodlewsrestformat"), QStringLiteral("json")},
                    {QStringLiteral("wsfunction"), function}};
  if (arguments.is_object()) {
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
      flattenWsArgument(qStringOf(it.key()), it.value(), fields);
    }
  }
  const QUrl url(baseUrl() + QStringLiteral("/webservice/rest/server.php"));
  const QString label = QStringLiteral("接口 ") + function;
  MoodleFormResponse response = co_await postForm(url, std::move(fields), label, exchangeLimit);
  if (response.statusCode != 200) {
    throw MoodleApiException(QStringLiteral("接口 %1 调用失败（HTTP %2）。").arg(function, QString::number(response.statusCode)),
                             isRetryableMoodleStatus(response.statusCode));
  }
  Json answer = response.answerJson();
  if (answer.is_object()) {
    const Json& exception = member(answer, "exception");
    if (exception.is_string() && !exception.get_ref<const std::string&>().empty()) throwSiteRefusal(answer);
    co_return answer;
  }
  if (answer.is_array()) co_return answer;
  throw MoodleApiException(QStringLiteral("接口 ") + function + QStringLiteral(" 返回格式异常。"));
}

void flattenWsArgument(const QString& name, const Json& value, FormFields& fields) {
  if (value.is_null()) return;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      flattenWsArgument(name + u'[' + qStringOf(it.key()) + u']', it.value(), fields);
    }
    return;
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      flattenWsArgument(name + u'[' + QString::number(i) + u']', value[i], fields);
    }
    return;
  }
  // The site takes a boolean only as "1" or "0"; "true" is refused as an invalid parameter.
  if (value.is_boolean()) {
    fields.append({name, value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0")});
    return;
  }
  fields.append({name, textFormOf(value).value_or(QString())});
}

const Json& requireMoodleObject(const Json& answer) {
  if (!answer.is_object()) throw MoodleApiException(QStringLiteral("接口返回格式异常，预期对象。"));
  return answer;
}

QCoro::Task<Json> moodle_calls::callAny(MoodleClient& client, QString function, Json arguments, QString token,
                                        std::optional<std::chrono::milliseconds> exchangeLimit) {
  QCoro::Task<Json> calling =
      client.callWebService(std::move(function), std::move(arguments), std::move(token), exchangeLimit);
  Json answer = co_await std::move(calling);
  co_return answer;
}

QCoro::Task<Json> moodle_calls::callObject(MoodleClient& client, QString function, Json arguments, QString token) {
  QCoro::Task<Json> calling = client.callWebService(std::move(function), std::move(arguments), std::move(token));
  Json answer = co_await std::move(calling);
  requireMoodleObject(answer);
  co_return answer;
}

QString wsErrorText(const Json& object, const QString& fallback) {
  return firstNonBlankText(object, {"message", "error", "errorcode", "debuginfo"}, fallback);
}

void throwSiteRefusal(const Json& answer) {
  throw MoodleApiException(wsErrorText(answer), false, firstNonBlankText(answer, {"errorcode"}));
}

}  // namespace zota

#include "moc_moodle_client.cpp"
