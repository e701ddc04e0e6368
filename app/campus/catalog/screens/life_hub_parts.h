// What the campus-life hub's two layouts and the catalog pieces build alike: the search field, the retry
// button, the cards' configurations, and emptying a layout that is filled again on every render.
// UI thread only.
#pragma once

#include "app/campus/catalog/screens/life_unit_card.h"

#include <QList>

#include <functional>
#include <memory>

class QLayout;

namespace zota {

class ZotaButton;
class ZotaRevealSearchField;

// The collapsing search "搜索" of at most 100 characters, keyed "campus-landmarks-search", closing (and
// clearing) on the loss of focus, Escape or its cancel button.
ZotaRevealSearchField* makeLifeHubSearchField();

// "重试" with the retry icon, which calls loadCampusCatalog.
ZotaButton* makeLifeHubRetryButton(CampusCatalogService* service, const QString& key, const QWidget* context);

// One card per entry, with the service's community generation as the spotlight cursor.
QList<LifeUnitCardConfig> lifeUnitCardConfigs(const QList<CampusLandmark>& entries,
                                              const std::shared_ptr<const CampusCatalog>& catalog,
                                              CampusCatalogService* service, qreal scale, ForegroundTicker* ticker,
                                              std::function<void(const CampusLandmark&)> onTap);

// Hides the widget and takes it out of its parent at once; it is deleted after the event.
void discardLifeHubWidget(QWidget* widget);
// Takes every item out of the layout; the widgets are discarded so (nested layouts too).
void clearLifeHubLayout(QLayout* layout);

}  // namespace zota
