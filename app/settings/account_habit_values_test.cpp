/*
 * Drives the habit checks and the three merges through tables of inputs and expected results, and
 * probes several limits at their edges. The builders policy, rule and entry supply well-formed
 * values, which the cases then alter in a chosen point. Refused values are checked by exact
 * message text in validation and parsing, and by exception type in the rule merge. Each test
 * builds its own data, so the tests can run in any order.
 */
#include "app/settings/account_habit_values.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// Starts from a valid policy and applies changes to it: a null removes the member, and anything
// else replaces or adds it. A member that is present but null therefore cannot be built this way.
// Without changes, the result has count 1 and two leads, which is valid.
Json policy(Json changes = Json::object()) {
  Json value = {{"mode", "smart"}, {"count", 1}, {"leads", {1440, 120}}, {"quietStart", 0}, {"quietEnd", 360}};
  for (const auto& item : changes.items()) {
    if (item.value().is_null()) {
      value.erase(item.key());
    } else {
      value[item.key()] = item.value();
    }
  }
  return value;
}

// The defaults form a valid rule, so a case names just the part it tests. All three members are
// set because the check demands exactly three.
Json rule(const std::string& sender, const std::string& category = "direct", bool enabled = true) {
  return {{"sender", sender}, {"category", category}, {"enabled", enabled}};
}

// Several ranges are tried at the last accepted and the first refused value, such as 120 and 121,
// 8000 and 8001, or 320 and 321. The 0 for a boolean and the 15.0 for an integer show that JSON
// types are not converted.
TEST(AccountHabitValuesTest, ValidatesEveryKindOfHabit) {
  const struct {
    const char* key;
    Json value;
    bool valid;
  } cases[] = {
      {"app.appearance.theme_mode", "dark", true},
      {"app.appearance.theme_mode", "Dark", false},
      {"app.appearance.schedule_today_accent", "purple", false},
      {"lernio.dashboard.date_filter", "next6Months", true},
      {"mail.compose.signature", 1, false},
      {"schedule.show_deadlines", false, true},
      {"schedule.show_deadlines", 0, false},
      {"course_reminders.lead_minutes", 5, true},
      {"course_reminders.lead_minutes", 120, true},
      {"course_reminders.lead_minutes", 4, false},
      {"course_reminders.lead_minutes", 121, false},
      {"course_reminders.lead_minutes", 15.0, false},
      {"study.organization_prompt", std::string(8000, 'a'), true},
      {"study.organization_prompt", std::string(8001, 'a'), false},
      {"study.organization_prompt", std::string("a\0b", 3), false},
      // 4000 characters outside the BMP are 8000 UTF-16 code units.
      {"study.organization_prompt", [] { std::string s; for (int i = 0; i < 4000; ++i) s += "\xF0\x9F\x98\x80"; return s; }(), true},
      {"deadline_reminders.policy", policy(), true},
      {"deadline_reminders.policy", policy({{"count", 3}, {"mode", "fixed"}}), true},
      {"deadline_reminders.policy", policy({{"count", 0}}), false},
      {"deadline_reminders.policy", policy({{"count", 4}}), false},
      {"deadline_reminders.policy", policy({{"extra", 1}}), false},
      {"deadline_reminders.policy", policy({{"leads", Json::array()}}), false},
      {"deadline_reminders.policy", policy({{"leads", {30, 40, 50, 60}}}), false},
      {"deadline_reminders.policy", policy({{"leads", {29}}}), false},
      {"deadline_reminders.policy", policy({{"leads", {2880}}}), true},
      {"deadline_reminders.policy", policy({{"quietEnd", 1440}}), false},
      {"deadline_reminders.policy", policy({{"quietStart", nullptr}}), false},
      {"deadline_reminders.policy", policy({{"mode", "other"}}), false},
      {"mail.radar.rules", Json::array({rule("a@x"), rule("b@x", "lowPriority", false)}), true},
      {"mail.radar.rules", Json::array({{{"sender", "a"}, {"category", "direct"}, {"enabled", true}, {"x", 1}}}), false},
      {"mail.radar.rules", Json::array({rule(std::string(320, 's'))}), true},
      {"mail.radar.rules", Json::array({rule(std::string(321, 's'))}), false},
      {"mail.radar.rules", Json::array({rule("a", "spam")}), false},
      {"mail.radar.rules", [] { Json list = Json::array(); for (int i = 0; i < 101; ++i) list.push_back(rule(std::to_string(i))); return list; }(), false},
      {"unknown.key", true, false},
  };
  // A refused case must throw and also name its key in the message. ADD_FAILURE follows the call,
  // so it runs only when nothing was thrown, and the loop then goes on to the next case.
  for (const auto& c : cases) {
    if (c.valid) {
      EXPECT_NO_THROW(validateHabit(c.key, c.value)) << c.key << " " << c.value.dump();
    } else {
      try {
        validateHabit(c.key, c.value);
        ADD_FAILURE() << "accepted " << c.key << " " << c.value.dump();
      } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Invalid account habit: ") + c.key);
      }
    }
  }
  EXPECT_EQ(habitKeys().size(), 17);
}

// The messages show the order of the checks. The object with 41 members holds plain numbers
// instead of entries, yet fails as "Invalid habits", because the size is tested before any entry.
// The last case has a well-formed entry, so it gets as far as validateHabit and its message.
TEST(AccountHabitValuesTest, ParsesHabitValuesWithTheirSources) {
  const Json good = {{"mail.unread_only", {{"value", true}, {"source", "legacy"}}}};
  EXPECT_EQ(parseHabitValues(good), good);
  const struct {
    Json value;
    const char* message;
  } cases[] = {
      {Json::array(), "Invalid habits"},
      {[] { Json many = Json::object(); for (int i = 0; i < 41; ++i) many["k" + std::to_string(i)] = 1; return many; }(), "Invalid habits"},
      {{{"mail.unread_only", {{"value", true}}}}, "Invalid habit source"},
      {{{"mail.unread_only", {{"value", true}, {"source", "other"}}}}, "Invalid habit source"},
      {{{"mail.unread_only", {{"value", true}, {"source", "explicit"}, {"x", 1}}}}, "Invalid habit source"},
      {{{"mail.unread_only", {{"v", true}, {"source", "explicit"}}}}, "Invalid habit source"},
      {{{"mail.unread_only", {{"value", "yes"}, {"source", "explicit"}}}}, "Invalid account habit: mail.unread_only"},
  };
  for (const auto& c : cases) {
    try {
      parseHabitValues(c.value);
      ADD_FAILURE() << "accepted " << c.value.dump();
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text(), c.message) << c.value.dump();
    }
  }
}

// The default source is the one mergeRadarRules writes, so expected results can be built with the
// same call as the inputs.
Json entry(const Json& value, const char* source = "explicit") { return {{"value", value}, {"source", source}}; }

// The keys need not be real habits, since mergeHabitValues does not check them. All cases share
// one base, so a local removal is a key that base has and local lacks. In the last case 1.0 equals
// the 1 in base, so local counts as unchanged and remote's 9 stays.
TEST(AccountHabitValuesTest, HabitMergeTable) {
  const Json base = {{"a", 1}, {"b", 1}, {"c", 1}};
  const struct {
    const char* what;
    Json local;
    Json remote;
    Json expected;
  } cases[] = {
      {"remote removed an unchanged key", {{"a", 1}, {"b", 1}, {"c", 1}}, {{"b", 1}, {"c", 1}}, {{"b", 1}, {"c", 1}}},
      {"both changed: local wins", {{"a", 2}, {"b", 1}, {"c", 1}}, {{"a", 3}, {"b", 1}, {"c", 1}},
       {{"a", 2}, {"b", 1}, {"c", 1}}},
      {"local removed what remote changed", {{"b", 1}, {"c", 1}}, {{"a", 5}, {"b", 1}, {"c", 1}}, {{"b", 1}, {"c", 1}}},
      {"remote added", {{"a", 1}, {"b", 1}, {"c", 1}}, {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}},
       {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}},
      {"both made the same change", {{"a", 7}, {"b", 1}, {"c", 1}}, {{"a", 7}, {"b", 1}, {"c", 1}},
       {{"a", 7}, {"b", 1}, {"c", 1}}},
      {"1 and 1.0 are the same value", {{"a", 1.0}, {"b", 1}, {"c", 1}}, {{"a", 9}, {"b", 1}, {"c", 1}},
       {{"a", 9}, {"b", 1}, {"c", 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(mergeHabitValues(base, c.local, c.remote), c.expected) << c.what;
}

// Only local changed a, so its "deadline" category wins. Local left b alone and remote lacks it,
// so it goes, while c is known only to remote and stays. Remote lists c before a, but the result
// is ordered by sender.
TEST(AccountHabitValuesTest, RadarRulesMergeSenderBySender) {
  const Json base = entry(Json::array({rule("a"), rule("b")}));
  const Json local = entry(Json::array({rule("a", "deadline"), rule("b")}));
  const Json remote = entry(Json::array({rule("c"), rule("a")}));
  const Json expected = entry(Json::array({rule("a", "deadline"), rule("c")}));
  EXPECT_EQ(mergeRadarRules(base, local, remote), expected);
  // Both map merges must pass this key on to the rule merge; taking the local entry whole would
  // lose c and bring back b.
  EXPECT_EQ(mergeHabitValues({{"mail.radar.rules", base}}, {{"mail.radar.rules", local}}, {{"mail.radar.rules", remote}}),
            (Json{{"mail.radar.rules", expected}}));
  EXPECT_EQ(mergePersonalSettings({{"habit:mail.radar.rules", base}}, {{"habit:mail.radar.rules", local}},
                                  {{"habit:mail.radar.rules", remote}}),
            (Json{{"habit:mail.radar.rules", expected}}));
  // Missing sides and UTF-16 order (an astral sender sorts before U+FF5E).
  EXPECT_EQ(mergeRadarRules(nullptr, entry(Json::array({rule("\xEF\xBD\x9E"), rule("\xF0\x9F\x98\x80")})), Json(5)),
            entry(Json::array({rule("\xF0\x9F\x98\x80"), rule("\xEF\xBD\x9E")})));
  // A number in the list has no text sender, so indexing the local side throws.
  EXPECT_THROW(mergeRadarRules(nullptr, entry(Json::array({1})), nullptr), FormatError);
}

// Counting from 100 gives each sender three digits, so text order equals number order. There are
// 160 distinct senders for 100 places: the 80 local ones stay, and remote100 to remote119 take the
// other 20.
TEST(AccountHabitValuesTest, MergedRadarRulesAreCutTo100KeepingLocalSendersFirst) {
  Json localRules = Json::array();
  Json remoteRules = Json::array();
  for (int i = 0; i < 80; ++i) localRules.push_back(rule("local" + std::to_string(100 + i)));
  for (int i = 0; i < 80; ++i) remoteRules.push_back(rule("remote" + std::to_string(100 + i)));
  const Json merged = mergeRadarRules(nullptr, entry(localRules), entry(remoteRules));
  const Json& rules = merged.at("value");
  ASSERT_EQ(rules.size(), 100u);
  EXPECT_NO_THROW(validateHabit("mail.radar.rules", rules));
  int local = 0;
  for (const Json& r : rules) local += r.at("sender").get<std::string>().rfind("local", 0) == 0;
  EXPECT_EQ(local, 80);
  EXPECT_EQ(rules.back().at("sender"), "remote119");  // the lowest remote senders fill the rest
  EXPECT_EQ(rules.front().at("sender"), "local100");
}

TEST(AccountHabitValuesTest, PersonalSettingsMergeTable) {
  // Base is empty in the two cases that use this entry, so local counts as changed. Its "legacy"
  // source then makes it yield if remote has the key, and it is kept if not.
  const Json legacy = entry("dark", "legacy");
  const struct {
    const char* what;
    Json base;
    Json local;
    Json remote;
    Json expected;
  } cases[] = {
      {"a legacy local habit loses against any remote value", Json::object(),
       {{"habit:app.appearance.theme_mode", legacy}}, {{"habit:app.appearance.theme_mode", entry("light")}},
       {{"habit:app.appearance.theme_mode", entry("light")}}},
      {"a legacy local habit wins when remote lacks it", Json::object(), {{"habit:app.appearance.theme_mode", legacy}},
       Json::object(), {{"habit:app.appearance.theme_mode", legacy}}},
      {"keys only remote has stay", {{"name:1", "A"}}, {{"name:1", "A"}}, {{"name:1", "A"}, {"hidden:2", true}},
       {{"name:1", "A"}, {"hidden:2", true}}},
      {"local change wins", {{"name:1", "A"}}, {{"name:1", "B"}}, {{"name:1", "C"}}, {{"name:1", "B"}}},
      {"local removal wins", {{"name:1", "A"}}, Json::object(), {{"name:1", "C"}}, Json::object()},
      {"unchanged local keeps remote's removal", {{"name:1", "A"}}, {{"name:1", "A"}}, Json::object(), Json::object()},
  };
  for (const auto& c : cases) EXPECT_EQ(mergePersonalSettings(c.base, c.local, c.remote), c.expected) << c.what;
}

// Together the sides hold 800 names and 600 entries. The cut reckons 22402 bytes for the map and
// 8848 for the display JSON, both far below their limits, so only the counts of 500 cause drops.
// Names come first in the drop order: 300 go, the remaining remote names are passed over, and then
// 100 entries go.
TEST(AccountHabitValuesTest, AMergedMapPastItsLimitsDropsRemoteOnlyMembersGreatestKeyFirst) {
  Json local = Json::object();
  Json remote = Json::object();
  for (int i = 0; i < 400; ++i) local["name:" + std::to_string(1000 + i)] = "L";
  for (int i = 0; i < 400; ++i) remote["name:" + std::to_string(2000 + i)] = "R";
  for (int i = 0; i < 300; ++i) local["entry:l" + std::to_string(100 + i)] = Json::object();
  for (int i = 0; i < 300; ++i) remote["entry:r" + std::to_string(100 + i)] = Json::object();
  const Json merged = mergePersonalSettings(Json::object(), local, remote);
  int names = 0, entries = 0;
  for (const auto& item : merged.items()) {
    names += item.key().rfind("name:", 0) == 0;
    entries += item.key().rfind("entry:", 0) == 0;
  }
  EXPECT_EQ(names, 500);
  EXPECT_EQ(entries, 500);
  for (const auto& item : local.items()) EXPECT_TRUE(merged.contains(item.key())) << item.key();
  // Names 2399 down to 2100 and entries r399 down to r300 are dropped, so each pair of checks sits
  // on both sides of a cut.
  EXPECT_TRUE(merged.contains("name:2099"));
  EXPECT_FALSE(merged.contains("name:2100"));
  EXPECT_TRUE(merged.contains("entry:r299"));
  EXPECT_FALSE(merged.contains("entry:r300"));
  // Within the limits nothing is dropped.
  EXPECT_EQ(mergePersonalSettings(Json::object(), {{"name:1", "a"}}, {{"name:2", "b"}}).size(), 2u);
}

}  // namespace
}  // namespace zota
