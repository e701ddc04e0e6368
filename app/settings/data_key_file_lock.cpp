/*
 * Takes an exclusive lock by trying it at intervals, with an awaited sleep between tries so that
 * the thread is free meanwhile. The Windows and POSIX halves offer the same three steps (open,
 * try, close) and pass the system handle as a qintptr; acquire joins them. The lock is held until
 * the last shared pointer to the object goes.
 */
#include "app/settings/data_key_file_lock.h"

#include "app/base/atomic_file.h"
#include "app/base/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace zota {

namespace {
constexpr std::chrono::milliseconds kPollInterval{20};
}

#ifdef _WIN32

qintptr DataKeyFileLock::openLockFile(const QString& path) {
  // Sharing read and write lets other processes open the file too, so a rival shows up when
  // locking, not as a failed open.
  HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
                              GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw FileError(QStringLiteral("Cannot open lock file %1 (error %2)").arg(path).arg(GetLastError()));
  }
  return reinterpret_cast<qintptr>(handle);
}

bool DataKeyFileLock::tryLock(qintptr handle) {
  // The zeroed structure gives the start offset: one byte at position 0 is locked, which works on
  // an empty file too.
  OVERLAPPED overlapped{};
  return LockFileEx(reinterpret_cast<HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &overlapped) != 0;
}

void DataKeyFileLock::closeLockFile(qintptr handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

#else

qintptr DataKeyFileLock::openLockFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  // O_CLOEXEC matters for the lock: a started program inheriting the descriptor would keep the
  // flock after this process closed its own.
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    throw FileError(QStringLiteral("Cannot open lock file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
  }
  return fd;
}

bool DataKeyFileLock::tryLock(qintptr handle) {
  for (;;) {
    if (::flock(int(handle), LOCK_EX | LOCK_NB) == 0) return true;
    // An interrupted call says nothing about the lock, so it is repeated at once; only EWOULDBLOCK
    // means another holder.
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    throw FileError(QStringLiteral("Cannot lock data key lock file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
  }
}

void DataKeyFileLock::closeLockFile(qintptr handle) { ::close(int(handle)); }

#endif

// No unlock call is needed, as closing does it. The handle is valid here because a failed open
// throws before an object exists.
DataKeyFileLock::~DataKeyFileLock() { closeLockFile(handle_); }

QCoro::Task<std::shared_ptr<DataKeyFileLock>> DataKeyFileLock::acquire(QString path, Sleeper& sleeper,
                                                                       std::chrono::milliseconds patience) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) throw FileError(QStringLiteral("Cannot create folder %1").arg(folder));
  // Owned at once, so an exception while waiting still closes the file.
  std::shared_ptr<DataKeyFileLock> lock(new DataKeyFileLock(openLockFile(path)));
  // Adds up the requested sleeps and reads no clock. With a patience of 50 ms the tries come at 0,
  // 20, 40 and 60 ms, then it gives up; a patience of 0 still gets one try.
  std::chrono::milliseconds waited{0};
  for (;;) {
    const bool locked = tryLock(lock->handle_);
    if (locked) co_return lock;
    if (waited >= patience) throw StateError(QStringLiteral("Data key lock busy"));
    co_await sleeper.sleepFor(kPollInterval);
    waited += kPollInterval;
  }
}

}  // namespace zota
