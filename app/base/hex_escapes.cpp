/*
 * Reads pairs of hex digits as bytes and builds percent decoding on that, with one loop serving
 * both the lenient and the strict form.
 */
#include "app/base/hex_escapes.h"

namespace zota {

int hexDigitValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return int(c - U'0');
  if (c >= U'a' && c <= U'f') return int(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return int(c - U'A') + 10;
  return -1;
}

std::optional<char> hexByteAt(QByteArrayView text, qsizetype at) {
  // Both positions must lie inside the text: for a size of 3, at may be 1 but not 2.
  if (at < 0 || at + 1 >= text.size()) return std::nullopt;
  const int high = hexDigitValue(static_cast<unsigned char>(text[at]));
  const int low = hexDigitValue(static_cast<unsigned char>(text[at + 1]));
  if (high < 0 || low < 0) return std::nullopt;
  return char(high * 16 + low);
}

namespace {

std::optional<QByteArray> percentDecoded(QByteArrayView text, bool strict) {
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (const std::optional<char> byte = hexByteAt(text, i + 1)) {
      out += *byte;
      // With the loop's own step this passes the percent sign and both digits.
      i += 2;
    } else if (strict) {
      return std::nullopt;
    } else {
      // Only the sign is written, so what follows is read afresh: "%%41" gives "%A".
      out += '%';
    }
  }
  return out;
}

}  // namespace

// The lenient form has no path to nullopt, so the dereference holds.
QByteArray percentDecodeBytes(QByteArrayView text) { return *percentDecoded(text, false); }

std::optional<QByteArray> percentDecodeBytesStrictly(QByteArrayView text) { return percentDecoded(text, true); }

}  // namespace zota
