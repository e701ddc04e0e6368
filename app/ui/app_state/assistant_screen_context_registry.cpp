#include "app/ui/app_state/assistant_screen_context_registry.h"

namespace zota {

ScreenContextRegistration::ScreenContextRegistration(AssistantScreenContextRegistry* registry, int id)
    : registry_(registry), id_(id) {}

ScreenContextRegistration::~ScreenContextRegistration() { unregister(); }

void ScreenContextRegistration::unregister() {
  if (!attached_) return;
  attached_ = false;
  if (registry_) registry_->remove(id_);
}

AssistantScreenContextRegistry::AssistantScreenContextRegistry(QObject* parent) : QObject(parent) {}

std::unique_ptr<ScreenContextRegistration> AssistantScreenContextRegistry::registerScreenContext(
    AssistantScreenContextProvider provider) {
  const int id = nextId_++;
  providers_.emplace(id, std::move(provider));
  notify();
  return std::make_unique<ScreenContextRegistration>(this, id);
}

std::vector<AssistantPageContext> AssistantScreenContextRegistry::currentContexts() const {
  std::vector<AssistantPageContext> contexts;
  for (const auto& [id, provider] : providers_) contexts.push_back(provider());
  return contexts;
}

void AssistantScreenContextRegistry::remove(int id) {
  if (providers_.erase(id) > 0) notify();
}

void AssistantScreenContextRegistry::notify() {
  if (!disposed_) emit changed();
}

}  // namespace zota
