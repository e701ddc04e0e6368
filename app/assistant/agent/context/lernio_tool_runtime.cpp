/*
 * Loads course sections and teacher names for tools, with caching per course, merging of
 * simultaneous loads and a limit on how many run at once. A call first checks the session, then
 * tries a fresh entry, then joins a running load, and only then starts its own under a permit.
 * Caches, permits and session marks sit in one shared State, which running loads keep alive. A
 * session change raises the epoch, so a load begun earlier cannot store its result. Extracted file
 * texts are kept apart in a short list.
 */
#include "app/assistant/agent/context/lernio_tool_runtime.h"

#include "app/accounts/session/lernio_session_runner.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/base/errors.h"
#include "app/base/single_flight.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/course_data/course_data_reads.h"

#include <QHash>

#include <optional>
#include <tuple>

namespace zota {

QCoro::Task<void> ToolPermitPool::acquireToolPermit() {
  // A free place is taken without waiting. Otherwise the caller queues a latch and, once woken,
  // already owns the permit, so it does not raise the count itself.
  if (holders_ < capacity_) {
    ++holders_;
    co_return;
  }
  auto latch = std::make_shared<detail::AsyncLatch>();
  waiters_.push_back(latch);
  co_await latch->wait();
}

void ToolPermitPool::releaseToolPermit() {
  if (waiters_.empty()) {
    // The floor of 0 keeps an extra release from driving the count negative, which would let in
    // more holders than the capacity.
    holders_ = std::max(0, holders_ - 1);
    return;
  }
  // The permit passes to the first waiter; the holder count stays.
  std::shared_ptr<detail::AsyncLatch> next = waiters_.front();
  waiters_.pop_front();
  next->open();
}

bool isLoginStateErrorText(const QString& text) {
  // Recognises errors by their wording, so the messages thrown below belong to this rule: the load
  // lambdas use 请先登录 and throwSessionChanged uses 登录状态已变化. Rewording them would break the match.
  return text.contains(QStringLiteral("请先登录")) || text.contains(QStringLiteral("登录状态已变化"));
}

bool isLoginStateError(const std::exception_ptr& failure) {
  return failure && isLoginStateErrorText(errorTextOf(failure, QString()));
}

namespace {

[[noreturn]] void throwSessionChanged() { throw StateError(QStringLiteral("登录状态已变化，请重试。")); }

template <typename T>
struct ToolCache {
  struct Entry {
    T value;
    Instant fetchedAt;
  };
  QHash<qint64, Entry> entries;
  QHash<qint64, std::shared_ptr<SingleFlight<T>>> inFlight;

  void clear() {
    entries.clear();
    inFlight.clear();
  }
};

}  // namespace

// Held by shared_ptr, and each load copies that pointer, so a load can finish after the runtime is
// gone. The session pointer turns null when the controller is destroyed; the clock is a plain
// pointer and must outlive the loads.
struct LernioToolRuntime::State {
  QPointer<SchoolSessionController> session;
  const Clock* clock;
  std::chrono::milliseconds loadLimit;
  ToolPermitPool permits;
  ToolCache<QList<MoodleSection>> contents;
  ToolCache<QStringList> teachers;
  qint64 epoch = 0;
  // Oldest first.
  QList<std::tuple<QString, QString, Instant>> fileTexts;
  bool recorded = false;
  MoodleLoginRecord loginRecord;
  QString userId;
  int dataRevision = -1;

  void checkTicket() const {
    // No session or no ticket passes; only a ticket that is no longer current throws.
    if (!session) return;
    const std::optional<SchoolSessionTicket> ticket = session->currentSchoolSession();
    if (ticket && !session->isSchoolSessionCurrent(*ticket)) throwSessionChanged();
  }

  void resetIfSessionChanged() {
    const MoodleLoginRecord record = session ? session->loginResult() : MoodleLoginRecord();
    const QString user = session ? session->userId().trimmed().toLower() : QString();
    const int revision = session ? session->dataRevision() : -1;
    // The recorded flag forces the first call through even when its values equal the defaults, so
    // the epoch is 1 after that call. Later, a change in the login record, user id or data
    // revision is enough for a reset.
    if (recorded && record == loginRecord && user == userId && revision == dataRevision) return;
    ++epoch;
    contents.clear();
    teachers.clear();
    loginRecord = record;
    userId = user;
    dataRevision = revision;
    recorded = true;
  }

  bool isFresh(Instant fetchedAt) const {
    const auto age = clock->now() - fetchedAt;
    // A negative age, after the clock was set back, counts as stale. An age exactly equal to the
    // lifetime is still fresh.
    return age >= std::chrono::microseconds(0) && age <= kToolCacheLifetime;
  }

  // The time left of a load that must end by `deadline`; a spent budget fails as the time-out it is.
  std::chrono::milliseconds remaining(SteadyInstant deadline, const QString& label) const {
    // Uses the steady clock, so changes to the wall time do not alter the budget. The cast drops
    // fractions: half a millisecond left becomes 0 and fails as a time-out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock->steadyNow());
    if (left.count() <= 0) throw MoodleApiException(label + QStringLiteral("请求超时，请稍后重试。"));
    return left;
  }
};

namespace {


template <typename T>
QCoro::Task<T> loadCached(std::shared_ptr<LernioToolRuntime::State> state, ToolCache<T> LernioToolRuntime::State::*cacheOf,
                          qint64 courseId, LernioToolRuntime::CacheUse onCacheUse,
                          std::function<QCoro::Task<T>(std::shared_ptr<LernioToolRuntime::State>)> fetch) {
  state->checkTicket();
  // Must come before the lookup, or an entry from the previous session could be returned.
  state->resetIfSessionChanged();
  ToolCache<T>& cache = (*state).*cacheOf;
  const auto cached = cache.entries.constFind(courseId);
  if (cached != cache.entries.cend()) {
    if (state->isFresh(cached->fetchedAt)) {
      if (onCacheUse) onCacheUse(true);
      T value = cached->value;
      co_return value;
    }
    cache.entries.remove(courseId);
  }
  if (std::shared_ptr<SingleFlight<T>> running = cache.inFlight.value(courseId)) {
    if (onCacheUse) onCacheUse(true);
    // Passes no loader, because the running flight already has one. A joiner shares its value or
    // its failure, reports a cache use and takes no permit of its own.
    QCoro::Task<T> joining = running->run({});
    T value = co_await std::move(joining);
    co_return value;
  }
  if (onCacheUse) onCacheUse(false);
  // Remembered before waiting, to be compared with the epoch when the load ends.
  const qint64 epoch = state->epoch;
  auto flight = std::make_shared<SingleFlight<T>>();
  // Registered before the run starts, so callers arriving during the load can join it, and a load
  // that fails at once finds its own entry to remove.
  cache.inFlight.insert(courseId, flight);
  // Weak, so the loader does not own the flight that runs it.
  std::weak_ptr<SingleFlight<T>> self = flight;
  QCoro::Task<T> loading = flight->run([state, cacheOf, courseId, epoch, fetch, self]() -> QCoro::Task<T> {
    const auto forget = [&] {
      ToolCache<T>& cache = (*state).*cacheOf;
      const auto running = cache.inFlight.constFind(courseId);
      // After a session change the table may hold a newer flight for the same course. Comparing
      // pointers keeps an old load from removing it.
      if (running != cache.inFlight.cend() && *running == self.lock()) cache.inFlight.remove(courseId);
    };
    std::optional<T> value;
    try {
      QCoro::Task<T> permitted = state->permits.runWithToolPermit<T>([state, fetch]() -> QCoro::Task<T> {
        // Checked again because the session may have changed while this load waited for a permit.
        state->checkTicket();
        QCoro::Task<T> fetching = fetch(state);
        T fetched = co_await std::move(fetching);
        co_return fetched;
      });
      value.emplace(co_await std::move(permitted));
    } catch (...) {
      // Removing the flight before rethrowing lets the next call start a new load instead of
      // joining a failed one.
      forget();
      throw;
    }
    forget();
    // After a reset the value still goes to the waiting callers but is not stored. Its age counts
    // from the end of the load, not the start.
    if (state->epoch == epoch) ((*state).*cacheOf).entries.insert(courseId, {*value, state->clock->now()});
    co_return std::move(*value);
  });
  T value = co_await std::move(loading);
  co_return value;
}

}  // namespace

LernioToolRuntime::LernioToolRuntime(SchoolSessionController* session, const Clock& clock,
                                     std::chrono::milliseconds loadLimit)
    : state_(std::make_shared<State>()) {
  state_->session = session;
  state_->clock = &clock;
  state_->loadLimit = loadLimit;
}

LernioToolRuntime::~LernioToolRuntime() = default;

QCoro::Task<QList<MoodleSection>> LernioToolRuntime::loadCourseContentsCached(qint64 courseId, CacheUse onCacheUse) {
  using Sections = QList<MoodleSection>;
  return loadCached<Sections>(state_, &State::contents, courseId, std::move(onCacheUse),
                              [courseId](std::shared_ptr<State> state) -> QCoro::Task<Sections> {
                                if (!state->session || !state->session->loginResult()) {
                                  throw MoodleApiException(QStringLiteral("请先登录后查看课程内容。"));
                                }
                                MoodleClient* client = &state->session->moodleClient();
                                // Set after the permit is granted, so time spent in the queue does
                                // not use up the limit. With a limit of 10 s and a first attempt
                                // of 4 s, the next attempt gets 6 s.
                                const SteadyInstant deadline = state->clock->steadyNow() + state->loadLimit;
                                // Each attempt of the runner gets what is left of the one limit, so the
                                // request in flight at its end is aborted before the permit goes back.
                                QCoro::Task<Sections> running = runLernioCall(
                                    *state->session, [state, client, courseId, deadline](MoodleLoginRecord record) {
                                      const auto left = state->remaining(deadline, QStringLiteral("接口 core_course_get_contents "));
                                      return readCourseContents(*client, std::move(record), courseId, left);
                                    });
                                Sections sections = co_await std::move(running);
                                co_return sections;
                              });
}

// Follows the same path as the sections but with its own table, so both kinds can load at once for
// one course. They draw on the same permits.
QCoro::Task<QStringList> LernioToolRuntime::loadCourseTeachersCached(qint64 courseId, CacheUse onCacheUse) {
  return loadCached<QStringList>(
      state_, &State::teachers, courseId, std::move(onCacheUse),
      [courseId](std::shared_ptr<State> state) -> QCoro::Task<QStringList> {
        if (!state->session || !state->session->loginResult()) {
          throw MoodleApiException(QStringLiteral("请先登录后查看课程教师。"));
        }
        MoodleClient* client = &state->session->moodleClient();
        const SteadyInstant deadline = state->clock->steadyNow() + state->loadLimit;
        QCoro::Task<QStringList> running =
            runLernioCall(*state->session, [state, client, courseId, deadline](MoodleLoginRecord record) {
              const auto left = state->remaining(deadline, QStringLiteral("接口 core_course_get_courses_by_field "));
              return readCourseTeachers(*client, std::move(record), courseId, left);
            });
        QStringList names = co_await std::move(running);
        co_return names;
      });
}

void LernioToolRuntime::resetToolCachesIfSessionChanged() { state_->resetIfSessionChanged(); }
bool LernioToolRuntime::isToolCacheFresh(Instant fetchedAt) const { return state_->isFresh(fetchedAt); }
qint64 LernioToolRuntime::cacheEpoch() const { return state_->epoch; }
ToolPermitPool& LernioToolRuntime::permits() { return state_->permits; }
std::optional<QString> LernioToolRuntime::courseFileText(const QString& key) const {
  for (const auto& [stored, text, at] : state_->fileTexts) {
    // A stale text is skipped here, not removed; it leaves the list when its key is stored again
    // or newer texts push it out.
    if (stored == key && state_->isFresh(at)) return text;
  }
  return std::nullopt;
}

void LernioToolRuntime::storeCourseFileText(const QString& key, const QString& text) {
  // Removing the old entry first keeps one entry per key and spares the others: with four stored,
  // replacing one drops no other, while a fifth key drops the oldest.
  state_->fileTexts.removeIf([&](const auto& entry) { return std::get<0>(entry) == key; });
  while (state_->fileTexts.size() >= 4) state_->fileTexts.removeFirst();
  state_->fileTexts.append({key, text, state_->clock->now()});
}

// Affects loads that have yet to set their deadline; one already fetching keeps the deadline it
// computed.
void LernioToolRuntime::setLoadLimit(std::chrono::milliseconds limit) { state_->loadLimit = limit; }

}  // namespace zota
