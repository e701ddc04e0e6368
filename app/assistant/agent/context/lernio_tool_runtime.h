// The runtime the assistant's course-platform tools share: per-course caches of contents and teachers that
// count for 120 seconds, one load in flight per course that later callers join, at most 6 platform loads at
// once (ToolPermitPool, handed out first come, first served), and the cache epoch. The caches belong to
// one login record, user and data revision of the school session; resetToolCachesIfSessionChanged empties
// them (and raises the epoch, so loads still running from before store nothing) once any of the three
// changed. A load that has not finished within its limit (10 s) is aborted, then its permit is released.
// UI thread only; loads in flight outlive the runtime safely.
#pragma once

#include "app/base/async_latch.h"
#include "app/base/clock.h"
#include "app/lernio/client/moodle_course_records.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

class SchoolSessionController;

inline constexpr int kToolPermitCount = 6;
inline constexpr std::chrono::seconds kToolCacheLifetime{120};
inline constexpr std::chrono::seconds kToolLoadLimit{10};

class ToolPermitPool {
 public:
  explicit ToolPermitPool(int capacity = kToolPermitCount) : capacity_(capacity) {}

  // Returns once the caller holds a permit; waiters are served in arrival order.
  QCoro::Task<void> acquireToolPermit();
  // Hands the permit to the first waiter, else returns it to the pool.
  void releaseToolPermit();

  // The action's outcome, run while holding a permit; the permit is released however the action ends.
  template <typename T>
  QCoro::Task<T> runWithToolPermit(std::function<QCoro::Task<T>()> action) {
    QCoro::Task<void> acquiring = acquireToolPermit();
    co_await std::move(acquiring);
    try {
      QCoro::Task<T> running = action();
      T value = co_await std::move(running);
      releaseToolPermit();
      co_return value;
    } catch (...) {
      releaseToolPermit();
      throw;
    }
  }

  int holderCount() const { return holders_; }
  int waiterCount() const { return int(waiters_.size()); }

 private:
  int capacity_;
  int holders_ = 0;
  std::deque<std::shared_ptr<detail::AsyncLatch>> waiters_;
};

// A failure the tools always pass on: its text contains "请先登录" or "登录状态已变化".
bool isLoginStateError(const std::exception_ptr& failure);
bool isLoginStateErrorText(const QString& text);

class LernioToolRuntime {
 public:
  // Called with true when the result comes from the cache or joins a load in flight, false for a new load.
  using CacheUse = std::function<void(bool)>;

  LernioToolRuntime(SchoolSessionController* session, const Clock& clock,
                    std::chrono::milliseconds loadLimit = kToolLoadLimit);
  ~LernioToolRuntime();
  LernioToolRuntime(const LernioToolRuntime&) = delete;
  LernioToolRuntime& operator=(const LernioToolRuntime&) = delete;

  // The course's sections (by number). StateError "登录状态已变化，请重试。" when the session moved; the
  // platform's MoodleApiException otherwise ("请先登录后查看课程内容。" when signed out).
  QCoro::Task<QList<MoodleSection>> loadCourseContentsCached(qint64 courseId, CacheUse onCacheUse = {});
  // The course's teacher names, alike ("请先登录后查看课程教师。").
  QCoro::Task<QStringList> loadCourseTeachersCached(qint64 courseId, CacheUse onCacheUse = {});

  void resetToolCachesIfSessionChanged();
  bool isToolCacheFresh(Instant fetchedAt) const;
  qint64 cacheEpoch() const;
  ToolPermitPool& permits();
  // The extracted texts of course files the content tool read (4 at most, fresh for 120 s), by its key.
  std::optional<QString> courseFileText(const QString& key) const;
  void storeCourseFileText(const QString& key, const QString& text);
  // For tests that cannot wait 10 seconds.
  void setLoadLimit(std::chrono::milliseconds limit);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zota
