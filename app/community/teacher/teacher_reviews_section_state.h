// The state of a teacher's reviews section: the policy, the first page of public reviews and the user's
// own review (fetched together), the pages "加载更多" adds, the schedule-match filter and the historical
// references. Every load raises the generation and starts from offset 0; only the newest load, and only a
// further page asked for under it, may change what is shown. A failed load keeps the page and own review
// of an earlier one. Dispose closes the client. UI thread only.
#pragma once

#include "app/campus/directory/public_directory.h"
#include "app/campus/directory/screens/teacher_reviews_start.h"
#include "app/community/client/teacher_review_client.h"
#include "app/community/teacher/teacher_review_references.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace zota {

struct TimetableSnapshot;
class QxAccountService;

namespace plugins {
class SecureStorageService;
}

struct TeacherReviewsServices {
  plugins::SecureStorageService* storage = nullptr;
  QxAccountService* qx = nullptr;
  TeacherReviewClient::Options client;  // qx filled from above when null
  CommunityPolicyFetchOptions policy;
  QString assetsFolder;  // empty: the app's
};

// The heading carries "评价" when the user has no own review and a load runs, the last one failed or at
// least one review is counted (with none, the empty state carries it). It is enabled only when the user
// is not suspended.
bool teacherReviewHeaderActionShown(bool hasOwnReview, bool loading, bool failed, qint64 count);

// The empty state's action: "查看全部" with the filter on; "评价" with it off, unless the user is suspended.
enum class TeacherReviewEmptyAction { none, review, showAll };
TeacherReviewEmptyAction teacherReviewEmptyActionFor(bool courseLinkedOnly, bool notSuspended);

class TeacherReviewsSectionState : public ScreenState, public TeacherReviewsLoader {
  Q_OBJECT

 public:
  TeacherReviewsSectionState(TeacherReviewsServices services, DirectoryPerson teacher, std::optional<QString> account,
                             std::shared_ptr<const TimetableSnapshot> timetable, QObject* parent = nullptr);
  ~TeacherReviewsSectionState() override;

  QCoro::Task<void> loadTeacherReviews() override;
  bool isBusy() const override { return loading_; }
  QCoro::Task<void> loadMoreTeacherReviews();
  void changeTeacherReviewFilter(bool courseLinkedOnly);
  // Reloads when the key, the account or the timetable object differs.
  void setInputs(DirectoryPerson teacher, std::optional<QString> account, std::shared_ptr<const TimetableSnapshot> timetable);

  const QString& teacherKey() const { return teacherKey_; }
  QString accountId() const { return account_.value_or(QString()).trimmed(); }
  bool isHidden() const { return hidden_; }
  bool isLoading() const { return loading_; }
  bool isLoadingMore() const { return loadingMore_; }
  bool courseLinkedOnly() const { return courseLinkedOnly_; }
  const std::optional<TeacherReviewPage>& page() const { return page_; }
  const std::optional<MyTeacherReview>& mine() const { return mine_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  const std::optional<QString>& referencesErrorText() const { return referencesErrorText_; }
  // Page items other than the user's own review, in page order.
  QList<TeacherReview> publicItems() const;
  bool notSuspended() const { return !mine_ || !mine_->suspendedUntil; }
  QList<CourseEvidence> evidence() const;
  QList<TeacherReviewReference> shownReferences() const;
  bool hasMorePages() const { return page_ && page_->items.size() < page_->total; }
  TeacherReviewClient& client();
  QxAccountService* qx() const { return services_.qx; }
  // The own review a save returned, shown until the next load.
  void setMine(MyTeacherReview mine);

 signals:
  // A further page failed: shown as a danger toast.
  void failureToast(const QString& text);

 private:
  QCoro::Task<void> loadReferences(GenerationGuard::Token generation, QList<CourseEvidence> evidence);

  TeacherReviewsServices services_;
  DirectoryPerson teacher_;
  QString teacherKey_;
  std::optional<QString> account_;
  std::shared_ptr<const TimetableSnapshot> timetable_;
  std::unique_ptr<TeacherReviewClient> client_;
  std::unique_ptr<TeacherReviewReferenceRepository> references_;
  std::optional<TeacherReviewPage> page_;
  std::optional<MyTeacherReview> mine_;
  QList<TeacherReviewReference> referenceList_;
  bool loading_ = true;
  bool hidden_ = true;
  bool loadingMore_ = false;
  bool courseLinkedOnly_ = false;
  std::optional<QString> errorText_;
  std::optional<QString> referencesErrorText_;
};

}  // namespace zota
