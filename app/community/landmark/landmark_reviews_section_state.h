// LandmarkReviewsSectionState: what a landmark's reviews section holds — the last page, the viewer's own
// state, the first-level reviews and the open reply threads, the published policy, the flags — and the
// operations on it: load (page and viewer state side by side; a keep-view load refills up to the old length
// and re-reads the open threads), further pages of reviews and of one thread, rating, the helpful vote, the
// QX binding step in front of every write and the comment editor.
//
// One load at a time: a load asked for while one runs does nothing. Every load, input change and the
// disposal raise the generation; loads, further pages and thread pages apply only under the generation they
// started with, a rating only while account and slug are those it started with. Clearing paging and saving
// does not look at the generation. The published policy changes at the end of a successful load (the page's
// policy), of a failed one that leaves no page (the closed policy) and by the periodic refresh. Toasts go
// through showSectionToast and only while the section is mounted (not disposed). UI thread only.
#pragma once

#include "app/community/client/community_client.h"
#include "app/community/records/landmark_records.h"
#include "app/lernio/course_data/course_data_reads.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class CampusCatalogService;
class CommunityAvatarImages;
class CommunityReviewEditorState;
class Clock;
class QxAccountService;
class SchoolSessionController;

namespace plugins {
class SecureStorageService;
}

struct LandmarkReviewsServices {
  plugins::SecureStorageService* storage = nullptr;
  QxAccountService* qx = nullptr;
  CommunityClient::Options client;  // qx filled from above when null
  CampusCatalogService* catalog = nullptr;
  SchoolSessionController* schoolSession = nullptr;
  Clock* clock = nullptr;  // null: systemClock()
  CommunityAvatarImages* reviewImages = nullptr;  // the review pictures' store; null: the shared one
  // The course-platform identity of a named post; empty: fetchLernioProfile of the school session.
  std::function<QCoro::Task<LernioProfile>()> readIdentity;
  // The QX binding gate; empty: ensureCommunityAccount with the section's context.
  std::function<QCoro::Task<bool>(QWidget* context, std::optional<QString> account)> ensureAccount;
};

class LandmarkReviewsSectionState : public ScreenState {
  Q_OBJECT

 public:
  // A new editor's place photo, or none (the landmark has no photo).
  using PhotoLoader = std::function<QWidget*()>;

  LandmarkReviewsSectionState(LandmarkReviewsServices services, QString landmarkId, QString landmarkName,
                              std::optional<QString> accountId, QObject* parent = nullptr);
  ~LandmarkReviewsSectionState() override;

  // The view toasts and modals open from.
  void setContext(QWidget* context) { context_ = context; }
  QWidget* context() const { return context_; }
  void setPhotoLoader(PhotoLoader loader) { photoLoader_ = std::move(loader); }
  // A new slug or account resets the section and loads again; a new name needs nothing.
  void setInputs(QString landmarkId, QString landmarkName, std::optional<QString> accountId);

  QCoro::Task<void> loadLandmarkReviews(bool keepView = false);
  QCoro::Task<void> loadMoreLandmarkReviews();
  QCoro::Task<void> loadLandmarkReplies(LandmarkReview root);
  QCoro::Task<void> rateLandmark(int stars);
  QCoro::Task<void> toggleLandmarkHelpful(LandmarkReview review);
  // Completes when the editor has closed (or was never opened).
  QCoro::Task<void> openLandmarkCommentEditor(std::optional<LandmarkReview> replyTarget = std::nullopt,
                                              std::optional<LandmarkReview> toEdit = std::nullopt);
  QCoro::Task<bool> ensureSectionQxBinding();
  // One tick of the periodic refresh: the policy only, read through the catalog. Skipped while a load, a
  // write or another refresh runs, or while no page is shown; a failure keeps everything for 60 s after the
  // last success and then hides the section (the hidden policy).
  QCoro::Task<void> refreshReviewsPolicy();
  void showSectionToast(const QString& text);
  // A sort chip: the sort, then a full load (also for the current sort).
  QCoro::Task<void> changeSort(QString sort);

  const QString& landmarkId() const { return landmarkId_; }
  const QString& landmarkName() const { return landmarkName_; }
  const std::optional<QString>& accountId() const { return accountId_; }
  bool isMounted() const { return !isDisposed(); }
  bool isBound() const;
  const std::optional<LandmarkReviewPage>& page() const { return page_; }
  const CommunityPolicy& policy() const { return policy_; }
  const std::optional<Instant>& loadedAt() const { return loadedAt_; }
  const LandmarkViewerState& viewer() const { return viewer_; }
  const QList<LandmarkReview>& reviews() const { return reviews_; }
  const QMap<QString, QList<LandmarkReview>>& replies() const { return replies_; }
  void closeThread(const QString& rootId);
  bool isLoading() const { return loading_; }
  bool isSaving() const { return saving_; }
  bool isPaging() const { return paging_; }
  bool isPolling() const { return polling_; }
  void setPolling(bool polling) { polling_ = polling; }
  const std::optional<QString>& error() const { return error_; }
  const QString& sort() const { return sort_; }
  SchoolSessionController* schoolSession() const { return services_.schoolSession; }
  CampusCatalogService* catalog() const { return services_.catalog; }
  CommunityAvatarImages* reviewImages() const { return services_.reviewImages; }
  Clock& clock() const;
  CommunityClient& client();
  // The course-platform identity through the services' reader.
  QCoro::Task<LernioProfile> readLernioIdentity();
  QWidget* createPlacePhoto() const { return photoLoader_ ? photoLoader_() : nullptr; }

 signals:
  // The published policy changed; the open editor follows it.
  void policyChanged(const CommunityPolicy& policy);
  void sectionToastShown(const QString& text);

 private:
  // "请先登录" without an account, else the binding step.
  QCoro::Task<bool> signedInAndBound();
  void publishPolicy(const CommunityPolicy& policy);
  bool sameTopic(const QString& landmarkId, const std::optional<QString>& account) const;

  LandmarkReviewsServices services_;
  QString landmarkId_;
  QString landmarkName_;
  std::optional<QString> accountId_;
  QPointer<QWidget> context_;
  PhotoLoader photoLoader_;
  QPointer<CommunityReviewEditorState> openEditor_;  // closed when the section goes
  std::unique_ptr<CommunityClient> client_;
  std::optional<LandmarkReviewPage> page_;
  CommunityPolicy policy_ = closedCommunityPolicy();
  std::optional<Instant> loadedAt_;
  LandmarkViewerState viewer_ = tokenlessLandmarkViewerState();
  QList<LandmarkReview> reviews_;
  QMap<QString, QList<LandmarkReview>> replies_;
  bool loading_ = false;
  bool saving_ = false;
  bool paging_ = false;
  bool polling_ = false;
  std::optional<QString> error_;
  QString sort_ = QStringLiteral("helpful");
};

}  // namespace zota
