// The course-platform content view in the real engine: an address loads signed in with the web session's
// cookie, and a hostile description runs nothing, sends nothing to another host and keeps no token.
#include "app/lernio/screens/html_content_view.h"

#include "app/base/errors.h"
#include "app/net/session_access.h"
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

// The course platform's web session as the school session hands it out, or its failure.
class ScriptedWebSession : public SessionAccess {
 public:
  // Left empty, each open fails; once a test sets it, the same object succeeds. This is how a test
  // turns a failure into a working retry.
  std::optional<WebViewPolicy> session;
  int opens = 0;
  std::optional<QString> currentAccount() const override { return QStringLiteral("demo"); }
  std::function<bool()> currencyCheck() const override { return [] { return true; }; }
  // The co_return makes this a coroutine, so the throw is kept in the task and surfaces at the
  // co_await in reloadSession(), inside its try block.
  QCoro::Task<WebViewPolicy> openLernioWebSession() override {
    ++opens;
    if (!session) throw Error(QStringLiteral("network down"));
    WebViewPolicy answer = *session;
    co_return answer;
  }
};

class HtmlContentViewWebTest : public ::testing::Test {
 protected:
  // The cookie is bound to the host portal.localhost and marked secure, so the engine sends it to
  // that host over HTTPS only.
  WebViewPolicy platformSession() const {
    WebViewPolicy policy;
    policy.baseUrl = rig.siteUrl(QStringLiteral("/"));
    WebCookie cookie;
    cookie.name = QStringLiteral("MoodleSession");
    cookie.value = QStringLiteral("s3cret");
    cookie.domain = QStringLiteral("portal.localhost");
    cookie.path = QStringLiteral("/");
    cookie.secure = true;
    policy.cookies = {cookie};
    policy.useEphemeralSession = true;
    return policy;
  }
  // Showing the view starts the session load, so a test that wants the first load to succeed has
  // to set access.session before calling this.
  std::unique_ptr<HtmlContentView> show(QString source, bool isHtml, std::function<void(QString)> onOpen = {}) {
    HtmlContentViewInputs inputs;
    inputs.session = &access;
    inputs.source = std::move(source);
    inputs.isHtml = isHtml;
    inputs.onOpenLink = std::move(onOpen);
    // The fake servers use certificates of the test authority, which the view's certificate rule
    // has to be told to accept.
    inputs.extraAuthorities = QList<QSslCertificate>{TestCertificateAuthority::shared().certificate()};
    auto view = std::make_unique<HtmlContentView>(std::move(inputs));
    view->resize(900, 640);
    view->show();
    return view;
  }

  // Both are fixture members, so they outlive the view, which is a local of the test body.
  testing::WebViewRig rig;
  ScriptedWebSession access;
};

// The first load runs with no session set. The thrown error's own text, "network down", must not
// appear: it is not a platform error, so the general message is expected, and no web view may
// exist yet.
TEST_F(HtmlContentViewWebTest, SitePathLoadsSignedInAndASessionFailureOffersARetry) {
  rig.site.route("GET", "/blog/index.php").respond(FakeResponse::text(200, "<title>blog</title>", "text/html"));
  auto failing = show(QStringLiteral("/blog/index.php"), false);
  ASSERT_TRUE(waitUntil([&] { return failing->sessionError().has_value(); }));
  EXPECT_EQ(*failing->sessionError(), QStringLiteral("官网页面加载失败"));
  EXPECT_EQ(failing->webView(), nullptr);

  // The web view is built before the reload task ends, so it can be checked at once. The page
  // request is made later by the engine and has to be waited for.
  access.session = platformSession();
  testing::runTask(failing->reloadSession());
  ASSERT_TRUE(failing->webView());
  ASSERT_TRUE(waitUntil([&] { return !rig.site.requestsTo(QStringLiteral("/blog/index.php")).isEmpty(); }));
  EXPECT_TRUE(rig.site.requestsTo(QStringLiteral("/blog/index.php")).front().header("Cookie").contains("MoodleSession=s3cret"));
  EXPECT_FALSE(failing->sessionError());
}

// The inline script and the image's onerror handler would each set the title to "ran", so a title
// that is still "brief" shows that neither ran. The server `other` plays the foreign host and must
// receive nothing.
TEST_F(HtmlContentViewWebTest, HostileDescriptionRunsNothingAndKeepsTokenAndCookieHome) {
  testing::FakeHttpsServer other(testing::webViewSiteOptions());
  other.route("GET", "/pluginfile.php/1/x.png").respond(FakeResponse::text(200, "x", "image/png"));
  // Registered under the path without "/webservice" and without a token, which is the form the
  // rewritten link must ask for.
  rig.site.route("GET", "/pluginfile.php/5/mod_assign/intro/logo.png").respond(FakeResponse::text(200, "x", "image/png"));
  access.session = platformSession();
  const QString foreign = QStringLiteral("https://localhost:%1").arg(other.port());
  const QString html =
      QStringLiteral("<title>brief</title><script>document.title='ran'</script>"
                     "<img src=\"x\" onerror=\"document.title='ran'\">"
                     "<img src=\"%1\"><img src=\"%2/pluginfile.php/1/x.png\">"
                     "<iframe src=\"%2/frame\"></iframe><a id=js href=\"javascript:document.title='ran'\">js</a>")
          .arg(rig.siteUrl(QStringLiteral("/webservice/pluginfile.php/5/mod_assign/intro/logo.png?token=wstoken")), foreign);
  auto view = show(html, true);
  ASSERT_TRUE(waitUntil([&] { return view->webView() && view->webView()->page(); }));
  // The picture's request proves that the page was loaded and its own link rewritten. The checks
  // for things that must not happen mean nothing before that.
  ASSERT_TRUE(waitUntil([&] {
    return !rig.site.requestsTo(QStringLiteral("/pluginfile.php/5/mod_assign/intro/logo.png")).isEmpty();
  }, 8000));
  // An absent request cannot be waited for, so stray ones get this long to arrive before they are
  // counted.
  runEventsFor(800);
  const testing::FakeHttpRequest own = rig.site.requestsTo(QStringLiteral("/pluginfile.php/5/mod_assign/intro/logo.png")).front();
  EXPECT_FALSE(own.target.contains("token"));
  // Covers both the foreign pluginfile picture, whose address is removed by the rewriting, and the
  // foreign frame, whose address the rewriting leaves alone and the web view has to refuse.
  EXPECT_EQ(other.requestCount(), 0);
  EXPECT_EQ(view->webView()->page()->title(), u"brief");
}

// The paragraph holds 1024 × 1024 = 1,048,576 characters. The title shows that the document
// arrived, and the missing failure view that its size was not treated as an error.
TEST_F(HtmlContentViewWebTest, AMegabyteDescriptionLoads) {
  access.session = platformSession();
  const QString html = QStringLiteral("<title>large</title><p>") + QString(1024 * 1024, u'x') + QStringLiteral("</p>");
  auto view = show(html, true);
  ASSERT_TRUE(waitUntil([&] { return view->webView() && view->webView()->page() && view->webView()->page()->title() == u"large"; }));
  EXPECT_EQ(view->webView()->failureView(), nullptr);
}

}  // namespace
}  // namespace zota
