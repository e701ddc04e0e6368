/*
 * Loads, saves and erases one account's credentials under four fixed keys of a SecureStore. A read
 * looks at the tombstone, then the primary record, then the legacy pair, and the first one found
 * decides the result; a legacy pair is rewritten as the primary record on the way. A save writes
 * the primary record before it lifts the tombstone, while a sign-out sets the tombstone before it
 * deletes. The legacy pair is put through the same JSON check as the primary record, so both
 * stored forms obey the same rules.
 */
#include "app/accounts/session/school_credential_store.h"

#include "app/base/utf8.h"

namespace zota {

namespace {

const QString kPrimary = QString::fromLatin1(SchoolCredentialStore::primaryKey);
const QString kLegacyUserName = QString::fromLatin1(SchoolCredentialStore::legacyUserNameKey);
const QString kLegacyPassword = QString::fromLatin1(SchoolCredentialStore::legacyPasswordKey);
const QString kTombstone = QString::fromLatin1(SchoolCredentialStore::logoutTombstoneKey);

CredentialStoreException clearFailed() {
  return CredentialStoreException(QStringLiteral("credential_clear_failed"),
                                  QStringLiteral("One or more credential records could not be cleared."));
}

// The reason must be a fixed Latin-1 literal. The record's text is not a parameter here, which
// keeps a password out of the message.
CredentialStoreException invalidRecord(const QString& label, const char* reason) {
  return CredentialStoreException(
      QStringLiteral("credential_record_corrupt"),
      QStringLiteral("The ") + label + QStringLiteral(" credential record is invalid: ") + QString::fromLatin1(reason));
}

// A missing member and one of another type both give nullopt. A caller that must tell them apart
// has to look the member up first, as mailPasswordStateFromJson does.
std::optional<QString> textMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return tryDecodeUtf8(QByteArrayView(it->get_ref<const std::string&>().data(),
                                      qsizetype(it->get_ref<const std::string&>().size())));
}

}  // namespace

CredentialStoreException::CredentialStoreException(QString code, QString message)
    : Error(std::move(message)), code_(std::move(code)) {}

SchoolCredentialStore::SchoolCredentialStore(plugins::SecureStorageService& storage)
    : store_(storage, SecureStoreOptionSet::credential) {}

QCoro::Task<std::optional<SchoolCredentials>> SchoolCredentialStore::readCredentials() {
  const bool blocked = co_await readLogoutTombstone();
  if (blocked) {
    // If a delete fails here, the exception leaves readCredentials, so the caller gets an error
    // and not the surviving record.
    co_await clearCredentials();
    co_return std::nullopt;
  }
  const std::optional<QString> primary = co_await readSecureCredentials();
  if (primary) {
    // Parsing comes before the legacy clean-up: a corrupt primary record throws here, and a legacy
    // pair that may still exist is left untouched.
    SchoolCredentials record = parseCredentialRecord(*primary, QStringLiteral("primary"));
    try {
      co_await clearLegacySecureCredentials();
    } catch (...) {
      // The primary record wins; leftovers are removed at a later read.
    }
    co_return record;
  }
  std::optional<SchoolCredentials> legacy = co_await readLegacyCredentialPair();
  if (!legacy) legacy = readLegacyCredentials();
  if (!legacy) co_return std::nullopt;
  const QString migrated = credentialsToJson(*legacy);
  // The new record is written before the old pair is deleted, so a failed write leaves the pair
  // for the next read. If the write succeeds and the clean-up fails, this read raises, but the
  // next one finds the primary record and returns it.
  co_await writeSecureCredentials(migrated);
  co_await clearLegacySecureCredentials();
  co_return SchoolCredentials(*legacy);
}

QCoro::Task<void> SchoolCredentialStore::saveCredentials(SchoolCredentials credentials) {
  if (credentials.userId.trimmed().isEmpty() || credentials.password.isEmpty()) {
    throw CredentialArgumentError(QStringLiteral("Username and password must not be empty."));
  }
  const QString record = credentialsToJson(credentials);
  // The write goes first, so if it fails a signed-out store keeps its tombstone. If the write
  // succeeds but lifting the tombstone fails, the save raises, and the next read treats the new
  // record as a leftover and deletes it.
  co_await writeSecureCredentials(record);
  co_await setLogoutTombstone(false);
  co_await clearLegacySecureCredentials();
}

QCoro::Task<void> SchoolCredentialStore::signOutCredentials() {
  bool failed = false;
  try {
    // With the tombstone in place first, a record that outlives a failed delete is still withheld
    // by later reads. A failure here is only noted, so the deletes run anyway.
    co_await setLogoutTombstone(true);
  } catch (...) {
    failed = true;
  }
  try {
    co_await clearCredentials();
  } catch (...) {
    failed = true;
  }
  if (failed) throw clearFailed();
}

// Leaves the tombstone alone, which lets readCredentials call it again and again on a signed-out
// store.
QCoro::Task<void> SchoolCredentialStore::clearCredentials() {
  bool failed = false;
  try {
    co_await clearSecureCredentials();
  } catch (...) {
    failed = true;
  }
  const QStringList legacyKeys{kLegacyUserName, kLegacyPassword};
  const bool legacyCleared = co_await removeAll(legacyKeys);
  clearLegacyCredentials();
  if (failed || !legacyCleared) throw clearFailed();
}

QCoro::Task<bool> SchoolCredentialStore::readLogoutTombstone() {
  const std::optional<QString> value = co_await store_.read(kTombstone);
  // Only presence counts: an entry with any text, even "false", blocks reading. Lifting the block
  // therefore means removing the entry.
  co_return value.has_value();
}

QCoro::Task<void> SchoolCredentialStore::setLogoutTombstone(bool blocked) {
  if (blocked) {
    const QString present = QStringLiteral("true");
    co_await store_.write(kTombstone, present);
  } else {
    co_await store_.remove(kTombstone);
  }
}

QCoro::Task<std::optional<QString>> SchoolCredentialStore::readSecureCredentials() {
  co_return co_await store_.read(kPrimary);
}

QCoro::Task<void> SchoolCredentialStore::writeSecureCredentials(QString text) {
  co_await store_.write(kPrimary, std::move(text));
}

QCoro::Task<void> SchoolCredentialStore::clearSecureCredentials() { co_await store_.remove(kPrimary); }

QCoro::Task<std::optional<SchoolCredentials>> SchoolCredentialStore::readLegacyCredentialPair() {
  const std::optional<QString> userName = co_await store_.read(kLegacyUserName);
  const std::optional<QString> password = co_await store_.read(kLegacyPassword);
  if (!userName && !password) co_return std::nullopt;
  Json pair = Json::object();
  // A missing half becomes JSON null, which textMember rejects because it is not a string. A user
  // name without a password thus ends in the exception below, as does a blank user name. Nothing
  // has been changed by then, so the pair stays until a save or a sign-out removes it.
  pair["username"] = userName ? Json(utf8Of(*userName)) : Json();
  pair["password"] = password ? Json(utf8Of(*password)) : Json();
  std::optional<SchoolCredentials> record = credentialsFromJson(pair);
  if (!record) {
    throw CredentialStoreException(QStringLiteral("legacy_credential_record_corrupt"),
                                   QStringLiteral("Legacy secure credential fields are incomplete."));
  }
  co_return record;
}

QCoro::Task<void> SchoolCredentialStore::clearLegacySecureCredentials() {
  const QStringList legacyKeys{kLegacyUserName, kLegacyPassword};
  const bool cleared = co_await removeAll(legacyKeys);
  clearLegacyCredentials();
  if (!cleared) {
    throw CredentialStoreException(QStringLiteral("legacy_credential_cleanup_failed"),
                                   QStringLiteral("One or more legacy credential records remain."));
  }
}

// A failed removal does not stop the loop; it only turns the result false. With two keys of which
// the first fails, the second is still removed.
QCoro::Task<bool> SchoolCredentialStore::removeAll(QStringList keys) {
  bool all = true;
  for (const QString& key : keys) {
    try {
      co_await store_.remove(key);
    } catch (...) {
      all = false;
    }
  }
  co_return all;
}

SchoolCredentials parseCredentialRecord(const QString& text, const QString& label) {
  if (text.trimmed().isEmpty()) {
    throw CredentialStoreException(QStringLiteral("credential_record_corrupt"),
                                   QStringLiteral("The ") + label + QStringLiteral(" credential record is empty."));
  }
  Json value;
  try {
    value = parseJson(encodeUtf8(text));
  } catch (const FormatError&) {
    throw invalidRecord(label, "not JSON");
  }
  if (!value.is_object()) throw invalidRecord(label, "not an object");
  std::optional<SchoolCredentials> record = credentialsFromJson(value);
  if (!record) throw invalidRecord(label, "fields incomplete");
  return *record;
}

// The user id is returned trimmed and the password unchanged, so a password of spaces alone is
// accepted. A bad user id or password rejects the whole record, whereas a bad "mail" member only
// affects the mail state.
std::optional<SchoolCredentials> credentialsFromJson(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const std::optional<QString> userName = textMember(object, "username");
  const std::optional<QString> password = textMember(object, "password");
  if (!userName || !password) return std::nullopt;
  const QString userId = userName->trimmed();
  if (userId.isEmpty() || password->isEmpty()) return std::nullopt;
  const auto mail = object.find("mail");
  return SchoolCredentials{userId, *password, mailPasswordStateFromJson(mail == object.end() ? Json() : *mail)};
}

// Damage in the mail part does not fail the record: it yields passwordNeeded(), and the school
// credentials stay usable. Absent or null mail means the default state. Both flags are required,
// so {"skipped":true} gives passwordNeeded(), and unknown members are ignored.
MailPasswordState mailPasswordStateFromJson(const Json& value) {
  if (value.is_null()) return MailPasswordState{};
  if (!value.is_object()) return MailPasswordState::passwordNeeded();
  MailPasswordState state;
  if (const auto password = value.find("password"); password != value.end()) {
    if (!password->is_string()) return MailPasswordState::passwordNeeded();
    state.password = textMember(value, "password");
    if (!state.password) return MailPasswordState::passwordNeeded();
  }
  const auto skipped = value.find("skipped");
  const auto needsPassword = value.find("needs_password");
  if (skipped == value.end() || !skipped->is_boolean() || needsPassword == value.end() ||
      !needsPassword->is_boolean()) {
    return MailPasswordState::passwordNeeded();
  }
  state.skipped = skipped->get<bool>();
  state.needsPassword = needsPassword->get<bool>();
  return state;
}

// Does not check for empty fields; saveCredentials does that first, and a migrated record has
// passed credentialsFromJson. A default mail state is left out, which the reader turns back into
// the same default.
QString credentialsToJson(const SchoolCredentials& credentials) {
  Json record = Json::object();
  record["username"] = utf8Of(credentials.userId.trimmed());
  record["password"] = utf8Of(credentials.password);
  if (!credentials.mailState.isDefault()) record["mail"] = passwordStateJson(credentials.mailState);
  return decodeUtf8(toJsonBytes(record));
}

}  // namespace zota
