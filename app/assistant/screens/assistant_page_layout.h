// The assistant page's pure rules: which layout a width gives, when a swipe opens the history drawer,
// and the short texts of the header's quota badge and the composer's size lines. Plain functions.
#pragma once

#include "app/assistant/service/assistant_capabilities.h"

#include <QString>

namespace zota {

enum class AssistantWindowClass { compact, medium, expanded };

struct AssistantPageLayout {
  AssistantWindowClass windowClass = AssistantWindowClass::compact;
  bool twoPane = false;
  // Narrow and taller than wide.
  bool portrait = false;
  int sidebarWidth = 280;

  bool isWide() const { return windowClass != AssistantWindowClass::compact; }
  // The narrow app bar offers the history button at every narrow width: with a pointer, a drag from the
  // edge is no way anyone finds the conversations, the library and the memories.
  bool showsHistoryButton() const { return !twoPane; }
};

inline constexpr int kAssistantTwoPaneWidth = 880;
inline constexpr int kAssistantDrawerWidth = 300;
inline constexpr int kAssistantChatMaxWidth = 800;
inline constexpr int kComposerTextLimit = 4000;

AssistantPageLayout assistantPageLayoutFor(int width, int height);

// A horizontal drag of `distance` px (rightward positive) ending at `velocity` px/s.
bool swipeOpensHistoryDrawer(double distance, double velocity);

// 0..999 as they are, then one decimal with K, above 999,999 one decimal with M.
QString formatQuotaTokens(qint64 tokens);
// "∞" when unlimited, else the remaining tokens (absent: 0).
QString quotaBadgeText(const AssistantQuota& quota);

// B, KB with one decimal, MB with one decimal; no GB tier (the course pack's own formatter has one).
QString formatAssistantByteSize(qint64 bytes);

}  // namespace zota
