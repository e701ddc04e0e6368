#include "app/ui/text/app_enumerations.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace zota {
namespace {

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
  EXPECT_EQ(enumFromValueName<AppLanguageMode>(u"TraditionalChinese"), std::nullopt);
  EXPECT_EQ(enumFromValueName<AppLanguageMode>(u"english "), std::nullopt);
  EXPECT_EQ(enumFromValueName<AppTab>(u"user"), AppTab::user);
  EXPECT_EQ(enumFromValueName<AppTab>(u""), std::nullopt);
}

TEST(AppEnumerationsTest, HomeServiceCardWireNames) {
  const QStringList expected = {"campus_directory",  "portal",      "lernio",    "campus_landmarks", "campus_navigation",
                                "official_map",      "mis",         "public_directory", "academic_calendar",
                                "grade_report",      "leave_application", "check_in", "ecard", "pelkan"};
  QStringList wire;
  for (HomeServiceCard card : allEnumValues<HomeServiceCard>()) {
    wire << homeServiceCardWireName(card);
    EXPECT_EQ(homeServiceCardFromWireName(homeServiceCardWireName(card)), card);
  }
  EXPECT_EQ(wire, expected);
  EXPECT_EQ(enumTextForm(HomeServiceCard::campusDirectory), QStringLiteral("HomeServiceCard.campusDirectory"));
  EXPECT_EQ(homeServiceCardFromWireName(u"campusDirectory"), std::nullopt);
}

}  // namespace
}  // namespace zota
