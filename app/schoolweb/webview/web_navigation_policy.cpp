#include "app/schoolweb/webview/web_navigation_policy.h"

#include "app/base/url_origin.h"

#include <QUrl>

namespace zota {
namespace {

constexpr qsizetype kMaxScriptedWindowUrl = 4096;

QUrl parsed(const QString& text) { return QUrl(text.trimmed(), QUrl::StrictMode); }

bool isHttpsUrlWithHost(const QUrl& url) {
  return url.isValid() && url.scheme().toLower() == u"https" && !url.host().isEmpty() && url.userInfo().isEmpty();
}

bool isUserActivated(const QString& url, bool userGesture, bool linkActivated) {
  return !url.isEmpty() && (userGesture || linkActivated);
}

}  // namespace

bool isPlainWebUrl(const QString& url) {
  const QUrl value = parsed(url);
  return isHttpUrl(value) && value.userInfo().isEmpty();
}

std::optional<QString> browserContentFailureReason(const WebViewContent& content, const WebViewPolicy& policy) {
  if (!content.isHtml) {
    if (isPlainWebUrl(content.text)) return std::nullopt;
    return QStringLiteral("initial_url");
  }
  const QString invalid = QStringLiteral("invalid_content");
  if (!isHttpsUrlWithHost(parsed(policy.baseUrl))) return invalid;
  if (content.text.trimmed().isEmpty()) return invalid;
  for (const QString& origin : policy.effectiveAllowedOrigins()) {
    if (isSameWebOrigin(origin, policy.baseUrl)) return std::nullopt;
  }
  return invalid;
}

bool isAllowedNavigation(const WebNavigationRules& rules, const QString& url) {
  if (!rules.resourceOnlyDomains.isEmpty()) {
    const QString host = parsed(url).host();
    if (!host.isEmpty() && rules.resourceOnlyDomains.contains(host, Qt::CaseInsensitive)) return false;
  }
  for (const QString& origin : rules.policy.effectiveAllowedOrigins()) {
    if (isSameWebOrigin(origin, url)) return true;
  }
  return rules.allowExternalHttpsNavigation && isPlainWebUrl(url);
}

WebNavigationDecision decideNavigation(const WebNavigationRules& rules, const WebNavigationRequest& request) {
  if (!request.isMainFrame) return {true, WebNavigationCallback::none};
  if (!rules.isHtml) {
    if (isAllowedNavigation(rules, request.url)) return {true, WebNavigationCallback::none};
    return {false, request.url.isEmpty() ? WebNavigationCallback::none : WebNavigationCallback::blockedNavigation};
  }
  if (!isUserActivated(request.url, request.userGesture, request.linkActivated)) {
    const bool inside = request.url == u"about:blank" || isSameWebOrigin(request.url, rules.policy.baseUrl);
    return {inside, WebNavigationCallback::none};
  }
  return {false, isPlainWebUrl(request.url) ? WebNavigationCallback::externalLink : WebNavigationCallback::none};
}

WebWindowDecision decideWindowRequest(const WebNavigationRules& rules, const WebWindowRequest& request) {
  if (request.url.isEmpty()) return {};
  const bool activated = isUserActivated(request.url, request.userGesture, request.linkActivated);
  if (!rules.isHtml) {
    WebWindowDecision decision;
    decision.needsTrustCheck = !activated;
    if (isAllowedNavigation(rules, request.url)) decision.load = true;
    else decision.callback = WebNavigationCallback::blockedNavigation;
    return decision;
  }
  if (!activated || !isPlainWebUrl(request.url)) return {};
  return {false, false, WebNavigationCallback::externalLink};
}

bool isTrustedScriptedWindow(const WebNavigationRules& rules, const ScriptedWindowFacts& facts) {
  if (rules.isHtml || !rules.allowScriptedWindowNavigation || !facts.fromCurrentView) return false;
  const QUrl source = parsed(facts.sourceUrl);
  if (!isHttpUrl(source)) return false;
  const QUrl base = parsed(rules.policy.baseUrl);
  if (base.scheme().toLower() != u"https") return false;
  if (source.scheme().toLower() != u"https" || source.host().toLower() != base.host().toLower() ||
      effectiveUrlPort(source) != effectiveUrlPort(base)) {
    return false;
  }
  if (!isSameWebOrigin(facts.sourceUrl, rules.policy.baseUrl)) return false;
  if (facts.targetUrl.isEmpty() || facts.targetUrl.size() > kMaxScriptedWindowUrl) return false;
  const QUrl target(facts.targetUrl, QUrl::StrictMode);
  const QString scheme = target.scheme().toLower();
  if (!target.isValid() || target.isRelative() || !target.userInfo().isEmpty() ||
      (scheme != u"https" && scheme != u"http")) {
    return false;
  }
  return isSameWebOrigin(facts.currentUrl, rules.policy.baseUrl) && facts.samePolicyAndView;
}

}  // namespace zota
