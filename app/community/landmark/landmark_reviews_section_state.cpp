/*
 * Loads and changes one landmark's reviews in coroutines that suspend at network calls, so each
 * checks after an await whether its object and its generation still hold. A load gathers page,
 * viewer state, list and threads in locals and stores them together at its end. Writes first pass
 * signedInAndBound, which may itself run a full load, then hold saving_ while the request runs;
 * the rating and the helpful vote also reload with the view kept. Setting loading_, paging_,
 * saving_ or polling_ before the first network call is what keeps a second operation of that kind
 * out.
 */
#include "app/community/landmark/landmark_reviews_section_state.h"

#include "app/accounts/qx/qx_account_service.h"
#include "app/base/clock.h"
#include "app/base/errors.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/community/account/community_account_gate.h"
#include "app/community/landmark/community_review_editor.h"
#include "app/lernio/course_data/lernio_avatar_update.h"
#include "app/ui/notices/toast.h"
#include "app/ui/state/alive_guard.h"

#include <QSet>

namespace zota {

namespace {

// Shared by failed loads and failed policy refreshes: how long after the last success the shown
// content may stay. The limit is inclusive, so a failure exactly 60 s later still keeps it.
constexpr std::chrono::seconds kKeptPageAge{60};

QSet<QString> idsOf(const QList<LandmarkReview>& reviews) {
  QSet<QString> ids;
  for (const LandmarkReview& review : reviews) ids.insert(review.id);
  return ids;
}

// The items of `more` whose id is not among `shown`, in order, appended to it.
void appendUnseen(QList<LandmarkReview>& shown, const QList<LandmarkReview>& more) {
  // The set grows with each append, so duplicates inside `more` are dropped too: shown [a, b] with
  // more [b, c, c] gives [a, b, c].
  QSet<QString> seen = idsOf(shown);
  for (const LandmarkReview& review : more) {
    if (seen.contains(review.id)) continue;
    seen.insert(review.id);
    shown.append(review);
  }
}

}  // namespace

LandmarkReviewsSectionState::LandmarkReviewsSectionState(LandmarkReviewsServices services, QString landmarkId,
                                                         QString landmarkName, std::optional<QString> accountId,
                                                         QObject* parent)
    : ScreenState(parent),
      services_(std::move(services)),
      landmarkId_(std::move(landmarkId)),
      landmarkName_(std::move(landmarkName)),
      accountId_(std::move(accountId)) {
  // Lets the caller name the account service once; a client option that was set explicitly wins.
  if (!services_.client.qx) services_.client.qx = services_.qx;
  addRelease([this] {
    if (client_) client_->closeCommunityClient();
  });
  // An open editor works on this state, so it is asked to close when the section goes. The
  // QPointer is null if the editor has already been deleted.
  addRelease([this] {
    if (openEditor_) emit openEditor_->closeRequested();
  });
}

// Disposing here, in the derived destructor, runs the releases while client_ and openEditor_ still
// exist; they are destroyed before the base destructor starts.
LandmarkReviewsSectionState::~LandmarkReviewsSectionState() { dispose(); }

Clock& LandmarkReviewsSectionState::clock() const { return services_.clock ? *services_.clock : systemClock(); }

// Created on first use, so services_.storage must be set by the first request, not at
// construction.
CommunityClient& LandmarkReviewsSectionState::client() {
  if (!client_) client_ = std::make_unique<CommunityClient>(*services_.storage, services_.client);
  return *client_;
}

// Not a coroutine itself: without a reader and a session the StateError is thrown by the call,
// before there is a task to await.
QCoro::Task<LernioProfile> LandmarkReviewsSectionState::readLernioIdentity() {
  if (services_.readIdentity) return services_.readIdentity();
  if (!services_.schoolSession) throw StateError(QStringLiteral("no school session"));
  return fetchLernioProfile(*services_.schoolSession);
}

bool LandmarkReviewsSectionState::isBound() const {
  if (!accountId_ || !services_.qx) return false;
  try {
    return services_.qx->isAccountBound(accountId_);
  } catch (const Error&) {
    return false;  // no school mail address: never bound
  }
}

// Looser than the generation check on purpose of use: a reload of the same landmark during a write
// raises the generation, yet the write's answer still belongs to what is shown.
bool LandmarkReviewsSectionState::sameTopic(const QString& landmarkId, const std::optional<QString>& account) const {
  return isMounted() && landmarkId_ == landmarkId && accountId_ == account;
}

// Emits only on a real change, so repeated loads with an equal policy stay silent. It does not
// call notifyChanged; callers do that themselves.
void LandmarkReviewsSectionState::publishPolicy(const CommunityPolicy& policy) {
  const bool differs = policy_ != policy;
  policy_ = policy;
  if (differs && isMounted()) emit policyChanged(policy_);
}

// The signal goes out even without a context; only the visible toast needs a living widget.
void LandmarkReviewsSectionState::showSectionToast(const QString& text) {
  if (!isMounted()) return;
  emit sectionToastShown(text);
  if (context_) showToast(context_, text, toastKindForText(text));
}

void LandmarkReviewsSectionState::setInputs(QString landmarkId, QString landmarkName, std::optional<QString> accountId) {
  landmarkName_ = std::move(landmarkName);
  if (landmarkId == landmarkId_ && accountId == accountId_) {
    notifyChanged();
    return;
  }
  landmarkId_ = std::move(landmarkId);
  accountId_ = std::move(accountId);
  // Must come before loading_ is cleared and the new load starts: the old load then finds itself
  // outdated and returns without touching any field. With loading_ left true, the load below would
  // return at once.
  advanceGeneration();
  page_.reset();
  loading_ = false;
  publishPolicy(closedCommunityPolicy());
  reviews_.clear();
  replies_.clear();
  viewer_ = tokenlessLandmarkViewerState();
  notifyChanged();
  loadLandmarkReviews(false);
}

// The keys of replies_ are the open threads, so removing one also keeps the next keep-view load
// from reading it again.
void LandmarkReviewsSectionState::closeThread(const QString& rootId) {
  if (replies_.remove(rootId) > 0) notifyChanged();
}

QCoro::Task<void> LandmarkReviewsSectionState::changeSort(QString sort) {
  sort_ = std::move(sort);
  notifyChanged();
  QCoro::Task<void> loading = loadLandmarkReviews(false);
  co_await std::move(loading);
}

QCoro::Task<void> LandmarkReviewsSectionState::loadLandmarkReviews(bool keepView) {
  if (loading_ || !isMounted()) co_return;
  // Also outdates further pages still under way, whose offsets refer to the list this load is
  // about to replace.
  advanceGeneration();
  const QPointer<LandmarkReviewsSectionState> self(this);
  const AliveGuard current(this);
  loading_ = true;
  if (!keepView) error_.reset();
  notifyChanged();
  // Slug, sort and account are copied before the first suspension, so all requests of this load
  // ask for the same topic and order even if the fields change meanwhile.
  const QString slug = landmarkId_;
  const QString sort = sort_;
  const std::optional<QString> account = accountId_;
  const qsizetype shownBefore = reviews_.size();
  const QList<QString> openBefore = replies_.keys();
  bool failed = false;
  std::optional<LandmarkReviewPage> page;
  LandmarkViewerState viewer = unboundLandmarkViewerState();
  QList<LandmarkReview> list;
  QMap<QString, QList<LandmarkReview>> threads;
  try {
    CommunityClient& reviews = client();
    // Both requests are on their way before either is awaited.
    QCoro::Task<LandmarkReviewPage> pageTask = reviews.listLandmarkReviews(slug, sort, std::nullopt, 0);
    // A viewer failure is held back until the page request has been awaited too, then rethrown, so
    // either failure fails the whole load.
    std::exception_ptr viewerFailure;
    try {
      if (account && services_.qx && services_.qx->isAccountBound(account)) {
        QCoro::Task<LandmarkViewerState> viewerTask = reviews.fetchLandmarkViewerState(*account, slug);
        viewer = co_await std::move(viewerTask);
      }
    } catch (...) {
      viewerFailure = std::current_exception();
    }
    LandmarkReviewPage first = co_await std::move(pageTask);
    if (viewerFailure) std::rethrow_exception(viewerFailure);
    if (!self || !current) co_return;
    list = first.items;
    if (keepView && first.policy.readComments) {
      // Each request starts at the current length. With 45 reviews shown before and pages of 20,
      // it asks at 20 and 40 and ends with 60; with a total of 30 it stops at 30.
      while (list.size() < shownBefore && list.size() < first.total) {
        QCoro::Task<LandmarkReviewPage> nextTask = reviews.listLandmarkReviews(slug, sort, std::nullopt, list.size());
        const LandmarkReviewPage next = co_await std::move(nextTask);
        if (!self || !current) co_return;
        // An empty page would leave the length, and so the next offset, unchanged; without the
        // break the loop could ask for the same page forever.
        if (next.items.isEmpty()) break;
        list.append(next.items);
      }
      const QSet<QString> listed = idsOf(list);
      // Only threads whose root is still listed are read again. Without keepView, `threads` stays
      // empty and the store below closes them all.
      for (const QString& root : openBefore) {
        if (!listed.contains(root)) continue;
        try {
          QCoro::Task<LandmarkReviewPage> threadTask = reviews.listLandmarkReviews(slug, QStringLiteral("oldest"), root, 0);
          const LandmarkReviewPage thread = co_await std::move(threadTask);
          if (!self || !current) co_return;
          threads.insert(root, thread.items);
        } catch (const std::exception&) {
          // The thread closes; the load goes on.
        }
        // The catch above skips the check inside the try, so an input change during a failed
        // thread request is noticed here.
        if (!self || !current) co_return;
      }
    }
    page = std::move(first);
  } catch (const std::exception&) {
    failed = true;
  }
  // An outdated load leaves loading_ alone, because by now the flag may belong to the load that
  // replaced it.
  if (!self || !current) co_return;
  if (failed) {
    error_ = QStringLiteral("评价加载失败");
    // After a success at 10:00:00, a failure at 10:00:45 keeps the page and its published policy
    // beside the error; one at 10:01:05 drops the page and closes the policy.
    if (!loadedAt_ || clock().now() - *loadedAt_ > kKeptPageAge) page_.reset();
    if (!page_) publishPolicy(closedCommunityPolicy());
  } else {
    // No suspension lies between these assignments, so observers never see a new page with the old
    // viewer, list or threads.
    page_ = std::move(page);
    viewer_ = std::move(viewer);
    reviews_ = std::move(list);
    replies_ = std::move(threads);
    error_.reset();
    loadedAt_ = clock().now();
    publishPolicy(page_->policy);
  }
  loading_ = false;
  notifyChanged();
}

// Shares paging_ with loadLandmarkReplies, so a page of reviews and a page of a thread never run
// at once.
QCoro::Task<void> LandmarkReviewsSectionState::loadMoreLandmarkReviews() {
  if (paging_ || !isMounted()) co_return;
  const QPointer<LandmarkReviewsSectionState> self(this);
  const AliveGuard current(this);
  paging_ = true;
  notifyChanged();
  bool failed = false;
  try {
    QCoro::Task<LandmarkReviewPage> listing = client().listLandmarkReviews(landmarkId_, sort_, std::nullopt, reviews_.size());
    LandmarkReviewPage next = co_await std::move(listing);
    if (self && current) {
      // A review added at the top since the last page shifts the offsets and returns one already
      // shown; it is skipped by id.
      appendUnseen(reviews_, next.items);
      page_ = std::move(next);
    }
  } catch (const std::exception&) {
    failed = true;
  }
  // Only the object's existence is checked, since a reload in between must not leave paging_ set
  // and block further pages for good.
  if (!self) co_return;
  if (failed) showSectionToast(QStringLiteral("加载失败，请重试"));
  paging_ = false;
  notifyChanged();
}

QCoro::Task<void> LandmarkReviewsSectionState::loadLandmarkReplies(LandmarkReview root) {
  if (paging_ || !isMounted()) co_return;
  const QPointer<LandmarkReviewsSectionState> self(this);
  const AliveGuard current(this);
  paging_ = true;
  notifyChanged();
  // A thread not yet open gives an empty list, hence offset 0; later calls continue after the
  // replies held.
  const QList<LandmarkReview> currentReplies = replies_.value(root.id);
  bool failed = false;
  try {
    QCoro::Task<LandmarkReviewPage> listing =
        client().listLandmarkReviews(landmarkId_, QStringLiteral("oldest"), root.id, currentReplies.size());
    const LandmarkReviewPage received = co_await std::move(listing);
    if (self && current) {
      QList<LandmarkReview> thread = currentReplies;
      appendUnseen(thread, received.items);
      replies_.insert(root.id, thread);
    }
  } catch (const std::exception&) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) showSectionToast(QStringLiteral("回复加载失败"));
  paging_ = false;
  notifyChanged();
}

QCoro::Task<bool> LandmarkReviewsSectionState::ensureSectionQxBinding() {
  const QPointer<LandmarkReviewsSectionState> self(this);
  // Read before the gate runs, since afterwards a binding made just now looks the same as an old
  // one.
  const bool wasBound = isBound();
  bool bound = false;
  if (services_.ensureAccount) {
    QCoro::Task<bool> asking = services_.ensureAccount(context_, accountId_);
    bound = co_await std::move(asking);
  } else {
    QCoro::Task<bool> asking = ensureCommunityAccount(context_, accountId_, services_.qx);
    bound = co_await std::move(asking);
  }
  if (!bound || !self || !self->isMounted()) co_return false;
  if (!wasBound) {
    // The viewer state and the policy follow the new binding before the write goes on.
    QCoro::Task<void> reloading = loadLandmarkReviews(false);
    co_await std::move(reloading);
  }
  // Loads handle their own failures, so a failed reload does not stop the write; only a section
  // that has gone does.
  co_return self && self->isMounted();
}

QCoro::Task<bool> LandmarkReviewsSectionState::signedInAndBound() {
  if (!accountId_) {
    showSectionToast(QStringLiteral("请先登录"));
    co_return false;
  }
  QCoro::Task<bool> binding = ensureSectionQxBinding();
  const bool bound = co_await std::move(binding);
  co_return bound;
}

QCoro::Task<void> LandmarkReviewsSectionState::refreshReviewsPolicy() {
  if (saving_ || loading_ || polling_ || !page_ || !services_.catalog || !isMounted()) co_return;
  const QPointer<LandmarkReviewsSectionState> self(this);
  const AliveGuard current(this);
  const QString slug = landmarkId_;
  polling_ = true;
  std::optional<CommunityPolicy> fresh;
  try {
    QCoro::Task<CommunityPolicy> fetching = services_.catalog->sharedLandmarkFetch(slug);
    fresh = co_await std::move(fetching);
  } catch (const std::exception&) {
    // Judged below: kept for a while, then hidden.
  }
  if (!self) co_return;
  // Cleared before the outdated check, otherwise an input change during the fetch would leave
  // polling_ set and end the refresh.
  polling_ = false;
  if (!current || landmarkId_ != slug || !page_) co_return;
  if (fresh) {
    page_->policy = *fresh;
    // A policy read counts as a success, so it restarts the 60 s for failed loads as well.
    loadedAt_ = clock().now();
    notifyChanged();
    publishPolicy(*fresh);
    co_return;
  }
  if (loadedAt_ && clock().now() - *loadedAt_ <= kKeptPageAge) co_return;
  // The page itself stays: the guard at the top needs one, so a later successful tick can bring
  // the section back.
  page_->policy = closedCommunityPolicy();
  notifyChanged();
  publishPolicy(page_->policy);
}

QCoro::Task<void> LandmarkReviewsSectionState::rateLandmark(int stars) {
  if (saving_ || !isMounted()) co_return;
  const QPointer<LandmarkReviewsSectionState> self(this);
  QCoro::Task<bool> checking = signedInAndBound();
  const bool bound = co_await std::move(checking);
  if (!bound || !self) co_return;
  // Compared after the binding step, whose load may just have brought the viewer's existing
  // rating; the same stars again send nothing.
  if (viewer_.stars && *viewer_.stars == stars) co_return;
  saving_ = true;
  notifyChanged();
  const std::optional<QString> account = accountId_;
  const QString slug = landmarkId_;
  std::optional<QString> message;
  try {
    bool write = true;
    // The known edit time may be outdated, so the viewer state is reloaded once and judged again
    // before the rating is refused.
    if (viewer_.nextRatingEditAt && *viewer_.nextRatingEditAt > clock().now()) {
      QCoro::Task<void> refreshing = loadLandmarkReviews(true);
      co_await std::move(refreshing);
      if (!self || !sameTopic(slug, account)) {
        write = false;
      } else if (viewer_.nextRatingEditAt && *viewer_.nextRatingEditAt > clock().now()) {
        message = QStringLiteral("暂未到可修改评分时间，请稍后重试");
        write = false;
      }
    }
    if (write) {
      QCoro::Task<LandmarkViewerState> writing = client().putLandmarkRating(*account, slug, stars, viewer_.ratingVersion);
      LandmarkViewerState written = co_await std::move(writing);
      if (self && sameTopic(slug, account)) {
        viewer_ = std::move(written);
        message = QStringLiteral("评分已保存");
      }
    }
  } catch (const CommunityException& error) {
    message = error.text();
  } catch (const std::exception&) {
    // The request may have reached the server before failing, so the text calls the result
    // unconfirmed rather than failed.
    message = QStringLiteral("评分保存未确认，请刷新查看");
  }
  if (!self || !self->isMounted()) co_return;
  if (message) showSectionToast(*message);
  saving_ = false;
  notifyChanged();
  // Runs after refusals and failures too, so the stars shown follow what the server holds.
  QCoro::Task<void> refreshing = loadLandmarkReviews(true);
  co_await std::move(refreshing);
}

QCoro::Task<void> LandmarkReviewsSectionState::toggleLandmarkHelpful(LandmarkReview review) {
  if (review.readOnly || !isMounted()) co_return;
  const QPointer<LandmarkReviewsSectionState> self(this);
  // Without an account the call goes on even during a save, and signedInAndBound answers with the
  // sign-in toast.
  if (saving_ && accountId_) co_return;
  QCoro::Task<bool> checking = signedInAndBound();
  const bool bound = co_await std::move(checking);
  if (!bound || !self) co_return;
  saving_ = true;
  notifyChanged();
  bool failed = false;
  try {
    // The vote is a toggle against the last loaded ids: a review already among them is sent as
    // false, another as true.
    const bool active = !viewer_.helpfulIds.contains(review.id);
    QCoro::Task<void> voting = client().setLandmarkCommentHelpful(*accountId_, landmarkId_, review.id, active);
    co_await std::move(voting);
    if (self && self->isMounted()) {
      // Awaited while saving_ is still set, so the helpful ids can be renewed before the next vote
      // reads them. The load handles its own errors; `failed` therefore speaks of the vote alone.
      QCoro::Task<void> refreshing = loadLandmarkReviews(true);
      co_await std::move(refreshing);
    }
  } catch (const std::exception&) {
    failed = true;
  }
  if (!self || !self->isMounted()) co_return;
  if (failed) showSectionToast(QStringLiteral("操作失败，请重试"));
  saving_ = false;
  notifyChanged();
}

QCoro::Task<void> LandmarkReviewsSectionState::openLandmarkCommentEditor(std::optional<LandmarkReview> replyTarget,
                                                                        std::optional<LandmarkReview> toEdit) {
  if ((replyTarget && replyTarget->readOnly) || (toEdit && toEdit->readOnly) || saving_ || !isMounted()) co_return;
  const QPointer<LandmarkReviewsSectionState> self(this);
  QCoro::Task<bool> checking = signedInAndBound();
  const bool bound = co_await std::move(checking);
  if (!bound || !self) co_return;
  // Checked only after the binding step, because the load that follows a new binding can change
  // canReview.
  if (!viewer_.canReview) co_return;
  // Opened without a target, the editor takes the viewer's own comment if there is one; otherwise
  // toEdit stays empty and a new one is written.
  if (!toEdit && !replyTarget) toEdit = viewer_.comment;
  auto* editor = new CommunityReviewEditorState(this, *accountId_, std::move(toEdit), std::move(replyTarget));
  openEditor_ = editor;
  QCoro::Task<void> showing = showCommunityReviewEditor(editor);
  co_await std::move(showing);
}

}  // namespace zota

#include "moc_landmark_reviews_section_state.cpp"
