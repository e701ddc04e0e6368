#include "app/assistant/screens/markdown/markdown_block_parser.h"

#include "app/assistant/service/escaped_newline_repair.h"

#include <QRegularExpression>

namespace zota {
namespace {

const QRegularExpression& listPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^(\s*)([-+*]|\d+[.)])\s+(.+)$)"));
  return pattern;
}

const QRegularExpression& thematicBreakPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^\s{0,3}((\*\s*){3,}|(-\s*){3,}|(_\s*){3,})$)"));
  return pattern;
}

const QRegularExpression& separatorCellPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^:?-{3,}:?$)"));
  return pattern;
}

const QRegularExpression& fenceOpenPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^\s*(```+|~~~+))"));
  return pattern;
}

const QRegularExpression& headingPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^(#{1,6})\s+(.+?)\s*$)"));
  return pattern;
}

QString trimmedStart(const QString& line) {
  qsizetype i = 0;
  while (i < line.size() && line[i].isSpace()) ++i;
  return line.mid(i);
}

// Spaces count one, tabs two; counting stops at anything else.
int leadingWidth(const QString& line) {
  int width = 0;
  for (const QChar c : line) {
    if (c == u' ')
      width += 1;
    else if (c == u'\t')
      width += 2;
    else
      break;
  }
  return width;
}

struct MathBlock {
  QString text;
  qsizetype used = 0;
};

std::optional<MathBlock> parseMathBlockAt(const QStringList& lines, qsizetype i) {
  const QString line = lines[i].trimmed();
  QString open;
  QString close;
  if (line.startsWith(QStringLiteral("$$"))) {
    open = QStringLiteral("$$");
    close = QStringLiteral("$$");
  } else if (line.startsWith(QStringLiteral("\\["))) {
    open = QStringLiteral("\\[");
    close = QStringLiteral("\\]");
  } else {
    return std::nullopt;
  }
  if (line.size() > open.size() + close.size() && line.endsWith(close))
    return MathBlock{line.mid(open.size(), line.size() - open.size() - close.size()).trimmed(), 1};
  if (line == open) {
    for (qsizetype j = i + 1; j < lines.size(); ++j)
      if (lines[j].trimmed() == close) return MathBlock{lines.mid(i + 1, j - i - 1).join(u'\n').trimmed(), j - i + 1};
  }
  return std::nullopt;
}

struct TableBlock {
  MarkdownTable table;
  qsizetype used = 0;
};

std::optional<TableBlock> parseTableAt(const QStringList& lines, qsizetype i) {
  if (i + 1 >= lines.size()) return std::nullopt;
  const std::optional<QStringList> header = splitTableRow(lines[i]);
  if (!header || header->size() < 2) return std::nullopt;
  const std::optional<QStringList> separator = splitTableRow(lines[i + 1]);
  if (!separator || separator->size() != header->size()) return std::nullopt;
  TableBlock block;
  for (const QString& cell : *separator) {
    const QString trimmed = cell.trimmed();
    if (!separatorCellPattern().match(trimmed).hasMatch()) return std::nullopt;
    if (trimmed.startsWith(u':') && trimmed.endsWith(u':'))
      block.table.alignments.append(MarkdownTableAlignment::center);
    else if (trimmed.endsWith(u':'))
      block.table.alignments.append(MarkdownTableAlignment::right);
    else
      block.table.alignments.append(MarkdownTableAlignment::left);
  }
  block.table.header = *header;
  qsizetype j = i + 2;
  for (; j < lines.size(); ++j) {
    if (lines[j].trimmed().isEmpty()) break;
    std::optional<QStringList> cells = splitTableRow(lines[j]);
    if (!cells) break;
    QStringList row = cells->mid(0, header->size());
    while (row.size() < header->size()) row.append(QString());
    block.table.rows.append(row);
  }
  block.used = j - i;
  return block;
}

int setextHeadingLevel(const QStringList& lines, qsizetype i) {
  if (i + 1 >= lines.size()) return 0;
  static const QRegularExpression level1(QStringLiteral("^=+$"));
  static const QRegularExpression level2(QStringLiteral("^-+$"));
  const QString next = lines[i + 1].trimmed();
  if (level1.match(next).hasMatch()) return 1;
  if (level2.match(next).hasMatch()) return 2;
  return 0;
}

bool startsNewBlock(const QStringList& lines, qsizetype j) {
  if (j >= lines.size()) return false;
  const QString& line = lines[j];
  const QString start = trimmedStart(line);
  static const QRegularExpression headingStart(QStringLiteral(R"(^#{1,6}\s+)"));
  if (fenceOpenPattern().match(start).hasMatch()) return true;
  if (headingStart.match(start).hasMatch() || start.startsWith(u'>')) return true;
  if (listPattern().match(line).hasMatch() || thematicBreakPattern().match(line).hasMatch()) return true;
  return parseMathBlockAt(lines, j) || parseTableAt(lines, j) || setextHeadingLevel(lines, j) > 0;
}

QString joinParagraphLines(const QStringList& lines) {
  QString text;
  for (qsizetype k = 0; k < lines.size(); ++k) {
    QString line = lines[k];
    bool hardBreak = false;
    if (line.endsWith(u'\\')) {
      line.chop(1);
      hardBreak = true;
    } else if (line.endsWith(QStringLiteral("  "))) {
      while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
      hardBreak = true;
    }
    text += line;
    if (k + 1 < lines.size()) text += hardBreak ? u'\n' : u' ';
  }
  return text;
}

MarkdownBlock codeBlockAt(const QStringList& lines, qsizetype& i, const QString& fence) {
  const QRegularExpression closing(QStringLiteral("^ {0,3}") + QRegularExpression::escape(fence.left(1)) + u'{' +
                                   QString::number(fence.size()) + QStringLiteral(R"(,}\s*$)"));
  MarkdownBlock block;
  block.type = MarkdownBlockType::code;
  qsizetype j = i + 1;
  while (j < lines.size() && !closing.match(lines[j]).hasMatch()) ++j;
  block.text = lines.mid(i + 1, j - i - 1).join(u'\n');
  i = j < lines.size() ? j + 1 : j;
  return block;
}

MarkdownBlock listBlockAt(const QStringList& lines, qsizetype& i) {
  static const QRegularExpression task(QStringLiteral(R"(^\[([ xX])\]\s+(.+)$)"));
  MarkdownBlock block;
  block.type = MarkdownBlockType::list;
  qsizetype j = i;
  for (; j < lines.size(); ++j) {
    const QString& line = lines[j];
    const QRegularExpressionMatch item = listPattern().match(line);
    if (item.hasMatch()) {
      MarkdownListItem entry;
      entry.text = item.captured(3);
      const QRegularExpressionMatch box = task.match(entry.text);
      if (box.hasMatch()) {
        entry.checked = box.captured(1) != QStringLiteral(" ");
        entry.text = box.captured(2);
      }
      entry.level = qMin(6, leadingWidth(item.captured(1)) / 2);
      const QString marker = item.captured(2);
      if (marker.front().isDigit()) {
        bool ok = false;
        const int number = marker.left(marker.size() - 1).toInt(&ok);
        // Digits beyond an int stay a plain bullet rather than a wrapped number.
        if (ok) entry.number = number;
      }
      block.items.append(entry);
      continue;
    }
    if (line.trimmed().isEmpty()) break;
    if (leadingWidth(line) <= 2 * block.items.back().level) break;
    if (startsNewBlock(lines, j)) break;
    block.items.back().text += u' ' + line.trimmed();
  }
  i = j;
  return block;
}

}  // namespace

bool isEscapedAt(const QString& text, qsizetype position) {
  qsizetype count = 0;
  for (qsizetype k = position - 1; k >= 0 && text[k] == u'\\'; --k) ++count;
  return count % 2 == 1;
}

std::optional<QStringList> splitTableRow(const QString& line) {
  QString row = line.trimmed();
  if (!row.contains(u'|')) return std::nullopt;
  if (row.startsWith(u'|')) row.remove(0, 1);
  if (row.endsWith(u'|') && !isEscapedAt(row, row.size() - 1)) row.chop(1);
  QStringList cells;
  QString cell;
  bool inCode = false;
  for (qsizetype k = 0; k < row.size(); ++k) {
    const QChar c = row[k];
    if (c == u'`' && !isEscapedAt(row, k)) {
      inCode = !inCode;
      cell += c;
    } else if (c == u'|' && !inCode && !isEscapedAt(row, k)) {
      cells.append(cell.trimmed());
      cell.clear();
    } else {
      cell += c;
    }
  }
  cells.append(cell.trimmed());
  return cells;
}

QList<MarkdownBlock> MarkdownBlockParser(const QString& text) {
  QString normalized = repairEscapedNewlines(text);
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalized.replace(u'\r', u'\n');
  const QStringList lines = normalized.split(u'\n');

  QList<MarkdownBlock> blocks;
  qsizetype i = 0;
  while (i < lines.size()) {
    const QString& line = lines[i];
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) {
      ++i;
      continue;
    }
    if (const QRegularExpressionMatch fence = fenceOpenPattern().match(line); fence.hasMatch()) {
      blocks.append(codeBlockAt(lines, i, fence.captured(1)));
      continue;
    }
    if (const std::optional<MathBlock> math = parseMathBlockAt(lines, i)) {
      MarkdownBlock block;
      block.type = MarkdownBlockType::math;
      block.text = math->text;
      blocks.append(block);
      i += math->used;
      continue;
    }
    if (std::optional<TableBlock> table = parseTableAt(lines, i)) {
      MarkdownBlock block;
      block.type = MarkdownBlockType::table;
      block.table = std::move(table->table);
      blocks.append(block);
      i += table->used;
      continue;
    }
    if (const QRegularExpressionMatch heading = headingPattern().match(trimmed); heading.hasMatch()) {
      static const QRegularExpression closingHashes(QStringLiteral(R"(\s+#+\s*$)"));
      MarkdownBlock block;
      block.type = MarkdownBlockType::heading;
      block.level = static_cast<int>(heading.captured(1).size());
      block.text = heading.captured(2).remove(closingHashes);
      blocks.append(block);
      ++i;
      continue;
    }
    if (const int level = setextHeadingLevel(lines, i); level > 0) {
      MarkdownBlock block;
      block.type = MarkdownBlockType::heading;
      block.level = level;
      block.text = trimmed;
      blocks.append(block);
      i += 2;
      continue;
    }
    if (thematicBreakPattern().match(line).hasMatch()) {
      MarkdownBlock block;
      block.type = MarkdownBlockType::thematicBreak;
      blocks.append(block);
      ++i;
      continue;
    }
    if (listPattern().match(line).hasMatch()) {
      blocks.append(listBlockAt(lines, i));
      continue;
    }
    if (trimmedStart(line).startsWith(u'>')) {
      QStringList quoted;
      static const QRegularExpression marker(QStringLiteral(R"(^>\s*)"));
      while (i < lines.size()) {
        const QString start = trimmedStart(lines[i]);
        if (!start.startsWith(u'>')) break;
        quoted.append(QString(start).remove(marker));
        ++i;
      }
      MarkdownBlock block;
      block.type = MarkdownBlockType::quote;
      block.text = quoted.join(u'\n');
      blocks.append(block);
      continue;
    }
    QStringList paragraph{trimmedStart(line)};
    qsizetype j = i + 1;
    while (j < lines.size() && !lines[j].trimmed().isEmpty() && !startsNewBlock(lines, j)) {
      paragraph.append(trimmedStart(lines[j]));
      ++j;
    }
    MarkdownBlock block;
    block.text = joinParagraphLines(paragraph);
    blocks.append(block);
    i = j;
  }
  if (blocks.isEmpty()) blocks.append(MarkdownBlock{});
  return blocks;
}

}  // namespace zota
