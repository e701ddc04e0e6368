/*
 * Checks the place parser, the owner key, the filter and the store against real preferences kept
 * in a temporary folder. Most tests start from one valid JSON place and change a single thing, so
 * a failure points at one rule. The store tests plant raw text under the owner's key, or start two
 * operations before waiting for either, to show what a load, save or commit makes of it.
 * Coroutines are driven to their end by runTask, which hands their exceptions to the test.
 */
#include "app/campus/map/campus_user_places.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"
#include "app/base/preferences_store.h"
#include "app/base/sha256.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace zota {
namespace {

using testing::runTask;

// A higher index gives a later updated_at: index 0 is 1780000000 seconds and index 49 is 49
// seconds newer. The ordering tests rely on this, and on ids running from "place-1000" upwards.
Json placeObject(int index = 0) {
  return Json{{"id", "place-" + std::to_string(1000 + index)},
              {"name", "地点" + std::to_string(index)},
              {"note", ""},
              {"longitude", 120.085},
              {"latitude", 30.301},
              {"created_at", "2026-03-01T08:00:00Z"},
              {"updated_at", utf8Of(formatIsoInstant(Instant(std::chrono::seconds(1'780'000'000 + index))))}};
}

// Turns the outcome into text so that accepted and refused cases fit one table. Only FormatError
// is caught; another exception type escapes and fails the test.
QString parseMessage(const Json& object) {
  try {
    parseCampusUserPlace(object);
  } catch (const FormatError& error) {
    return error.text();
  }
  return QStringLiteral("accepted");
}

TEST(CampusUserPlaceParseTest, EachCheckFailsWithItsOwnMessage) {
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    QString message;
  };
  // Each limit is tried on both sides where it matters: a name of 60 passes and 61 fails, latitude
  // 90 passes and 90.01 fails. One half of a pair is enough to select that pair, so a missing
  // latitude is reported as a latitude error, while a lone map_x beside the longitude pair is
  // already a second pair.
  const QList<Case> cases{
      {"valid", [](Json&) {}, u"accepted"_qs},
      {"id missing", [](Json& o) { o.erase("id"); }, u"id must be a string"_qs},
      {"id number", [](Json& o) { o["id"] = 5; }, u"id must be a string"_qs},
      {"id blank", [](Json& o) { o["id"] = "  "; }, u"id is invalid"_qs},
      {"id 97", [](Json& o) { o["id"] = std::string(97, 'x'); }, u"id is invalid"_qs},
      {"name null", [](Json& o) { o["name"] = nullptr; }, u"name must be a string"_qs},
      {"name 61", [](Json& o) { o["name"] = std::string(61, 'n'); }, u"name is invalid"_qs},
      {"name 60", [](Json& o) { o["name"] = std::string(60, 'n'); }, u"accepted"_qs},
      {"note number", [](Json& o) { o["note"] = 3; }, u"note is invalid"_qs},
      {"note 161", [](Json& o) { o["note"] = std::string(161, 'a'); }, u"note is invalid"_qs},
      {"note null reads as none", [](Json& o) { o["note"] = nullptr; }, u"accepted"_qs},
      {"both pairs", [](Json& o) { o["map_x"] = 0.5; }, u"exactly one coordinate pair must be provided"_qs},
      {"no pair", [](Json& o) { o.erase("longitude"); o.erase("latitude"); },
       u"exactly one coordinate pair must be provided"_qs},
      {"map_x without map_y",
       [](Json& o) { o.erase("longitude"); o.erase("latitude"); o["map_x"] = 0.5; }, u"map_y must be a finite number"_qs},
      {"map_x outside",
       [](Json& o) { o.erase("longitude"); o.erase("latitude"); o["map_x"] = 1.2; o["map_y"] = 0; },
       u"map_x is outside the campus map"_qs},
      {"map pair whole numbers",
       [](Json& o) { o.erase("longitude"); o.erase("latitude"); o["map_x"] = 1; o["map_y"] = 0; }, u"accepted"_qs},
      {"longitude text", [](Json& o) { o["longitude"] = "120"; }, u"longitude must be a finite number"_qs},
      {"longitude outside", [](Json& o) { o["longitude"] = -180.5; }, u"longitude is outside the valid range"_qs},
      {"latitude missing", [](Json& o) { o.erase("latitude"); }, u"latitude must be a finite number"_qs},
      {"latitude 90 kept", [](Json& o) { o["latitude"] = 90; }, u"accepted"_qs},
      {"latitude 90.01", [](Json& o) { o["latitude"] = 90.01; }, u"latitude is outside the valid range"_qs},
      {"created_at number", [](Json& o) { o["created_at"] = 1; }, u"created_at must be a string"_qs},
      {"created_at not a date", [](Json& o) { o["created_at"] = "yesterday"; }, u"created_at is invalid"_qs},
      {"updated_at missing", [](Json& o) { o.erase("updated_at"); }, u"updated_at must be a string"_qs},
      {"offset time", [](Json& o) { o["updated_at"] = "2026-03-01T16:00:00+08:00"; }, u"accepted"_qs},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, since the edits would otherwise pile up and an earlier fault
    // would hide the later ones.
    Json object = placeObject();
    c.edit(object);
    EXPECT_EQ(parseMessage(object), c.message) << c.name;
  }
}

TEST(CampusUserPlaceParseTest, TextsAreTrimmedTimesTurnUtcAndTheStoredFormReadsBack) {
  Json object = placeObject();
  object["name"] = "  宿舍楼下  ";
  object["note"] = "   ";
  // 16:00 at +08:00 is 08:00 UTC, the form expected below.
  object["updated_at"] = "2026-03-01T16:00:00+08:00";
  const CampusUserPlace place = parseCampusUserPlace(object);
  EXPECT_EQ(place.name, u"宿舍楼下"_qs);
  EXPECT_EQ(place.note, QString());
  EXPECT_EQ(formatIsoInstant(place.updatedAt, 0), u"2026-03-01T08:00:00Z"_qs);
  const Json stored = campusUserPlaceJson(place);
  std::vector<std::string> keys;
  for (const auto& item : stored.items()) keys.push_back(item.key());
  // The expected order is not alphabetical, so this also pins that Json keeps insertion order. The
  // unset map pair must leave no keys behind, not even null ones.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "note", "longitude", "latitude", "created_at", "updated_at"}));
  // Equality covers every field, both times included, so nothing may be lost or rounded on the way
  // through the stored form.
  EXPECT_EQ(parseCampusUserPlace(stored), place);
}

TEST(CampusUserPlacesKeyTest, OwnersAreTrimmedLowerCasedAndBounded) {
  const QString local = u"zota.campus_user_places.v1."_qs + sha256Hex("local");
  EXPECT_EQ(campusUserPlacesKey(u"local"_qs), local);
  EXPECT_EQ(campusUserPlacesKey(u"Local"_qs), local);
  EXPECT_EQ(campusUserPlacesKey(u" local "_qs), local);
  // 320 characters is the longest owner accepted; the loop below starts at 321.
  EXPECT_NO_THROW(campusUserPlacesKey(QString(320, 'a')));
  // The blank owner has three characters but none after trimming, so the lower bound applies to
  // the trimmed text.
  for (const QString& owner : {QString(), u"   "_qs, QString(321, 'a'), u" "_qs + QString(321, 'a')}) {
    try {
      campusUserPlacesKey(owner);
      ADD_FAILURE() << "accepted " << owner.size();
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.argument(), u"owner"_qs);
      EXPECT_EQ(error.text(), u"Invalid campus place owner"_qs);
    }
  }
}

TEST(CampusUserPlacesFilterTest, NameOrNoteContainsTheQueryAtMostTwelve) {
  QList<CampusUserPlace> places;
  for (int i = 0; i < 15; ++i) places.append(parseCampusUserPlace(placeObject(i)));
  // The other notes are empty and no name holds "bike", so a single match proves that the note is
  // searched too.
  places[3].note = u"Bike Shed"_qs;
  // A blank query matches all 15 places, and the result is then cut to 12.
  EXPECT_EQ(filterUserPlaces(places, u"  "_qs).size(), 12);
  ASSERT_EQ(filterUserPlaces(places, u" bike "_qs).size(), 1);
  EXPECT_EQ(filterUserPlaces(places, u"BIKE"_qs).first().id, places[3].id);
  EXPECT_EQ(filterUserPlaces(places, u"地点1"_qs).size(), 6);  // 1, 10 to 14
}

// Gives each test its own preferences file. storeText and storedText go straight to the
// preferences, past the place store, so a test can plant damaged values and see exactly what was
// left there.
class CampusUserPlaceStoreTest : public ::testing::Test {
 protected:
  QString path() const { return QDir(folder_.path()).filePath("preferences.json"); }
  QString key() const { return campusUserPlacesKey(u"local"_qs); }
  void storeText(const QString& text) { runTask(preferences_.setText(key(), text)); }
  QString storedText() const { return preferences_.readText(key()).value_or(QString()); }

  // Must stay declared before preferences_: members are built in this order, and path() needs the
  // folder. It is also destroyed last, after the preferences are gone.
  QTemporaryDir folder_;
  PreferencesStore preferences_{path()};
};

TEST_F(CampusUserPlaceStoreTest, SixtyStoredEntriesLoadTheFirstFiftyNewestFirstAndBadEntriesAreDropped) {
  Json array = Json::array();
  array.push_back("not an object");
  // Index 99 makes this the newest entry, so it would come first in the result if the double
  // coordinate pair did not get it dropped.
  Json broken = placeObject(99);
  broken["map_x"] = 0.1;
  array.push_back(broken);
  for (int i = 0; i < 60; ++i) array.push_back(placeObject(i));
  storeText(QString::fromUtf8(toJsonBytes(array)));
  CampusUserPlaceStore store(preferences_);
  const QList<CampusUserPlace> places = runTask(store.loadCampusUserPlaces(u" LOCAL"_qs));
  ASSERT_EQ(places.size(), 50);
  // The limit is applied in stored order and the sort comes after: indexes 0 to 49 are kept, then
  // turned newest first. Sorting before cutting would give place-1059 to place-1010. The two bad
  // entries do not use up any of the fifty.
  EXPECT_EQ(places.first().id, u"place-1049"_qs);
  EXPECT_EQ(places.last().id, u"place-1000"_qs);
}

TEST_F(CampusUserPlaceStoreTest, UnreadableValuesAreNoPlaces) {
  CampusUserPlaceStore store(preferences_);
  // Nothing has been stored yet, so this is the missing key; the loop then tries broken JSON and
  // valid JSON that is not an array.
  EXPECT_TRUE(runTask(store.loadCampusUserPlaces(u"local"_qs)).isEmpty());
  for (const QString& text : {u"{"_qs, u"{\"id\":1}"_qs, u"\"text\""_qs}) {
    storeText(text);
    EXPECT_TRUE(runTask(store.loadCampusUserPlaces(u"local"_qs)).isEmpty()) << text.toStdString();
  }
  // A value of another preference type under the same key must also read as no places.
  runTask(preferences_.setInt(key(), 3));
  EXPECT_TRUE(runTask(store.loadCampusUserPlaces(u"local"_qs)).isEmpty());
}

TEST_F(CampusUserPlaceStoreTest, SavingRefusesFiftyOnePlacesAndBadOwnersWithoutTouchingTheStoredText) {
  // A known text to compare with after the refusals; an empty array differs from a missing value,
  // which storedText would give as an empty string.
  storeText(u"[]"_qs);
  CampusUserPlaceStore store(preferences_);
  QList<CampusUserPlace> places;
  for (int i = 0; i < 51; ++i) places.append(parseCampusUserPlace(placeObject(i)));
  try {
    runTask(store.saveCampusUserPlaces(u"local"_qs, places));
    ADD_FAILURE() << "51 places saved";
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.argument(), u"places"_qs);
    EXPECT_EQ(error.text(), u"Too many places"_qs);
  }
  EXPECT_THROW(runTask(store.saveCampusUserPlaces(u"  "_qs, {})), ArgumentError);
  EXPECT_THROW(runTask(store.loadCampusUserPlaces(QString(321, 'x'))), ArgumentError);
  EXPECT_EQ(storedText(), u"[]"_qs);
  // Down to 50, the largest list that may be saved.
  places.removeLast();
  runTask(store.saveCampusUserPlaces(u"local"_qs, places));
  EXPECT_EQ(runTask(store.loadCampusUserPlaces(u"local"_qs)).size(), 50);
}

TEST_F(CampusUserPlaceStoreTest, ARefusedWriteFailsThatSaveAndTheNextSaveStillRuns) {
  CampusUserPlaceStore store(preferences_);
  const QList<CampusUserPlace> one{parseCampusUserPlace(placeObject(1))};
  // The store writes beside its file first: a folder there refuses the write.
  ASSERT_TRUE(QDir().mkpath(path() + ".tmp"));
  try {
    runTask(store.saveCampusUserPlaces(u"local"_qs, one));
    ADD_FAILURE() << "the refused write succeeded";
  } catch (const StateError& error) {
    EXPECT_EQ(error.text(), u"Unable to persist campus places"_qs);
  }
  // With the obstacle gone the same store must work again, so a failed write may not block the
  // writes that follow it.
  ASSERT_TRUE(QDir(path() + ".tmp").removeRecursively());
  runTask(store.saveCampusUserPlaces(u"local"_qs, one));
  EXPECT_EQ(runTask(store.loadCampusUserPlaces(u"local"_qs)), one);
}

TEST_F(CampusUserPlaceStoreTest, ALoadWaitsForTheWritesQueuedBeforeIt) {
  CampusUserPlaceStore store(preferences_);
  const QList<CampusUserPlace> one{parseCampusUserPlace(placeObject(1))};
  // The task starts running at the call and is deliberately not awaited yet, so the load below is
  // issued while the save is still pending or just done.
  QCoro::Task<void> saving = store.saveCampusUserPlaces(u"local"_qs, one);
  const QList<CampusUserPlace> loaded = runTask(store.loadCampusUserPlaces(u"local"_qs));
  // Awaited before the test ends so that a failure of the save surfaces here.
  runTask(std::move(saving));
  EXPECT_EQ(loaded, one);
}

TEST_F(CampusUserPlaceStoreTest, TwoPagesAddingAPlaceEachKeepBoth) {
  CampusUserPlaceStore first(preferences_);
  CampusUserPlaceStore second(preferences_);
  // Builds a change that puts its place in front of whatever list the commit read, so the result
  // shows which list each commit started from.
  const auto adding = [](CampusUserPlace place) {
    return [place](QList<CampusUserPlace> stored) {
      stored.prepend(place);
      return stored;
    };
  };
  const CampusUserPlace a = parseCampusUserPlace(placeObject(1));
  const CampusUserPlace b = parseCampusUserPlace(placeObject(2));
  QCoro::Task<QList<CampusUserPlace>> one = first.commitCampusUserPlaces(u"local"_qs, adding(a));
  // Both commits are under way before either is awaited. The other store and the capital letter
  // show that the chain belongs to the normalised key and not to the store object. Had both read
  // the empty list, the second would answer only b.
  QCoro::Task<QList<CampusUserPlace>> two = second.commitCampusUserPlaces(u"Local"_qs, adding(b));
  EXPECT_EQ(runTask(std::move(one)), QList<CampusUserPlace>{a});
  EXPECT_EQ(runTask(std::move(two)), (QList<CampusUserPlace>{b, a}));
  EXPECT_EQ(runTask(first.loadCampusUserPlaces(u"local"_qs)), (QList<CampusUserPlace>{b, a}));
}

}  // namespace
}  // namespace zota
