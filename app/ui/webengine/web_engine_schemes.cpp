#include "app/ui/webengine/web_engine_schemes.h"

#include <QWebEngineUrlScheme>

namespace zota {

void registerWebEngineSchemes() {
  static const bool registered = [] {
    QWebEngineUrlScheme mail(mailDocumentScheme);
    mail.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Secure, so the document is a secure context and mixed-content rules never relax anything; local
    // and CORS access stay off.
    mail.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(mail);
    return true;
  }();
  (void)registered;
}

}  // namespace zota
