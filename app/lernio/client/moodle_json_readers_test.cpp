/*
 * Fixes the exact results of the forgiving JSON readers, mostly through tables of literals paired
 * with the expected reading. The cases concentrate on the borders between forms: a number against
 * the same number as text, blank against absent, and values too large for 64 bits. Each test
 * builds its own input, so none depends on another.
 */
#include "app/lernio/client/moodle_json_readers.h"

#include <gtest/gtest.h>

#include <limits>

namespace zota {
namespace {

Json parsedJson(const char* text) { return Json::parse(text); }

TEST(MoodleJsonReadersTest, IntegersFromTheFormsSitesSend) {
  struct Case {
    const char* value;
    qint64 loose;
  };
  // Fractions are cut toward zero, so -7.9 gives -7 and not -8. Size is handled by form: a JSON
  // number beyond the range saturates, while twenty digits sent as text give 0.
  const Case cases[] = {
      {"7", 7},          {"-3", -3},         {"7.9", 7},       {"-7.9", -7},     {"\"42\"", 42},
      {"\" 42 \"", 42},  {"\"+5\"", 5},      {"\"4.5\"", 0},   {"\"0x10\"", 0},  {"\"abc\"", 0},
      {"\"\"", 0},       {"true", 0},        {"null", 0},      {"[1]", 0},       {"{\"a\":1}", 0},
      {"1e300", std::numeric_limits<qint64>::max()},
      {"18446744073709551615", std::numeric_limits<qint64>::max()},
      {"\"99999999999999999999\"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(readIntLoose(parsedJson(c.value)), c.loose) << c.value;
  EXPECT_EQ(readOptionalInt(Json()), std::nullopt);
  // Only null means no value. An unreadable text is present, so it gives 0.
  EXPECT_EQ(readOptionalInt(parsedJson("\"x\"")), 0);
  // The parsed object is a temporary that lasts until the end of the statement, which is long
  // enough for the reference from member to be read.
  EXPECT_EQ(readOptionalInt(member(parsedJson(R"({"a":"12"})"), "a")), 12);
  EXPECT_EQ(readOptionalInt(member(parsedJson(R"({"a":"12"})"), "b")), std::nullopt);
}

TEST(MoodleJsonReadersTest, BooleansLooseAndWithAFallback) {
  struct Case {
    const char* value;
    bool loose;
    bool orTrue;  // readBoolOr(v, true)
  };
  // The two columns differ exactly where the value has no boolean reading, such as "yes", an empty
  // text, null or a list. There the loose reader says false and the other gives its fallback.
  const Case cases[] = {
      {"true", true, true},        {"false", false, false},     {"1", true, true},          {"0", false, false},
      {"0.0", false, false},       {"2.5", true, true},         {"\" TRUE \"", true, true}, {"\"1\"", true, true},
      {"\"false\"", false, false}, {"\"0\"", false, false},     {"\"yes\"", false, true},   {"\"\"", false, true},
      {"null", false, true},       {"[]", false, true},         {"{}", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readBoolLoose(parsedJson(c.value)), c.loose) << c.value;
    EXPECT_EQ(readBoolOr(parsedJson(c.value), true), c.orTrue) << c.value;
  }
}

TEST(MoodleJsonReadersTest, FirstNonBlankTextSkipsOtherTypesAndBlankTexts) {
  const Json object = parsedJson(R"({"a": 5, "b": "   ", "c": {"x": 1}, "d": "  found  ", "e": "later"})");
  // The number, the blank text and the object are passed over in turn. "d" then wins, trimmed, and
  // "e" is not reached.
  EXPECT_EQ(firstNonBlankText(object, {"a", "b", "c", "d", "e"}), "found");
  EXPECT_EQ(firstNonBlankText(object, {"a", "b", "missing"}), "");
  EXPECT_EQ(firstNonBlankText(object, {"a"}, "fallback"), "fallback");
  // A list has no members by name, so the key "0" does not act as an index.
  EXPECT_EQ(firstNonBlankText(parsedJson("[\"x\"]"), {"0"}, "none"), "none");
}

TEST(MoodleJsonReadersTest, SecondsBecomeUtcInstantsAndNonPositiveOnesNone) {
  EXPECT_EQ(secondsToInstant(parsedJson("1700000000")), Instant(std::chrono::seconds(1700000000)));
  EXPECT_EQ(secondsToInstant(parsedJson("\"1700000000\"")), Instant(std::chrono::seconds(1700000000)));
  // The fraction of a second is dropped, not rounded up.
  EXPECT_EQ(secondsToInstant(parsedJson("1700000000.9")), Instant(std::chrono::seconds(1700000000)));
  // The last case saturates to the 64-bit maximum, which is more seconds than an instant can hold.
  for (const char* none : {"0", "-5", "null", "\"x\"", "1e300"}) EXPECT_EQ(secondsToInstant(parsedJson(none)), std::nullopt) << none;
}

TEST(MoodleJsonReadersTest, HtmlBecomesOneLineOfPlainText) {
  EXPECT_EQ(htmlToPlainText(""), "");
  EXPECT_EQ(htmlToPlainText("<p>Hello&nbsp;<b>world</b></p>\n\n<br/>again"), "Hello world again");
  EXPECT_EQ(htmlToPlainText("a < b and c > d"), "a d");  // "< b and c >" reads as a tag, as the site's rule says
  EXPECT_EQ(htmlToPlainText("  \t "), "");
}

TEST(MoodleJsonReadersTest, ClampCountsCharactersNotUtf16Units) {
  // White space is collapsed before counting: the text becomes "a b c", and its first three
  // characters are "a b".
  EXPECT_EQ(clampText("  a \n  b  c ", 3), "a b");
  EXPECT_EQ(clampText("abc", 10), "abc");
  EXPECT_EQ(clampText("abc", 0), "");
  // Each of these characters takes two UTF-16 units, so cutting after two units would leave just
  // one of them.
  const QString astral = QString::fromUtf8("😀😀😀");
  EXPECT_EQ(clampText(astral, 2), QString::fromUtf8("😀😀"));
}

TEST(MoodleJsonReadersTest, MapListsKeepObjectsInOrder) {
  // The nested list is dropped as a whole and not searched for objects.
  const QList<Json> maps = readMapList(parsedJson(R"([{"a":1}, 2, "x", null, {"b":2}, [1]])"));
  ASSERT_EQ(maps.size(), 2);
  EXPECT_EQ(maps[0], parsedJson(R"({"a":1})"));
  EXPECT_EQ(maps[1], parsedJson(R"({"b":2})"));
  EXPECT_TRUE(readMapList(parsedJson(R"({"a":1})")).isEmpty());
  EXPECT_TRUE(readMapList(Json()).isEmpty());
}

TEST(MoodleJsonReadersTest, WarningsArePlainTextsAtMostEightOfAtMost500Characters) {
  Json answer = Json::object();
  answer["warnings"] = Json::array();
  answer["warnings"].push_back(parsedJson(R"({"message": "<b>Quiz</b> is&nbsp;closed"})"));
  // This entry and the next two yield no text: one is blank, one has no message and one is not an
  // object. None of them takes up a place in the result.
  answer["warnings"].push_back(parsedJson(R"({"message": "   "})"));
  answer["warnings"].push_back(parsedJson(R"({"item": "x"})"));
  answer["warnings"].push_back(parsedJson("\"not an object\""));
  // The 600 letters are cut to 500, and the warning is kept.
  answer["warnings"].push_back(Json{{"message", std::string(600, 'w')}});
  for (int i = 0; i < 10; ++i) answer["warnings"].push_back(Json{{"message", "w" + std::to_string(i)}});
  const QStringList warnings = readWarningMessages(answer);
  ASSERT_EQ(warnings.size(), 8);
  EXPECT_EQ(warnings[0], "Quiz is closed");
  EXPECT_EQ(warnings[1], QString(500, 'w'));
  EXPECT_EQ(warnings[2], "w0");
  // The first two places go to the quiz text and the long one, so six of the ten short messages
  // fit, "w0" to "w5".
  EXPECT_EQ(warnings[7], "w5");
  // An answer that is itself a list has no "warnings" member and gives an empty result.
  EXPECT_TRUE(readWarningMessages(parsedJson("[]")).isEmpty());
}

TEST(MoodleJsonReadersTest, TextFormsOfValues) {
  // A text comes back without the quotes that its JSON form carries.
  EXPECT_EQ(textFormOf(parsedJson("\"a b\"")), "a b");
  EXPECT_EQ(textFormOf(parsedJson("12")), "12");
  EXPECT_EQ(textFormOf(parsedJson("-1.5")), "-1.5");
  EXPECT_EQ(textFormOf(parsedJson("true")), "true");
  EXPECT_EQ(textFormOf(parsedJson("false")), "false");
  EXPECT_EQ(textFormOf(Json()), std::nullopt);
}

}  // namespace
}  // namespace zota
