// MarkdownInlineRenderer: the inline text of one block as styled spans: code spans, formulas, emphasis
// (nested at most 8 levels), strike-through, image alt texts, links as their label, and action links
// ("assistant-action:" and the id that exactly one of the reply's actions carries). Backslash escapes
// are removed from every plain piece. markdownSpansToHtml turns the spans into the rich text the views
// draw, escaping every character of the reply. Pure functions, any thread.
#pragma once

#include "app/assistant/service/assistant_action.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace zota {

enum class MarkdownSpanKind { text, code, formula, actionLink };

struct MarkdownInlineStyle {
  bool bold = false;
  bool italic = false;
  bool strike = false;

  friend bool operator==(const MarkdownInlineStyle&, const MarkdownInlineStyle&) = default;
};

struct MarkdownSpan {
  MarkdownSpanKind kind = MarkdownSpanKind::text;
  QString text;  // the TeX of a formula, the label of an action link
  MarkdownInlineStyle style;
  QList<MarkdownSpan> children;  // an emphasis whose inner text holds further markup
  QString actionKey;             // action links only

  friend bool operator==(const MarkdownSpan&, const MarkdownSpan&) = default;
};

// Trimmed action id -> action; ids that are empty or that several actions carry are left out.
using MarkdownActionMap = QHash<QString, AssistantAction>;
MarkdownActionMap markdownActionMap(const QList<AssistantAction>& actions);

QList<MarkdownSpan> MarkdownInlineRenderer(const QString& text, const MarkdownActionMap& actions,
                                           MarkdownInlineStyle style = {}, int depth = 0);

QString unescapeMarkdown(const QString& text);

// The spans as they read: formulas as their TeX, action links as their labels.
QString markdownSpansPlainText(const QList<MarkdownSpan>& spans);

struct MarkdownHtmlColors {
  QString text;
  QString codeBackground;
  QString link;
};
// Rich text of the spans. A formula becomes what formulaHtml gives for it (n counting formulas in order),
// or its TeX in monospace when that is empty. An action link is an anchor "action:<key>" (percent-encoded).
QString markdownSpansToHtml(const QList<MarkdownSpan>& spans, const MarkdownHtmlColors& colors,
                            const std::function<QString(const QString& tex, int index)>& formulaHtml = {});

}  // namespace zota
