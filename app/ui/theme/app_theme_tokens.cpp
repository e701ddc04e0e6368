#include "app/ui/theme/app_theme_tokens.h"

namespace zota {
namespace {

QColor argb(QRgb value) { return QColor::fromRgba(value); }

}  // namespace

const AppThemeTokens& lightAppThemeTokens() {
  static const AppThemeTokens tokens{
      .primary = argb(0xFF005BAC),
      .background = argb(0xFFF3F5F8),
      .surface = argb(0xFFFFFFFF),
      .surfaceMuted = argb(0xFFEDF0F3),
      .border = argb(0xFFDCE2E8),
      .textPrimary = argb(0xFF172735),
      .textSecondary = argb(0xFF5E6C7B),
      .textTertiary = argb(0xFF637080),
      .successForeground = argb(0xFF147D4C),
      .successBackground = argb(0xFFE4F6ED),
      .warningForeground = argb(0xFF9A6400),
      .warningBackground = argb(0xFFFFF3D1),
      .dangerForeground = argb(0xFFC62828),
      .dangerBackground = argb(0xFFFFE3E3),
      .infoForeground = argb(0xFF006B8F),
      .infoBackground = argb(0xFFE0F5FC),
  };
  return tokens;
}

const AppThemeTokens& darkAppThemeTokens() {
  // The status foregrounds stay those of the light set; only their backgrounds darken.
  static const AppThemeTokens tokens{
      .primary = argb(0xFF78B6F5),
      .background = argb(0xFF14171B),
      .surface = argb(0xFF1D2228),
      .surfaceMuted = argb(0xFF272D35),
      .border = argb(0xFF39424C),
      .textPrimary = argb(0xFFEEF2F6),
      .textSecondary = argb(0xFFB4BFCC),
      .textTertiary = argb(0xFF9EACBB),
      .successForeground = argb(0xFF147D4C),
      .successBackground = argb(0xFF123728),
      .warningForeground = argb(0xFF9A6400),
      .warningBackground = argb(0xFF3D2C0B),
      .dangerForeground = argb(0xFFC62828),
      .dangerBackground = argb(0xFF3F1718),
      .infoForeground = argb(0xFF006B8F),
      .infoBackground = argb(0xFF102F3C),
  };
  return tokens;
}

AppThemeTokens copyAppThemeTokens(const AppThemeTokens& base, const AppThemeColorOverrides& overrides) {
  AppThemeTokens tokens = base;
  tokens.border = overrides.border;
  tokens.primary = overrides.primary;
  tokens.background = overrides.background;
  tokens.infoForeground = overrides.infoForeground;
  tokens.infoBackground = overrides.infoBackground;
  tokens.surface = overrides.surface;
  tokens.surfaceMuted = overrides.surfaceMuted;
  tokens.textTertiary = overrides.textTertiary;
  tokens.textPrimary = overrides.textPrimary;
  tokens.textSecondary = overrides.textSecondary;
  return tokens;
}

const AppThemeTokens& neutralAppThemeTokens(AppBrightness brightness) {
  static const AppThemeTokens light = copyAppThemeTokens(lightAppThemeTokens(), {
      .border = argb(0xFFD2D2CC),
      .primary = argb(0xFF171715),
      .background = argb(0xFFF4F4F1),
      .infoForeground = argb(0xFF171715),
      .infoBackground = argb(0xFFE5E5E0),
      .surface = argb(0xFFFFFFFF),
      .surfaceMuted = argb(0xFFECECE8),
      .textTertiary = argb(0xFF797973),
      .textPrimary = argb(0xFF171715),
      .textSecondary = argb(0xFF60605B),
  });
  static const AppThemeTokens dark = copyAppThemeTokens(darkAppThemeTokens(), {
      .border = argb(0xFF3B3B36),
      .primary = argb(0xFFF2F2ED),
      .background = argb(0xFF10100E),
      .infoForeground = argb(0xFFF3F3EF),
      .infoBackground = argb(0xFF30302C),
      .surface = argb(0xFF191917),
      .surfaceMuted = argb(0xFF252522),
      .textTertiary = argb(0xFF91918A),
      .textPrimary = argb(0xFFF3F3EF),
      .textSecondary = argb(0xFFB7B7AF),
  });
  return brightness == AppBrightness::dark ? dark : light;
}

}  // namespace zota
