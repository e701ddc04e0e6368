// Test doubles of the document services' platform side: the dialogs answering what the test says,
// a launcher recording what it was asked to open, and DownloadServices over scratch folders.
#pragma once

#include "app/base/preferences_store.h"
#include "app/documents/download_services.h"
#include "plugins/url_launcher/url_launcher_service.h"
#include "testing/scripted_file_selector.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zota::testing {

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
