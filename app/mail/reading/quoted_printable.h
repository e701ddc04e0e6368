// Quoted-printable decoding, for message bodies and for the "Q" form of encoded words in headers.
//
// Both forms share the escape: "=" and two hex digits (either case) is that byte, and an "=" that is not
// followed by two hex digits stays as written, so a broken escape never turns into some other byte.
// The body form follows its lines: white space at the end of a line is deleted (transport adds it), an "="
// at the end of a line is a soft break that joins it to the next, and other line breaks stay as written.
// The header form knows no lines; "_" stands for a space there.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace zota {

enum class QuotedPrintableForm { body, encodedWord };

QByteArray decodeQuotedPrintable(QByteArrayView text, QuotedPrintableForm form);

}  // namespace zota
