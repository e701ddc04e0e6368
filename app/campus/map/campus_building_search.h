// The buildings of the campus that the navigation page finds by code, Chinese or English name, alias or a
// room number that begins with the code. The table is built in; its order is the order of results, and its
// first row is the page's default selection. Every code names a building of the campus data file the map
// page draws.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <span>

namespace zota {

struct CampusBuilding {
  QString id;        // lower case, unique
  QString code;      // may be empty
  QString chineseName;
  QString englishName;
  QString location;  // one sentence on where it stands
  QStringList aliases;
};

std::span<const CampusBuilding> campusBuildingTable();

// Trimmed, lower-cased, every run of white space, "_" and "-" removed.
QString normalizeBuildingQuery(const QString& text);
// Every row for a query that normalises to empty; a query that begins with the row's code (a room
// number); else a query found inside the code, a name or an alias.
bool matchesBuilding(const CampusBuilding& building, const QString& query);
// The matching rows in table order: at most 8 for a blank query, 12 otherwise.
QList<CampusBuilding> filterBuildings(const QString& query);
// "A2 · 致远楼", or the Chinese name alone without a code.
QString joinWithMiddleDot(const CampusBuilding& building);

}  // namespace zota
