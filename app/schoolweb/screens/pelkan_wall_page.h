// PelkanWallPage: the outside campus wall inside the app. The view stays on the wall's origin with its own
// persistent profile, so the wall's login survives a restart and "清除" has something real to delete; a
// link that leaves the origin is refused (a wall page that cannot open inside) or, once the user agrees,
// handed to the system browser. Back steps back in the wall's history before it closes the page.
//
// The state holds the decisions; its hooks are the page's screen (toasts, dialogs, the opener, the
// profile), so every rule is tested without the engine. UI thread only.
#pragma once

#include "app/base/app_lifecycle.h"
#include "app/schoolweb/webview/external_url.h"
#include "app/schoolweb/webview/web_page_controller.h"
#include "app/ui/navigation/confirm_dialog.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class ZotaWebView;
struct WebViewPolicy;

inline constexpr char kPelkanWallProfileName[] = "vorlazota_pelkan";
inline constexpr char kPelkanPrivacyUrl[] = "https://pelkan.zotaqx.com/privacy";

// The wall's policy for that base URL: only its origin, no cookies of ours, a persistent session.
WebViewPolicy pelkanWallPolicy(const QString& baseUrl);

class PelkanWallPageState : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<bool()> isShown;  // the page exists and is the top route
    std::function<QCoro::Task<bool>(ConfirmQuestion)> confirm;
    std::function<void(QString)> warn;  // a warning toast (translated by the toast)
    ExternalUrlOpener opener;           // empty: the system's
    // Every cookie of the wall's profile, its HTTP cache and the wall origin's storage.
    std::function<QCoro::Task<void>()> clearLoginData;
    std::function<void()> close;  // leaves the page
    // Hands the wall's login code image to the outside messaging app; true when that app opened. Empty:
    // the desktop's, whose native actions channel has no native side, so the app never opens.
    std::function<QCoro::Task<bool>(QImage)> handOffLoginCode;
  };

  PelkanWallPageState(QString wallHost, Hooks hooks, QObject* parent = nullptr);

  const std::shared_ptr<WebPageController>& webPageController() const { return controller_; }
  bool openingExternalLink() const { return openingExternalLink_; }
  bool handingOffLoginCode() const { return handingOffLoginCode_; }

  // Every main-frame navigation or window request that leaves the wall's origin.
  QCoro::Task<void> handleWallLink(QString url);
  // Asks first; on yes deletes the wall's saved login and loads the wall again.
  QCoro::Task<void> clearWallLoginData();
  // Outside, without asking; a failure is not shown.
  void openWallPrivacyPage();
  // A step back in the wall's history, else the page closes. True when the page stayed.
  bool handleBack();
  // The share action of the login code card, which other platforms' browsers show over the wall (the
  // desktop never shows it). One at a time, only while shown. A hand-off that did not open the messaging
  // app, or failed, warns "未能打开消息应用分享登录码。" and clears the flag at once; one that opened it
  // keeps the flag until the app is resumed.
  QCoro::Task<void> handOffLoginCodeImage(QImage image);

  // Follows the app's lifecycle while the page is open: a resume after a link was handed to the system
  // browser, or while a login code hand-off is marked, clears that mark and asks the page to rebuild,
  // once. The page ends it when it goes.
  void observeLifecycle(AppLifecycleSource* source);
  void stopObservingLifecycle();
  bool isObservingLifecycle() const { return bool(lifecycle_); }
  bool rebuildsOnResume() const { return rebuildOnResume_; }

 signals:
  void rebuildRequested();

 private:
  bool shown() const { return hooks_.isShown && hooks_.isShown(); }
  // The busy-flag clearing step: the flag off in one rebuild.
  void clearBusyFlag(bool& flag);

  QString wallHost_;
  Hooks hooks_;
  std::shared_ptr<WebPageController> controller_ = std::make_shared<WebPageController>();
  bool openingExternalLink_ = false;
  bool rebuildOnResume_ = false;
  bool handingOffLoginCode_ = false;
  QMetaObject::Connection lifecycle_;
};

class PelkanWallPage : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString baseUrl;  // empty: PELKAN_WEB_BASE_URL
    ExternalUrlOpener opener;
    std::function<QCoro::Task<bool>(ConfirmQuestion)> confirm;  // empty: the app's dialog
    std::optional<QList<QSslCertificate>> extraAuthorities;     // empty: the build's
    QPointer<AppLifecycleSource> lifecycle;  // none: the page does not follow the app
  };

  explicit PelkanWallPage(Options options = {}, QWidget* parent = nullptr);
  ~PelkanWallPage() override;

  PelkanWallPageState& state() const { return *state_; }
  ZotaWebView* webView() const { return view_; }

 private:
  QCoro::Task<void> clearProfile();
  void onMenu(const QVariant& value);

  Options options_;
  PelkanWallPageState* state_ = nullptr;
  ZotaWebView* view_ = nullptr;
};

}  // namespace zota
