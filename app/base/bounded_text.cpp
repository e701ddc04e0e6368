/*
 * Shortens text by UTF-16 code units, collapsing white space first where asked.
 */
#include "app/base/bounded_text.h"

#include "app/base/normalize_spaces.h"

namespace zota {

QString truncateText(const QString& text, qsizetype limit) {
  if (limit <= 0) return QString();
  if (text.size() <= limit) return text;
  // Here limit is below the size, so text[limit] exists.
  if (text[limit - 1].isHighSurrogate() && text[limit].isLowSurrogate()) --limit;
  return text.left(limit);
}

QString collapseAndTruncate(QStringView text, qsizetype limit) { return truncateText(normalizeSpaces(text), limit); }

}  // namespace zota
