#include "app/base/utf8.h"

#include "app/base/errors.h"

namespace zota {

namespace {

// Walks the bytes and calls sink(codePoint) for each; false at the first invalid sequence.
template <typename Emit>
bool walkUtf8(QByteArrayView bytes, Emit&& sink) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype size = bytes.size();
  qsizetype i = 0;
  while (i < size) {
    const unsigned char lead = data[i];
    if (lead < 0x80) {
      sink(char32_t(lead));
      ++i;
      continue;
    }
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      value = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
      if (lead == 0xED) high = 0x9F;  // surrogates U+D800..U+DFFF
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      value = lead & 0x07;
      if (lead == 0xF0) low = 0x90;   // overlong below U+10000
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;  // continuation byte, C0/C1 overlong lead, or F5..FF
    }
    if (size - i < length) return false;
    for (int k = 1; k < length; ++k) {
      const unsigned char next = data[i + k];
      const unsigned char min = k == 1 ? low : 0x80;
      const unsigned char max = k == 1 ? high : 0xBF;
      if (next < min || next > max) return false;
      value = (value << 6) | (next & 0x3F);
    }
    sink(value);
    i += length;
  }
  return true;
}

}  // namespace

bool isValidUtf8(QByteArrayView bytes) {
  return walkUtf8(bytes, [](char32_t) {});
}

std::optional<QString> tryDecodeUtf8(QByteArrayView bytes) {
  QString out;
  out.reserve(bytes.size());
  const bool ok = walkUtf8(bytes, [&](char32_t c) {
    if (c < 0x10000) {
      out.append(QChar(static_cast<char16_t>(c)));
    } else {
      out.append(QChar(QChar::highSurrogate(c)));
      out.append(QChar(QChar::lowSurrogate(c)));
    }
  });
  if (!ok) return std::nullopt;
  return out;
}

QString decodeUtf8(QByteArrayView bytes) {
  auto text = tryDecodeUtf8(bytes);
  if (!text) throw FormatError(QStringLiteral("Invalid UTF-8"));
  return std::move(*text);
}

QByteArray encodeUtf8(QStringView text) {
  QByteArray out;
  out.reserve(text.size() * 3);
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    char32_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c)) {
      if (i + 1 >= size || !QChar::isLowSurrogate(text[i + 1].unicode())) {
        throw FormatError(QStringLiteral("Invalid UTF-16"));
      }
      c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[++i].unicode());
    } else if (QChar::isLowSurrogate(c)) {
      throw FormatError(QStringLiteral("Invalid UTF-16"));
    }
    if (c < 0x80) {
      out.append(static_cast<char>(c));
    } else if (c < 0x800) {
      out.append(static_cast<char>(0xC0 | (c >> 6)));
      out.append(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.append(static_cast<char>(0xE0 | (c >> 12)));
      out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.append(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.append(static_cast<char>(0xF0 | (c >> 18)));
      out.append(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.append(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace zota
