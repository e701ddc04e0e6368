#include "app/schoolweb/webview/html_content_rules.h"

#include "app/base/html/html_node.h"

#include <QUrl>

#include <vector>

namespace zota {
namespace {

QString cspOriginOf(const QString& baseUrl) {
  const QUrl url(baseUrl.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty() || !url.userInfo().isEmpty()) {
    return {};
  }
  return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

void resolveLinks(HtmlNode& root, const QString& baseUrl) {
  const QUrl base(baseUrl.trimmed());
  if (!base.isValid() || base.isRelative()) return;
  for (HtmlNode* element : root.querySelectorAll(u"[src], [href]")) {
    for (const QString& name : {QStringLiteral("src"), QStringLiteral("href")}) {
      const std::optional<QString> value = element->attribute(name);
      if (!value) continue;
      const QString trimmed = value->trimmed();
      if (trimmed.isEmpty() || trimmed.startsWith(u'#')) continue;
      const QUrl link(trimmed);
      if (!link.isValid() || !link.isRelative()) continue;
      element->setAttribute(name, base.resolved(link).toString(QUrl::FullyEncoded));
    }
  }
}

}  // namespace

QString htmlContentSecurityPolicy(const QString& origin) {
  return QStringLiteral("default-src 'none'; img-src data: ") + origin + QStringLiteral("; media-src ") + origin +
         QStringLiteral(
             "; style-src 'unsafe-inline'; font-src data:; script-src 'none'; connect-src 'none'; frame-src 'none'; "
             "form-action 'none'; base-uri 'none'");
}

QString applyHtmlContentRules(const QString& html, const QString& baseUrl, bool resolveAgainstBase) {
  HtmlDocument document = HtmlDocument::parse(html);
  if (resolveAgainstBase) resolveLinks(document.root(), baseUrl);
  const std::vector<HtmlNode*> found = document.root().querySelectorAll(u"script, noscript, link, base, meta[http-equiv]");
  // Removed subtrees stay alive until the end: a later match may sit inside one.
  std::vector<std::unique_ptr<HtmlNode>> removed;
  for (HtmlNode* element : found) {
    if (element->localName() == u"meta") {
      if (element->attribute(u"http-equiv").value_or(QString()).trimmed().toLower() != u"refresh") continue;
    }
    removed.push_back(element->remove());
  }
  HtmlNode* head = document.head();
  if (!head) return document.root().outerHtml();
  auto meta = HtmlNode::element(QStringLiteral("meta"));
  meta->setAttribute(QStringLiteral("http-equiv"), QStringLiteral("Content-Security-Policy"));
  meta->setAttribute(QStringLiteral("content"), htmlContentSecurityPolicy(cspOriginOf(baseUrl)));
  std::vector<std::unique_ptr<HtmlNode>> rest;
  while (!head->children().empty()) rest.push_back(head->children().front()->remove());
  head->appendChild(std::move(meta));
  for (auto& child : rest) head->appendChild(std::move(child));
  return document.root().outerHtml();
}

}  // namespace zota
