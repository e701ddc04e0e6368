// TeacherReviewClient: the back end's teacher reviews (public list, the user's own review, the save) and the
// device-token operations the landmark community client borrows; fetchCommunityPolicy reads one topic's
// community policy.
//
// Teacher keys must match ^tchr_[0-9a-f]{40}$ before anything is sent. Every review request goes through
// retryTransient (408, 425, 429 and 5xx, time-outs and network failures; 300 ms and 900 ms pauses), each
// attempt bounded by the limits (12 s to the head and between chunks); no redirect is followed, so a bearer
// never leaves the back end. A status other than 200 after the special cases raises TeacherReviewException
// "<operation>失败（HTTP <status>）。". Token lookups of one account run one after another under the key
// "<base URL>:<school mail address>"; a rejected token is dropped only while it is still the stored one.
// A save retried after a lost answer that meets 409 reads the stored review once: the same content means it
// was saved. UI thread only; the owner keeps the client alive while its calls run.
#pragma once

#include "app/base/clock.h"
#include "app/community/records/community_errors.h"
#include "app/community/records/community_policy.h"
#include "app/community/records/teacher_review_records.h"
#include "app/net/http_limits.h"
#include "app/net/secure_store.h"

#include <QCoroTask>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class HttpClient;
class QxAccountService;

// ^tchr_[0-9a-f]{40}$; TeacherReviewException "教师评价标识无效。" otherwise.
void requireTeacherKey(const QString& key);

class TeacherReviewClient {
 public:
  static constexpr qint64 kMaxResponseBytes = 524'288;

  struct Options {
    std::shared_ptr<HttpClient> client;  // null: createHttpClient(), owned and closed by dispose
    QString baseUrl;                     // empty: SYNC_SERVICE_BASE_URL
    QxAccountService* qx = nullptr;      // null: QxAccountService::instance()
    Sleeper* sleeper = nullptr;          // the retries' pauses; default systemSleeper()
    HttpLimits limits;                   // per attempt; empty: 12 s head and chunk, kMaxResponseBytes
  };

  // Raises requireHttpsBaseUrl's FormatError for a bad base URL.
  TeacherReviewClient(plugins::SecureStorageService& storage, Options options);
  ~TeacherReviewClient();

  QCoro::Task<TeacherReviewPage> fetchTeacherReviews(QString teacherKey, bool courseLinkedOnly, qint64 offset = 0);
  QCoro::Task<MyTeacherReview> fetchMyTeacherReview(QString account, QString teacherKey);
  QCoro::Task<MyTeacherReview> saveTeacherReview(QString account, QString teacherKey, TeacherReviewInput input);

  // The account's device token after a status refresh, one lookup of the account at a time; raises
  // DeviceEnrollmentRequired (or the account's errors) when there is none.
  QCoro::Task<QString> communityDeviceToken(QString account);
  // The same lookup, not queued; none for any failure.
  QCoro::Task<std::optional<QString>> communityDeviceTokenOrNull(QString account);
  // Forgets `rejectedToken` when it is still the account's stored token.
  QCoro::Task<void> dropRejectedDeviceToken(QString account, QString rejectedToken);

  // Closes the HTTP client when this client made it.
  void dispose();

  const QString& baseUrl() const { return baseUrl_; }

 private:
  struct Answer {
    int status = 0;
    QByteArray body;
    int attempts = 0;
  };
  QCoro::Task<Answer> runTeacherReviewRequest(QByteArray method, QString path, std::optional<QString> token,
                                              QByteArray body);
  QxAccountService& qx() const;

  std::shared_ptr<HttpClient> client_;
  bool ownsClient_;
  SecureStore store_;
  QString baseUrl_;
  QxAccountService* qx_;
  Sleeper* sleeper_;
  HttpLimits limits_;
};

struct CommunityPolicyFetchOptions {
  QString baseUrl;                                 // empty: SYNC_SERVICE_BASE_URL
  std::optional<QSslConfiguration> tlsContext;     // tests trust their authority here
  HttpLimits limits;                               // empty: 10 s head and chunk, 8,192 bytes
};

// GET "/v2/public/community/policy?topic=<topic>" on a client of its own; every failure (status, time-out,
// size, bytes, JSON, a policy without its integers) gives closedCommunityPolicy(). Never raises.
QCoro::Task<CommunityPolicy> fetchCommunityPolicy(QString topic, CommunityPolicyFetchOptions options = {});

}  // namespace zota
