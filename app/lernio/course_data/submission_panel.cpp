#include "app/lernio/course_data/submission_panel.h"

#include <QDir>
#include <QFileInfo>

namespace zota {
namespace {

const QString kNotAFile = QStringLiteral("请添加文件，不支持文件夹或快捷方式。");
const QString kUnreadable = QStringLiteral("选择的文件不可读取，请重试。");

bool isShortcut(const QString& path) { return path.endsWith(QStringLiteral(".lnk"), Qt::CaseInsensitive); }

QString trimmedPath(const PickedUploadFile& file) { return file.path.value_or(QString()).trimmed(); }

}  // namespace

qint64 localPickedFileSize(const PickedUploadFile& file) {
  if (file.bytes) return file.bytes->size();
  const QString path = trimmedPath(file);
  if (path.isEmpty()) throw PickedFileError(kUnreadable);
  // lstat: a link is not followed, so neither a link to a folder nor one to a file counts.
  const QFileInfo info(path);
  if (info.isSymLink() || isShortcut(path) || !info.exists() || !info.isFile()) throw PickedFileError(kNotAFile);
  return info.size();
}

PickedUploadFile droppedSubmissionFile(const QString& path) {
  const QFileInfo info(path);
  if (info.isSymLink() || isShortcut(path) || !info.isFile()) throw PickedFileError(kNotAFile);
  const QString native = QDir::toNativeSeparators(path);
  PickedUploadFile file;
  file.fileName = native.mid(native.lastIndexOf(QDir::separator()) + 1);
  file.path = path;
  return file;
}

void SubmissionFileList::reset() {
  files_.clear();
  ++generation_;
}

void SubmissionFileList::dispose() {
  disposed_ = true;
  ++generation_;
}

void SubmissionFileList::remove(int index) {
  if (index < 0 || index >= files_.size()) return;
  files_.removeAt(index);
  ++generation_;
}

void SubmissionFileList::addPickedFiles(const QList<PickedUploadFile>& files, const std::function<bool()>& stillCurrent,
                                        qint64 maxBytes, qint64 maxFiles, const QStringList& keptNames) {
  const int generation = generation_;
  QList<PickedUploadFile> accepted;
  try {
    for (const PickedUploadFile& file : files) {
      if (disposed_ || generation_ != generation || (stillCurrent && !stillCurrent())) return;
      const QString path = trimmedPath(file);
      auto samePath = [&](const PickedUploadFile& other) { return !path.isEmpty() && trimmedPath(other) == path; };
      if (std::any_of(files_.begin(), files_.end(), samePath) || std::any_of(accepted.begin(), accepted.end(), samePath)) {
        continue;
      }
      const QString name = file.fileName.toLower();
      auto sameName = [&](const PickedUploadFile& other) { return other.fileName.toLower() == name; };
      if (std::any_of(files_.begin(), files_.end(), sameName) || std::any_of(accepted.begin(), accepted.end(), sameName) ||
          keptNames.contains(file.fileName, Qt::CaseInsensitive)) {
        throw PickedFileError(QStringLiteral("存在同名文件，请先移除旧文件或重命名后添加。"));
      }
      if (maxFiles > 0 && files_.size() + keptNames.size() + accepted.size() >= maxFiles) {
        throw PickedFileError(QStringLiteral("所选文件数量超过该作业允许的上限。"));
      }
      const qint64 size = localPickedFileSize(file);
      if (maxBytes > 0 && size > maxBytes) throw PickedFileError(QStringLiteral("所选文件大小超过该作业允许的上限。"));
      accepted.append(file);
    }
  } catch (const PickedFileError&) {
    throw;
  } catch (...) {
    throw PickedFileError(kUnreadable);
  }
  files_ += accepted;
}

}  // namespace zota
