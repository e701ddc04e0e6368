/*
 * Turns one block's text into a list of styled spans, and spans into rich text or plain text.
 * MarkdownInlineRenderer walks the matches of a single pattern, keeps the text between them as
 * plain spans and hands a match to spanOfMatch, which calls back one level deeper when an emphasis
 * holds more markup. The map from markdownActionMap has to exist first, because links are looked
 * up in it while parsing. Apart from two compiled patterns, calls share no state.
 */
#include "app/assistant/screens/markdown/markdown_inline_renderer.h"

#include "app/assistant/screens/markdown/markdown_block_parser.h"

#include <QRegularExpression>
#include <QUrl>

#include <functional>

namespace zota {
namespace {

constexpr int kMaximumInlineDepth = 8;
constexpr QStringView kActionScheme = u"assistant-action:";

const QRegularExpression& inlineMarkdownPattern() {
  // Alternatives are tried left to right at a position, so *** comes before ** and *. A $ formula
  // needs a non-blank after its first $ and before its last: in "$5 and $10" a blank stands before
  // the second $, so both stay text.
  static const QRegularExpression pattern(QStringLiteral(
      R"((`[^`\n]+`|(?<!\\)\$(?!\$|\s)[^$\n]*?\S(?<!\\)\$(?!\$)|(?<!\\)\\\([^\n]+?\\\)|!\[[^\]\n]*\]\([^\)\n]+\)|)"
      R"(\[[^\]\n]+\]\([^\)\n]+\)|\*\*\*[^*\n]+\*\*\*|___[^_\n]+___|\*\*[^*\n]+\*\*|__[^_\n]+__|~~[^~\n]+~~|)"
      R"(\*[^*\n]+\*|_[^_\n]+_))"));
  return pattern;
}

void appendPlain(QList<MarkdownSpan>& spans, const QString& text, MarkdownInlineStyle style) {
  if (text.isEmpty()) return;
  MarkdownSpan span;
  span.text = unescapeMarkdown(text);
  span.style = style;
  spans.append(span);
}

MarkdownSpan spanOfMatch(const QString& m, const MarkdownActionMap& actions, MarkdownInlineStyle style, int depth) {
  MarkdownSpan span;
  span.style = style;
  if (m.startsWith(u'`')) {
    span.kind = MarkdownSpanKind::code;
    // Code is not unescaped: a backslash inside it is shown as written.
    span.text = m.mid(1, m.size() - 2);
    return span;
  }
  if (m.startsWith(QStringLiteral("\\("))) {
    span.kind = MarkdownSpanKind::formula;
    span.text = m.mid(2, m.size() - 4);
    return span;
  }
  if (m.startsWith(u'$')) {
    span.kind = MarkdownSpanKind::formula;
    span.text = m.mid(1, m.size() - 2);
    return span;
  }
  if (m.startsWith(QStringLiteral("!["))) {
    span.text = unescapeMarkdown(m.mid(2, m.indexOf(QStringLiteral("](")) - 2));
    span.style.italic = true;
    return span;
  }
  if (m.startsWith(u'[')) {
    // The label cannot hold "]", so the first "](" is the border. For "[go](x)" middle is 3, the
    // label mid(1, 2) and the target mid(5, 1).
    const qsizetype middle = m.indexOf(QStringLiteral("]("));
    span.text = unescapeMarkdown(m.mid(1, middle - 1));
    const QString target = m.mid(middle + 2, m.size() - middle - 3);
    if (target.startsWith(kActionScheme)) {
      const QString key = target.mid(kActionScheme.size());
      // The key is compared as written, blanks included. Without a hit the kind stays text and the
      // label is shown with nothing to click.
      if (actions.contains(key)) {
        span.kind = MarkdownSpanKind::actionLink;
        span.actionKey = key;
      }
    }
    return span;
  }
  int width = 1;
  // Longer markers are tested first, or "***both***" would count as bold alone. Its 10 characters
  // with width 3 leave mid(3, 4), "both".
  if (m.startsWith(QStringLiteral("***")) || m.startsWith(QStringLiteral("___"))) {
    width = 3;
    span.style.bold = true;
    span.style.italic = true;
  } else if (m.startsWith(QStringLiteral("~~"))) {
    width = 2;
    span.style.strike = true;
  } else if (m.startsWith(QStringLiteral("**")) || m.startsWith(QStringLiteral("__"))) {
    width = 2;
    span.style.bold = true;
  } else {
    span.style.italic = true;
  }
  const QString inner = m.mid(width, m.size() - 2 * width);
  // With children the span's own text stays empty, so readers of spans look at the children first.
  // The children start from this span's style, which is how nested flags add up.
  if (inlineMarkdownPattern().match(inner).hasMatch())
    span.children = MarkdownInlineRenderer(inner, actions, span.style, depth + 1);
  else
    span.text = unescapeMarkdown(inner);
  return span;
}

// Escaping comes first; the other way round the <br> tags would be escaped too.
QString escaped(const QString& text) { return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")); }

void appendHtml(QString& html, const QList<MarkdownSpan>& spans, const MarkdownHtmlColors& colors,
                const std::function<QString(const QString&, int)>& formulaUrl, int& formulas) {
  for (const MarkdownSpan& span : spans) {
    QString open;
    QString close;
    if (span.style.bold) {
      open += QStringLiteral("<b>");
      // Prepending mirrors the opening order: <b><i> is closed by </i></b>.
      close.prepend(QStringLiteral("</b>"));
    }
    if (span.style.italic) {
      open += QStringLiteral("<i>");
      close.prepend(QStringLiteral("</i>"));
    }
    if (span.style.strike) {
      open += QStringLiteral("<s>");
      close.prepend(QStringLiteral("</s>"));
    }
    html += open;
    switch (span.kind) {
      case MarkdownSpanKind::text:
        if (span.children.isEmpty())
          html += escaped(span.text);
        else
          appendHtml(html, span.children, colors, formulaUrl, formulas);
        break;
      case MarkdownSpanKind::code:
        // One arg call with several strings fills all places in a single pass, so a "%1" inside
        // the code is not taken for a place.
        html += QStringLiteral("<span style=\"font-family: monospace; font-size: 13px; color: %1; background-color: %2;\">&nbsp;%3&nbsp;</span>")
                    .arg(colors.text, colors.codeBackground, escaped(span.text));
        break;
      case MarkdownSpanKind::formula: {
        // The number is used up even when no image comes back, so it depends on the formula's
        // place alone. The counter is passed by reference to keep counting through nested spans.
        const int index = formulas++;
        const QString image = formulaUrl ? formulaUrl(span.text, index) : QString();
        if (!image.isEmpty())
          html += image;
        else
          html += QStringLiteral("<span style=\"font-family: monospace;\">%1</span>").arg(escaped(span.text));
        break;
      }
      case MarkdownSpanKind::actionLink:
        // The key is percent-encoded for the address, "a&1" becoming "a%261"; whoever reads the
        // anchor has to decode it.
        html += QStringLiteral("<a href=\"action:%1\" style=\"color: %2; font-weight: 700; text-decoration: underline;\">%3</a>")
                    .arg(escaped(QString::fromLatin1(QUrl::toPercentEncoding(span.actionKey))), colors.link,
                         escaped(span.text));
        break;
    }
    html += close;
  }
}

}  // namespace

MarkdownActionMap markdownActionMap(const QList<AssistantAction>& actions) {
  QHash<QString, int> counts;
  // Counting needs a pass of its own: at the first of two equal ids the second is not yet known.
  for (const AssistantAction& action : actions) ++counts[action.actionId.trimmed()];
  MarkdownActionMap map;
  for (const AssistantAction& action : actions) {
    const QString key = action.actionId.trimmed();
    if (!key.isEmpty() && counts.value(key) == 1) map.insert(key, action);
  }
  return map;
}

QString unescapeMarkdown(const QString& text) {
  if (!text.contains(u'\\')) return text;
  // Only a backslash before one of these characters goes, so "\pi" keeps its own. The single pass
  // turns "\\*" into "\*" and does not look at the result again.
  static const QRegularExpression escape(QStringLiteral(R"(\\([\\`*_\$\[\]{}()#+\-.!|>~]))"));
  QString result = text;
  result.replace(escape, QStringLiteral("\\1"));
  return result;
}

QList<MarkdownSpan> MarkdownInlineRenderer(const QString& text, const MarkdownActionMap& actions,
                                           MarkdownInlineStyle style, int depth) {
  QList<MarkdownSpan> spans;
  if (text.isEmpty() || depth >= kMaximumInlineDepth) {
    appendPlain(spans, text, style);
    // Keeps the result from being empty: a caller gets at least one span, which still carries the
    // style.
    if (spans.isEmpty()) spans.append(MarkdownSpan{MarkdownSpanKind::text, QString(), style, {}, {}});
    return spans;
  }
  qsizetype position = 0;
  QRegularExpressionMatchIterator matches = inlineMarkdownPattern().globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    const qsizetype start = match.capturedStart();
    const QString m = match.captured();
    if (isEscapedAt(text, start)) {
      // Drops the backslash before the match and keeps the whole match as plain text. No match
      // ends in a backslash, so this one lies at or after position and the length cannot go below
      // zero.
      appendPlain(spans, text.mid(position, start - 1 - position), style);
      appendPlain(spans, m, style);
    } else {
      appendPlain(spans, text.mid(position, start - position), style);
      spans.append(spanOfMatch(m, actions, style, depth));
    }
    position = match.capturedEnd();
  }
  appendPlain(spans, text.mid(position), style);
  return spans;
}

QString markdownSpansPlainText(const QList<MarkdownSpan>& spans) {
  QString text;
  for (const MarkdownSpan& span : spans) text += span.children.isEmpty() ? span.text : markdownSpansPlainText(span.children);
  return text;
}

QString markdownSpansToHtml(const QList<MarkdownSpan>& spans, const MarkdownHtmlColors& colors,
                            const std::function<QString(const QString& tex, int index)>& formulaUrl) {
  QString html;
  int formulas = 0;
  appendHtml(html, spans, colors, formulaUrl, formulas);
  return html;
}

}  // namespace zota
