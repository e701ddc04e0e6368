// The URL launching plug-in's service: hands a local file to the program the system associates with it,
// and opens https, mailto and tel links outside the app (the browser, the mail program, the dialler); a tel
// link holds only digits and at most one leading "+".
//
// The service does not judge a file: the app refuses programs and scripts before it asks (app/documents).
// Links of any other scheme are refused without asking the system. UI thread only.
#pragma once

#include <QString>
#include <QUrl>

namespace zota::plugins {

class UrlLauncherService {
 public:
  static constexpr const char* serviceId = "zota.url_launcher";
  virtual ~UrlLauncherService() = default;

  // False when the system has no program for it or refuses to start one.
  virtual bool openFile(const QString& path) = 0;
  // An https or mailto link, outside the app; false for other links or when the system could not.
  virtual bool openLink(const QUrl& url) = 0;
};

}  // namespace zota::plugins
