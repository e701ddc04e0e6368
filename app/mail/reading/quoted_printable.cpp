#include "app/mail/reading/quoted_printable.h"

#include "app/base/hex_escapes.h"

namespace zota {

namespace {

void appendUnescaped(QByteArray& out, QByteArrayView text, QuotedPrintableForm form) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      if (const std::optional<char> byte = hexByteAt(text, i + 1)) {
        out += *byte;
        i += 2;
        continue;
      }
    } else if (c == '_' && form == QuotedPrintableForm::encodedWord) {
      out += ' ';
      continue;
    }
    out += c;
  }
}

}  // namespace

QByteArray decodeQuotedPrintable(QByteArrayView text, QuotedPrintableForm form) {
  QByteArray out;
  out.reserve(text.size());
  if (form == QuotedPrintableForm::encodedWord) {
    appendUnescaped(out, text, form);
    return out;
  }
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = text.indexOf('\n', start);
    const bool broken = end >= 0;
    if (!broken) end = text.size();
    qsizetype lineEnd = end;
    if (broken && lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;
    const QByteArrayView lineBreak = text.sliced(lineEnd, (broken ? end + 1 : end) - lineEnd);
    while (lineEnd > start && (text[lineEnd - 1] == ' ' || text[lineEnd - 1] == '\t')) --lineEnd;
    const bool soft = lineEnd > start && text[lineEnd - 1] == '=';
    appendUnescaped(out, text.sliced(start, lineEnd - start - (soft ? 1 : 0)), form);
    if (!soft) out += lineBreak;
    start = broken ? end + 1 : end;
  }
  return out;
}

}  // namespace zota
