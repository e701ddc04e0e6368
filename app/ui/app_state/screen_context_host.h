// How a screen takes part in the screen-context registry: the one protocol every registering screen
// follows, and ScreenContextHost, the wrapper for pages that have no state of their own to do it.
//
// A screen calls followScreenContextRegistry whenever its surroundings may have changed (shown, moved to
// another parent). When the registry found above it is the one it registered with, nothing happens;
// otherwise the old registration ends and, when a registry was found, a new one begins. The screen's
// registration ends with it (the registration's destructor). UI thread only.
#pragma once

#include "app/ui/app_state/assistant_screen_context_registry.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace zota {

enum class ScreenContextMove {
  follow,        // always follow the registry found, also to none
  keepWhenNone,  // keep the old registration when no registry is found
  never,         // register once, the first time a registry is found, and stay there
};

// The registry of the assistant scope above the widget, or nullptr.
AssistantScreenContextRegistry* screenContextRegistryOf(const QWidget* context);

void followScreenContextRegistry(const QWidget* screen, std::unique_ptr<ScreenContextRegistration>& registration,
                                 const ScreenContextProvider& provider,
                                 ScreenContextMove move = ScreenContextMove::follow);

// Shows its child unchanged and registers a provider whose page is the host's page callback.
class ScreenContextHost : public QWidget {
  Q_OBJECT

 public:
  ScreenContextHost(std::function<AssistantPageContext()> page, QWidget* child, QWidget* parent = nullptr);
  ~ScreenContextHost() override;

  QWidget* child() const { return child_; }
  const ScreenContextRegistration* registration() const { return registration_.get(); }

 protected:
  bool event(QEvent* event) override;

 private:
  void follow();

  std::function<AssistantPageContext()> page_;
  QWidget* child_;
  std::unique_ptr<ScreenContextRegistration> registration_;
};

}  // namespace zota
