// SchoolCredentialStore: the school account's user id and password, with its mail password state, kept in
// secure storage so the app can sign in again at the next start without asking.
//
// Records (credential option set): "zota.credentials.v1" the primary record (compact JSON: "username",
// "password", and "mail" only for a mail state other than the default); "zota.credentials.username" and
// "zota.credentials.password" the legacy pair of an earlier version, migrated on read;
// "zota.credentials.logout.v1" the logout tombstone, written at sign-out before the records are cleared.
// While the tombstone is present every read clears whatever records survived and returns none; only a
// successful save removes it.
//
// A storage failure is never read as "no record": a locked keyring raises its error. Clean-up steps each
// run even when an earlier one failed, and then raise credential_clear_failed (or
// legacy_credential_cleanup_failed). Messages never contain a record's content.
//
// Builds for other platforms keep legacy records in a native store behind the channel
// "lernio/credential_store"; the desktop has no native side, which counts as no legacy record and nothing
// to clear.
//
// The store has no lock of its own: the school session controller calls it only under its credential lock.
// The storage service must outlive the store. UI thread only.
#pragma once

#include "app/base/errors.h"
#include "app/base/json_helpers.h"
#include "app/mail/access/mail_password_state.h"
#include "app/net/secure_store.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zota {

struct SchoolCredentials {
  QString userId;    // trimmed, not empty
  QString password;  // as typed, not empty
  MailPasswordState mailState;

  friend bool operator==(const SchoolCredentials&, const SchoolCredentials&) = default;
};

// Diagnostic English text; the session controller shows texts of its own.
class CredentialStoreException : public Error {
 public:
  CredentialStoreException(QString code, QString message);
  const QString& code() const { return code_; }

 private:
  QString code_;
};

// Credentials that a save refuses ("Username and password must not be empty."). It carries no value:
// the one refused may be a password.
class CredentialArgumentError : public Error {
 public:
  using Error::Error;
};

class SchoolCredentialStore {
 public:
  static constexpr const char* primaryKey = "zota.credentials.v1";
  static constexpr const char* legacyUserNameKey = "zota.credentials.username";
  static constexpr const char* legacyPasswordKey = "zota.credentials.password";
  static constexpr const char* logoutTombstoneKey = "zota.credentials.logout.v1";

  explicit SchoolCredentialStore(plugins::SecureStorageService& storage);

  // None when nothing is stored or a tombstone is present. Raises CredentialStoreException or the
  // storage's error.
  QCoro::Task<std::optional<SchoolCredentials>> readCredentials();
  // Raises CredentialArgumentError for an empty user id (after trimming) or password; nothing is written then.
  QCoro::Task<void> saveCredentials(SchoolCredentials credentials);
  // Tombstone, then every record; raises credential_clear_failed when either part failed.
  QCoro::Task<void> signOutCredentials();
  // Every record (the tombstone stays); raises credential_clear_failed when any delete failed.
  QCoro::Task<void> clearCredentials();

 private:
  QCoro::Task<bool> readLogoutTombstone();
  QCoro::Task<void> setLogoutTombstone(bool blocked);
  QCoro::Task<std::optional<QString>> readSecureCredentials();
  QCoro::Task<void> writeSecureCredentials(QString text);
  QCoro::Task<void> clearSecureCredentials();
  QCoro::Task<std::optional<SchoolCredentials>> readLegacyCredentialPair();
  QCoro::Task<void> clearLegacySecureCredentials();
  // The native legacy store of other platforms: nothing on the desktop.
  std::optional<SchoolCredentials> readLegacyCredentials() const { return std::nullopt; }
  void clearLegacyCredentials() const {}
  // True when every removal succeeded.
  QCoro::Task<bool> removeAll(QStringList keys);

  SecureStore store_;
};

// Record forms, shared with the tests.
// Raises CredentialStoreException credential_record_corrupt with our own fixed reason (never the parser's
// message, which would quote the record and with it the password).
SchoolCredentials parseCredentialRecord(const QString& text, const QString& label);
std::optional<SchoolCredentials> credentialsFromJson(const Json& object);
MailPasswordState mailPasswordStateFromJson(const Json& value);
QString credentialsToJson(const SchoolCredentials& credentials);

}  // namespace zota
