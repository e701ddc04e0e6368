/*
 * Turns each community operation into one JSON exchange and its reply into a record. Operations
 * build a path and perhaps a body, then go through `sendCommunityRequest`, either directly or, for
 * writes, through `sendAuthorizedCommunityRequest`, which adds the token and the single retry.
 * Failures travel as exceptions, and the status inside `CommunityException` is what the callers
 * branch on. Tokens come from a helper client that is created on first need and shares this
 * client's HTTP connection object and base URL. Parameters are taken by value so that they outlive
 * each suspension.
 */
#include "app/community/client/community_client.h"

#include "app/base/build_settings.h"
#include "app/community/records/landmark_slug.h"
#include "app/net/http_client.h"
#include "app/net/http_error.h"

#include <QUrl>

namespace zota {

namespace {

using namespace std::chrono_literals;

// Encodes the separators too: "a/b?c" becomes "a%2Fb%3Fc", so an id stays one path segment or one
// query value.
QString segment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// The slug goes in unencoded, so callers run `requireLandmarkSlug` first.
QString landmarkPath(const QString& slug) { return QStringLiteral("/v2/landmarks/") + slug + QStringLiteral("/community"); }

// Two different conflicts share 409 and are told apart by a text search in the body, which works
// even if the body is not valid JSON. Statuses without a case of their own, such as 500, or 302
// since redirects are not followed, get the general message.
CommunityException statusException(int status, const QByteArray& body) {
  switch (status) {
    case 401: return CommunityException(status, QStringLiteral("登录状态已失效，请重试"));
    case 403: return CommunityException(status, QStringLiteral("评价功能当前不可用。"));
    case 404: return CommunityException(status, QStringLiteral("地标已下架或不存在"));
    case 409:
      if (QString::fromUtf8(body).contains(QStringLiteral("review_snapshot_changed"))) {
        return CommunityException(status, QStringLiteral("评价数据已更新，请刷新后继续。"));
      }
      return CommunityException(status, QStringLiteral("评价已在其他设备修改，请刷新后重试。"));
    case 426: return CommunityException(status, QStringLiteral("请升级客户端后使用QX生活"));
    case 429: return CommunityException(status, QStringLiteral("暂未到可修改评分时间，请稍后重试"));
    default: return CommunityException(status, QStringLiteral("评价服务暂不可用"));
  }
}

}  // namespace

// `storage` is held by reference and must outlive this client. Each limit is defaulted on its own:
// a caller that sets just `maxBodyBytes` still gets 12 s for both timeouts.
CommunityClient::CommunityClient(plugins::SecureStorageService& storage, Options options)
    : storage_(storage),
      client_(options.client ? std::move(options.client) : createHttpClient()),
      baseUrl_(baseUrlOrSetting(options.baseUrl, BuildSetting::syncServiceBaseUrl)),
      qx_(options.qx),
      limits_(std::move(options.limits)) {
  if (!limits_.headTimeout) limits_.headTimeout = 12s;
  if (!limits_.chunkTimeout) limits_.chunkTimeout = 12s;
  if (!limits_.maxBodyBytes) limits_.maxBodyBytes = kMaxResponseBytes;
}

CommunityClient::~CommunityClient() = default;

// Built on first use, so the public reads, which need no token, never create it. It is then reused
// for this client's lifetime, and it gets a shared copy of `client_`, not a connection of its own.
TeacherReviewClient& CommunityClient::tokenSource() {
  if (!tokenSource_) {
    TeacherReviewClient::Options options;
    options.client = client_;
    options.baseUrl = baseUrl_;
    options.qx = qx_;
    tokenSource_ = std::make_unique<TeacherReviewClient>(storage_, std::move(options));
  }
  return *tokenSource_;
}

// The token source goes first because it uses the same HTTP client. It is null when no operation
// has asked for a token. The destructor does not call this.
void CommunityClient::closeCommunityClient() {
  if (tokenSource_) tokenSource_->dispose();
  client_->close();
}

// None until a first page has delivered a version, and none again while a new first page is being
// fetched.
std::optional<QString> CommunityClient::snapshotVersion(const QString& slug, const QString& sort) const {
  const auto found = snapshotVersions_.find(slug + u':' + sort);
  if (found == snapshotVersions_.end()) return std::nullopt;
  return found->second;
}

// `path` is appended to the base URL as it stands, so it must start with "/" and already be
// encoded. The checks run in a fixed order: body size, status, JSON syntax, object type.
QCoro::Task<Json> CommunityClient::sendCommunityRequest(QByteArray method, QString path, std::optional<QString> token,
                                                        std::optional<Json> body) {
  HttpRequest request(method, QUrl(baseUrl_ + path));
  request.followRedirects = false;
  request.setHeader("Accept", "application/json");
  if (token) request.setHeader("Authorization", "Bearer " + token->toUtf8());
  if (body) {
    request.setHeader("Content-Type", "application/json");
    request.body = toJsonBytes(*body);
  }
  applyLimits(request, limits_);
  // The local copy holds its own reference to the HTTP client while the coroutine is suspended.
  const std::shared_ptr<HttpClient> client = client_;
  QCoro::Task<std::unique_ptr<HttpResponse>> sending = client->send(std::move(request));
  std::unique_ptr<HttpResponse> response = co_await std::move(sending);
  response->setChunkTimeout(limits_.chunkTimeout);
  QByteArray bytes;
  bool tooLarge = false;
  try {
    QCoro::Task<QByteArray> reading = readBodyLimited(*response, limits_.maxBodyBytes);
    bytes = co_await std::move(reading);
  } catch (const HttpError& error) {
    // Just the size error is translated; timeouts and other transport errors pass through as
    // `HttpError`.
    if (error.kind() != HttpError::Kind::bodyTooLarge) throw;
    tooLarge = true;
  }
  // Comes before the status check, so an oversized 500 reply is reported as a `FormatError`, not
  // as a `CommunityException`.
  if (tooLarge) throw FormatError(QStringLiteral("review response limit"));
  const int status = response->statusCode();
  // Tested before parsing, so an HTML error page gives the status message instead of a JSON error.
  if (status != 200) throw statusException(status, bytes);
  Json value = parseJson(bytes);
  // Valid JSON such as `[]` or `null` is refused here, which lets callers look up keys without
  // checking the type again.
  if (!value.is_object()) throw FormatError(QStringLiteral("Invalid JSON object"));
  co_return value;
}

// Each pass returns, throws, or drops the token and goes round once more. With a 401 on attempt 1
// the token is dropped and attempt 2 asks for one again; a 401 on attempt 2 is thrown. Other
// statuses, such as 409 or 429, are thrown at once.
QCoro::Task<Json> CommunityClient::sendAuthorizedCommunityRequest(QString account, QByteArray method, QString path,
                                                                  std::optional<Json> body) {
  TeacherReviewClient& tokens = tokenSource();
  for (int attempt = 1;; ++attempt) {
    QCoro::Task<QString> asking = tokens.communityDeviceToken(account);
    const QString token = co_await std::move(asking);
    bool rejected = false;
    try {
      // `body` is copied, not moved, so a second attempt sends the same content, including any
      // `request_id` and `expected_version`.
      QCoro::Task<Json> exchanging = sendCommunityRequest(method, path, token, body);
      Json reply = co_await std::move(exchanging);
      co_return reply;
    } catch (const CommunityException& error) {
      if (error.status() != 401 || attempt > 1) throw;
      // A flag carries the result out because `co_await` is not allowed inside a catch handler.
      rejected = true;
    }
    if (rejected) {
      QCoro::Task<void> dropping = tokens.dropRejectedDeviceToken(account, token);
      co_await std::move(dropping);
    }
  }
}

QCoro::Task<LandmarkReviewPage> CommunityClient::listLandmarkReviews(QString slug, QString sort,
                                                                     std::optional<QString> rootId, qint64 offset) {
  requireLandmarkSlug(slug);
  if (offset < 0) throw FormatError(QStringLiteral("review offset"));
  const QString key = slug + u':' + sort;
  // Erased before the request goes out, so if the first page fails, a later page cannot name the
  // previous snapshot.
  if (!rootId && offset == 0) snapshotVersions_.erase(key);
  QString path = QStringLiteral("/v2/public/landmarks/") + slug + QStringLiteral("/community?include_external=true&offset=") +
                 QString::number(offset) + QStringLiteral("&sort=") + segment(sort);
  if (rootId) path += QStringLiteral("&root_id=") + segment(*rootId);
  // Example: after a first page returned version "v7", the page at offset 20 ends in
  // "&snapshot_version=v7". If no version is held, the parameter is left out.
  if (!rootId && offset >= 1) {
    if (const auto held = snapshotVersions_.find(key); held != snapshotVersions_.end()) {
      path += QStringLiteral("&snapshot_version=") + segment(held->second);
    }
  }
  QCoro::Task<Json> asking = sendCommunityRequest("GET", path);
  const Json reply = co_await std::move(asking);
  const auto snapshot = reply.find("snapshot_version");
  // A later page that returns a version replaces the held one; a missing or non-string value
  // leaves it unchanged. The type test must come first because `get_ref` needs a string.
  if (!rootId && snapshot != reply.end() && snapshot->is_string()) {
    snapshotVersions_[key] = qStringOf(snapshot->get_ref<const std::string&>());
  }
  co_return parseLandmarkReviewPage(reply);
}

// Sent without a token. The record is nested under "comment", not at the top level of the reply.
QCoro::Task<LandmarkReview> CommunityClient::fetchLandmarkComment(QString slug, QString commentId) {
  requireLandmarkSlug(slug);
  QCoro::Task<Json> asking = sendCommunityRequest(
      "GET", QStringLiteral("/v2/public/landmarks/") + slug + QStringLiteral("/community/comments/") + segment(commentId));
  const Json reply = co_await std::move(asking);
  co_return parseLandmarkReview(requireObject(reply, "comment"));
}

// A read that falls back instead of retrying: with no token nothing is sent, and after a 401 the
// token is dropped, and both cases answer the tokenless state. Other errors, such as a 404, still
// reach the caller.
QCoro::Task<LandmarkViewerState> CommunityClient::fetchLandmarkViewerState(QString account, QString slug) {
  requireLandmarkSlug(slug);
  TeacherReviewClient& tokens = tokenSource();
  QCoro::Task<std::optional<QString>> asking = tokens.communityDeviceTokenOrNull(account);
  const std::optional<QString> token = co_await std::move(asking);
  if (!token) co_return tokenlessLandmarkViewerState();
  Json reply;
  bool rejected = false;
  try {
    QCoro::Task<Json> exchanging = sendCommunityRequest("GET", landmarkPath(slug) + QStringLiteral("/mine"), token);
    reply = co_await std::move(exchanging);
  } catch (const CommunityException& error) {
    if (error.status() != 401) throw;
    rejected = true;
  }
  if (rejected) {
    QCoro::Task<void> dropping = tokens.dropRejectedDeviceToken(account, *token);
    co_await std::move(dropping);
    co_return tokenlessLandmarkViewerState();
  }
  co_return parseLandmarkViewerState(reply);
}

QCoro::Task<LandmarkViewerState> CommunityClient::putLandmarkRating(QString account, QString slug, qint64 stars,
                                                                   qint64 expectedVersion) {
  requireLandmarkSlug(slug);
  // Checked before any token is asked for: 1 to 5 stars pass, 0 and 6 are refused, and version 0
  // is accepted.
  if (stars < 1 || stars > 5 || expectedVersion < 0) throw FormatError(QStringLiteral("rating"));
  Json body = Json::object();
  body["expected_version"] = expectedVersion;
  body["stars"] = stars;
  body["consent_version"] = kCommunityConsentVersion;
  QCoro::Task<Json> asking =
      sendAuthorizedCommunityRequest(account, "PUT", landmarkPath(slug) + QStringLiteral("/rating"), std::move(body));
  const Json reply = co_await std::move(asking);
  // The reply is itself a viewer state, so the caller needs no second read after rating.
  co_return parseLandmarkViewerState(reply);
}

QCoro::Task<void> CommunityClient::putLandmarkComment(QString account, QString slug, bool anonymous, QString text,
                                                      std::optional<QString> replyTo, QString requestId,
                                                      qint64 expectedVersion) {
  requireLandmarkSlug(slug);
  Json body = Json::object();
  body["expected_version"] = expectedVersion;
  body["body"] = utf8Of(text);
  body["anonymous"] = anonymous;
  body["request_id"] = utf8Of(requestId);
  // The key is left out for a comment that is not a reply, rather than sent as null.
  if (replyTo) body["reply_to"] = utf8Of(*replyTo);
  body["consent_version"] = kCommunityConsentVersion;
  QCoro::Task<Json> asking =
      sendAuthorizedCommunityRequest(account, "PUT", landmarkPath(slug) + QStringLiteral("/comment"), std::move(body));
  // The reply's content is dropped but still awaited, so a bad status or malformed reply raises
  // here.
  co_await std::move(asking);
}

// The version comes from the record the caller holds and travels in the query, since this request
// has no body.
QCoro::Task<void> CommunityClient::deleteLandmarkComment(QString account, QString slug, LandmarkReview review) {
  requireLandmarkSlug(slug);
  const QString path = landmarkPath(slug) + QStringLiteral("/comments/") + segment(review.id) +
                       QStringLiteral("?expected_version=") + QString::number(review.version);
  QCoro::Task<Json> asking = sendAuthorizedCommunityRequest(account, "DELETE", path);
  co_await std::move(asking);
}

// Sends the wanted state, not a toggle, so a repeated call asks for the same result.
QCoro::Task<void> CommunityClient::setLandmarkCommentHelpful(QString account, QString slug, QString commentId,
                                                             bool active) {
  requireLandmarkSlug(slug);
  Json body = Json::object();
  body["active"] = active;
  const QString path = landmarkPath(slug) + QStringLiteral("/comments/") + segment(commentId) + QStringLiteral("/helpful");
  QCoro::Task<Json> asking = sendAuthorizedCommunityRequest(account, "PUT", path, std::move(body));
  co_await std::move(asking);
}

QCoro::Task<void> CommunityClient::putCommunityProfile(QString account, std::optional<QByteArray> avatar,
                                                       QString displayName, qint64 expectedVersion) {
  Json body = Json::object();
  body["display_name"] = utf8Of(displayName);
  body["expected_version"] = expectedVersion;
  // Without a picture the key is absent. Base64 turns 3 bytes into 4 characters, so 30,000 bytes
  // become 40,000 in the body.
  if (avatar) body["avatar_base64"] = avatar->toBase64().toStdString();
  body["consent_version"] = kCommunityConsentVersion;
  QCoro::Task<Json> asking =
      sendAuthorizedCommunityRequest(account, "PUT", QStringLiteral("/v2/community/profile"), std::move(body));
  co_await std::move(asking);
}

// Reads the same path that `putCommunityProfile` writes. Unlike the viewer state, a 401 here is
// passed to the caller, which for the avatar means `refreshPublicAvatarSeed` closes the client and
// rethrows.
QCoro::Task<std::optional<QString>> CommunityClient::fetchCommunityPublicSeed(QString account) {
  QCoro::Task<std::optional<QString>> asking = tokenSource().communityDeviceTokenOrNull(account);
  const std::optional<QString> token = co_await std::move(asking);
  if (!token) co_return std::nullopt;
  QCoro::Task<Json> exchanging = sendCommunityRequest("GET", QStringLiteral("/v2/community/profile"), token);
  const Json reply = co_await std::move(exchanging);
  co_return optionalText(reply, "public_seed");
}

}  // namespace zota
