// The file selection plug-in's service: the folder dialog, the save dialog and the picker of files to
// open (any type, several at once: the files handed in for an assignment) of the platform.
//
// Each call shows one dialog and completes when the user closes
// it; none means cancelled. The dialogs do not lock the window behind them. UI thread only.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota::plugins {

struct SaveDialogRequest {
  QString title;         // empty: the platform's own
  QString proposedName;  // the file name offered at first
  // Extensions without their dot ("pdf"); empty: any file type.
  QStringList allowedExtensions;
};

class FileSelectorService {
 public:
  static constexpr const char* serviceId = "zota.file_selector";
  virtual ~FileSelectorService() = default;

  // The chosen folder's absolute path.
  virtual QCoro::Task<std::optional<QString>> getDirectoryPath(QString title, QString initialFolder) = 0;
  // The chosen file path; the dialog has asked before an existing file is replaced.
  virtual QCoro::Task<std::optional<QString>> getSavePath(SaveDialogRequest request) = 0;
  // The chosen existing files' absolute paths, in the dialog's order.
  virtual QCoro::Task<std::optional<QStringList>> getOpenFilePaths(QString title) = 0;
};

}  // namespace zota::plugins
