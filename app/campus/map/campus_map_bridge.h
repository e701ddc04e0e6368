// The bridge between the campus navigation page and its map page. The map page reports events by
// navigating to "vorlazota://campus-map/<event>" (the web view cancels the navigation and hands over the
// address); any script in that page can send them, so each one is parsed strictly here and anything that
// does not fit is no event. The app drives the page through two calls on window.vorlaZotaCampusMap, each
// carrying the whole state, so the last call the page runs wins.
#pragma once

#include "app/campus/map/campus_building_search.h"
#include "app/campus/map/campus_user_places.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

enum class CampusMapEventKind { ready, tap, select };

struct CampusMapEvent {
  CampusMapEventKind kind = CampusMapEventKind::ready;
  double longitude = 0;  // tap: finite, -180 to 180
  double latitude = 0;   // tap: finite, -90 to 90
  std::optional<QString> id;  // select: the "id" parameter when given

  friend bool operator==(const CampusMapEvent&, const CampusMapEvent&) = default;
};

// Scheme "vorlazota", host "campus-map", exactly one path segment naming the event; a tap needs both
// coordinates as finite decimal numbers within range. None for anything else.
std::optional<CampusMapEvent> parseCampusMapEvent(const QString& url);

// A landmark the page was opened for: its id and, when its position has a longitude, that position.
struct CampusMapLandmark {
  QString id;
  QString title;
  std::optional<double> longitude;
  std::optional<double> latitude;

  bool hasPosition() const { return longitude.has_value() && latitude.has_value(); }
};

struct CampusMapSelection {
  std::optional<CampusMapLandmark> landmark;
  bool landmarkSelected = false;
  std::optional<CampusUserPlace> selectedPlace;
  CampusBuilding selectedBuilding;
  QList<CampusUserPlace> places;
};

inline constexpr char kCampusLandmarkIdPrefix[] = "landmark-";
inline constexpr char kCampusOfficialQueryPrefix[] = "佐塔学院";

// {"officialQuery", "selectedUserId", "userPlaces": [{"id", "name", "longitude", "latitude"}, ...]}.
Json campusMapStateJson(const CampusMapSelection& selection);
QString campusMapApplyStateScript(const CampusMapSelection& selection);
QString campusMapMarkModeScript(bool markMode);

}  // namespace zota
