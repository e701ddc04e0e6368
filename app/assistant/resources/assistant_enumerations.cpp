/*
 * Turns enum values into text: a label for a thinking level, and the snake case form behind the
 * wire names.
 */
#include "app/assistant/resources/assistant_enumerations.h"

namespace zota {

QString assistantThinkingModeLabel(AssistantThinkingMode mode) {
  switch (mode) {
    case AssistantThinkingMode::low:
      return QStringLiteral("Low");
    case AssistantThinkingMode::medium:
      return QStringLiteral("Medium");
    case AssistantThinkingMode::high:
      return QStringLiteral("High");
  }
  return {};
}

QString snakeCaseOf(QStringView valueName) {
  QString out;
  out.reserve(valueName.size() + 4);
  for (const QChar c : valueName) {
    // Only ASCII capitals are split off; one at the start would give a leading underscore.
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
      out += QLatin1Char('_');
      out += c.toLower();
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace zota
