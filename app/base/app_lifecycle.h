// The application's lifecycle as the app sees it, behind a small interface so tests can drive it.
//
// QtAppLifecycleSource follows QGuiApplication's application state: active -> resumed, inactive ->
// inactive, hidden -> hidden, suspended -> paused. Qt has no counterpart of detached (the engine running
// without any view); that state only comes from a ManualLifecycleSource. Under Xvfb without a window
// manager the app may never become active, so tests and headless runs use ManualLifecycleSource.
// UI thread only.
#pragma once

#include <QObject>

namespace zota {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

class AppLifecycleSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual AppLifecycleState state() const = 0;

 signals:
  // Emitted once for every change, never for a repeat of the current state.
  void stateChanged(zota::AppLifecycleState state);
};

class QtAppLifecycleSource final : public AppLifecycleSource {
  Q_OBJECT

 public:
  // Requires a QGuiApplication; starts from its current state.
  explicit QtAppLifecycleSource(QObject* parent = nullptr);

  AppLifecycleState state() const override { return state_; }

  static AppLifecycleState fromQtState(Qt::ApplicationState state);

 private:
  void apply(Qt::ApplicationState state);
  AppLifecycleState state_;
};

class ManualLifecycleSource final : public AppLifecycleSource {
  Q_OBJECT

 public:
  explicit ManualLifecycleSource(AppLifecycleState initial = AppLifecycleState::resumed, QObject* parent = nullptr);

  AppLifecycleState state() const override { return state_; }
  void setState(AppLifecycleState state);

 private:
  AppLifecycleState state_;
};

}  // namespace zota
