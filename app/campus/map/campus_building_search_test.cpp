/*
 * Checks the building table against the campus data file, then the search rules through the public
 * functions. Expected results are lists of ids in table order, so moving a row can break a case
 * even when matching is unchanged. The data file has to be readable where campusDataFilePath
 * points, or the table test stops early.
 */
#include "app/campus/map/campus_building_search.h"

#include "testing/campus/campus_map_drawing.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace zota {
namespace {

QStringList idsOf(const QList<CampusBuilding>& rows) {
  QStringList ids;
  for (const CampusBuilding& row : rows) ids << row.id;
  return ids;
}

// The returned reference points into the static table and so outlives the call. An unknown id
// throws, which fails the test that asked for it.
const CampusBuilding& rowWithId(const QString& id) {
  for (const CampusBuilding& row : campusBuildingTable()) {
    if (row.id == id) return row;
  }
  throw std::runtime_error("no such row");
}

TEST(CampusBuildingSearchTest, TheTableHasUniqueLowerCaseIdsAndItsCodesAreBuildingsOfTheCampusData) {
  ASSERT_EQ(campusBuildingTable().size(), 21u);
  QFile file(testing::campus::campusDataFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QSet<QString> codes;
  for (const QJsonValue& feature : QJsonDocument::fromJson(file.readAll()).object().value("features").toArray()) {
    const QJsonObject properties = feature.toObject().value("properties").toObject();
    // Features of other kinds are passed over, so a code that belongs only to something other than
    // a building does not count.
    if (properties.value("kind").toString() == u"building") codes.insert(properties.value("code").toString());
  }
  QSet<QString> ids;
  for (const CampusBuilding& row : campusBuildingTable()) {
    EXPECT_EQ(row.id, row.id.toLower());
    EXPECT_FALSE(ids.contains(row.id)) << row.id.toStdString();
    ids.insert(row.id);
    EXPECT_FALSE(row.location.isEmpty());
    // Rows without a code, such as the gates and the clinic, have nothing to look up in the data
    // file.
    if (!row.code.isEmpty()) EXPECT_TRUE(codes.contains(row.code)) << row.code.toStdString();
  }
}

TEST(CampusBuildingSearchTest, NormalisationDropsCaseBlanksUnderscoresAndHyphens) {
  // Trimming takes the outer blanks and the tab; the run " _-" in the middle then goes as one,
  // leaving "a2305".
  EXPECT_EQ(normalizeBuildingQuery(u"  A2 _-305\t"_qs), u"a2305"_qs);
  EXPECT_EQ(normalizeBuildingQuery(u"-_-"_qs), QString());
  EXPECT_EQ(normalizeBuildingQuery(u"Central Library"_qs), u"centrallibrary"_qs);
}

TEST(CampusBuildingSearchTest, QueriesFindTheirRowsInTableOrder) {
  struct Case {
    const char* name;
    QString query;
    QStringList ids;
  };
  // "B12-101" normalises to "b12101", which begins with both "b1" and "b12", so both rows are
  // expected. B2 is not, since "b2" is no prefix of it.
  const QList<Case> cases{
      {"blank shows the first 8", u"  "_qs, {"a1", "a2", "a3", "t1", "t2", "t3", "lib", "lab"}},
      {"room with space", u"a2 305"_qs, {"a2"}},
      {"room with underscore", u"A2_305"_qs, {"a2"}},
      {"room with hyphen", u"a2-305"_qs, {"a2"}},
      {"Chinese name", u"致远"_qs, {"a2"}},
      {"English name", u"zhiyuan"_qs, {"a2"}},
      {"English alias", u"library"_qs, {"lib"}},
      {"Chinese alias", u"饭堂"_qs, {"nc", "sc"}},
      {"shorter code is a prefix of the longer", u"B12-101"_qs, {"b1", "b12"}},
      {"shared name lists every row", u"学生公寓"_qs, {"b1", "b2", "b12"}},
      {"row without code by name", u"校医院"_qs, {"clinic"}},
      {"nothing", u"不存在的楼"_qs, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(idsOf(filterBuildings(c.query)), c.ids) << c.name;
}

// The query is not blank after trimming, yet normalises to nothing: all 21 rows match and the
// larger limit cuts them to 12.
TEST(CampusBuildingSearchTest, AQueryOfSeparatorsMatchesEveryRowButShowsTwelve) {
  EXPECT_EQ(filterBuildings(u"-_ -"_qs).size(), 12);
  EXPECT_EQ(filterBuildings(u"-_ -"_qs).first().id, u"a1"_qs);
}

TEST(CampusBuildingSearchTest, ARowWithoutCodeNeverMatchesAsRoomPrefixAndIsLabelledByItsName) {
  const CampusBuilding& clinic = rowWithId(u"clinic"_qs);
  // Every string starts with the empty string, so without the check for an empty code in
  // matchesBuilding the clinic would turn up for any room number.
  EXPECT_FALSE(matchesBuilding(clinic, u"305"_qs));
  EXPECT_EQ(joinWithMiddleDot(clinic), u"校医院"_qs);
  EXPECT_EQ(joinWithMiddleDot(rowWithId(u"a2"_qs)), u"A2 · 致远楼"_qs);
}

}  // namespace
}  // namespace zota
