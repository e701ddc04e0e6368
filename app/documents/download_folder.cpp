#include "app/documents/download_folder.h"

#include "app/base/atomic_file.h"
#include "app/base/preferences_store.h"
#include "app/base/private_work_folder.h"
#include "app/base/sanitize_file_name.h"
#include "app/base/worker.h"
#include "app/documents/download_naming.h"
#include "plugins/file_selector/file_selector_service.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace zota {

namespace {

const QString kHiddenFolderPrefix = QStringLiteral(".zota-download-");

std::mutex hookMutex;
std::function<void(DownloadCopyStep)> copyHook;

void reachedStep(DownloadCopyStep step) {
  std::function<void(DownloadCopyStep)> hook;
  {
    std::lock_guard lock(hookMutex);
    hook = copyHook;
  }
  if (hook) hook(step);
}

bool wanted(const std::function<bool()>& isActive) { return !isActive || isActive(); }

}  // namespace

void copyFileDurably(const QString& sourcePath, const QString& targetPath) {
  QFile source(sourcePath);
  if (!source.open(QIODevice::ReadOnly)) {
    throw FileError(QStringLiteral("Cannot open %1: %2").arg(sourcePath, source.errorString()));
  }
  const qint64 expected = source.size();
  if (expected > kDownloadFolderCopyLimit) throw StateError(QStringLiteral("Download too large"));
  QFile target(targetPath);
  if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    throw FileError(QStringLiteral("Cannot create %1: %2").arg(targetPath, target.errorString()));
  }
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  qint64 copied = 0;
  for (;;) {
    const qint64 read = source.read(buffer.data(), buffer.size());
    if (read < 0) throw FileError(QStringLiteral("Cannot read %1: %2").arg(sourcePath, source.errorString()));
    if (read == 0) break;
    if (target.write(buffer.constData(), read) != read) {
      throw FileError(QStringLiteral("Cannot write %1: %2").arg(targetPath, target.errorString()));
    }
    copied += read;
    // A source that grows while it is copied must not pass the limit either.
    if (copied > kDownloadFolderCopyLimit) throw StateError(QStringLiteral("Download too large"));
  }
  reachedStep(DownloadCopyStep::written);
  syncFileToDisk(target);
  target.close();
  reachedStep(DownloadCopyStep::synced);
  if (copied != expected || QFileInfo(targetPath).size() != expected) throw StateError(QStringLiteral("Incomplete copy"));
}

QFuture<WorkerOutcome<void>> startDurableCopy(QString sourcePath, QString targetPath) {
  return startOnWorker([sourcePath, targetPath] { copyFileDurably(sourcePath, targetPath); });
}

namespace {

QString systemDownloads(const DownloadServices& services) {
  if (services.systemDownloadsFolder) return services.systemDownloadsFolder();
  return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

}  // namespace

void setDownloadCopyStepHookForTesting(std::function<void(DownloadCopyStep)> hook) {
  std::lock_guard lock(hookMutex);
  copyHook = std::move(hook);
}

QString downloadFolderPreferenceKey(DesktopDownloadPurpose purpose) {
  return QStringLiteral("desktop_download_directory_v1_") + downloadPurposeName(purpose);
}

namespace {

std::optional<QString> storedDownloadFolder(const DownloadServices& services, DesktopDownloadPurpose purpose) {
  if (!services.preferences) return std::nullopt;
  const QString key = downloadFolderPreferenceKey(purpose);
  std::optional<QString> stored = missingIfOtherType([&] { return services.preferences->readText(key); });
  if (stored && stored->isEmpty()) stored.reset();
  return stored;
}

}  // namespace

QString downloadFolderFor(const DownloadServices& services, DesktopDownloadPurpose purpose) {
  if (std::optional<QString> stored = storedDownloadFolder(services, purpose)) return *stored;
  const QString downloads = systemDownloads(services);
  if (downloads.isEmpty()) throw StateError(QStringLiteral("System Downloads unavailable"));
  return QDir::toNativeSeparators(downloads);
}

QCoro::Task<std::optional<QString>> pickDownloadFolder(DownloadServices services, DesktopDownloadPurpose purpose) {
  if (!services.fileSelector) throw StateError(QStringLiteral("Directory unavailable"));
  // Without an initial folder Qt opens the dialog in the working folder, which is no place the user chose.
  QString current;
  try {
    current = downloadFolderFor(services, purpose);
  } catch (...) {
    // No folder in effect: the dialog picks its own place, and the choice still works.
  }
  if (!current.isEmpty() && !QFileInfo(current).isDir()) current.clear();
  auto choosing = services.fileSelector->getDirectoryPath(QString(), current);
  const std::optional<QString> chosen = co_await std::move(choosing);
  if (!chosen) co_return std::nullopt;
  const QString folder = QDir::toNativeSeparators(QDir::cleanPath(*chosen));
  if (!QFileInfo(folder).isDir()) throw StateError(QStringLiteral("Directory unavailable"));
  bool saved = false;
  if (services.preferences) {
    try {
      auto storing = services.preferences->setText(downloadFolderPreferenceKey(purpose), folder);
      co_await std::move(storing);
      saved = true;
    } catch (const PreferencesError&) {
    }
  }
  if (!saved) throw StateError(QStringLiteral("Directory was not saved"));
  co_return std::optional<QString>(folder);
}

QCoro::Task<QString> resetDownloadFolder(DownloadServices services, DesktopDownloadPurpose purpose) {
  bool removed = false;
  if (services.preferences) {
    try {
      auto removing = services.preferences->remove(downloadFolderPreferenceKey(purpose));
      co_await std::move(removing);
      removed = true;
    } catch (const PreferencesError&) {
    }
  }
  if (!removed) throw StateError(QStringLiteral("Directory was not reset"));
  const QString folder = downloadFolderFor(services, purpose);
  co_return folder;
}

QString downloadFolderFileName(const QString& fileName) {
  const qsizetype lastSeparator = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
  const QString name = replaceReservedFileNameCharacters(fileName.mid(lastSeparator + 1), true).trimmed();
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
    throw FormatError(QStringLiteral("Invalid filename"));
  }
  return name;
}

QCoro::Task<std::optional<QString>> saveIntoDownloadFolder(DownloadServices services, QString fileName,
                                                           std::function<bool()> isActive, QString sourcePath,
                                                           DesktopDownloadPurpose purpose) {
  if (!wanted(isActive)) co_return std::nullopt;
  const QString name = downloadFolderFileName(fileName);
  const QString folder = downloadFolderFor(services, purpose);
  if (!wanted(isActive)) co_return std::nullopt;
  // A new account may have no Downloads folder yet; a folder the user chose and that went away (an
  // unplugged drive) is not made again behind their back.
  if (!QFileInfo(folder).isDir() && !storedDownloadFolder(services, purpose)) QDir().mkpath(folder);
  if (!QFileInfo(folder).isDir()) throw StateError(QStringLiteral("Download directory unavailable"));

  const QString hidden = createTemporaryFolder(folder, kHiddenFolderPrefix);
  std::exception_ptr failure;
  std::optional<QString> result;
  try {
    const QString copyPath = joinDownloadPath(hidden, QStringLiteral("download"));
    QFuture<WorkerOutcome<void>> copying = startDurableCopy(sourcePath, copyPath);
    WorkerOutcome<void> copied = co_await copying;
    takeOutcome(std::move(copied));

    if (wanted(isActive)) {
      QString target = joinDownloadPath(folder, name);
      if (pathIsTaken(target)) {
        const SplitFileName parts = splitFileName(name, true);
        const QString suffix = QFileInfo(hidden).fileName().mid(kHiddenFolderPrefix.size());
        target = joinDownloadPath(folder, fitFileName(parts.stem, QStringLiteral(" (") + suffix + QLatin1Char(')') + parts.extension));
      }
      if (wanted(isActive)) {
        if (!moveFileWithoutReplacing(copyPath, target)) {
          throw StateError(QStringLiteral("Download destination already exists"));
        }
        reachedStep(DownloadCopyStep::renamed);
        // Best effort: the file is in place under its name, so a failure here must not report the copy lost.
        try {
          syncFolder(folder);
        } catch (const FileError&) {
        }
        reachedStep(DownloadCopyStep::folderSynced);
        result = target;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  removeFolderTree(hidden);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

}  // namespace zota
