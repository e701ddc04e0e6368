// What an embedded web view shows and the navigation decisions it takes with its policy. Pure functions of
// the request and the view's settings, so every decision is tested without the engine.
//
// Qt 6.4 differs from a full browser facility in three ways the decisions account for: a navigation
// request carries no gesture flag (a clicked link is the only user activation), a window request names no
// source frame (the page's current URL stands for it), and a window is never opened: a trusted request
// loads in the same view.
#pragma once

#include "app/net/web_cookie.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

struct WebViewContent {
  QString text;         // the page URL, or the HTML source
  bool isHtml = false;  // true: `text` is HTML loaded with the policy's base URL

  friend bool operator==(const WebViewContent&, const WebViewContent&) = default;
};

// The failure reason of content that must not reach the web view: "initial_url" for URL content that is
// not an http(s) URL with a host and no user info, "invalid_content" for HTML content without an https
// base URL, with a blank text, or whose base origin is not among the allowed origins. None when valid.
std::optional<QString> browserContentFailureReason(const WebViewContent& content, const WebViewPolicy& policy);
inline bool isBrowserContentValid(const WebViewContent& content, const WebViewPolicy& policy) {
  return !browserContentFailureReason(content, policy).has_value();
}

// The parts of a shown view the decisions read.
struct WebNavigationRules {
  const WebViewPolicy& policy;
  bool isHtml = false;
  bool allowExternalHttpsNavigation = false;
  bool allowScriptedWindowNavigation = false;
  // Hosts the page may load scripts, styles and pictures from, never a page of its own (compared without
  // case, the host alone).
  QStringList resourceOnlyDomains;
};

// The URL may load inside: same origin as an allowed origin or, with allowExternalHttpsNavigation, any
// http(s) URL with a host and no user info; never a URL on a resource-only host.
bool isAllowedNavigation(const WebNavigationRules& rules, const QString& url);

// An http(s) URL with a host and no user info.
bool isPlainWebUrl(const QString& url);

// What the view does with a request besides allowing or cancelling it.
enum class WebNavigationCallback { none, blockedNavigation, externalLink };

struct WebNavigationRequest {
  QString url;
  bool isMainFrame = true;
  bool userGesture = false;    // never set by Qt 6.4's navigation requests
  bool linkActivated = false;  // NavigationTypeLinkClicked
};

struct WebNavigationDecision {
  bool allow = false;
  WebNavigationCallback callback = WebNavigationCallback::none;
  friend bool operator==(const WebNavigationDecision&, const WebNavigationDecision&) = default;
};

WebNavigationDecision decideNavigation(const WebNavigationRules& rules, const WebNavigationRequest& request);

// A request for a new window. The answer is always that no window opened; `load` says the URL loads in
// this same view.
struct WebWindowRequest {
  QString url;
  bool userGesture = false;
  bool linkActivated = false;
};

struct WebWindowDecision {
  bool needsTrustCheck = false;  // scripted: load or block only when isTrustedScriptedWindow holds
  bool load = false;
  WebNavigationCallback callback = WebNavigationCallback::none;
  friend bool operator==(const WebWindowDecision&, const WebWindowDecision&) = default;
};

WebWindowDecision decideWindowRequest(const WebNavigationRules& rules, const WebWindowRequest& request);

// What isTrustedScriptedWindow reads, taken when the request arrives. Qt names no source frame, so the
// source is the main frame of the page's current URL.
struct ScriptedWindowFacts {
  bool fromCurrentView = false;
  QString sourceUrl;   // the page's URL when the request came; its origin stands for the frame's
  QString targetUrl;
  QString currentUrl;  // the page's URL read at decision time
  bool samePolicyAndView = false;
};

bool isTrustedScriptedWindow(const WebNavigationRules& rules, const ScriptedWindowFacts& facts);

}  // namespace zota
