// HTML texts and certificates in the real engine: the content rules hold in a live page, large texts
// load through the view's scheme, and only the build's authority, for the right host, is accepted.
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/schoolweb/webview/zota_web_view_test_support.h"

#include "app/ui/webengine/web_engine_page.h"

#include "testing/coroutine_runner.h"

#include <QWebEngineView>

namespace zota {
namespace {

using testing::FakeResponse;
using testing::runEventsFor;
using testing::TestCertificateAuthority;
using testing::waitUntil;

class ZotaWebViewContentWebTest : public ::testing::Test {
 protected:
  testing::WebViewRig rig;
};

TEST_F(ZotaWebViewContentWebTest, HtmlTextRunsNoScriptAndLoadsOnlyBaseImages) {
  testing::FakeHttpsServer other(testing::webViewSiteOptions());
  other.route("GET", "/pixel.png").respond(FakeResponse::text(200, "x", "image/png"));
  rig.site.route("GET", "/logo.png").respond(FakeResponse::text(200, "x", "image/png"));
  rig.site.route("GET", "/style.css").respond(FakeResponse::text(200, "p{}", "text/css"));
  const QString html =
      QStringLiteral("<html><head><title>notice</title><link rel=stylesheet href=/style.css>"
                     "<meta http-equiv=refresh content=\"0;url=https://portal.localhost/elsewhere\"></head>"
                     "<body><script>document.title = 'ran'</script><img src=\"%1\"><img src=\"%2\">"
                     "<a id=out href=\"https://news.localhost/story\">story</a>"
                     "<a id=mail href=\"mailto:office@campus.test\">mail</a></body></html>")
          .arg(rig.siteUrl(QStringLiteral("/logo.png")), QStringLiteral("https://localhost:%1/pixel.png").arg(other.port()));
  auto controller = std::make_shared<WebPageController>();
  auto parameters = rig.parameters({html, true}, rig.policy());
  parameters.controller = controller;
  int finished = 0;
  QStringList external;
  QStringList blocked;
  parameters.onPageFinished = [&] { ++finished; };
  parameters.onExternalLink = [&](QString url) { external << url; };
  parameters.onBlockedNavigation = [&](QString url) { blocked << url; };
  auto view = rig.show(parameters);
  ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
  ASSERT_TRUE(waitUntil([&] { return rig.site.requestsTo(QStringLiteral("/logo.png")).size() == 1; }, 5000));
  runEventsFor(800);
  EXPECT_EQ(view->page()->title(), u"notice");
  EXPECT_EQ(view->page()->url(), QUrl(rig.siteUrl(QStringLiteral("/"))));
  EXPECT_EQ(other.requestCount(), 0);
  EXPECT_TRUE(rig.site.requestsTo(QStringLiteral("/style.css")).isEmpty());
  EXPECT_TRUE(rig.site.requestsTo(QStringLiteral("/elsewhere")).isEmpty());

  // Clicks (from the app's world: the page's own scripts are off) go out, mailto nowhere.
  for (const char* id : {"out", "mail"}) {
    testing::runTask(evaluatePageScript(controller, QStringLiteral("document.getElementById('%1').click()").arg(id)));
  }
  EXPECT_TRUE(waitUntil([&] { return !external.isEmpty(); }, 20000));
  runEventsFor(600);
  EXPECT_EQ(external, QStringList{QStringLiteral("https://news.localhost/story")});
  EXPECT_TRUE(blocked.isEmpty());
  EXPECT_EQ(view->page()->title(), u"notice");
}

TEST_F(ZotaWebViewContentWebTest, LargeHtmlTextsLoadThroughTheScheme) {
  rig.site.route("GET", "/images/chart.png").respond(FakeResponse::text(200, "x", "image/png"));
  const QString filler(3 * 1024 * 1024, u'x');
  // A relative image still comes from the base, as it would inline.
  const QString html = QStringLiteral("<title>large</title><img src=\"images/chart.png\"><p>") + filler +
                       QStringLiteral("</p>");
  int finished = 0;
  auto parameters = rig.parameters({html, true}, rig.policy());
  parameters.onPageFinished = [&] { ++finished; };
  auto view = rig.show(parameters);
  // Three mebibytes through the scheme take well over the usual wait on a loaded machine.
  ASSERT_TRUE(waitUntil([&] { return finished > 0; }, std::chrono::seconds(40)));
  EXPECT_EQ(view->page()->title(), u"large");
  EXPECT_EQ(view->page()->url().scheme(), u"zota-web");
  EXPECT_EQ(view->failureView(), nullptr);
  EXPECT_TRUE(waitUntil([&] { return rig.site.requestsTo(QStringLiteral("/images/chart.png")).size() == 1; }));
}

// Which server certificates the view accepts, with the build's extra authority (the sandbox build) and
// without (a plain build). Only the authority's chain for the right host, in the sandbox build, loads.
TEST_F(ZotaWebViewContentWebTest, CertificateCases) {
  const TestCertificateAuthority& sandbox = TestCertificateAuthority::shared();
  const TestCertificateAuthority second(QStringLiteral("Second CA"));
  const TestCertificateAuthority selfSigned(QStringLiteral("portal.localhost"));
  const QString host = QStringLiteral("portal.localhost");
  testing::TestCertificateRequest expired;
  expired.dnsNames = {host};
  expired.notBefore = QDateTime::currentDateTimeUtc().addDays(-3);
  expired.notAfter = QDateTime::currentDateTimeUtc().addDays(-1);
  testing::TestCertificate selfSignedLeaf{selfSigned.certificatePem(), selfSigned.certificateDer(),
                                          selfSigned.privateKeyPem(), {}};
  struct Row {
    const char* name;
    testing::TestCertificate certificate;
    bool loadsInSandboxBuild;
  };
  const Row rows[] = {
      {"the sandbox authority, right host", sandbox.issue({host}, {}), true},
      {"the sandbox authority, another host", sandbox.issue({QStringLiteral("mis.localhost")}, {}), false},
      {"the sandbox authority, expired", sandbox.issue(expired), false},
      {"a second authority", second.issue({host}, {}), false},
      {"a self-signed leaf", selfSignedLeaf, false},
  };
  for (const Row& row : rows) {
    for (const bool sandboxBuild : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (sandboxBuild ? ", sandbox build" : ", plain build"));
      testing::FakeHttpsServer::Options options = testing::webViewSiteOptions();
      options.certificate = row.certificate;
      testing::FakeHttpsServer server(options);
      server.route("GET", "/").respond(FakeResponse::html("<title>reached</title>"));
      const QString url = QStringLiteral("https://portal.localhost:%1/").arg(server.port());
      auto policy = std::make_shared<WebViewPolicy>();
      policy->baseUrl = url;
      policy->useEphemeralSession = true;
      auto parameters = rig.parameters({url, false}, policy);
      parameters.extraAuthorities = sandboxBuild ? QList<QSslCertificate>{sandbox.certificate()} : QList<QSslCertificate>{};
      bool done = false;
      parameters.onPageFinished = [&] { done = true; };
      parameters.onLoadFailed = [&] { done = true; };
      auto view = rig.show(parameters);
      ASSERT_TRUE(waitUntil([&] { return done; }));
      const bool loaded = view->page()->title() == u"reached" && !view->state().failed();
      EXPECT_EQ(loaded, row.loadsInSandboxBuild && sandboxBuild);
      EXPECT_EQ(server.requestCount() > 0, loaded);
    }
  }
}

}  // namespace
}  // namespace zota
