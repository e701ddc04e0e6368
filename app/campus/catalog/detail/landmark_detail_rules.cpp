#include "app/campus/catalog/detail/landmark_detail_rules.h"

#include "app/ui/app_state/screen_context_descriptors.h"
#include "app/ui/theme/app_theme_tokens.h"
#include "app/ui/theme/color_luminance.h"

#include <algorithm>

namespace zota {

std::optional<LandmarkPhoto> landmarkHeaderPhoto(const CampusLandmark& entry) {
  if (entry.avatar) return entry.avatar;
  return entry.cover;
}

bool landmarkShowsHoursLine(const CampusLandmark& entry, const QString& hoursText) {
  if (hoursText.trimmed().isEmpty()) return false;
  return std::none_of(entry.iconRow.cbegin(), entry.iconRow.cend(),
                      [](const IconRowItem& item) { return item.source == u"hours"; });
}

qreal landmarkNavBarProgress(std::optional<qreal> scrollOffset, bool wide) {
  if (!scrollOffset) return 0;
  const qreal threshold = wide ? 150 : 42;
  return std::clamp((*scrollOffset - threshold) / kLandmarkNavBarFade, 0.0, 1.0);
}

QColor landmarkNavBarForeground(qreal progress, bool wide, const AppThemeTokens& tokens) {
  if (wide) return tokens.textPrimary;
  return mixColors(QColor(Qt::white), tokens.textPrimary, std::clamp(progress, 0.0, 1.0));
}

std::optional<QString> landmarkContextName(const CampusLandmark& entry, const QString& defaultLanguage) {
  const QString preferred = entry.names.value(defaultLanguage);
  if (!preferred.isEmpty()) return preferred;
  for (const QString& name : entry.names)
    if (!name.isEmpty()) return name;
  return std::nullopt;
}

AssistantPageContext landmarkDetailScreenContext(const QString& landmarkId, const CampusCatalog* catalog) {
  const CampusLandmark* entry = catalog ? catalog->landmarkById(landmarkId) : nullptr;
  std::optional<QString> name;
  // An entry without any name still is the entry: its id stands in as its title.
  if (entry) name = landmarkContextName(*entry, catalog->defaultLanguage).value_or(entry->id);
  return campusLifeUnitScreenContext(entry ? entry->id : QString(), name,
                                     catalog ? std::optional<qint64>(catalog->version) : std::nullopt);
}

}  // namespace zota
