// HomeGate: the home of the root navigator. It restores the stored school login once, keeps the device
// heartbeat going while the app is in the foreground, and shows a placeholder until the restore has
// ended, then the shell while signed in or the login page while signed out.
//
// The shell and the login page come from factories, so the gate neither knows how they are made nor
// rebuilds them on every session change: a page is made when its branch is entered and destroyed when
// the branch is left (signing out disposes the shell and every tab page with it). UI thread only.
#pragma once

#include "app/base/app_lifecycle.h"
#include "app/base/clock.h"
#include "app/base/periodic_timer.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QStackedLayout;

namespace zota {

class SchoolSessionController;
class ShellNavigationState;

class HomeGate : public QWidget {
  Q_OBJECT

 public:
  enum class Branch { placeholder, shell, login };
  using PageFactory = std::function<QWidget*(QWidget* parent)>;

  static constexpr std::chrono::seconds heartbeatInterval{120};

  struct Services {
    SchoolSessionController* session = nullptr;
    ShellNavigationState* navigation = nullptr;
    AppLifecycleSource* lifecycle = nullptr;
  };

  HomeGate(Services services, PageFactory shellFactory, PageFactory loginFactory, Sleeper& sleeper = systemSleeper(),
           QWidget* parent = nullptr);
  ~HomeGate() override;

  // The gate's view was rebuilt with another session controller.
  void setSessionController(SchoolSessionController* session);

  bool isRestored() const { return restored_; }
  Branch branch() const { return branch_; }
  QWidget* currentPage() const { return page_; }
  const std::optional<QString>& gateAccount() const { return gateAccount_; }
  bool isHeartbeatRunning() const { return heartbeat_.isActive(); }

 private:
  void subscribe();
  void onSessionChanged();
  void onLifecycleChanged(AppLifecycleState state);
  void restore();
  void startHeartbeat();
  void sendHeartbeat();
  void rebuild();

  Services services_;
  PageFactory shellFactory_;
  PageFactory loginFactory_;
  QStackedLayout* layout_;
  PeriodicTimer heartbeat_;
  QMetaObject::Connection sessionObservation_;
  QMetaObject::Connection lifecycleObservation_;
  std::optional<QString> gateAccount_;
  bool restored_ = false;
  // Raised whenever the gate moves to another session, so a restore of the old one cannot mark it restored.
  int restoreGeneration_ = 0;
  Branch branch_ = Branch::placeholder;
  QPointer<QWidget> page_;
};

}  // namespace zota
