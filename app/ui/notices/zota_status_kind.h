// The colours and default notice icons of the five status kinds (ZotaStatusKind, app_enumerations.h).
#pragma once

#include "app/ui/text/app_enumerations.h"
#include "app/ui/theme/app_theme_tokens.h"

namespace zota {

struct ZotaStatusColors {
  QColor background;
  QColor foreground;
};

ZotaStatusColors zotaStatusColors(ZotaStatusKind kind, const AppThemeTokens& tokens);
// The Lucide code point of the kind's default notice icon.
char32_t zotaStatusDefaultIcon(ZotaStatusKind kind);

}  // namespace zota
