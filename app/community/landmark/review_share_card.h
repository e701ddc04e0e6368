// The share card of a landmark's reviews: the landmark with its community score, optionally one review,
// and a QR code to the app's download page, saved as a PNG the user places.
//
// shareLandmarkReview (the landmark page's share action) loads the landmark's full-size photo, reads a
// fresh first page (and a fresh copy of the review) with a short-lived community client, and opens the card
// when the policy is below level 2 and ratings are readable ("分享暂不可用" otherwise); a photo that gives
// no file or does not decode leaves the card without it; any failed step shows "分享生成失败，请重试" and
// no card. ReviewShareCard::saveReviewShareImage reads
// page and review again, refuses a closed policy or a changed review ("分享未完成，请重试"), renders the card
// at a pixel ratio of 1 and writes the PNG where the save dialog points; a cancelled dialog says nothing.
// Each client is closed whatever happens; after an await nothing is touched unless the context (or the
// card) is still there. UI thread only.
#pragma once

#include "app/community/client/community_client.h"
#include "app/community/records/landmark_records.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QScrollArea;

namespace zota {

class CampusCatalogService;
struct LandmarkPhoto;
class ZotaButton;

namespace plugins {
class FileSelectorService;
class SecureStorageService;
}  // namespace plugins

inline constexpr int kShareQrSide = 88;
inline constexpr int kShareQrPadding = 6;

// ZOTA_APP_DOWNLOAD_URL as written (trimmed), after the https base URL check; raises its FormatError.
QString appDownloadAddress();

// The QR code of the data (one byte-mode segment, level L, version chosen by the encoder), dark modules
// on white, 88 px with 6 px of white around it; an empty white box when no code can be built.
QImage reviewShareQrImage(const QByteArray& data);

struct ReviewShareServices {
  // A new client for one share or save; closed by the caller. Empty: a default client on `storage`.
  std::function<std::unique_ptr<CommunityClient>()> makeClient;
  plugins::SecureStorageService* storage = nullptr;
  CampusCatalogService* catalog = nullptr;
  plugins::FileSelectorService* fileSelector = nullptr;
  QString downloadAddress;  // empty: appDownloadAddress()
};

// What the card shows of the landmark, in the page's language.
struct ReviewShareSubject {
  QString landmarkId;
  QString title;
  QString subtitle;
  std::optional<QString> photoId;  // the avatar photo, else the cover; none: no photo
};

class ReviewShareCard : public QWidget {
  Q_OBJECT

 public:
  ReviewShareCard(ReviewShareServices services, ReviewShareSubject subject, QImage photo, LandmarkReviewPage page,
                  std::optional<LandmarkReview> review, QWidget* parent = nullptr);

  QWidget* renderedArea() const { return area_; }
  bool isSaving() const { return saving_; }
  const std::optional<LandmarkReview>& review() const { return review_; }
  // The rendered area as an image at a pixel ratio of 1.
  QImage renderedImage() const;
  QCoro::Task<void> saveReviewShareImage();
  QSize sizeHint() const override;

 signals:
  void closeRequested();

 private:
  QWidget* buildArea();
  void refresh();

  ReviewShareServices services_;
  ReviewShareSubject subject_;
  QImage photo_;
  LandmarkReviewPage page_;
  std::optional<LandmarkReview> review_;
  QWidget* area_;
  QScrollArea* scroll_ = nullptr;
  ZotaButton* save_;
  ZotaButton* close_;
  bool saving_ = false;
};

QCoro::Task<void> shareLandmarkReview(QWidget* context, ReviewShareServices services, ReviewShareSubject subject,
                                      std::optional<LandmarkReview> review);

}  // namespace zota
