// An exclusive lock on a lock file, held across processes while a data key is read, created and written.
//
// Linux: flock(2) on the file, opened without following links; Windows: LockFileEx. The lock is advisory
// and tied to this object's open file: destroying it (or the process dying) releases it. The file itself
// stays: removing a lock file would let two processes hold "the" lock on two different files.
// acquire() polls without blocking the UI thread and gives up with StateError "Data key lock busy".
#pragma once

#include "app/base/clock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

namespace zota {

class DataKeyFileLock {
 public:
  ~DataKeyFileLock();
  DataKeyFileLock(const DataKeyFileLock&) = delete;
  DataKeyFileLock& operator=(const DataKeyFileLock&) = delete;

  // Creates the folder when missing. FileError when the file cannot be opened.
  static QCoro::Task<std::shared_ptr<DataKeyFileLock>> acquire(QString path, Sleeper& sleeper,
                                                               std::chrono::milliseconds patience);

 private:
  explicit DataKeyFileLock(qintptr handle) : handle_(handle) {}
  static qintptr openLockFile(const QString& path);
  static bool tryLock(qintptr handle);
  static void closeLockFile(qintptr handle);

  qintptr handle_;
};

}  // namespace zota
