#include "app/ui/notices/zota_status_kind.h"

namespace zota {

ZotaStatusColors zotaStatusColors(ZotaStatusKind kind, const AppThemeTokens& tokens) {
  switch (kind) {
    case ZotaStatusKind::success:
      return {tokens.successBackground, tokens.successForeground};
    case ZotaStatusKind::warning:
      return {tokens.warningBackground, tokens.warningForeground};
    case ZotaStatusKind::danger:
      return {tokens.dangerBackground, tokens.dangerForeground};
    case ZotaStatusKind::info:
      return {tokens.infoBackground, tokens.infoForeground};
    case ZotaStatusKind::neutral:
      break;
  }
  return {tokens.surfaceMuted, tokens.textSecondary};
}

char32_t zotaStatusDefaultIcon(ZotaStatusKind kind) {
  switch (kind) {
    case ZotaStatusKind::success:
      return 57894;
    case ZotaStatusKind::warning:
      return 57747;
    case ZotaStatusKind::danger:
      return 57463;
    case ZotaStatusKind::info:
      return 57593;
    case ZotaStatusKind::neutral:
      break;
  }
  return 57462;
}

}  // namespace zota
