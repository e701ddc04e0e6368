// Places the user marked on the campus map: the record, its stored JSON form and the store of one owner's
// places in the device preferences, under "zota.campus_user_places.v1." and the SHA-256 of the owner.
//
// A stored list is read leniently (an entry that fails the parse is dropped, an unreadable value is no
// places) and written whole, at most 50 places. A store's writes run one after another in call order and a
// load waits for the writes queued before it. A commit is the one way a page changes the list: under the
// process-wide exclusive chain of the owner's key it reads the stored list, applies its change and writes
// the result, so two pages of one owner never lose each other's places. UI thread only.
#pragma once

#include "app/base/instant.h"
#include "app/base/json_helpers.h"
#include "app/base/serial_chain.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class PreferencesStore;

inline constexpr qsizetype kCampusUserPlaceLimit = 50;

struct CampusUserPlace {
  QString id;
  QString name;
  QString note;
  // Exactly one pair is set: longitude and latitude (as the map page reports them), or map x and y (0 to 1).
  std::optional<double> longitude;
  std::optional<double> latitude;
  std::optional<double> mapX;
  std::optional<double> mapY;
  Instant createdAt{};
  Instant updatedAt{};

  bool hasGeographicPosition() const { return longitude.has_value() && latitude.has_value(); }
  friend bool operator==(const CampusUserPlace&, const CampusUserPlace&) = default;
};

// FormatError with the first failed check ("id must be a string", "note is invalid", ...).
CampusUserPlace parseCampusUserPlace(const Json& object);
// "id", "name", "note", the coordinates that are set, "created_at", "updated_at" (UTC, "Z").
Json campusUserPlaceJson(const CampusUserPlace& place);

// ArgumentError "owner" / "Invalid campus place owner" unless the trimmed, lower-cased owner has 1 to 320
// characters.
QString campusUserPlacesKey(const QString& owner);

// The places whose lower-cased name or note holds the trimmed, lower-cased query, in list order, at most 12.
QList<CampusUserPlace> filterUserPlaces(const QList<CampusUserPlace>& places, const QString& query);

class CampusUserPlaceStore {
 public:
  explicit CampusUserPlaceStore(PreferencesStore& preferences);

  // Newest update first, at most 50. Fails with the owner error or a preferences failure.
  QCoro::Task<QList<CampusUserPlace>> loadCampusUserPlaces(QString owner);
  // ArgumentError "places" / "Too many places" above 50, the owner error, or StateError "Unable to persist
  // campus places" when the preferences refused the write.
  QCoro::Task<void> saveCampusUserPlaces(QString owner, QList<CampusUserPlace> places);

  using Change = std::function<QList<CampusUserPlace>(QList<CampusUserPlace> stored)>;
  // Reads, changes and writes the owner's list under the owner's exclusive chain; answers the list stored.
  QCoro::Task<QList<CampusUserPlace>> commitCampusUserPlaces(QString owner, Change change);

 private:
  // Shared with the queued work, which may outlive the store (a page closed during a commit).
  struct Shared {
    PreferencesStore* preferences;
    SerialChain writes;
  };
  static QCoro::Task<QList<CampusUserPlace>> load(std::shared_ptr<Shared> shared, QString key);
  static QCoro::Task<void> save(std::shared_ptr<Shared> shared, QString key, QList<CampusUserPlace> places);

  std::shared_ptr<Shared> shared_;
};

}  // namespace zota
