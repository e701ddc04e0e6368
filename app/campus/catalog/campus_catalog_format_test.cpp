#include "app/campus/catalog/campus_catalog_format.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

#include <functional>

namespace zota {
namespace {

const std::string kPhoto(64, 'a');
const std::string kOtherPhoto(64, 'b');

Json photo(const std::string& id = kPhoto) { return Json{{"id", id}, {"focus_x", 0.5}, {"focus_y", 0.4}}; }

Json landmark(const std::string& id) {
  return Json{{"id", id},
              {"category_id", "food"},
              {"names", {{"zh-Hans", "北区食堂"}, {"en", "North Canteen"}}},
              {"descriptions", {{"zh-Hans", "三层"}}},
              {"locations", {{"zh-Hans", "北区"}}},
              {"photos", Json::array({photo(), photo(kOtherPhoto)})},
              {"sources", Json::array({{{"id", "s1"}, {"title", {{"zh-Hans", "后勤处"}}}, {"url", "https://campus.test/a"},
                                        {"checked_on", "2024-02-29"}}})},
              {"facts", Json::array({{{"id", "f1"}, {"label", {{"zh-Hans", "座位"}}}, {"value", {{"zh-Hans", "800"}}},
                                      {"source_ids", {"s1"}}}})},
              {"position", {{"longitude", 120.1}, {"latitude", 30.2}, {"coordinate_system", "GCJ-02"}}}};
}

Json document() {
  return Json{{"schema_version", 1},
              {"version", 7},
              {"catalog",
               {{"default_language", "zh-Hans"},
                {"title", {{"zh-Hans", "QX生活"}, {"en", "QX Life"}}},
                {"styles", Json::array({{{"id", "hot"}, {"template", "flame"}}})},
                {"tag_definitions", Json::array({{{"id", "cheap"}, {"texts", {{"zh-Hans", "实惠"}}}}})},
                {"categories", Json::array({{{"id", "food"}, {"names", {{"zh-Hans", "餐饮"}}}},
                                            {{"id", "canteens"}, {"parent_id", "food"}, {"names", {{"zh-Hans", "食堂"}}}}})},
                {"landmarks", Json::array({landmark("north-canteen")})}}}};
}

Json& entry(Json& doc) { return doc["catalog"]["landmarks"][0]; }

QString failureOf(const Json& doc) {
  try {
    parseCampusCatalog(doc);
    return QStringLiteral("ok");
  } catch (const FormatError& error) {
    return error.text();
  }
}

TEST(CampusCatalogFormatTest, TheBaseDocumentReads) {
  const CampusCatalog catalog = parseCampusCatalog(document());
  EXPECT_EQ(catalog.version, 7);
  EXPECT_EQ(catalog.title.value("en"), QStringLiteral("QX Life"));
  EXPECT_EQ(catalog.headerOpacity, 0.3);
  ASSERT_EQ(catalog.landmarks.size(), 1);
  const CampusLandmark& north = catalog.landmarks[0];
  ASSERT_TRUE(north.cover);
  EXPECT_EQ(north.cover->id, QString::fromStdString(kPhoto));  // no cover key: the first photo
  EXPECT_EQ(north.iconRow.size(), 1);
  EXPECT_EQ(north.iconRow[0].source, QStringLiteral("location"));
  EXPECT_EQ(north.spotlight.modes, QStringList{"review"});
  EXPECT_EQ(north.spotlight.activityLimit, 3);
  EXPECT_TRUE(north.ratingEnabled);
  EXPECT_EQ(north.listImageRatio, 1.0);
  EXPECT_EQ(north.sources[0].checkedOn, QDate(2024, 2, 29));
  EXPECT_EQ(catalog.styleById(QStringLiteral("hot")).templateName, QStringLiteral("flame"));
  EXPECT_FALSE(catalog.styleById(QStringLiteral("hot")).detailAllowed);
  EXPECT_EQ(catalog.styleById(QStringLiteral("nope")).id, QStringLiteral("fallback"));
  EXPECT_NE(catalog.tagDefinitionById(QStringLiteral("cheap")), nullptr);
  EXPECT_EQ(catalog.landmarkById(QStringLiteral("north-canteen")), &catalog.landmarks[0]);
  EXPECT_EQ(catalog.landmarkById(QStringLiteral("x")), nullptr);
}

TEST(CampusCatalogFormatTest, EachBrokenRuleGivesItsWord) {
  using Edit = std::function<void(Json&)>;
  const std::vector<std::pair<const char*, Edit>> cases = {
      {"catalog", [](Json& d) { d["schema_version"] = 2; }},
      {"catalog", [](Json& d) { d["version"] = -1; }},
      {"catalog", [](Json& d) { d["catalog"]["default_language"] = "fr"; }},
      {"catalog", [](Json& d) { d["catalog"]["header"] = {{"opacity", 1.5}}; }},
      {"references", [](Json& d) { d["catalog"]["landmarks"].push_back(landmark("north-canteen")); }},
      {"references", [](Json& d) { entry(d)["category_id"] = "shops"; }},
      {"references", [](Json& d) { d["catalog"]["categories"].push_back({{"id", "food"}, {"names", Json::object()}}); }},
      {"evidence language", [](Json& d) { entry(d)["facts"][0]["label"] = {{"en", "Seats"}}; }},
      {"evidence language", [](Json& d) { entry(d)["sources"][0]["title"] = {{"zh-Hans", "  "}}; }},
      {"category", [](Json& d) { d["catalog"]["categories"].push_back({{"id", "deep"}, {"parent_id", "canteens"}, {"names", Json::object()}}); }},
      {"category", [](Json& d) { d["catalog"]["categories"][0]["parent_id"] = "food"; }},
      {"id", [](Json& d) { entry(d)["id"] = "North"; }},
      {"id", [](Json& d) { entry(d)["facts"][0]["source_ids"] = {"S1"}; }},
      {"landmark evidence", [](Json& d) { entry(d)["facts"][0]["source_ids"] = {"s2"}; }},
      {"landmark evidence", [](Json& d) { entry(d)["aliases"] = {" "}; }},
      {"landmark evidence", [](Json& d) { entry(d)["sources"].push_back(entry(d)["sources"][0]); }},
      {"cover", [](Json& d) { entry(d)["cover"] = photo(std::string(64, 'c')); }},
      {"landmark", [](Json& d) { entry(d)["position"].erase("latitude"); }},
      {"position", [](Json& d) { entry(d)["position"]["coordinate_system"] = "WGS-84"; }},
      {"position", [](Json& d) { entry(d)["position"]["longitude"] = 180.5; }},
      {"photo", [](Json& d) { entry(d)["photos"][0]["id"] = std::string(64, 'A'); }},
      {"photo", [](Json& d) { entry(d)["photos"][0]["focus_y"] = 1.1; }},
      {"photo source", [](Json& d) { entry(d)["photos"][0]["source_url"] = "http://campus.test/p"; }},
      {"photo source", [](Json& d) { entry(d)["photos"][0]["author"] = std::string(201, 'x'); }},
      {"translations", [](Json& d) { entry(d)["names"] = "北区食堂"; }},
      {"translation", [](Json& d) { entry(d)["names"]["fr"] = "Cantine"; }},
      {"translation", [](Json& d) { entry(d)["descriptions"]["en"] = std::string(12001, 'x'); }},
      {"landmark fact", [](Json& d) { entry(d)["facts"][0]["source_ids"] = {"s1", "s1"}; }},
      {"landmark fact", [](Json& d) { entry(d)["facts"][0]["period"] = std::string(81, 'x'); }},
      {"evidence source", [](Json& d) { entry(d)["sources"][0]["url"] = "https://campus.test/a "; }},
      {"evidence source", [](Json& d) { entry(d)["sources"][0]["url"] = "https://user@campus.test/a"; }},
      {"evidence source", [](Json& d) { entry(d)["sources"][0]["url"] = "https://campus.test/\ta"; }},
      {"evidence source", [](Json& d) { entry(d)["sources"][0]["checked_on"] = "2023-02-29"; }},
      {"evidence source", [](Json& d) { entry(d)["sources"][0]["checked_on"] = "2024-2-29"; }},
      {"spotlight", [](Json& d) { entry(d)["spotlight"] = {{"modes", {"tag", "review"}}}; }},
      {"spotlight", [](Json& d) { entry(d)["spotlight"] = {{"activity_limit", 0}}; }},
      {"spotlight", [](Json& d) { entry(d)["spotlight"] = {{"modes", {"review", "review"}}}; }},
      {"tag slots", [](Json& d) { entry(d)["tag_slots"] = {{"bottom", Json::array()}}; for (int i = 0; i < 33; ++i) entry(d)["tag_slots"]["bottom"].push_back({{"tag_id", "t"}, {"style_id", "s"}}); }},
      {"Invalid JSON member: version", [](Json& d) { d["version"] = 7.0; }},
      {"Invalid JSON member: photos", [](Json& d) { entry(d).erase("photos"); }},
      {"Invalid JSON member: landmarks", [](Json& d) { d["catalog"]["landmarks"].push_back("x"); }},
  };
  for (const auto& [word, edit] : cases) {
    Json doc = document();
    edit(doc);
    EXPECT_EQ(failureOf(doc), QString::fromUtf8(word)) << word << " " << doc.dump().substr(0, 0);
  }
}

TEST(CampusCatalogFormatTest, DefaultsOfCoversIconRowsSlotsAndRatios) {
  Json doc = document();
  entry(doc)["cover"] = nullptr;
  entry(doc)["icon_row"] = Json::array();
  entry(doc)["list_image_ratio"] = "4:3";
  entry(doc)["avatar_ratio"] = "16:9";
  entry(doc)["rating_enabled"] = "no";
  entry(doc)["tag_slots"] = {{"image_top_left", "x"}, {"score_below", {{{"tag_id", "cheap"}, {"style_id", "hot"}}}}};
  entry(doc)["spotlight"] = {{"modes", {"tag"}}, {"activity_limit", nullptr}};
  entry(doc)["position"] = {{"coordinate_system", "anything"}};
  CampusLandmark read = parseCampusCatalog(doc).landmarks[0];
  EXPECT_FALSE(read.cover);
  EXPECT_TRUE(read.iconRow.isEmpty());
  EXPECT_DOUBLE_EQ(read.listImageRatio, 4.0 / 3.0);
  EXPECT_EQ(read.avatarRatio, 1.0);
  EXPECT_TRUE(read.ratingEnabled);
  EXPECT_FALSE(read.tagSlots.imageTopLeft);
  ASSERT_EQ(read.tagSlots.bottom.size(), 1);
  EXPECT_EQ(read.tagSlots.bottom[0].tagId, QStringLiteral("cheap"));
  EXPECT_EQ(read.spotlight.activityLimit, std::nullopt);
  EXPECT_EQ(read.spotlight.reviewLimit, 3);
  EXPECT_FALSE(read.longitude);

  entry(doc)["rating_enabled"] = false;
  entry(doc)["photos"] = Json::array();
  entry(doc).erase("cover");
  entry(doc)["tag_slots"] = {{"bottom", nullptr}, {"score_below", {{{"tag_id", "a"}, {"style_id", "b"}}}}};
  read = parseCampusCatalog(doc).landmarks[0];
  EXPECT_FALSE(read.ratingEnabled);
  EXPECT_FALSE(read.cover);
  EXPECT_EQ(read.tagSlots.bottom.size(), 1);  // "bottom": null falls back to score_below
}

TEST(CampusCatalogFormatTest, BoundariesPassAndOneMoreFails) {
  using Grow = std::function<void(Json&, int)>;
  const std::vector<std::tuple<const char*, int, Grow, const char*>> cases = {
      {"categories", kMaxCatalogCategories,
       [](Json& d, int n) { for (int i = 2; i < n; ++i) d["catalog"]["categories"].push_back({{"id", "c" + std::to_string(i)}, {"names", Json::object()}}); },
       "catalog"},
      {"landmarks", kMaxCatalogLandmarks,
       [](Json& d, int n) { for (int i = 1; i < n; ++i) d["catalog"]["landmarks"].push_back(landmark("l" + std::to_string(i))); },
       "catalog"},
      {"aliases", 16, [](Json& d, int n) { for (int i = 0; i < n; ++i) entry(d)["aliases"].push_back("别名"); }, "landmark evidence"},
      {"sources", 12,
       [](Json& d, int n) { for (int i = 1; i < n; ++i) entry(d)["sources"].push_back({{"id", "x" + std::to_string(i)}, {"title", {{"zh-Hans", "t"}}}, {"url", "https://a.test/"}}); },
       "landmark evidence"},
      {"facts", 16,
       [](Json& d, int n) { for (int i = 1; i < n; ++i) entry(d)["facts"].push_back({{"id", "g" + std::to_string(i)}, {"label", {{"zh-Hans", "l"}}}, {"value", {{"zh-Hans", "v"}}}, {"source_ids", {"s1"}}}); },
       "landmark evidence"},
      {"photos", 12,
       [](Json& d, int n) { for (int i = 2; i < n; ++i) { std::string id(64, 'c'); id[0] = char('0' + i % 10); id[1] = char('0' + i / 10); entry(d)["photos"].push_back(photo(id)); } },
       "landmark"},
      {"bottom slots", 32,
       [](Json& d, int n) { entry(d)["tag_slots"]["bottom"] = Json::array(); for (int i = 0; i < n; ++i) entry(d)["tag_slots"]["bottom"].push_back({{"tag_id", "t"}, {"style_id", "s"}}); },
       "tag slots"},
  };
  for (const auto& [name, limit, grow, word] : cases) {
    Json atLimit = document();
    grow(atLimit, limit);
    EXPECT_EQ(failureOf(atLimit), QStringLiteral("ok")) << name;
    Json over = document();
    grow(over, limit + 1);
    EXPECT_EQ(failureOf(over), QString::fromUtf8(word)) << name;
  }
  Json edges = document();
  entry(edges)["position"] = {{"longitude", 180}, {"latitude", -90}, {"coordinate_system", "GCJ-02"}};
  EXPECT_EQ(failureOf(edges), QStringLiteral("ok"));
  Json schemaReal = document();
  schemaReal["schema_version"] = 1.0;
  EXPECT_EQ(failureOf(schemaReal), QStringLiteral("ok"));
}

TEST(CampusCatalogFormatTest, ColoursAndRatios) {
  const std::pair<Json, QColor> colours[] = {
      {Json("#112233"), QColor(0x11, 0x22, 0x33)},  {Json("#11223344"), QColor(0x11, 0x22, 0x33, 0x44)},
      {Json("#aBcDeF"), QColor(0xAB, 0xCD, 0xEF)},  {Json("#12345"), Qt::red},
      {Json("red"), Qt::red},                       {Json("#1122334"), Qt::red},
      {Json(0x112233), Qt::red},                    {Json(), Qt::red},
  };
  for (const auto& [value, expected] : colours) EXPECT_EQ(parseCatalogColor(value, Qt::red), expected) << value.dump();
  EXPECT_DOUBLE_EQ(parseCatalogRatio(Json("4:3")), 4.0 / 3.0);
  for (const Json& other : {Json("3:4"), Json("4:3 "), Json(1.33), Json()}) EXPECT_EQ(parseCatalogRatio(other), 1.0);
}

}  // namespace
}  // namespace zota
