// Preview text helpers shared by the records and the MIME conversion.
#pragma once

#include <QString>
#include <QStringView>

namespace zota {

// Decodes HTML character references (named, decimal, hexadecimal; "&nbsp" without its semicolon before a
// blank or the end too) in up to four passes, so doubly encoded text comes out plain; then every run of
// blanks (no-break and figure spaces included) becomes one space, and the ends are trimmed. Each reference
// is decoded the way an HTML parser reads it inside an attribute value.
QString decodePreviewEntities(QStringView text);

}  // namespace zota
