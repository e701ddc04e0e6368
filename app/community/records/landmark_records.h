// The records of the landmark community as the back end's replies carry them: a review or reply, one page
// of a listing and the viewer's own state on a landmark. Read only, never written back.
//
// The readers are strict: a required key that is missing, null or of another type, an optional key of
// another type, a fraction where an integer belongs (3.0 included) or a date that does not parse makes the
// whole reply malformed (FormatError, nothing partial). Flags are true only for the JSON literal true,
// except `author.anonymous`, which is true unless exactly false. Review image paths that do not match
// their pattern are dropped without an error.
#pragma once

#include "app/base/instant.h"
#include "app/base/json_helpers.h"
#include "app/community/records/community_policy.h"
#include "app/community/records/landmark_style.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zota {

// Texts by language key ("zh-Hans", "zh-Hant", "en", …).
using LanguageTexts = QMap<QString, QString>;

struct LandmarkReviewTag {
  LanguageTexts texts;
  LandmarkStyle style;
};

struct LandmarkReview {
  QString id;
  QString body;
  QString authorName = QStringLiteral("匿名同学");
  QString authorSeed;
  QString status = QStringLiteral("visible");
  QString hiddenReason;
  bool readOnly = false;
  std::optional<double> ratingScore;
  QStringList images;
  std::optional<QString> merchantReply;
  std::optional<QString> authorAvatarUrl;
  std::optional<QString> replyTo;
  std::optional<qint64> stars;
  qint64 helpfulCount = 0;
  qint64 replyCount = 0;
  qint64 version = 0;
  bool anonymous = true;
  bool featured = false;
  bool deleted = false;
  Instant createdAt;
  std::optional<Instant> editedAt;
  QList<LandmarkReviewTag> tags;
  std::shared_ptr<const LandmarkReview> replyPreview;
};

struct LandmarkReviewPage {
  QList<LandmarkReview> items;
  qint64 total = 0;
  std::optional<double> score;
  Json ratingSummary = Json::object();
  qint64 ratingCount = 0;
  QList<qint64> starCounts{0, 0, 0, 0, 0};
  CommunityPolicy policy;
};

struct LandmarkViewerState {
  std::optional<LandmarkReview> comment;
  bool canReview = false;
  std::optional<qint64> stars;
  qint64 ratingVersion = 0;
  std::optional<Instant> nextRatingEditAt;
  qint64 profileVersion = 0;
  QString anonymousName;
  QSet<QString> helpfulIds;
  QSet<QString> ownedCommentIds;
};

// A viewer without a usable device token: may review (the write asks for a binding first).
LandmarkViewerState tokenlessLandmarkViewerState();
// A section whose account is missing or not bound to a QX account.
LandmarkViewerState unboundLandmarkViewerState();

// "^/v2/public/landmarks/[a-z0-9-]+/review-images/[a-f0-9]{64}$", case-sensitive.
bool isLandmarkReviewImagePath(const QString& path);

LandmarkReviewTag parseLandmarkReviewTag(const Json& object);
LandmarkReview parseLandmarkReview(const Json& object);
LandmarkReviewPage parseLandmarkReviewPage(const Json& object);
LandmarkViewerState parseLandmarkViewerState(const Json& object);

}  // namespace zota
