#include "app/base/atomic_file.h"
#include "app/base/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>

#include <algorithm>
#include <string>
#include <io.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zota {

namespace {

std::mutex hookMutex;
std::function<void(AtomicWriteStep)> stepHook;

void reachedStep(AtomicWriteStep step) {
  std::function<void(AtomicWriteStep)> hook;
  {
    std::lock_guard lock(hookMutex);
    hook = stepHook;
  }
  if (hook) hook(step);
}

[[noreturn]] void fail(const char* step, const QString& path, int error) {
  throw FileError(QStringLiteral("%1 %2: %3").arg(QLatin1String(step), path, QString::fromLocal8Bit(std::strerror(error))));
}

#ifndef Q_OS_WIN

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

void writeAll(int fd, const QByteArray& bytes, const QString& path) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write", path, errno);
    }
    data += written;
    left -= written;
  }
}

void syncFolderOf(const QString& path) { syncFolderQuietly(QFileInfo(path).absolutePath()); }

#endif

}  // namespace

void setAtomicWriteStepHookForTesting(std::function<void(AtomicWriteStep)> hook) {
  std::lock_guard lock(hookMutex);
  stepHook = std::move(hook);
}

void replaceFileAtomically(const QString& targetPath, const QByteArray& bytes) {
  replaceFileAtomically(targetPath, bytes, targetPath + QStringLiteral(".tmp"));
}

#ifndef Q_OS_WIN

void replaceFileAtomically(const QString& targetPath, const QByteArray& bytes, const QString& temporaryPath,
                           AtomicWriteFlush flush) {
  if (targetPath.isEmpty() || temporaryPath.isEmpty() || temporaryPath == targetPath) {
    throw FileError(QStringLiteral("Invalid atomic write paths for %1").arg(targetPath));
  }
  const QByteArray target = QFile::encodeName(targetPath);
  const QByteArray temporary = QFile::encodeName(temporaryPath);

  // O_NOFOLLOW: a planted symlink at the temporary path must not redirect the write.
  Descriptor fd(::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) fail("Cannot create", temporaryPath, errno);
  try {
    writeAll(fd.get(), bytes, temporaryPath);
    reachedStep(AtomicWriteStep::temporaryWritten);
    if (flush == AtomicWriteFlush::toDisk && ::fsync(fd.get()) != 0) fail("Cannot flush", temporaryPath, errno);
    const int raw = fd.release();
    if (::close(raw) != 0) fail("Cannot close", temporaryPath, errno);
    reachedStep(AtomicWriteStep::temporarySynced);
    if (::rename(temporary.constData(), target.constData()) != 0) fail("Cannot rename over", targetPath, errno);
  } catch (...) {
    ::unlink(temporary.constData());
    throw;
  }
  reachedStep(AtomicWriteStep::renamed);
  if (flush == AtomicWriteFlush::toDisk) syncFolderOf(targetPath);
  reachedStep(AtomicWriteStep::folderSynced);
}

qsizetype replaceFilesAtomically(const QList<FileReplacement>& files, const FolderFlushes& folderFlushes) {
  // A failure (the step hook's too) ends each pass at that file; the later passes take only the files before it.
  std::vector<std::unique_ptr<Descriptor>> written;
  try {
    for (const FileReplacement& file : files) {
      if (file.targetPath.isEmpty() || file.temporaryPath.isEmpty() || file.temporaryPath == file.targetPath) break;
      const QByteArray temporary = QFile::encodeName(file.temporaryPath);
      written.push_back(std::make_unique<Descriptor>(
          ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)));
      if (written.back()->get() < 0) {
        written.pop_back();
        break;
      }
      writeAll(written.back()->get(), file.bytes, file.temporaryPath);
      reachedStep(AtomicWriteStep::temporaryWritten);
    }
  } catch (...) {
    if (!written.empty()) {
      written.back().reset();
      ::unlink(QFile::encodeName(files[qsizetype(written.size() - 1)].temporaryPath).constData());
      written.pop_back();
    }
  }
#ifdef Q_OS_LINUX
  // Every file's write-back under way before the first flush waits for it: the flushes then find their
  // blocks on their way and share the journal's commits.
  for (const auto& fd : written) ::sync_file_range(fd->get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  std::size_t synced = 0;
  try {
    for (; synced < written.size(); ++synced) {
      if (::fsync(written[synced]->get()) != 0 || ::close(written[synced]->release()) != 0) break;
      reachedStep(AtomicWriteStep::temporarySynced);
    }
  } catch (...) {
  }
  // These flushes have mostly committed the earlier renames already; best effort, as for one file.
  for (const QString& folder : folderFlushes.earlier) syncFolderQuietly(folder);
  std::size_t renamed = 0;
  while (renamed < synced) {
    const FileReplacement& file = files[qsizetype(renamed)];
    if (::rename(QFile::encodeName(file.temporaryPath).constData(), QFile::encodeName(file.targetPath).constData()) != 0)
      break;
    ++renamed;
    try {
      reachedStep(AtomicWriteStep::renamed);
    } catch (...) {
      break;
    }
  }
  for (std::size_t left = renamed; left < written.size(); ++left) {
    written[left].reset();
    ::unlink(QFile::encodeName(files[qsizetype(left)].temporaryPath).constData());
  }
  // Best effort, as for one file: once renamed, the new bytes are what readers see.
  QSet<QString> folders;
  for (std::size_t done = 0; done < renamed; ++done) {
    const QString& target = files[qsizetype(done)].targetPath;
    const QString folder = QFileInfo(target).absolutePath();
    if (folders.contains(folder)) continue;
    folders.insert(folder);
    if (folderFlushes.deferred)
      folderFlushes.deferred->append(folder);
    else
      syncFolderOf(target);
  }
  if (folderFlushes.deferred) return qsizetype(renamed);
  try {
    for (std::size_t done = 0; done < renamed; ++done) reachedStep(AtomicWriteStep::folderSynced);
  } catch (...) {
  }
  return qsizetype(renamed);
}

#else

qsizetype replaceFilesAtomically(const QList<FileReplacement>& files, const FolderFlushes&) {
  qsizetype replaced = 0;
  try {
    for (const FileReplacement& file : files) {
      replaceFileAtomically(file.targetPath, file.bytes, file.temporaryPath);
      ++replaced;
    }
  } catch (const FileError&) {
  }
  return replaced;
}

void replaceFileAtomically(const QString& targetPath, const QByteArray& bytes, const QString& temporaryPath,
                           AtomicWriteFlush flush) {
  if (targetPath.isEmpty() || temporaryPath.isEmpty() || temporaryPath == targetPath) {
    throw FileError(QStringLiteral("Invalid atomic write paths for %1").arg(targetPath));
  }
  const std::wstring target = targetPath.toStdWString();
  const std::wstring temporary = temporaryPath.toStdWString();
  HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("Cannot create", temporaryPath, EIO);
  bool ok = true;
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (ok && left > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<qsizetype>(left, 1 << 30));
    ok = ::WriteFile(file, data, chunk, &written, nullptr) != 0;
    data += written;
    left -= written;
  }
  if (ok) reachedStep(AtomicWriteStep::temporaryWritten);
  const bool toDisk = flush == AtomicWriteFlush::toDisk;
  ok = ok && (!toDisk || ::FlushFileBuffers(file) != 0);
  ::CloseHandle(file);
  if (ok) reachedStep(AtomicWriteStep::temporarySynced);
  ok = ok && ::MoveFileExW(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | (toDisk ? MOVEFILE_WRITE_THROUGH : 0)) != 0;
  if (!ok) {
    ::DeleteFileW(temporary.c_str());
    fail("Cannot replace", targetPath, EIO);
  }
  reachedStep(AtomicWriteStep::renamed);
  reachedStep(AtomicWriteStep::folderSynced);
}

#endif

#ifndef Q_OS_WIN

bool moveFileWithoutReplacing(const QString& sourcePath, const QString& targetPath) {
  const QByteArray source = QFile::encodeName(sourcePath);
  const QByteArray target = QFile::encodeName(targetPath);
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) fail("Cannot move to", targetPath, errno);
  // A file system without RENAME_NOREPLACE: a hard link is just as exclusive.
  if (::link(source.constData(), target.constData()) != 0) {
    if (errno == EEXIST) return false;
    fail("Cannot move to", targetPath, errno);
  }
  ::unlink(source.constData());
  return true;
}

void moveFileReplacing(const QString& sourcePath, const QString& targetPath) {
  if (::rename(QFile::encodeName(sourcePath).constData(), QFile::encodeName(targetPath).constData()) != 0) {
    fail("Cannot move over", targetPath, errno);
  }
}

// Best effort: once the rename is done the new bytes are what readers see, so reporting a failure here
// would tell the caller the old file is still in place when it is not. Some file systems refuse it anyway.
void syncFolderQuietly(const QString& folder) {
  Descriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

void syncFolder(const QString& folderPath) {
  const QByteArray folder = QFile::encodeName(folderPath);
  Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) fail("Cannot open", folderPath, errno);
  if (::fsync(fd.get()) != 0) fail("Cannot flush", folderPath, errno);
}

void syncFileToDisk(QFileDevice& file) {
  if (!file.flush()) throw FileError(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
  if (::fsync(file.handle()) != 0) fail("Cannot flush", file.fileName(), errno);
}

void writeNewPrivateFile(const QString& path, const QByteArray& bytes) {
  const QByteArray name = QFile::encodeName(path);
  Descriptor fd(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) fail("Cannot create", path, errno);
  try {
    writeAll(fd.get(), bytes, path);
    if (::fsync(fd.get()) != 0) fail("Cannot flush", path, errno);
    if (::close(fd.release()) != 0) fail("Cannot close", path, errno);
  } catch (...) {
    ::unlink(name.constData());
    throw;
  }
}

void writePrivateFileInPlace(const QString& path, const QByteArray& bytes) {
  const QByteArray name = QFile::encodeName(path);
  Descriptor fd(::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) fail("Cannot open", path, errno);
  // The mode given to open only applies to a new file; one left by an earlier run keeps its own.
  if (::fchmod(fd.get(), 0600) != 0) fail("Cannot protect", path, errno);
  writeAll(fd.get(), bytes, path);
  if (::fsync(fd.get()) != 0) fail("Cannot flush", path, errno);
  if (::close(fd.release()) != 0) fail("Cannot close", path, errno);
}

#else

bool moveFileWithoutReplacing(const QString& sourcePath, const QString& targetPath) {
  const std::wstring source = QDir::toNativeSeparators(sourcePath).toStdWString();
  const std::wstring target = QDir::toNativeSeparators(targetPath).toStdWString();
  if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  fail("Cannot move to", targetPath, EIO);
}

void moveFileReplacing(const QString& sourcePath, const QString& targetPath) {
  const std::wstring source = QDir::toNativeSeparators(sourcePath).toStdWString();
  const std::wstring target = QDir::toNativeSeparators(targetPath).toStdWString();
  if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    fail("Cannot move over", targetPath, EIO);
  }
}

void syncFolder(const QString&) {}
void syncFolderQuietly(const QString&) {}

// The user's temporary folder is private on Windows; the file is simply created new or rewritten.
void writeNewPrivateFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) fail("Cannot create", path, EEXIST);
  if (file.write(bytes) != bytes.size()) {
    file.remove();
    fail("Cannot write", path, EIO);
  }
  syncFileToDisk(file);
}

void writePrivateFileInPlace(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail("Cannot open", path, EIO);
  if (file.write(bytes) != bytes.size()) fail("Cannot write", path, EIO);
  syncFileToDisk(file);
}

void syncFileToDisk(QFileDevice& file) {
  if (!file.flush()) throw FileError(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
  if (::FlushFileBuffers(handle) == 0) fail("Cannot flush", file.fileName(), EIO);
}

#endif

}  // namespace zota
