// Test doubles of the document services' platform side: a folder dialog answering what the test says,
// a launcher recording what it was asked to open, and DownloadServices over scratch folders.
#pragma once

#include "app/base/preferences_store.h"
#include "app/documents/download_services.h"
#include "plugins/file_selector/file_selector_service.h"
#include "plugins/url_launcher/url_launcher_service.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zota::testing {

class ScriptedFileSelector : public plugins::FileSelectorService {
 public:
  std::optional<QString> nextFolder;
  std::optional<QString> nextSavePath;
  int directoryCalls = 0;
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
  QCoro::Task<std::optional<QStringList>> getOpenFilePaths(QString) override { co_return std::nullopt; }
};

class RecordingLauncher : public plugins::UrlLauncherService {
 public:
  QStringList opened;
  bool succeeds = true;
  bool openFile(const QString& path) override {
    opened << path;
    return succeeds;
  }
  bool openLink(const QUrl& url) override {
    opened << url.toString();
    return succeeds;
  }
};

// Scratch folders for the download folder, the system Downloads folder and the work folder.
struct DownloadScratch {
  QTemporaryDir root;
  QString downloads = makeFolder("Downloads");
  QString chosen = makeFolder("chosen");
  QString work = makeFolder("work");
  PreferencesStore preferences{root.filePath("preferences.json")};
  ScriptedFileSelector selector;
  RecordingLauncher launcher;

  QString makeFolder(const QString& name) {
    QDir(root.path()).mkpath(name);
    return QDir::toNativeSeparators(root.filePath(name));
  }

  DownloadServices services() {
    DownloadServices services;
    services.preferences = &preferences;
    services.fileSelector = &selector;
    services.launcher = &launcher;
    const QString systemDownloads = downloads;
    services.systemDownloadsFolder = [systemDownloads] { return systemDownloads; };
    const QString workFolder = work;
    services.workFolder = [workFolder] { return workFolder; };
    return services;
  }

  // Every name in a folder, hidden ones included.
  static QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  }
};

}  // namespace zota::testing
