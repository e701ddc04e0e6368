#include "app/assistant/service/assistant_json_fields.h"

#include "app/assistant/service/assistant_test_support.h"
#include "app/base/bounded_text.h"
#include "app/base/iso_time.h"

#include <gtest/gtest.h>

#include <functional>

namespace zota {
namespace {

Json object(const char* text) { return parseJson(QByteArray(text)); }

using assistant_test::refusal;

TEST(AssistantJsonFieldsTest, EachReaderRefusesWithItsOwnText) {
  using Reader = std::function<void(const Json&)>;
  const Reader requireText = [](const Json& j) { requireTextField(j, "v"); };
  const Reader optionalText = [](const Json& j) { optionalTextField(j, "v"); };
  const Reader objectList = [](const Json& j) { readObjectList(j, "v"); };
  const Reader stringList = [](const Json& j) { readStringList(j, "v"); };
  const Reader boolean = [](const Json& j) { readBool(j, "v"); };
  const Reader count = [](const Json& j) { readCount(j, "v"); };
  const Reader optionalCount = [](const Json& j) { readOptionalCount(j, "v"); };
  const Reader optionalId = [](const Json& j) { readOptionalId(j, "v"); };
  const Reader time = [](const Json& j) { readTime(j, "v"); };
  const Reader optionalTime = [](const Json& j) { readOptionalTime(j, "v"); };
  const Reader notification = [](const Json& j) { readNotificationTime(j, "v"); };
  const Reader bounded = [](const Json& j) { readBoundedInt(j, "v", 2000, 256, 4096); };
  const Reader stringSet = [](const Json& j) { readStringSet(j, "v"); };
  const Reader asObject = [](const Json& j) { asJsonObject(j.at("v")); };

  const char16_t* kMissingText = u"Kiwo服务响应缺少必要文本字段。";
  const char16_t* kBadText = u"Kiwo服务响应文本字段格式无效。";
  const char16_t* kBadList = u"Kiwo服务响应列表格式无效。";
  const char16_t* kBadObject = u"Kiwo服务响应格式无效。";
  const char16_t* kBadStrings = u"Kiwo字符串列表格式无效。";
  const char16_t* kDuplicates = u"Kiwo字符串列表包含重复项。";
  const char16_t* kBadBool = u"Kiwo服务响应布尔字段格式无效。";
  const char16_t* kBadNumber = u"Kiwo服务响应数字字段格式无效。";
  const char16_t* kBadTime = u"Kiwo服务响应时间字段格式无效。";
  const char16_t* kNoZone = u"Kiwo服务响应时间字段缺少时区。";
  const char16_t* kBadCapability = u"Kiwo服务能力数字字段格式无效。";
  const char16_t* kBadCapabilityList = u"Kiwo服务能力列表格式无效。";

  const struct {
    const char* name;
    const Reader* reader;
    const char* json;
    const char16_t* error;  // nullptr: accepted
  } cases[] = {
      {"text", &requireText, R"({"v": " a "})", nullptr},
      {"text", &requireText, R"({"v": "   "})", kMissingText},
      {"text", &requireText, R"({})", kMissingText},
      {"text", &requireText, R"({"v": null})", kMissingText},
      {"text", &requireText, R"({"v": 1})", kMissingText},
      {"optional text", &optionalText, R"({})", nullptr},
      {"optional text", &optionalText, R"({"v": null})", nullptr},
      {"optional text", &optionalText, R"({"v": 1})", kBadText},
      {"optional text", &optionalText, R"({"v": ["a"]})", kBadText},
      {"object", &asObject, R"({"v": {}})", nullptr},
      {"object", &asObject, R"({"v": []})", kBadObject},
      {"object list", &objectList, R"({"v": [{}, {}]})", nullptr},
      {"object list", &objectList, R"({"v": {}})", kBadList},
      {"object list", &objectList, R"({})", kBadList},
      {"object list", &objectList, R"({"v": [{}, 1]})", kBadObject},
      {"string list", &stringList, R"({"v": ["a", " b "]})", nullptr},
      {"string list", &stringList, R"({"v": ["a", " "]})", kBadStrings},
      {"string list", &stringList, R"({"v": ["a", 1]})", kBadStrings},
      {"string list", &stringList, R"({"v": "a"})", kBadStrings},
      {"string list", &stringList, R"({"v": ["a", " a"]})", kDuplicates},
      {"bool", &boolean, R"({"v": false})", nullptr},
      {"bool", &boolean, R"({"v": "true"})", kBadBool},
      {"bool", &boolean, R"({"v": 1})", kBadBool},
      {"bool", &boolean, R"({})", kBadBool},
      {"count", &count, R"({"v": 0})", nullptr},
      {"count", &count, R"({"v": -1})", kBadNumber},
      {"count", &count, R"({"v": 1.0})", kBadNumber},
      {"count", &count, R"({"v": "1"})", kBadNumber},
      {"count", &count, R"({"v": 18446744073709551615})", kBadNumber},
      {"count", &count, R"({})", kBadNumber},
      {"optional count", &optionalCount, R"({})", nullptr},
      {"optional count", &optionalCount, R"({"v": 0})", nullptr},
      {"optional count", &optionalCount, R"({"v": 2.5})", kBadNumber},
      {"optional id", &optionalId, R"({"v": 1})", nullptr},
      {"optional id", &optionalId, R"({"v": 0})", kBadNumber},
      {"optional id", &optionalId, R"({"v": 3.0})", kBadNumber},
      {"time", &time, R"({"v": "2024-03-01T08:30:00Z"})", nullptr},
      {"time", &time, R"({"v": "2024-03-01T08:30:00"})", nullptr},
      {"time", &time, R"({"v": "2024-03-01"})", kBadTime},
      {"time", &time, R"({"v": ""})", kBadTime},
      {"time", &time, R"({"v": 1709281800})", kBadTime},
      {"time", &time, R"({})", kBadTime},
      {"optional time", &optionalTime, R"({"v": ""})", nullptr},
      {"optional time", &optionalTime, R"({})", nullptr},
      {"optional time", &optionalTime, R"({"v": "soon"})", kBadTime},
      {"notification time", &notification, R"({"v": "2024-03-01T16:30:00+08:00"})", nullptr},
      {"notification time", &notification, R"({"v": ""})", nullptr},
      {"notification time", &notification, R"({"v": "2024-03-01T08:30:00"})", kNoZone},
      {"notification time", &notification, R"({"v": "2024-03-01T08:30:00Z\n"})", kNoZone},
      {"notification time", &notification, R"({"v": 5})", kNoZone},
      {"notification time", &notification, R"({"v": "2024-02-30T08:30:00Z"})", kBadTime},
      {"bounded", &bounded, R"({})", nullptr},
      {"bounded", &bounded, R"({"v": 4096})", nullptr},
      {"bounded", &bounded, R"({"v": 4097})", kBadCapability},
      {"bounded", &bounded, R"({"v": 255})", kBadCapability},
      {"bounded", &bounded, R"({"v": 1000.0})", kBadCapability},
      {"string set", &stringSet, R"({"v": ["a", "a"]})", nullptr},
      {"string set", &stringSet, R"({"v": ["a", 2]})", kBadCapabilityList},
      {"string set", &stringSet, R"({})", kBadCapabilityList},
  };
  for (const auto& c : cases) {
    const Json json = object(c.json);
    const QString expected = c.error ? QString::fromUtf16(c.error) : QString();
    EXPECT_EQ(refusal([&] { (*c.reader)(json); }), expected) << c.name << " " << c.json;
  }
}

TEST(AssistantJsonFieldsTest, ReadersGiveTheValuesAsSent) {
  const Json json = object(R"({"t": " a b ", "l": [" x ", "y"], "c": 7, "n": "2024-03-01T16:30:00.25+08:00"})");
  EXPECT_EQ(requireTextField(json, "t"), QStringLiteral(" a b "));
  EXPECT_EQ(optionalTextField(json, "missing"), QString());
  EXPECT_EQ(readStringList(json, "l"), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
  EXPECT_EQ(readCount(json, "c"), 7);
  EXPECT_EQ(readOptionalId(json, "missing"), std::nullopt);
  EXPECT_EQ(readBoundedInt(json, "missing", 480, 60, 540), 480);
  EXPECT_EQ(readNotificationTime(json, "n"), parseIsoInstant(u"2024-03-01T08:30:00.250Z"));
  EXPECT_EQ(readStringSet(object(R"({"s": ["a", "b", "a"]})"), "s"), (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(AssistantJsonFieldsTest, WritersNeverFailAndCutsKeepCharactersWhole) {
  QString lone = QStringLiteral("a");
  lone.append(QChar(0xD83D));
  EXPECT_EQ(jsonOf(lone).get<std::string>(), std::string("a\xEF\xBF\xBD"));
  const QString pair = QString::fromUtf8("x\xF0\x9F\x98\x80y");  // x, an emoji (two units), y
  EXPECT_EQ(truncateText(pair, 2), QStringLiteral("x"));
  EXPECT_EQ(truncateText(pair, 3), QString::fromUtf8("x\xF0\x9F\x98\x80"));
  EXPECT_EQ(truncateText(pair, 10), pair);
}

}  // namespace
}  // namespace zota
