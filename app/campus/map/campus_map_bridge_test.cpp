/*
 * Pins down both directions of the bridge: which addresses count as events, and the exact text of
 * the state and scripts sent to the page. The cases are tables run through one loop, with the
 * case's address or name printed on failure. Outgoing JSON is compared as text rather than as
 * parsed values, so key order and number format are part of what is tested.
 */
#include "app/campus/map/campus_map_bridge.h"

#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

CampusMapEvent tapAt(double longitude, double latitude) {
  CampusMapEvent event;
  event.kind = CampusMapEventKind::tap;
  event.longitude = longitude;
  event.latitude = latitude;
  return event;
}

// An unset id stands for a select address without the parameter, which is still a valid event.
CampusMapEvent selecting(std::optional<QString> id) {
  CampusMapEvent event;
  event.kind = CampusMapEventKind::select;
  event.id = std::move(id);
  return event;
}

TEST(CampusMapEventTest, OnlyWellFormedEventAddressesAreEvents) {
  struct Case {
    const char* url;
    std::optional<CampusMapEvent> event;
  };
  // The range cases sit on and just past the limits: longitude 180 and -180 and latitude 90 and
  // -90 are accepted, 180.5 and 90.01 are not. "NaN" and "inf" are there because number parsing
  // alone would let them through. An event address with upper-case scheme and host is accepted,
  // while "Ready" in the path is not.
  const QList<Case> cases{
      {"vorlazota://campus-map/ready", CampusMapEvent{}},
      {"VORLAZOTA://Campus-Map/ready", CampusMapEvent{}},
      {"vorlazota://campus-map/tap?longitude=120.085&latitude=30.301", tapAt(120.085, 30.301)},
      {"vorlazota://campus-map/tap?longitude=-180&latitude=90", tapAt(-180, 90)},
      {"vorlazota://campus-map/tap?longitude=180&latitude=-90", tapAt(180, -90)},
      {"vorlazota://campus-map/tap?longitude=120&latitude=90.01", std::nullopt},
      {"vorlazota://campus-map/tap?longitude=180.5&latitude=30", std::nullopt},
      {"vorlazota://campus-map/tap?longitude=NaN&latitude=30", std::nullopt},
      {"vorlazota://campus-map/tap?longitude=inf&latitude=30", std::nullopt},
      {"vorlazota://campus-map/tap?longitude=120", std::nullopt},
      {"vorlazota://campus-map/tap?longitude=&latitude=30", std::nullopt},
      {"vorlazota://campus-map/tap?longitude=12x&latitude=30", std::nullopt},
      {"vorlazota://campus-map/select?id=place-1", selecting(u"place-1"_qs)},
      {"vorlazota://campus-map/select?id=%E5%9B%BE%20a", selecting(u"图 a"_qs)},
      {"vorlazota://campus-map/select", selecting(std::nullopt)},
      {"vorlazota://campus-map/ready/again", std::nullopt},
      {"vorlazota://campus-map/tap/x?longitude=1&latitude=1", std::nullopt},
      {"vorlazota://campus-map/", std::nullopt},
      {"vorlazota://campus-map", std::nullopt},
      {"vorlazota://campus-map/zoom", std::nullopt},
      {"vorlazota://campus-map/Ready", std::nullopt},
      {"vorlazota://other/ready", std::nullopt},
      {"vorlazota://user@campus-map/ready", std::nullopt},
      {"vorlazota://campus-map:80/ready", std::nullopt},
      {"https://campus-map/ready", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"", std::nullopt},
  };
  // The comparison covers all fields of the event, so a parser that filled in coordinates or an id
  // for "ready" would fail against the default CampusMapEvent.
  for (const Case& c : cases) EXPECT_EQ(parseCampusMapEvent(QString::fromUtf8(c.url)), c.event) << c.url;
}

CampusUserPlace placeAt(const QString& id, std::optional<double> longitude, std::optional<double> mapX = std::nullopt) {
  CampusUserPlace place;
  place.id = id;
  // A name outside ASCII shows that the text reaches the JSON as plain UTF-8 and not as escapes.
  place.name = u"名"_qs + id;
  if (longitude) {
    place.longitude = longitude;
    place.latitude = 30.3;
  } else {
    place.mapX = mapX;
    place.mapY = 0.5;
  }
  // The times do not appear in the state; they are set only to make the place complete.
  place.createdAt = place.updatedAt = parseIsoInstant(u"2026-03-01T08:00:00Z");
  return place;
}

TEST(CampusMapStateTest, TheStateNamesTheSelectionInItsKeyOrder) {
  struct Case {
    const char* name;
    std::function<void(CampusMapSelection&)> edit;
    std::string json;
  };
  const QList<Case> cases{
      {"home tile: the first building", [](CampusMapSelection&) {},
       R"({"officialQuery":"佐塔学院 A1 · 求是楼","selectedUserId":"","userPlaces":[]})"},
      {"a building without code", [](CampusMapSelection& s) { s.selectedBuilding.code.clear(); s.selectedBuilding.chineseName = u"南门"_qs; },
       R"({"officialQuery":"佐塔学院 南门","selectedUserId":"","userPlaces":[]})"},
      {"landmark with a position, selected",
       [](CampusMapSelection& s) {
         // The landmark is expected ahead of the user's place in userPlaces, and its id carries
         // the "landmark-" prefix in both the list and selectedUserId, so the page can pair the
         // two.
         s.landmark = CampusMapLandmark{u"central-library"_qs, u"图书馆"_qs, 120.085, 30.301};
         s.landmarkSelected = true;
         s.places = {placeAt(u"place-1"_qs, 120.08)};
       },
       R"({"officialQuery":"","selectedUserId":"landmark-central-library","userPlaces":[)"
       R"({"id":"landmark-central-library","name":"图书馆","longitude":120.085,"latitude":30.301},)"
       R"({"id":"place-1","name":"名place-1","longitude":120.08,"latitude":30.3}]})"},
      {"landmark without a position is not sent",
       [](CampusMapSelection& s) { s.landmark = CampusMapLandmark{u"north-library"_qs, u"北馆"_qs, {}, {}}; },
       R"({"officialQuery":"佐塔学院 A1 · 求是楼","selectedUserId":"","userPlaces":[]})"},
      {"a place selected; map-coordinate places are not sent",
       [](CampusMapSelection& s) {
         s.places = {placeAt(u"place-2"_qs, std::nullopt, 0.4), placeAt(u"place-1"_qs, 120.08)};
         // The selected place is the one without a longitude, so its id is expected as
         // selectedUserId although userPlaces holds only place-1.
         s.selectedPlace = s.places[0];
       },
       R"({"officialQuery":"","selectedUserId":"place-2","userPlaces":[)"
       R"({"id":"place-1","name":"名place-1","longitude":120.08,"latitude":30.3}]})"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh selection, so one edit cannot leak into the next.
    CampusMapSelection selection;
    // A default-made selection has an empty building; the first table row supplies the "A1 · 求是楼"
    // that unedited cases expect.
    selection.selectedBuilding = campusBuildingTable().front();
    c.edit(selection);
    EXPECT_EQ(toJsonBytes(campusMapStateJson(selection)).toStdString(), c.json) << c.name;
  }
}

TEST(CampusMapStateTest, TheScriptsGuardTheMissingScriptObject) {
  CampusMapSelection selection;
  selection.selectedBuilding = campusBuildingTable().front();
  // The whole script is compared, including the guard in front and the closing ");", since the
  // page runs this text as it stands.
  EXPECT_EQ(campusMapApplyStateScript(selection),
            u"window.vorlaZotaCampusMap && window.vorlaZotaCampusMap.applyState("
            u"{\"officialQuery\":\"佐塔学院 A1 · 求是楼\",\"selectedUserId\":\"\",\"userPlaces\":[]});"_qs);
  EXPECT_EQ(campusMapMarkModeScript(true), u"window.vorlaZotaCampusMap && window.vorlaZotaCampusMap.setMarkMode(true);"_qs);
  EXPECT_EQ(campusMapMarkModeScript(false), u"window.vorlaZotaCampusMap && window.vorlaZotaCampusMap.setMarkMode(false);"_qs);
}

}  // namespace
}  // namespace zota
