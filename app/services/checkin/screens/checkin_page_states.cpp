/*
 * Loads check-in projects and records through the school session controller and holds them, with
 * paging, errors and selection, for the widgets that draw them. Opening the page or setting a
 * project takes a session ticket, shows cached data if there is some, then starts a load. A load
 * waits at the controller's query and checks the ticket again before it changes any results;
 * notifyChanged then announces the change. The prefetch at the end starts the first projects query
 * early and keeps no result itself.
 */
#include "app/services/checkin/screens/checkin_page_states.h"

#include "app/ui/state/alive_guard.h"

#include <utility>

namespace zota {

namespace {

// Held [a, b] with incoming [b2, c] gives [a, b2, c]. Starting from an empty list also folds ids
// that repeat within one page: the last value wins, at the first one's place.
template <typename T>
QList<T> mergeById(QList<T> merged, const QList<T>& incoming) {
  for (const T& item : incoming) {
    bool known = false;
    for (T& existing : merged) {
      if (existing.id == item.id) {
        existing = item;
        known = true;
        break;
      }
    }
    if (!known) merged.append(item);
  }
  return merged;
}

// Takes the task by value so that the coroutine frame owns it during the wait. The catch must
// stay: the prefetch doesn't await the outer task, so no caller would handle the failure.
QCoro::Task<void> ignoringFailure(QCoro::Task<QvsPage<QvsCheckinProject>> task) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
}

}  // namespace

QString qvsFailureMessage(QvsCheckinFailure failure) {
  switch (failure) {
    case QvsCheckinFailure::authentication:
      return QStringLiteral("打卡系统认证未通过，请在学校系统核对账号或额外验证要求。");
    case QvsCheckinFailure::permission:
      return QStringLiteral("当前账号暂无打卡系统访问权限。");
    case QvsCheckinFailure::network:
      return QStringLiteral("暂时无法连接学校打卡系统，请稍后重试。");
    case QvsCheckinFailure::invalidData:
      return QStringLiteral("学校打卡数据格式暂不支持，请稍后重试。");
    case QvsCheckinFailure::sessionChanged:
      return kCheckinSessionChangedText;
  }
  return QStringLiteral("暂时无法连接学校打卡系统，请稍后重试。");
}

// Rethrows the stored exception to learn its type. A null pointer or an exception of another type
// falls through to the general connection text.
QString qvsFailureMessage(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const QvsCheckinException& error) {
    return qvsFailureMessage(error.failure());
  } catch (...) {
  }
  return QStringLiteral("暂时无法连接学校打卡系统，请稍后重试。");
}

// --- Projects page ---

CheckinProjectsPageState::CheckinProjectsPageState(SchoolSessionController* controller, QObject* parent)
    : ScreenState(parent), controller_(controller) {}

void CheckinProjectsPageState::open() {
  if (!controller_) return;
  ticket_ = controller_->currentSchoolSession();
  listen(controller_.data(), &SchoolSessionController::changed, [this] { onControllerChanged(); });
  if (std::optional<QvsPage<QvsCheckinProject>> cached = controller_->cachedCheckinProjectsPage();
      cached && isPageCurrent()) {
    projects_ = cached->items;
    page_ = cached->page;
    hasMore_ = cached->hasMore;
    loaded_ = true;
  }
  // Needed besides the load's own notice: with a ticket that isn't current the load returns before
  // it notifies, and the page must still be drawn.
  notifyChanged();
  loadCheckinProjects();
}

bool CheckinProjectsPageState::isPageCurrent() const {
  return !isDisposed() && controller_ && ticket_ && controller_->isSchoolSessionCurrent(*ticket_);
}

void CheckinProjectsPageState::onControllerChanged() {
  if (isDisposed() || isPageCurrent()) return;
  projects_.clear();
  selected_.reset();
  error_ = kCheckinSessionChangedText;
  // A load in flight returns without touching the state once the ticket is stale, so its flag has
  // to be cleared here.
  loading_ = false;
  notifyChanged();
}

QCoro::Task<void> CheckinProjectsPageState::loadCheckinProjects(bool force, bool more) {
  if (loading_ || !isPageCurrent()) co_return;
  QPointer<CheckinProjectsPageState> self(this);
  loading_ = true;
  error_.reset();
  notifyChanged();
  const int wanted = more ? page_ + 1 : 1;
  std::optional<QvsPage<QvsCheckinProject>> result;
  std::exception_ptr failure;
  try {
    QCoro::Task<QvsPage<QvsCheckinProject>> querying = controller_->queryCheckinProjects(wanted, force);
    QvsPage<QvsCheckinProject> page = co_await std::move(querying);
    result.emplace(std::move(page));
  } catch (...) {
    failure = std::current_exception();
  }
  // The object may be gone after the wait, so self is tested before isPageCurrent reads a member.
  if (!self || !isPageCurrent()) co_return;
  if (result) {
    projects_ = mergeById(more ? projects_ : QList<QvsCheckinProject>(), result->items);
    page_ = result->page;
    hasMore_ = result->hasMore;
    loaded_ = true;
    // The selection is a copy, so it is exchanged for the fresh project with the same id, or
    // emptied if the new list lacks it.
    std::optional<QvsCheckinProject> reselected;
    if (selected_) {
      for (const auto& project : projects_) {
        if (project.id == selected_->id) reselected = project;
      }
    }
    selected_ = reselected;
  } else {
    // The list and page_ stay as they were, so after page 3 fails to load, the next call with more
    // asks for page 3 again.
    error_ = qvsFailureMessage(failure);
  }
  loading_ = false;
  notifyChanged();
}

QList<QvsCheckinProject> CheckinProjectsPageState::shownProjects() const {
  QList<QvsCheckinProject> shown;
  for (const auto& project : projects_) {
    // For the two narrower filters this compares booleans: unfinished gives false ==
    // project.finished, which keeps the open projects, and finished gives true ==
    // project.finished.
    if (filter_ == CheckinFilter::all || (filter_ == CheckinFilter::finished) == project.finished) shown.append(project);
  }
  return shown;
}

void CheckinProjectsPageState::setFilter(CheckinFilter filter) {
  if (assignIfChanged(filter_, filter)) notifyChanged();
}

void CheckinProjectsPageState::selectProject(const QString& projectId) {
  for (const auto& project : projects_) {
    if (project.id != projectId) continue;
    selected_ = project;
    detailOpen_ = true;
    notifyChanged();
    return;
  }
}

void CheckinProjectsPageState::closeDetail() {
  if (assignIfChanged(detailOpen_, false)) notifyChanged();
}

// --- Records pane ---

CheckinRecordsPageState::CheckinRecordsPageState(SchoolSessionController* controller, QObject* parent)
    : ScreenState(parent), controller_(controller) {}

bool CheckinRecordsPageState::isViewCurrent() const {
  return !isDisposed() && controller_ && ticket_ && controller_->isSchoolSessionCurrent(*ticket_);
}

void CheckinRecordsPageState::setProject(const QvsCheckinProject& project) {
  if (isDisposed()) return;
  if (project_ && project_->id == project.id) {
    // The page calls setProject at each redraw with a selection, so an unchanged project must
    // return without a notice or a reload.
    if (!(*project_ == project)) {
      project_ = project;
      notifyChanged();
    }
    return;
  }
  // Must come before the new load creates its guard; advanced later, it would invalidate that load
  // too.
  advanceGeneration();
  ticket_ = controller_ ? controller_->currentSchoolSession() : std::nullopt;
  project_ = project;
  records_.clear();
  page_ = 0;
  hasMore_ = false;
  hasUnconfirmedStatus_ = false;
  loaded_ = false;
  // The load of the former project leaves without resetting this flag, and the new load below
  // would return at once if it were still true.
  loading_ = false;
  error_.reset();
  ++projectRevision_;
  if (isViewCurrent()) {
    if (std::optional<QvsPage<QvsCheckinRecord>> cached = controller_->cachedCheckinRecordsPage(project.id)) {
      records_ = cached->items;
      page_ = cached->page;
      hasMore_ = cached->hasMore;
      hasUnconfirmedStatus_ = cached->hasUnconfirmedStatus;
      loaded_ = true;
    }
  }
  notifyChanged();
  loadCheckinRecords();
}

QCoro::Task<void> CheckinRecordsPageState::loadCheckinRecords(bool force, bool more) {
  if (loading_ || !isViewCurrent() || !project_) co_return;
  const AliveGuard guard(this);
  const QString projectId = project_->id;
  loading_ = true;
  error_.reset();
  notifyChanged();
  int wanted = more ? page_ + 1 : 1;
  bool unconfirmed = more && hasUnconfirmedStatus_;
  std::optional<QvsPage<QvsCheckinRecord>> result;
  std::exception_ptr failure;
  try {
    for (int requests = 1;; ++requests) {
      QCoro::Task<QvsPage<QvsCheckinRecord>> querying = controller_->queryCheckinRecords(projectId, wanted, force);
      QvsPage<QvsCheckinRecord> page = co_await std::move(querying);
      if (!guard || !isViewCurrent()) break;
      unconfirmed = unconfirmed || page.hasUnconfirmedStatus;
      // A page of only unsettled records says nothing: look further, up to three requests.
      if (page.items.isEmpty() && page.hasMore && requests < 3) {
        // If pages 1 and 2 are empty, the third request takes page 3 even when it is empty too.
        // page_ then becomes 3, so loading more goes on at page 4.
        wanted = page.page + 1;
        continue;
      }
      result.emplace(std::move(page));
      break;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard || !isViewCurrent()) co_return;
  if (result) {
    records_ = mergeById(more ? records_ : QList<QvsCheckinRecord>(), result->items);
    page_ = result->page;
    hasMore_ = result->hasMore;
    hasUnconfirmedStatus_ = unconfirmed;
    loaded_ = true;
  } else {
    error_ = qvsFailureMessage(failure);
  }
  loading_ = false;
  notifyChanged();
}

// --- Home prefetch ---

CheckinPrefetch::CheckinPrefetch(HomeConditions conditions, std::function<void(std::function<void()>)> afterFrame,
                                 QObject* parent)
    : QObject(parent), conditions_(std::move(conditions)), afterFrame_(std::move(afterFrame)) {}

void CheckinPrefetch::scheduleCheckinPrefetch() {
  if (scheduled_) return;
  if (lastTicket_ && controller_ && controller_->isSchoolSessionCurrent(*lastTicket_)) return;
  scheduled_ = true;
  QPointer<CheckinPrefetch> self(this);
  afterFrame_([self] {
    if (self) self->runAfterFrame();
  });
}

void CheckinPrefetch::runAfterFrame() {
  // Cleared before the checks, so that a later call can schedule again when one of them fails;
  // lastTicket_ is left untouched in that case.
  scheduled_ = false;
  if (!conditions_.mounted() || !conditions_.cardVisibilityLoaded() || !conditions_.checkinCardShown()) return;
  const std::optional<bool> resumed = conditions_.appResumed ? conditions_.appResumed() : std::nullopt;
  if (resumed && !*resumed) return;
  if (!controller_) return;
  const std::optional<SchoolSessionTicket> ticket = controller_->currentSchoolSession();
  if (!ticket || !controller_->isSchoolSessionCurrent(*ticket)) return;
  // Set before the outcome is known: a failed prefetch isn't tried again while this ticket is
  // current, unless forgetLastTicket is called.
  lastTicket_ = ticket;
  ignoringFailure(controller_->queryCheckinProjects(1, false));
}

}  // namespace zota

#include "moc_checkin_page_states.cpp"
