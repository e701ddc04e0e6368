#include "app/campus/catalog/screens/life_hub_parts.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/theme/app_theme.h"

#include <QLayout>
#include <QLineEdit>

namespace zota {

ZotaRevealSearchField* makeLifeHubSearchField() {
  ZotaRevealSearchOptions options;
  options.expandedHint = QStringLiteral("搜索");
  options.collapsedLabel = QStringLiteral("搜索");
  options.fieldKey = QStringLiteral("campus-landmarks-search");
  options.cancelKey = QStringLiteral("campus-landmarks-search-close");
  options.collapseOnBlur = true;
  auto* field = new ZotaRevealSearchField(options);
  field->lineEdit()->setMaxLength(100);
  return field;
}

ZotaButton* makeLifeHubRetryButton(CampusCatalogService* service, const QString& key, const QWidget* context) {
  auto* retry = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("重试"), [service = QPointer<CampusCatalogService>(service)] {
    if (!service) return;
    QCoro::Task<void> loading = service->loadCampusCatalog();
    Q_UNUSED(loading);
  });
  retry->setObjectName(key);
  retry->setIcon(lucideIcon(lucide::refresh, appThemeTokensOf(context).primary));
  return retry;
}

QList<LifeUnitCardConfig> lifeUnitCardConfigs(const QList<CampusLandmark>& entries,
                                              const std::shared_ptr<const CampusCatalog>& catalog,
                                              CampusCatalogService* service, qreal scale, ForegroundTicker* ticker,
                                              std::function<void(const CampusLandmark&)> onTap) {
  QList<LifeUnitCardConfig> configs;
  for (const CampusLandmark& entry : entries) {
    LifeUnitCardConfig config;
    config.entry = entry;
    config.catalog = catalog;
    config.service = service;
    config.spotlightCursor = service ? service->communityGeneration() : 0;
    config.scale = scale;
    config.ticker = ticker;
    config.onTap = onTap;
    configs << config;
  }
  return configs;
}

void discardLifeHubWidget(QWidget* widget) {
  widget->hide();
  // Out of the tree at once: a theme change told to the parent that rebuilt would reach it too.
  widget->setParent(nullptr);
  widget->deleteLater();
}

void clearLifeHubLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) discardLifeHubWidget(widget);
    if (QLayout* inner = item->layout()) clearLifeHubLayout(inner);
    delete item;
  }
}

}  // namespace zota
