/*
 * Reads an account's stored assistant resources from the manifest in its own folder.
 * loadAssistantResources works out the folder, queues a job on the store's lock and has
 * readManifest do the blocking work on a worker. A manifest that is absent or not understood gives
 * an empty list, and a bad entry is skipped by itself. A file that exists but cannot be read
 * throws instead.
 */
#include "app/assistant/agent/assistant_resource_store.h"

#include "app/base/account_id.h"
#include "app/base/application_support_folder.h"
#include "app/base/atomic_file.h"
#include "app/base/sanitize_file_name.h"
#include "app/base/worker.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace zota {
namespace {

// Accepts a name only if sanitising leaves it unchanged and it holds no separator, so the entry
// names a file directly inside the folder. Other names are refused, not repaired.
bool isCleanStoredName(const Json& entry) {
  const auto found = entry.find("stored_name");
  if (found == entry.end() || !found->is_string()) return false;
  QString name;
  try {
    name = qStringOf(found->get<std::string>());
  } catch (const FormatError&) {
    return false;
  }
  return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && sanitizeFileName(name) == name;
}

// Blocking; runs on a worker.
QList<AssistantResource> readManifest(const QString& folder) {
  QFile file(folder + QStringLiteral("/manifest.json"));
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
  }
  const QByteArray bytes = file.readAll();
  // readAll returns whatever it got and reports trouble only through error(). Without this check a
  // broken read would pass for a damaged manifest and give an empty list.
  if (file.error() != QFileDevice::NoError) {
    throw FileError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
  }
  Json manifest;
  try {
    manifest = parseJson(bytes);
  } catch (const FormatError&) {
    return {};
  }
  if (!manifest.is_object()) return {};
  const auto version = manifest.find("version");
  // Only version 2, stored as an integer, is read. Any other version counts as no resources.
  if (version == manifest.end() || jsonInt64(*version) != std::optional<qint64>(2)) return {};
  const auto entries = manifest.find("resources");
  if (entries == manifest.end() || !entries->is_array()) return {};

  QList<AssistantResource> resources;
  int seen = 0;
  for (const Json& entry : *entries) {
    // The count rises before an entry is examined, so skipped entries use up the limit too and a
    // long list of bad ones cannot prolong the loop.
    if (seen++ >= kAssistantManifestEntryLimit) break;
    if (!entry.is_object() || !isCleanStoredName(entry)) continue;
    AssistantResource resource;
    try {
      resource = parseAssistantResource(entry, folder);
    } catch (const FormatError&) {
      continue;
    }
    const QFileInfo stored(resource.path);
    // An entry recorded with 100 bytes whose file now has 80, or has gone, is left out of the
    // result.
    if (!stored.isFile() || stored.size() != resource.byteCount) continue;
    resources.append(std::move(resource));
  }
  // The stable sort keeps entries that compare equal in manifest order.
  std::stable_sort(resources.begin(), resources.end(), compareResourcesNewestFirst);
  return resources;
}

}  // namespace

// The folder is named by 32 characters of the account's digest, not by the account itself. An
// account without a key throws before a path is formed.
QString assistantResourceDirectory(const QString& account, const QString& documentsFolder) {
  if (!accountKeyOf(account)) throw AssistantResourceError(QStringLiteral("当前登录账号不可用。"));
  const QString digest = accountDigest(account).left(32);
  return QDir::cleanPath(documentsFolder) + QStringLiteral("/Kiwo Resources/") + digest;
}

// The parameter hides the function of the same name, hence the zota:: qualifier.
AssistantResourceStore::AssistantResourceStore(QString documentsFolder)
    : documentsFolder_(documentsFolder.isEmpty() ? zota::documentsFolder() : std::move(documentsFolder)) {}

// The shared pointer keeps the store and its lock alive while the coroutine waits. The folder is
// worked out before queuing, so an unusable account fails without waiting for the lock.
QCoro::Task<QList<AssistantResource>> loadAssistantResources(std::shared_ptr<AssistantResourceStore> store,
                                                            QString account) {
  const QString folder = store->directoryFor(account);
  auto job = [folder]() -> QCoro::Task<QList<AssistantResource>> {
    auto read = [folder] { return readManifest(folder); };
    QFuture<WorkerOutcome<QList<AssistantResource>>> reading = startOnWorker(std::move(read));
    WorkerOutcome<QList<AssistantResource>> outcome = co_await reading;
    QList<AssistantResource> resources = takeOutcome(std::move(outcome));
    co_return resources;
  };
  auto queued = store->lock().run(std::move(job));
  QList<AssistantResource> resources = co_await std::move(queued);
  co_return resources;
}

}  // namespace zota
