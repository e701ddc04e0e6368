// The sizes and choices of a catalog entry's page, as plain functions of what the page knows at a build:
// the width available, the text scale, the entry and the scroll offset. UI thread only for the colours.
#pragma once

#include "app/campus/catalog/campus_catalog_format.h"
#include "app/ui/app_state/assistant_mail_context.h"

#include <QColor>
#include <QString>

#include <optional>

namespace zota {

class AppText;
struct AppThemeTokens;

inline constexpr int kLandmarkDetailWideWidth = 700;
inline constexpr int kLandmarkDetailMaxWidth = 1100;
inline constexpr int kLandmarkNavBarHeight = 44;
inline constexpr int kLandmarkSheetRadius = 12;
inline constexpr int kLandmarkTileOverlap = 12;
inline constexpr qreal kLandmarkBackdropSigma = 12;
inline constexpr qreal kLandmarkBackdropScale = 1.12;
inline constexpr qreal kLandmarkNavBarFade = 26;

inline bool landmarkDetailIsWide(int availableWidth) { return availableWidth >= kLandmarkDetailWideWidth; }
// The top inset plus 180 when wide, plus 72 otherwise.
inline int landmarkHeaderHeight(int topInset, bool wide) { return topInset + (wide ? 180 : 72); }
// The image tile's height S; its width is S × avatar_ratio.
inline int landmarkTileSide(bool wide) { return wide ? 120 : 90; }
inline qreal landmarkTileRadius(double avatarRatio) { return avatarRatio > 1 ? 5 : 2; }
// The text column goes below the tile on a narrow page with large text.
inline bool landmarkHeadIsCompact(int availableWidth, qreal textScale) {
  return availableWidth < 360 && textScale > 1.3;
}

// The avatar, else the cover, else none.
std::optional<LandmarkPhoto> landmarkHeaderPhoto(const CampusLandmark& entry);
// The separate hours line shows when there are hours and no icon-row item of the entry shows them.
bool landmarkShowsHoursLine(const CampusLandmark& entry, const QString& hoursText);
// The navigation bar's fade: (offset − threshold) / 26 within 0 … 1, threshold 150 wide and 42 narrow;
// 0 without a scroll position.
qreal landmarkNavBarProgress(std::optional<qreal> scrollOffset, bool wide);
// The bar's icon and title colour: the primary text colour when wide, else white blending into it.
QColor landmarkNavBarForeground(qreal progress, bool wide, const AppThemeTokens& tokens);

// The entry's first name for the assistant: its catalog's default language, else the first one held (the
// names come as a map that keeps no document order); none without a name.
std::optional<QString> landmarkContextName(const CampusLandmark& entry, const QString& defaultLanguage);
// "qx_life_detail": the entry's name and id, or "QX生活" and no id without an entry; "catalog_version=N".
AssistantPageContext landmarkDetailScreenContext(const QString& landmarkId, const CampusCatalog* catalog);

}  // namespace zota
