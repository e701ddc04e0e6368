#include "app/mail/radar/mail_radar_analysis.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

QString analysisText(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(MailRadarAnalysisTest, ActionLinesInThreeLanguages) {
  const Json required{{"obligation", "required"}, {"action", "提交报告"}, {"applies_to", ""}, {"deadline_text", "9月30日"}};
  const Json conditional{{"obligation", "conditional_required"}, {"action", "补交材料"}, {"applies_to", "缓考学生"},
                         {"condition", "如有缺考"}, {"deadline_text", "10月8日"}};
  const Json unknown{{"obligation", "mandatory"}, {"action", "看通知"}};
  const Json bare{{"action", "看通知"}, {"condition", nullptr}};
  const struct {
    const Json& entry;
    const char* language;
    const char* line;
  } cases[] = {
      {required, "zh-Hans", "必须处理 · 提交报告 · 9月30日"},
      {required, "zh-Hant", "必須處理 · 提交报告 · 9月30日"},
      {required, "en", "Required · 提交报告 · 9月30日"},
      {required, "fr", "必须处理 · 提交报告 · 9月30日"},
      {conditional, "zh-Hans", "条件必办 · 补交材料 · 缓考学生 · 如有缺考 · 10月8日"},
      {conditional, "en", "Required if applicable · 补交材料 · 缓考学生 · 如有缺考 · 10月8日"},
      {Json{{"obligation", "optional"}, {"action", "a"}}, "zh-Hant", "自願參與 · a"},
      {Json{{"obligation", "informational"}, {"action", "a"}}, "en", "For information · a"},
      {unknown, "zh-Hans", "待确认 · 看通知"},
      {unknown, "zh-Hant", "待確認 · 看通知"},
      {bare, "en", "Uncertain · 看通知"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatRadarActionItem(c.entry, QString::fromLatin1(c.language)), analysisText(c.line)) << c.line;
  }
}

TEST(MailRadarAnalysisTest, ActionTextFromItemsOrActions) {
  const Json items{{"action_items", Json::array({{{"obligation", "required"}, {"action", "A"}},
                                                 {{"obligation", "optional"}, {"action", "B"}}})},
                   {"actions", Json::array({"ignored"})}};
  EXPECT_EQ(radarActionText(items, u"zh-Hans"), analysisText("必须处理 · A\n自愿参与 · B"));
  EXPECT_EQ(radarActionText(Json{{"action_items", Json::array()}}, u"en"), "");
  EXPECT_EQ(radarActionText(Json{{"action_items", nullptr}, {"actions", Json::array({"去教务处", "交表"})}}, u"en"),
            analysisText("去教务处\n交表"));

  const Json invalid[] = {
      Json::object(),
      Json{{"actions", "交表"}},
      Json{{"actions", Json::array({1})}},
      Json{{"action_items", Json::array({"not an entry"})}},
  };
  for (const Json& result : invalid) {
    EXPECT_THROW(radarActionText(result, u"zh-Hans"), RadarAnalysisTypeError) << result.dump();
  }
}

}  // namespace
}  // namespace zota
