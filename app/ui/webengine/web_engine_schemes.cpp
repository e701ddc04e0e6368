#include "app/ui/webengine/web_engine_schemes.h"

#include <QWebEngineUrlScheme>

#include <atomic>

namespace zota {

void registerWebEngineSchemes() {
  // Not a guarded static: in the app image the first call here opens the engine, whose opening hook calls
  // here again on the same thread, which would wait on the guard for ever. The engine is used from the UI
  // thread only, so the flag alone keeps the registration to one.
  static std::atomic<bool> registered{false};
  if (registered.exchange(true)) return;
  {
    QWebEngineUrlScheme mail(mailDocumentScheme);
    mail.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Secure, so the document is a secure context and mixed-content rules never relax anything; local
    // and CORS access stay off.
    mail.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(mail);
    QWebEngineUrlScheme web(webDocumentScheme);
    web.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    web.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(web);
    QWebEngineUrlScheme math(mathPageScheme);
    math.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    math.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(math);
    QWebEngineUrlScheme events(campusMapEventScheme);
    events.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(events);
  }
}

}  // namespace zota
