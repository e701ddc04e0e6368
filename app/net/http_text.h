// Text of an HTTP body in the charset its content type names.
//
// UTF-8 is decoded by the app's strict converter; other charsets (GBK, GB18030, Big5, Latin-1, …) through
// ICU, which stops at the first byte sequence the charset does not define rather than substituting it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace zota {

// The "charset" parameter of a Content-Type value, unquoted and lower-cased; none when absent or empty.
std::optional<QByteArray> contentTypeCharset(QByteArrayView contentType);
// The media type before any parameter, trimmed and lower-cased ("application/json").
QByteArray contentTypeMediaType(QByteArrayView contentType);

// Raises FormatError "Unsupported charset" for a name ICU does not know and "Invalid text in charset" for
// bytes the charset does not define.
QString decodeCharset(QByteArrayView bytes, QByteArrayView charset);

}  // namespace zota
