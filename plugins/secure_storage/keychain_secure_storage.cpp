#include "plugins/secure_storage/keychain_secure_storage.h"

#include "plugins/secure_storage/secret_service_check.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace zota::plugins {
namespace {

using Kind = SecureStorageError::Kind;

SecureStorageError errorOf(const QKeychain::Job& job) {
  Kind kind = Kind::other;
  switch (job.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
      kind = Kind::unavailable;
      break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
      kind = Kind::denied;
      break;
    default:
      break;
  }
  QString message = job.errorString();
  if (message.isEmpty()) message = QStringLiteral("secure storage error %1").arg(int(job.error()));
  return SecureStorageError(kind, message);
}

// Raises the job's error; one that qtkeychain could not classify is "unavailable" when the service
// cannot be reached. (A plain throw: g++ 12 frees the operand of `throw co_await` twice.)
QCoro::Task<void> raiseErrorOf(const QKeychain::Job& job, const QString& service, const QString& key) {
  SecureStorageError error = errorOf(job);
  if (error.kind() == Kind::other) {
    // Awaited in a statement of its own: g++ 12 miscompiles co_await inside conditions.
    const SecretEntryState state = co_await checkSecretEntry(service, key);
    if (state == SecretEntryState::unreachable) throw SecureStorageError(Kind::unavailable, error.message());
  }
  throw error;
}

void throwUnlessAbsent(SecretEntryState state) {
  switch (state) {
    case SecretEntryState::absent:
      return;
    case SecretEntryState::locked:
      throw SecureStorageError(Kind::denied, QStringLiteral("the keyring is locked"));
    case SecretEntryState::unreachable:
      throw SecureStorageError(Kind::unavailable, QStringLiteral("the Secret Service cannot be reached"));
    case SecretEntryState::present:
      throw SecureStorageError(Kind::other, QStringLiteral("the entry is still there"));
  }
}

// Throws unless the entry that qtkeychain reported missing is really absent.
QCoro::Task<void> confirmAbsent(const QString& service, const QString& key) {
  const SecretEntryState state = co_await checkSecretEntry(service, key);
  throwUnlessAbsent(state);
}

template <typename JobType>
std::unique_ptr<JobType> makeJob(const SecureStorageOptions& options, const QString& key) {
  auto job = std::make_unique<JobType>(options.serviceName);
  job->setAutoDelete(false);
  // Never the plain-file fallback: a store that is not there is an error.
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

// start() only queues the job, so connecting on co_await cannot miss the signal.
QCoro::Task<void> runJob(QKeychain::Job* job) {
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
}

}  // namespace

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(SecureStorageOptions options, QString key) {
  // Another process may write the entry between qtkeychain's "not found" and the second opinion;
  // then the entry is simply read again.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(options, key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::NoError) co_return job->textData();
    if (job->error() != QKeychain::EntryNotFound) {
      co_await raiseErrorOf(*job, options.serviceName, key);
    }
    const SecretEntryState state = co_await checkSecretEntry(options.serviceName, key);
    if (state == SecretEntryState::present && attempt < kAttempts) continue;
    throwUnlessAbsent(state);
    co_return std::nullopt;
  }
}

QCoro::Task<void> KeychainSecureStorage::write(SecureStorageOptions options, QString key, QString value) {
  auto job = makeJob<QKeychain::WritePasswordJob>(options, key);
  job->setTextData(value);
  co_await runJob(job.get());
  if (job->error() != QKeychain::NoError) co_await raiseErrorOf(*job, options.serviceName, key);
}

QCoro::Task<void> KeychainSecureStorage::remove(SecureStorageOptions options, QString key) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(options, key);
  co_await runJob(job.get());
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
    co_await raiseErrorOf(*job, options.serviceName, key);
  }
  // libsecret skips locked items and reports success without deleting them; only an entry that is
  // gone counts as removed.
  co_await confirmAbsent(options.serviceName, key);
}

}  // namespace zota::plugins
