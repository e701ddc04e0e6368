// How the teacher reviews section of a person page starts and keeps itself current: it loads at once,
// then follows the application lifecycle (on resume it loads again and polls anew; in any other state the
// polling stops), then polls every 20 s, skipping a tick while the section is busy. What a load does is
// the loader's: the reviews themselves come with the community reviews, which plug in here. UI thread only.
#pragma once

#include "app/base/app_lifecycle.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace zota {

class TeacherReviewsLoader {
 public:
  virtual ~TeacherReviewsLoader() = default;
  // The policy, the public reviews and the user's own review of the teacher.
  virtual QCoro::Task<void> loadTeacherReviews() = 0;
  // A load, a post or a delete is running.
  virtual bool isBusy() const = 0;
};

class TeacherReviewsStart : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kPollInterval{20};
  TeacherReviewsStart(TeacherReviewsLoader* loader, AppLifecycleSource* lifecycle, QObject* parent = nullptr);

  // Load, observe the lifecycle, then start the polling; in this order.
  void start();
  bool isPolling() const { return timer_.isActive(); }
  QTimer& pollTimer() { return timer_; }
  // A polling tick: loads unless busy.
  void poll();

 private:
  void startTeacherReviewPolling();

  TeacherReviewsLoader* loader_;
  QPointer<AppLifecycleSource> lifecycle_;
  QTimer timer_;
};

}  // namespace zota
