// The closed document a mail body is shown as: the mail parsed again and stripped of active content, the
// no-network policy first in its head, the dark rewrite of its own colours when the theme is dark and
// the user did not ask for the original style, and the app's theme style last.
#pragma once

#include <QString>
#include <QStringView>

namespace zota {

inline constexpr QStringView mailThemeStyleId = u"vorla-zota-mail-theme";

QString buildMailDocument(QStringView html, bool dark, bool showOriginalStyle);
// The theme style's rules, dark or light.
QString mailThemeStyleSheet(bool dark);

}  // namespace zota
