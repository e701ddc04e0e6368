#include "app/mail/screens/reader/mail_link_policy.h"

#include "app/ui/webengine/web_engine_schemes.h"

#include <memory>

namespace zota {
namespace {

QUrl withoutFragment(QUrl url) {
  url.setFragment(QString());
  return url;
}

bool isWebUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

}  // namespace

QUrl mailDocumentUrlFor(const QUrl& baseUrl) {
  QUrl url;
  url.setScheme(QString::fromLatin1(mailDocumentScheme));
  const QString path = baseUrl.path(QUrl::FullyEncoded);
  url.setPath(path.isEmpty() ? QStringLiteral("/") : path, QUrl::StrictMode);
  return url;
}

MailLinkDecision mailLinkPolicy(const MailNavigation& navigation, const MailLinkPlace& place, bool initialLoadDone) {
  if (!initialLoadDone && navigation.isMainFrame && navigation.type != QWebEnginePage::NavigationTypeLinkClicked &&
      navigation.url == place.documentUrl) {
    return MailLinkDecision::allow;
  }
  return MailLinkDecision::cancel;
}

std::optional<QUrl> mailLinkBrowserTarget(const MailNavigation& navigation, const MailLinkPlace& place) {
  if (!navigation.isMainFrame || navigation.type != QWebEnginePage::NavigationTypeLinkClicked) return std::nullopt;
  const QUrl& url = navigation.url;
  if (url.scheme() == QLatin1StringView(mailDocumentScheme)) {
    // A link within the document itself ("#part") stays where it is.
    if (withoutFragment(url) == place.documentUrl || !isWebUrl(place.baseUrl)) return std::nullopt;
    QUrl target = place.baseUrl;
    target.setPath(url.path(QUrl::FullyEncoded), QUrl::StrictMode);
    target.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
    target.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!isWebUrl(target)) return std::nullopt;
    return target;
  }
  if (!isWebUrl(url)) return std::nullopt;
  return url;
}

WebEnginePage::NavigationHandler openMailLinkExternally(MailLinkPlace place,
                                                        std::function<bool(const QUrl&)> openExternally) {
  auto loaded = std::make_shared<bool>(false);
  return [place = std::move(place), openExternally = std::move(openExternally), loaded](
             const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
    const MailNavigation navigation{url, type, isMainFrame};
    const MailLinkDecision decision = mailLinkPolicy(navigation, place, *loaded);
    if (decision == MailLinkDecision::allow) {
      *loaded = true;
      return true;
    }
    if (const std::optional<QUrl> target = mailLinkBrowserTarget(navigation, place); target && openExternally) {
      openExternally(*target);
    }
    return false;
  };
}

WebEnginePage* createMailLinkCatcher(QWebEngineProfile* profile, const MailLinkPlace& place,
                                     std::function<bool(const QUrl&)> openExternally, QObject* parent) {
  auto* catcher = new WebEnginePage(profile, {}, parent);
  catcher->setNavigationHandler([catcher, place, openExternally = std::move(openExternally)](
                                    const QUrl& url, QWebEnginePage::NavigationType, bool isMainFrame) {
    if (!isMainFrame) return false;
    const MailNavigation navigation{url, QWebEnginePage::NavigationTypeLinkClicked, true};
    if (const std::optional<QUrl> target = mailLinkBrowserTarget(navigation, place); target && openExternally) {
      openExternally(*target);
    }
    catcher->deleteLater();
    return false;
  });
  return catcher;
}

}  // namespace zota
