/*
 * Checks the course display value and the flat personal settings map, mostly by the exact text of
 * the FormatError a bad input gives. Small helpers build a JSON form with one part changed and
 * turn a parse into a string, so accepted and refused inputs share one table. The display tests go
 * from the JSON form to edits through a change map. The map tests build the flat map from settings
 * and a schedule entry, read the display part back and run good and bad maps through the
 * normaliser.
 */
#include "app/settings/course_display_settings.h"
#include "app/settings/personal_settings_map.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// Reduces a parse to one text: the FormatError's message, or "accepted" when it returns. An
// exception of another type is not caught here and fails the test.
std::string formMessage(const Json& value) {
  try {
    parseCourseDisplaySettings(value);
  } catch (const FormatError& error) {
    return error.text().toStdString();
  }
  return "accepted";
}

// A case names only the part it changes, since the defaults are valid for the rest.
Json form(Json names, Json hidden = Json::array(), Json order = Json::array(), Json schema = 2) {
  return {{"schema", schema}, {"names", names}, {"hidden", hidden}, {"order", order}};
}

// Each repeat is four UTF-8 bytes and two UTF-16 units but one code point, so 150 of them (300
// QChars) must still pass a limit of 150, and 151 must not.
std::string emojis(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\xF0\x9F\x93\x9A";
  return text;
}

TEST(CourseDisplaySettingsTest, JsonFormAndReadingRules) {
  const CourseDisplaySettings settings = initCourseDisplaySettings({{3, " Calculus "}}, {5}, {3, 1});
  const Json json = courseDisplayToJson(settings);
  // Compared as text, so the key order counts too. Ids are strings as keys of names but numbers in
  // the two lists, and the spaces around the name survive.
  EXPECT_EQ(json.dump(), R"({"schema":2,"names":{"3":" Calculus "},"hidden":[5],"order":[3,1]})");
  EXPECT_EQ(parseCourseDisplaySettings(json), settings);

  // The limits are checked one at a time: 501 names fail by count, while 500 names of 150 letters
  // pass count and length but make at least 75,000 bytes, over the 65,536 allowed. An id in a list
  // must be a JSON integer, so 1.0 and "1" are refused. A bad id used as a key of names is
  // reported as a bad display name, not as a bad identity.
  const struct {
    Json value;
    const char* message;
  } cases[] = {
      {form(Json::object(), Json::array(), Json::array(), 1), "Unsupported course preferences"},
      {form(Json::array()), "Unsupported course preferences"},
      {Json::array(), "Unsupported course preferences"},
      {{{"schema", 2}, {"names", Json::object()}, {"hidden", Json::array()}}, "Unsupported course preferences"},
      {form([] { Json n = Json::object(); for (int i = 1; i <= 501; ++i) n[std::to_string(i)] = "x"; return n; }()),
       "Too many courses"},
      {form({{"0", "x"}}), "Invalid display name"},
      {form({{"abc", "x"}}), "Invalid display name"},
      {form({{"1", "   "}}), "Invalid display name"},
      {form({{"1", "a\tb"}}), "Invalid display name"},
      {form({{"1", "a\x7f"}}), "Invalid display name"},
      {form({{"1", 5}}), "Invalid display name"},
      {form({{"1", emojis(151)}}), "Invalid display name"},
      {form({{"1", emojis(150)}}), "accepted"},
      {form({{" +7 ", "x"}}), "accepted"},
      {form(Json::object(), {0}), "Invalid course identities"},
      {form(Json::object(), {1.0}), "Invalid course identities"},
      {form(Json::object(), Json::array(), {"1"}), "Invalid course identities"},
      {form(Json::object(), [] { Json l = Json::array(); for (int i = 1; i <= 501; ++i) l.push_back(i); return l; }()),
       "Invalid course identities"},
      {form([] { Json n = Json::object(); for (int i = 1; i <= 500; ++i) n[std::to_string(i)] = std::string(150, 'n'); return n; }()),
       "Course preferences exceed 64 KiB"},
  };
  // The left side is a std::string, so the contents are compared, not pointers. The dump is cut to
  // 80 characters because some cases are tens of kilobytes long.
  for (const auto& c : cases) EXPECT_EQ(formMessage(c.value), c.message) << c.value.dump().substr(0, 80);
  EXPECT_EQ(parseCourseDisplaySettings(form(Json::object(), Json::array(), {3, 1, 3})).order(), (QList<qint64>{3, 1}));
  // The key is read as a number, so spaces and a plus sign are dropped and the name is found under
  // 7.
  EXPECT_EQ(parseCourseDisplaySettings(form({{" +7 ", "x"}})).names().at(7), "x");
}

TEST(CourseDisplaySettingsTest, EditsApplyAndKeepTheLimits) {
  const CourseDisplaySettings start = initCourseDisplaySettings({{1, "A"}, {2, "B"}}, {4}, {1, 2});
  // One edit of each kind: null removes name 1, a text adds name 3, false unhides 4, true hides 5,
  // and the order 2, 2, 1 is folded to 2, 1. Name 2 has no key in the changes and must stay.
  const CourseDisplaySettings edited = applyCourseDisplayEdits(
      start, {{"name:1", nullptr}, {"name:3", "C"}, {"hidden:4", false}, {"hidden:5", true}, {"order", {2, 2, 1}}});
  EXPECT_EQ(edited, initCourseDisplaySettings({{2, "B"}, {3, "C"}}, {5}, {2, 1}));
  // Two stages refuse edits. "name:x" holds no number and fails while the key is read; "name:-1"
  // does hold one and fails only when the edited result is checked against the limits, hence the
  // other message. In the same way 5 has the wrong type, while "a\nb" is a text with a forbidden
  // character.
  const struct {
    Json changes;
    const char* message;
  } cases[] = {
      {{{"colour:1", "red"}}, "Unknown preference field"},
      {{{"name:x", "A"}}, "Invalid course identities"},
      {{{"name:1", 5}}, "Invalid preference value"},
      {{{"order", 5}}, "Invalid preference value"},
      {{{"name:1", "a\nb"}}, "Invalid display name"},
      {{{"name:-1", "A"}}, "Invalid display name"},
  };
  for (const auto& c : cases) {
    try {
      applyCourseDisplayEdits(start, c.changes);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.changes.dump();
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text().toStdString(), c.message) << c.changes.dump();
    }
  }
}

TEST(PersonalSettingsMapTest, BuildsTheFlatMap) {
  // The order is empty and must leave no "order" key at all; an empty list would not be canonical.
  const Json map = toPersonalSettingsMap(initCourseDisplaySettings({{3, "Name"}}, {5}, {}), {});
  EXPECT_EQ(map, (Json{{"name:3", "Name"}, {"hidden:5", true}}));
  FixedScheduleEntry entry;
  entry.id = "e1";
  entry.title = "Club";
  entry.weekStart = QDate(2025, 9, 1);
  entry.repeatType = TaCourseRepeatType::singleWeek;
  // Set to a nonzero value so that its absence from the map below means it was left out on purpose
  // of the map, not for being a default.
  entry.revision = 7;
  const Json withEntry = toPersonalSettingsMap(initCourseDisplaySettings({}, {}, {2, 1}), {entry});
  EXPECT_EQ(withEntry.at("order"), Json({2, 1}));
  EXPECT_EQ(withEntry.at("entry:e1").at("weekStart"), "2025-09-01");
  EXPECT_FALSE(withEntry.at("entry:e1").contains("revision"));
  // The map also holds an "entry:" key, which the display reader has to pass over rather than
  // refuse.
  EXPECT_EQ(courseDisplayFromPersonalSettings(withEntry), initCourseDisplaySettings({}, {}, {2, 1}));
  EXPECT_EQ(normalizePersonalSettings(withEntry), withEntry);
}

TEST(PersonalSettingsMapTest, NormalisingAcceptsOnlyTheCanonicalForm) {
  FixedScheduleEntry entry;
  entry.id = "e1";
  const Json entryRecord = fixedEntryToRecord(entry);
  const Json habit = {{"value", "dark"}, {"source", "explicit"}};
  // One key of each kind the map can carry here; the refused cases below each break a single rule.
  const Json good = {{"name:3", "N"}, {"hidden:5", true}, {"order", {3}}, {"entry:e1", entryRecord},
                     {"habit:app.appearance.theme_mode", habit}};
  EXPECT_EQ(normalizePersonalSettings(good), good);
  Json withRevision = entryRecord;
  // Even 0 is refused: the presence of the field counts, not its value.
  withRevision["revision"] = 0;
  Json otherEntry = entryRecord;
  otherEntry["id"] = "e2";
  // A state has one form only. Not hidden and no order are said by leaving the key out, so false
  // and an empty list are refused, and the repeated 3, 3 is an error here although the display
  // parser would fold it.
  const struct {
    const char* what;
    Json value;
    const char* message;
  } cases[] = {
      {"hidden false", {{"hidden:5", false}}, "Unknown personal settings fields"},
      {"foreign key", {{"name:3", "N"}, {"colour", 1}}, "Unknown personal settings fields"},
      {"entry under another id", {{"entry:e1", otherEntry}}, "Invalid schedule identity"},
      {"entry with revision", {{"entry:e1", withRevision}}, "Unknown personal settings fields"},
      {"order with repeats", {{"order", {3, 3}}}, "Unknown personal settings fields"},
      {"empty order", {{"order", Json::array()}}, "Unknown personal settings fields"},
      {"not an object", Json::array(), "Invalid personal settings"},
      {"bad habit", {{"habit:app.appearance.theme_mode", {{"value", 1}, {"source", "explicit"}}}},
       "Invalid account habit: app.appearance.theme_mode"},
      {"too large", {{"habit:study.organization_prompt", {{"value", std::string(600000, 'a')}, {"source", "explicit"}}}},
       "Invalid personal settings"},
  };
  for (const auto& c : cases) {
    try {
      normalizePersonalSettings(c.value);
      ADD_FAILURE() << "accepted: " << c.what;
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text().toStdString(), c.message) << c.what;
    }
  }
}

TEST(PersonalSettingsMapTest, SyncStatusAndKeys) {
  const PersonalSyncStatus status = parseSyncStatus({{"enabled", true}, {"epoch", 3}});
  EXPECT_TRUE(status.enabled);
  EXPECT_EQ(status.epoch, 3);
  // The flag must be a real boolean and the epoch a whole number not below zero; a missing epoch
  // and a value that is no object fail as well.
  for (const Json& bad : {Json{{"enabled", 1}, {"epoch", 3}}, Json{{"enabled", true}, {"epoch", -1}},
                          Json{{"enabled", true}, {"epoch", 1.5}}, Json{{"enabled", true}}, Json::array()}) {
    EXPECT_THROW(parseSyncStatus(bad), FormatError) << bad.dump();
  }
  EXPECT_TRUE(courseDisplayPreferenceKey("alice").startsWith("lernio.course-display."));
  // 22 is the length of the prefix checked above; 64 characters follow it, where the plain owner
  // name would add only 5.
  EXPECT_EQ(courseDisplayPreferenceKey("alice").size(), 22 + 64);
  EXPECT_TRUE(personalSyncLegacyKey("alice").startsWith("personal-sync.v1."));
}

}  // namespace
}  // namespace zota
