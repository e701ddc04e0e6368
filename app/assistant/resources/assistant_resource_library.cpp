#include "app/assistant/resources/assistant_resource_library.h"

#include "app/assistant/resources/assistant_resource_store.h"
#include "app/base/async_latch.h"
#include "app/net/session_access.h"

namespace zota {

struct AssistantResourceLibrary::PendingLoad {
  detail::AsyncLatch latch;
};

AssistantResourceLibrary::AssistantResourceLibrary(SessionAccess* session,
                                                   std::shared_ptr<AssistantResourceStore> store, QObject* parent)
    : AssistantResourceLibrary(
          session, [store](const QString& account) { return loadAssistantResources(store, account); },
          [store](const QString& account, const AssistantResource& resource) {
            return removeResourceOnDisk(store, account, resource);
          },
          parent) {
  store_ = std::move(store);
}

AssistantResourceLibrary::AssistantResourceLibrary(SessionAccess* session, Loader loader, Remover remover,
                                                   QObject* parent)
    : QObject(parent), session_(session), loader_(std::move(loader)), remover_(std::move(remover)) {
  if (session_) {
    account_ = session_->currentAccount();
    connect(session_, &SessionAccess::changed, this, &AssistantResourceLibrary::onSessionChanged);
  }
}

AssistantResourceLibrary::~AssistantResourceLibrary() = default;

void AssistantResourceLibrary::notify() {
  if (!disposed_) emit changed();
}

void AssistantResourceLibrary::onSessionChanged() {
  if (disposed_ || !session_) return;
  const std::optional<QString> current = session_->currentAccount();
  if (current == account_) return;
  resetAssistantLibrary(current);
  if (current) loadAssistantLibrary();
}

bool AssistantResourceLibrary::isLibraryLoadedFor(const QString& account, int generation) const {
  return !disposed_ && account_ == account && generation_ == generation;
}

void AssistantResourceLibrary::resetAssistantLibrary(std::optional<QString> account) {
  ++generation_;
  account_ = std::move(account);
  resources_.clear();
  loading_ = false;
  error_.reset();
  pendingLoad_.reset();
  notify();
}

QCoro::Task<void> AssistantResourceLibrary::loadAssistantLibrary() {
  if (disposed_) return wait(nullptr);
  const std::optional<QString> current = session_ ? session_->currentAccount() : std::nullopt;
  if (current != account_) resetAssistantLibrary(current);
  if (!account_) return wait(nullptr);
  if (!pendingLoad_) {
    auto pending = std::make_shared<PendingLoad>();
    pendingLoad_ = pending;
    drive(QPointer<AssistantResourceLibrary>(this), *account_, generation_, pending);
  }
  return wait(pendingLoad_);
}

QCoro::Task<void> AssistantResourceLibrary::wait(std::shared_ptr<PendingLoad> pending) {
  if (pending) co_await pending->latch.wait();
}

QCoro::Task<void> AssistantResourceLibrary::drive(QPointer<AssistantResourceLibrary> library, QString account,
                                                  int generation, std::shared_ptr<PendingLoad> pending) {
  auto load = library->runAssistantLibraryLoad(account, generation);
  co_await std::move(load);
  if (library && library->pendingLoad_ == pending) library->pendingLoad_.reset();
  pending->latch.open();
}

QCoro::Task<void> AssistantResourceLibrary::runAssistantLibraryLoad(QString account, int generation) {
  loading_ = true;
  error_.reset();
  notify();
  QPointer<AssistantResourceLibrary> self(this);
  const Loader loader = loader_;
  std::optional<QString> failure;
  std::optional<QList<AssistantResource>> loaded;
  try {
    auto task = loader(account);
    loaded = co_await std::move(task);
  } catch (const Error& error) {
    failure = error.text();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self || !self->isLibraryLoadedFor(account, generation)) co_return;  // no longer wanted
  if (failure) {
    self->resources_.clear();
    self->error_ = failure;
  } else {
    self->resources_ = std::move(*loaded);
  }
  self->loading_ = false;
  self->notify();
}

namespace {
QCoro::Task<void> nothingQueued() { co_return; }
}  // namespace

QCoro::Task<void> AssistantResourceLibrary::deleteResource(AssistantResource resource) {
  if (!account_ || disposed_) co_return;
  const QString account = *account_;
  const int generation = generation_;
  const QPointer<AssistantResourceLibrary> self(this);
  std::function<QCoro::Task<void>()> step = [self, account, generation, resource]() -> QCoro::Task<void> {
    if (!self) return nothingQueued();
    return self->deleteResourceStep(account, generation, resource);
  };
  QCoro::Task<void> queued = operations_.run(std::move(step));
  co_await std::move(queued);
}

QCoro::Task<void> AssistantResourceLibrary::deleteResourceStep(QString account, int generation, AssistantResource resource) {
  if (!remover_) throw StateError(QStringLiteral("The resource library has no store to delete from"));
  const QPointer<AssistantResourceLibrary> self(this);
  const Remover remover = remover_;
  QCoro::Task<void> removing = remover(account, resource);
  co_await std::move(removing);
  if (!self || !isLibraryLoadedFor(account, generation)) co_return;
  resources_.removeIf([&](const AssistantResource& entry) { return entry.id == resource.id; });
  error_.reset();
  notify();
}

void AssistantResourceLibrary::insertSavedResource(const QString& account, int generation, AssistantResource record) {
  if (!isLibraryLoadedFor(account, generation)) return;
  resources_.removeIf([&](const AssistantResource& entry) { return entry.id == record.id; });
  resources_.prepend(std::move(record));
  error_.reset();
  notify();
}

void AssistantResourceLibrary::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (session_) disconnect(session_, nullptr, this, nullptr);
}

}  // namespace zota

#include "moc_assistant_resource_library.cpp"
