// DataKeyStore: the data keys of the app's encrypted stores, kept in secure storage (installation set).
//
// loadDataKey(name, invalidKeyText) gives the 32-byte key stored under name as standard base64:
// - loaded once per process and name; callers arriving while a load runs share it;
// - created (32 secure random bytes, written before it is used) only when secure storage answers a
//   definite "no value". A storage failure — a locked keyring included — passes its error on and creates
//   nothing; so does a stored value that does not decode ("Invalid stored key") or is not 32 bytes
//   (FormatError with invalidKeyText); such a value is never overwritten;
// - a failed load is forgotten, so the next call tries again;
// - two processes never create two keys for one name: when the first read finds nothing, the load takes
//   an exclusive lock file in the lock folder ("data-keys.lock"), reads again, and only then creates and
//   writes the key, still holding the lock.
// The storage service must outlive the store. A load still waiting when the store goes ends with
// StateError and touches nothing of it. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/sealed_record.h"
#include "app/base/single_flight.h"
#include "app/net/secure_store.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <map>
#include <memory>

namespace zota {

class DataKeyStore {
 public:
  DataKeyStore(plugins::SecureStorageService& storage, QString lockFolder, Sleeper& sleeper = systemSleeper(),
               std::chrono::milliseconds lockPatience = std::chrono::seconds(30));

  QCoro::Task<DataKey> loadDataKey(QString name, QString invalidKeyText);

  bool isLoaded(const QString& name) const { return loaded_.count(name) != 0; }
  QString lockFilePath() const;

 private:
  QCoro::Task<void> load(QString name, QString invalidKeyText);
  static DataKey keyFromStored(const QString& stored, const QString& invalidKeyText);

  SecureStore store_;
  QString lockFolder_;
  Sleeper& sleeper_;
  std::chrono::milliseconds lockPatience_;
  std::map<QString, DataKey> loaded_;
  std::map<QString, std::unique_ptr<SingleFlight<void>>> flights_;
  // Expires with the store: a load checks it after each wait.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace zota
