// Radar rules: where an account's rules come from, and which rule picks a mail's category.
#include "app/mail/radar/radar_rules.h"

#include "app/base/preferences_store.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/account_record_store.h"
#include "testing/coroutine_runner.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

// Already trimmed and in lower case, so a spelling with blanks or capitals has to be normalised
// before it reaches this account's preference key.
const QString kAccount = QStringLiteral("carol@school.example");

// Only the key and the sender are filled in; rules are matched on the sender text, so the other
// fields can keep their defaults.
MailRadarItem itemFrom(const QString& sender) {
  MailRadarItem item;
  item.key = QStringLiteral("k");
  item.sender = sender;
  return item;
}

// Written by hand rather than through ruleToJson, so that a test can hold values MailRadarRule
// cannot express, such as the category "urgent" or an empty sender in stored form.
Json ruleJson(const char* sender, const char* category, bool enabled) {
  return Json{{"sender", sender}, {"category", category}, {"enabled", enabled}};
}

// The category the rules give the item, or "none".
QString ruleOutcome(const QList<MailRadarRule>& rules, const QString& sender) {
  const std::optional<MailRadarRule> rule = matchingRadarRule(rules, itemFrom(sender));
  return rule ? enumValueName(rule->category) : QStringLiteral("none");
}

TEST(RadarRulesTest, MatchingRuleBySenderAddress) {
  // The order is part of the test. The office address has a disabled system rule ahead of an
  // enabled notice rule, so the outcome "system" would mean that the enabled flag had been
  // ignored.
  const QList<MailRadarRule> rules{
      {QStringLiteral("office@school.example"), MailRadarCategory::system, false},
      {QStringLiteral("office@school.example"), MailRadarCategory::notice, true},
      {QStringLiteral("Dean@School.example"), MailRadarCategory::direct, true},
      {QString(), MailRadarCategory::deadline, true},
      {QStringLiteral("tutor@school.example"), MailRadarCategory::action, true},
  };
  const struct {
    const char* sender;
    const char* category;
  } cases[] = {
      {"office@school.example", "notice"},  // the disabled rule before it is passed over
      {"教务处 <Office@SCHOOL.example>", "notice"},
      {"dean@school.example", "none"},  // a rule written with capitals never matches
      {"Dean@School.example", "none"},
      {"tutor@school.example, office@school.example", "action"},  // the first address counts
      {"no address here", "none"},
      {"", "none"},  // the empty sender rule matches nothing
  };
  for (const auto& c : cases) EXPECT_EQ(ruleOutcome(rules, QString::fromUtf8(c.sender)), c.category) << c.sender;
  // The dots and the "+z" of the address survive; the display name and the angle brackets go, and
  // the letters become lower case.
  EXPECT_EQ(radarSenderAddress(itemFrom(QStringLiteral("A <X.Y+z@Mail.Example.COM>"))), "x.y+z@mail.example.com");
}

TEST(RadarRulesTest, JsonFormAndMalformedEntries) {
  const MailRadarRule rule{QStringLiteral("a@b.c"), MailRadarCategory::lowPriority, true};
  // The comparison is on text, so the order of the keys counts as much as their values.
  EXPECT_EQ(ruleToJson(rule).dump(), R"({"sender":"a@b.c","category":"lowPriority","enabled":true})");
  EXPECT_EQ(ruleFromJson(ruleToJson(rule)), rule);
  // An "enabled" that is not a boolean is no format error: the text "yes" reads as false, which
  // leaves the rule loaded but switched off.
  EXPECT_FALSE(ruleFromJson(Json{{"sender", "a@b.c"}, {"category", "event"}, {"enabled", "yes"}}).enabled);
  // In turn: no object, no sender, an empty sender, an unknown category, and a known category in
  // the wrong case. Category names are compared exactly, so "event" is read above while "Event"
  // fails here.
  for (const Json& bad : {Json("a@b.c"), Json{{"category", "event"}, {"enabled", true}},
                          ruleJson("", "event", true), ruleJson("a@b.c", "urgent", true), ruleJson("a@b.c", "Event", true)}) {
    EXPECT_THROW(ruleFromJson(bad), FormatError) << bad.dump();
  }
}

// Members are built in the order they are declared, and that order matters: the folder must exist
// before the stores that use its paths, and habits takes both records and preferences. Destruction
// runs backwards, so the folder goes last.
class RadarRulesStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath("preferences.json")};
  // The key callback finishes at once with a fixed 32-byte key, so the test needs no key from
  // outside.
  AccountRecordStore records{folder.path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'r')); }};
  AccountHabitStore habits{records, preferences};

  void storeDeviceRules(const Json& list) {
    runTask(preferences.setText(radarRulesPreferenceKey(kAccount), QString::fromStdString(list.dump())));
  }
};

TEST_F(RadarRulesStoreTest, HabitsOnceLoadedElseTheDevicePreference) {
  storeDeviceRules(Json::array({ruleJson("office@school.example", "notice", true)}));
  // Outer blanks and capitals do not change the key, so both spellings share one set of device
  // rules.
  EXPECT_EQ(radarRulesPreferenceKey(QStringLiteral(" Carol@School.example ")), radarRulesPreferenceKey(kAccount));
  EXPECT_EQ(radarRulesPreferenceKey(kAccount).size(), QStringLiteral("mail_radar_rules_").size() + 64);

  // Habits not loaded yet: the device preference stands in.
  QList<MailRadarRule> rules = loadRadarRules(habits, preferences, kAccount);
  // An assertion that stops the test, because the next line reads rules[0] and an empty list has
  // no such element.
  ASSERT_EQ(rules.size(), 1);
  EXPECT_EQ(rules[0].category, MailRadarCategory::notice);

  // Loaded for another account: still the preference.
  runTask(habits.bindHabitOwner(QStringLiteral("dave@school.example")));
  EXPECT_EQ(loadRadarRules(habits, preferences, kAccount).size(), 1);

  // Loaded for this account: only the habit counts, even empty (binding moves the device rules in once).
  runTask(habits.bindHabitOwner(kAccount));
  // The empty habit is set after the binding, which may have filled it from the device rules. The
  // device rule is then written again, so a wrong fallback would return one rule instead of none.
  runTask(habits.setHabit(QStringLiteral("mail.radar.rules"), Json::array()));
  storeDeviceRules(Json::array({ruleJson("office@school.example", "notice", true)}));
  EXPECT_TRUE(loadRadarRules(habits, preferences, kAccount).isEmpty());
  runTask(habits.setHabit(QStringLiteral("mail.radar.rules"),
                          Json::array({ruleJson("dean@school.example", "direct", true)})));
  rules = loadRadarRules(habits, preferences, kAccount);
  ASSERT_EQ(rules.size(), 1);
  // The habit names dean and the device preference names office, so the sender tells which of the
  // two was read.
  EXPECT_EQ(rules[0].sender, "dean@school.example");
}

TEST_F(RadarRulesStoreTest, OneMalformedDeviceRuleFailsTheWholeLoad) {
  // Two lists begin with a valid rule, which shows that no partial list is returned; the third
  // value is an object where an array is expected.
  for (const Json& list : {Json::array({ruleJson("a@b.c", "notice", true), ruleJson("a@b.c", "urgent", true)}),
                           Json::array({ruleJson("a@b.c", "notice", true), Json(3)}), Json::object()}) {
    storeDeviceRules(list);
    EXPECT_THROW(loadRadarRules(habits, preferences, kAccount), FormatError) << list.dump();
  }
  // Text that is not even JSON fails with the same error type as a malformed rule.
  runTask(preferences.setText(radarRulesPreferenceKey(kAccount), QStringLiteral("[{")));
  EXPECT_THROW(loadRadarRules(habits, preferences, kAccount), FormatError);
}

}  // namespace
}  // namespace zota
