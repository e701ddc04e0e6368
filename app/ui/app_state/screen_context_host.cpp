/*
 * Keeps a screen's registration in step with the registry found above it. ScreenContextHost calls
 * follow() on show and on a change of parent; that hands its registration_ to
 * followScreenContextRegistry, which keeps, ends or replaces it.
 */
#include "app/ui/app_state/screen_context_host.h"

#include "app/ui/state/widget_scope.h"

#include <QEvent>
#include <QVBoxLayout>

namespace zota {

AssistantScreenContextRegistry* screenContextRegistryOf(const QWidget* context) {
  return serviceScopeOf<AssistantScreenContextRegistry>(context);
}

void followScreenContextRegistry(const QWidget* screen, std::unique_ptr<ScreenContextRegistration>& registration,
                                 const ScreenContextProvider& provider, ScreenContextMove move) {
  // Returns before the lookup, so even a detached registration is kept.
  if (move == ScreenContextMove::never && registration) return;
  AssistantScreenContextRegistry* registry = screenContextRegistryOf(screen);
  // A detached registration does not count as current and is renewed even in the same registry.
  if (registration && registration->isAttached() && registration->registry() == registry) return;
  if (!registry && registration && move == ScreenContextMove::keepWhenNone) return;
  // The old registration ends before the new one begins, so the provider is not in two registries
  // at once.
  if (registration) registration->unregister();
  registration.reset();
  if (registry) registration = registry->registerScreenContext(provider);
}

ScreenContextHost::ScreenContextHost(std::function<AssistantPageContext()> page, QWidget* child, QWidget* parent)
    : QWidget(parent), page_(std::move(page)), child_(child) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child_) layout->addWidget(child_);
}

// registration_ is declared last and so destroyed first, while page_ still exists.
ScreenContextHost::~ScreenContextHost() = default;

bool ScreenContextHost::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) follow();
  return handled;
}

void ScreenContextHost::follow() {
  // The callback reads the host through a guard: a snapshot taken while the host is being torn down
  // gives no page rather than touching a dead object.
  QPointer<ScreenContextHost> self = this;
  followScreenContextRegistry(this, registration_, ScreenContextProvider{.page = [self]() -> std::optional<AssistantPageContext> {
    if (!self || !self->page_) return std::nullopt;
    return self->page_();
  }});
}

}  // namespace zota

#include "moc_screen_context_host.cpp"
