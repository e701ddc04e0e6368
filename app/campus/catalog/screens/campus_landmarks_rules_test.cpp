/*
 * Runs the ranking, filter, selection and sizing rules of the life hub on plain values, without
 * building a widget. Tests that need landmarks call smallCatalog() for a fresh catalog, so one
 * test can change its copy without touching another's. lifeHubView() resolves a selection and a
 * search text into a view, and visibleLandmarks() picks the landmarks from that view, so the
 * filter cases cover both steps in the order a caller runs them.
 */
#include "app/campus/catalog/screens/campus_landmarks_rules.h"

#include "app/campus/catalog/screens/catalog_screens_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::categoryFor;
using testing::landmarkFor;

// Keeps order and duplicates, so comparing the result checks the sequence and not just which
// landmarks are present.
QStringList idsOf(const QList<CampusLandmark>& entries) {
  QStringList ids;
  for (const CampusLandmark& entry : entries) ids << entry.id;
  return ids;
}

// The order matters to the expectations: "food" is the first top category and so the fallback, and
// the landmarks stand in the order the tests call catalog order. The parent of "orphan" is not in
// the list, so a rule that mistook it for a top category or a child of "food" would show up in the
// views.
CampusCatalog smallCatalog() {
  CampusCatalog catalog;
  catalog.defaultLanguage = QStringLiteral("zh-Hans");
  catalog.categories = {categoryFor("food"), categoryFor("canteens", QStringLiteral("food")),
                        categoryFor("cafes", QStringLiteral("food")), categoryFor("study"),
                        categoryFor("orphan", QStringLiteral("gone"))};
  catalog.landmarks = {landmarkFor("north", "canteens", "北区食堂", "North Canteen"),
                       landmarkFor("kiosk", "food", "小卖部", "Kiosk"),
                       landmarkFor("cafe", "cafes", "湖畔咖啡", "Lakeside Cafe"),
                       landmarkFor("library", "study", "中心图书馆", "Central Library"),
                       landmarkFor("reading", "study", "阅览室", "Reading Room")};
  // Set by position: index 4 is "reading", whose own names lack the word "library", so a search
  // for it can find this entry only through the alias.
  catalog.landmarks[4].aliases = {QStringLiteral("Old LIBRARY")};
  // Index 2 is "cafe". Its English location differs from the default language's, which lets a test
  // search in a language other than the default.
  catalog.landmarks[2].locations = {{QStringLiteral("zh-Hans"), QStringLiteral("湖滨路")},
                                    {QStringLiteral("en"), QStringLiteral("Lakeside Road")}};
  return catalog;
}

TEST(CampusLandmarksRules, RankedLandmarksPutTheRankingFirstAndTheRestInCatalogOrder) {
  const CampusCatalog catalog = smallCatalog();
  // Unknown ids are skipped without leaving a gap, and a repeated id counts once: {"cafe", "cafe"}
  // gives "cafe" and then the other four in catalog order.
  const struct {
    QStringList ranking;
    QStringList expected;
  } cases[] = {
      {{}, {"north", "kiosk", "cafe", "library", "reading"}},
      {{"library", "north"}, {"library", "north", "kiosk", "cafe", "reading"}},
      {{"missing", "cafe", "missing-too"}, {"cafe", "north", "kiosk", "library", "reading"}},
      {{"cafe", "cafe"}, {"cafe", "north", "kiosk", "library", "reading"}},
  };
  for (const auto& item : cases) EXPECT_EQ(idsOf(rankedLandmarks(&catalog, item.ranking)), item.expected) << item.ranking.join(',').toStdString();
  EXPECT_TRUE(rankedLandmarks(nullptr, {"north"}).isEmpty());
}

TEST(CampusLandmarksRules, TheFilterFollowsTheCategoriesOrTheQuery) {
  const CampusCatalog catalog = smallCatalog();
  // A query that is not blank replaces the category filter: with "food" selected, "LIBRARY" still
  // finds two landmarks filed under "study". The three spaces count as blank, so that case keeps
  // the first top category.
  const struct {
    const char* name;
    LifeHubSelection selection;
    QString search;
    QStringList expected;
  } cases[] = {
      {"no selection: the first top category with its subcategories", {}, {}, {"north", "kiosk", "cafe"}},
      {"blank query counts as none", {}, QStringLiteral("   "), {"north", "kiosk", "cafe"}},
      {"a subcategory alone", {QStringLiteral("food"), QStringLiteral("cafes")}, {}, {"cafe"}},
      {"a subcategory of another top category has no effect", {QStringLiteral("study"), QStringLiteral("cafes")}, {}, {"library", "reading"}},
      {"a vanished top category falls back to the first", {QStringLiteral("sports"), std::nullopt}, {}, {"north", "kiosk", "cafe"}},
      {"spaces and capitals: English name and alias, across categories", {QStringLiteral("food")}, QStringLiteral("  LIBRARY "), {"library", "reading"}},
      {"a location in another language", {}, QStringLiteral("lakeside road"), {"cafe"}},
      {"a Chinese name", {}, QStringLiteral("食堂"), {"north"}},
      {"nothing matches", {}, QStringLiteral("swimming"), {}},
  };
  for (const auto& item : cases) {
    // The empty ranking passed below leaves catalog order, so these cases fail on the filter
    // alone.
    const LifeHubView view = lifeHubView(&catalog, item.selection, item.search);
    EXPECT_EQ(idsOf(visibleLandmarks(&catalog, {}, view)), item.expected) << item.name;
  }
}

TEST(CampusLandmarksRules, AStoredSelectionIsKeptButReplacedByTheEffectiveOne) {
  CampusCatalog catalog = smallCatalog();
  // The stored selection is never rewritten here. The view works out an effective top category
  // from it each time, which is why "study" takes effect again once the category is back.
  const LifeHubSelection selection{QStringLiteral("study"), std::nullopt};
  catalog.categories.removeAt(3);  // "study" leaves with a refresh
  EXPECT_EQ(lifeHubView(&catalog, selection, {}).effectiveTop, QStringLiteral("food"));
  catalog = smallCatalog();  // and comes back
  EXPECT_EQ(lifeHubView(&catalog, selection, {}).effectiveTop, QStringLiteral("study"));
  const LifeHubView view = lifeHubView(&catalog, {QStringLiteral("food"), QStringLiteral("canteens")}, {});
  EXPECT_EQ(view.subcategories.size(), 2);
  EXPECT_EQ(view.effectiveSub, QStringLiteral("canteens"));
  // The set holds the top category and all its subcategories even though "canteens" is selected;
  // the narrower choice is carried by effectiveSub.
  EXPECT_EQ(view.categorySet, (QStringList{"food", "canteens", "cafes"}));
  // Without a catalog, or with one that has no categories, there is nothing to fall back to and
  // the top category stays unset.
  EXPECT_FALSE(lifeHubView(nullptr, selection, {}).effectiveTop);
  CampusCatalog uncategorised;
  EXPECT_FALSE(lifeHubView(&uncategorised, selection, {}).effectiveTop);
}

TEST(CampusLandmarksRules, CompactScaleAndColumns) {
  // The scale is width / 402 held between 0.75 and 1.15: 300 / 402 is about 0.746 and is raised to
  // 0.75, 450 / 402 is about 1.119 and stays, 500 / 402 is about 1.244 and is cut to 1.15.
  const struct {
    int width;
    qreal scale;
  } scales[] = {{300, 0.75}, {402, 1.0}, {450, 450 / 402.0}, {500, 1.15}, {699, 1.15}};
  for (const auto& item : scales) EXPECT_DOUBLE_EQ(compactLifeHubScale(item.width), item.scale) << item.width;
  // 999 and 1000 pin the exact border at which the second column appears.
  EXPECT_EQ(lifeHubColumns(999), 1);
  EXPECT_EQ(lifeHubColumns(1000), 2);
}

}  // namespace
}  // namespace zota
