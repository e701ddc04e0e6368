#include "app/schoolweb/webview/zota_web_view.h"

#include "app/base/async_latch.h"
#include "app/base/errors.h"
#include "app/schoolweb/webview/browser_cookies.h"
#include "app/schoolweb/webview/html_content_rules.h"
#include "app/schoolweb/webview/leave_submission_message.h"
#include "app/schoolweb/webview/script_value_json.h"
#include "app/schoolweb/webview/web_channel_bridge_script.h"
#include "app/schoolweb/webview/web_document_scheme_handler.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/webengine/certificate_error_decision.h"
#include "app/ui/webengine/web_engine_page.h"
#include "app/ui/webengine/web_engine_profile.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QJsonArray>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace zota {
namespace {

// setHtml travels as a data URL, which the engine refuses above 2 MB; larger texts go through the scheme.
constexpr qsizetype kInlineHtmlLimit = 2 * 1024 * 1024 - 4096;
// A cookie the store never confirms must not hold the page back for long.
constexpr std::chrono::milliseconds kCookieConfirmationLimit{3000};
constexpr std::chrono::milliseconds kEmptyPageLimit{5000};
// The key of the map a thrown script error comes back in.
constexpr char kScriptErrorKey[] = "zota-page-script-error";

// Receives the calls of the leave workflow page's handler in the isolated world.
class LeaveSubmissionReceiver : public QObject {
  Q_OBJECT

 public:
  explicit LeaveSubmissionReceiver(std::function<void(Json)> deliver, QObject* parent)
      : QObject(parent), deliver_(std::move(deliver)) {}

  Q_INVOKABLE void receive(const QJsonArray& arguments) {
    std::optional<Json> message;
    try {
      message = parseLeaveSubmissionMessage(jsonFromScriptValue(QVariant(arguments)));
    } catch (const FormatError&) {
      return;
    }
    if (message && deliver_) deliver_(std::move(*message));
  }

 private:
  std::function<void(Json)> deliver_;
};

QString leaveBridgeScript() {
  // Only the app's own scripts of this world see the handler; the page's main world never does.
  return webChannelMessageHandlerScript(QStringLiteral("zotaLeaveSubmission"));
}

QString wrappedScript(const QString& script) {
  // The try statement's completion value is the script's, so the result is what the script gives; a
  // thrown error comes back as a marked map.
  return QStringLiteral("try {\n") + script + QStringLiteral("\n} catch (e) { ({'") +
         QLatin1StringView(kScriptErrorKey) + QStringLiteral("': String(e)}) }");
}

// A view hidden from the user shows no children to assistive technology: its page is the app's business.
class ZotaWebViewAccessible : public QAccessibleWidget {
 public:
  explicit ZotaWebViewAccessible(ZotaWebView* view) : QAccessibleWidget(view, QAccessible::Client) {}

  int childCount() const override { return hidden() ? 0 : QAccessibleWidget::childCount(); }
  QAccessibleInterface* child(int index) const override { return hidden() ? nullptr : QAccessibleWidget::child(index); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return hidden() ? -1 : QAccessibleWidget::indexOfChild(child);
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    return hidden() ? nullptr : QAccessibleWidget::childAt(x, y);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (hidden()) state.invisible = true;
    return state;
  }

 private:
  bool hidden() const {
    const auto* view = qobject_cast<const ZotaWebView*>(object());
    return view && view->parameters().hiddenFromUser;
  }
};

QAccessibleInterface* zotaWebViewAccessibleFactory(const QString& className, QObject* object) {
  if (className != QLatin1StringView(ZotaWebView::staticMetaObject.className())) return nullptr;
  auto* view = qobject_cast<ZotaWebView*>(object);
  return view ? new ZotaWebViewAccessible(view) : nullptr;
}

}  // namespace

// Holds the page and the engine view of one content and policy object, and disposes them with itself.
class ZotaWebViewHolder : public QWidget {
 public:
  ZotaWebViewHolder(QWebEngineProfile* profile, QList<QSslCertificate> authorities, QWidget* parent)
      : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new WebEnginePage(profile, std::move(authorities), nullptr);
    view_ = new QWebEngineView(this);
    view_->setPage(page_);
    layout->addWidget(view_);
  }
  ~ZotaWebViewHolder() override {
    alive_.reset();
    ready->open();  // a waiting import wakes, finds its session gone and ends
    delete view_;
    delete page_;
  }

  WebEnginePage* page() const { return page_; }
  QWebEngineView* view() const { return view_; }
  std::weak_ptr<int> aliveToken() const { return alive_; }

  // The main-frame navigation of the view's own content load, let through once.
  QUrl ownLoadUrl;
  bool ownLoadPending = false;
  bool contentRequested = false;  // the content's first load has been asked for
  // Opens when the empty first page has loaded (or did not in time).
  std::shared_ptr<detail::AsyncLatch> ready = std::make_shared<detail::AsyncLatch>();
  QUrl documentUrl;  // set while a large HTML text is registered with the scheme handler
  QPointer<WebDocumentSchemeHandler> documents;

 private:
  WebEnginePage* page_;
  QWebEngineView* view_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

struct BrowserCookieMirror::Wait {
  QNetworkCookie cookie;
  QString host;
  detail::AsyncLatch latch;
};

namespace {

QString bareDomain(const QString& domain) {
  return (domain.startsWith(u'.') ? domain.mid(1) : domain).toLower();
}

// The store names a host-only cookie by its host and may add the dot to a domain cookie's domain.
bool confirms(const QNetworkCookie& held, const QNetworkCookie& expected, const QString& host) {
  return held.name() == expected.name() && held.value() == expected.value() && held.path() == expected.path() &&
         bareDomain(held.domain()) == bareDomain(expected.domain().isEmpty() ? host : expected.domain());
}

}  // namespace

BrowserCookieMirror::BrowserCookieMirror(QWebEngineProfile* profile, QObject* parent) : QObject(parent) {
  QWebEngineCookieStore* store = profile->cookieStore();
  connect(store, &QWebEngineCookieStore::cookieAdded, this, &BrowserCookieMirror::onAdded);
  connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& cookie) {
    cookies_.removeIf([&](const QNetworkCookie& held) { return held.hasSameIdentifier(cookie); });
  });
  store->loadAllCookies();
}

BrowserCookieMirror::~BrowserCookieMirror() {
  for (const auto& wait : waits_) wait->latch.open();
}

bool BrowserCookieMirror::holds(const QNetworkCookie& cookie, const QString& host) const {
  for (const QNetworkCookie& held : cookies_) {
    if (confirms(held, cookie, host)) return true;
  }
  return false;
}

void BrowserCookieMirror::onAdded(const QNetworkCookie& cookie) {
  cookies_.removeIf([&](const QNetworkCookie& held) { return held.hasSameIdentifier(cookie); });
  cookies_.append(cookie);
  for (auto it = waits_.begin(); it != waits_.end();) {
    if (confirms(cookie, (*it)->cookie, (*it)->host)) {
      (*it)->latch.open();
      it = waits_.erase(it);
    } else {
      ++it;
    }
  }
  emit cookieAdded(cookie);
}

QCoro::Task<void> BrowserCookieMirror::waitForCookie(QNetworkCookie cookie, QString host,
                                                     std::chrono::milliseconds limit) {
  if (holds(cookie, host)) co_return;
  auto wait = std::make_shared<Wait>();
  wait->cookie = std::move(cookie);
  wait->host = std::move(host);
  waits_.push_back(wait);
  QTimer::singleShot(limit, this, [this, wait] {
    wait->latch.open();
    std::erase(waits_, wait);
  });
  co_await wait->latch.wait();
}

ZotaWebView::ZotaWebView(ZotaWebViewParameters parameters, QWidget* parent)
    : QWidget(parent), parameters_(std::move(parameters)) {
  setObjectName(QStringLiteral("zota-web-view"));
  InAppBrowserState::Hooks hooks;
  hooks.hasWebView = [this] { return holder_ != nullptr; };
  hooks.reloadContent = [this] { reloadContent(); };
  // Copies of the screen's callbacks run: a screen may replace this very control from one.
  hooks.onPageFinished = [this] {
    if (const auto callback = parameters_.onPageFinished) callback();
  };
  hooks.onLoadFailed = [this] {
    if (const auto callback = parameters_.onLoadFailed) callback();
  };
  static const bool accessibleFactory = [] {
    QAccessible::installFactory(zotaWebViewAccessibleFactory);
    return true;
  }();
  (void)accessibleFactory;
  Sleeper& sleeper = parameters_.sleeper ? *parameters_.sleeper : systemSleeper();
  state_ = new InAppBrowserState(sleeper, std::move(hooks), this);
  connect(state_, &InAppBrowserState::changed, this, &ZotaWebView::rebuild);
  setAttribute(Qt::WA_StyledBackground, false);
  progressLine_ = new LoadingBar(this, 2);
  progressLine_->setObjectName(QStringLiteral("zota-web-view-progress-line"));
  progressLine_->setLoading(true);
  progressSpinner_ = new CenteredSpinner(this);
  progressSpinner_->setObjectName(QStringLiteral("zota-web-view-progress"));
  progressSpinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  areaSpinner_ = new CenteredSpinner(this);
  areaSpinner_->setObjectName(QStringLiteral("zota-web-view-import"));
  applyInputRules();

  beginContent();
}

ZotaWebView::~ZotaWebView() {
  state_->dispose();
  if (parameters_.controller) parameters_.controller->detach(this);
  endSession();
}

void ZotaWebView::setParameters(ZotaWebViewParameters parameters) {
  const bool same = parameters.content == parameters_.content && parameters.policy == parameters_.policy;
  if (parameters_.controller && parameters_.controller != parameters.controller) parameters_.controller->detach(this);
  if (same) {
    const bool newController = parameters.controller != parameters_.controller;
    parameters_ = std::move(parameters);
    if (newController) attachController();
    applyInputRules();
    rebuild();
    return;
  }
  if (parameters_.controller) parameters_.controller->detach(this);
  // The old session ends with the old policy (an ephemeral one deletes its own cookies).
  endSession();
  parameters_ = std::move(parameters);
  state_->resetForNewContent();
  beginContent();
}

// Content that cannot load shows its reason and starts no session.
void ZotaWebView::beginContent() {
  invalidReason_ = parameters_.policy ? browserContentFailureReason(parameters_.content, *parameters_.policy)
                                      : std::optional<QString>(parameters_.content.isHtml
                                                                   ? QStringLiteral("invalid_content")
                                                                   : QStringLiteral("initial_url"));
  invalid_ = invalidReason_.has_value();
  if (invalid_) {
    importState_ = ImportState::done;
    rebuild();
    return;
  }
  startSession();
}

void ZotaWebView::startSession() {
  ++session_;
  const WebViewPolicy& policy = *parameters_.policy;
  if (policy.useEphemeralSession) {
    profile_ = createOffTheRecordProfile(nullptr);
    profile_->setHttpCacheType(QWebEngineProfile::NoCache);
    ownsProfile_ = true;
  } else {
    const QString name = parameters_.persistentProfileName.isEmpty() ? QString::fromLatin1(defaultWebProfileName)
                                                                     : parameters_.persistentProfileName;
    profile_ = namedPersistentProfile(name);
    ownsProfile_ = false;
  }
  connect(profile_, &QWebEngineProfile::downloadRequested, this, &ZotaWebView::onDownload);
  mirror_ = new BrowserCookieMirror(profile_, this);
  importState_ = ImportState::pending;
  createWebView();
  rebuild();
  importBrowserCookies(session_);
}

void ZotaWebView::endSession() {
  ++session_;
  if (parameters_.policy && parameters_.policy->useEphemeralSession && profile_) {
    // Started, not awaited: the calls reach the store before the profile goes.
    deleteBrowserCookies();
  }
  if (profile_) disconnect(profile_, nullptr, this, nullptr);
  if (holder_) {
    if (holder_->documents) holder_->documents->remove(holder_->documentUrl);
    // The view must go before its page, and the page before its profile.
    delete holder_;
    holder_ = nullptr;
  }
  delete mirror_;
  mirror_ = nullptr;
  if (ownsProfile_) delete profile_;
  profile_ = nullptr;
  ownsProfile_ = false;
}

QCoro::Task<void> ZotaWebView::importBrowserCookies(quint64 session) {
  QPointer<ZotaWebView> self(this);
  const std::shared_ptr<const WebViewPolicy> policy = parameters_.policy;
  // The latch lives as long as this step, whatever happens to the holder.
  const std::shared_ptr<detail::AsyncLatch> ready = holder_->ready;
  co_await ready->wait();
  try {
    for (const WebCookie& cookie : policy->cookies) {
      if (!self || self->session_ != session) co_return;
      const QNetworkCookie browserCookie = browserCookieFor(cookie);
      const QUrl url = browserCookieUrl(cookie);
      self->profile_->cookieStore()->setCookie(browserCookie, url);
      // The store answers nothing: its cookieAdded is the confirmation.
      QCoro::Task<void> confirmed = self->mirror_->waitForCookie(browserCookie, url.host(), kCookieConfirmationLimit);
      co_await std::move(confirmed);
    }
  } catch (...) {
    if (!self || self->session_ != session) co_return;
    self->importState_ = ImportState::failed;
    self->rebuild();
    // After the frame, when that failed import is still the current one.
    QTimer::singleShot(0, self, [self, session] {
      if (self && self->session_ == session && self->importState_ == ImportState::failed) {
        self->state_->notifyLoadFailedOnce();
      }
    });
    co_return;
  }
  if (!self || self->session_ != session) co_return;
  self->importState_ = ImportState::done;
  self->startFirstLoad();
  self->rebuild();
}

WebNavigationRules ZotaWebView::rules() const {
  return {*parameters_.policy, parameters_.content.isHtml, parameters_.allowExternalHttpsNavigation,
          parameters_.allowScriptedWindowNavigation, parameters_.resourceOnlyDomains};
}

void ZotaWebView::createWebView() {
  const QList<QSslCertificate> authorities = parameters_.extraAuthorities.value_or(buildExtraAuthorities());
  holder_ = new ZotaWebViewHolder(profile_, authorities, this);
  holder_->setObjectName(webViewKey());
  WebEnginePage* page = holder_->page();
  const bool html = parameters_.content.isHtml;
  QWebEngineSettings* settings = page->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, !html);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, !html);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows,
                         !html && parameters_.allowScriptedWindowNavigation);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  page->setNavigationHandler([this](const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
    return onNavigation(url, int(type), isMainFrame);
  });
  connect(page, &QWebEnginePage::newWindowRequested, this, &ZotaWebView::onNewWindow);
  connect(page, &QWebEnginePage::loadingChanged, this, &ZotaWebView::onLoadingChanged);
  applyInputRules();

  if (!html && parameters_.acceptsLeaveSubmissions && parameters_.onLeaveSubmission) {
    auto* channel = new QWebChannel(page);
    QPointer<ZotaWebView> self(this);
    channel->registerObject(QStringLiteral("zotaLeaveSubmission"), new LeaveSubmissionReceiver(
                                                                       [self](Json message) {
                                                                         if (!self) return;
                                                                         if (const auto callback = self->parameters_.onLeaveSubmission) {
                                                                           callback(std::move(message));
                                                                         }
                                                                       },
                                                                       channel));
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    QWebEngineScript script;
    script.setName(QStringLiteral("zota-leave-submission"));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(leaveBridgeScript());
    page->scripts().insert(script);
  }
  // Hidden until the cookies are in. The store takes and reports cookies only once a load has brought the
  // profile's network context up (else the import would wait out every confirmation), so an empty page
  // loads first.
  holder_->hide();
  holder_->ownLoadUrl = QUrl(QStringLiteral("about:blank"));
  holder_->ownLoadPending = true;
  const std::weak_ptr<detail::AsyncLatch> ready = holder_->ready;
  QTimer::singleShot(kEmptyPageLimit, holder_, [ready] {
    if (const auto latch = ready.lock(); latch && !latch->isOpen()) latch->open();
  });
  page->load(holder_->ownLoadUrl);
}

void ZotaWebView::applyInputRules() {
  const bool hidden = parameters_.hiddenFromUser;
  setAttribute(Qt::WA_TransparentForMouseEvents, hidden);
  setFocusPolicy(Qt::NoFocus);
  if (!holder_) return;
  // Disabled, the engine's own widget (which keeps a strong focus policy) leaves the tab chain and takes no
  // keys; the page still loads, paints and runs the app's scripts.
  holder_->setEnabled(!hidden);
  holder_->page()->setPageDialogPolicy(hidden ? PageDialogPolicy::refused : PageDialogPolicy::app);
}

void ZotaWebView::startFirstLoad() {
  attachController();
  placeChildren();
  holder_->show();
  reloadContent();
}

void ZotaWebView::attachController() {
  if (!parameters_.controller || !holder_) return;
  QPointer<ZotaWebView> self(this);
  WebPageController::Operations operations;
  operations.reload = [self]() -> QCoro::Task<void> {
    if (self) self->reloadContent();
    return []() -> QCoro::Task<void> { co_return; }();
  };
  operations.goBack = [self] {
    if (!self || !self->holder_) return false;
    QWebEngineHistory* history = self->holder_->page()->history();
    // The empty page that readied the cookie store stays first in the history: never a step back.
    if (!history->canGoBack() || history->backItem().url() == QUrl(QStringLiteral("about:blank"))) return false;
    history->back();
    return true;
  };
  operations.clearSiteData = [self]() -> QCoro::Task<void> {
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    return self->clearBrowserSiteData();
  };
  operations.evaluate = [self](QString script, PageScriptWorld world) -> QCoro::Task<Json> {
    if (!self) return []() -> QCoro::Task<Json> { co_return Json(); }();
    return self->evaluate(std::move(script), world);
  };
  parameters_.controller->attach(this, std::move(operations));
}

void ZotaWebView::reloadContent() {
  if (!holder_) return;
  WebEnginePage* page = holder_->page();
  if (!parameters_.content.isHtml) {
    if (!holder_->contentRequested) {
      holder_->contentRequested = true;
      holder_->ownLoadPending = false;
      page->load(QUrl(parameters_.content.text.trimmed()));
    } else {
      page->triggerAction(QWebEnginePage::Reload);
    }
    return;
  }
  const QString& baseText = parameters_.policy->baseUrl;
  const QString document = applyHtmlContentRules(parameters_.content.text, baseText);
  QByteArray bytes = document.toUtf8();
  holder_->ownLoadPending = true;
  if (bytes.size() <= kInlineHtmlLimit) {
    holder_->ownLoadUrl = QUrl(baseText.trimmed());
    page->setHtml(document, holder_->ownLoadUrl);
    return;
  }
  // Served from the app's scheme the text has no base of its own: its links carry the base instead.
  bytes = applyHtmlContentRules(parameters_.content.text, baseText, true).toUtf8();
  if (!holder_->documents) holder_->documents = webDocumentSchemeHandlerOf(profile_);
  if (holder_->documentUrl.isEmpty()) holder_->documentUrl = holder_->documents->add(bytes);
  else holder_->documents->replace(holder_->documentUrl, bytes);
  holder_->ownLoadUrl = holder_->documentUrl;
  page->load(holder_->documentUrl);
}

void ZotaWebView::post(std::function<void()> step) {
  // Screens' callbacks never run inside the engine's own call: they may replace this very control.
  QPointer<ZotaWebView> self(this);
  QTimer::singleShot(0, this, [self, step = std::move(step)] {
    if (self && !self->state_->isDisposed()) step();
  });
}

bool ZotaWebView::onNavigation(const QUrl& url, int type, bool isMainFrame) {
  if (state_->isDisposed()) return false;
  const bool linkClicked = type == QWebEnginePage::NavigationTypeLinkClicked;
  if (isMainFrame && holder_ && holder_->ownLoadPending && !linkClicked &&
      (url == holder_->ownLoadUrl || url.scheme() == u"data")) {
    // The view's own load of its HTML text (inline data or the scheme's document).
    holder_->ownLoadPending = false;
    return true;
  }
  const QString text = url.toString(QUrl::FullyEncoded);
  const WebNavigationDecision decision = decideNavigation(rules(), {text, isMainFrame, false, linkClicked});
  notifyNavigation(decision.callback, text);
  return decision.allow;
}

void ZotaWebView::onNewWindow(QWebEngineNewWindowRequest& request) {
  // Never opened: openIn is not called, so the engine opens nothing.
  if (state_->isDisposed() || !holder_) return;
  const QString text = request.requestedUrl().toString(QUrl::FullyEncoded);
  const WebWindowDecision decision = decideWindowRequest(rules(), {text, request.isUserInitiated(), false});
  if (decision.needsTrustCheck) {
    ScriptedWindowFacts facts;
    facts.fromCurrentView = sender() == holder_->page();
    facts.sourceUrl = holder_->page()->url().toString(QUrl::FullyEncoded);
    facts.targetUrl = text;
    facts.currentUrl = facts.sourceUrl;
    facts.samePolicyAndView = true;
    if (!isTrustedScriptedWindow(rules(), facts)) return;
  }
  const quint64 session = session_;
  if (decision.load) {
    post([this, text, session] {
      if (session_ == session && holder_) holder_->page()->load(QUrl(text));
    });
  } else {
    notifyNavigation(decision.callback, text);
  }
}

void ZotaWebView::notifyNavigation(WebNavigationCallback callback, const QString& url) {
  if (callback == WebNavigationCallback::none) return;
  post([this, callback, url] {
    // Copies: a screen may replace this very control from its callback.
    const auto handler =
        callback == WebNavigationCallback::blockedNavigation ? parameters_.onBlockedNavigation : parameters_.onExternalLink;
    if (handler) handler(url);
  });
}

void ZotaWebView::onLoadingChanged(const QWebEngineLoadingInfo& info) {
  if (state_->isDisposed()) return;
  // The empty page that readies the cookie store is no load of the content (which is never about:blank).
  if (info.url() == QUrl(QStringLiteral("about:blank"))) {
    if (holder_ && info.status() != QWebEngineLoadingInfo::LoadStartedStatus && !holder_->ready->isOpen()) {
      holder_->ready->open();
    }
    return;
  }
  if (importState_ != ImportState::done) return;
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      state_->loadStarted();
      return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      // The engine's aborted load (a navigation it dropped, a download): never an error, but over.
      state_->loadAborted();
      return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
      state_->loadError(true, false);
      captureBrowserCookies(info.url());
      return;
    case QWebEngineLoadingInfo::LoadSucceededStatus: {
      QPointer<ZotaWebView> self(this);
      const QUrl url = info.url();
      state_->loadStopped();
      // onPageFinished may have replaced this control.
      if (self) captureBrowserCookies(url);
      return;
    }
  }
}

QCoro::Task<void> ZotaWebView::captureBrowserCookies(QUrl url) {
  if (!parameters_.onCookiesCaptured || !mirror_ || url.isEmpty()) co_return;
  const QString text = url.toString(QUrl::FullyEncoded);
  if (!isAllowedNavigation(rules(), text)) co_return;
  const QList<WebCookie> cookies = browserCookiesForUrl(mirror_->cookies(), url);
  if (cookies.isEmpty()) co_return;
  const auto callback = parameters_.onCookiesCaptured;
  QCoro::Task<void> handed = callback(cookies);
  co_await std::move(handed);
}

void ZotaWebView::onDownload(QWebEngineDownloadRequest* download) {
  if (state_->isDisposed() || !holder_ || download->page() != holder_->page()) return;
  // The base profile has cancelled it already; the screen decides what to fetch.
  download->cancel();
  if (!parameters_.onDownloadRequested) return;
  const QString url = download->url().toString(QUrl::FullyEncoded);
  if (!isAllowedNavigation(rules(), url)) return;
  const QString name = download->suggestedFileName();
  const QString mime = download->mimeType();
  handOverDownload(url, name.isEmpty() ? std::nullopt : std::optional<QString>(name),
                   mime.isEmpty() ? std::nullopt : std::optional<QString>(mime));
}

QCoro::Task<void> ZotaWebView::handOverDownload(QString url, std::optional<QString> fileName,
                                                std::optional<QString> mimeType) {
  state_->downloadStarted();
  const auto callback = parameters_.onDownloadRequested;
  if (!callback) co_return;
  QCoro::Task<void> handed = callback(std::move(url), std::move(fileName), std::move(mimeType));
  co_await std::move(handed);
}

QCoro::Task<Json> ZotaWebView::evaluate(QString script, PageScriptWorld world) {
  if (!holder_) co_return Json();
  struct Outcome {
    detail::AsyncLatch latch;
    QVariant value;
  };
  auto outcome = std::make_shared<Outcome>();
  const std::weak_ptr<int> alive = holder_->aliveToken();
  const quint32 worldId = world == PageScriptWorld::main ? quint32(QWebEngineScript::MainWorld)
                                                         : quint32(QWebEngineScript::ApplicationWorld);
  holder_->page()->runJavaScript(wrappedScript(script), worldId, [outcome](const QVariant& value) {
    outcome->value = value;
    outcome->latch.open();
  });
  co_await outcome->latch.wait();
  if (alive.expired()) throw StateError(QStringLiteral("Web view disposed"));
  Json value = jsonFromScriptValue(outcome->value);
  if (value.is_object() && value.size() == 1 && value.contains(kScriptErrorKey) && value[kScriptErrorKey].is_string()) {
    throw FormatError(qStringOf(value[kScriptErrorKey].get<std::string>()));
  }
  co_return value;
}

QCoro::Task<void> ZotaWebView::clearBrowserSiteData() {
  if (!holder_ || !profile_) co_return;
  profile_->clearHttpCache();
  QCoro::Task<void> deleting = deleteBrowserCookies();
  co_await std::move(deleting);
}

QCoro::Task<void> ZotaWebView::deleteBrowserCookies() {
  if (!profile_ || !parameters_.policy) co_return;
  QWebEngineCookieStore* store = profile_->cookieStore();
  for (const WebCookie& cookie : parameters_.policy->cookies) {
    store->deleteCookie(browserCookieFor(cookie), browserCookieUrl(cookie));
  }
}

QWebEngineView* ZotaWebView::webView() const { return holder_ ? holder_->view() : nullptr; }
WebEnginePage* ZotaWebView::page() const { return holder_ ? holder_->page() : nullptr; }

QString ZotaWebView::webViewKey() const {
  const size_t contentHash = qHashMulti(0, parameters_.content.isHtml, parameters_.content.text);
  return QStringLiteral("desktop-in-app-browser-%1-%2")
      .arg(QString::number(contentHash, 16),
           QString::number(reinterpret_cast<quintptr>(parameters_.policy.get()), 16));
}

IconNotice* ZotaWebView::failureView() const {
  for (QWidget* candidate : {overlayFailure_, areaFailure_}) {
    if (candidate && candidate->isVisible()) return candidate->findChild<IconNotice*>();
  }
  return nullptr;
}

QString ZotaWebView::failureText() const {
  IconNotice* view = failureView();
  return view && view->messageText() ? view->messageText()->sourceText() : QString();
}

QWidget* ZotaWebView::makeFailureView(const QString& message) {
  auto* surface = new QWidget(this);
  surface->setObjectName(QStringLiteral("zota-web-view-failure"));
  surface->setAutoFillBackground(true);
  QPalette palette = surface->palette();
  palette.setColor(QPalette::Window, appThemeTokensOf(this).background);
  surface->setPalette(palette);
  auto* button = new QPushButton;
  button->setObjectName(QStringLiteral("zota-web-view-reload"));
  button->setProperty("zotaButton", QStringLiteral("tonal"));
  button->setText(translateAppText(this, QStringLiteral("重新加载")));
  button->setIcon(lucideIcon(lucide::refresh, appThemeTokensOf(this).textPrimary));
  button->setEnabled(bool(parameters_.onReload));
  QPointer<ZotaWebView> self(this);
  connect(button, &QPushButton::clicked, this, [self] {
    if (!self) return;
    if (const auto callback = self->parameters_.onReload) callback();
  });
  auto* notice = new StatusMessageView(parameters_.failureTitle, message, button, surface);
  auto* layout = new QVBoxLayout(surface);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->addStretch(1);
  layout->addWidget(notice);
  layout->addStretch(1);
  return surface;
}

void ZotaWebView::rebuild() {
  // The failure views are made anew with the texts and reload callback of now. Later, not now: this may
  // run inside the click of their own button.
  for (QWidget** failure : {&areaFailure_, &overlayFailure_}) {
    if (!*failure) continue;
    (*failure)->hide();
    (*failure)->deleteLater();
    *failure = nullptr;
  }
  if (invalid_) {
    const QString message = invalidReason_ == u"initial_url" ? QStringLiteral("页面地址无法加载。")
                                                              : QStringLiteral("页面内容无法加载。");
    areaFailure_ = makeFailureView(message);
  } else if (importState_ == ImportState::failed) {
    areaFailure_ = makeFailureView(parameters_.failureMessage);
  } else if (state_->failed()) {
    overlayFailure_ = makeFailureView(parameters_.failureMessage);
  }
  const bool valid = !invalid_;
  areaSpinner_->setVisible(valid && importState_ == ImportState::pending);
  const bool progress = valid && importState_ == ImportState::done && parameters_.showsProgress &&
                        state_->loading() && !state_->failed();
  progressSpinner_->setVisible(progress && !state_->loadedOnce());
  progressLine_->setVisible(progress && state_->loadedOnce());
  if (holder_) holder_->setVisible(valid && importState_ == ImportState::done);
  placeChildren();
  if (areaFailure_) areaFailure_->show();
  if (overlayFailure_) overlayFailure_->show();
}

void ZotaWebView::placeChildren() {
  const QRect area = rect();
  if (holder_) holder_->setGeometry(area);
  areaSpinner_->setGeometry(area);
  if (areaFailure_) areaFailure_->setGeometry(area);
  progressSpinner_->setGeometry(area);
  progressLine_->setGeometry(0, 0, area.width(), progressLine_->barHeight());
  if (overlayFailure_) overlayFailure_->setGeometry(area);
  // Bottom to top: the page area, the progress, the failure view.
  if (holder_) holder_->lower();
  areaSpinner_->raise();
  if (areaFailure_) areaFailure_->raise();
  progressSpinner_->raise();
  progressLine_->raise();
  if (overlayFailure_) overlayFailure_->raise();
}

void ZotaWebView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChildren();
}

void ZotaWebView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  placeChildren();
}

void ZotaWebView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::StyleChange ||
      event->type() == QEvent::PaletteChange) {
    if (areaFailure_ || overlayFailure_) rebuild();
  }
}

}  // namespace zota

#include "zota_web_view.moc"

#include "moc_zota_web_view.cpp"
