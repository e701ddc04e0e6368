// OfficialWebPage: a school web page inside the app — the portal, the MIS or another allowed page of the
// university. The portal and the MIS open signed on with the school web session, never with a login form:
// a page that drifts to the single sign-on is signed on again by itself, at most twice per "刷新"; a link
// to the other system or to the course platform opens a page of its own on top. The portal can run the
// app's mobile layout script, switched off ("查看原版") and on ("手机排版") from the bar.
//
// The page belongs to the school session it was opened in: its link events and re-sign-ons act only while
// that session is current. UI thread only.
#pragma once

#include "app/base/url_rules.h"
#include "app/schoolweb/screens/school_sign_on_urls.h"
#include "app/net/web_cookie.h"
#include "app/schoolweb/webview/web_page_controller.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QSslCertificate>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

class AppText;
class KitIconButton;
class SchoolSessionController;
class ZotaWebView;
struct SchoolSessionTicket;

enum class OfficialWebPresentation { portalLayout, original };

struct OfficialPageSetup {
  QString url;
  std::shared_ptr<const WebViewPolicy> policy;
  std::optional<OfficialWebTarget> target;
};

struct OfficialWebPageState {
  int pageGeneration = 0;
  int resignOnCount = 0;
  bool resigningOn = false;
  bool mobileLayoutEnabled = true;
  bool childPageOpen = false;
};

// The page of a URL outside the school systems: its own origin, the school's domain when it lies on it.
WebViewPolicy plainPagePolicy(const QUrl& url);

// The layout script's call: layout.js, "(", the configuration object, ");".
QString portalLayoutScript(const QString& script, const QString& css, const QUrl& base, bool enabled, bool dark,
                           const AppText& text);

class OfficialWebPage : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString title;
    QString url;
    QPointer<SchoolSessionController> session;
    OfficialWebPresentation presentation = OfficialWebPresentation::original;
    std::optional<QList<QSslCertificate>> extraAuthorities;  // empty: the build's
    // The school's addresses; none: the build's.
    std::optional<SchoolSignOnSettings> signOn;
    // Puts a page opened from a link on top and calls `closed` when it goes; default: the navigator.
    std::function<void(QWidget* page, std::function<void()> closed)> pushChild;
  };

  explicit OfficialWebPage(Options options, QWidget* parent = nullptr);
  ~OfficialWebPage() override;

  const OfficialWebPageState& state() const { return state_; }
  // The school session the page was opened in: taken at creation, none without a controller or a session.
  bool hasSchoolTicket() const { return bool(ticket_); }
  bool isSetupPending() const { return setupPending_; }
  std::exception_ptr setupFailure() const { return setupFailure_; }
  const std::optional<OfficialPageSetup>& setup() const { return setup_; }
  ZotaWebView* webView() const { return view_; }
  KitIconButton* layoutSwitch() const { return layoutSwitch_; }
  const std::shared_ptr<WebPageController>& webPageController() const { return controller_; }

  // A new page setup (signing on afresh with `resignOn`); completes once the setup ended.
  QCoro::Task<void> reloadOfficialPage(bool resignOn = false);
  // "刷新": the re-sign-on count starts again.
  QCoro::Task<void> refreshOfficialPage();
  // A navigation the web view refused, from the web view of `generation`.
  void handleOfficialPageLink(const QString& url, int generation);
  QCoro::Task<void> resignOnAfterRedirect(QString url);
  // Flips the layout and applies it.
  void toggleMobileLayout();
  QCoro::Task<void> applyPortalLayout();

 signals:
  // Each run of the layout script, with the "enabled" it was given (tests).
  void portalLayoutApplied(bool enabled);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QCoro::Task<OfficialPageSetup> prepareOfficialPage();
  const SchoolSignOnSettings& signOn() const { return options_.signOn ? *options_.signOn : buildSchoolSignOnSettings(); }
  // The target of the page's own URL, none for a page outside the school systems or a refused URL.
  std::optional<OfficialWebTarget> pageTarget() const;
  QCoro::Task<void> runSetup();
  bool isShownOnTop() const;
  bool ticketCurrent() const;
  void render();
  void setBody(QWidget* body);
  void updateLayoutSwitch();

  Options options_;
  OfficialWebPageState state_;
  std::shared_ptr<const SchoolSessionTicket> ticket_;
  std::shared_ptr<WebPageController> controller_ = std::make_shared<WebPageController>();
  bool setupPending_ = false;
  std::exception_ptr setupFailure_;
  bool gaveUp_ = false;  // the failure shown is the end of the automatic re-sign-ons
  std::optional<OfficialPageSetup> setup_;
  // Loaded once per page; a failed load stays failed.
  std::optional<std::optional<std::pair<QString, QString>>> layoutAssets_;
  QWidget* body_ = nullptr;
  ZotaWebView* view_ = nullptr;
  KitIconButton* layoutSwitch_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The pages the home tiles and the login page open.
OfficialWebPage::Options officialPortalPage(QPointer<SchoolSessionController> session);
OfficialWebPage::Options officialMisPage(QPointer<SchoolSessionController> session);
// The university's contact page on its main web host.
OfficialWebPage::Options officialPublicDirectoryPage(QPointer<SchoolSessionController> session);
OfficialWebPage::Options officialPrivacyPage();

// Pushes the page as a page of the navigator above `from`; nothing without one.
void openOfficialWebPage(QWidget* from, OfficialWebPage::Options options);

}  // namespace zota
