/*
 * Translates between the map page and the app in both directions. Incoming addresses are checked
 * part by part and become a CampusMapEvent, or nothing at the first part that does not fit.
 * Outgoing, a CampusMapSelection is reduced to a small JSON state and wrapped in a script call for
 * the page to run. The functions keep no state between calls.
 */
#include "app/campus/map/campus_map_bridge.h"

#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace zota {
namespace {

std::optional<double> coordinateParameter(const QUrlQuery& query, const QString& key, double bound) {
  if (!query.hasQueryItem(key)) return std::nullopt;
  bool ok = false;
  const double value = query.queryItemValue(key, QUrl::FullyDecoded).trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < -bound || value > bound) return std::nullopt;
  return value;
}

Json placeEntry(const QString& id, const QString& name, double longitude, double latitude) {
  return Json{{"id", utf8Of(id)}, {"name", utf8Of(name)}, {"longitude", longitude}, {"latitude", latitude}};
}

}  // namespace

std::optional<CampusMapEvent> parseCampusMapEvent(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  // Scheme and host are compared without regard to case, but the event name below is not, so
  // "/Ready" is refused.
  if (!parsed.isValid() || parsed.scheme().toLower() != u"vorlazota" || parsed.host().toLower() != u"campus-map" ||
      !parsed.userInfo().isEmpty() || parsed.port() != -1 || parsed.hasFragment()) {
    return std::nullopt;
  }
  const QString path = parsed.path(QUrl::FullyEncoded);
  // Refuses an empty path, a bare "/" and a second slash, as in "/ready/again".
  if (!path.startsWith(u'/') || path.size() < 2 || path.indexOf(u'/', 1) >= 0) return std::nullopt;
  const QString name = path.mid(1);
  const QUrlQuery query(parsed);
  CampusMapEvent event;
  if (name == u"ready") {
    event.kind = CampusMapEventKind::ready;
  } else if (name == u"tap") {
    const std::optional<double> longitude = coordinateParameter(query, QStringLiteral("longitude"), 180);
    const std::optional<double> latitude = coordinateParameter(query, QStringLiteral("latitude"), 90);
    if (!longitude || !latitude) return std::nullopt;
    event.kind = CampusMapEventKind::tap;
    event.longitude = *longitude;
    event.latitude = *latitude;
  } else if (name == u"select") {
    event.kind = CampusMapEventKind::select;
    // A missing parameter leaves the id unset, while "select?id=" gives an id that is an empty
    // string.
    if (query.hasQueryItem(QStringLiteral("id"))) event.id = query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
  } else {
    return std::nullopt;
  }
  return event;
}

Json campusMapStateJson(const CampusMapSelection& selection) {
  // The landmark flag outranks a selected place, so the two cannot both be reported as selected.
  const bool placeSelected = !selection.landmarkSelected && selection.selectedPlace.has_value();
  const QString landmarkId =
      selection.landmark ? QString::fromLatin1(kCampusLandmarkIdPrefix) + selection.landmark->id : QString();
  QString officialQuery;
  QString selectedId;
  if (selection.landmarkSelected) {
    selectedId = landmarkId;
  } else if (placeSelected) {
    selectedId = selection.selectedPlace->id;
  } else {
    // The building is searched for only when neither a landmark nor a place is selected. For the
    // first row this gives "佐塔学院 A1 · 求是楼".
    officialQuery = QString::fromUtf8(kCampusOfficialQueryPrefix) + u' ' + joinWithMiddleDot(selection.selectedBuilding);
  }
  Json places = Json::array();
  if (selection.landmark && selection.landmark->longitude) {
    // A landmark without a latitude still takes the first place, at latitude 0, as given.
    places.push_back(placeEntry(landmarkId, selection.landmark->title, *selection.landmark->longitude,
                                selection.landmark->latitude.value_or(0)));
  }
  for (const CampusUserPlace& place : selection.places) {
    // Places positioned by map coordinates are left out of the list, yet the id of such a place is
    // still sent as selectedUserId when it is selected.
    if (place.hasGeographicPosition()) places.push_back(placeEntry(place.id, place.name, *place.longitude, *place.latitude));
  }
  Json state = Json::object();
  state["officialQuery"] = utf8Of(officialQuery);
  state["selectedUserId"] = utf8Of(selectedId);
  state["userPlaces"] = std::move(places);
  return state;
}

QString campusMapApplyStateScript(const CampusMapSelection& selection) {
  // The JSON goes in unquoted, as an object literal, so the page receives an object and needs no
  // parsing. If the page has not yet made its script object, the call does nothing and the state
  // is not kept for later.
  return QStringLiteral("window.vorlaZotaCampusMap && window.vorlaZotaCampusMap.applyState(") +
         QString::fromUtf8(toJsonBytes(campusMapStateJson(selection))) + QStringLiteral(");");
}

QString campusMapMarkModeScript(bool markMode) {
  return QStringLiteral("window.vorlaZotaCampusMap && window.vorlaZotaCampusMap.setMarkMode(") +
         (markMode ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(");");
}

}  // namespace zota
