/*
 * Works out which catalog entries the hub shows and in what order, as functions without shared
 * state. A caller first resolves the stored selection and search text with lifeHubView, then hands
 * that view to visibleLandmarks, which ranks the entries and keeps those lifeUnitFilter accepts. A
 * null catalog gives empty results.
 */
#include "app/campus/catalog/screens/campus_landmarks_rules.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace zota {

QList<CampusLandmark> rankedLandmarks(const CampusCatalog* catalog, const QStringList& rankingIds) {
  if (!catalog) return {};
  if (rankingIds.isEmpty()) return catalog->landmarks;
  QHash<QString, const CampusLandmark*> byId;
  // The pointers lead into the catalog's own list, which stays unchanged during the call.
  for (const CampusLandmark& entry : catalog->landmarks) byId.insert(entry.id, &entry);
  QList<CampusLandmark> ordered;
  QSet<QString> placed;
  // With catalog a, b, c and ranking b, x, b, the result is b, a, c: x is unknown and the second b
  // already placed.
  for (const QString& id : rankingIds) {
    const CampusLandmark* entry = byId.value(id);
    if (!entry || placed.contains(id)) continue;
    placed.insert(id);
    ordered << *entry;
  }
  for (const CampusLandmark& entry : catalog->landmarks) {
    if (!placed.contains(entry.id)) ordered << entry;
  }
  return ordered;
}

LifeHubView lifeHubView(const CampusCatalog* catalog, const LifeHubSelection& selection, const QString& searchText) {
  LifeHubView view;
  view.query = searchText.trimmed().toLower();
  if (!catalog) return view;
  for (const LandmarkCategory& category : catalog->categories) {
    if (!category.parentId) view.topCategories << category;
  }
  if (view.topCategories.isEmpty()) return view;
  const auto hasTop = [&](const QString& id) {
    return std::any_of(view.topCategories.cbegin(), view.topCategories.cend(),
                       [&](const LandmarkCategory& category) { return category.id == id; });
  };
  // The fallback changes only the view, so the stored choice applies again once a catalog has it.
  view.effectiveTop = selection.topCategory && hasTop(*selection.topCategory) ? *selection.topCategory
                                                                              : view.topCategories.first().id;
  view.categorySet << *view.effectiveTop;
  for (const LandmarkCategory& category : catalog->categories) {
    if (category.parentId && *category.parentId == *view.effectiveTop) {
      view.subcategories << category;
      view.categorySet << category.id;
      // Matched only among the effective top category's children, so a subcategory of another top
      // category is ignored.
      if (selection.subcategory && *selection.subcategory == category.id) view.effectiveSub = category.id;
    }
  }
  return view;
}

bool lifeUnitFilter(const CampusLandmark& entry, const LifeHubView& view) {
  // A query replaces the category filter, so a search covers the whole catalog.
  if (view.query.isEmpty()) {
    if (view.effectiveSub) return entry.categoryId == *view.effectiveSub;
    return view.categorySet.contains(entry.categoryId);
  }
  const auto holds = [&](const QString& text) { return text.toLower().contains(view.query); };
  for (const QString& name : entry.names) {
    if (holds(name)) return true;
  }
  for (const QString& alias : entry.aliases) {
    if (holds(alias)) return true;
  }
  for (const QString& location : entry.locations) {
    if (holds(location)) return true;
  }
  return false;
}

QList<CampusLandmark> visibleLandmarks(const CampusCatalog* catalog, const QStringList& rankingIds, const LifeHubView& view) {
  QList<CampusLandmark> visible;
  // The ranked list is a temporary copy, so moving entries out leaves the catalog intact.
  for (CampusLandmark& entry : rankedLandmarks(catalog, rankingIds)) {
    if (lifeUnitFilter(entry, view)) visible << std::move(entry);
  }
  return visible;
}

// Dividing by 402.0 keeps the fraction: 450 gives about 1.119, while 300 gives 0.746 and is raised
// to 0.75.
qreal compactLifeHubScale(int windowWidth) { return std::clamp(windowWidth / 402.0, 0.75, 1.15); }

int lifeHubColumns(int listWidth) { return listWidth >= kCampusLandmarksTwoColumnWidth ? 2 : 1; }

}  // namespace zota
