#include "app/ui/webengine/web_engine_profile.h"

#include "app/ui/webengine/web_engine_schemes.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace zota {
namespace {

// Without a handler the engine drops a navigation to the event scheme before any view hears of it; with
// this one it reaches the view's navigation handler, which cancels it and hands it over. A request that
// still arrives here loads nothing.
class EventSchemeRefusal : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestAborted); }
};

}  // namespace

void applyBaseWebEngineSettings(QWebEngineProfile& profile) {
  QWebEngineSettings* settings = profile.settings();
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
  profile.installUrlSchemeHandler(campusMapEventScheme, new EventSchemeRefusal(&profile));
  QObject::connect(&profile, &QWebEngineProfile::downloadRequested, &profile,
                   [](QWebEngineDownloadRequest* download) { download->cancel(); });
}

QWebEngineProfile* createOffTheRecordProfile(QObject* parent) {
  // The engine starts with the first profile and takes no scheme after that; in the app image the
  // schemes are already in place, in a process that opened the engine itself they may not be.
  registerWebEngineSchemes();
  auto* profile = new QWebEngineProfile(parent);  // no storage name: off the record
  profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  applyBaseWebEngineSettings(*profile);
  return profile;
}

namespace {

QHash<QString, QPointer<QWebEngineProfile>>& namedProfiles() {
  static QHash<QString, QPointer<QWebEngineProfile>> profiles;
  return profiles;
}

// The engine shuts down in a routine of its own when the application object goes; profiles must go
// before it (routines run last registered first, and ours comes after the engine's).
void deleteNamedProfiles() {
  for (QPointer<QWebEngineProfile>& profile : namedProfiles()) delete profile.data();
  namedProfiles().clear();
}

}  // namespace

QWebEngineProfile* namedPersistentProfile(const QString& name) {
  static const bool cleanup = [] {
    qAddPostRoutine(deleteNamedProfiles);
    return true;
  }();
  (void)cleanup;
  QPointer<QWebEngineProfile>& slot = namedProfiles()[name];
  if (!slot) {
    registerWebEngineSchemes();  // as for the off-the-record profiles
    slot = new QWebEngineProfile(name, QCoreApplication::instance());
    slot->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    slot->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    applyBaseWebEngineSettings(*slot);
  }
  return slot;
}

}  // namespace zota
