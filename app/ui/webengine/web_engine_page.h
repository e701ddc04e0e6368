// The base page of every web view in the app. Its only certificate handler is acceptCertificateError
// over the authorities it was given (none: every error refused); it opens no window unless a view says
// how; navigation is decided by the view's handler (all allowed when there is none). A page's own
// dialogs (alert, confirm, prompt) and its file chooser never open the engine's boxes: they are the
// app's dialogs over the page's view, or, on a page the user never sees, refused and logged.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QWebEnginePage>

#include <functional>

namespace zota {

// Who answers a page's dialogs and file chooser.
enum class PageDialogPolicy {
  app,      // the app's own dialog over the page's view (refused when the view has no navigator)
  refused,  // nobody: confirm and prompt answer false, alert is dropped, no file is chosen
};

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
  void setPageDialogPolicy(PageDialogPolicy policy) { dialogPolicy_ = policy; }
  PageDialogPolicy pageDialogPolicy() const { return dialogPolicy_; }

 signals:
  // What a page writes to its console (script output and the engine's own refusals).
  void consoleMessageLogged(const QString& message);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceId) override;
  void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                        QString* result) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;

 private:
  // True (and logged) when the policy refuses the page's `what`.
  bool refuses(const char* what, const QUrl& origin) const;

  QList<QSslCertificate> extraAuthorities_;
  NavigationHandler navigationHandler_;
  WindowHandler windowHandler_;
  PageDialogPolicy dialogPolicy_ = PageDialogPolicy::app;
};

}  // namespace zota
