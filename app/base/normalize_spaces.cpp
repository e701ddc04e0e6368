#include "app/base/normalize_spaces.h"

namespace zota {

// QChar::isSpace covers the ASCII controls, U+0085 and the Unicode separators, U+00A0 among them.
QString normalizeSpaces(QStringView text) {
  QString result;
  result.reserve(text.size());
  bool pendingSpace = false;
  for (const QChar c : text) {
    if (c.isSpace()) {
      pendingSpace = !result.isEmpty();
      continue;
    }
    if (pendingSpace) result.append(u' ');
    pendingSpace = false;
    result.append(c);
  }
  return result;
}

}  // namespace zota
