#include "app/accounts/school_web/private_portrait_cache.h"

#include "app/base/account_id.h"
#include "app/base/application_support_folder.h"
#include "app/base/atomic_file.h"
#include "app/base/sealed_record.h"
#include "app/base/worker.h"
#include "app/settings/data_key_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoroFuture>

namespace zota {

namespace {

QByteArray associatedData(const QString& user, const QString& icon) {
  return (accountDigest(user) + u':' + icon).toUtf8();
}

std::optional<QByteArray> readSealedFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile() || info.size() > PrivatePortraitCache::kMaxFileBytes) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Read at most one byte past the bound, in case the file grew since it was measured.
  QByteArray bytes = file.read(PrivatePortraitCache::kMaxFileBytes + 1);
  if (bytes.size() > PrivatePortraitCache::kMaxFileBytes) return std::nullopt;
  return bytes;
}

}  // namespace

QString privatePortraitFolder() { return applicationSupportFolder() + QStringLiteral("/private-portrait-v1"); }

PrivatePortraitCache::PrivatePortraitCache(DataKeyStore& keys, QString folder)
    : keys_(keys), folder_(std::move(folder)) {}

QString PrivatePortraitCache::fileFor(const QString& user) const {
  return folder_ + u'/' + accountDigest(user) + QStringLiteral(".bin");
}

QCoro::Task<std::optional<QByteArray>> PrivatePortraitCache::read(QString user, QString icon) {
  const QString path = fileFor(user);
  auto work = [path] { return readSealedFile(path); };
  QFuture<WorkerOutcome<std::optional<QByteArray>>> reading = startOnWorker(std::move(work));
  WorkerOutcome<std::optional<QByteArray>> outcome = co_await reading;
  const std::optional<QByteArray> sealed = takeOutcome(std::move(outcome));
  if (!sealed) co_return std::nullopt;
  QCoro::Task<DataKey> loading = keys_.loadDataKey(kKeyName, QStringLiteral("Invalid image key"));
  const DataKey key = co_await std::move(loading);
  std::optional<QByteArray> photo = openRecord(*sealed, associatedData(user, icon), key);
  co_return photo;
}

QCoro::Task<void> PrivatePortraitCache::store(QString user, QString icon, QByteArray bytes) {
  QCoro::Task<DataKey> loading = keys_.loadDataKey(kKeyName, QStringLiteral("Invalid image key"));
  const DataKey key = co_await std::move(loading);
  const QByteArray sealed = sealRecord(bytes, associatedData(user, icon), key);
  const QString folder = folder_;
  const QString path = fileFor(user);
  auto work = [folder, path, sealed] {
    if (!QDir().mkpath(folder)) throw FileError(QStringLiteral("Cannot create ") + folder);
    replaceFileAtomically(path, sealed);
  };
  QFuture<WorkerOutcome<void>> writing = startOnWorker(std::move(work));
  WorkerOutcome<void> outcome = co_await writing;
  takeOutcome(std::move(outcome));
}

// Not coroutines: each chain job is made here, outside any coroutine frame.
QCoro::Task<std::optional<QByteArray>> PrivatePortraitCache::readCachedPortrait(QString user, QString icon) {
  return chain_.run([this, user, icon]() -> QCoro::Task<std::optional<QByteArray>> {
    std::optional<QByteArray> photo;
    try {
      QCoro::Task<std::optional<QByteArray>> reading = read(user, icon);
      photo = co_await std::move(reading);
    } catch (...) {
      // A wrong tag (another account or link, a damaged file), no key, no file: no cached photo.
      photo.reset();
    }
    co_return photo;
  });
}

QCoro::Task<void> PrivatePortraitCache::cacheStudentPhoto(QString user, QString icon, QByteArray bytes) {
  return chain_.run([this, user, icon, bytes]() -> QCoro::Task<void> {
    if (bytes.isEmpty() || bytes.size() > kMaxPhotoBytes) co_return;
    try {
      QCoro::Task<void> storing = store(user, icon, bytes);
      co_await std::move(storing);
    } catch (...) {
      // The cache is a convenience: a photo that cannot be kept is fetched again next time.
    }
  });
}

QCoro::Task<void> PrivatePortraitCache::deletePrivatePortrait(QString user) {
  return chain_.run([this, user]() -> QCoro::Task<void> {
    QFile::remove(fileFor(user));
    co_return;
  });
}

}  // namespace zota
