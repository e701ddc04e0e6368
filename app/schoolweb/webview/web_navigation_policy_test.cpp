#include "app/schoolweb/webview/web_navigation_policy.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

const QString kBase = QStringLiteral("https://portal.campus.test/home");

WebViewPolicy policyWith(std::optional<QStringList> allowedOrigins, QString base = kBase) {
  WebViewPolicy policy;
  policy.baseUrl = std::move(base);
  policy.allowedOrigins = std::move(allowedOrigins);
  return policy;
}

TEST(WebNavigationPolicyTest, ContentValidity) {
  const WebViewPolicy defaults = policyWith(std::nullopt);
  const WebViewPolicy otherOrigin = policyWith(QStringList{QStringLiteral("https://mis.campus.test")});
  const WebViewPolicy overHttp = policyWith(std::nullopt, QStringLiteral("http://portal.campus.test/"));
  struct Row {
    const char* name;
    WebViewContent content;
    const WebViewPolicy* policy;
    std::optional<QString> reason;
  };
  const Row rows[] = {
      {"https page", {QStringLiteral("https://portal.campus.test/a"), false}, &defaults, std::nullopt},
      {"http page", {QStringLiteral("http://portal.campus.test/a"), false}, &defaults, std::nullopt},
      {"page with user info", {QStringLiteral("https://u:p@portal.campus.test/"), false}, &defaults,
       QStringLiteral("initial_url")},
      {"page without host", {QStringLiteral("https:///a"), false}, &defaults, QStringLiteral("initial_url")},
      {"file page", {QStringLiteral("file:///etc/passwd"), false}, &defaults, QStringLiteral("initial_url")},
      {"html", {QStringLiteral("<p>hi</p>"), true}, &defaults, std::nullopt},
      {"blank html", {QStringLiteral("  \n "), true}, &defaults, QStringLiteral("invalid_content")},
      {"html over an http base, origin allowed", {QStringLiteral("<p>hi</p>"), true}, &overHttp,
       QStringLiteral("invalid_content")},
      {"html whose base origin is not allowed", {QStringLiteral("<p>hi</p>"), true}, &otherOrigin,
       QStringLiteral("invalid_content")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(browserContentFailureReason(row.content, *row.policy), row.reason);
  }
}

TEST(WebNavigationPolicyTest, AllowedNavigation) {
  const WebViewPolicy defaults = policyWith(std::nullopt);
  const WebViewPolicy none = policyWith(QStringList{});
  struct Row {
    const char* name;
    const WebViewPolicy* policy;
    bool external;
    const char* url;
    bool allowed;
  };
  const Row rows[] = {
      {"base origin by default", &defaults, false, "https://portal.campus.test/other?x=1", true},
      {"explicit 443 is the default port", &defaults, false, "https://portal.campus.test:443/x", true},
      {"host letter case", &defaults, false, "https://PORTAL.campus.test/x", true},
      {"another port", &defaults, false, "https://portal.campus.test:8443/x", false},
      {"http of the same host", &defaults, false, "http://portal.campus.test/x", false},
      {"another host", &defaults, false, "https://evil.test/", false},
      {"empty list allows nothing", &none, false, "https://portal.campus.test/x", false},
      {"external: https", &none, true, "https://evil.test/", true},
      {"external: http too", &none, true, "http://evil.test/", true},
      {"external: never with user info", &none, true, "https://a:b@evil.test/", false},
      {"external: never another scheme", &none, true, "ftp://evil.test/", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(isAllowedNavigation({*row.policy, false, row.external, false}, QString::fromUtf8(row.url)), row.allowed);
  }
}

TEST(WebNavigationPolicyTest, AResourceOnlyHostNeverLoadsAPage) {
  const WebViewPolicy policy = policyWith(QStringList{QStringLiteral("https://portal.campus.test"),
                                                      QStringLiteral("https://webapi.maps.test")});
  const WebNavigationRules rules{policy, false, true, false, {QStringLiteral("webapi.maps.test")}};
  EXPECT_FALSE(isAllowedNavigation(rules, QStringLiteral("https://webapi.maps.test/page")));
  EXPECT_FALSE(isAllowedNavigation(rules, QStringLiteral("https://WEBAPI.maps.test/page")));
  EXPECT_TRUE(isAllowedNavigation(rules, QStringLiteral("https://portal.campus.test/x")));
  EXPECT_TRUE(isAllowedNavigation(rules, QStringLiteral("https://cdn.maps.test/x")));  // external navigation is on
  const WebNavigationDecision main = decideNavigation(rules, {QStringLiteral("https://webapi.maps.test/page"), true, false, true});
  EXPECT_EQ(main, (WebNavigationDecision{false, WebNavigationCallback::blockedNavigation}));
  // Its frames and resources still load.
  const WebNavigationDecision frame = decideNavigation(rules, {QStringLiteral("https://webapi.maps.test/frame"), false, false, false});
  EXPECT_TRUE(frame.allow);
  EXPECT_FALSE(decideWindowRequest(rules, {QStringLiteral("https://webapi.maps.test/w"), true, true}).load);
}

// Every navigation kind the engine reports, in URL and HTML content: what is allowed and which of the
// screen's callbacks runs.
TEST(WebNavigationPolicyTest, NavigationDecisionTable) {
  const WebViewPolicy policy = policyWith(std::nullopt);
  using C = WebNavigationCallback;
  struct Row {
    const char* name;
    bool html;
    bool mainFrame;
    bool link;
    const char* url;
    bool allow;
    C callback;
  };
  const Row rows[] = {
      {"url: sub frame anywhere", false, false, false, "https://ads.test/", true, C::none},
      {"url: sub frame mailto", false, false, true, "mailto:a@b.test", true, C::none},
      {"url: main, allowed, script", false, true, false, "https://portal.campus.test/next", true, C::none},
      {"url: main, allowed, link", false, true, true, "https://portal.campus.test/next", true, C::none},
      {"url: main, external, link", false, true, true, "https://news.test/", false, C::blockedNavigation},
      {"url: main, external, script", false, true, false, "https://news.test/", false, C::blockedNavigation},
      {"url: main, about:blank", false, true, false, "about:blank", false, C::blockedNavigation},
      {"url: main, mailto link", false, true, true, "mailto:a@b.test", false, C::blockedNavigation},
      {"html: sub frame anywhere", true, false, false, "https://ads.test/", true, C::none},
      {"html: script to about:blank", true, true, false, "about:blank", true, C::none},
      {"html: script to base origin", true, true, false, "https://portal.campus.test/x", true, C::none},
      {"html: script to another origin, silent", true, true, false, "https://news.test/", false, C::none},
      {"html: script to mailto", true, true, false, "mailto:a@b.test", false, C::none},
      {"html: link to https", true, true, true, "https://news.test/", false, C::externalLink},
      {"html: link to the base origin", true, true, true, "https://portal.campus.test/x", false, C::externalLink},
      {"html: link to http", true, true, true, "http://news.test/", false, C::externalLink},
      {"html: link to mailto goes nowhere", true, true, true, "mailto:a@b.test", false, C::none},
      {"html: link to about:blank", true, true, true, "about:blank", false, C::none},
      {"html: link with user info", true, true, true, "https://u@news.test/", false, C::none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WebNavigationDecision decision =
        decideNavigation({policy, row.html, false, false}, {QString::fromUtf8(row.url), row.mainFrame, false, row.link});
    EXPECT_EQ(decision.allow, row.allow);
    EXPECT_EQ(decision.callback, row.callback);
  }
}

TEST(WebNavigationPolicyTest, WindowRequestsNeverOpenAWindow) {
  const WebViewPolicy policy = policyWith(std::nullopt);
  using C = WebNavigationCallback;
  struct Row {
    const char* name;
    bool html;
    bool gesture;
    const char* url;
    WebWindowDecision decision;
  };
  const Row rows[] = {
      {"url: clicked target link, allowed", false, true, "https://portal.campus.test/x", {false, true, C::none}},
      {"url: clicked target link, outside", false, true, "https://news.test/", {false, false, C::blockedNavigation}},
      {"url: script, allowed", false, false, "https://portal.campus.test/x", {true, true, C::none}},
      {"url: script, outside", false, false, "https://news.test/", {true, false, C::blockedNavigation}},
      {"url: no URL", false, true, "", {false, false, C::none}},
      {"html: clicked https", true, true, "https://news.test/", {false, false, C::externalLink}},
      {"html: clicked mailto", true, true, "mailto:a@b.test", {false, false, C::none}},
      {"html: script", true, false, "https://news.test/", {false, false, C::none}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decideWindowRequest({policy, row.html, false, false}, {QString::fromUtf8(row.url), row.gesture, false}),
              row.decision);
  }
}

TEST(WebNavigationPolicyTest, TrustedScriptedWindows) {
  const WebViewPolicy policy = policyWith(std::nullopt);
  const WebViewPolicy httpBase = policyWith(std::nullopt, QStringLiteral("http://portal.campus.test/"));
  const QString page = QStringLiteral("https://portal.campus.test/app");
  const QString longTarget = QStringLiteral("https://portal.campus.test/?q=");
  const QString at4096 = longTarget + QString(4096 - longTarget.size(), u'a');
  const QString at4097 = at4096 + u'a';
  const ScriptedWindowFacts good{true, page, QStringLiteral("https://news.test/"), page, true};
  struct Row {
    const char* name;
    const WebViewPolicy* policy;
    bool html;
    bool allowScripted;
    ScriptedWindowFacts facts;
    bool trusted;
  };
  auto with = [&](auto change) {
    ScriptedWindowFacts facts = good;
    change(facts);
    return facts;
  };
  const Row rows[] = {
      {"all hold", &policy, false, true, good, true},
      {"target of exactly 4096 characters", &policy, false, true, with([&](auto& f) { f.targetUrl = at4096; }), true},
      {"target of 4097 characters", &policy, false, true, with([&](auto& f) { f.targetUrl = at4097; }), false},
      {"not allowed by the view", &policy, false, false, good, false},
      {"html content", &policy, true, true, good, false},
      {"another view", &policy, false, true, with([](auto& f) { f.fromCurrentView = false; }), false},
      {"source on port 8443", &policy, false, true,
       with([](auto& f) { f.sourceUrl = QStringLiteral("https://portal.campus.test:8443/app"); }), false},
      {"source on another host", &policy, false, true,
       with([](auto& f) { f.sourceUrl = QStringLiteral("https://evil.test/"); }), false},
      {"source about:blank", &policy, false, true, with([](auto& f) { f.sourceUrl = QStringLiteral("about:blank"); }),
       false},
      {"http base", &httpBase, false, true,
       with([](auto& f) { f.sourceUrl = f.currentUrl = QStringLiteral("http://portal.campus.test/"); }), false},
      {"target with user info", &policy, false, true,
       with([](auto& f) { f.targetUrl = QStringLiteral("https://u:p@news.test/"); }), false},
      {"relative target", &policy, false, true, with([](auto& f) { f.targetUrl = QStringLiteral("/next"); }), false},
      {"javascript target", &policy, false, true,
       with([](auto& f) { f.targetUrl = QStringLiteral("javascript:alert(1)"); }), false},
      {"page moved away meanwhile", &policy, false, true,
       with([](auto& f) { f.currentUrl = QStringLiteral("https://evil.test/"); }), false},
      {"policy or view replaced", &policy, false, true, with([](auto& f) { f.samePolicyAndView = false; }), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(isTrustedScriptedWindow({*row.policy, row.html, false, row.allowScripted}, row.facts), row.trusted);
  }
}

}  // namespace
}  // namespace zota
