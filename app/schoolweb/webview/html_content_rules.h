// The rewrite every HTML text gets before a web view loads it: nothing that runs, loads a style sheet,
// moves the base or refreshes the page survives, and a content security policy meta element at the top of
// the head leaves only inline styles, data images and fonts, and images and media of the base origin.
#pragma once

#include <QString>

namespace zota {

// The policy text for that origin (empty: the two origin lists stay empty).
QString htmlContentSecurityPolicy(const QString& origin);

// Removes script, noscript, link and base elements and refresh metas (http-equiv trimmed, any case),
// keeps every other http-equiv meta, and puts the policy meta first in the head; answers the serialised
// document. The origin is `baseUrl`'s when that is https with a host and no user info, else empty.
// With `resolveAgainstBase`, every relative src and href (in-page "#" links aside) is also made absolute
// against `baseUrl`, for a text that loads from somewhere other than its base.
QString applyHtmlContentRules(const QString& html, const QString& baseUrl, bool resolveAgainstBase = false);

}  // namespace zota
