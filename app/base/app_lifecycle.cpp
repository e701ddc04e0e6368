#include "app/base/app_lifecycle.h"

#include <QGuiApplication>

namespace zota {

QtAppLifecycleSource::QtAppLifecycleSource(QObject* parent)
    : AppLifecycleSource(parent), state_(fromQtState(QGuiApplication::applicationState())) {
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &QtAppLifecycleSource::apply);
}

AppLifecycleState QtAppLifecycleSource::fromQtState(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
      return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
      return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
      return AppLifecycleState::paused;
  }
  return AppLifecycleState::inactive;
}

void QtAppLifecycleSource::apply(Qt::ApplicationState state) {
  const AppLifecycleState next = fromQtState(state);
  if (next == state_) return;
  state_ = next;
  emit stateChanged(state_);
}

ManualLifecycleSource::ManualLifecycleSource(AppLifecycleState initial, QObject* parent)
    : AppLifecycleSource(parent), state_(initial) {}

void ManualLifecycleSource::setState(AppLifecycleState state) {
  if (state == state_) return;
  state_ = state;
  emit stateChanged(state_);
}

}  // namespace zota

#include "moc_app_lifecycle.cpp"
