#include "app/mail/screens/reader/mail_document.h"

#include "app/base/html/html_node.h"
#include "app/mail/reading/mail_message_conversion.h"
#include "app/mail/screens/reader/mail_dark_colors.h"

namespace zota {
namespace {

std::unique_ptr<HtmlNode> metaElement(std::initializer_list<std::pair<QString, QString>> attributes) {
  auto meta = HtmlNode::element(QStringLiteral("meta"));
  for (const auto& [name, value] : attributes) meta->setAttribute(name, value);
  return meta;
}

// Puts `child` first among `parent`'s children.
void prependChild(HtmlNode& parent, std::unique_ptr<HtmlNode> child) {
  std::vector<std::unique_ptr<HtmlNode>> rest;
  while (!parent.children().empty()) rest.push_back(parent.children().front()->remove());
  parent.appendChild(std::move(child));
  for (auto& node : rest) parent.appendChild(std::move(node));
}

bool insideSvg(const HtmlNode& element) {
  for (const HtmlNode* node = &element; node; node = node->parent()) {
    if (node->isElement() && node->localName().compare(u"svg", Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

void rewriteDarkColors(HtmlNode& root) {
  for (HtmlNode* style : root.querySelectorAll(u"style")) {
    const QString rewritten = rewriteStyleSheetColors(style->textContent());
    while (!style->children().empty()) style->children().back()->remove();
    style->appendChild(HtmlNode::text(rewritten));
  }
  for (HtmlNode* element : root.querySelectorAll(u"[style], [bgcolor], font[color]")) {
    if (insideSvg(*element)) continue;
    if (const std::optional<QString> style = element->attribute(u"style")) {
      const QString rewritten = rewriteStyleSheetColors(QStringLiteral("x{") + *style + u'}');
      element->setAttribute(QStringLiteral("style"), rewritten.mid(2, rewritten.size() - 3));
    }
    for (const auto& [name, background] : {std::pair{u"bgcolor", true}, std::pair{u"color", false}}) {
      if (const std::optional<QString> value = element->attribute(name)) {
        element->setAttribute(QString::fromUtf16(name), rewriteColorTokens(*value, background));
      }
    }
  }
}

}  // namespace

QString mailThemeStyleSheet(bool dark) {
  const QLatin1StringView ranges(
      "U+2E80-303F,U+31C0-31EF,U+3400-9FFF,U+F900-FAFF,U+FE30-FE4F,U+FF00-FFEF,U+20000-2FA1F");
  QString sheet;
  sheet += QStringLiteral("@font-face { font-family: \"ZotaMailCJK\"; font-weight: 400; "
                          "src: local(\"PingFangSC-Regular\"), local(\"PingFang SC\"); unicode-range: %1; }\n")
               .arg(ranges);
  sheet += QStringLiteral("@font-face { font-family: \"ZotaMailCJK\"; font-weight: 700; "
                          "src: local(\"PingFangSC-Semibold\"); unicode-range: %1; }\n")
               .arg(ranges);
  sheet += QStringLiteral(":root { color-scheme: %1; }\n").arg(dark ? u"dark" : u"light");
  sheet += QStringLiteral("html, body { margin: 0 !important; min-height: 100% !important; background: %1; color: %2; }\n")
               .arg(dark ? u"#18191B" : u"#FFFFFF", dark ? u"#F2F3F5" : u"#17191B");
  sheet += QStringLiteral(
      "body { box-sizing: border-box !important; padding: 18px 8px 32px !important; "
      "-webkit-text-size-adjust: 100%; text-size-adjust: 100%; font-family: \"ZotaMailCJK\", -apple-system, "
      "BlinkMacSystemFont, \"SF Pro Text\", \"PingFang SC\", \"Helvetica Neue\", Arial, sans-serif; "
      "font-size: 14px; font-weight: 400; line-height: 1.6; overflow-wrap: anywhere !important; "
      "word-break: break-word !important; }\n");
  sheet += QStringLiteral("a { color: %1; }\n").arg(dark ? u"#78B6F5" : u"#0879C9");
  sheet += QStringLiteral("blockquote { border-left-color: %1; }\n").arg(dark ? u"#34373B" : u"#DDE3EA");
  sheet += QStringLiteral("img, video, table { max-width: 100% !important; }\n");
  return sheet;
}

QString buildMailDocument(QStringView html, bool dark, bool showOriginalStyle) {
  HtmlDocument document = HtmlDocument::parse(html);
  HtmlNode& root = document.root();
  stripActiveContent(root);
  HtmlNode* head = document.head();
  if (!head) return QString();  // only after edits; a fresh parse always has one
  prependChild(*head, metaElement({{QStringLiteral("http-equiv"), QStringLiteral("Content-Security-Policy")},
                                   {QStringLiteral("content"), QString(mailContentSecurityPolicy())}}));
  const QString themeSelector = u'#' + mailThemeStyleId.toString();
  if (HtmlNode* old = root.querySelector(HtmlSelector(themeSelector))) old->remove();
  if (!head->querySelector(HtmlSelector(u"meta[charset]"))) {
    head->appendChild(metaElement({{QStringLiteral("charset"), QStringLiteral("utf-8")}}));
  }
  if (!head->querySelector(HtmlSelector(u"meta[name=viewport]"))) {
    head->appendChild(metaElement({{QStringLiteral("name"), QStringLiteral("viewport")},
                                   {QStringLiteral("content"), QStringLiteral("width=device-width, initial-scale=1")}}));
  }
  const bool darkRendering = dark && !showOriginalStyle;
  if (darkRendering) rewriteDarkColors(root);
  auto theme = HtmlNode::element(QStringLiteral("style"));
  theme->setAttribute(QStringLiteral("id"), mailThemeStyleId.toString());
  theme->appendChild(HtmlNode::text(mailThemeStyleSheet(darkRendering)));
  head->appendChild(std::move(theme));
  return root.innerHtml();
}

}  // namespace zota
