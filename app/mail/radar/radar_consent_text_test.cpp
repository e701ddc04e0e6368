#include "app/mail/radar/radar_consent_text.h"

#include "app/ui/text/app_text.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(RadarConsentTextTest, OnlyAPolicyWithBothPositiveDayCountsGivesAText) {
  struct Case {
    const char* policy;
    bool text;
  };
  for (const Case& c : {Case{R"({"source_days": 30, "retention_days": 30})", true},
                        Case{R"({"source_days": 30})", false},
                        Case{R"({"source_days": "30", "retention_days": 30})", false},
                        Case{R"({"source_days": 30, "retention_days": 0})", false},
                        Case{R"({"source_days": -7, "retention_days": 30})", false},
                        Case{R"({"source_days": 30.5, "retention_days": 30})", false},
                        Case{R"([])", false}}) {
    EXPECT_EQ(mailRadarConsentParagraphs(Json::parse(c.policy)).has_value(), c.text) << c.policy;
  }
  const QStringList paragraphs = *mailRadarConsentParagraphs(Json::parse(R"({"source_days": 14, "retention_days": 90})"));
  ASSERT_EQ(paragraphs.size(), 3);
  EXPECT_TRUE(paragraphs[0].startsWith(QStringLiteral("开启后，后台将收集近14天收件箱中的邮件正文及可提取附件文字，保存90天；")));
  EXPECT_TRUE(paragraphs[0].endsWith(QStringLiteral("后台管理员可查看已上传正文。")));
  EXPECT_TRUE(paragraphs[1].startsWith(QStringLiteral("后台分类服务")));
}

TEST(RadarConsentTextTest, EveryParagraphHasItsEnglishText) {
  const AppText english(AppLocale{"en", "", ""});
  const std::optional<QStringList> paragraphs = mailRadarConsentParagraphs(Json::parse(R"({"source_days": 14, "retention_days": 90})"));
  ASSERT_TRUE(paragraphs.has_value());
  for (const QString& paragraph : *paragraphs) {
    const QString shown = translateAppText(english, paragraph);
    EXPECT_NE(shown, paragraph) << paragraph.toStdString();
  }
}

}  // namespace
}  // namespace zota
