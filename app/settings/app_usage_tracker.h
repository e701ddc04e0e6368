// AppUsageTracker: counts foreground sessions for the usage statistics where they are supported. Here
// isStatisticsSupported() is false, so start() returns at once: the tracker never observes the lifecycle,
// never starts its 120 s timer and never subscribes to the session. The root state still creates, starts
// and disposes it, so the start and dispose order is the same in every build.
//
// Where statistics are supported it is created with the app lock and the school session; it uses neither
// in this build, so it takes nothing. UI thread only.
#pragma once

#include <QObject>

namespace zota {

class AppUsageTracker : public QObject {
  Q_OBJECT

 public:
  explicit AppUsageTracker(QObject* parent = nullptr);
  ~AppUsageTracker() override;

  // startAppUsageTracker.
  void start();
  // disposeAppUsageTracker: marks it disposed; the timer, observers and statistics bridge never started.
  void dispose();

  bool isStarted() const { return started_; }
  bool isDisposed() const { return disposed_; }

 private:
  bool started_ = false;
  bool disposed_ = false;
};

}  // namespace zota
