// The file selection plug-in's desktop implementation and its registration.
#pragma once

#include "embedding/plugin_registrar.h"
#include "plugins/file_selector/file_selector_service.h"

namespace zota::plugins {

// QFileDialog, a window of its own over the active window.
class DesktopFileSelector final : public FileSelectorService {
 public:
  QCoro::Task<std::optional<QString>> getDirectoryPath(QString title, QString initialFolder) override;
  QCoro::Task<std::optional<QString>> getSavePath(SaveDialogRequest request) override;
  QCoro::Task<std::optional<QStringList>> getOpenFilePaths(QString title) override;

  // The file filter text of a save dialog: "PDF (*.pdf)" for {"pdf"}, "* (*)" for none.
  static QString saveFilter(const QStringList& extensions);
};

// Registrar name "FileSelectorPlugin".
void registerFileSelectorPlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
