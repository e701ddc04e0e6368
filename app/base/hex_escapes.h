// Hexadecimal digits and the escapes built from them ("%41" in URLs and file names, "=41" in mail), one
// reader for every decoder in the app.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace zota {

// The value of one hexadecimal digit in either case; -1 for anything else.
int hexDigitValue(char32_t c);

// The byte that the two hex digits at text[at] and text[at + 1] write; none when either is missing or is
// not a hex digit.
std::optional<char> hexByteAt(QByteArrayView text, qsizetype at);

// "%XX" escapes turned into their bytes; every other byte as it is ("+" too: that is form encoding, not this).
// A "%" without two hex digits after it stays as written.
QByteArray percentDecodeBytes(QByteArrayView text);
// The same, but such a "%" refuses the whole text.
std::optional<QByteArray> percentDecodeBytesStrictly(QByteArrayView text);

}  // namespace zota
