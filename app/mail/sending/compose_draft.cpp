/*
 * Reads a recipient text strictly, all or nothing. splitItems() cuts it at separators outside
 * quotes and angle brackets, each item is checked against a pattern, and the rejoined list goes to
 * the byte-based parseAddressList overload for names and addresses. The results are checked once
 * more and freed of duplicates; any failure throws through invalid(), so no partial list is
 * returned.
 */
#include "app/mail/sending/compose_draft.h"

#include "app/base/errors.h"
#include "app/mail/reading/mime_header_decoding.h"

#include <QRegularExpression>
#include <QSet>

namespace zota {

namespace {

[[noreturn]] void invalid() { throw FormatError(kInvalidAddressText); }

bool isSeparator(char32_t c) { return c == U',' || c == U';' || c == U'\uFF0C' || c == U'\uFF1B'; }

QStringList splitItems(const QString& text) {
  QStringList items;
  QString buffer;
  bool inQuotes = false, inAngle = false, escaped = false;
  const QList<uint> codePoints = text.toUcs4();
  for (uint code : codePoints) {
    const QString c = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    // The character after a backslash in quotes is copied unseen, so \" does not close the quoted
    // name.
    if (escaped) {
      buffer += c;
      escaped = false;
      continue;
    }
    if (code == '\\' && inQuotes) {
      buffer += c;
      escaped = true;
      continue;
    }
    if (code == '"') inQuotes = !inQuotes;
    if (!inQuotes && code == '<') {
      if (inAngle) invalid();
      inAngle = true;
    }
    if (!inQuotes && code == '>') {
      if (!inAngle) invalid();
      inAngle = false;
    }
    if (inQuotes || inAngle || !isSeparator(char32_t(code))) {
      buffer += c;
      continue;
    }
    if (const QString item = buffer.trimmed(); !item.isEmpty()) items << item;
    buffer.clear();
  }
  // Text ending inside quotes, brackets or an escape is refused.
  if (inQuotes || inAngle || escaped) invalid();
  if (const QString item = buffer.trimmed(); !item.isEmpty()) items << item;
  return items;
}

}  // namespace

QList<RecipientAddress> parseAddressList(const QString& text) {
  if (text.trimmed().isEmpty()) return {};
  if (text.contains(u'\r') || text.contains(u'\n')) invalid();
  // Invisible format characters (\p{Cf}: direction marks, zero-width spaces) never stand in an address.
  static const QRegularExpression itemPattern(
      QStringLiteral("^[^\\s\\p{Cf}<>@,;:]+@[^\\s\\p{Cf}<>@,;:]+\\.[^\\s\\p{Cf}<>@,;:]+$"));
  static const QRegularExpression addressPattern(
      QStringLiteral("^[^\\s\\p{Cf}<>@,;]+@[^\\s\\p{Cf}<>@,;]+\\.[^\\s\\p{Cf}<>@,;]+$"));
  const QStringList items = splitItems(text);
  for (const QString& item : items) {
    QString checked = item;
    if (item.contains(u'<')) {
      checked = item.endsWith(u'>') ? item.mid(item.indexOf(u'<') + 1, item.size() - item.indexOf(u'<') - 2) : QString();
    }
    if (!itemPattern.match(checked).hasMatch()) invalid();
  }
  // Rejoining with ", " means the decoder meets one separator, whichever the user typed.
  const QList<MailAddress> parsed = zota::parseAddressList(QByteArrayView(items.join(QStringLiteral(", ")).toUtf8()));
  if (parsed.isEmpty()) invalid();
  QList<RecipientAddress> result;
  QSet<QString> seen;
  for (const MailAddress& entry : parsed) {
    if (!addressPattern.match(entry.address).hasMatch()) invalid();
    const QString folded = entry.address.toLower();
    if (seen.contains(folded)) continue;
    seen.insert(folded);
    result << RecipientAddress{entry.name.isEmpty() ? std::nullopt : std::optional<QString>(entry.name), entry.address};
  }
  return result;
}

}  // namespace zota
