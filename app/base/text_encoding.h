// Text in legacy encodings: the web's label table and one ICU conversion routine for the whole app.
//
// Labels resolve as browsers resolve them (the Encoding Standard's table, so "gb2312" names the GB18030
// decoder and "latin1" windows-1252), plus "cp936", which mail clients write for the same GBK text.
// Big5 decodes as Big5-HKSCS.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace zota {

// The encoding's canonical name ("UTF-8", "gb18030", "Big5", "windows-1252"); none for an unknown label.
// Blanks around the label are ignored and letters compared without case.
std::optional<QString> encodingForLabel(QStringView label);

// The bytes in the encoding the label names, each malformed sequence replaced by U+FFFD; none when the
// label is unknown. A UTF-8 or UTF-16 byte-order mark at the start is dropped.
std::optional<QString> decodeByLabel(QByteArrayView bytes, QStringView label);

// Mail text: as decodeByLabel, but an unknown or empty label reads the bytes as UTF-8 (malformed sequences
// replaced), so nothing is ever refused.
QString decodeMailText(QByteArrayView bytes, QStringView label);

// Header bytes sent without any encoding: UTF-8 when they are valid UTF-8, else GB18030.
QString decodeRawHeaderBytes(QByteArrayView bytes);

enum class InvalidBytes { replace, refuse };
// Through the ICU converter of that name. Raises FormatError "Unsupported charset" for a name ICU does not
// know and, when refusing, "Invalid text in charset" at the first byte sequence the charset does not define.
QString decodeWithIcu(QByteArrayView bytes, const char* converterName, InvalidBytes invalid);

}  // namespace zota
