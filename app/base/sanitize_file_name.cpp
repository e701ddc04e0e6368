/*
 * Turns names from outside into single path pieces and joins them to a folder. sanitizeFileName
 * drops everything before the last separator, while sanitizeCourseFileName turns separators into
 * spaces and so keeps the text on both sides. joinDownloadPath checks nothing, so a foreign name
 * has to be cleaned before it gets there.
 */
#include "app/base/sanitize_file_name.h"

#include <QDir>

namespace zota {

bool isReservedFileNameCharacter(QChar character, bool includeDelete) {
  const char16_t code = character.unicode();
  switch (code) {
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
      return true;
    case 0x7f:
      return includeDelete;
    default:
      return code < 32;
  }
}

QString replaceReservedFileNameCharacters(QString name, bool includeDelete) {
  for (QChar& character : name) {
    if (isReservedFileNameCharacter(character, includeDelete)) character = u'_';
  }
  return name;
}

QString sanitizeFileName(const QString& name) {
  const QString trimmed = name.trimmed();
  // lastIndexOf gives -1 when there is no separator, so mid(0) then keeps the whole name. In
  // "a/b\c" the larger index is 3 and "c" remains.
  const qsizetype lastSeparator = std::max(trimmed.lastIndexOf(u'/'), trimmed.lastIndexOf(u'\\'));
  const QString piece = replaceReservedFileNameCharacters(trimmed.mid(lastSeparator + 1).trimmed());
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
  // Dots and spaces are stripped together because they can alternate: " . . " is ". ." after
  // simplified(), and `start` runs to the end, leaving an empty text.
  qsizetype start = 0;
  qsizetype end = text.size();
  auto isTrimmed = [](QChar character) { return character == u'.' || character == u' '; };
  while (start < end && isTrimmed(text.at(start))) ++start;
  while (end > start && isTrimmed(text.at(end - 1))) --end;
  text = text.mid(start, end - start);
  // The fallback is returned as given, neither cleaned nor cut.
  if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..")) return fallback;
  return text.left(80);
}

QString joinDownloadPath(const QString& folder, const QString& fileName) {
  const QChar separator = QDir::separator();
  return folder.endsWith(separator) ? folder + fileName : folder + separator + fileName;
}

}  // namespace zota
