// The campus wall in the real engine against the fake wall over HTTPS on loopback: signed in through the
// wall's own cookie, an outside link asked about and handed to the opener, "清除" that really signs the
// wall out, a wall that cannot be reached, and pictures light and dark, wide and narrow.
#include "app/schoolweb/screens/pelkan_wall_page.h"

#include "app/schoolweb/webview/zota_web_view.h"
#include "app/ui/kit/menu_action_item.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/notices/toast.h"
#include "app/ui/navigation/route.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/webengine/web_engine_page.h"

#include "testing/campus/fake_pelkan_wall.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/web_page_load.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::FakeHttpsServer;
using testing::campus::FakePelkanWall;

bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    testing::runEventsFor(20);
  }
  return true;
}

FakeHttpsServer::Options wallSiteOptions() {
  FakeHttpsServer::Options options;
  options.dnsNames = {QStringLiteral("pelkan.localhost"), QStringLiteral("m.pelkan.localhost")};
  return options;
}

class PelkanWallWebTest : public ::testing::Test {
 protected:
  void TearDown() override { applyApplicationTheme(lightThemeData()); }

  QString baseUrl() const { return QStringLiteral("https://pelkan.localhost:%1").arg(site.port()); }

  // The wall on a navigator in a window, as the home tile pushes it.
  PelkanWallPage* open(int width = 1000) {
    navigator = std::make_unique<Navigator>();
    navigator->resize(width, 720);
    navigator->pushPage(new QWidget, QStringLiteral("home"));
    PelkanWallPage::Options options;
    options.baseUrl = baseUrl();
    options.opener = [this](const QUrl& url) {
      opened.append(url);
      return true;
    };
    if (answer) {
      options.confirm = [this](ConfirmQuestion question) -> QCoro::Task<bool> {
        asked.append(question);
        co_return *answer;
      };
    }
    options.extraAuthorities = QList<QSslCertificate>{testing::TestCertificateAuthority::shared().certificate()};
    auto* page = new PelkanWallPage(std::move(options));
    navigator->pushPage(page, QStringLiteral("pelkan"));
    navigator->show();
    return page;
  }

  QString script(PelkanWallPage* page, const QString& text) {
    QCoro::Task<Json> running = evaluatePageScript(page->state().webPageController(), text, PageScriptWorld::main);
    const Json value = testing::runTask(std::move(running));
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
  }

  bool loaded(PelkanWallPage* page) {
    return waitFor([&] { return page->webView()->state().loadedOnce() && !page->webView()->state().loading(); });
  }

  void shoot(const QString& name) {
    testing::runEventsFor(500);
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(navigator->grab().save(QDir(shots).filePath(QStringLiteral("pelkan-") + name + QStringLiteral(".png"))));
  }

  FakeHttpsServer site{wallSiteOptions()};
  FakePelkanWall wall{QStringLiteral("pelkan.localhost")};
  std::unique_ptr<Navigator> navigator;
  std::optional<bool> answer = true;
  QList<ConfirmQuestion> asked;
  QList<QUrl> opened;

  void SetUp() override { wall.mount(site); }
};

TEST_F(PelkanWallWebTest, SignsInKeepsOutsideLinksOutAndClearsTheLoginForReal) {
  PelkanWallPage* page = open();
  ASSERT_TRUE(loaded(page));
  EXPECT_FALSE(wall.lastWallRequestSignedIn());

  script(page, QStringLiteral("location.href='/login'; ''"));
  ASSERT_TRUE(waitFor([&] { return wall.lastWallRequestSignedIn(); }));
  ASSERT_TRUE(waitFor([&] { return script(page, QStringLiteral("localStorage.getItem('pelkan_visits')")) == u"2"; }));

  // An outside link: asked about, then the opener; the wall stays where it was.
  script(page, QStringLiteral("document.getElementById('outside-link').click(); ''"));
  ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].title, QStringLiteral("离开佩坎校园墙？"));
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://news.campus-outside.test/2026/winter")));
  EXPECT_EQ(page->webView()->webView()->url().host(), QStringLiteral("pelkan.localhost"));

  // A wall subdomain over https is refused without a question, with a warning. Waited for: in a slower
  // (sanitized) build the refusal came after the clearing below had begun, and the reload never ended.
  script(page, QStringLiteral("document.getElementById('subdomain-link').click(); ''"));
  ASSERT_TRUE(waitFor([&] {
    const std::shared_ptr<ToastHandle> toast = activeToastOf(Overlay::rootOf(page));
    return toast && toast->entry && toast->entry->message() == u"该佩坎页面暂不支持在应用内打开。";
  }));
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(opened.size(), 1);

  const int before = wall.wallRequests();
  testing::runTask(page->state().clearWallLoginData());
  ASSERT_TRUE(waitFor([&] { return wall.wallRequests() > before && page->webView()->state().loadedOnce(); }));
  ASSERT_TRUE(loaded(page)) << "loading " << page->webView()->state().loading() << " loaded once "
                            << page->webView()->state().loadedOnce() << " failed " << page->webView()->state().failed()
                            << " requests " << wall.wallRequests() - before << " url "
                            << page->webView()->webView()->url().toString().toStdString();
  EXPECT_FALSE(wall.lastWallRequestSignedIn());
  // The reload's own visit is the only one the storage knows (once the new document runs: the view may
  // still report the old one as loaded when the request arrives).
  EXPECT_TRUE(waitFor([&] { return script(page, QStringLiteral("localStorage.getItem('pelkan_visits')")) == u"1"; }));
  EXPECT_EQ(script(page, QStringLiteral("localStorage.getItem('pelkan_visits')")), QStringLiteral("1"));
  EXPECT_EQ(script(page, QStringLiteral("document.getElementById('login').textContent")).left(3),
            QStringLiteral("未登录"));
}

// What the wall's origin keeps in IndexedDB and Cache Storage, "|"-joined ("none" when empty), once known.
const QString kListStorage = QStringLiteral(
    "window.__left=''; Promise.all([indexedDB.databases().then(function(d){return d.map(function(x){return x.name;});}),"
    " caches.keys()]).then(function(r){window.__left=r[0].concat(r[1]).sort().join('|')||'none';}); ''");

TEST_F(PelkanWallWebTest, ClearingTheLoginEmptiesTheWallsIndexedDbAndCacheStorageToo) {
  answer.reset();  // the app's own question
  PelkanWallPage* page = open();
  ASSERT_TRUE(loaded(page));
  script(page, QStringLiteral(
                   "window.__seeded=false; Promise.all([new Promise(function(done){var q=indexedDB.open('pelkan-notes');"
                   "q.onsuccess=function(){q.result.close();done();};q.onerror=done;}),"
                   " caches.open('pelkan-cache').then(function(c){return c.put('/cached', new Response('x'));})])"
                   ".then(function(){window.__seeded=true;}); ''"));
  ASSERT_TRUE(waitFor([&] { return script(page, QStringLiteral("String(window.__seeded)")) == u"true"; }));
  script(page, kListStorage);
  ASSERT_TRUE(waitFor([&] { return !script(page, QStringLiteral("window.__left")).isEmpty(); }));
  ASSERT_EQ(script(page, QStringLiteral("window.__left")), QStringLiteral("pelkan-cache|pelkan-notes"));

  // By pointer: the menu's "清除佩坎登录数据", then the app's own question's "清除".
  const int before = wall.wallRequests();
  bool chosen = false;
  QTimer pick;
  QObject::connect(&pick, &QTimer::timeout, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) return;
    for (auto* item : popup->findChildren<MenuActionItem*>()) {
      for (QLabel* label : item->findChildren<QLabel*>()) {
        if (label->text() != u"清除佩坎登录数据") continue;
        chosen = true;
        pick.stop();
        QTest::mouseClick(item, Qt::LeftButton);
        return;
      }
    }
  });
  pick.start(50);
  auto* menu = page->findChild<QAbstractButton*>(QStringLiteral("pelkan-wall-menu"));
  ASSERT_TRUE(menu);
  QTest::mouseClick(menu, Qt::LeftButton);  // returns when the menu has closed
  ASSERT_TRUE(waitFor([&] { return chosen; }));
  QAbstractButton* accept = nullptr;
  ASSERT_TRUE(waitFor([&] {
    accept = navigator->window()->findChild<QAbstractButton*>(QStringLiteral("pelkan-clear-accept"));
    return accept && accept->isVisible();
  }));
  QTest::mouseClick(accept, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return wall.wallRequests() > before; }));
  ASSERT_TRUE(loaded(page));
  script(page, kListStorage);
  ASSERT_TRUE(waitFor([&] { return !script(page, QStringLiteral("window.__left")).isEmpty(); }));
  EXPECT_EQ(script(page, QStringLiteral("window.__left")), QStringLiteral("none"));
}

// A wall whose page is stuck in a script of its own: the clearing takes its time limit, not the page's.
TEST_F(PelkanWallWebTest, ABusyWallDoesNotHoldTheClearingUp) {
  PelkanWallPage* page = open();
  ASSERT_TRUE(loaded(page));
  script(page, QStringLiteral("setTimeout(function(){var t=Date.now(); while(Date.now()-t<40000){}}, 0); ''"));
  const auto started = std::chrono::steady_clock::now();
  testing::runTask(page->state().clearWallLoginData(), std::chrono::seconds(20));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(PelkanWallWebTest, EscapeStepsBackInTheWallThenClosesIt) {
  PelkanWallPage* page = open();
  ASSERT_TRUE(loaded(page));
  navigator->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
  script(page, QStringLiteral("location.href='/?from=home'; ''"));
  const auto secondPage = [page] { return page->webView()->webView()->url().query() == u"from=home"; };
  ASSERT_TRUE(waitFor([&] { return secondPage() && !page->webView()->state().loading(); }));
  page->webView()->webView()->setFocus();
  ASSERT_TRUE(waitFor([] { return QApplication::focusWidget() != nullptr; }));

  // The key reaches the page while the engine's own widget has the focus.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !secondPage(); }));
  EXPECT_EQ(navigator->routes().size(), 2);

  // Back at the wall's first page, the next one closes it: the empty page the view starts from is no step.
  ASSERT_TRUE(waitFor([&] { return !page->webView()->state().loading(); }));
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page, Qt::Key_Escape);
  EXPECT_TRUE(waitFor([&] { return navigator->routes().size() == 1; }));
}

TEST_F(PelkanWallWebTest, AWallThatCannotBeReachedShowsItsFailure) {
  wall.failNext(3);
  PelkanWallPage* page = open();
  ASSERT_TRUE(waitFor([&] { return page->webView()->state().failed() && page->webView()->failureView(); }));
  EXPECT_EQ(page->webView()->failureText(), QStringLiteral("请检查网络后重新加载。"));
}

TEST_F(PelkanWallWebTest, Pictures) {
  answer.reset();  // the app's own dialog
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {1280, 600}) {
      const QString suffix = QStringLiteral("-%1-%2").arg(dark ? u"dark" : u"light", width > 700 ? u"wide" : u"narrow");
      SCOPED_TRACE(suffix.toStdString());
      PelkanWallPage* page = open(width);
      ASSERT_TRUE(loaded(page));
      shoot(QStringLiteral("wall") + suffix);
      page->state().handleWallLink(QStringLiteral("https://news.campus-outside.test/2026/winter"));
      QPushButton* accept = nullptr;
      ASSERT_TRUE(waitFor([&] {
        accept = navigator->window()->findChild<QPushButton*>(QStringLiteral("pelkan-leave-accept"));
        return accept && accept->isVisible();
      }));
      shoot(QStringLiteral("leave-dialog") + suffix);
      accept->click();
      ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
      opened.clear();
      navigator.reset();
    }
  }
}

}  // namespace
}  // namespace zota
