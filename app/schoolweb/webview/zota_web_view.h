// ZotaWebView: the app's one control for a web page or an HTML text inside a screen.
//
// Around the engine's view it adds what every page needs: the policy's cookies are in the cookie store
// before the first load and the page's cookies come back after every load; every navigation and window
// request passes the policy (web_navigation_policy.h) and no second window ever opens; HTML text is
// rewritten under a strict content security policy and shown with scripts and storage off; a failed
// main-frame load is retried twice before an opaque failure view covers the page; downloads go to the
// screen; a leave workflow page can push its one message through an isolated script world.
//
// One engine view per content and policy object: new content, or a new policy object even when equal,
// builds a new view and imports the cookies again; anything else keeps the view. Profiles: an
// off-the-record one per view for an ephemeral policy (nothing reaches disk; its cookies are deleted when
// the control goes), else the app's named persistent profile or the one the screen names. Certificates
// follow the base page's one rule. Every callback runs on the UI thread; late engine events of a disposed
// control do nothing.
#pragma once

#include "app/base/clock.h"
#include "app/base/json_helpers.h"
#include "app/net/web_cookie.h"
#include "app/schoolweb/webview/in_app_browser_state.h"
#include "app/schoolweb/webview/web_navigation_policy.h"
#include "app/schoolweb/webview/web_page_controller.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QSslCertificate>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QWebEngineProfile;
class QWebEngineView;
class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class QWebEngineLoadingInfo;
class QPushButton;

namespace zota {

class BrowserCookieMirror;
class CenteredSpinner;
class IconNotice;
class LoadingBar;
class WebEnginePage;
class ZotaWebViewHolder;

struct ZotaWebViewParameters {
  WebViewContent content;
  std::shared_ptr<const WebViewPolicy> policy;
  std::shared_ptr<WebPageController> controller;

  std::function<void()> onReload;        // the failure view's "重新加载"; disabled when none
  std::function<void()> onPageFinished;  // after every finished main-frame load while no error is pending
  std::function<void()> onLoadFailed;    // once loading has finally failed, at most once per load start
  std::function<QCoro::Task<void>(QList<WebCookie>)> onCookiesCaptured;  // awaited
  std::function<void(QString url)> onBlockedNavigation;
  std::function<void(QString url)> onExternalLink;
  // Awaited; none: the view reports no downloads.
  std::function<QCoro::Task<void>(QString url, std::optional<QString> fileName, std::optional<QString> mimeType)>
      onDownloadRequested;
  bool acceptsLeaveSubmissions = false;
  std::function<void(Json message)> onLeaveSubmission;

  QString failureTitle;
  QString failureMessage;
  bool allowExternalHttpsNavigation = false;
  bool allowScriptedWindowNavigation = false;
  // Hosts that serve the page's resources only: a page of theirs never loads in the view.
  QStringList resourceOnlyDomains;
  bool showsProgress = false;
  // A page the app drives on its own behind its screen: the view takes no input (disabled, out of the tab
  // chain), stays out of the accessibility tree and refuses the page's dialogs; scripts through the
  // controller still run.
  bool hiddenFromUser = false;
  // The persistent profile a screen names; empty: the app's shared one.
  QString persistentProfileName;

  // Environment: the retry timers' sleeper (none: the system's) and the authorities the certificate
  // rule accepts beyond the engine's store (none: the build's extra authority file).
  Sleeper* sleeper = nullptr;
  std::optional<QList<QSslCertificate>> extraAuthorities;
};

// The name of the app's shared persistent web profile.
inline constexpr char defaultWebProfileName[] = "zota-web";

class ZotaWebView : public QWidget {
  Q_OBJECT

 public:
  explicit ZotaWebView(ZotaWebViewParameters parameters, QWidget* parent = nullptr);
  ~ZotaWebView() override;

  // Same content and the same policy object: only the callbacks and flags change. Otherwise a new engine
  // view and a new cookie import.
  void setParameters(ZotaWebViewParameters parameters);
  const ZotaWebViewParameters& parameters() const { return parameters_; }

  const InAppBrowserState& state() const { return *state_; }
  bool isCookieImportPending() const { return importState_ == ImportState::pending; }
  bool hasCookieImportFailed() const { return importState_ == ImportState::failed; }
  // The engine view, once it exists (made with the session, shown and loaded once the cookies are in).
  QWebEngineView* webView() const;
  WebEnginePage* page() const;
  QWebEngineProfile* profile() const { return profile_; }
  // "desktop-in-app-browser-<content hash>-<policy identity>".
  QString webViewKey() const;
  // The failure view shown now (over the page or instead of it), or null.
  IconNotice* failureView() const;
  // The source text of the failure view's message now.
  QString failureText() const;

  // The view's actions, also attached to the controller.
  void reloadContent();
  QCoro::Task<void> clearBrowserSiteData();
  QCoro::Task<void> deleteBrowserCookies();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  enum class ImportState { pending, done, failed };
  friend class ZotaWebViewHolder;

  void beginContent();
  void startSession();
  void endSession();
  QCoro::Task<void> importBrowserCookies(quint64 session);
  void createWebView();
  void startFirstLoad();
  void attachController();
  void applyInputRules();
  void rebuild();
  void placeChildren();
  QWidget* makeFailureView(const QString& message);

  bool onNavigation(const QUrl& url, int type, bool isMainFrame);
  void onNewWindow(QWebEngineNewWindowRequest& request);
  // The screen's onBlockedNavigation or onExternalLink, after the engine's call has returned.
  void notifyNavigation(WebNavigationCallback callback, const QString& url);
  void onLoadingChanged(const QWebEngineLoadingInfo& info);
  void onDownload(QWebEngineDownloadRequest* download);
  QCoro::Task<void> captureBrowserCookies(QUrl url);
  QCoro::Task<void> handOverDownload(QString url, std::optional<QString> fileName, std::optional<QString> mimeType);
  QCoro::Task<Json> evaluate(QString script, PageScriptWorld world);
  void post(std::function<void()> step);
  WebNavigationRules rules() const;

  ZotaWebViewParameters parameters_;
  InAppBrowserState* state_ = nullptr;
  quint64 session_ = 0;
  ImportState importState_ = ImportState::pending;
  bool invalid_ = false;
  std::optional<QString> invalidReason_;

  QWebEngineProfile* profile_ = nullptr;  // owned when ownsProfile_
  bool ownsProfile_ = false;
  BrowserCookieMirror* mirror_ = nullptr;
  ZotaWebViewHolder* holder_ = nullptr;

  CenteredSpinner* areaSpinner_ = nullptr;
  QWidget* areaFailure_ = nullptr;
  CenteredSpinner* progressSpinner_ = nullptr;
  LoadingBar* progressLine_ = nullptr;
  QWidget* overlayFailure_ = nullptr;
};

// The engine's cookies of one profile as the control last heard of them: everything loadAllCookies found
// and every cookieAdded since, minus every cookieRemoved. Qt 6.4 has no read of one URL's cookies.
class BrowserCookieMirror : public QObject {
  Q_OBJECT

 public:
  explicit BrowserCookieMirror(QWebEngineProfile* profile, QObject* parent = nullptr);
  ~BrowserCookieMirror() override;

  const QList<QNetworkCookie>& cookies() const { return cookies_; }
  // Completes when the store reported this cookie (same name, value, path and domain, a host-only one
  // under `host`) or after the limit.
  QCoro::Task<void> waitForCookie(QNetworkCookie cookie, QString host, std::chrono::milliseconds limit);

 signals:
  void cookieAdded(const QNetworkCookie& cookie);

 private:
  struct Wait;
  bool holds(const QNetworkCookie& cookie, const QString& host) const;
  void onAdded(const QNetworkCookie& cookie);

  QList<QNetworkCookie> cookies_;
  std::vector<std::shared_ptr<Wait>> waits_;
};

}  // namespace zota
