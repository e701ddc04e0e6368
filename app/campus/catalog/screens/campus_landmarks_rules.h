// The campus-life hub's selection and search rules, shared by its wide and compact layouts: the entry
// order, the effective categories of a stored selection, and which entries a query or category shows.
#pragma once

#include "app/campus/catalog/campus_catalog_format.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace zota {

// The hub's wide layout from this window width up.
inline constexpr int kCampusLandmarksWideWidth = 700;
// Two columns of cards from this list width up; the list is at most this wide.
inline constexpr int kCampusLandmarksTwoColumnWidth = 1000;
inline constexpr int kCampusLandmarksMaxListWidth = 1440;

// The ranked ids' entries in ranking order (unknown ids skipped), then the unranked in catalog order; the
// catalog order when the ranking is empty.
QList<CampusLandmark> rankedLandmarks(const CampusCatalog* catalog, const QStringList& rankingIds);

struct LifeHubSelection {
  std::optional<QString> topCategory;
  std::optional<QString> subcategory;
  friend bool operator==(const LifeHubSelection&, const LifeHubSelection&) = default;
};

// What a stored selection means for a catalog: a selection the catalog no longer has falls back to the
// first top category (or no subcategory) without being forgotten.
struct LifeHubView {
  QList<LandmarkCategory> topCategories;
  std::optional<QString> effectiveTop;
  QList<LandmarkCategory> subcategories;
  std::optional<QString> effectiveSub;
  QStringList categorySet;  // the effective top category and its subcategories
  QString query;            // trimmed, lower-cased
};

LifeHubView lifeHubView(const CampusCatalog* catalog, const LifeHubSelection& selection, const QString& searchText);

// Whether the entry shows: by its category without a query (the effective subcategory, else the category
// set), else by the query in any of its names, aliases or locations, lower-cased, in any language.
bool lifeUnitFilter(const CampusLandmark& entry, const LifeHubView& view);

QList<CampusLandmark> visibleLandmarks(const CampusCatalog* catalog, const QStringList& rankingIds, const LifeHubView& view);

// The compact layout's scale: window width / 402, within 0.75 … 1.15.
qreal compactLifeHubScale(int windowWidth);
// 2 from 1000 px of list width, else 1.
int lifeHubColumns(int listWidth);

}  // namespace zota
