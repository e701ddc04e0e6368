#include "app/lernio/course_pack/course_archive_library.h"

#include "app/base/clock.h"
#include "app/base/iso_time.h"
#include "app/assistant/resources/assistant_resource_library.h"
#include "app/assistant/resources/assistant_resource_store.h"
#include "app/base/atomic_file.h"
#include "app/base/instant.h"
#include "app/base/sanitize_file_name.h"
#include "app/base/secure_random.h"
#include "app/base/sha256.h"
#include "app/lernio/course_pack/course_archive_builder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <chrono>

namespace zota {

namespace {

QString collapsed(const QString& text, qsizetype limit) { return text.simplified().left(limit); }

QCoro::Task<AssistantResource> saveStep(QPointer<AssistantResourceLibrary> library, QString account, int generation,
                                        QString courseName, int fileCount, QString zipFileName, QStringList fileNames,
                                        QString zipPath, qint64 byteCount) {
  if (!library || !library->store()) throw AssistantResourceError(QStringLiteral("当前登录账号不可用。"));
  const std::shared_ptr<AssistantResourceStore> store = library->store();
  const QString summary = courseArchiveSummary(fileCount, fileNames, byteCount);
  const QFileInfo zip(zipPath);
  if (!zip.exists() || !zip.isFile()) throw AssistantResourceError(QStringLiteral("要保存的资源文件不存在。"));
  const qint64 length = zip.size();
  if (length < 1 || length > kCourseArchiveByteLimit) {
    throw AssistantResourceError(QStringLiteral("资源文件大小超出允许范围。"));
  }
  QCoro::Task<QList<AssistantResource>> loading = loadAssistantResources(store, account);
  const QList<AssistantResource> existing = co_await std::move(loading);
  if (existing.size() >= kAssistantLibraryItemLimit) {
    throw AssistantResourceError(QStringLiteral("Kiwo资源库已达到 100 项，请先删除不再需要的资源。"));
  }
  qint64 stored = length;
  for (const AssistantResource& resource : existing) stored += resource.byteCount;
  if (stored > kAssistantLibraryByteLimit) {
    throw AssistantResourceError(QStringLiteral("Kiwo资源库已达到 2 GB，请先删除不再需要的资源。"));
  }
  const QString folder = store->directoryFor(account);
  if (!QDir().mkpath(folder)) throw FileError(QStringLiteral("Cannot create %1").arg(folder));
  const QString fileName = sanitizeFileName(zipFileName);
  const QString id = newResourceId(account, fileName);
  const QString storedName = id + QLatin1Char('_') + fileName;
  const QString target = folder + QLatin1Char('/') + storedName;
  if (!QFile::rename(zipPath, target)) throw FileError(QStringLiteral("Cannot move %1 into the library").arg(zipPath));

  AssistantResource record;
  record.id = id;
  record.fileName = fileName;
  record.storedName = storedName;
  record.path = target;
  record.mimeType = QStringLiteral("application/zip");
  record.byteCount = length;
  record.createdAt = campusDateTime(systemClock().now());
  record.kind = AssistantResourceKind::courseArchive;
  record.sourceTitle = collapsed(courseName, 240);
  record.summary = collapsed(summary, 2000);

  QList<AssistantResource> records{record};
  records.append(existing);
  std::exception_ptr failure;
  try {
    QCoro::Task<void> writing = writeResourceManifest(store, folder, records);
    co_await std::move(writing);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (QFileInfo::exists(target)) QFile::remove(target);
    std::rethrow_exception(failure);
  }
  if (library) library->insertSavedResource(account, generation, record);
  co_return record;
}

// Made outside the coroutine: g++ 12 destroys the captures of a lambda made inside one and moved out twice.
std::function<QCoro::Task<AssistantResource>()> saveJob(QPointer<AssistantResourceLibrary> library, QString account,
                                                        int generation, QString courseName, int fileCount,
                                                        QString zipFileName, QStringList fileNames, QString zipPath,
                                                        qint64 byteCount) {
  return [=]() {
    return saveStep(library, account, generation, courseName, fileCount, zipFileName, fileNames, zipPath, byteCount);
  };
}

}  // namespace

QString newResourceId(const QString& account, const QString& fileName) {
  const qint64 micros = nowMicroseconds();
  const QString text = account.trimmed().toLower() + QChar(0) + fileName + QChar(0) + QString::number(micros) +
                       QChar(0) + QString::fromLatin1(secureRandomBytes(16).toHex());
  return sha256Hex(text.toUtf8()).left(24);
}

QCoro::Task<AssistantResource> saveArchiveToLibrary(AssistantResourceLibrary* library, QString courseName,
                                                    int fileCount, QString zipFileName, QStringList fileNames,
                                                    QString zipPath, qint64 byteCount) {
  if (!library || !library->account()) throw AssistantResourceError(QStringLiteral("当前登录账号不可用。"));
  const QString account = *library->account();
  const int generation = library->generation();
  const QPointer<AssistantResourceLibrary> guarded(library);
  std::function<QCoro::Task<AssistantResource>()> step =
      saveJob(guarded, account, generation, courseName, fileCount, zipFileName, fileNames, zipPath, byteCount);
  QCoro::Task<AssistantResource> queued = library->runOperation(std::move(step));
  AssistantResource record = co_await std::move(queued);
  co_return record;
}

}  // namespace zota
