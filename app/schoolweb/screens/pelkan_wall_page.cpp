#include "app/schoolweb/screens/pelkan_wall_page.h"

#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/base/clock.h"
#include "app/base/errors.h"
#include "app/base/time_limit.h"
#include "app/net/web_cookie.h"
#include "app/schoolweb/screens/course_page_links.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QKeySequence>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <chrono>

namespace zota {

WebViewPolicy pelkanWallPolicy(const QString& baseUrl) {
  WebViewPolicy policy;
  policy.baseUrl = baseUrl;
  policy.allowedOrigins = QStringList{baseUrl};
  policy.useEphemeralSession = false;
  return policy;
}

PelkanWallPageState::PelkanWallPageState(QString wallHost, Hooks hooks, QObject* parent)
    : QObject(parent), wallHost_(std::move(wallHost)), hooks_(std::move(hooks)) {}

QCoro::Task<void> PelkanWallPageState::handleWallLink(QString url) {
  if (openingExternalLink_ || !shown()) co_return;
  const WallLinkAction action = classifyWallLink(url, wallHost_);
  if (action == WallLinkAction::refuseWallPage) {
    hooks_.warn(QStringLiteral("该佩坎页面暂不支持在应用内打开。"));
    co_return;
  }
  if (action == WallLinkAction::unsupported) {
    hooks_.warn(QStringLiteral("该链接暂不支持在应用内打开。"));
    co_return;
  }
  QPointer<PelkanWallPageState> self(this);
  const QUrl parsed(url);
  openingExternalLink_ = true;
  try {
    ConfirmQuestion question{QStringLiteral("离开佩坎校园墙？"),
                             QStringLiteral("将在系统浏览器打开 ") + parsed.host() +
                                 QStringLiteral("。该页面不受 ZOTA.QX 控制。"),
                             QStringLiteral("打开"), true, QStringLiteral("pelkan-leave")};
    QCoro::Task<bool> asking = hooks_.confirm(std::move(question));
    const bool agreed = co_await std::move(asking);
    if (!self) co_return;
    if (agreed && shown()) {
      try {
        openExternalUrl(parsed.toString(), hooks_.opener);
        rebuildOnResume_ = true;  // the user is in the browser now
      } catch (const Error&) {
        if (shown()) hooks_.warn(QStringLiteral("系统无法打开这个链接。"));
      }
    }
  } catch (...) {
    if (self) self->openingExternalLink_ = false;
    throw;
  }
  openingExternalLink_ = false;
}

void PelkanWallPageState::observeLifecycle(AppLifecycleSource* source) {
  stopObservingLifecycle();
  if (!source) return;
  lifecycle_ = connect(source, &AppLifecycleSource::stateChanged, this, [this](AppLifecycleState state) {
    if (state != AppLifecycleState::resumed || (!rebuildOnResume_ && !handingOffLoginCode_)) return;
    rebuildOnResume_ = false;
    clearBusyFlag(handingOffLoginCode_);
  });
}

void PelkanWallPageState::clearBusyFlag(bool& flag) {
  flag = false;
  emit rebuildRequested();
}

QCoro::Task<void> PelkanWallPageState::handOffLoginCodeImage(QImage image) {
  if (handingOffLoginCode_ || !shown()) co_return;
  QPointer<PelkanWallPageState> self(this);
  handingOffLoginCode_ = true;
  emit rebuildRequested();
  bool opened = false;
  try {
    if (hooks_.handOffLoginCode) {
      QCoro::Task<bool> handing = hooks_.handOffLoginCode(std::move(image));
      opened = co_await std::move(handing);
    }
  } catch (...) {
    opened = false;
  }
  if (!self || opened || !handingOffLoginCode_) co_return;
  if (shown()) hooks_.warn(QStringLiteral("未能打开消息应用分享登录码。"));
  clearBusyFlag(handingOffLoginCode_);
}

void PelkanWallPageState::stopObservingLifecycle() {
  disconnect(lifecycle_);
  lifecycle_ = {};
}

QCoro::Task<void> PelkanWallPageState::clearWallLoginData() {
  QPointer<PelkanWallPageState> self(this);
  ConfirmQuestion question{QStringLiteral("清除佩坎登录数据？"),
                           QStringLiteral("这只会清除佩坎校园墙在本机保存的网页登录状态，不影响学校账号。"),
                           QStringLiteral("清除"), true, QStringLiteral("pelkan-clear")};
  QCoro::Task<bool> asking = hooks_.confirm(std::move(question));
  const bool agreed = co_await std::move(asking);
  if (!self || !agreed) co_return;
  QCoro::Task<void> clearing = hooks_.clearLoginData();
  co_await std::move(clearing);
  if (!self || !shown()) co_return;
  QCoro::Task<void> reloading = controller_->reload();
  co_await std::move(reloading);
}

void PelkanWallPageState::openWallPrivacyPage() {
  try {
    openExternalUrl(QString::fromLatin1(kPelkanPrivacyUrl), hooks_.opener);
  } catch (const Error&) {
    // Nothing is shown: the entry is a courtesy, and the wall itself still works.
  }
}

bool PelkanWallPageState::handleBack() {
  if (controller_->goBack()) return true;
  if (shown() && hooks_.close) hooks_.close();
  return false;
}

namespace {

const QString kPrivacy = QStringLiteral("privacy");
const QString kClear = QStringLiteral("clear");

KitIconButton* barIcon(char32_t icon, const QString& tip, std::function<void()> action, QWidget* parent) {
  auto* button = new KitIconButton(icon, 24, tip, parent);
  button->setFixedSize(40, 40);
  button->setAction(std::move(action));
  return button;
}

// The storage of the page's origin, which Qt 6.4's engine cannot clear itself: local and session storage,
// IndexedDB, Cache Storage and service workers. Run in the app's world (same origin storage, a flag the
// page cannot see or set); the flag rises when every step has settled.
const QString kClearStorageScript = QStringLiteral(
    "(function(){window.__zotaWallCleared=false;"
    "try{localStorage.clear();}catch(e){}try{sessionStorage.clear();}catch(e){}"
    "var steps=[];"
    "try{if(indexedDB.databases)steps.push(indexedDB.databases().then(function(list){"
    "return Promise.all(list.map(function(d){return new Promise(function(done){"
    "var q=indexedDB.deleteDatabase(d.name);q.onsuccess=q.onerror=q.onblocked=function(){done();};});}));}));}catch(e){}"
    "try{if(self.caches)steps.push(caches.keys().then(function(keys){"
    "return Promise.all(keys.map(function(k){return caches.delete(k);}));}));}catch(e){}"
    "try{if(navigator.serviceWorker)steps.push(navigator.serviceWorker.getRegistrations().then(function(all){"
    "return Promise.all(all.map(function(r){return r.unregister();}));}));}catch(e){}"
    "Promise.all(steps.map(function(p){return p.catch(function(){});})).then(function(){window.__zotaWallCleared=true;});"
    "return true;})()");
const QString kStorageClearedScript = QStringLiteral("window.__zotaWallCleared === true");
// The storage steps are given this long; the cookies and cache go in any case.
constexpr auto kStorageClearLimit = std::chrono::seconds(4);
constexpr auto kStorageClearPoll = std::chrono::milliseconds(100);

}  // namespace

PelkanWallPage::PelkanWallPage(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("pelkan-wall-page"));
  setAttribute(Qt::WA_StyledBackground);
  const QString baseUrl =
      options_.baseUrl.isEmpty() ? baseUrlSetting(BuildSetting::pelkanWebBaseUrl) : options_.baseUrl;
  QPointer<PelkanWallPage> self(this);
  PelkanWallPageState::Hooks hooks;
  hooks.isShown = [self] {
    if (!self) return false;
    Route* route = Route::of(self);
    return !route || route->isCurrent();
  };
  hooks.confirm = options_.confirm ? options_.confirm : [self](ConfirmQuestion question) {
    return askConfirmation(QPointer<QWidget>(self.data()), std::move(question));
  };
  hooks.warn = [self](QString text) {
    if (self) showToast(self, text, ZotaToastKind::warning);
  };
  hooks.opener = options_.opener;
  hooks.clearLoginData = [self]() -> QCoro::Task<void> {
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    return self->clearProfile();
  };
  hooks.close = [self] {
    if (!self) return;
    if (Route* route = Route::of(self)) route->close();
  };
  state_ = new PelkanWallPageState(QUrl(baseUrl).host(), std::move(hooks), this);
  state_->observeLifecycle(options_.lifecycle);
  connect(state_, &PelkanWallPageState::rebuildRequested, this, [this] { update(); });

  auto* refresh = barIcon(lucide::refresh, QStringLiteral("刷新"), [this] { state_->webPageController()->reload(); }, this);
  refresh->setObjectName(QStringLiteral("pelkan-wall-refresh"));
  auto* menu = new ZotaMenuButton([] {
    return QList<ZotaMenuEntry>{PlainMenuEntry{kPrivacy, QStringLiteral("佩坎隐私政策")},
                                PlainMenuEntry{kClear, QStringLiteral("清除佩坎登录数据")}};
  });
  menu->setObjectName(QStringLiteral("pelkan-wall-menu"));
  menu->setIcon(lucideIcon(lucide::ellipsis, appThemeTokensOf(this).textPrimary));
  menu->setIconSize(QSize(24, 24));
  menu->setFixedSize(40, 40);
  menu->setToolTip(translateAppText(this, QStringLiteral("更多")));
  connect(menu, &ZotaMenuButton::selected, this, &PelkanWallPage::onMenu);
  auto* back = barIcon(lucide::back, QStringLiteral("返回"), [this] { state_->handleBack(); }, this);
  back->setObjectName(QStringLiteral("pelkan-wall-back"));

  ZotaAppBarOptions bar;
  bar.title = QStringLiteral("佩坎校园墙");
  bar.leading = back;
  bar.actions = {refresh, menu};
  bar.foreground = tone::of(&AppThemeTokens::textPrimary);
  bar.background = tone::of(&AppThemeTokens::background);

  ZotaWebViewParameters view;
  view.content = WebViewContent{baseUrl, false};
  view.policy = std::make_shared<const WebViewPolicy>(pelkanWallPolicy(baseUrl));
  view.controller = state_->webPageController();
  view.onReload = [this] { state_->webPageController()->reload(); };
  view.onBlockedNavigation = [this](QString url) { state_->handleWallLink(std::move(url)); };
  view.failureTitle = QStringLiteral("佩坎校园墙加载失败");
  view.failureMessage = QStringLiteral("请检查网络后重新加载。");
  view.showsProgress = true;
  view.persistentProfileName = QString::fromLatin1(kPelkanWallProfileName);
  view.extraAuthorities = options_.extraAuthorities;
  view_ = new ZotaWebView(std::move(view), this);
  view_->setObjectName(QStringLiteral("pelkan-wall-web-view"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new ZotaAppBar(std::move(bar), this));
  layout->addWidget(view_, 1);

  // The desktop's back keys step back in the wall first, wherever the focus is inside the page; a pop-up
  // above the page (the leave question) keeps its own Escape.
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Back}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { state_->handleBack(); });
  }
}

// A closed page no longer follows the app: a later resume reaches nothing of it.
PelkanWallPage::~PelkanWallPage() { state_->stopObservingLifecycle(); }

void PelkanWallPage::onMenu(const QVariant& value) {
  if (value.toString() == kPrivacy) state_->openWallPrivacyPage();
  if (value.toString() == kClear) state_->clearWallLoginData();
}

QCoro::Task<void> PelkanWallPage::clearProfile() {
  QPointer<PelkanWallPage> self(this);
  const std::shared_ptr<WebPageController> controller = state_->webPageController();
  // A busy or hung page never holds the clearing up: every script gets only what is left of the limit.
  const auto deadline = std::chrono::steady_clock::now() + kStorageClearLimit;
  const auto remaining = [deadline] {
    return std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      deadline - std::chrono::steady_clock::now()));
  };
  bool started = false;
  try {
    QCoro::Task<Json> clearing =
        withTimeLimit(evaluatePageScript(controller, kClearStorageScript, PageScriptWorld::isolated), remaining(),
                      systemSleeper(), QStringLiteral("The wall's storage was not cleared in time"));
    const Json answer = co_await std::move(clearing);
    started = answer == Json(true);
  } catch (const Error&) {
    // A page that failed to load holds no storage of the wall's to clear.
  }
  while (started && self && std::chrono::steady_clock::now() < deadline) {
    try {
      QCoro::Task<Json> asking =
          withTimeLimit(evaluatePageScript(controller, kStorageClearedScript, PageScriptWorld::isolated), remaining(),
                        systemSleeper(), QStringLiteral("The wall's storage was not cleared in time"));
      const Json cleared = co_await std::move(asking);
      if (cleared == Json(true)) break;
    } catch (const Error&) {
      break;
    }
    if (!self) co_return;
    QCoro::Task<void> pause = systemSleeper().sleepFor(kStorageClearPoll);
    co_await std::move(pause);
  }
  if (!self) co_return;
  QWebEngineProfile* profile = view_->profile();
  if (!profile) co_return;
  profile->cookieStore()->deleteAllCookies();
  profile->clearAllVisitedLinks();
  // Once the engine has cleared the HTTP cache it resets the profile's network context, which drops the
  // load in flight then without a word (the wall's reload stayed "loading" for good in a slower build): the
  // cache goes once the reload that follows the clearing has ended, or now when none follows.
  QWebEngineView* web = view_->webView();
  Route* route = Route::of(this);
  if (!web || (route && !route->isCurrent())) {
    profile->clearHttpCache();
    co_return;
  }
  QPointer<QWebEngineProfile> guarded(profile);
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = connect(web->page(), &QWebEnginePage::loadFinished, profile, [guarded, once](bool) {
    QObject::disconnect(*once);
    if (guarded) guarded->clearHttpCache();
  });
}

}  // namespace zota

#include "moc_pelkan_wall_page.cpp"
