#include "app/community/client/teacher_review_client.h"

#include "app/accounts/qx/qx_account_errors.h"
#include "app/accounts/qx/qx_account_service.h"
#include "app/base/build_settings.h"
#include "app/base/exclusive_run.h"
#include "app/base/iso_time.h"
#include "app/net/http_client.h"
#include "app/net/http_error.h"
#include "app/net/retry_transient.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

namespace zota {

namespace {

using namespace std::chrono_literals;

const QString kUnstable = QStringLiteral("教师评价网络连接不稳定，请稍后重试。");
const QString kMalformed = QStringLiteral("教师评价响应格式无效。");

HttpLimits withDefaults(HttpLimits limits, std::chrono::milliseconds wait, qint64 maxBytes) {
  if (!limits.headTimeout) limits.headTimeout = wait;
  if (!limits.chunkTimeout) limits.chunkTimeout = wait;
  if (!limits.maxBodyBytes) limits.maxBodyBytes = maxBytes;
  return limits;
}

void checkTeacherReviewStatus(int status, const QString& operation) {
  if (status != 200) {
    throw TeacherReviewException(operation + QStringLiteral("失败（HTTP ") + QString::number(status) +
                                 QStringLiteral("）。"));
  }
}

Json decodeTeacherReviewJson(const QByteArray& body) {
  Json value = parseJson(body);
  if (!value.is_object()) throw TeacherReviewException(kMalformed);
  return value;
}

// "评价功能已暂停至 2026-09-01 08:05。" in campus time, or the plain refusal.
TeacherReviewSuspendedException suspension(const Json& detail) {
  const auto until = detail.find("suspended_until");
  if (until != detail.end() && until->is_string()) {
    try {
      const Instant instant = parseIsoInstantExtended(qStringOf(until->get_ref<const std::string&>()).trimmed());
      const QDateTime local = campusDateTime(instant);
      return TeacherReviewSuspendedException(QStringLiteral("评价功能已暂停至 ") +
                                             local.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("。"));
    } catch (const FormatError&) {
    }
  }
  return TeacherReviewSuspendedException(QStringLiteral("评价功能当前不可用。"));
}

bool sameContent(const TeacherReview& stored, const TeacherReviewInput& sent) {
  return stored.styleDimensions == sent.styleDimensions && stored.comment == sent.comment.trimmed() &&
         stored.courseEvidence == sent.courseEvidence;
}

QString tokenKey(const QString& baseUrl, const QString& account) { return baseUrl + u':' + schoolMailAddressOf(account); }

// Made outside any coroutine (g++ 12 destroys captures of lambdas made in a coroutine frame twice).
std::function<QCoro::Task<QString>()> tokenLookup(QxAccountService& qx, SecureStore store, QString account) {
  return [&qx, store, account]() -> QCoro::Task<QString> {
    DeviceTokenProvider provider(qx, store);
    QCoro::Task<QString> asking = provider.deviceTokenFor(account);
    QString token = co_await std::move(asking);
    co_return QString(token);
  };
}

std::function<QCoro::Task<void>()> tokenDrop(QxAccountService& qx, SecureStore store, QString account, QString token) {
  return [&qx, store, account, token]() -> QCoro::Task<void> {
    DeviceTokenProvider provider(qx, store);
    QCoro::Task<void> dropping = provider.dropRejectedDeviceToken(account, token);
    co_await std::move(dropping);
  };
}

}  // namespace

void requireTeacherKey(const QString& key) {
  static const QRegularExpression pattern(QStringLiteral("^tchr_[0-9a-f]{40}$"));
  if (!pattern.match(key).hasMatch()) throw TeacherReviewException(QStringLiteral("教师评价标识无效。"));
}

TeacherReviewClient::TeacherReviewClient(plugins::SecureStorageService& storage, Options options)
    : client_(options.client),
      ownsClient_(!options.client),
      store_(storage, SecureStoreOptionSet::device),
      baseUrl_(baseUrlOrSetting(options.baseUrl, BuildSetting::syncServiceBaseUrl)),
      qx_(options.qx),
      sleeper_(options.sleeper ? options.sleeper : &systemSleeper()),
      limits_(withDefaults(options.limits, 12s, kMaxResponseBytes)) {
  if (!client_) client_ = createHttpClient();
}

TeacherReviewClient::~TeacherReviewClient() = default;

void TeacherReviewClient::dispose() {
  if (ownsClient_) client_->close();
}

QxAccountService& TeacherReviewClient::qx() const {
  QxAccountService* service = qx_ ? qx_ : QxAccountService::instance();
  if (!service) throw DeviceEnrollmentRequired();
  return *service;
}

QCoro::Task<TeacherReviewClient::Answer> TeacherReviewClient::runTeacherReviewRequest(QByteArray method, QString path,
                                                                                      std::optional<QString> token,
                                                                                      QByteArray body) {
  HttpRequest request(method, QUrl(baseUrl_ + path));
  request.followRedirects = false;
  if (token) request.setHeader("Authorization", "Bearer " + token->toUtf8());
  if (!body.isEmpty()) request.setHeader("Content-Type", "application/json");
  request.setHeader("Accept", "application/json");
  request.body = std::move(body);
  const std::shared_ptr<HttpClient> client = client_;
  const HttpLimits limits = limits_;
  auto attempts = std::make_shared<int>(0);
  std::function<QCoro::Task<HttpResult>()> attempt = [client, request, limits, attempts]() {
    ++*attempts;
    return sendWithLimits(*client, request, limits);
  };
  std::function<bool(const HttpResult&)> transient = [](const HttpResult& result) {
    return isTransientHttpStatus(result.statusCode);
  };
  HttpResult result;
  bool unstable = false;
  try {
    QCoro::Task<HttpResult> running = retryTransient(std::move(attempt), std::move(transient), *sleeper_);
    result = co_await std::move(running);
  } catch (...) {
    if (!isTransientFailure(std::current_exception())) throw;
    unstable = true;
  }
  if (unstable) throw TeacherReviewException(kUnstable);
  co_return Answer{result.statusCode, result.body, *attempts};
}

QCoro::Task<TeacherReviewPage> TeacherReviewClient::fetchTeacherReviews(QString teacherKey, bool courseLinkedOnly,
                                                                        qint64 offset) {
  requireTeacherKey(teacherKey);
  if (offset < 0) throw TeacherReviewException(QStringLiteral("教师评价分页参数无效。"));
  const QString path = QStringLiteral("/v2/directory/public/teachers/") + teacherKey +
                       QStringLiteral("/reviews?course_linked_only=") +
                       (courseLinkedOnly ? QStringLiteral("true") : QStringLiteral("false")) +
                       QStringLiteral("&offset=") + QString::number(offset) + QStringLiteral("&limit=50");
  QCoro::Task<Answer> asking = runTeacherReviewRequest("GET", path, std::nullopt, QByteArray());
  const Answer answer = co_await std::move(asking);
  checkTeacherReviewStatus(answer.status, QStringLiteral("加载教师评价"));
  co_return teacherReviewPageFromJson(decodeTeacherReviewJson(answer.body));
}

QCoro::Task<MyTeacherReview> TeacherReviewClient::fetchMyTeacherReview(QString account, QString teacherKey) {
  requireTeacherKey(teacherKey);
  const QString address = schoolMailAddressOf(account);
  QxAccountService& service = qx();
  QCoro::Task<std::optional<DeviceIdentityRecord>> reading = service.readDeviceIdentity(address, &store_);
  const std::optional<DeviceIdentityRecord> record = co_await std::move(reading);
  if (!record || !record->deviceToken || record->deviceToken->isEmpty()) co_return tokenlessMyTeacherReview();
  const QString token = *record->deviceToken;
  QCoro::Task<Answer> asking = runTeacherReviewRequest(
      "GET", QStringLiteral("/v2/teacher-reviews/") + teacherKey + QStringLiteral("/mine"), token, QByteArray());
  const Answer answer = co_await std::move(asking);
  if (answer.status == 401) {
    QCoro::Task<void> dropping = dropRejectedDeviceToken(address, token);
    co_await std::move(dropping);
    co_return tokenlessMyTeacherReview();
  }
  checkTeacherReviewStatus(answer.status, QStringLiteral("加载我的评价"));
  co_return myTeacherReviewFromJson(decodeTeacherReviewJson(answer.body));
}

QCoro::Task<MyTeacherReview> TeacherReviewClient::saveTeacherReview(QString account, QString teacherKey,
                                                                    TeacherReviewInput input) {
  requireTeacherKey(teacherKey);
  const QString address = schoolMailAddressOf(account);
  const QString path = QStringLiteral("/v2/teacher-reviews/") + teacherKey;
  const QByteArray body = toJsonBytes(teacherReviewInputToJson(input));
  QCoro::Task<QString> asking = communityDeviceToken(address);
  QString token = co_await std::move(asking);
  QCoro::Task<Answer> putting = runTeacherReviewRequest("PUT", path, token, body);
  Answer answer = co_await std::move(putting);
  if (answer.status == 401) {
    QCoro::Task<void> dropping = dropRejectedDeviceToken(address, token);
    co_await std::move(dropping);
    QCoro::Task<QString> askingAgain = communityDeviceToken(address);
    token = co_await std::move(askingAgain);
    QCoro::Task<Answer> puttingAgain = runTeacherReviewRequest("PUT", path, token, body);
    answer = co_await std::move(puttingAgain);
  }
  if (answer.status == 403) {
    const Json refusal = decodeTeacherReviewJson(answer.body);
    const auto detail = refusal.find("detail");
    if (detail != refusal.end() && detail->is_object()) {
      const auto code = detail->find("code");
      if (code != detail->end() && code->is_string() && code->get<std::string>() == "teacher_review_suspended") {
        throw suspension(*detail);
      }
    }
  }
  if (answer.status == 409) {
    // A retried save may meet its own earlier write, applied but answered too late or with 5xx.
    if (answer.attempts > 1) {
      QCoro::Task<Answer> reading = runTeacherReviewRequest(
          "GET", path + QStringLiteral("/mine"), token, QByteArray());
      const Answer stored = co_await std::move(reading);
      if (stored.status == 200) {
        const MyTeacherReview mine = myTeacherReviewFromJson(decodeTeacherReviewJson(stored.body));
        if (mine.review && sameContent(*mine.review, input)) co_return mine;
      }
    }
    throw TeacherReviewConflictException();
  }
  checkTeacherReviewStatus(answer.status, QStringLiteral("保存教师评价"));
  co_return myTeacherReviewFromJson(decodeTeacherReviewJson(answer.body));
}

QCoro::Task<QString> TeacherReviewClient::communityDeviceToken(QString account) {
  const QString key = tokenKey(baseUrl_, account);
  QCoro::Task<QString> running = runExclusive(key, tokenLookup(qx(), store_, account));
  QString token = co_await std::move(running);
  co_return QString(token);
}

QCoro::Task<std::optional<QString>> TeacherReviewClient::communityDeviceTokenOrNull(QString account) {
  std::optional<QString> token;
  try {
    QCoro::Task<QString> asking = tokenLookup(qx(), store_, account)();
    token = co_await std::move(asking);
  } catch (...) {
    token.reset();
  }
  co_return token;
}

QCoro::Task<void> TeacherReviewClient::dropRejectedDeviceToken(QString account, QString rejectedToken) {
  const QString key = tokenKey(baseUrl_, account);
  QCoro::Task<void> running = runExclusive(key, tokenDrop(qx(), store_, account, rejectedToken));
  co_await std::move(running);
}

QCoro::Task<CommunityPolicy> fetchCommunityPolicy(QString topic, CommunityPolicyFetchOptions options) {
  std::shared_ptr<HttpClient> client;
  CommunityPolicy policy = closedCommunityPolicy();
  try {
    const QString baseUrl = baseUrlOrSetting(options.baseUrl, BuildSetting::syncServiceBaseUrl);
    client = createHttpClient(6, options.tlsContext);
    QUrl url(baseUrl + QStringLiteral("/v2/public/community/policy?topic=") +
             QString::fromLatin1(QUrl::toPercentEncoding(topic)));
    HttpRequest request("GET", url);
    request.followRedirects = false;
    const HttpLimits limits = withDefaults(options.limits, 10s, 8'192);
    QCoro::Task<HttpResult> asking = sendWithLimits(*client, request, limits);
    const HttpResult result = co_await std::move(asking);
    if (result.statusCode == 200) {
      const Json value = parseJson(result.body);
      if (value.is_object()) policy = communityPolicyFromJson(value);
    }
  } catch (...) {
    policy = closedCommunityPolicy();
  }
  if (client) client->close();
  co_return policy;
}

}  // namespace zota
