// The platform dialogs stand-in: each dialog answers what the test set for it, none meaning cancelled.
#pragma once

#include "plugins/file_selector/file_selector_service.h"

#include <QStringList>

#include <optional>

namespace zota::testing {

class ScriptedFileSelector : public plugins::FileSelectorService {
 public:
  std::optional<QString> nextFolder;
  std::optional<QString> nextSavePath;
  std::optional<QStringList> nextOpenPaths;
  int directoryCalls = 0;
  int openCalls = 0;
  plugins::SaveDialogRequest lastSaveRequest;

  QCoro::Task<std::optional<QString>> getDirectoryPath(QString, QString) override {
    ++directoryCalls;
    std::optional<QString> answer = nextFolder;
    co_return answer;
  }
  QCoro::Task<std::optional<QString>> getSavePath(plugins::SaveDialogRequest request) override {
    lastSaveRequest = request;
    std::optional<QString> answer = nextSavePath;
    co_return answer;
  }
  QCoro::Task<std::optional<QStringList>> getOpenFilePaths(QString) override {
    ++openCalls;
    std::optional<QStringList> answer = nextOpenPaths;
    co_return answer;
  }
};

}  // namespace zota::testing
