#include "app/assistant/agent/assistant_resource_store.h"

#include "app/base/application_support_folder.h"
#include "app/base/atomic_file.h"
#include "app/base/sanitize_file_name.h"
#include "app/base/sha256.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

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
  Json manifest;
  try {
    manifest = parseJson(bytes);
  } catch (const FormatError&) {
    return {};
  }
  if (!manifest.is_object()) return {};
  const auto version = manifest.find("version");
  if (version == manifest.end() || jsonInt64(*version) != std::optional<qint64>(2)) return {};
  const auto entries = manifest.find("resources");
  if (entries == manifest.end() || !entries->is_array()) return {};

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

struct ManifestOutcome {
  QList<AssistantResource> resources;
  std::exception_ptr error;
};

}  // namespace

QString assistantResourceDirectory(const QString& account, const QString& documentsFolder) {
  const QString normalized = account.trimmed().toLower();
  if (normalized.isEmpty()) throw AssistantResourceError(QStringLiteral("当前登录账号不可用。"));
  const QString digest = sha256Hex(normalized.toUtf8()).left(32);
  return QDir::cleanPath(documentsFolder) + QStringLiteral("/Kiwo Resources/") + digest;
}

AssistantResourceStore::AssistantResourceStore(QString documentsFolder)
    : documentsFolder_(documentsFolder.isEmpty() ? zota::documentsFolder() : std::move(documentsFolder)) {}

QCoro::Task<QList<AssistantResource>> loadAssistantResources(std::shared_ptr<AssistantResourceStore> store,
                                                            QString account) {
  const QString folder = store->directoryFor(account);
  auto job = [folder]() -> QCoro::Task<QList<AssistantResource>> {
    QFuture<ManifestOutcome> reading = QtConcurrent::run([folder] {
      ManifestOutcome outcome;
      try {
        outcome.resources = readManifest(folder);
      } catch (...) {
        outcome.error = std::current_exception();
      }
      return outcome;
    });
    ManifestOutcome outcome = co_await reading;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(outcome.resources);
  };
  auto queued = store->lock().run(std::move(job));
  QList<AssistantResource> resources = co_await std::move(queued);
  co_return resources;
}

}  // namespace zota
