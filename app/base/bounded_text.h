// Cuts of texts to a bound, for records whose fields have a maximum length. Lengths are UTF-16 code units.
// Pure; any thread.
#pragma once

#include <QString>
#include <QStringView>

namespace zota {

// The text itself when it is at most `limit` code units long, else its first `limit` code units. A cut that
// would split a surrogate pair ends before the pair, so a cut text never ends in half a character.
QString truncateText(const QString& text, qsizetype limit);

// The text trimmed, every run of white space (U+00A0 and line breaks included) replaced by one space, then
// cut by truncateText.
QString collapseAndTruncate(QStringView text, qsizetype limit);

}  // namespace zota
