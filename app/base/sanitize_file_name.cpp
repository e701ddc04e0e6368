#include "app/base/sanitize_file_name.h"

#include <QDir>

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

QString sanitizeCourseFileName(const QString& name, const QString& fallback) {
  QString text = name;
  for (QChar& character : text) {
    const char16_t code = character.unicode();
    if (code < 32 || QStringView(u"\"<>:/\\|?*").contains(character)) character = u' ';
  }
  text = text.simplified();
  qsizetype start = 0;
  qsizetype end = text.size();
  auto isTrimmed = [](QChar character) { return character == u'.' || character == u' '; };
  while (start < end && isTrimmed(text.at(start))) ++start;
  while (end > start && isTrimmed(text.at(end - 1))) --end;
  text = text.mid(start, end - start);
  if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..")) return fallback;
  return text.left(80);
}

QString joinDownloadPath(const QString& folder, const QString& fileName) {
  const QChar separator = QDir::separator();
  return folder.endsWith(separator) ? folder + fileName : folder + separator + fileName;
}

}  // namespace zota
