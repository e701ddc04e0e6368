#include "app/ui/app_state/assistant_screen_context_registry.h"

#include "app/base/iso_time.h"

#include <QSet>

namespace zota {

ScreenContextRegistration::ScreenContextRegistration(AssistantScreenContextRegistry* registry, int handle)
    : registry_(registry), handle_(handle) {}

ScreenContextRegistration::~ScreenContextRegistration() { unregister(); }

void ScreenContextRegistration::unregister() {
  if (!attached_) return;
  attached_ = false;
  if (registry_) registry_->remove(handle_);
}

AssistantScreenContextRegistry::AssistantScreenContextRegistry(QObject* parent) : QObject(parent) {}

std::unique_ptr<ScreenContextRegistration> AssistantScreenContextRegistry::registerScreenContext(
    ScreenContextProvider provider) {
  const int handle = nextHandle_++;
  providers_.emplace(handle, std::move(provider));
  notify();
  return std::make_unique<ScreenContextRegistration>(this, handle);
}

std::vector<int> AssistantScreenContextRegistry::handles() const {
  std::vector<int> result;
  result.reserve(providers_.size());
  for (const auto& entry : providers_) result.push_back(entry.first);
  return result;
}

const ScreenContextProvider* AssistantScreenContextRegistry::provider(int handle) const {
  const auto found = providers_.find(handle);
  return found == providers_.end() ? nullptr : &found->second;
}

void AssistantScreenContextRegistry::remove(int handle) {
  if (providers_.erase(handle) > 0) notify();
}

void AssistantScreenContextRegistry::notify() {
  if (!disposed_) emit changed();
}

ScreenContextSnapshot collectOnScreenItems(const AssistantScreenContextRegistry& registry) {
  ScreenContextSnapshot snapshot;
  for (const int handle : registry.handles()) {
    const ScreenContextProvider& provider = *registry.provider(handle);
    if (auto page = tryReadProvider(provider.page)) snapshot.page = std::move(page);
    if (auto mail = tryReadProvider(provider.selectedMail)) snapshot.selectedMail = std::move(mail);
    if (snapshot.items.size() < kScreenContextItemLimit) snapshot.items += tryReadProvider(provider.items);
  }
  if (snapshot.items.size() > kScreenContextItemLimit) snapshot.items.resize(kScreenContextItemLimit);
  return snapshot;
}

QCoro::Task<std::optional<QList<AssistantSnapshotMailSummary>>> tryLoadMailItems(
    std::function<QCoro::Task<QList<AssistantSnapshotMailSummary>>()> load) {
  if (!load) co_return std::nullopt;
  std::optional<QList<AssistantSnapshotMailSummary>> loaded;
  try {
    QCoro::Task<QList<AssistantSnapshotMailSummary>> pending = load();
    QList<AssistantSnapshotMailSummary> items = co_await std::move(pending);
    loaded = std::move(items);
  } catch (...) {
    loaded.reset();
  }
  co_return loaded;
}

QString mailItemIdentity(const AssistantSnapshotMailSummary& item) {
  if (!item.folder.isEmpty() && item.mailboxUidValidity) {
    return item.folder + u':' + QString::number(*item.mailboxUidValidity) + u':' + QString::number(item.uid);
  }
  return item.senderEmail + u':' + item.subject + u':' + formatIsoInstantMilliseconds(item.receivedAt);
}

QCoro::Task<QList<AssistantSnapshotMailSummary>> collectMailItemsForAssistant(
    QPointer<AssistantScreenContextRegistry> registry) {
  QList<AssistantSnapshotMailSummary> collected;
  const std::vector<int> handles = registry ? registry->handles() : std::vector<int>();
  for (const int handle : handles) {
    if (!registry) break;
    const ScreenContextProvider* provider = registry->provider(handle);
    if (!provider) continue;
    if (!provider->laterItems) {
      collected += tryReadProvider(provider->items);
      continue;
    }
    // The load runs from a copy: the provider may be removed (and its callbacks destroyed) while we wait.
    QCoro::Task<std::optional<QList<AssistantSnapshotMailSummary>>> pending = tryLoadMailItems(provider->laterItems);
    const std::optional<QList<AssistantSnapshotMailSummary>> loaded = co_await std::move(pending);
    if (loaded) {
      collected += *loaded;
      continue;
    }
    if (!registry) break;
    // Only the provider still registered may be asked for its fallback: its screen is still there.
    if (const ScreenContextProvider* still = registry->provider(handle)) collected += tryReadProvider(still->items);
  }
  QList<AssistantSnapshotMailSummary> result;
  QSet<QString> seen;
  for (const AssistantSnapshotMailSummary& item : collected) {
    if (result.size() == kScreenContextItemLimit) break;
    const QString identity = mailItemIdentity(item);
    if (seen.contains(identity)) continue;
    seen.insert(identity);
    result.push_back(item);
  }
  co_return result;
}

bool hasOnScreenItems(const AssistantScreenContextRegistry& registry) {
  for (const int handle : registry.handles()) {
    const ScreenContextProvider& provider = *registry.provider(handle);
    if (provider.items || provider.laterItems) return true;
  }
  return false;
}

}  // namespace zota

#include "moc_assistant_screen_context_registry.cpp"
