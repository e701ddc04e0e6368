// AssistantResourceLibrary: the list of files the assistant saved for the signed-in account, for the
// screens that show them.
//
// It follows the school session: when the account changes the library resets (new generation, empty list)
// and loads the new account's list. A load is shared while it runs and belongs to one (account,
// generation) pair: a result that arrives after a reset is dropped, so two account switches in a row never
// mix their lists. A failed load leaves an empty list and its message in error(). Notifies through
// changed(); never after dispose(). UI thread only.
#pragma once

#include "app/assistant/agent/assistant_resource.h"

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
class SchoolSessionController;

namespace detail {
class AsyncLatch;
}

class AssistantResourceLibrary : public QObject {
  Q_OBJECT

 public:
  // Reads one account's list (loadAssistantResources over the store, or a test's own).
  using Loader = std::function<QCoro::Task<QList<AssistantResource>>(const QString& account)>;

  AssistantResourceLibrary(SchoolSessionController* session, std::shared_ptr<AssistantResourceStore> store,
                           QObject* parent = nullptr);
  AssistantResourceLibrary(SchoolSessionController* session, Loader loader, QObject* parent = nullptr);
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

  QPointer<SchoolSessionController> session_;
  Loader loader_;
  int generation_ = 0;
  std::optional<QString> account_;
  QList<AssistantResource> resources_;
  bool loading_ = false;
  std::optional<QString> error_;
  std::shared_ptr<PendingLoad> pendingLoad_;
  bool disposed_ = false;
};

}  // namespace zota
