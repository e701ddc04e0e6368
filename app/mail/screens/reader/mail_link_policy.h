// What a mail document may navigate to: nothing but the first load of its own document URL. A clicked
// http or https link is handed to the system browser instead; every other scheme (mailto:, tel:, cid:,
// file:, javascript:, data:) does nothing. Relative links arrive resolved against the document URL, which
// mirrors the path of the view's base URL on the mail scheme, and are mapped onto the base URL.
#pragma once

#include "app/ui/webengine/web_engine_page.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace zota {

struct MailNavigation {
  QUrl url;
  QWebEnginePage::NavigationType type = QWebEnginePage::NavigationTypeOther;
  bool isMainFrame = true;
};

struct MailLinkPlace {
  QUrl documentUrl;
  QUrl baseUrl;  // empty when the view has none: relative links then open nothing
};

enum class MailLinkDecision { allow, cancel };

// `initialLoadDone`: the document was already requested once.
MailLinkDecision mailLinkPolicy(const MailNavigation& navigation, const MailLinkPlace& place, bool initialLoadDone);
// For a cancelled navigation: the URL to open in the system browser, or none.
std::optional<QUrl> mailLinkBrowserTarget(const MailNavigation& navigation, const MailLinkPlace& place);
// The page's navigation handler built on the two: `openExternally` receives each browser target.
WebEnginePage::NavigationHandler openMailLinkExternally(MailLinkPlace place,
                                                        std::function<bool(const QUrl&)> openExternally);

// For a window the document asks for (a link with a target): a page that never shows anything, whose
// first navigation is taken for the click it came from; it hands a web target to `openExternally` and
// then deletes itself. Owned by `parent`.
WebEnginePage* createMailLinkCatcher(QWebEngineProfile* profile, const MailLinkPlace& place,
                                     std::function<bool(const QUrl&)> openExternally, QObject* parent);

// The document URL of a view with that base URL: the mail scheme with the base URL's path.
QUrl mailDocumentUrlFor(const QUrl& baseUrl);

}  // namespace zota
