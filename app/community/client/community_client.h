// CommunityClient: the one client of the landmark community on the app's own back end — public pages of
// reviews and replies, one comment, the viewer's own state, the writes (rating, comment, delete, helpful,
// profile) and the viewer's public avatar seed.
//
// Every exchange: no redirect followed, 12 s to the head and between chunks, the body read whatever the
// status and refused past 524,288 bytes (FormatError "review response limit"); 200 with a strict UTF-8 JSON
// object is the only success, every other status raises CommunityException by the status table. Writes
// carry the device token and retry once after a 401, dropping the rejected token first. Slugs are checked
// before anything is sent ("landmark id"); ids from the back end go into paths and queries percent-encoded.
// The first page of a landmark and sort starts a new snapshot; later pages name it; threads never do.
// The only state is that snapshot map. UI thread only; the owner closes the client once.
#pragma once

#include "app/community/client/teacher_review_client.h"
#include "app/community/records/landmark_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace zota {

inline constexpr char kCommunityConsentVersion[] = "community.2026-09-14";

class CommunityClient {
 public:
  static constexpr qint64 kMaxResponseBytes = 524'288;

  struct Options {
    std::shared_ptr<HttpClient> client;  // null: createHttpClient(); owned, closed by closeCommunityClient
    QString baseUrl;                     // empty: SYNC_SERVICE_BASE_URL
    QxAccountService* qx = nullptr;      // null: QxAccountService::instance()
    HttpLimits limits;                   // empty: 12 s head and chunk, kMaxResponseBytes
  };

  // Raises requireHttpsBaseUrl's FormatError for a bad base URL.
  CommunityClient(plugins::SecureStorageService& storage, Options options);
  ~CommunityClient();

  QCoro::Task<LandmarkReviewPage> listLandmarkReviews(QString slug, QString sort = QStringLiteral("helpful"),
                                                      std::optional<QString> rootId = std::nullopt, qint64 offset = 0);
  QCoro::Task<LandmarkReview> fetchLandmarkComment(QString slug, QString commentId);
  QCoro::Task<LandmarkViewerState> fetchLandmarkViewerState(QString account, QString slug);
  QCoro::Task<LandmarkViewerState> putLandmarkRating(QString account, QString slug, qint64 stars, qint64 expectedVersion);
  QCoro::Task<void> putLandmarkComment(QString account, QString slug, bool anonymous, QString body,
                                       std::optional<QString> replyTo, QString requestId, qint64 expectedVersion);
  QCoro::Task<void> deleteLandmarkComment(QString account, QString slug, LandmarkReview review);
  QCoro::Task<void> setLandmarkCommentHelpful(QString account, QString slug, QString commentId, bool active);
  QCoro::Task<void> putCommunityProfile(QString account, std::optional<QByteArray> avatar, QString displayName,
                                        qint64 expectedVersion);
  // The profile's public_seed; none without a device token (nothing sent) or when the reply has none.
  QCoro::Task<std::optional<QString>> fetchCommunityPublicSeed(QString account);

  void closeCommunityClient();

  // The exchange every operation uses; a token makes it a bearer request, a body a JSON PUT/POST body.
  QCoro::Task<Json> sendCommunityRequest(QByteArray method, QString path, std::optional<QString> token = std::nullopt,
                                         std::optional<Json> body = std::nullopt);
  // Writes: up to two attempts, the second only after a 401 whose token was dropped.
  QCoro::Task<Json> sendAuthorizedCommunityRequest(QString account, QByteArray method, QString path,
                                                   std::optional<Json> body = std::nullopt);

  // The snapshot version held for "slug:sort", for tests and the reviews section's diagnostics.
  std::optional<QString> snapshotVersion(const QString& slug, const QString& sort) const;
  const QString& baseUrl() const { return baseUrl_; }

 private:
  TeacherReviewClient& tokenSource();

  plugins::SecureStorageService& storage_;
  std::shared_ptr<HttpClient> client_;
  QString baseUrl_;
  QxAccountService* qx_;
  HttpLimits limits_;
  std::unique_ptr<TeacherReviewClient> tokenSource_;
  std::map<QString, QString> snapshotVersions_;
};

}  // namespace zota
