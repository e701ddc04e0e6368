#include "app/ui/webengine/web_engine_page.h"

#include "app/ui/webengine/certificate_error_decision.h"

#include <QWebEngineCertificateError>

namespace zota {

WebEnginePage::WebEnginePage(QWebEngineProfile* profile, QList<QSslCertificate> extraAuthorities, QObject* parent)
    : QWebEnginePage(profile, parent), extraAuthorities_(std::move(extraAuthorities)) {
  connect(this, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
    CertificateErrorFacts facts;
    facts.kind = error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid
                     ? CertificateErrorKind::unknownAuthority
                     : CertificateErrorKind::other;
    facts.chain = error.certificateChain();
    facts.host = error.url().host();
    if (error.isOverridable() && acceptCertificateError(facts, extraAuthorities_)) error.acceptCertificate();
    else error.rejectCertificate();
  });
}

bool WebEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  return navigationHandler_ ? navigationHandler_(url, type, isMainFrame) : true;
}

QWebEnginePage* WebEnginePage::createWindow(WebWindowType type) {
  return windowHandler_ ? windowHandler_(type) : nullptr;
}

}  // namespace zota

namespace zota {

void WebEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                             const QString&) {
  emit consoleMessageLogged(message);
}

}  // namespace zota

#include "moc_web_engine_page.cpp"
