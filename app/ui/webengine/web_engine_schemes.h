// The app's own URL schemes for web views. The engine accepts scheme declarations only before its first
// profile starts it, so every view's scheme is listed here and registered in one go: in the app image as
// the engine's library opens, elsewhere before each profile is made.
#pragma once

#include <QByteArray>

namespace zota {

// Mail documents, served to their own view by its scheme handler: "zota-mail:document/<n>".
inline constexpr char mailDocumentScheme[] = "zota-mail";
// HTML texts too large for inline data, served to the web view that shows them: "zota-web:document/<n>".
inline constexpr char webDocumentScheme[] = "zota-web";

// The assistant's formula page and the packaged MathJax files it loads: "zota-math:page",
// "zota-math:mathjax/<path>".
inline constexpr char mathPageScheme[] = "zota-math";

// The campus map page's events, which its web view cancels and reads: "vorlazota://campus-map/<event>".
// Registered so that the engine hands such a navigation to the view instead of dropping it as unknown.
inline constexpr char campusMapEventScheme[] = "vorlazota";

// Registers every scheme; later calls do nothing, also one made while the first is under way.
void registerWebEngineSchemes();

}  // namespace zota
