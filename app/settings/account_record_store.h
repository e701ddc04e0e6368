// AccountRecordStore: small JSON records of one school account, each sealed in a file of its own.
//
// A record lives in "<application support>/account-sync-v1/<name>.bin", where name is the SHA-256 hex of
// the owner key (schoolAccountLocalPart of the account), U+0000 and the record name. The file is one
// sealed record (nonce 12 | cipher text | tag 16) of the UTF-8 JSON text of an object, sealed under the
// record key with the 64-character name as associated data, so a file moved under another name does not
// open. The record key ("iucz.tbuktvc-pble.ymj.k6", 32 bytes, shared by all accounts and records) comes
// from the key provider, which loads it once per process.
//
// Guarantees:
// - writes of one file run one after another in call order, each after the previous one has finished or
//   failed; a failure reaches its own caller only. Writes replace the file atomically (".tmp" sibling,
//   flushed, renamed): a failed or killed write leaves the previous record readable;
// - a read waits for the write of its file that was queued when the read began, so a caller sees its
//   own write; reads never change or remove a file, whatever their outcome;
// - the guard of a write is asked at the call, when its turn comes, and again just before the file is
//   written; a stale write fails with StateError "Stale account write" and leaves the file alone.
//   (The sealing and the file write run on a worker; the last check is made before that hand-over.)
// - a read or write still waiting when the store is destroyed fails with StateError "Account record
//   store disposed" and touches nothing of it (a write already handed to its worker still completes).
// Process-wide in the app (the root state keeps one). UI thread only.
#pragma once

#include "app/base/enum_text.h"
#include "app/base/errors.h"
#include "app/base/json_helpers.h"
#include "app/base/lifetime_token.h"
#include "app/base/sealed_record.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zota {

class DataKeyStore;
namespace detail {
class AsyncLatch;
}

enum class AccountSyncReadError { authentication, invalidRecord, keyUnavailable, unavailable };
constexpr auto zotaEnumInfo(AccountSyncReadError) {
  return EnumInfo<4>{"AccountSyncReadError", {"authentication", "invalidRecord", "keyUnavailable", "unavailable"}};
}

// "authentication", ...
QString accountSyncReadErrorName(AccountSyncReadError error);

// A record could not be read; text() is the user-facing text of the kind.
class AccountSyncReadException : public Error {
 public:
  explicit AccountSyncReadException(AccountSyncReadError error);
  AccountSyncReadError error() const { return error_; }
  // "AccountSyncReadException(authentication)"
  QString toString() const;
  static QString userText(AccountSyncReadError error);

 private:
  AccountSyncReadError error_;
};

// Trimmed and lower-cased; then one of "@" + school mail domain, "@" + school web domain (tried in this
// order) is cut off the end. Empty means no owner.
QString schoolAccountLocalPart(QStringView account);
// SHA-256 hex of the UTF-8 of owner key, U+0000 and record name.
QString accountRecordFileName(QStringView account, QStringView recordName);

inline constexpr qsizetype kAccountRecordWriteLimit = 6 * 1024 * 1024;  // JSON text bytes
inline constexpr qsizetype kAccountRecordReadLimit = 8 * 1024 * 1024;   // file bytes

class AccountRecordStore {
 public:
  using KeyProvider = std::function<QCoro::Task<DataKey>()>;
  using CurrentGuard = std::function<bool()>;

  static inline const QString recordKeyName = QStringLiteral("iucz.tbuktvc-pble.ymj.k6");

  // applicationSupportFolder: the folder above "account-sync-v1".
  AccountRecordStore(QString applicationSupportFolder, KeyProvider keyProvider);
  ~AccountRecordStore();
  AccountRecordStore(const AccountRecordStore&) = delete;
  AccountRecordStore& operator=(const AccountRecordStore&) = delete;

  // The record key through the data key store ("Invalid sync key" for a stored value of another length).
  static KeyProvider dataKeyProvider(DataKeyStore& keys);

  // record must be a JSON object (FormatError "Invalid sync record" otherwise). Raised by the call itself,
  // before anything is queued: StateError "Stale account write" when the guard answers false, FormatError
  // "Sync record too large" for more than 6 MiB of JSON text. The task fails with the key's error, a
  // FileError, or "Stale account write".
  QCoro::Task<void> writeAccountRecord(const QString& account, const QString& recordName, const Json& record,
                                       CurrentGuard isCurrent = {});
  // None when the record has no file. Fails with AccountSyncReadException.
  QCoro::Task<std::optional<Json>> readAccountRecord(QString account, QString recordName);

  QCoro::Task<DataKey> accountRecordKey();

  QString recordFolder() const;
  QString recordPath(const QString& fileName) const;

 private:
  QCoro::Task<void> commitWrite(QString fileName, QByteArray plainText, CurrentGuard isCurrent,
                                std::shared_ptr<detail::AsyncLatch> previous, std::shared_ptr<detail::AsyncLatch> mine);
  // The key, or AccountSyncReadException keyUnavailable for any failure of its load.
  QCoro::Task<DataKey> keyForRead();

  QString folder_;
  KeyProvider keyProvider_;
  // File name -> completion of the write queued last (opened whether it succeeded or failed).
  std::map<QString, std::shared_ptr<detail::AsyncLatch>> pendingWrites_;
  LifetimeToken lifetime_{QStringLiteral("Account record store")};
};

}  // namespace zota
