// The base page of every web view in the app. Its only certificate handler is acceptCertificateError
// over the authorities it was given (none: every error refused); it opens no window unless a view that
// needs one says how; navigation is decided by the view's handler (all allowed when there is none).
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

  void setNavigationHandler(NavigationHandler handler) { navigationHandler_ = std::move(handler); }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  QList<QSslCertificate> extraAuthorities_;
  NavigationHandler navigationHandler_;
};

}  // namespace zota
