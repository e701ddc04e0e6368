/*
 * Pins the order, text forms and wire names of the enumerations, together with the texts for
 * mail-source error codes. The expected values are written out by hand rather than derived from
 * the tables, so an accidental rename or reorder fails here. Reading back is tested with near
 * misses as well as with correct names.
 */
#include "app/ui/text/app_enumerations.h"

#include "app/ui/text/app_text.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace zota {
namespace {

// Collects the "Type.value" forms in the order allEnumValues yields them, so one list comparison
// checks names, order and count together.
template <typename E>
QStringList textForms() {
  QStringList forms;
  for (E value : allEnumValues<E>()) forms << enumTextForm(value);
  return forms;
}

TEST(AppEnumerationsTest, OrderAndTextForms) {
  EXPECT_EQ(textForms<AppTab>(), (QStringList{"AppTab.home", "AppTab.mail", "AppTab.lernio", "AppTab.schedule", "AppTab.user"}));
  EXPECT_EQ(textForms<AppLanguageMode>(),
            (QStringList{"AppLanguageMode.system", "AppLanguageMode.chinese", "AppLanguageMode.traditionalChinese",
                         "AppLanguageMode.english"}));
  // Not the order of the adaptive modal's own description: bottom sheet first.
  EXPECT_EQ(textForms<ZotaAdaptiveModalPresentation>(),
            (QStringList{"ZotaAdaptiveModalPresentation.bottomSheet", "ZotaAdaptiveModalPresentation.dialog"}));
  EXPECT_EQ(textForms<AppSessionScope>(), QStringList{"AppSessionScope.app"});
  // A spot check: index 1 is the second phase, so this fails if a value is inserted before it. The
  // size and last-value checks below are partial in the same way.
  EXPECT_EQ(textForms<HomeCoursePhase>().at(1), QStringLiteral("HomeCoursePhase.within30Minutes"));
  EXPECT_EQ(textForms<HomeDeadlinePhase>().size(), 5);
  EXPECT_EQ(textForms<ZotaRevealSearchMode>(),
            (QStringList{"ZotaRevealSearchMode.pageCentered", "ZotaRevealSearchMode.local"}));
  EXPECT_EQ(textForms<ZotaStatusKind>().last(), QStringLiteral("ZotaStatusKind.neutral"));
  EXPECT_EQ(textForms<ZotaToastKind>().size(), 4);
  EXPECT_EQ(textForms<ZotaWindowClass>(),
            (QStringList{"ZotaWindowClass.compact", "ZotaWindowClass.medium", "ZotaWindowClass.expanded"}));
}

TEST(AppEnumerationsTest, NamesReadBackExactly) {
  EXPECT_EQ(enumFromValueName<AppLanguageMode>(u"traditionalChinese"), AppLanguageMode::traditionalChinese);
  // One capital letter is enough to miss; the next line shows that a trailing space is not trimmed
  // either.
  EXPECT_EQ(enumFromValueName<AppLanguageMode>(u"TraditionalChinese"), std::nullopt);
  EXPECT_EQ(enumFromValueName<AppLanguageMode>(u"english "), std::nullopt);
  EXPECT_EQ(enumFromValueName<AppTab>(u"user"), AppTab::user);
  // An empty name gives no value rather than the first enumerator.
  EXPECT_EQ(enumFromValueName<AppTab>(u""), std::nullopt);
}

TEST(AppEnumerationsTest, HomeServiceCardWireNames) {
  // These strings are the stored form, so changing one here means that data already written under
  // the old name no longer reads back.
  const QStringList expected = {"campus_directory",  "portal",      "lernio",    "campus_landmarks", "campus_navigation",
                                "official_map",      "mis",         "public_directory", "academic_calendar",
                                "grade_report",      "leave_application", "check_in", "ecard", "pelkan"};
  QStringList wire;
  for (HomeServiceCard card : allEnumValues<HomeServiceCard>()) {
    wire << homeServiceCardWireName(card);
    // The round trip also catches duplicate names: the reverse lookup returns the first match, so
    // the later card of such a pair would come back as the earlier one.
    EXPECT_EQ(homeServiceCardFromWireName(homeServiceCardWireName(card)), card);
  }
  EXPECT_EQ(wire, expected);
  EXPECT_EQ(enumTextForm(HomeServiceCard::campusDirectory), QStringLiteral("HomeServiceCard.campusDirectory"));
  // The enumerator's own name is not accepted as a wire name; the two forms differ in
  // "campusDirectory" and "campus_directory".
  EXPECT_EQ(homeServiceCardFromWireName(u"campusDirectory"), std::nullopt);
}

TEST(AppEnumerationsTest, MailSourceErrorTextsCompareTheCodeExactly) {
  // Some codes share a text on purpose of the table, such as "disabled" and
  // "mail_source_disabled". The last four rows take the fallback: an unknown code, a capital
  // letter, a trailing space and an empty code, which leaves the brackets empty.
  const struct {
    QString code;
    QString text;
  } cases[] = {
      {"mail_source_consent_required", "请重新选择邮件雷达范围并确认数据使用说明。"},
      {"mail_source_device_approval_required", "邮件信息源等待管理员确认此设备。"},
      {"provider_not_configured", "邮件信息源等待配置分析服务。"},
      {"classifier_not_configured", "邮件信息源等待配置分析服务。"},
      {"disabled", "邮件信息源暂未启用。"},
      {"mail_source_disabled", "邮件信息源暂未启用。"},
      {"invalid_request", "有邮件材料校验未通过，其他邮件继续处理。"},
      {"platform_budget_exceeded", "邮件采集等待平台预算恢复，已分析结果仍可领取。"},
      {"analysis_schema_invalid", "邮件分析结果待后台核验。"},
      {"analysis_evidence_invalid", "邮件分析结果待后台核验。"},
      {"quota_exceeded", "本次领取所需额度不足。"},
      {"rate_limited", "邮件信息源暂时无法处理（rate_limited）。"},
      {"Disabled", "邮件信息源暂时无法处理（Disabled）。"},
      {"disabled ", "邮件信息源暂时无法处理（disabled ）。"},
      {"", "邮件信息源暂时无法处理（）。"},
  };
  // Streams the code into the message, since the loop would otherwise not show which row failed.
  for (const auto& c : cases) EXPECT_EQ(mailSourceErrorText(c.code), c.text) << c.code.toStdString();
  // The fallback text has a variable part, so translation must recognise the sentence around the
  // code and carry "rate_limited" over unchanged.
  EXPECT_EQ(translateAppText(AppText(AppLocale{"en", {}, {}}), mailSourceErrorText("rate_limited")),
            QStringLiteral("The mail source cannot process this right now (rate_limited)."));
}

}  // namespace
}  // namespace zota
