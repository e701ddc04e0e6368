// What the recipient field's tests share: directory entries and a suggester whose searches the test
// scripts (local answers at once or held, remote answers held until released).
#pragma once

#include "app/base/async_latch.h"
#include "app/mail/screens/compose/recipient_field_state.h"
#include "testing/coroutine_runner.h"

#include <memory>
#include <vector>

namespace zota::testing {

using namespace std::chrono_literals;

inline PublicDirectoryEntry suggestion(const QString& email, const QString& name) {
  return PublicDirectoryEntry{email, name, QString(), PublicDirectoryEntryKind::person, {name, email}, {name}};
}

// Local answers come at once unless held; each remote search waits until the test releases it.
class ScriptedSuggester final : public RecipientSuggester {
 public:
  QCoro::Task<QList<PublicDirectoryEntry>> searchLocal(QString query) override {
    localQueries.append(query);
    if (holdLocal) {
      auto latch = std::make_shared<detail::AsyncLatch>();
      pendingLocal.push_back(latch);
      co_await latch->wait();
    }
    co_return QList<PublicDirectoryEntry>(localResult);  // a copy: co_return of a member would move it
  }
  QCoro::Task<QList<PublicDirectoryEntry>> searchRemote(QString query) override {
    remoteQueries.append(query);
    auto latch = std::make_shared<detail::AsyncLatch>();
    pending.push_back(latch);
    co_await latch->wait();
    if (failRemote) throw PublicDirectoryException(QStringLiteral("联系人目录暂时不可用。"));
    co_return QList<PublicDirectoryEntry>(remoteResult);
  }
  void releaseRemote() { release(pending); }
  void releaseLocal() { release(pendingLocal); }
  static void release(std::vector<std::shared_ptr<detail::AsyncLatch>>& latches) {
    for (auto& latch : latches) latch->open();
    latches.clear();
    waitUntil([] { return false; }, 20ms);  // lets the woken searches finish
  }

  QStringList localQueries;
  QStringList remoteQueries;
  QList<PublicDirectoryEntry> localResult;
  QList<PublicDirectoryEntry> remoteResult;
  bool holdLocal = false;
  bool failRemote = false;
  std::vector<std::shared_ptr<detail::AsyncLatch>> pending;
  std::vector<std::shared_ptr<detail::AsyncLatch>> pendingLocal;
};

}  // namespace zota::testing
