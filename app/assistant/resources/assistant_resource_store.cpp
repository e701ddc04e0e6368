#include "app/assistant/resources/assistant_resource_store.h"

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
  if (file.error() != QFileDevice::NoError) {
    throw FileError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
  }
  const auto outOfForm = [] { return AssistantResourceError(QStringLiteral("Kiwo资源库索引格式无效。")); };
  Json manifest;
  try {
    manifest = parseJson(bytes);
  } catch (const FormatError&) {
    throw outOfForm();
  }
  if (!manifest.is_object()) throw outOfForm();
  const auto version = manifest.find("version");
  if (version == manifest.end() || jsonInt64(*version) != std::optional<qint64>(1)) throw outOfForm();
  const auto entries = manifest.find("resources");
  if (entries == manifest.end() || !entries->is_array()) throw outOfForm();

  QList<AssistantResource> resources;
  int seen = 0;
  for (const Json& entry : *entries) {
    if (seen++ >= kAssistantManifestEntryLimit) break;
    if (!entry.is_object() || !isCleanStoredName(entry)) continue;
    AssistantResource resource;
    try {
      resource = parseAssistantResource(entry, folder);
    } catch (const FormatError&) {
      continue;
    }
    const QFileInfo stored(resource.path);
    if (!stored.isFile() || stored.size() != resource.byteCount) continue;
    resources.append(std::move(resource));
  }
  std::stable_sort(resources.begin(), resources.end(), compareResourcesNewestFirst);
  return resources;
}

bool isCleanName(const QString& name) {
  return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && sanitizeFileName(name) == name;
}

// Blocking; runs on a worker.
void removeNow(const QString& folder, const AssistantResource& resource) {
  const QList<AssistantResource> records = readManifest(folder);
  QList<AssistantResource> kept;
  for (const AssistantResource& record : records) {
    if (record.id != resource.id) kept.append(record);
  }
  if (kept.size() == records.size()) return;
  // Only a name inside the folder is ever deleted.
  if (isCleanName(resource.storedName)) {
    QFile stored(folder + u'/' + resource.storedName);
    if (stored.exists() && !stored.remove()) {
      throw FileError(QStringLiteral("Cannot delete %1: %2").arg(stored.fileName(), stored.errorString()));
    }
  }
  writeResourceManifestNow(folder, kept);
}

}  // namespace

void writeResourceManifestNow(const QString& folder, const QList<AssistantResource>& records) {
  if (!QDir().mkpath(folder)) throw FileError(QStringLiteral("Cannot create %1").arg(folder));
  Json list = Json::array();
  for (qsizetype i = 0; i < records.size() && i < kAssistantManifestEntryLimit; ++i) list.push_back(resourceToJson(records[i]));
  Json manifest = Json::object();
  manifest["version"] = 1;
  manifest["resources"] = std::move(list);
  const QString target = folder + QStringLiteral("/manifest.json");
  replaceFileAtomically(target, toJsonBytes(manifest), target + QStringLiteral(".tmp"));
}

QCoro::Task<void> writeResourceManifest(std::shared_ptr<AssistantResourceStore> store, QString folder,
                                        QList<AssistantResource> records) {
  auto job = [folder, records]() -> QCoro::Task<void> {
    auto write = [folder, records] { writeResourceManifestNow(folder, records); };
    QFuture<WorkerOutcome<void>> writing = startOnWorker(std::move(write));
    WorkerOutcome<void> outcome = co_await writing;
    takeOutcome(std::move(outcome));
  };
  QCoro::Task<void> queued = store->lock().run(std::move(job));
  co_await std::move(queued);
}

QCoro::Task<void> removeResourceOnDisk(std::shared_ptr<AssistantResourceStore> store, QString account,
                                       AssistantResource resource) {
  const QString folder = store->directoryFor(account);
  auto job = [folder, resource]() -> QCoro::Task<void> {
    auto remove = [folder, resource] { removeNow(folder, resource); };
    QFuture<WorkerOutcome<void>> removing = startOnWorker(std::move(remove));
    WorkerOutcome<void> outcome = co_await removing;
    takeOutcome(std::move(outcome));
  };
  QCoro::Task<void> queued = store->lock().run(std::move(job));
  co_await std::move(queued);
}

QString assistantResourceDirectory(const QString& account, const QString& documentsFolder) {
  if (!accountKeyOf(account)) throw AssistantResourceError(QStringLiteral("当前登录账号不可用。"));
  const QString digest = accountDigest(account).left(32);
  return QDir::cleanPath(documentsFolder) + QStringLiteral("/Kiwo Resources/") + digest;
}

AssistantResourceStore::AssistantResourceStore(QString documentsFolder)
    : documentsFolder_(documentsFolder.isEmpty() ? zota::documentsFolder() : std::move(documentsFolder)) {}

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
