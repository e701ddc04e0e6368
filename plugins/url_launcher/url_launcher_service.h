// The URL launching plug-in's service: hands a local file to the program the system associates with it.
//
// Only local files are opened here; other schemes join with the features that need them. The service does
// not judge the file: the app refuses programs and scripts before it asks (app/documents). UI thread only.
#pragma once

#include <QString>

namespace zota::plugins {

class UrlLauncherService {
 public:
  static constexpr const char* serviceId = "zota.url_launcher";
  virtual ~UrlLauncherService() = default;

  // False when the system has no program for it or refuses to start one.
  virtual bool openFile(const QString& path) = 0;
};

}  // namespace zota::plugins
