// The portal and MIS pages in the real engine against the fake SSO, portal and MIS over HTTPS on loopback:
// signed on without a login form, re-signed on twice after a drift and then left alone until "刷新", the
// layout script switched off and on, the renewed cookies back in the school web session, a link to the MIS
// opened as a page of its own, and the failure without a session.
#include "app/schoolweb/screens/official_web_page.h"

#include "app/accounts/school_web/school_web_test_support.h"
#include "app/schoolweb/screens/school_sign_on_test_support.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/ui/kit/school_page_failure_view.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/theme/app_theme.h"

#include "testing/school_session_fixture.h"
#include "testing/web_page_load.h"

#include <QDir>
#include <QSignalSpy>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::SchoolCampus;
using testing::waitUntil;

class OfficialWebPageWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SchoolSessionController::Services services;
    services.schoolWeb = std::make_unique<SchoolWebSession>(campus.options());
    controller = std::make_unique<testing::TestSessionController>(std::move(services));
    controller->setLoginRecord(testing::kSchoolUser, std::make_shared<const MoodleLoginResult>(),
                               testing::kSchoolPassword);
    campus.portalFake.setLinks(campus.misBase() + QStringLiteral("/mis/usr/index.do"), QString());
  }
  void TearDown() override { applyApplicationTheme(lightThemeData()); }

  SchoolSignOnSettings signOn() const { return testing::campusSignOnSettings(campus); }

  OfficialWebPage* open(const QString& url, OfficialWebPresentation presentation, bool withSession = true,
                        int width = 1000) {
    navigator = std::make_unique<Navigator>();
    navigator->resize(width, 720);
    navigator->pushPage(new QWidget, QStringLiteral("home"));
    OfficialWebPage::Options options;
    options.title = QStringLiteral("统一门户");
    options.url = url;
    if (withSession) options.session = controller.get();
    options.presentation = presentation;
    options.signOn = signOn();
    options.extraAuthorities = QList<QSslCertificate>{testing::TestCertificateAuthority::shared().certificate()};
    auto* page = new OfficialWebPage(std::move(options));
    navigator->pushPage(page, QStringLiteral("official"));
    navigator->show();
    return page;
  }

  static bool loaded(OfficialWebPage* page, int generation) {
    return waitUntil(
        [&] {
          ZotaWebView* view = page->webView();
          return page->state().pageGeneration == generation && view && view->state().loadedOnce() &&
                 !view->state().loading() && !page->isSetupPending();
        },
        std::chrono::seconds(30));
  }

  // Into <build>/screenshots, "official-" + name.
  void shoot(const QString& name) {
    testing::runEventsFor(800);
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(navigator->grab().save(QDir(shots).filePath(QStringLiteral("official-") + name + QStringLiteral(".png"))));
  }

  static QString pageText(ZotaWebView* view) {
    QString text;
    bool done = false;
    view->webView()->page()->toPlainText([&](const QString& value) {
      text = value;
      done = true;
    });
    waitUntil([&] { return done; });
    return text;
  }

  SchoolCampus campus{SchoolCampus::Hosts::loopback};
  std::unique_ptr<testing::TestSessionController> controller;
  std::unique_ptr<Navigator> navigator;
};

TEST_F(OfficialWebPageWebTest, ThePortalReSignsOnTwiceAfterADriftThenWaitsForRefresh) {
  OfficialWebPage* page = open(campus.portalBase(), OfficialWebPresentation::portalLayout);
  QSignalSpy layouts(page, &OfficialWebPage::portalLayoutApplied);
  ASSERT_TRUE(loaded(page, 1));
  EXPECT_TRUE(pageText(page->webView()).contains(QStringLiteral("ZOTA Portal")));
  ASSERT_TRUE(waitUntil([&] { return layouts.count() >= 1; }));
  EXPECT_TRUE(layouts.last().at(0).toBool());
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    ASSERT_TRUE(waitUntil([&] { return !layouts.isEmpty(); }));
    shoot(QStringLiteral("portal-layout-1000-%1").arg(dark ? "dark" : "light"));
  }
  applyApplicationTheme(lightThemeData());

  page->toggleMobileLayout();
  ASSERT_TRUE(waitUntil([&] { return !layouts.isEmpty() && !layouts.last().at(0).toBool(); }));
  page->toggleMobileLayout();
  ASSERT_TRUE(waitUntil([&] { return layouts.last().at(0).toBool(); }));

  // The renewed cookie of the page reached the school web session's jar.
  ASSERT_TRUE(waitUntil([&] {
    for (const WebCookie& cookie : controller->schoolWebSession().cookies()) {
      if (cookie.name == QStringLiteral("portal_route")) return true;
    }
    return false;
  }));

  for (int drift = 1; drift <= 2; ++drift) {
    campus.portalFake.expireSessions();
    page->webPageController()->reload();
    ASSERT_TRUE(loaded(page, 1 + drift)) << "drift " << drift;
    EXPECT_EQ(page->state().resignOnCount, drift);
    EXPECT_TRUE(pageText(page->webView()).contains(QStringLiteral("ZOTA Portal")));
  }
  // A third drift is left alone: no new setup until "刷新".
  campus.portalFake.expireSessions();
  page->webPageController()->reload();
  QTest::qWait(1500);
  EXPECT_EQ(page->state().pageGeneration, 3);
  EXPECT_EQ(page->state().resignOnCount, 2);

  page->refreshOfficialPage();
  ASSERT_TRUE(loaded(page, 4));
  EXPECT_EQ(page->state().resignOnCount, 0);
}

// Every portal session serves one page and then drifts to the sign-on: the page signs on again twice,
// then says it gave up and waits for "刷新", which starts over.
TEST_F(OfficialWebPageWebTest, APortalThatKeepsDriftingSaysItGaveUpAndWaitsForRefresh) {
  campus.portalFake.setSessionsLastOneLoad(true);
  OfficialWebPage* page = open(campus.portalBase(), OfficialWebPresentation::portalLayout);
  const auto gaveUp = [&] {
    auto* failure = page->findChild<QWidget*>(QStringLiteral("official-page-failure"));
    return failure && failure->isVisible() && page->state().resignOnCount == 2;
  };
  ASSERT_TRUE(waitUntil(gaveUp, std::chrono::seconds(40)));
  const int generation = page->state().pageGeneration;
  EXPECT_EQ(generation, 3);
  QStringList texts;
  for (QLabel* label : page->findChild<QWidget*>(QStringLiteral("official-page-failure"))->findChildren<QLabel*>()) {
    if (label->isVisible()) texts << label->text();
  }
  EXPECT_TRUE(texts.contains(QStringLiteral("学校页面加载失败"))) << texts.join(u'/').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("请检查网络后重新建立登录会话。"))) << texts.join(u'/').toStdString();
  shoot(QStringLiteral("portal-gave-up-1000-light"));
  // Nothing more happens by itself.
  testing::runEventsFor(1500);
  EXPECT_EQ(page->state().pageGeneration, generation);

  auto* refresh = page->findChild<QWidget*>(QStringLiteral("official-page-refresh"));
  ASSERT_TRUE(refresh);
  QTest::mouseClick(refresh, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page->state().pageGeneration > generation && !gaveUp(); }));
  ASSERT_TRUE(waitUntil([&] { return gaveUp() && page->state().pageGeneration == generation + 3; }, std::chrono::seconds(40)));
}

TEST_F(OfficialWebPageWebTest, AMisLinkOnThePortalOpensAPageOfItsOwn) {
  QWidget* opened = nullptr;
  std::function<void()> closeChild;
  OfficialWebPage* page = open(campus.portalBase(), OfficialWebPresentation::portalLayout);
  ASSERT_TRUE(loaded(page, 1));
  // The link leaves the portal's origin: the view refuses it and the page routes it.
  page->handleOfficialPageLink(campus.misBase() + QStringLiteral("/mis/usr/index.do"), 1);
  ASSERT_TRUE(waitUntil([&] { return navigator->currentRoute() && navigator->currentRoute()->content() != page; }));
  opened = navigator->currentRoute()->content();
  auto* mis = qobject_cast<OfficialWebPage*>(opened);
  ASSERT_NE(mis, nullptr);
  EXPECT_TRUE(page->state().childPageOpen);
  EXPECT_EQ(mis->layoutSwitch(), nullptr);
  ASSERT_TRUE(loaded(mis, 1));
  EXPECT_TRUE(mis->setup()->url.endsWith(QStringLiteral("/mis/usr/index.do")));
  // Links of the portal wait while the child is on top, and stale ones are never taken.
  page->handleOfficialPageLink(campus.misBase() + QStringLiteral("/mis/usr/index.do"), 1);
  navigator->maybePop();
  ASSERT_TRUE(waitUntil([&] { return !page->state().childPageOpen; }));
  page->handleOfficialPageLink(campus.misBase() + QStringLiteral("/mis/usr/index.do"), 0);
  QTest::qWait(200);
  EXPECT_EQ(navigator->currentRoute()->content(), page);
}

TEST_F(OfficialWebPageWebTest, TheMisBackButtonStepsBackInsideThePageBeforeItClosesIt) {
  OfficialWebPage* page = open(campus.misBase() + QStringLiteral("/mis/usr/index.do"), OfficialWebPresentation::original);
  ASSERT_TRUE(loaded(page, 1));
  QPointer<QWebEnginePage> web = page->webView()->webView()->page();
  web->runJavaScript(QStringLiteral("document.querySelector('a[href$=\"timetable_min.do\"]').click()"));
  ASSERT_TRUE(waitUntil([&] { return web->url().path().endsWith(u"timetable_min.do") && !page->webView()->state().loading(); },
                        std::chrono::seconds(20)));
  auto* back = page->findChild<QWidget*>(QStringLiteral("official-page-back"));
  ASSERT_TRUE(back);
  QTest::mouseClick(back, Qt::LeftButton);
  // The first back is a step inside the page: the page stays.
  ASSERT_TRUE(waitUntil([&] { return !web || web->url().path() == u"/mis/usr/index.do"; }, std::chrono::seconds(20)));
  ASSERT_TRUE(web);
  ASSERT_EQ(navigator->currentRoute()->content(), page);
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return navigator->currentRoute()->content() != page; }));
}

TEST_F(OfficialWebPageWebTest, PicturesOfThePortalInBothLayoutsAndOfTheMisAtBothWidths) {
  for (const int width : {1280, 600}) {
    OfficialWebPage* page = open(campus.portalBase(), OfficialWebPresentation::portalLayout, true, width);
    QSignalSpy layouts(page, &OfficialWebPage::portalLayoutApplied);
    ASSERT_TRUE(loaded(page, 1));
    ASSERT_TRUE(waitUntil([&] { return !layouts.isEmpty(); }));
    for (const bool laidOut : {true, false}) {
      if (!laidOut) {
        page->toggleMobileLayout();
        ASSERT_TRUE(waitUntil([&] { return !layouts.last().at(0).toBool(); }));
      }
      for (const bool dark : {false, true}) {
        applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
        shoot(QStringLiteral("portal-%1-%2-%3").arg(laidOut ? "layout" : "original").arg(width).arg(dark ? "dark" : "light"));
      }
      applyApplicationTheme(lightThemeData());
    }
    page->handleOfficialPageLink(campus.misBase() + QStringLiteral("/mis/usr/index.do"), 1);
    ASSERT_TRUE(waitUntil([&] { return navigator->currentRoute()->content() != page; }));
    auto* mis = qobject_cast<OfficialWebPage*>(navigator->currentRoute()->content());
    ASSERT_NE(mis, nullptr);
    ASSERT_TRUE(loaded(mis, 1));
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      shoot(QStringLiteral("mis-%1-%2").arg(width).arg(dark ? "dark" : "light"));
    }
    applyApplicationTheme(lightThemeData());
  }
}

TEST_F(OfficialWebPageWebTest, WithoutASessionThePortalShowsWhyWithARetry) {
  OfficialWebPage* page = open(campus.portalBase(), OfficialWebPresentation::portalLayout, false, 600);
  ASSERT_TRUE(waitUntil([&] { return !page->isSetupPending(); }));
  auto* failure = page->findChild<SchoolPageFailureView*>();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(SchoolPageFailureView::messageFor(page->setupFailure()), QStringLiteral("请先登录后再打开 Portal 或 MIS。"));
  EXPECT_NE(failure->retryButton(), nullptr);
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    shoot(QStringLiteral("portal-no-session-600-%1").arg(dark ? "dark" : "light"));
  }
}

// At creation: the ticket of the current school session when a controller is given, and the preparation
// started in any case; without a controller it fails with the sign-in text.
TEST_F(OfficialWebPageWebTest, ThePageTakesItsTicketAndStartsItsPreparationAtCreation) {
  for (const bool withSession : {true, false}) {
    SCOPED_TRACE(withSession ? "with a session controller" : "without one");
    OfficialWebPage* page = open(campus.portalBase(), OfficialWebPresentation::original, withSession, 600);
    EXPECT_EQ(page->hasSchoolTicket(), withSession);
    EXPECT_EQ(page->state().pageGeneration, 1) << "the preparation starts with the page";
    ASSERT_TRUE(waitUntil([&] { return !page->isSetupPending(); }, std::chrono::seconds(30)));
    EXPECT_EQ(page->setup().has_value(), withSession);
    if (!withSession)
      EXPECT_EQ(SchoolPageFailureView::messageFor(page->setupFailure()), QStringLiteral("请先登录后再打开 Portal 或 MIS。"));
  }
  // A controller without a signed-in school session gives no ticket.
  controller->setLoginRecord(QString(), nullptr, QString());
  OfficialWebPage* page = open(campus.portalBase(), OfficialWebPresentation::original, true, 600);
  EXPECT_FALSE(page->hasSchoolTicket());
}

}  // namespace
}  // namespace zota
