// The app's one strict UTF-8 <-> UTF-16 converter.
//
// Decoding refuses what Qt's own decoder silently replaces: overlong forms, encoded surrogates, code points
// above U+10FFFF, stray continuation bytes and sequences cut short. A byte-order mark is kept as U+FEFF and
// NUL bytes are ordinary characters. Encoding refuses unpaired surrogates.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace zota {

bool isValidUtf8(QByteArrayView bytes);
// None when the bytes are not valid UTF-8.
std::optional<QString> tryDecodeUtf8(QByteArrayView bytes);
// Raises FormatError "Invalid UTF-8".
QString decodeUtf8(QByteArrayView bytes);
// Raises FormatError "Invalid UTF-16" for an unpaired surrogate.
QByteArray encodeUtf8(QStringView text);

}  // namespace zota
