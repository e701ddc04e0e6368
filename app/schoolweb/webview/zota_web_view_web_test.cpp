// The view in the real engine against HTTPS on loopback: cookies in and out, retries, redirects, window
// requests, downloads, the controller and the leave handler, and the view's end in the middle of its work.
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/schoolweb/webview/zota_web_view_test_support.h"

#include "app/base/errors.h"

#include "app/ui/kit/loading_bar.h"
#include "app/ui/webengine/web_engine_page.h"
#include "app/ui/webengine/web_engine_profile.h"

#include "testing/coroutine_runner.h"

#include <QDir>
#include <QDirIterator>
#include <QPushButton>
#include <QStandardPaths>
#include <QDateTime>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace zota {
namespace {

using testing::FakeHttpRequest;
using testing::FakeResponse;
using testing::runEventsFor;
using testing::waitUntil;

WebCookie webCookie(QString name, QString value, QString domain, bool hostOnly) {
  WebCookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.domain = std::move(domain);
  cookie.path = QStringLiteral("/");
  cookie.hostOnly = hostOnly;
  cookie.secure = true;
  return cookie;
}

class ZotaWebViewWebTest : public ::testing::Test {
 protected:
  testing::WebViewRig rig;
};

TEST_F(ZotaWebViewWebTest, PolicyCookiesReachTheFirstRequestAndNewOnesComeBack) {
  QList<QByteArray> cookieHeaders;
  rig.site.route("GET", "/").handle([&](const FakeHttpRequest& request) {
    cookieHeaders.append(request.header("Cookie"));
    return FakeResponse::html("<title>home</title>ok").withHeader("Set-Cookie", "fresh=new1; Path=/; Secure");
  });
  const QList<WebCookie> cookies{
      webCookie(QStringLiteral("hsid"), QStringLiteral("host-value"), QStringLiteral("portal.localhost"), true),
      webCookie(QStringLiteral("dsid"), QStringLiteral("domain-value"), QStringLiteral(".portal.localhost"), false)};
  auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/")), false}, rig.policy(cookies));
  QList<QList<WebCookie>> captured;
  int finished = 0;
  parameters.onPageFinished = [&] { ++finished; };
  parameters.onCookiesCaptured = [&](QList<WebCookie> list) -> QCoro::Task<void> {
    captured.append(list);
    co_return;
  };
  auto view = rig.show(parameters);
  ASSERT_TRUE(waitUntil([&] { return finished > 0 && !captured.isEmpty(); }));
  ASSERT_FALSE(cookieHeaders.isEmpty());
  EXPECT_TRUE(cookieHeaders.first().contains("hsid=host-value")) << cookieHeaders.first().toStdString();
  EXPECT_TRUE(cookieHeaders.first().contains("dsid=domain-value")) << cookieHeaders.first().toStdString();

  std::map<QString, WebCookie> byName;
  for (const WebCookie& cookie : captured.last()) byName[cookie.name] = cookie;
  ASSERT_TRUE(byName.count(QStringLiteral("fresh")));
  EXPECT_EQ(byName[QStringLiteral("fresh")].value, u"new1");
  EXPECT_TRUE(byName[QStringLiteral("fresh")].hostOnly);
  EXPECT_EQ(byName[QStringLiteral("fresh")].domain, u"portal.localhost");
  ASSERT_TRUE(byName.count(QStringLiteral("dsid")));
  EXPECT_FALSE(byName[QStringLiteral("dsid")].hostOnly);
  EXPECT_EQ(byName[QStringLiteral("dsid")].domain, u".portal.localhost");
  EXPECT_TRUE(byName[QStringLiteral("hsid")].hostOnly);
}

// The import gate: content the view may not load imports none of the policy's cookies and sends nothing;
// content it may load has them set in its profile's store before it loads.
TEST_F(ZotaWebViewWebTest, CookiesAreImportedOnlyForContentThatMayLoad) {
  rig.site.route("GET", "/").respond(FakeResponse::html("<title>home</title>ok"));
  const QString port = QString::number(rig.site.port());
  struct Row {
    const char* name;
    WebViewContent content;
    std::function<void(WebViewPolicy&)> change;
    bool imports;
  };
  const std::vector<Row> rows = {
      {"a page address", {rig.siteUrl(QStringLiteral("/")), false}, {}, true},
      {"an address with user information", {QStringLiteral("https://u:p@portal.localhost:%1/").arg(port), false}, {}, false},
      {"html over https with its origin allowed", {QStringLiteral("<p>hello</p>"), true}, {}, true},
      {"html over a plain http start",
       {QStringLiteral("<p>x</p>"), true},
       [port](WebViewPolicy& policy) {
         policy.baseUrl = QStringLiteral("http://portal.localhost:%1/").arg(port);
         policy.allowedOrigins = QStringList{policy.baseUrl};
       },
       false},
      {"blank html", {QStringLiteral("  \n "), true}, {}, false},
      {"html whose start origin is not allowed",
       {QStringLiteral("<p>x</p>"), true},
       [](WebViewPolicy& policy) { policy.allowedOrigins = QStringList{QStringLiteral("https://other.localhost/")}; },
       false},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto policy = std::make_shared<WebViewPolicy>(
        *rig.policy({webCookie(QStringLiteral("gate"), QStringLiteral("g-1"), QStringLiteral("portal.localhost"), true)},
                    false));
    if (row.change) row.change(*policy);
    auto parameters = rig.parameters(row.content, policy);
    // A profile of its own per row, observed before the view exists.
    parameters.persistentProfileName = QStringLiteral("cookie-gate-%1-%2").arg(index++).arg(QDateTime::currentMSecsSinceEpoch());
    QWebEngineProfile* profile = namedPersistentProfile(parameters.persistentProfileName);
    int added = 0;
    QObject::connect(profile->cookieStore(), &QWebEngineCookieStore::cookieAdded, profile,
                     [&added](const QNetworkCookie& cookie) { added += cookie.name() == "gate" ? 1 : 0; });
    // The page's own address only: a favicon of the row before may still arrive.
    const qsizetype requestsBefore = rig.site.requestsTo(QStringLiteral("/")).size();
    auto view = rig.show(parameters);
    if (row.imports) {
      EXPECT_TRUE(waitUntil([&] { return added == 1 && view->webView() && view->state().loadedOnce(); }));
    } else {
      runEventsFor(400);
      EXPECT_EQ(added, 0);
      EXPECT_EQ(view->webView(), nullptr);
      EXPECT_EQ(rig.site.requestsTo(QStringLiteral("/")).size(), requestsBefore) << "nothing is sent for it";
    }
    view.reset();
    delete profile;
  }
}

// Whether any file below the test's data and cache folders holds the bytes.
bool someFileHolds(const QByteArray& needle) {
  for (const QString& root : {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                              QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)}) {
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile file(it.next());
      if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) return true;
    }
  }
  return false;
}

// An ephemeral policy writes no cookie to disk; the same page in a persistent profile does, so the probe
// can see one.
TEST_F(ZotaWebViewWebTest, AnEphemeralPolicyLeavesNoCookieFile) {
  rig.site.route("GET", "/").respond(
      FakeResponse::html("<title>home</title>ok").withHeader("Set-Cookie", "kept=disk-probe-7f3a; Path=/; Secure; Max-Age=86400"));
  for (const bool ephemeral : {true, false}) {
    SCOPED_TRACE(ephemeral ? "ephemeral" : "persistent");
    const QString profileName = ephemeral ? QStringLiteral("cookie-probe-ephemeral") : QStringLiteral("cookie-probe-kept");
    {
      auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/")), false}, rig.policy({}, ephemeral));
      parameters.persistentProfileName = profileName;
      int finished = 0;
      parameters.onPageFinished = [&] { ++finished; };
      auto view = rig.show(parameters);
      ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
    }
    // The store is written when the profile goes.
    if (!ephemeral) delete namedPersistentProfile(profileName);
    const bool written = waitUntil([] { return someFileHolds("disk-probe-7f3a"); }, ephemeral ? 1500 : 15000);
    EXPECT_EQ(written, !ephemeral);
  }
}

// Three failures in a row: two retries, then the failure view with the reload button; onLoadFailed once.
TEST_F(ZotaWebViewWebTest, FailingLoadsAreRetriedTwiceThenFail) {
  struct Row {
    const char* name;
    FakeResponse response;
  };
  const Row rows[] = {
      {"connection dropped", FakeResponse::dropped()},
      {"closed mid-body", FakeResponse::droppedMidBody("<html><body>half", 4000).withHeader("Content-Type", "text/html")},
      {"a server error every time", FakeResponse::html("<title>oops</title>server error", 500)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    rig.site.clearRoutes();
    rig.site.clearRequests();
    rig.site.route("GET", "/broken").respond(row.response);
    auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/broken")), false}, rig.policy());
    int failed = 0;
    int reloads = 0;
    std::unique_ptr<ZotaWebView> view;
    parameters.onLoadFailed = [&] { ++failed; };
    // As a screen does: a new policy object, so a new view, from inside the button's click.
    parameters.onReload = [&] {
      ++reloads;
      ZotaWebViewParameters again = view->parameters();
      again.policy = std::make_shared<WebViewPolicy>(*again.policy);
      view->setParameters(again);
    };
    parameters.showsProgress = true;
    view = rig.show(parameters);
    ASSERT_TRUE(waitUntil([&] { return failed > 0; }));
    runEventsFor(1500);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(rig.site.requestsTo(QStringLiteral("/broken")).size(), 3);
    ASSERT_NE(view->failureView(), nullptr);
    EXPECT_EQ(view->failureText(), u"学校页面加载失败，请检查网络后重试。");
    auto* button = view->findChild<QPushButton*>(QStringLiteral("zota-web-view-reload"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(waitUntil([&] { return rig.site.requestsTo(QStringLiteral("/broken")).size() == 4; }));
    EXPECT_EQ(view->failureView(), nullptr);
  }
}

// A server error the first time only: the retry loads the page.
TEST_F(ZotaWebViewWebTest, ARetryThatLoadsShowsThePage) {
  rig.site.route("GET", "/flaky")
      .respondInOrder({FakeResponse::html("<title>oops</title>", 500), FakeResponse::html("<title>fine</title>")});
  auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/flaky")), false}, rig.policy());
  int finished = 0;
  int failed = 0;
  parameters.onPageFinished = [&] { ++finished; };
  parameters.onLoadFailed = [&] { ++failed; };
  auto view = rig.show(parameters);
  ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
  runEventsFor(1500);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(view->page()->title(), u"fine");
  EXPECT_EQ(view->failureView(), nullptr);
  EXPECT_EQ(rig.site.requestsTo(QStringLiteral("/flaky")).size(), 2);
}

// A frame inside the page that fails is the page's business: no retry, no failure.
TEST_F(ZotaWebViewWebTest, SubFrameFailuresNeverCount) {
  rig.site.route("GET", "/framed").respond(FakeResponse::html("<title>framed</title><iframe src=/frame></iframe>"));
  rig.site.route("GET", "/frame").respond(FakeResponse::dropped());
  auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/framed")), false}, rig.policy());
  int finished = 0;
  int failed = 0;
  parameters.onPageFinished = [&] { ++finished; };
  parameters.onLoadFailed = [&] { ++failed; };
  auto view = rig.show(parameters);
  ASSERT_TRUE(waitUntil([&] { return finished > 0 && rig.site.requestsTo(QStringLiteral("/frame")).size() > 0; }));
  runEventsFor(2000);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(rig.site.requestsTo(QStringLiteral("/framed")).size(), 1);
  // The engine itself tries a request once more when a reused connection drops; the view adds nothing.
  EXPECT_LE(rig.site.requestsTo(QStringLiteral("/frame")).size(), 2);
  EXPECT_EQ(view->failureView(), nullptr);
}

TEST_F(ZotaWebViewWebTest, InvalidContentShowsItsReasonAndLoadsNothing) {
  struct Row {
    const char* name;
    WebViewContent content;
    bool httpBase;
    const char* message;
  };
  const Row rows[] = {
      {"url with user info", {QStringLiteral("https://u:p@portal.localhost/"), false}, false, "页面地址无法加载。"},
      {"html over an http base", {QStringLiteral("<p>x</p>"), true}, true, "页面内容无法加载。"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto policy = std::make_shared<WebViewPolicy>(*rig.policy());
    if (row.httpBase) policy->baseUrl = QStringLiteral("http://portal.localhost/");
    auto parameters = rig.parameters(row.content, policy);
    auto view = rig.show(parameters);
    runEventsFor(300);
    EXPECT_EQ(view->webView(), nullptr);
    EXPECT_EQ(view->failureText(), QString::fromUtf8(row.message));
    EXPECT_FALSE(view->findChild<QPushButton*>(QStringLiteral("zota-web-view-reload"))->isEnabled());
  }
  EXPECT_EQ(rig.site.requestCount(), 0);
}

TEST_F(ZotaWebViewWebTest, ARedirectToAThirdOriginIsBlocked) {
  testing::FakeHttpsServer third(testing::webViewSiteOptions());
  third.route("GET", "/landing").respond(FakeResponse::html("<title>third</title>"));
  const QString thirdUrl = QStringLiteral("https://localhost:%1/landing").arg(third.port());
  rig.site.route("GET", "/go").respond(FakeResponse::redirect(302, thirdUrl.toUtf8()));
  auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/go")), false}, rig.policy());
  QStringList blocked;
  parameters.onBlockedNavigation = [&](QString url) { blocked << url; };
  auto view = rig.show(parameters);
  ASSERT_TRUE(waitUntil([&] { return !blocked.isEmpty(); }));
  runEventsFor(500);
  EXPECT_EQ(blocked, QStringList{thirdUrl});
  EXPECT_EQ(third.requestCount(), 0);
}

// A page opening windows in a loop: nothing opens; with scripted windows allowed each outside target
// goes to onBlockedNavigation and an inside one loads in the same view.
TEST_F(ZotaWebViewWebTest, WindowOpenLoopsOpenNothing) {
  rig.site.route("GET", "/loop").respond(FakeResponse::html(
      "<title>loop</title><script>var n = 0; var t = setInterval(function () {"
      " window.open('https://news.localhost/' + (n++));"
      " if (n == 20) { clearInterval(t); document.title = 'done'; } }, 5);</script>"));
  rig.site.route("GET", "/inside").respond(FakeResponse::html("<title>inside</title>"));
  rig.site.route("GET", "/opener").respond(FakeResponse::html(
      "<title>opener</title><script>setTimeout(function () { window.open('/inside'); }, 50);</script>"));
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "scripted windows allowed" : "not allowed");
    auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/loop")), false}, rig.policy());
    parameters.allowScriptedWindowNavigation = allowed;
    QStringList blocked;
    parameters.onBlockedNavigation = [&](QString url) { blocked << url; };
    auto view = rig.show(parameters);
    // The page says when its loop is over; a loaded machine runs it slower than its 5 ms steps.
    ASSERT_TRUE(waitUntil([&] { return view->page() && view->page()->title() == u"done"; }));
    if (allowed) {
      EXPECT_TRUE(waitUntil([&] { return blocked.size() >= 20; }));
    }
    runEventsFor(200);
    EXPECT_EQ(blocked.size(), allowed ? 20 : 0);
    EXPECT_EQ(view->page()->url().path(), u"/loop");
  }
  auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/opener")), false}, rig.policy());
  parameters.allowScriptedWindowNavigation = true;
  auto view = rig.show(parameters);
  EXPECT_TRUE(waitUntil([&] { return view->page() && view->page()->title() == u"inside"; }));
}

TEST_F(ZotaWebViewWebTest, DownloadsOnPolicyAreHandedOverOthersDropped) {
  testing::FakeHttpsServer other(testing::webViewSiteOptions());
  auto attachment = [](const char* name) {
    return FakeResponse::text(200, "%PDF-1.4", "application/pdf")
        .withHeader("Content-Disposition", QByteArray("attachment; filename=") + name);
  };
  rig.site.route("GET", "/file.pdf").respond(attachment("report.pdf"));
  other.route("GET", "/file.pdf").respond(attachment("other.pdf"));
  const QString otherUrl = QStringLiteral("https://localhost:%1/file.pdf").arg(other.port());
  rig.site.route("GET", "/").respond(FakeResponse::html(
      QByteArray("<title>files</title><a id=mine href=/file.pdf>a</a><a id=theirs href=") + otherUrl.toUtf8() + ">b</a>"));
  auto policy = std::make_shared<WebViewPolicy>(*rig.policy());
  policy->allowedOrigins = QStringList{policy->baseUrl, otherUrl};
  struct Handed {
    QString url;
    std::optional<QString> name;
    std::optional<QString> mime;
  };
  QList<Handed> handed;
  auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/")), false}, policy);
  parameters.onDownloadRequested = [&](QString url, std::optional<QString> name,
                                       std::optional<QString> mime) -> QCoro::Task<void> {
    handed.append({url, name, mime});
    co_return;
  };
  auto view = rig.show(parameters);
  ASSERT_TRUE(waitUntil([&] { return view->page() && view->page()->title() == u"files"; }));
  view->page()->runJavaScript(QStringLiteral("document.getElementById('mine').click()"));
  ASSERT_TRUE(waitUntil([&] { return !handed.isEmpty(); }));
  EXPECT_EQ(handed[0].url, rig.siteUrl(QStringLiteral("/file.pdf")));
  EXPECT_EQ(handed[0].name, u"report.pdf");
  EXPECT_EQ(handed[0].mime, u"application/pdf");
  EXPECT_FALSE(view->state().loading());

  // A download from an origin outside the policy (a frame may load anything) reaches nobody.
  rig.site.route("GET", "/framed").respond(
      FakeResponse::html(QByteArray("<title>framed</title><iframe src=") + otherUrl.toUtf8() + "></iframe>"));
  auto narrowParameters = rig.parameters({rig.siteUrl(QStringLiteral("/framed")), false}, rig.policy());
  narrowParameters.onDownloadRequested = parameters.onDownloadRequested;
  view->setParameters(narrowParameters);
  ASSERT_TRUE(waitUntil([&] { return other.requestCount() > 0; }));
  runEventsFor(800);
  EXPECT_EQ(handed.size(), 1);
}

TEST_F(ZotaWebViewWebTest, TheControllerReloadsGoesBackEvaluatesAndClears) {
  rig.site.route("GET", "/one").respond(FakeResponse::html("<title>one</title><a id=next href=/two>next</a>"));
  rig.site.route("GET", "/two").respond(FakeResponse::html("<title>two</title>"));
  auto controller = std::make_shared<WebPageController>();
  const QList<WebCookie> cookies{webCookie(QStringLiteral("sid"), QStringLiteral("s1"), QStringLiteral("portal.localhost"), true)};
  auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/one")), false}, rig.policy(cookies));
  parameters.controller = controller;
  EXPECT_FALSE(controller->goBack());
  EXPECT_EQ(testing::runTask(evaluatePageScript(controller, QStringLiteral("1 + 1"))), Json());
  auto view = rig.show(parameters);
  ASSERT_TRUE(waitUntil([&] { return view->page() && view->page()->title() == u"one"; }));
  EXPECT_TRUE(controller->isAttached());

  struct Row {
    const char* script;
    PageScriptWorld world;
    Json value;
  };
  const Row rows[] = {
      {"1 + 1", PageScriptWorld::isolated, 2},
      {"0.5", PageScriptWorld::isolated, 0.5},
      {"document.title", PageScriptWorld::main, "one"},
      {"({a: [1, 'x', true, null]})", PageScriptWorld::isolated, Json{{"a", Json::array({1, "x", true, nullptr})}}},
      {"JSON.stringify({k: 1})", PageScriptWorld::isolated, "{\"k\":1}"},
      {"undefined", PageScriptWorld::isolated, Json()},
      {"var pageOnly = 5; pageOnly", PageScriptWorld::main, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    EXPECT_EQ(testing::runTask(evaluatePageScript(controller, QString::fromUtf8(row.script), row.world)), row.value);
  }
  // The isolated world does not see the page's own variables.
  EXPECT_EQ(testing::runTask(evaluatePageScript(controller, QStringLiteral("typeof pageOnly"))), "undefined");
  try {
    testing::runTask(evaluatePageScript(controller, QStringLiteral("throw new Error('broken step')")));
    ADD_FAILURE() << "no error";
  } catch (const FormatError& error) {
    EXPECT_TRUE(error.text().contains(u"broken step"));
  }

  testing::runTask(evaluatePageScript(controller, QStringLiteral("document.getElementById('next').click()"),
                                      PageScriptWorld::main));
  ASSERT_TRUE(waitUntil([&] { return view->page()->title() == u"two"; }));
  EXPECT_TRUE(controller->goBack());
  ASSERT_TRUE(waitUntil([&] { return view->page()->title() == u"one"; }));
  // The first page is the start: the empty page before it is no step back.
  EXPECT_FALSE(controller->goBack());
  const int before = rig.site.requestsTo(QStringLiteral("/one")).size();
  testing::runTask(controller->reload());
  ASSERT_TRUE(waitUntil([&] { return rig.site.requestsTo(QStringLiteral("/one")).size() > before; }));

  testing::runTask(controller->clearSiteData());
  ASSERT_TRUE(waitUntil([&] {
    for (const QNetworkCookie& cookie : view->findChild<BrowserCookieMirror*>()->cookies()) {
      if (cookie.name() == "sid") return false;
    }
    return true;
  }));

  view.reset();
  EXPECT_FALSE(controller->isAttached());
  EXPECT_FALSE(controller->goBack());
}

TEST_F(ZotaWebViewWebTest, TheLeaveHandlerLivesInTheIsolatedWorldOnly) {
  rig.site.route("GET", "/leave").respond(FakeResponse::html("<title>leave</title>"));
  auto controller = std::make_shared<WebPageController>();
  auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/leave")), false}, rig.policy());
  parameters.controller = controller;
  parameters.acceptsLeaveSubmissions = true;
  QList<Json> messages;
  parameters.onLeaveSubmission = [&](Json message) { messages.append(message); };
  auto view = rig.show(parameters);
  ASSERT_TRUE(waitUntil([&] { return view->page() && view->page()->title() == u"leave"; }));
  EXPECT_EQ(testing::runTask(evaluatePageScript(controller, QStringLiteral("typeof window.zotaLeaveSubmission"),
                                                PageScriptWorld::main)),
            "undefined");
  const std::string nonce(48, 'c');
  const QString post = QStringLiteral("zotaLeaveSubmission.postMessage(%1); 'sent'");
  for (const char* arguments : {"{nonce: '" "cccccccccccccccccccccccccccccccccccccccccccccccc" "', status: 'submission_failed'}, 2",
                                "{nonce: 'CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC', status: 'submission_failed'}",
                                "{nonce: '" "cccccccccccccccccccccccccccccccccccccccccccccccc" "', status: 'submission_failed'}"}) {
    EXPECT_EQ(testing::runTask(evaluatePageScript(controller, post.arg(QString::fromUtf8(arguments)))), "sent");
  }
  ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));
  runEventsFor(300);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], (Json{{"nonce", nonce}, {"status", "submission_failed"}}));
}

TEST_F(ZotaWebViewWebTest, ANewPolicyObjectMeansANewViewAndImport) {
  QList<QByteArray> cookieHeaders;
  rig.site.route("GET", "/").handle([&](const FakeHttpRequest& request) {
    cookieHeaders.append(request.header("Cookie"));
    return FakeResponse::html("<title>home</title>");
  });
  const QList<WebCookie> cookies{webCookie(QStringLiteral("sid"), QStringLiteral("one"), QStringLiteral("portal.localhost"), true)};
  auto policy = rig.policy(cookies);
  auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/")), false}, policy);
  int finished = 0;
  parameters.onPageFinished = [&] { ++finished; };
  auto view = rig.show(parameters);
  ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
  QWebEngineView* first = view->webView();
  const QString firstKey = view->webViewKey();

  view->setParameters(parameters);  // same content, same policy object: nothing happens
  runEventsFor(300);
  EXPECT_EQ(view->webView(), first);
  EXPECT_EQ(finished, 1);

  parameters.policy = std::make_shared<WebViewPolicy>(*policy);  // equal, but a new object
  view->setParameters(parameters);
  ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
  EXPECT_NE(view->webViewKey(), firstKey);
  ASSERT_EQ(cookieHeaders.size(), 2);
  EXPECT_TRUE(cookieHeaders[1].contains("sid=one"));
}

// A control disposed while a retry timer runs or while the import waits for a cookie the store never
// confirms: nothing happens afterwards.
TEST_F(ZotaWebViewWebTest, DisposedInTheMiddleOfItsWork) {
  rig.site.route("GET", "/broken").respond(FakeResponse::dropped());
  {
    auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/broken")), false}, rig.policy());
    int failed = 0;
    parameters.onLoadFailed = [&] { ++failed; };
    auto view = rig.show(parameters);
    ASSERT_TRUE(waitUntil([&] { return rig.site.requestCount() == 1; }));
    runEventsFor(100);
    view.reset();
    runEventsFor(2000);
    EXPECT_EQ(rig.site.requestCount(), 1);
    EXPECT_EQ(failed, 0);
  }
  {
    // A "__Host-" cookie may not name a domain: the store refuses it and never reports it.
    const QList<WebCookie> cookies{
        webCookie(QStringLiteral("__Host-x"), QStringLiteral("y"), QStringLiteral(".portal.localhost"), false)};
    auto parameters = rig.parameters({rig.siteUrl(QStringLiteral("/broken")), false}, rig.policy(cookies));
    auto view = rig.show(parameters);
    runEventsFor(200);
    EXPECT_TRUE(view->isCookieImportPending());
    view.reset();
    runEventsFor(3500);
    EXPECT_EQ(rig.site.requestCount(), 1);
  }
}

}  // namespace
}  // namespace zota
