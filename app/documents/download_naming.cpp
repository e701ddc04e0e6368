/*
 * Turns response headers into a file name and finds a free path for it. resolveDownloadFileName()
 * takes the name from the disposition header or the fallback, sanitizes it and may add an
 * extension based on the content type. uniqueDownloadTarget() then splits that name, shortens it
 * to the platform's limit and numbers it until no file has it. The two steps share no state; the
 * helpers are pure functions apart from pathIsTaken(), which asks the file system.
 */
#include "app/documents/download_naming.h"

#include "app/base/hex_escapes.h"
#include "app/base/sanitize_file_name.h"
#include "app/base/utf8.h"
#include "app/documents/platform_action_error.h"
#include "app/ui/text/ecma_pattern.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace zota {

namespace {

// The naming patterns are written as ECMAScript reads them (its "\s" set), matched without regard to case.
QRegularExpression namingPattern(QStringView ecmaPattern) {
  return QRegularExpression(pcreSearchPatternForEcmaScript(ecmaPattern), QRegularExpression::CaseInsensitiveOption);
}

const QRegularExpression& extendedNamePattern() {
  static const QRegularExpression pattern = namingPattern(u"filename\\*\\s*=\\s*UTF-8'[^']*'([^;\\r\\n]+)");
  return pattern;
}
const QRegularExpression& quotedNamePattern() {
  // Group 1 is set for a quoted value and group 2 for an unquoted one. The caller uses group 1 and
  // leaves the rest to the bare pattern.
  static const QRegularExpression pattern = namingPattern(u"filename\\s*=\\s*(?:\"([^\"]+)\"|([^;\\r\\n]+))");
  return pattern;
}
const QRegularExpression& bareNamePattern() {
  static const QRegularExpression pattern = namingPattern(u"filename\\s*=\\s*([^;\"\\r\\n]+)");
  return pattern;
}
const QRegularExpression& replacedEndingPattern() {
  static const QRegularExpression pattern = namingPattern(u"\\.(php|aspx?|bin)$");
  return pattern;
}

// Strict percent-decoding as UTF-8: a "%" without two hex digits, or bytes that are not UTF-8, give none.
std::optional<QString> percentDecodeUtf8(const QString& text) {
  const std::optional<QByteArray> bytes = percentDecodeBytesStrictly(text.toUtf8());
  if (!bytes) return std::nullopt;
  return tryDecodeUtf8(*bytes);
}

// Tries the encoded form first, wherever it stands in the header: filename="a.pdf";
// filename*=UTF-8''b%20c.pdf gives "b c.pdf".
std::optional<QString> dispositionName(const QString& disposition) {
  if (disposition.isEmpty()) return std::nullopt;
  const QRegularExpressionMatch extended = extendedNamePattern().match(disposition);
  if (extended.hasMatch()) {
    QString value = extended.captured(1).trimmed();
    value.remove(u'"');
    // A value that does not decode, such as one with "%zz", is not an error: the plain filename
    // parameter is tried next.
    if (std::optional<QString> decoded = percentDecodeUtf8(value)) return decoded;
  }
  const QRegularExpressionMatch quoted = quotedNamePattern().match(disposition);
  // A match may come from the unquoted branch, where group 1 did not take part and its start is
  // -1. For filename="" that happens too, the bare pattern then finds nothing, and the fallback
  // name is used.
  if (quoted.hasMatch() && quoted.capturedStart(1) >= 0) return quoted.captured(1);
  const QRegularExpressionMatch bare = bareNamePattern().match(disposition);
  if (bare.hasMatch()) return bare.captured(1);
  return std::nullopt;
}

}  // namespace

QString downloadExtensionForContentType(const QString& contentType) {
  static const struct {
    const char* type;
    const char* extension;
  } table[] = {
      {"application/pdf", ".pdf"},
      {"application/zip", ".zip"},
      {"image/png", ".png"},
      {"image/jpeg", ".jpg"},
      {"image/gif", ".gif"},
      {"image/webp", ".webp"},
      {"text/plain", ".txt"},
      {"text/csv", ".csv"},
      {"application/msword", ".doc"},
      {"application/vnd.ms-excel", ".xls"},
      {"application/vnd.ms-powerpoint", ".ppt"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"},
  };
  // Parameters and case are dropped before the lookup: "Text/Plain; charset=utf-8" becomes
  // "text/plain" and gives ".txt".
  const QString mediaType = contentType.section(u';', 0, 0).trimmed().toLower();
  for (const auto& entry : table) {
    if (mediaType == QLatin1String(entry.type)) return QLatin1String(entry.extension);
  }
  return QString();
}

QString resolveDownloadFileName(const QString& contentType, const QString& fallbackName,
                                const QString& contentDisposition) {
  const std::optional<QString> found = dispositionName(contentDisposition);
  QString name = sanitizeFileName(found.value_or(fallbackName));
  const QString extension = downloadExtensionForContentType(contentType);
  if (extension.isEmpty()) return name;
  const QRegularExpressionMatch ending = replacedEndingPattern().match(name);
  // A name that has a dot is kept, even if its ending disagrees with the type: with
  // application/pdf, "notes.txt" stays, "report" becomes "report.pdf" and "view.php" becomes
  // "view.pdf".
  if (name.contains(u'.') && !ending.hasMatch()) return name;
  if (ending.hasMatch()) name.truncate(ending.capturedStart(0));
  return name + extension;
}

// Counts in the unit of the platform's limit, UTF-16 units on Windows and UTF-8 bytes elsewhere:
// "课.pdf" is 5 in the first and 7 in the second.
qsizetype fileNameLength(const QString& name) {
#ifdef Q_OS_WIN
  return name.size();
#else
  return name.toUtf8().size();
#endif
}

// The tail is what must survive, so callers put the extension and any number there.
QString fitFileName(const QString& stem, const QString& tail) {
  QString whole = stem + tail;
  if (fileNameLength(whole) <= kMaximumFileNameLength) return whole;
  // Cut the stem, or the tail when the stem is gone, one character (code point) at a time from its end.
  QString head = stem;
  QString end = tail;
  auto chopCharacter = [](QString& text) {
    qsizetype cut = 1;
    // A character outside the basic plane takes two units. Removing one would leave half a pair,
    // which is not valid text.
    if (text.size() >= 2 && text.at(text.size() - 1).isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate()) cut = 2;
    text.chop(cut);
  };
  // Measured again after each cut, because one character can take from one to four bytes.
  while (fileNameLength(head + end) > kMaximumFileNameLength) {
    if (!head.isEmpty()) {
      chopCharacter(head);
    } else {
      chopCharacter(end);
    }
  }
  return head + end;
}

// The extension keeps its dot, so stem plus extension gives the name back: "a.tar.gz" splits into
// "a.tar" and ".gz". A leading dot does not split, so ".profile" is all stem. "notes." splits just
// when dotMayEndName is set.
SplitFileName splitFileName(const QString& name, bool dotMayEndName) {
  const qsizetype dot = name.lastIndexOf(u'.');
  const bool splits = dot > 0 && (dotMayEndName || dot < name.size() - 1);
  if (!splits) return {name, QString()};
  return {name.left(dot), name.mid(dot)};
}

bool isHtmlFileName(const QString& name) {
  const QString lower = name.toLower();
  return lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm"));
}

bool pathIsTaken(const QString& path) {
  const QFileInfo info(path);
  // exists() follows links and is false for a link whose target is gone, yet the link still
  // occupies the name, so links are asked for separately.
  return info.exists() || info.isSymLink();
}

// If "a.pdf" is taken, "a (2).pdf" is tried, then "a (3).pdf" and so on up to 999, after which it
// throws.
QString uniqueDownloadTarget(const QString& folder, const QString& name) {
  const SplitFileName parts = splitFileName(name, false);
  const QString first = joinDownloadPath(folder, fitFileName(parts.stem, parts.extension));
  if (!pathIsTaken(first)) return first;
  for (int n = 2; n <= 999; ++n) {
    // The number goes into the tail, so shortening eats the stem first. With the number in the
    // stem, a long name could lose it and give the same candidate each time.
    const QString candidate =
        joinDownloadPath(folder, fitFileName(parts.stem, QStringLiteral(" (%1)").arg(n) + parts.extension));
    if (!pathIsTaken(candidate)) return candidate;
  }
  throw PlatformActionError(QStringLiteral("download_destination_unavailable"),
                            QStringLiteral("下载目录中存在过多同名文件。"));
}

}  // namespace zota
