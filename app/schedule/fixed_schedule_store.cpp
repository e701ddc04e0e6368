/*
 * Follows the session's account and keeps that account's entries in step with what is stored for
 * it. A session change rebinds the owner, which raises the generation and starts a load; the load
 * waits on the TA course store and hands its collection to the store, the session and the
 * listeners. Work that waits remembers the owner and generation it began with and compares them
 * again afterwards, so a late result cannot land in another account's state.
 */
#include "app/schedule/fixed_schedule_store.h"

#include "app/base/account_id.h"
#include "app/base/async_latch.h"

namespace zota {

QString fixedScheduleStaleLoginText() { return QStringLiteral("登录状态已变化，请重新操作。"); }

// Rethrowing is how the type behind an exception_ptr is recovered. The Error handler stands first
// so that its own text is preferred to what().
QString FixedScheduleLoadResult::errorText() const {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const Error& failure) {
    return failure.text();
  } catch (const std::exception& failure) {
    return QString::fromUtf8(failure.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

// Shared by the running read and its waiters, so it outlives the store if need be. The result is
// filled in before done opens; awaitLoad relies on that when it dereferences it.
struct FixedScheduleStore::PendingLoad {
  QString owner;
  qint64 generation = 0;
  std::shared_ptr<detail::AsyncLatch> done = std::make_shared<detail::AsyncLatch>();
  std::optional<FixedScheduleLoadResult> result;
};

FixedScheduleStore::FixedScheduleStore(SchoolSessionController* session, PreferencesStore& preferences, QObject* parent)
    : LocalSettingsFixedSchedule(parent), session_(session), taCourses_(preferences) {
  if (session) {
    sessionConnection_ =
        connect(session, &SchoolSessionController::changed, this, &FixedScheduleStore::bindFixedScheduleOwner);
  }
  // Binds once by hand, because a session that is already signed in may emit no change after the
  // connection is made.
  bindFixedScheduleOwner();
}

FixedScheduleStore::~FixedScheduleStore() { dispose(); }

void FixedScheduleStore::notifyFixedScheduleListeners() {
  if (!disposed_) emit changed();
}

const TimetableSnapshot* FixedScheduleStore::currentTimetable() const {
  if (timetable_) return timetable_();
  return session_ ? session_->timetable() : nullptr;
}

QString FixedScheduleStore::storageSuffix() const { return owner_ ? accountDigest(*owner_) : QString(); }

// The owner alone is not enough: after alice signs out and in again the name matches, but the
// generation has gone from 1 to 3 and the older work must be dropped.
bool FixedScheduleStore::isBoundTo(const QString& owner, qint64 generation) const {
  return !disposed_ && owner_ == owner && generation_ == generation;
}

void FixedScheduleStore::bindFixedScheduleOwner() {
  if (disposed_) return;
  const std::optional<QString> owner = session_ ? session_->currentAccount() : std::nullopt;
  // Session changes that keep the account end here, so they neither reload nor disturb a running
  // load.
  if (owner == owner_) return;
  owner_ = owner;
  ++generation_;
  loadedOwner_.reset();
  loadedGeneration_.reset();
  pending_.reset();
  lastError_ = nullptr;
  lastConflict_.reset();
  if (!owner_) {
    resetFixedScheduleStore();
    return;
  }
  entries_.clear();
  revision_ = 0;
  loading_ = true;
  // A change of the previous account never clears busy for this one (it ends for its own account only).
  busy_ = false;
  notifyFixedScheduleListeners();
  // A QCoro task starts at once and runs on after its handle is dropped, so nobody has to await
  // this load.
  QCoro::Task<void> loading = currentFixedSchedule();
  Q_UNUSED(loading);
}

void FixedScheduleStore::resetFixedScheduleStore() {
  entries_.clear();
  revision_ = 0;
  loadedOwner_.reset();
  loadedGeneration_.reset();
  pending_.reset();
  loading_ = busy_ = false;
  lastError_ = nullptr;
  lastConflict_.reset();
  notifyFixedScheduleListeners();
}

// Joins a matching pending load, then answers from a finished one, and only then starts a read.
// The disposed check comes third, so a disposed store refuses new reads but still answers for what
// it had loaded.
QCoro::Task<FixedScheduleLoadResult> FixedScheduleStore::loadFixedSchedule(QString owner, qint64 generation) {
  if (pending_ && pending_->owner == owner && pending_->generation == generation) return awaitLoad(pending_);
  if (loadedOwner_ == owner && loadedGeneration_ == generation) return readyResult({});
  if (disposed_) return readyResult({std::make_exception_ptr(StateError(fixedScheduleStaleLoginText())), {}});
  if (!loading_) {
    loading_ = true;
    notifyFixedScheduleListeners();
  }
  auto load = std::make_shared<PendingLoad>();
  load->owner = owner;
  load->generation = generation;
  // Remembered before the run starts: a read that completes at once must find itself remembered.
  pending_ = load;
  QCoro::Task<void> running = runFixedScheduleLoad(QPointer<FixedScheduleStore>(this), &taCourses_, load);
  Q_UNUSED(running);
  return awaitLoad(load);
}

QCoro::Task<FixedScheduleLoadResult> FixedScheduleStore::currentFixedScheduleResult() {
  if (!owner_) {
    resetFixedScheduleStore();
    return readyResult({});
  }
  return loadFixedSchedule(*owner_, generation_);
}

QCoro::Task<void> FixedScheduleStore::currentFixedSchedule() { return discardResult(currentFixedScheduleResult()); }

// Touches the store only through self after the read: the store may be gone by then. The TA course store
// is used before the first wait only.
QCoro::Task<void> FixedScheduleStore::runFixedScheduleLoad(QPointer<FixedScheduleStore> self,
                                                           TaCourseSyncStore* taCourses,
                                                           std::shared_ptr<PendingLoad> load) {
  std::optional<TaCourseCollection> collection;
  std::exception_ptr failure;
  try {
    QCoro::Task<TaCourseCollection> reading = readTaCourseCollection(*taCourses, load->owner);
    collection = co_await std::move(reading);
  } catch (...) {
    failure = std::current_exception();
  }
  FixedScheduleLoadResult result;
  FixedScheduleStore* store = self.data();
  // A stale load leaves loading_ and the last error alone, because by now they describe the new
  // binding.
  if (!store || !store->isBoundTo(load->owner, load->generation)) {
    result.error = std::make_exception_ptr(StateError(fixedScheduleStaleLoginText()));
  } else if (!failure) {
    store->applyFixedScheduleSnapshot(*collection);
    store->loadedOwner_ = load->owner;
    store->loadedGeneration_ = load->generation;
    store->loading_ = false;
    store->lastError_ = nullptr;
    store->lastConflict_.reset();
  } else {
    result.error = failure;
    try {
      std::rethrow_exception(failure);
    } catch (const TaCourseConflictException& conflict) {
      // A conflict goes to lastConflict_ and not to lastError_, while result.error carries it as
      // well, so isSuccess() is false for both kinds of failure.
      result.conflict = conflict;
      store->lastConflict_ = conflict;
    } catch (...) {
      store->lastError_ = failure;
    }
    store->loading_ = false;
  }
  load->result = result;
  // After a rebind pending_ may already be the next account's load; the comparison keeps this one
  // from clearing it. It is cleared before listeners run, so one that asks again after a failure
  // starts a new read.
  if (store && store->pending_ == load) store->pending_.reset();
  if (store && store->isBoundTo(load->owner, load->generation)) store->notifyFixedScheduleListeners();
  // Opened last, so that waiters resume with the result set and the store's fields settled.
  load->done->open();
}

// Static and holding the load by shared_ptr, so a caller still gets its answer after the store is
// gone. The result is copied because several callers may wait on the same load.
QCoro::Task<FixedScheduleLoadResult> FixedScheduleStore::awaitLoad(std::shared_ptr<PendingLoad> load) {
  co_await load->done->wait();
  FixedScheduleLoadResult result = *load->result;
  co_return result;
}

QCoro::Task<FixedScheduleLoadResult> FixedScheduleStore::readyResult(FixedScheduleLoadResult result) {
  co_return result;
}

QCoro::Task<void> FixedScheduleStore::discardResult(QCoro::Task<FixedScheduleLoadResult> task) {
  FixedScheduleLoadResult ignored = co_await std::move(task);
  Q_UNUSED(ignored);
}

void FixedScheduleStore::applyFixedScheduleSnapshot(const TaCourseCollection& collection) {
  revision_ = collection.revision;
  entries_ = collection.entries;
  if (owner_ && session_) session_->adoptFixedEntries(entries_, *owner_);
}

QCoro::Task<bool> FixedScheduleStore::currentFixedScheduleSucceeded() {
  QCoro::Task<FixedScheduleLoadResult> loading = currentFixedScheduleResult();
  const FixedScheduleLoadResult result = co_await std::move(loading);
  co_return result.isSuccess();
}

QCoro::Task<void> FixedScheduleStore::applyFixedScheduleSync(QString account, Json before, Json target,
                                                             std::function<bool()> isCurrent) {
  const QString owner = account.trimmed().toLower();
  if (!isBoundTo(owner, generation_) || (isCurrent && !isCurrent())) {
    throw StateError(QStringLiteral("Sync account changed"));
  }
  QPointer<FixedScheduleStore> self(this);
  const std::function<bool()> lease = isFixedScheduleCurrent(owner, generation_, isCurrent);
  QCoro::Task<FixedScheduleSnapshot> syncing = taCourses_.syncTaCourses(owner, std::move(before), std::move(target), lease);
  const FixedScheduleSnapshot snapshot = co_await std::move(syncing);
  // The store may be gone or rebound after the wait, so no member is touched before this check.
  // The merge is then dropped silently, without an error.
  if (!self || !lease()) co_return;
  if (snapshot.revision == revision_) co_return;
  applyFixedScheduleSnapshot(TaCourseCollection{snapshot.revision, snapshot.entries});
  notifyFixedScheduleListeners();
}

std::function<bool()> FixedScheduleStore::isFixedScheduleCurrent(std::optional<QString> owner, qint64 generation,
                                                                 std::function<bool()> inner) const {
  // The QPointer lets the returned function outlive the store: it then answers false. inner is
  // asked last, only while the binding still holds.
  QPointer<const FixedScheduleStore> self(this);
  return [self, owner = std::move(owner), generation, inner = std::move(inner)] {
    return self && !self->disposed_ && self->owner_ == owner && self->generation_ == generation && (!inner || inner());
  };
}

// Leaves owner, entries and generation as they are; disposed_ alone makes every later isBoundTo
// and lease check fail. Repeated calls do nothing, so the destructor can follow an explicit call.
void FixedScheduleStore::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (sessionConnection_) disconnect(sessionConnection_);
  sessionConnection_ = {};
}

}  // namespace zota

#include "moc_fixed_schedule_store.cpp"
