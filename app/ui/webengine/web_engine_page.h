// The base page of every web view in the app. Its only certificate handler is acceptCertificateError
// over the authorities it was given (none: every error refused); it opens no window unless a view says
// how; navigation is decided by the view's handler (all allowed when there is none).
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QWebEnginePage>

#include <functional>

namespace zota {

class WebEnginePage : public QWebEnginePage {
  Q_OBJECT

 public:
  // Asked for every navigation; true lets it happen.
  using NavigationHandler = std::function<bool(const QUrl& url, NavigationType type, bool isMainFrame)>;

  WebEnginePage(QWebEngineProfile* profile, QList<QSslCertificate> extraAuthorities, QObject* parent = nullptr);

  // Asked when the page wants a new window (a link with a target); none refuses it, as does a handler
  // that answers null.
  using WindowHandler = std::function<QWebEnginePage*(WebWindowType type)>;

  void setNavigationHandler(NavigationHandler handler) { navigationHandler_ = std::move(handler); }
  void setWindowHandler(WindowHandler handler) { windowHandler_ = std::move(handler); }

 signals:
  // What a page writes to its console (script output and the engine's own refusals).
  void consoleMessageLogged(const QString& message);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceId) override;

 private:
  QList<QSslCertificate> extraAuthorities_;
  NavigationHandler navigationHandler_;
  WindowHandler windowHandler_;
};

}  // namespace zota
