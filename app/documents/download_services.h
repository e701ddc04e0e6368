// What the document services need from the app and the platform, passed to every entry point so tests
// can put their own folders, dialogs, opener, clock and TLS trust in.
//
// The pointers must outlive every call that was given them. A missing launcher or file selector makes the
// operations that need it fail as unavailable; everything else has a default.
#pragma once

#include "app/base/clock.h"

#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace zota {

class PreferencesStore;

namespace plugins {
class FileSelectorService;
class UrlLauncherService;
}  // namespace plugins

struct DownloadTimings {
  std::chrono::milliseconds headTimeout{30'000};   // request sent to response head, per hop
  std::chrono::milliseconds chunkTimeout{30'000};  // between two pieces of the body
  std::chrono::milliseconds deadline{900'000};     // the whole fetch
  std::chrono::milliseconds pollPeriod{100};       // how often a fetch asks whether it is still wanted
};

struct DownloadServices {
  PreferencesStore* preferences = nullptr;               // the download folder setting
  plugins::FileSelectorService* fileSelector = nullptr;  // the folder dialog
  plugins::UrlLauncherService* launcher = nullptr;       // opening a file with the system
  std::function<QString()> systemDownloadsFolder;        // empty: the user's Downloads folder
  std::function<QString()> workFolder;                   // empty: privateWorkFolder()
  std::optional<QSslConfiguration> tls;                  // empty: the platform's trust
  Sleeper* sleeper = nullptr;                            // null: systemSleeper()
  DownloadTimings timings;
};

// The folder below which downloads in flight and the preview cache live; StateError
// "Work folder unavailable" when there is none.
QString downloadWorkFolder(const DownloadServices& services);

}  // namespace zota
