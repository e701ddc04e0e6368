// MarkdownBlockParser: the assistant's own small Markdown, split into blocks: fenced code, display
// formulas, pipe tables, ATX and setext headings, thematic breaks, bullet, numbered and task lists, quotes
// and paragraphs. Nothing inside a block is parsed here; inline text is MarkdownInlineRenderer's.
// Pure functions, any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

enum class MarkdownBlockType { paragraph, heading, list, quote, code, table, math, thematicBreak };
enum class MarkdownTableAlignment { left, center, right };

struct MarkdownListItem {
  QString text;
  int level = 0;  // 0 to 6
  std::optional<int> number;
  std::optional<bool> checked;  // none: not a task

  friend bool operator==(const MarkdownListItem&, const MarkdownListItem&) = default;
};

struct MarkdownTable {
  QStringList header;  // at least 2 cells
  QList<MarkdownTableAlignment> alignments;
  QList<QStringList> rows;  // each as long as the header

  friend bool operator==(const MarkdownTable&, const MarkdownTable&) = default;
};

struct MarkdownBlock {
  MarkdownBlockType type = MarkdownBlockType::paragraph;
  QString text;  // empty for list, table and thematic break
  QList<MarkdownListItem> items;
  int level = 0;  // heading level 1 to 6
  MarkdownTable table;

  friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

// Never empty: an empty text gives one empty paragraph.
QList<MarkdownBlock> MarkdownBlockParser(const QString& text);

// The cells of a pipe-table row, or none when the trimmed line holds no "|". Escaped bars stay escaped.
std::optional<QStringList> splitTableRow(const QString& line);
// Whether an odd number of backslashes stands directly before the position.
bool isEscapedAt(const QString& text, qsizetype position);

}  // namespace zota
