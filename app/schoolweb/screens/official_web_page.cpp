#include "app/schoolweb/screens/official_web_page.h"

#include "app/accounts/school_web/school_web_exception.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/base/build_settings.h"
#include "app/base/errors.h"
#include "app/base/url_origin.h"
#include "app/schoolweb/screens/lernio_web_page.h"
#include "app/schoolweb/screens/school_sign_on_urls.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/school_page_failure_view.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QVBoxLayout>

namespace zota {
namespace {

constexpr char32_t kMonitorIcon = 0xE11D;     // monitor
constexpr char32_t kSmartphoneIcon = 0xE163;  // smartphone

// English label of the portal page, and the source text of its Chinese label.
const std::pair<const char*, const char*> kPortalLabels[] = {
    {"My Application", "我的申请"}, {"My Favorites", "我的收藏"}, {"Announcements", "通知公告"},
    {"My To-do", "我的待办"},       {"My Schedule", "我的课表"},  {"Quick Links", "快捷入口"},
};

std::optional<QString> readResourceText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

QString originText(const QUrl& url) {
  QUrl origin;
  origin.setScheme(url.scheme().toLower());
  origin.setHost(url.host().toLower());
  origin.setPort(effectiveUrlPort(url));
  return origin.toString(QUrl::FullyEncoded);
}

KitIconButton* officialBarIcon(char32_t icon, const QString& tip, std::function<void()> action, QWidget* parent) {
  auto* button = new KitIconButton(icon, 24, tip, parent);
  button->setFixedSize(40, 40);
  button->setAction(std::move(action));
  return button;
}

}  // namespace

WebViewPolicy plainPagePolicy(const QUrl& url) {
  WebViewPolicy policy;
  policy.baseUrl = originText(url);
  policy.allowedOrigins = QStringList{policy.baseUrl};
  if (isSchoolHost(url.host(), effectiveUrlPort(url))) policy.allowedDomains = {schoolWebDomain()};
  policy.useEphemeralSession = true;
  return policy;
}

QString portalLayoutScript(const QString& script, const QString& css, const QUrl& base, bool enabled, bool dark,
                           const AppText& text) {
  // Built by hand: the configuration's keys go in a fixed order, which QJsonObject would sort.
  const auto quoted = [](const QString& value) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
  };
  QStringList labels;
  if (!isEnglishLocale(text)) {
    for (const auto& [english, chinese] : kPortalLabels) {
      labels << quoted(QString::fromUtf8(english)) + QLatin1Char(':') +
                    quoted(translateAppText(text, QString::fromUtf8(chinese)));
    }
  }
  const QString config =
      QStringLiteral("{\"origin\":%1,\"enabled\":%2,\"dark\":%3,\"css\":%4,\"labels\":{%5},\"expand\":%6,"
                     "\"collapse\":%7,\"more\":%8}")
          .arg(quoted(scriptOriginText(base)), enabled ? QStringLiteral("true") : QStringLiteral("false"),
               dark ? QStringLiteral("true") : QStringLiteral("false"), quoted(css), labels.join(QLatin1Char(',')),
               quoted(translateAppText(text, QStringLiteral("展开"))),
               quoted(translateAppText(text, QStringLiteral("收起"))), quoted(translateAppText(text, QStringLiteral("更多"))));
  return script + QLatin1Char('(') + config + QStringLiteral(");");
}

OfficialWebPage::Options officialPortalPage(QPointer<SchoolSessionController> session) {
  OfficialWebPage::Options options;
  options.title = QStringLiteral("统一门户");
  options.url = baseUrlSetting(BuildSetting::portalBaseUrl);
  options.session = std::move(session);
  options.presentation = OfficialWebPresentation::portalLayout;
  return options;
}

OfficialWebPage::Options officialMisPage(QPointer<SchoolSessionController> session) {
  OfficialWebPage::Options options;
  options.title = QStringLiteral("MIS 教务系统");
  options.url = baseUrlSetting(BuildSetting::misBaseUrl);
  options.session = std::move(session);
  return options;
}

OfficialWebPage::Options officialPublicDirectoryPage(QPointer<SchoolSessionController> session) {
  OfficialWebPage::Options options;
  options.title = QStringLiteral("学校公开目录");
  options.url = QStringLiteral("https://www.") + schoolWebDomain() + QStringLiteral("/en/about_us/contact_us.htm");
  options.session = std::move(session);
  return options;
}

OfficialWebPage::Options officialPrivacyPage() {
  OfficialWebPage::Options options;
  options.title = QStringLiteral("隐私政策");
  options.url = privacyPolicyUrl();
  return options;
}

void openOfficialWebPage(QWidget* from, OfficialWebPage::Options options) {
  Navigator* navigator = Navigator::of(from);
  if (!navigator) return;
  navigator->push(new Route(RouteKind::page, {}, new OfficialWebPage(std::move(options))));
}

OfficialWebPage::OfficialWebPage(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("official-web-page"));
  setAttribute(Qt::WA_StyledBackground);
  if (options_.session) {
    if (std::optional<SchoolSessionTicket> ticket = options_.session->currentSchoolSession()) {
      ticket_ = std::make_shared<const SchoolSessionTicket>(std::move(*ticket));
    }
  }
  QPointer<OfficialWebPage> self(this);
  auto* back = officialBarIcon(lucide::back, QStringLiteral("返回"), [self] {
    if (!self) return;
    if (self->controller_->goBack()) return;
    if (Route* route = Route::of(self)) route->close();
  }, this);
  back->setObjectName(QStringLiteral("official-page-back"));
  QList<QWidget*> actions;
  if (options_.presentation == OfficialWebPresentation::portalLayout) {
    layoutSwitch_ = officialBarIcon(kMonitorIcon, QStringLiteral("查看原版"), [self] {
      if (self) self->toggleMobileLayout();
    }, this);
    layoutSwitch_->setObjectName(QStringLiteral("official-page-layout-switch"));
    actions << layoutSwitch_;
  }
  auto* refresh = officialBarIcon(lucide::refresh, QStringLiteral("刷新"), [self] {
    if (self) self->refreshOfficialPage();
  }, this);
  refresh->setObjectName(QStringLiteral("official-page-refresh"));
  actions << refresh;

  ZotaAppBarOptions bar;
  bar.title = options_.title;
  bar.leading = back;
  bar.actions = actions;
  bar.foreground = tone::of(&AppThemeTokens::textPrimary);
  bar.background = tone::of(&AppThemeTokens::background);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new ZotaAppBar(std::move(bar), this));
  updateLayoutSwitch();
  runSetup();
}

OfficialWebPage::~OfficialWebPage() { *alive_ = false; }

std::optional<OfficialWebTarget> OfficialWebPage::pageTarget() const {
  try {
    return officialWebTargetOf(parseAllowedPortalUrl(options_.url, signOn().origins), signOn().origins);
  } catch (const Error&) {
    return std::nullopt;
  }
}

bool OfficialWebPage::isShownOnTop() const {
  const Route* route = Route::of(this);
  return !route || route->isCurrent();
}

bool OfficialWebPage::ticketCurrent() const {
  return ticket_ && options_.session && options_.session->isSchoolSessionCurrent(*ticket_);
}

QCoro::Task<OfficialPageSetup> OfficialWebPage::prepareOfficialPage() {
  QUrl url = parseAllowedPortalUrl(options_.url, signOn().origins);
  const std::optional<OfficialWebTarget> target = officialWebTargetOf(url, signOn().origins);
  if (!target) co_return OfficialPageSetup{url.toString(), std::make_shared<const WebViewPolicy>(plainPagePolicy(url)), std::nullopt};
  QPointer<SchoolSessionController> session = options_.session;
  if (!session) throw FormatError(QStringLiteral("请先登录后再打开 Portal 或 MIS。"));
  QCoro::Task<WebViewPolicy> opening = session->openSchoolWebPage(*target);
  const WebViewPolicy policy = co_await std::move(opening);
  url = resolveSchoolPageUrl(*target, url, signOn());
  co_return OfficialPageSetup{url.toString(), std::make_shared<const WebViewPolicy>(policy), target};
}

QCoro::Task<void> OfficialWebPage::runSetup() {
  const std::shared_ptr<bool> alive = alive_;
  setupPending_ = true;
  setupFailure_ = nullptr;
  gaveUp_ = false;
  ++state_.pageGeneration;
  const int generation = state_.pageGeneration;
  render();
  std::optional<OfficialPageSetup> setup;
  std::exception_ptr failure;
  try {
    QCoro::Task<OfficialPageSetup> preparing = prepareOfficialPage();
    OfficialPageSetup prepared = co_await std::move(preparing);
    setup = std::move(prepared);
  } catch (const FormatError& error) {
    // The page's own rules speak to the user ("请先登录后再打开 Portal 或 MIS。"); the failure view shows the
    // texts of the school web errors and keeps a generic one for format errors.
    failure = std::make_exception_ptr(SchoolWebException(error.text()));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive || generation != state_.pageGeneration) co_return;
  setupPending_ = false;
  setupFailure_ = failure;
  setup_ = std::move(setup);
  render();
}

QCoro::Task<void> OfficialWebPage::reloadOfficialPage(bool resignOn) {
  const std::shared_ptr<bool> alive = alive_;
  if (resignOn) {
    const std::optional<OfficialWebTarget> target = pageTarget();
    if (target && options_.session) {
      QCoro::Task<void> dropping = options_.session->dropSchoolPageSession(*target);
      co_await std::move(dropping);
      if (!*alive || !ticketCurrent()) co_return;
    }
  }
  if (!*alive) co_return;
  QCoro::Task<void> running = runSetup();
  co_await std::move(running);
}

QCoro::Task<void> OfficialWebPage::refreshOfficialPage() {
  state_.resignOnCount = 0;
  QCoro::Task<void> reloading = reloadOfficialPage(false);
  co_await std::move(reloading);
}

void OfficialWebPage::handleOfficialPageLink(const QString& url, int generation) {
  if (generation != state_.pageGeneration) return;
  if (state_.childPageOpen || !isShownOnTop() || !ticketCurrent() || !options_.session) return;
  const OfficialLinkRoute route = officialLinkRouteOf(url, pageTarget(), signOn());
  if (route.kind == OfficialLinkRoute::Kind::childPage || route.kind == OfficialLinkRoute::Kind::lernioChildPage) {
    QWidget* child = nullptr;
    if (route.kind == OfficialLinkRoute::Kind::lernioChildPage) {
      LernioWebPage::Options lernio;
      lernio.session = options_.session;
      lernio.title = QStringLiteral("Lernio");
      lernio.path = route.url.toString();
      lernio.extraAuthorities = options_.extraAuthorities;
      child = new LernioWebPage(std::move(lernio));
    } else {
      Options page;
      page.title = route.target == OfficialWebTarget::mis ? QStringLiteral("MIS") : QStringLiteral("统一门户");
      page.url = route.url.toString();
      page.session = options_.session;
      page.extraAuthorities = options_.extraAuthorities;
      page.pushChild = options_.pushChild;
      page.signOn = options_.signOn;
      child = new OfficialWebPage(std::move(page));
    }
    state_.childPageOpen = true;
    QPointer<OfficialWebPage> self(this);
    const auto closed = [self] {
      if (self) self->state_.childPageOpen = false;
    };
    if (options_.pushChild) {
      options_.pushChild(child, closed);
    } else if (Navigator* navigator = Navigator::of(this)) {
      Route* route = navigator->push(new Route(RouteKind::page, {}, child));
      route->onCompleted(this, [closed](const QVariant&) { closed(); });
    } else {
      delete child;
      state_.childPageOpen = false;
    }
    return;
  }
  if (route.kind == OfficialLinkRoute::Kind::resignOn) {
    resignOnAfterRedirect(url);
    return;
  }
  showToast(this, QStringLiteral("该链接暂不支持在应用内打开。"), ZotaToastKind::warning);
}

QCoro::Task<void> OfficialWebPage::resignOnAfterRedirect(QString url) {
  const std::optional<OfficialWebTarget> target = pageTarget();
  if (!isShownOnTop() || state_.childPageOpen || !ticketCurrent() || !target || !isSignOnUrlFor(url, *target, signOn()) ||
      state_.resigningOn) {
    co_return;
  }
  if (state_.resignOnCount >= 2) {
    // Until the next "刷新". A page that has shown nothing yet says it gave up rather than stay blank.
    if (view_ && !view_->state().loadedOnce()) {
      setupFailure_ = std::make_exception_ptr(SchoolWebException(QStringLiteral("请检查网络后重新建立登录会话。")));
      gaveUp_ = true;
      render();
    }
    co_return;
  }
  const std::shared_ptr<bool> alive = alive_;
  state_.resigningOn = true;
  ++state_.resignOnCount;
  try {
    QCoro::Task<void> reloading = reloadOfficialPage(true);
    co_await std::move(reloading);
  } catch (...) {
  }
  if (*alive) state_.resigningOn = false;
}

void OfficialWebPage::toggleMobileLayout() {
  state_.mobileLayoutEnabled = !state_.mobileLayoutEnabled;
  updateLayoutSwitch();
  applyPortalLayout();
}

void OfficialWebPage::updateLayoutSwitch() {
  if (!layoutSwitch_) return;
  // The label names what a press does: the page as served while the layout is on.
  layoutSwitch_->setCodePoint(state_.mobileLayoutEnabled ? kMonitorIcon : kSmartphoneIcon);
  layoutSwitch_->setToolTip(translateAppText(this, state_.mobileLayoutEnabled ? QStringLiteral("查看原版")
                                                                              : QStringLiteral("手机排版")));
}

QCoro::Task<void> OfficialWebPage::applyPortalLayout() {
  if (options_.presentation != OfficialWebPresentation::portalLayout || !setup_) co_return;
  const int generation = state_.pageGeneration;
  if (!layoutAssets_) {
    const std::optional<QString> script = readResourceText(QStringLiteral(":/zota/assets/portal/layout.js"));
    const std::optional<QString> css = readResourceText(QStringLiteral(":/zota/assets/portal/layout.css"));
    layoutAssets_ = script && css ? std::optional<std::pair<QString, QString>>({*script, *css}) : std::nullopt;
  }
  if (!*layoutAssets_) co_return;
  const bool enabled = state_.mobileLayoutEnabled;
  const QString script = portalLayoutScript((*layoutAssets_)->first, (*layoutAssets_)->second, QUrl(setup_->url), enabled,
                                            appBrightnessOf(this) == AppBrightness::dark, appTextOf(this));
  const std::shared_ptr<bool> alive = alive_;
  try {
    QCoro::Task<Json> running = evaluatePageScript(controller_, script);
    co_await std::move(running);
  } catch (...) {
    co_return;  // the page stays as served
  }
  if (*alive && generation == state_.pageGeneration) emit portalLayoutApplied(enabled);
}

void OfficialWebPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::StyleChange ||
      event->type() == QEvent::PaletteChange) {
    updateLayoutSwitch();
    if (options_.presentation == OfficialWebPresentation::portalLayout && view_) applyPortalLayout();
  }
}

void OfficialWebPage::setBody(QWidget* body) {
  if (body_) body_->deleteLater();
  body_ = body;
  view_ = qobject_cast<ZotaWebView*>(body);
  static_cast<QVBoxLayout*>(layout())->addWidget(body, 1);
}

void OfficialWebPage::render() {
  if (setupPending_) {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(new CenteredSpinner(box));
    auto* text = new ToneText(QStringLiteral("正在加载学校页面"), 14, 400, tone::of(&AppThemeTokens::textSecondary), box);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addStretch(1);
    box->setObjectName(QStringLiteral("official-page-loading"));
    setBody(box);
    return;
  }
  if (setupFailure_ || !setup_) {
    auto* failure = new SchoolPageFailureView(setupFailure_, this);
    failure->setObjectName(QStringLiteral("official-page-failure"));
    // After giving up on the sign-on redirects, the retry is the user's "刷新".
    connect(failure, &SchoolPageFailureView::retryRequested, this, [this] {
      if (gaveUp_) refreshOfficialPage();
      else reloadOfficialPage();
    });
    setBody(failure);
    return;
  }
  const int generation = state_.pageGeneration;
  const std::optional<OfficialWebTarget> target = setup_->target;
  QPointer<OfficialWebPage> self(this);
  ZotaWebViewParameters view;
  view.content = WebViewContent{setup_->url, false};
  view.policy = setup_->policy;
  // Every presentation: back steps through the page's own history before it closes the page.
  view.controller = controller_;
  if (options_.presentation == OfficialWebPresentation::portalLayout) {
    view.onPageFinished = [self] {
      if (self) self->applyPortalLayout();
    };
  }
  if (target) {
    view.onCookiesCaptured = [self, target](QList<WebCookie> cookies) -> QCoro::Task<void> {
      if (!self || !self->options_.session) return []() -> QCoro::Task<void> { co_return; }();
      return self->options_.session->storeWebViewCookies(std::move(cookies), *target);
    };
  }
  view.onReload = [self] {
    if (self) self->reloadOfficialPage();
  };
  view.onBlockedNavigation = [self, generation](QString url) {
    if (self) self->handleOfficialPageLink(url, generation);
  };
  view.failureTitle = QStringLiteral("学校页面加载失败");
  view.failureMessage = QStringLiteral("请检查网络后重新建立登录会话。");
  view.allowExternalHttpsNavigation = false;
  view.allowScriptedWindowNavigation = target == OfficialWebTarget::portal;
  view.showsProgress = true;
  view.extraAuthorities = options_.extraAuthorities;
  auto* web = new ZotaWebView(std::move(view), this);
  web->setObjectName(QStringLiteral("official-page-web-view"));
  setBody(web);
}

}  // namespace zota

#include "moc_official_web_page.cpp"
