// AppRoot: the root view of the application, attached by start-up. It owns the root state
// (AppRootState) and lays the app-wide scopes and layers around every route, from the outside in: the
// appearance scope, the app-lock overlay, the resource-library and assistant scopes, and a stack of the
// root navigator (whose home is the home gate), the floating launcher layer and the update notice layer.
//
// It follows the appearance and language settings: a change applies the light or dark theme, the app's
// locale and the window title, and every existing widget follows through its StyleChange and
// LanguageChange events. Destroying it (the engine does when the window closes) disposes the root state
// first. UI thread only.
#pragma once

#include "app/core/startup/acceptance_bridge_config.h"
#include "app/core/root/app_root_state.h"
#include "app/core/launcher/floating_launcher_overlay.h"
#include "app/core/root/home_gate.h"
#include "app/core/shell/home_shell.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace zota {

class FloatingLauncherOverlay;
class Navigator;

class AppRoot : public QWidget {
  Q_OBJECT

 public:
  AppRoot(std::optional<AcceptanceBridgeConfig> acceptanceBridgeConfig, AppRootEnvironment environment,
          QWidget* parent = nullptr);
  ~AppRoot() override;

  AppRootState& state() { return *state_; }
  const std::optional<AcceptanceBridgeConfig>& acceptanceBridgeConfig() const {
    return state_->acceptanceBridgeConfig();
  }
  // Runs the root state's start step; start-up calls it once the root is attached.
  void start();

  Navigator* rootNavigator() const { return navigator_; }
  HomeGate* homeGate() const { return gate_; }
  FloatingLauncherOverlay* launcherLayer() const { return launcher_; }
  // The title the window carries in the language in force.
  QString windowTitleText() const;

 signals:
  void firstFrameRendered();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QWidget* buildRouteStack(QWidget* parent);
  // What the shell's pages (and the assistant's destinations) are given.
  HomeShellServices shellServices(const DirectoryViewContext& directoryContext);
  void applySettings();

  AppRootState* state_;
  Navigator* navigator_ = nullptr;
  HomeGate* gate_ = nullptr;
  QPointer<FloatingLauncherOverlay> launcher_;
  std::optional<AppBrightness> appliedBrightness_;
  bool firstFrameSeen_ = false;
};

}  // namespace zota
