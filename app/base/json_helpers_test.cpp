#include "app/base/json_helpers.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zota {
namespace {

Json json(const char* text) { return parseJson(QByteArray(text)); }

TEST(JsonHelpersTest, IntegerReadersRefuseRealNumbersEvenWhenIntegral) {
  const Json doc = json(R"({"int": 1, "negative": -7, "real": 1.0, "big": 18446744073709551615, "text": "1"})");
  EXPECT_EQ(optionalInt(doc, "int"), 1);
  EXPECT_EQ(optionalInt(doc, "negative"), -7);
  EXPECT_TRUE(isJsonInteger(doc["int"]));
  EXPECT_FALSE(isJsonInteger(doc["real"]));
  EXPECT_THROW(optionalInt(doc, "real"), FormatError);
  EXPECT_THROW(optionalInt(doc, "big"), FormatError);  // does not fit in 64 signed bits
  EXPECT_THROW(optionalInt(doc, "text"), FormatError);
  EXPECT_EQ(optionalNumber(doc, "real"), 1.0);
  EXPECT_EQ(optionalNumber(doc, "int"), 1.0);  // any number is a number
}

TEST(JsonHelpersTest, WholeNumbersCompareByValue) {
  const struct {
    const char* text;
    std::optional<qint64> expected;
  } cases[] = {
      {"1", 1},          {"1.0", 1},       {"-0.0", 0},   {"3.5", std::nullopt}, {"-1", -1},
      {"1e3", 1000},     {"true", std::nullopt},          {"\"1\"", std::nullopt}, {"null", std::nullopt},
      {"9223372036854775807", 9223372036854775807LL},    {"9223372036854775808", std::nullopt},
      {"9.3e18", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonWholeNumber(json(c.text)), c.expected) << c.text;
}

TEST(JsonHelpersTest, OptionalMembersTellAbsentFromWrongType) {
  const Json doc = json(R"({"name": "校园", "flag": true, "none": null, "list": ["a", "b"], "mixed": ["a", 1],
                           "object": {}, "array": []})");
  EXPECT_EQ(optionalText(doc, "name"), QStringLiteral("校园"));
  EXPECT_EQ(optionalText(doc, "missing"), std::nullopt);
  EXPECT_EQ(optionalText(doc, "none"), std::nullopt);
  EXPECT_THROW(optionalText(doc, "flag"), FormatError);
  EXPECT_EQ(optionalBool(doc, "flag"), true);
  EXPECT_THROW(optionalBool(doc, "name"), FormatError);
  EXPECT_EQ(optionalTextList(doc, "list"), (QStringList{"a", "b"}));
  EXPECT_THROW(optionalTextList(doc, "mixed"), FormatError);
  EXPECT_NE(optionalObject(doc, "object"), nullptr);
  EXPECT_THROW(optionalObject(doc, "array"), FormatError);
  EXPECT_EQ(optionalArray(doc, "missing"), nullptr);

  EXPECT_EQ(requireText(doc, "name"), QStringLiteral("校园"));
  EXPECT_THROW(requireText(doc, "missing"), FormatError);
  EXPECT_THROW(requireBool(doc, "none"), FormatError);
  EXPECT_THROW(requireInt(json("[1]"), "0"), FormatError);  // not an object
  try {
    requireInt(doc, "name");
    ADD_FAILURE();
  } catch (const FormatError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("Invalid JSON member: name"));
  }
}

TEST(JsonHelpersTest, StringOrEmptyTrimsTextsAndReadsAnythingElseAsEmpty) {
  const Json doc = json(R"({"name": "  李 明\t", "number": 3, "none": null, "list": ["a"], "flag": true})");
  EXPECT_EQ(stringOrEmpty(doc, "name"), QStringLiteral("李 明"));
  for (const char* key : {"number", "none", "list", "flag", "missing"}) EXPECT_EQ(stringOrEmpty(doc, key), QString()) << key;
  EXPECT_EQ(stringOrEmpty(json("[\" x \"]"), "0"), QString());
  EXPECT_EQ(stringOrEmpty(Json(" x ")), QStringLiteral("x"));
}

TEST(JsonHelpersTest, DeepEqualityIgnoresKeyOrderAndComparesNumbersByValue) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {R"({"a": 1, "b": [1, 2]})", R"({"b": [1, 2], "a": 1})", true},
      {R"({"a": 1})", R"({"a": 1.0})", true},
      {R"({"a": null})", R"({"b": null})", false},
      {R"({"a": null})", R"({})", false},
      {R"([1, 2])", R"([2, 1])", false},
      {R"([1, 2])", R"([1, 2, 3])", false},
      {R"({"a": {"x": [true, "t"]}})", R"({"a": {"x": [true, "t"]}})", true},
      {R"({"a": {"x": 1}})", R"({"a": {"x": 1, "y": 2}})", false},
      {R"(true)", R"(1)", false},
      {R"("1")", R"(1)", false},
      {R"(-1)", R"(18446744073709551615)", false},
      {R"(9007199254740993)", R"(9007199254740992)", false},  // integers compare exactly
      {R"(0.5)", R"(0.5)", true},
      {R"(null)", R"(null)", true},
      {R"({})", R"([])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonDeepEquals(json(c.a), json(c.b)), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(jsonDeepEquals(json(c.b), json(c.a)), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(JsonHelpersTest, ParsingIsStrictAndKeepsKeyOrderAndIntegers) {
  EXPECT_THROW(parseJson(QByteArray("{\"a\": \"\xc0\xaf\"}")), FormatError);
  EXPECT_THROW(parseJson(QByteArray("{\"a\": 1,}")), FormatError);
  EXPECT_THROW(parseJson(QByteArray("")), FormatError);
  const Json doc = json(R"({"z": 1, "a": 1.0, "m": "\u00e9"})");
  EXPECT_EQ(toJsonBytes(doc), QByteArray(R"({"z":1,"a":1.0,"m":"é"})"));
  EXPECT_THROW(utf8Of(QString(QChar(0xD800))), FormatError);
}

// levels nested containers, innermost empty; kinds cycles through "[" and "{" from the outside in.
QByteArray nested(int levels, const QByteArray& kinds) {
  QByteArray open;
  QByteArray close;
  for (int level = 0; level < levels; ++level) {
    const bool array = kinds[level % kinds.size()] == '[';
    if (level + 1 < levels) {
      open += array ? "[" : "{\"k\":";
    } else {
      open += array ? "[]" : "{}";
      continue;
    }
    close += array ? ']' : '}';
  }
  std::reverse(close.begin(), close.end());
  return open + close;
}

TEST(JsonHelpersTest, NestingIsBoundedWhileParsing) {
  for (const QByteArray& kinds : {QByteArray("["), QByteArray("{"), QByteArray("[{")}) {
    SCOPED_TRACE(kinds.toStdString());
    const QByteArray atLimit = nested(kJsonNestingLimit, kinds);
    const Json value = parseJson(atLimit);
    EXPECT_EQ(toJsonBytes(value), atLimit);
    EXPECT_TRUE(jsonDeepEquals(Json(value), value));
    try {
      parseJson(nested(kJsonNestingLimit + 1, kinds));
      ADD_FAILURE() << "one level past the limit accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text(), "Invalid JSON");
    }
    // A server reply of a few hundred kilobytes nested all the way down.
    EXPECT_THROW(parseJson(nested(100000, kinds)), FormatError);
  }
  // Depth is nesting, not the number of containers: siblings at the limit pass.
  const QByteArray deep = nested(kJsonNestingLimit - 1, "[");
  EXPECT_NO_THROW(parseJson("[" + deep + "," + deep + "," + deep + "]"));
  EXPECT_THROW(parseJson("[1,[" + deep + "]]"), FormatError);
  // Scalars and texts full of brackets are not nesting.
  EXPECT_NO_THROW(parseJson("\"" + QByteArray(1000, '[') + "\""));
}

}  // namespace
}  // namespace zota
