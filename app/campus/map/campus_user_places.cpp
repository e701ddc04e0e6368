/*
 * Reads, checks and stores the places a user has marked on the campus map, as one JSON array per
 * owner in the preferences. Parsing a single place is strict and throws on the first bad field,
 * while loading a stored list is lenient and drops what cannot be read. The store's methods turn
 * the owner into a key and pass it with the shared state to load and save, which both go through
 * one write queue. commitCampusUserPlaces combines the two into a read, change and write under
 * that key.
 */
#include "app/campus/map/campus_user_places.h"

#include "app/base/errors.h"
#include "app/base/exclusive_run.h"
#include "app/base/iso_time.h"
#include "app/base/preferences_store.h"
#include "app/base/sha256.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zota {
namespace {

// The text limits count UTF-16 units, as QString::size does, and apply after trimming.
constexpr qsizetype kIdLimit = 96;
constexpr qsizetype kNameLimit = 60;
constexpr qsizetype kNoteLimit = 160;
constexpr qsizetype kOwnerLimit = 320;
constexpr qsizetype kPlaceFilterLimit = 12;
// Stored lists are found only under this prefix followed by the owner's hash; with another prefix,
// existing lists would no longer be found.
constexpr char kPlacesKeyPrefix[] = "zota.campus_user_places.v1.";

// A key set to null counts as absent, so an optional field may be written either way.
bool isPresent(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && !found->is_null();
}

// Being noreturn matters to the callers: they use the found entry right after a failed check, and
// placeTime ends in a call to this without returning a value.
[[noreturn]] void failPlace(const char* key, const char* text) {
  throw FormatError(QString::fromLatin1(key) + QString::fromLatin1(text));
}

QString requiredPlaceText(const Json& object, const char* key, qsizetype limit) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) failPlace(key, " must be a string");
  const QString text = qStringOf(found->get<std::string>()).trimmed();
  if (text.isEmpty() || text.size() > limit) failPlace(key, " is invalid");
  return text;
}

double placeCoordinate(const Json& object, const char* key, double low, double high, const char* outside) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) failPlace(key, " must be a finite number");
  const double value = found->get<double>();
  // The finite check has to come before the range check, because NaN is neither below the low
  // bound nor above the high one.
  if (!std::isfinite(value)) failPlace(key, " must be a finite number");
  if (value < low || value > high) failPlace(key, outside);
  return value;
}

Instant placeTime(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) failPlace(key, " must be a string");
  try {
    return parseIsoInstantExtended(qStringOf(found->get<std::string>()));
  } catch (const FormatError&) {
    failPlace(key, " is invalid");
  }
}

// Missing, empty or malformed text, or JSON that is not an array, gives an empty list instead of
// an error. One damaged entry costs only itself.
QList<CampusUserPlace> decodeStoredPlaces(const std::optional<QString>& text) {
  QList<CampusUserPlace> places;
  if (!text || text->isEmpty()) return places;
  Json stored;
  try {
    stored = parseJson(text->toUtf8());
  } catch (const FormatError&) {
    return places;
  }
  if (!stored.is_array()) return places;
  for (const Json& entry : stored) {
    if (!entry.is_object()) continue;
    try {
      places.append(parseCampusUserPlace(entry));
    } catch (const FormatError&) {
      continue;
    }
    // Only entries that parsed count towards the limit. The cut follows stored order, as sorting
    // comes afterwards.
    if (places.size() >= kCampusUserPlaceLimit) break;
  }
  // Newest change first; the stable sort keeps places with equal times in their stored order.
  std::stable_sort(places.begin(), places.end(),
                   [](const CampusUserPlace& a, const CampusUserPlace& b) { return a.updatedAt > b.updatedAt; });
  return places;
}

void requireWithinPlaceLimit(const QList<CampusUserPlace>& places) {
  if (places.size() > kCampusUserPlaceLimit) {
    throw ArgumentError(QStringLiteral("places"), QStringLiteral("Too many places"), QString::number(places.size()));
  }
}

}  // namespace

CampusUserPlace parseCampusUserPlace(const Json& object) {
  if (!object.is_object()) throw FormatError(QStringLiteral("place must be an object"));
  CampusUserPlace place;
  place.id = requiredPlaceText(object, "id", kIdLimit);
  place.name = requiredPlaceText(object, "name", kNameLimit);
  if (isPresent(object, "note")) {
    const Json& note = object.at("note");
    if (!note.is_string()) throw FormatError(QStringLiteral("note is invalid"));
    place.note = qStringOf(note.get<std::string>()).trimmed();
    if (place.note.size() > kNoteLimit) throw FormatError(QStringLiteral("note is invalid"));
  }
  // One half is enough to mark a pair as meant. With map_x alone the map branch is taken and then
  // fails on the missing map_y, so half a position is not accepted.
  const bool mapPair = isPresent(object, "map_x") || isPresent(object, "map_y");
  const bool geographicPair = isPresent(object, "longitude") || isPresent(object, "latitude");
  // Equal flags mean both pairs or neither. map_x together with longitude is refused here, before
  // any coordinate is read.
  if (mapPair == geographicPair) throw FormatError(QStringLiteral("exactly one coordinate pair must be provided"));
  if (mapPair) {
    place.mapX = placeCoordinate(object, "map_x", 0, 1, " is outside the campus map");
    place.mapY = placeCoordinate(object, "map_y", 0, 1, " is outside the campus map");
  } else {
    place.longitude = placeCoordinate(object, "longitude", -180, 180, " is outside the valid range");
    place.latitude = placeCoordinate(object, "latitude", -90, 90, " is outside the valid range");
  }
  place.createdAt = placeTime(object, "created_at");
  place.updatedAt = placeTime(object, "updated_at");
  return place;
}

// Writes the keys parseCampusUserPlace reads, with only the coordinates that are set, so a valid
// place keeps its single pair on the way back. Nothing is checked here.
Json campusUserPlaceJson(const CampusUserPlace& place) {
  Json object = Json::object();
  object["id"] = utf8Of(place.id);
  object["name"] = utf8Of(place.name);
  object["note"] = utf8Of(place.note);
  if (place.longitude) object["longitude"] = *place.longitude;
  if (place.latitude) object["latitude"] = *place.latitude;
  if (place.mapX) object["map_x"] = *place.mapX;
  if (place.mapY) object["map_y"] = *place.mapY;
  object["created_at"] = utf8Of(formatIsoInstant(place.createdAt));
  object["updated_at"] = utf8Of(formatIsoInstant(place.updatedAt));
  return object;
}

// Trimming and lower-casing come before hashing, so " Student01 " and "student01" share one list.
// The hash gives keys of one length and keeps the owner's name out of them.
QString campusUserPlacesKey(const QString& owner) {
  const QString normalized = owner.trimmed().toLower();
  if (normalized.isEmpty() || normalized.size() > kOwnerLimit) {
    throw ArgumentError(QStringLiteral("owner"), QStringLiteral("Invalid campus place owner"), owner);
  }
  return QString::fromLatin1(kPlacesKeyPrefix) + sha256Hex(normalized.toUtf8());
}

// Looks in names and notes and keeps the order of the given list, stopping at 12. Unlike the
// building search, spaces and hyphens inside the query count.
QList<CampusUserPlace> filterUserPlaces(const QList<CampusUserPlace>& places, const QString& query) {
  const QString needle = query.trimmed().toLower();
  QList<CampusUserPlace> found;
  for (const CampusUserPlace& place : places) {
    if (found.size() >= kPlaceFilterLimit) break;
    if (needle.isEmpty() || place.name.toLower().contains(needle) || place.note.toLower().contains(needle)) {
      found.append(place);
    }
  }
  return found;
}

// The preferences are held by plain pointer and not owned, so they must outlive the store and its
// running tasks. The rest sits behind a shared_ptr that each task copies, which lets a task finish
// after the store itself is gone.
CampusUserPlaceStore::CampusUserPlaceStore(PreferencesStore& preferences)
    : shared_(std::make_shared<Shared>(Shared{&preferences, {}})) {}

QCoro::Task<QList<CampusUserPlace>> CampusUserPlaceStore::load(std::shared_ptr<Shared> shared, QString key) {
  // Behind the writes queued before this load.
  QCoro::Task<void> settled = shared->writes.run([]() -> QCoro::Task<void> { co_return; });
  // Waiting for the empty job means earlier writes have finished, so the read below sees their
  // result.
  co_await std::move(settled);
  PreferencesStore* preferences = shared->preferences;
  const std::optional<QString> text = missingIfOtherType([&] { return preferences->readText(key); });
  co_return decodeStoredPlaces(text);
}

QCoro::Task<void> CampusUserPlaceStore::save(std::shared_ptr<Shared> shared, QString key,
                                             QList<CampusUserPlace> places) {
  Json array = Json::array();
  for (const CampusUserPlace& place : places) array.push_back(campusUserPlaceJson(place));
  // The text is made before the write is queued, and the job carries its own copies, so nothing it
  // uses depends on the caller's list.
  const QString text = QString::fromUtf8(toJsonBytes(array));
  PreferencesStore* preferences = shared->preferences;
  QCoro::Task<void> written = shared->writes.run([preferences, key, text]() -> QCoro::Task<void> {
    try {
      QCoro::Task<void> stored = preferences->setText(key, text);
      co_await std::move(stored);
    } catch (const PreferencesError&) {
      // Callers see a StateError for a failed write and need not know the preferences' own error
      // type.
      throw StateError(QStringLiteral("Unable to persist campus places"));
    }
  });
  co_await std::move(written);
}

QCoro::Task<QList<CampusUserPlace>> CampusUserPlaceStore::loadCampusUserPlaces(QString owner) {
  const QString key = campusUserPlacesKey(owner);
  QCoro::Task<QList<CampusUserPlace>> loading = load(shared_, key);
  QList<CampusUserPlace> places = co_await std::move(loading);
  co_return QList<CampusUserPlace>(places);
}

QCoro::Task<void> CampusUserPlaceStore::saveCampusUserPlaces(QString owner, QList<CampusUserPlace> places) {
  // Checked before anything is queued, so a list that is too long leaves the stored one as it was.
  requireWithinPlaceLimit(places);
  const QString key = campusUserPlacesKey(owner);
  QCoro::Task<void> saving = save(shared_, key, std::move(places));
  co_await std::move(saving);
}

// For changes that build on the stored list. Load, change and save run as one exclusive job per
// key; if two commits interleaved, both could start from the same list and the later save would
// lose the earlier change.
QCoro::Task<QList<CampusUserPlace>> CampusUserPlaceStore::commitCampusUserPlaces(QString owner, Change change) {
  const QString key = campusUserPlacesKey(owner);
  // Captures the shared state and not the store, so the job does not depend on the store still
  // existing.
  auto job = [shared = shared_, key, change = std::move(change)]() -> QCoro::Task<QList<CampusUserPlace>> {
    QCoro::Task<QList<CampusUserPlace>> loading = load(shared, key);
    QList<CampusUserPlace> stored = co_await std::move(loading);
    QList<CampusUserPlace> changed = change(std::move(stored));
    // If this check or the change itself throws, the save is not reached and the stored list stays
    // unchanged.
    requireWithinPlaceLimit(changed);
    QCoro::Task<void> saving = save(shared, key, changed);
    co_await std::move(saving);
    // Returns the list in the order the change left it; a later load sorts it by update time.
    co_return QList<CampusUserPlace>(changed);
  };
  QCoro::Task<QList<CampusUserPlace>> committed = runExclusive(key, std::move(job));
  QList<CampusUserPlace> result = co_await std::move(committed);
  co_return QList<CampusUserPlace>(result);
}

}  // namespace zota
