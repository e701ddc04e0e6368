// The files of the activity detail page's submission panel and the rules for adding picked or dropped
// files: a path already there is skipped silently, a name already there in any letter case is refused,
// and the assignment's count and per-file size limits hold. Only regular files count: a folder, a
// symbolic link or a ".lnk" shortcut is refused. The desktop takes no access grants.
#pragma once

#include "app/base/errors.h"
#include "app/lernio/course_data/assignment_submission.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace zota {

// An error about picked files, with its user-facing message.
class PickedFileError : public Error {
 public:
  using Error::Error;
};

class SubmissionFileList {
 public:
  explicit SubmissionFileList(QList<PickedUploadFile> initial = {}) : files_(std::move(initial)) {}

  const QList<PickedUploadFile>& files() const { return files_; }
  int generation() const { return generation_; }
  bool isDisposed() const { return disposed_; }
  // Empties the panel; additions still running for the old panel are dropped.
  void reset();
  void dispose();
  void remove(int index);

  // Appends the new files that pass the rules, all or none; `stillCurrent` is asked before each file.
  // `keptNames` are the files handed in that stay: they count towards maxFiles and take their names.
  // Raises PickedFileError.
  void addPickedFiles(const QList<PickedUploadFile>& files, const std::function<bool()>& stillCurrent,
                      qint64 maxBytes, qint64 maxFiles, const QStringList& keptNames = {});

 private:
  QList<PickedUploadFile> files_;
  int generation_ = 0;
  bool disposed_ = false;
};

// A dropped item's file: refused unless it is a regular file (no folder, link or shortcut); its name is
// the last path segment by the platform's separator.
PickedUploadFile droppedSubmissionFile(const QString& path);
// The size of a regular file at the path or of the bytes; PickedFileError otherwise.
qint64 localPickedFileSize(const PickedUploadFile& file);

}  // namespace zota
