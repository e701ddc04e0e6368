// AssistantResourceLibrary: the list of files the assistant saved for the signed-in account, for the
// screens that show them.
//
// It follows the school session: when the account changes the library resets (new generation, empty list)
// and loads the new account's list. A load is shared while it runs and belongs to one (account,
// generation) pair: a result that arrives after a reset is dropped, so two account switches in a row never
// mix their lists. A failed load leaves an empty list and its message in error(). Deletes run one after
// another on the library's operation queue and change the list only for the account and generation they
// were queued in. Notifies through changed(); never after dispose(). UI thread only.
#pragma once

#include "app/assistant/resources/assistant_resource.h"
#include "app/base/serial_chain.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class AssistantResourceStore;
class SessionAccess;

namespace detail {
class AsyncLatch;
}

class AssistantResourceLibrary : public QObject {
  Q_OBJECT

 public:
  // Reads one account's list (loadAssistantResources over the store, or a test's own).
  using Loader = std::function<QCoro::Task<QList<AssistantResource>>(const QString& account)>;
  // Removes one resource of the account from disk (removeResourceOnDisk over the store, or a test's own).
  using Remover = std::function<QCoro::Task<void>(const QString& account, const AssistantResource& resource)>;

  AssistantResourceLibrary(SessionAccess* session, std::shared_ptr<AssistantResourceStore> store,
                           QObject* parent = nullptr);
  AssistantResourceLibrary(SessionAccess* session, Loader loader, Remover remover = {},
                           QObject* parent = nullptr);
  ~AssistantResourceLibrary() override;

  int generation() const { return generation_; }
  const std::optional<QString>& account() const { return account_; }
  const QList<AssistantResource>& resources() const { return resources_; }
  bool isLoading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }
  bool isDisposed() const { return disposed_; }

  // Loads the current account's list once; joins a load that is running; completes at once without an
  // account. Never raises.
  QCoro::Task<void> loadAssistantLibrary();
  // Not disposed, and still bound to this account and generation.
  bool isLibraryLoadedFor(const QString& account, int generation) const;
  // New generation for the account, empty list, no load, no error; notifies.
  void resetAssistantLibrary(std::optional<QString> account);

  // Queues deleteResourceStep for the library's account and generation behind earlier operations; nothing
  // without an account. Completes when the step has run, with its failure.
  QCoro::Task<void> deleteResource(AssistantResource resource);
  QCoro::Task<void> deleteResourceStep(QString account, int generation, AssistantResource resource);

  // The store the library reads and writes; null for a library made with its own loader.
  const std::shared_ptr<AssistantResourceStore>& store() const { return store_; }
  // Queues a job behind the library's earlier operations (saves and deletes run one at a time).
  template <typename Job>
  auto runOperation(Job job) {
    return operations_.run(std::move(job));
  }
  // A record just written to the account's manifest: put first in the list (replacing one with its id) and
  // the load error cleared, while the library is still loaded for that account and generation; notifies.
  void insertSavedResource(const QString& account, int generation, AssistantResource record);

  void dispose();

 signals:
  void changed();

 private:
  struct PendingLoad;
  void onSessionChanged();
  QCoro::Task<void> runAssistantLibraryLoad(QString account, int generation);
  static QCoro::Task<void> drive(QPointer<AssistantResourceLibrary> library, QString account, int generation,
                                 std::shared_ptr<PendingLoad> pending);
  static QCoro::Task<void> wait(std::shared_ptr<PendingLoad> pending);
  void notify();

  QPointer<SessionAccess> session_;
  Loader loader_;
  Remover remover_;
  SerialChain operations_;
  std::shared_ptr<AssistantResourceStore> store_;
  int generation_ = 0;
  std::optional<QString> account_;
  QList<AssistantResource> resources_;
  bool loading_ = false;
  std::optional<QString> error_;
  std::shared_ptr<PendingLoad> pendingLoad_;
  bool disposed_ = false;
};

}  // namespace zota
