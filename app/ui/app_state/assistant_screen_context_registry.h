// What the assistant knows of the screens the user is looking at: every screen that has something to say
// registers a provider while it is shown, and the assistant reads the registry when it prepares a turn.
//
// Providers are kept in registration order, so the screen registered last speaks last: its page is the page
// of the snapshot. A registration ends once: unregister() on it (or its destruction) removes the provider
// and notifies; a second call does nothing. Registering notifies; removing notifies only when a provider
// was really removed. Never notifies once disposed.
//
// Every callback is called through tryReadProvider: a missing callback or one that throws gives nothing,
// and the other providers still count. UI thread only.
#pragma once

#include "app/ui/app_state/assistant_mail_context.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zota {

// Four optional callbacks; a screen that only names its page sets `page` alone. Callbacks read the
// screen's current state each time they are called.
struct ScreenContextProvider {
  std::function<std::optional<AssistantPageContext>()> page;
  std::function<QList<AssistantSnapshotMailSummary>()> items;
  // The fuller list that needs a load; a failure falls back to `items`. The task must not touch its screen
  // after it has gone (it holds values or guarded pointers only).
  std::function<QCoro::Task<QList<AssistantSnapshotMailSummary>>()> laterItems;
  std::function<std::optional<AssistantSnapshotSelectedMail>()> selectedMail;
};

// What the screens show now: the last page given, the last selected mail given, and the items lists in
// provider order, cut to kScreenContextItemLimit.
struct ScreenContextSnapshot {
  std::optional<AssistantPageContext> page;
  QList<AssistantSnapshotMailSummary> items;
  std::optional<AssistantSnapshotSelectedMail> selectedMail;

  friend bool operator==(const ScreenContextSnapshot&, const ScreenContextSnapshot&) = default;
};

// Calls a provider callback; a missing one, or one that throws, gives the empty value (no page, no items).
template <typename Result>
Result tryReadProvider(const std::function<Result()>& callback) {
  if (!callback) return Result{};
  try {
    return callback();
  } catch (...) {
    return Result{};
  }
}

// Awaits a mail-items load; a missing loader, or one that fails, gives none. The loader is held by the
// waiting task itself, so it may outlive the provider it was copied from.
QCoro::Task<std::optional<QList<AssistantSnapshotMailSummary>>> tryLoadMailItems(
    std::function<QCoro::Task<QList<AssistantSnapshotMailSummary>>()> load);

class AssistantScreenContextRegistry;

class ScreenContextRegistration {
 public:
  ScreenContextRegistration(AssistantScreenContextRegistry* registry, int handle);
  ~ScreenContextRegistration();
  ScreenContextRegistration(const ScreenContextRegistration&) = delete;
  ScreenContextRegistration& operator=(const ScreenContextRegistration&) = delete;

  // The registry registered with; nullptr once it is gone.
  AssistantScreenContextRegistry* registry() const { return registry_; }
  bool isAttached() const { return attached_; }
  void unregister();

 private:
  QPointer<AssistantScreenContextRegistry> registry_;
  int handle_;
  bool attached_ = true;
};

class AssistantScreenContextRegistry : public QObject {
  Q_OBJECT

 public:
  explicit AssistantScreenContextRegistry(QObject* parent = nullptr);

  std::unique_ptr<ScreenContextRegistration> registerScreenContext(ScreenContextProvider provider);

  // The handles of the registered providers, oldest first, and the provider of a handle (nullptr once it
  // was removed): readers that wait between providers look each one up again afterwards.
  std::vector<int> handles() const;
  const ScreenContextProvider* provider(int handle) const;
  bool isEmpty() const { return providers_.empty(); }
  qsizetype providerCount() const { return qsizetype(providers_.size()); }

  void dispose() { disposed_ = true; }
  bool isDisposed() const { return disposed_; }

 signals:
  void changed();

 private:
  friend class ScreenContextRegistration;
  void remove(int handle);
  void notify();

  int nextHandle_ = 1;
  std::map<int, ScreenContextProvider> providers_;  // handles only grow, so key order is insertion order
  bool disposed_ = false;
};

// The page, selected mail and items the providers give now.
ScreenContextSnapshot collectOnScreenItems(const AssistantScreenContextRegistry& registry);

// The mail items for the assistant, with the loads that need waiting for: providers in registration order,
// each later-items load awaited before the next provider is asked (a failed one gives that provider's
// items); duplicates dropped, the first kept; cut to kScreenContextItemLimit. A provider removed while an
// earlier one was loading is skipped; a registry gone meanwhile ends the walk with what was collected.
QCoro::Task<QList<AssistantSnapshotMailSummary>> collectMailItemsForAssistant(
    QPointer<AssistantScreenContextRegistry> registry);

// Whether some provider can give mail items at all.
bool hasOnScreenItems(const AssistantScreenContextRegistry& registry);

// The identity two mail items share when they are the same message: "folder:validity:uid" when the folder
// and the uid validity are known, else "email:subject:received-at" (ISO 8601, UTC).
QString mailItemIdentity(const AssistantSnapshotMailSummary& item);

}  // namespace zota
