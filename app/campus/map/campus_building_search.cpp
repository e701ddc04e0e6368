/*
 * Holds the built-in list of campus buildings and answers free-text searches over it. The query
 * and the row's code, names and aliases go through the same normalisation, so case, spaces,
 * underscores and hyphens make no difference on either side. filterBuildings walks the table from
 * the top, keeps the rows matchesBuilding accepts and stops at its limit. The table is made on
 * first use and is constant from then on.
 */
#include "app/campus/map/campus_building_search.h"

#include <QRegularExpression>

#include <array>

namespace zota {
namespace {

constexpr qsizetype kBlankQueryLimit = 8;
constexpr qsizetype kQueryLimit = 12;

// The array is a function-local static, so the span handed out by campusBuildingTable and
// references into it stay valid after the call. Keep the size in step with the rows: one row too
// few would still compile and leave an empty building at the end.
const std::array<CampusBuilding, 21>& buildingRows() {
  static const std::array<CampusBuilding, 21> rows{{
      {u"a1"_qs, u"A1"_qs, u"求是楼"_qs, u"Qiushi Hall"_qs, u"校园西北角，北环路南侧，第三教学楼以西。"_qs,
       {u"公共教学楼"_qs, u"teaching"_qs}},
      {u"a2"_qs, u"A2"_qs, u"致远楼"_qs, u"Zhiyuan Hall"_qs, u"校园西北角，求是楼东侧，邮局以北。"_qs,
       {u"公共教学楼"_qs, u"teaching"_qs}},
      {u"a3"_qs, u"A3"_qs, u"明德楼"_qs, u"Mingde Hall"_qs, u"校园西侧，音乐厅旁，求是楼以南。"_qs,
       {u"公共教学楼"_qs, u"teaching"_qs}},
      {u"t1"_qs, u"T1"_qs, u"第一教学楼"_qs, u"Teaching Building 1"_qs, u"中心路西侧，报告厅与第三教学楼之间。"_qs,
       {u"一教"_qs, u"teaching"_qs}},
      {u"t2"_qs, u"T2"_qs, u"第二教学楼"_qs, u"Teaching Building 2"_qs, u"中心路东侧，与第一教学楼隔路相对。"_qs,
       {u"二教"_qs, u"teaching"_qs}},
      {u"t3"_qs, u"T3"_qs, u"第三教学楼"_qs, u"Teaching Building 3"_qs, u"第一教学楼西北，靠近北环路。"_qs,
       {u"三教"_qs, u"teaching"_qs}},
      {u"lib"_qs, u"LIB"_qs, u"图书馆"_qs, u"Central Library"_qs, u"校园中心，中心路与湖滨路之间，中心草坪东北。"_qs,
       {u"总馆"_qs, u"library"_qs, u"借书"_qs, u"自习"_qs}},
      {u"lab"_qs, u"LAB"_qs, u"实验楼"_qs, u"Laboratory Building"_qs, u"第二教学楼以东，东湖西南岸。"_qs,
       {u"实验室"_qs, u"lab"_qs, u"laboratory"_qs}},
      {u"adm"_qs, u"ADM"_qs, u"行政楼"_qs, u"Administration Building"_qs, u"图书馆东侧，就业指导中心以北。"_qs,
       {u"办公楼"_qs, u"教务处"_qs, u"office"_qs}},
      {u"art"_qs, u"ART"_qs, u"艺术中心"_qs, u"Art Center"_qs, u"校园西侧，西区食堂东北。"_qs,
       {u"美术"_qs, u"art"_qs, u"gallery"_qs}},
      {u"stu"_qs, u"STU"_qs, u"学生活动中心"_qs, u"Student Center"_qs, u"湖滨路南侧，南区食堂西北。"_qs,
       {u"社团"_qs, u"活动中心"_qs, u"club"_qs}},
      {u"nc"_qs, u"NC"_qs, u"北区食堂"_qs, u"North Canteen"_qs, u"北门以南，第二教学楼北侧。"_qs,
       {u"食堂"_qs, u"饭堂"_qs, u"canteen"_qs, u"dining"_qs}},
      {u"sc"_qs, u"SC"_qs, u"南区食堂"_qs, u"South Canteen"_qs, u"南门内，中心路西侧。"_qs,
       {u"食堂"_qs, u"饭堂"_qs, u"canteen"_qs, u"dining"_qs}},
      {u"gym"_qs, u"GYM"_qs, u"东区体育馆"_qs, u"East Gymnasium"_qs, u"东区运动场东侧，靠近东门。"_qs,
       {u"体育馆"_qs, u"gym"_qs, u"sports"_qs}},
      {u"b1"_qs, u"B1"_qs, u"学生公寓"_qs, u"Student Apartments"_qs, u"校园西南角，校医院以南。"_qs,
       {u"宿舍"_qs, u"dormitory"_qs, u"dorm"_qs}},
      {u"b2"_qs, u"B2"_qs, u"学生公寓"_qs, u"Student Apartments"_qs, u"校园西南角，B1 东侧。"_qs,
       {u"宿舍"_qs, u"dormitory"_qs, u"dorm"_qs}},
      {u"b12"_qs, u"B12"_qs, u"学生公寓"_qs, u"Student Apartments"_qs, u"校园西南，B2 以北，校医院东侧。"_qs,
       {u"宿舍"_qs, u"dormitory"_qs, u"dorm"_qs}},
      {u"clinic"_qs, QString(), u"校医院"_qs, u"Campus Clinic"_qs, u"校园西南，西门以南。"_qs,
       {u"医务室"_qs, u"hospital"_qs, u"clinic"_qs}},
      {u"south-gate"_qs, QString(), u"南门"_qs, u"South Gate"_qs, u"学府大道上的正门，南区食堂以南。"_qs,
       {u"正门"_qs, u"main gate"_qs}},
      {u"north-gate"_qs, QString(), u"北门"_qs, u"North Gate"_qs, u"北环路上，北区食堂以北。"_qs, {u"gate"_qs}},
      {u"east-gate"_qs, QString(), u"东门"_qs, u"East Gate"_qs, u"湖滨路东端，东区体育馆以南。"_qs, {u"gate"_qs}},
  }};
  return rows;
}

}  // namespace

std::span<const CampusBuilding> campusBuildingTable() { return buildingRows(); }

// Separators inside the text go too, not just those at its ends, so "Central Library" becomes
// "centrallibrary" and a query may leave the space out.
QString normalizeBuildingQuery(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[\\s_-]+"));
  return text.trimmed().toLower().remove(separators);
}

bool matchesBuilding(const CampusBuilding& building, const QString& query) {
  const QString normalized = normalizeBuildingQuery(query);
  if (normalized.isEmpty()) return true;
  const QString code = normalizeBuildingQuery(building.code);
  // A room number such as "A2-305" finds its building by the code it begins with.
  if (!code.isEmpty() && normalized.startsWith(code)) return true;
  // Serves queries shorter than the code: "2" finds A2, T2, B2 and B12. The query is not empty
  // here, so a row without a code cannot match on this line.
  if (code.contains(normalized)) return true;
  if (normalizeBuildingQuery(building.chineseName).contains(normalized)) return true;
  if (normalizeBuildingQuery(building.englishName).contains(normalized)) return true;
  for (const QString& alias : building.aliases) {
    if (normalizeBuildingQuery(alias).contains(normalized)) return true;
  }
  return false;
}

QList<CampusBuilding> filterBuildings(const QString& query) {
  // Blankness is judged by trimming alone, not by normalising. "-_ -" therefore gets the limit of
  // 12, although matchesBuilding sees it as empty and accepts every row.
  const qsizetype limit = query.trimmed().isEmpty() ? kBlankQueryLimit : kQueryLimit;
  QList<CampusBuilding> found;
  for (const CampusBuilding& building : campusBuildingTable()) {
    // Rows are not ranked by how well they match; the first ones in the table win. "art" gives ART
    // and then B1, B2 and B12, because "studentapartments" contains "art".
    if (found.size() >= limit) break;
    if (matchesBuilding(building, query)) found.append(building);
  }
  return found;
}

// campusMapStateJson puts this label into the query it sends to the map page, so a change of
// separator or order reaches that page as well.
QString joinWithMiddleDot(const CampusBuilding& building) {
  if (building.code.isEmpty()) return building.chineseName;
  return building.code + QStringLiteral(" · ") + building.chineseName;
}

}  // namespace zota
