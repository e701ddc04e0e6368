#include "app/settings/account_record_store.h"

#include "app/base/account_id.h"
#include "app/base/async_latch.h"
#include "app/base/atomic_file.h"
#include "app/base/sha256.h"
#include "app/base/url_rules.h"
#include "app/base/utf8.h"
#include "app/base/worker.h"
#include "app/settings/data_key_store.h"
#include "app/settings/school_domains.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace zota {

namespace {

[[noreturn]] void staleWrite() { throw StateError(QStringLiteral("Stale account write")); }

enum class FileState { missing, present, tooLarge, failed };

struct FileRead {
  FileState state = FileState::missing;
  QByteArray bytes;
};

FileRead readRecordFile(const QString& path) {
  QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return {};
  if (info.size() > kAccountRecordReadLimit) return {FileState::tooLarge, {}};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {FileState::failed, {}};
  // Read at most one byte past the limit: the file may have grown since the size check.
  QByteArray bytes = file.read(kAccountRecordReadLimit + 1);
  if (file.error() != QFileDevice::NoError) return {FileState::failed, {}};
  if (bytes.size() > kAccountRecordReadLimit) return {FileState::tooLarge, {}};
  return {FileState::present, std::move(bytes)};
}

}  // namespace

QString accountSyncReadErrorName(AccountSyncReadError error) { return enumValueName(error); }

QString AccountSyncReadException::userText(AccountSyncReadError error) {
  switch (error) {
    case AccountSyncReadError::authentication: return QStringLiteral("本机同步记录无法解密，原数据已保留。");
    case AccountSyncReadError::invalidRecord: return QStringLiteral("本机同步记录格式异常，原数据已保留。");
    case AccountSyncReadError::keyUnavailable: return QStringLiteral("本机同步密钥暂不可用，请稍后重试。");
    case AccountSyncReadError::unavailable: return QStringLiteral("本机同步记录读取失败，请重试。");
  }
  return QString();
}

AccountSyncReadException::AccountSyncReadException(AccountSyncReadError error)
    : Error(userText(error)), error_(error) {}

QString AccountSyncReadException::toString() const {
  return QStringLiteral("AccountSyncReadException(") + accountSyncReadErrorName(error_) + QLatin1Char(')');
}

QString schoolAccountLocalPart(QStringView account) {
  QString key = normalizeAccountId(account);
  for (const QString& domain : {schoolMailDomain(), schoolWebDomain()}) {
    const QString suffix = QLatin1Char('@') + domain;
    if (key.endsWith(suffix)) {
      key.chop(suffix.size());
      break;
    }
  }
  return key;
}

QString accountRecordFileName(QStringView account, QStringView recordName) {
  QString text = schoolAccountLocalPart(account);
  text.append(QChar(u'\0'));
  text.append(recordName);
  return sha256Hex(text.toUtf8());
}

AccountRecordStore::AccountRecordStore(QString applicationSupportFolder, KeyProvider keyProvider)
    : folder_(std::move(applicationSupportFolder)), keyProvider_(std::move(keyProvider)) {}

AccountRecordStore::~AccountRecordStore() = default;

AccountRecordStore::KeyProvider AccountRecordStore::dataKeyProvider(DataKeyStore& keys) {
  return [&keys]() { return keys.loadDataKey(recordKeyName, QStringLiteral("Invalid sync key")); };
}

QString AccountRecordStore::recordFolder() const { return folder_ + QStringLiteral("/account-sync-v1"); }

QString AccountRecordStore::recordPath(const QString& fileName) const {
  return recordFolder() + QLatin1Char('/') + fileName + QStringLiteral(".bin");
}

QCoro::Task<DataKey> AccountRecordStore::accountRecordKey() { return keyProvider_(); }

QCoro::Task<void> AccountRecordStore::writeAccountRecord(const QString& account, const QString& recordName,
                                                         const Json& record, CurrentGuard isCurrent) {
  if (isCurrent && !isCurrent()) staleWrite();
  if (!record.is_object()) throw FormatError(QStringLiteral("Invalid sync record"));
  const QString fileName = accountRecordFileName(account, recordName);
  QByteArray plainText = toJsonBytes(record);
  if (plainText.size() > kAccountRecordWriteLimit) throw FormatError(QStringLiteral("Sync record too large"));
  auto& tail = pendingWrites_[fileName];
  std::shared_ptr<detail::AsyncLatch> previous = std::move(tail);
  auto mine = std::make_shared<detail::AsyncLatch>();
  tail = mine;
  return commitWrite(fileName, std::move(plainText), std::move(isCurrent), std::move(previous), std::move(mine));
}

QCoro::Task<void> AccountRecordStore::commitWrite(QString fileName, QByteArray plainText, CurrentGuard isCurrent,
                                                  std::shared_ptr<detail::AsyncLatch> previous,
                                                  std::shared_ptr<detail::AsyncLatch> mine) {
  detail::LatchOpener opener{std::move(mine)};
  const LifetimeToken::Watch alive = lifetime_.watch();
  if (previous) co_await previous->wait();
  previous.reset();
  alive.ensure();
  if (isCurrent && !isCurrent()) staleWrite();
  const QString path = recordPath(fileName);
  if (!QDir().mkpath(recordFolder())) throw FileError(QStringLiteral("Cannot create folder ") + recordFolder());
  QCoro::Task<DataKey> keyLoad = accountRecordKey();
  const DataKey key = co_await std::move(keyLoad);
  alive.ensure();
  if (isCurrent && !isCurrent()) staleWrite();
  auto seal = [plainText = std::move(plainText), fileName, key, path]() {
    replaceFileAtomically(path, sealRecord(plainText, fileName.toLatin1(), key));
  };
  QFuture<WorkerOutcome<void>> sealing = startOnWorker(std::move(seal));
  WorkerOutcome<void> sealed = co_await sealing;
  takeOutcome(std::move(sealed));
}

QCoro::Task<DataKey> AccountRecordStore::keyForRead() {
  try {
    QCoro::Task<DataKey> keyLoad = accountRecordKey();
    DataKey key = co_await std::move(keyLoad);
    co_return key;
  } catch (...) {
  }
  throw AccountSyncReadException(AccountSyncReadError::keyUnavailable);
}

QCoro::Task<std::optional<Json>> AccountRecordStore::readAccountRecord(QString account, QString recordName) {
  const QString fileName = accountRecordFileName(account, recordName);
  const LifetimeToken::Watch alive = lifetime_.watch();
  if (auto it = pendingWrites_.find(fileName); it != pendingWrites_.end()) {
    const std::shared_ptr<detail::AsyncLatch> pending = it->second;
    co_await pending->wait();
  }
  alive.ensure();
  const QString path = recordPath(fileName);
  auto readFile = [path]() { return readRecordFile(path); };
  QFuture<WorkerOutcome<FileRead>> reading = startOnWorker(std::move(readFile));
  WorkerOutcome<FileRead> read = co_await reading;
  const FileRead file = takeOutcome(std::move(read));
  switch (file.state) {
    case FileState::missing: co_return std::nullopt;
    case FileState::tooLarge: throw AccountSyncReadException(AccountSyncReadError::invalidRecord);
    case FileState::failed: throw AccountSyncReadException(AccountSyncReadError::unavailable);
    case FileState::present: break;
  }
  if (file.bytes.size() < kSealedRecordOverhead) throw AccountSyncReadException(AccountSyncReadError::invalidRecord);

  alive.ensure();
  const DataKey key = co_await keyForRead();

  struct Opened {
    std::optional<Json> value;
    std::optional<AccountSyncReadError> error;
  };
  auto open = [bytes = file.bytes, fileName, key]() {
    try {
      const QByteArray plain = openRecord(bytes, fileName.toLatin1(), key);
      Json value = parseJson(plain);
      if (!value.is_object()) return Opened{std::nullopt, AccountSyncReadError::invalidRecord};
      return Opened{std::move(value), std::nullopt};
    } catch (const SealedRecordAuthenticationError&) {
      return Opened{std::nullopt, AccountSyncReadError::authentication};
    } catch (const FormatError&) {
      return Opened{std::nullopt, AccountSyncReadError::invalidRecord};
    }
  };
  QFuture<WorkerOutcome<Opened>> opening = startOnWorker(std::move(open));
  WorkerOutcome<Opened> outcome = co_await opening;
  const Opened opened = takeOutcome(std::move(outcome));
  if (opened.error) throw AccountSyncReadException(*opened.error);
  co_return opened.value;
}

}  // namespace zota
