// AppRoot: the root view of the application, attached by start-up. It owns the root state
// (AppRootState) and, until the shell arrives, shows a plain page: the window background with the app's
// name centred. Destroying it (the engine does when the window closes) disposes the root state first.
// UI thread only.
#pragma once

#include "app/core/acceptance_bridge_config.h"
#include "app/core/app_root_state.h"

#include <QWidget>

#include <optional>

namespace zota {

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

 signals:
  void firstFrameRendered();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyTokens();

  AppRootState* state_;
  bool firstFrameSeen_ = false;
};

}  // namespace zota
