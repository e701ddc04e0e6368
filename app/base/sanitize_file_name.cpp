#include "app/base/sanitize_file_name.h"

namespace zota {

QString sanitizeFileName(const QString& name) {
  const QString trimmed = name.trimmed();
  const qsizetype lastSeparator = std::max(trimmed.lastIndexOf(u'/'), trimmed.lastIndexOf(u'\\'));
  QString piece = trimmed.mid(lastSeparator + 1).trimmed();
  for (QChar& character : piece) {
    const char16_t code = character.unicode();
    switch (code) {
      case u':':
      case u'*':
      case u'?':
      case u'"':
      case u'<':
      case u'>':
      case u'|':
        character = u'_';
        break;
      default:
        if (code < 32) character = u'_';
    }
  }
  if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String("..")) {
    return QStringLiteral("attachment.bin");
  }
  return piece;
}

}  // namespace zota
