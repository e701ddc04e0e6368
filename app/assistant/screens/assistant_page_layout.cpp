/*
 * Pure threshold rules: a window size becomes a layout, a drag becomes a yes or no, and a count
 * becomes short text, with quotaBadgeText passing limited quotas through formatQuotaTokens.
 */
#include "app/assistant/screens/assistant_page_layout.h"

namespace zota {

AssistantPageLayout assistantPageLayoutFor(int width, int height) {
  AssistantPageLayout layout;
  if (width <= 699)
    layout.windowClass = AssistantWindowClass::compact;
  else if (width <= 1099)
    layout.windowClass = AssistantWindowClass::medium;
  else
    layout.windowClass = AssistantWindowClass::expanded;
  // Independent of the window class: 900 px is medium and has two panes, while 800 px is medium
  // with one.
  layout.twoPane = width >= kAssistantTwoPaneWidth;
  layout.portrait = !layout.twoPane && width < height;
  layout.sidebarWidth = width >= 1000 ? 316 : 280;
  return layout;
}

bool swipeOpensHistoryDrawer(double distance, double velocity) {
  // A short drag needs speed: 30 px at 600 px/s opens, at 400 px/s it does not, and a leftward
  // drag never does.
  return distance > 60 || (distance > 20 && velocity > 500);
}

QString formatQuotaTokens(qint64 tokens) {
  if (tokens > 999'999) return QString::number(static_cast<double>(tokens) / 1'000'000, 'f', 1) + QStringLiteral("M");
  if (tokens < 1000) return QString::number(tokens);
  return QString::number(static_cast<double>(tokens) / 1000, 'f', 1) + QStringLiteral("K");
}

QString quotaBadgeText(const AssistantQuota& quota) {
  if (quota.unlimited) return QStringLiteral("∞");
  return formatQuotaTokens(quota.remainingTokens.value_or(0));
}

QString formatAssistantByteSize(qint64 bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < 1'048'576) return QString::number(static_cast<double>(bytes) / 1024, 'f', 1) + QStringLiteral(" KB");
  return QString::number(static_cast<double>(bytes) / 1'048'576, 'f', 1) + QStringLiteral(" MB");
}

}  // namespace zota
