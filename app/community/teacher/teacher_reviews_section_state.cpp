/*
 * Gathers what a screen shows about a teacher's reviews by asking for the policy first, then
 * running the review requests and the reference lookup side by side. A load works in local
 * variables and writes the results into the shared members once its last wait is over, so readers
 * see old or new data but not a mixture. Further pages are appended to the page the load stored,
 * and the getters filter those members on each call. Changes to the filter, or to inputs that
 * matter, start a fresh load. After every wait a coroutine checks that it is still current before
 * touching members.
 */
#include "app/community/teacher/teacher_reviews_section_state.h"

#include "app/accounts/qx/qx_account_service.h"
#include "app/base/errors.h"
#include "app/campus/directory/name_matching.h"
#include "app/community/teacher/teacher_course_evidence.h"
#include "app/ui/state/alive_guard.h"

#include <QPointer>
#include <QSet>

namespace zota {

bool teacherReviewHeaderActionShown(bool hasOwnReview, bool loading, bool failed, qint64 count) {
  return !hasOwnReview && (loading || failed || count >= 1);
}

// The filter is tested first, so a suspended user with the filter on still gets showAll;
// suspension matters only with it off.
TeacherReviewEmptyAction teacherReviewEmptyActionFor(bool courseLinkedOnly, bool notSuspended) {
  if (courseLinkedOnly) return TeacherReviewEmptyAction::showAll;
  return notSuspended ? TeacherReviewEmptyAction::review : TeacherReviewEmptyAction::none;
}

// teacherKey_ is computed from the member teacher_, since the parameter has already been moved
// from; this relies on teacher_ being declared before teacherKey_. Nothing is requested here:
// until a first load runs, the state reads as loading and hidden.
TeacherReviewsSectionState::TeacherReviewsSectionState(TeacherReviewsServices services, DirectoryPerson teacher,
                                                       std::optional<QString> account,
                                                       std::shared_ptr<const TimetableSnapshot> timetable,
                                                       QObject* parent)
    : ScreenState(parent),
      services_(std::move(services)),
      teacher_(std::move(teacher)),
      teacherKey_(teacherKeyOf(teacher_)),
      account_(std::move(account)),
      timetable_(std::move(timetable)) {
  addRelease([this] {
    if (client_) client_->dispose();
  });
}

// Disposes here because the release callback uses client_, which would already be destroyed by the
// time a base class destructor ran.
TeacherReviewsSectionState::~TeacherReviewsSectionState() { dispose(); }

// Creates the client on first use, so a teacher whose policy forbids reading costs none. An
// account service set in the client options wins over the general one.
TeacherReviewClient& TeacherReviewsSectionState::client() {
  if (!client_) {
    TeacherReviewClient::Options options = services_.client;
    if (!options.qx) options.qx = services_.qx;
    client_ = std::make_unique<TeacherReviewClient>(*services_.storage, std::move(options));
  }
  return *client_;
}

// With no own review the id is empty and everything passes. For page items a, b, c and own review
// b the result is a, c; page_ itself keeps all three, which the paging offset depends on.
QList<TeacherReview> TeacherReviewsSectionState::publicItems() const {
  QList<TeacherReview> items;
  if (!page_) return items;
  const QString ownId = mine_ && mine_->review ? mine_->review->id : QString();
  for (const TeacherReview& review : page_->items) {
    if (ownId.isEmpty() || review.id != ownId) items.append(review);
  }
  return items;
}

QList<CourseEvidence> TeacherReviewsSectionState::evidence() const { return courseEvidenceFor(teacher_, timetable_.get()); }

QList<TeacherReviewReference> TeacherReviewsSectionState::shownReferences() const {
  if (!courseLinkedOnly_) return referenceList_;
  const QList<CourseEvidence> own = evidence();
  QList<TeacherReviewReference> shown;
  for (const TeacherReviewReference& reference : referenceList_) {
    if (referenceMatchesCourseEvidence(reference, own)) shown.append(reference);
  }
  return shown;
}

QCoro::Task<void> TeacherReviewsSectionState::loadTeacherReviews() {
  if (isDisposed()) co_return;
  advanceGeneration();
  const GenerationGuard::Token generation = this->generation();
  AliveGuard alive(this);
  loading_ = true;
  errorText_.reset();
  referenceList_.clear();
  referencesErrorText_.reset();
  notifyChanged();
  // The key is copied because setInputs may replace the member during the waits below.
  const QString key = teacherKey_;
  const CommunityPolicy policy = co_await fetchCommunityPolicy(QStringLiteral("teacher:") + key, services_.policy);
  if (!alive) co_return;
  hidden_ = !policy.readComments;
  if (hidden_) {
    loading_ = false;
    notifyChanged();
    co_return;
  }
  notifyChanged();
  // Not awaited: the references appear when they are ready, and their failure has its own text
  // without failing the reviews.
  loadReferences(generation, evidence());
  const QString account = accountId();
  std::optional<QString> failure;
  std::optional<TeacherReviewPage> page;
  // This value stands when there is no account or it is not bound, so a successful load then also
  // replaces an earlier user's own review.
  MyTeacherReview mine = unboundMyTeacherReview();
  try {
    TeacherReviewClient& reviews = client();
    QCoro::Task<TeacherReviewPage> pageTask = reviews.fetchTeacherReviews(key, courseLinkedOnly_, 0);
    // The page's request is on its way; the own review is asked for beside it.
    if (!account.isEmpty() && services_.qx && services_.qx->isAccountBound(account)) {
      // Caught separately so that the page request already under way is still awaited below. If
      // both fail, this error is the one shown.
      try {
        mine = co_await reviews.fetchMyTeacherReview(account, key);
      } catch (const Error& error) {
        failure = error.text();
      }
    }
    try {
      page = co_await std::move(pageTask);
    } catch (const Error& error) {
      if (!failure) failure = error.text();
    }
  } catch (const Error& error) {
    failure = error.text();
  }
  if (!alive) co_return;
  // Both results are stored or neither: a page that arrived is dropped if the own review failed.
  if (failure) {
    errorText_ = failure;
  } else {
    page_ = std::move(page);
    mine_ = std::move(mine);
  }
  loading_ = false;
  notifyChanged();
}

QCoro::Task<void> TeacherReviewsSectionState::loadReferences(GenerationGuard::Token generation,
                                                            QList<CourseEvidence> evidence) {
  if (!references_) references_ = std::make_unique<TeacherReviewReferenceRepository>(services_.assetsFolder);
  QPointer<TeacherReviewsSectionState> self(this);
  try {
    QList<TeacherReviewReference> found =
        co_await references_->matchingTeacherReviewReferences(std::move(evidence), teacherKey_);
    if (!self || !isCurrent(generation)) co_return;
    referenceList_ = std::move(found);
  } catch (const std::exception&) {
    // An overtaken lookup must not report its failure over the newer load's references.
    if (!self || !isCurrent(generation)) co_return;
    referenceList_.clear();
    referencesErrorText_ = QStringLiteral("历史选课参考暂时无法读取");
  }
  notifyChanged();
}

QCoro::Task<void> TeacherReviewsSectionState::loadMoreTeacherReviews() {
  if (!page_ || page_->items.size() >= page_->total || loadingMore_ || isDisposed()) co_return;
  QPointer<TeacherReviewsSectionState> self(this);
  // A reload raises the generation: a page asked for before it never joins the newer list.
  AliveGuard current(this);
  loadingMore_ = true;
  notifyChanged();
  try {
    // The offset counts the raw items, own review included. With 20 loaded, one of them the
    // user's, it is 20; counting publicItems would give 19 and fetch a row again.
    TeacherReviewPage more = co_await client().fetchTeacherReviews(teacherKey_, courseLinkedOnly_, page_->items.size());
    if (current && page_) {
      // Reviews added between two requests can push a row already loaded onto the next page, so
      // known ids are skipped. Summary and total come from the newer answer.
      QSet<QString> ids;
      for (const TeacherReview& review : page_->items) ids.insert(review.id);
      TeacherReviewPage merged{.summary = more.summary, .total = more.total, .limit = more.limit, .items = page_->items};
      for (const TeacherReview& review : more.items) {
        if (!ids.contains(review.id)) {
          ids.insert(review.id);
          merged.items.append(review);
        }
      }
      page_ = std::move(merged);
    }
  } catch (const Error& error) {
    if (self && !isDisposed()) emit failureToast(error.text());
  }
  // Tests only that the object lives, not the generation: after a reload the flag must still be
  // cleared, or the entry check would refuse every further page.
  if (!self || isDisposed()) co_return;
  loadingMore_ = false;
  notifyChanged();
}

// Leaves page_ alone, so summary and total stay as loaded, while publicItems and notSuspended
// follow the new value at once.
void TeacherReviewsSectionState::setMine(MyTeacherReview mine) {
  mine_ = std::move(mine);
  notifyChanged();
}

void TeacherReviewsSectionState::changeTeacherReviewFilter(bool courseLinkedOnly) {
  courseLinkedOnly_ = courseLinkedOnly;
  loadTeacherReviews();
}

void TeacherReviewsSectionState::setInputs(DirectoryPerson teacher, std::optional<QString> account,
                                           std::shared_ptr<const TimetableSnapshot> timetable) {
  const QString key = teacherKeyOf(teacher);
  // Compared before the members are overwritten. Accounts are compared trimmed, so " u1 " equals
  // "u1" and no account equals a blank one. Timetables are compared by pointer: a new object with
  // equal content still reloads.
  const bool changed = key != teacherKey_ || account.value_or(QString()).trimmed() != accountId() || timetable != timetable_;
  teacher_ = std::move(teacher);
  teacherKey_ = key;
  account_ = std::move(account);
  timetable_ = std::move(timetable);
  if (changed) loadTeacherReviews();
}

}  // namespace zota

#include "moc_teacher_reviews_section_state.cpp"
