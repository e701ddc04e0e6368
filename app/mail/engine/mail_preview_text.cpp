/*
 * Makes short plain text out of preview text that may still hold HTML character references.
 * References are found by pattern and handed one at a time to the Gumbo parser, and the passes
 * repeat until the text stops changing or the limit is reached. Blanks are collapsed last, because
 * decoding can itself produce them.
 */
#include "app/mail/engine/mail_preview_text.h"

#include <QHash>
#include <QRegularExpression>

#include <gumbo.h>

namespace zota {

namespace {

// Depth-first search for the first span. It is needed because Gumbo puts html, head and body
// elements around the fragment, so the span is not the root.
const GumboNode* findSpan(const GumboNode* node) {
  if (node->type != GUMBO_NODE_ELEMENT) return nullptr;
  if (node->v.element.tag == GUMBO_TAG_SPAN) return node;
  const GumboVector& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    if (const GumboNode* found = findSpan(static_cast<const GumboNode*>(children.data[i]))) return found;
  }
  return nullptr;
}

// The parser's reading of the reference as an attribute value; the reference itself when there is none.
// The reference holds only "&", "#", ";" and letters or digits, so it cannot leave the quotes.
QString decodeReference(const QString& reference) {
  const QByteArray document = "<span title=\"" + reference.toUtf8() + "\"></span>";
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, document.constData(),
                                                 static_cast<size_t>(document.size()));
  QString decoded = reference;
  if (const GumboNode* span = findSpan(output->root)) {
    if (const GumboAttribute* title = gumbo_get_attribute(&span->v.element.attributes, "title")) {
      // Copied into a QString here, because the attribute's value belongs to the parse output
      // destroyed below.
      decoded = QString::fromUtf8(title->value);
    }
  }
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return decoded;
}

}  // namespace

QString decodePreviewEntities(QStringView input) {
  // The lookahead leaves the blank in place: "Hi&nbsp there" becomes "Hi&nbsp; there" and ends as
  // "Hi there". "&nbspx" is not touched.
  static const QRegularExpression bareNbsp(QStringLiteral("&nbsp(?=\\s|$)"),
                                           QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression reference(
      QStringLiteral("&(?:#[0-9]{1,10}|#[xX][0-9a-fA-F]{1,8}|[A-Za-z][A-Za-z0-9]{1,32});"));
  static const QRegularExpression blankRun(QStringLiteral("[\\s\\x{00a0}\\x{2007}\\x{202f}]+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
  QString text = input.toString();
  // Each pass removes one layer of encoding: "&amp;amp;lt;" becomes "&amp;lt;", then "&lt;", then
  // "<". With no "&" left the loop ends early.
  for (int pass = 0; pass < 4 && text.contains(u'&'); ++pass) {
    QString withSemicolons = text;
    withSemicolons.replace(bareNbsp, QStringLiteral("&nbsp;"));
    QString decoded;
    decoded.reserve(withSemicolons.size());
    // Keeps one parse per distinct reference in a pass, as each parse builds a whole document.
    QHash<QString, QString> seen;
    qsizetype at = 0;
    for (auto it = reference.globalMatch(withSemicolons); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      decoded += QStringView(withSemicolons).mid(at, match.capturedStart() - at);
      const QString found = match.captured();
      auto cached = seen.find(found);
      if (cached == seen.end()) cached = seen.insert(found, decodeReference(found));
      decoded += *cached;
      at = match.capturedEnd();
    }
    decoded += QStringView(withSemicolons).mid(at);
    // A lone "&", as in "a & b", would otherwise keep the loop going through all four passes with
    // no effect.
    if (decoded == text) break;
    text = std::move(decoded);
  }
  text.replace(blankRun, QStringLiteral(" "));
  return text.trimmed();
}

}  // namespace zota
