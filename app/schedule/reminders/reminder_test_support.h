// Test doubles of the reminder service's neighbours, shared by its tests and benchmark: an in-memory
// notification platform that records what it is asked and can hold or fail an operation, and account
// habits held in memory.
#pragma once

#include "app/base/async_latch.h"
#include "app/base/clock.h"
#include "app/base/json_helpers.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/schedule/reminders/notification_platform.h"
#include "app/settings/account_habit_access.h"

#include <QMap>
#include <QSet>

#include <functional>

#include <memory>
#include <stdexcept>

namespace zota::testing {

class RecordingNotificationPlatform final : public NotificationPlatform {
 public:
  explicit RecordingNotificationPlatform(Clock& clock) : clock_(clock) {}

  QCoro::Task<void> initialize(NotificationPlatformSettings settings) override {
    ++initializeCalls;
    if (initializeFailures > 0) {
      --initializeFailures;
      throw std::runtime_error("notification platform unavailable");
    }
    this->settings = std::move(settings);
    co_return;
  }

  QCoro::Task<QList<int>> pendingRequestIds() override {
    if (listGate) co_await listGate->wait();
    co_return pending.keys();
  }

  QCoro::Task<void> cancel(int id) override {
    if (failNextCancel) {
      failNextCancel = false;
      throw std::runtime_error("cancel failed");
    }
    cancelled.append(id);
    pending.remove(id);
    co_return;
  }

  QCoro::Task<void> cancelAll() override {
    ++cancelAllCalls;
    pending.clear();
    co_return;
  }

  QCoro::Task<void> schedule(NotificationRequest request) override {
    if (request.time < clock_.now() || refuseAsPast.contains(request.id)) {
      throw NotificationTimeError(QStringLiteral("Notification time lies in the past"));
    }
    if (recordScheduled) scheduled.append(request);
    pending.insert(request.id, std::move(request));
    if (duringSchedule) duringSchedule();
    co_return;
  }

  QCoro::Task<QList<int>> deliveredRequestIds() override { co_return delivered; }

  void hold(NotificationRequest request) { pending.insert(request.id, std::move(request)); }

  QMap<int, NotificationRequest> pending;
  QList<NotificationRequest> scheduled;  // every request handed over, in order (unless recordScheduled is off)
  bool recordScheduled = true;
  QList<int> cancelled;
  QList<int> delivered;  // what deliveredRequestIds names
  std::function<void()> duringSchedule;  // runs once a request is held
  std::optional<NotificationPlatformSettings> settings;
  int initializeCalls = 0;
  int initializeFailures = 0;
  int cancelAllCalls = 0;
  bool failNextCancel = false;
  QSet<int> refuseAsPast;
  std::shared_ptr<detail::AsyncLatch> listGate;  // while closed, listing the pending requests waits

 private:
  Clock& clock_;
};

class MemoryHabits final : public AccountHabitAccess {
 public:
  bool isActive() const override { return active; }
  std::optional<QString> habitText(const QString& key) const override {
    const auto found = values.find(utf8Of(key));
    if (found == values.end() || !found->is_string()) return std::nullopt;
    return qStringOf(found->get<std::string>());
  }
  Json habitValue(const QString& key, const Json& defaultValue) const override {
    const auto found = values.find(utf8Of(key));
    if (found == values.end() || found->type() != defaultValue.type()) {
      // Integers of either signedness count as one type.
      if (found != values.end() && found->is_number_integer() && defaultValue.is_number_integer()) return *found;
      return defaultValue;
    }
    return *found;
  }
  HabitScope currentScope() const override { return {QStringLiteral("student"), 1}; }
  QCoro::Task<void> setHabit(const QString& key, const Json& value, HabitScope) override {
    if (refuseWrites) throw FormatError(QStringLiteral("Invalid account habit: ") + key);
    values[utf8Of(key)] = value;
    co_return;
  }

  bool active = true;
  bool refuseWrites = false;
  Json values = Json::object();
};

// A term's timeline for the benchmarks: `count` assignments over `courses` courses, the first due
// `firstDue` after now and each next one `spacing` later (a spacing that is not a whole number of hours
// lands some in and near the quiet hours).
inline QList<LernioActivityItem> benchmarkTimeline(Instant now, int count, int courses, std::chrono::minutes firstDue,
                                                   std::chrono::minutes spacing) {
  QList<LernioActivityItem> items;
  for (int i = 0; i < count; ++i) {
    LernioActivityItem item;
    item.id = i;
    item.name = QStringLiteral("Assignment %1").arg(i);
    item.courseName = QStringLiteral("Course %1").arg(i % courses);
    item.courseId = i % courses;
    item.instance = 1000 + i;
    item.actionUrl = QStringLiteral("https://lernio.test/mod/assign/view.php?id=%1").arg(i);
    item.dueAt = now + firstDue + spacing * i;
    items.append(item);
  }
  return items;
}

}  // namespace zota::testing
