// The settings side's enumerations: names, order and text forms, which stored values and peers rely on.
#include "app/base/update_rules.h"
#include "app/settings/account_record_store.h"
#include "app/settings/fixed_schedule_entry.h"
#include "app/settings/student_avatar.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace zota {
namespace {

template <typename E>
QString textForms() {
  QStringList forms;
  for (E value : allEnumValues<E>()) forms << enumTextForm(value);
  return forms.join(u' ');
}

TEST(SettingsEnumerationsTest, NamesOrderAndTextForms) {
  const struct {
    QString forms;
    QString expected;
  } cases[] = {
      {textForms<AccountSyncReadError>(),
       "AccountSyncReadError.authentication AccountSyncReadError.invalidRecord AccountSyncReadError.keyUnavailable "
       "AccountSyncReadError.unavailable"},
      {textForms<AppUpdatePlatform>(),
       "AppUpdatePlatform.android AppUpdatePlatform.ios AppUpdatePlatform.macos AppUpdatePlatform.windows "
       "AppUpdatePlatform.unsupported"},
      {textForms<UpdateTrigger>(),
       "UpdateTrigger.startup UpdateTrigger.resume UpdateTrigger.login UpdateTrigger.navigation "
       "UpdateTrigger.periodic UpdateTrigger.remoteEvent"},
      {textForms<StudentAvatarAccessory>(),
       "StudentAvatarAccessory.none StudentAvatarAccessory.crossbody StudentAvatarAccessory.headphones "
       "StudentAvatarAccessory.backpack StudentAvatarAccessory.scarf"},
      {textForms<StudentAvatarBody>(), "StudentAvatarBody.classic StudentAvatarBody.relaxed StudentAvatarBody.athletic"},
      {textForms<StudentAvatarBottom>(),
       "StudentAvatarBottom.greyJoggers StudentAvatarBottom.blackCargo StudentAvatarBottom.blueDenim"},
      {textForms<StudentAvatarHairColor>(),
       "StudentAvatarHairColor.ink StudentAvatarHairColor.espresso StudentAvatarHairColor.chestnut "
       "StudentAvatarHairColor.ash StudentAvatarHairColor.blueBlack"},
      {textForms<StudentAvatarHairStyle>(),
       "StudentAvatarHairStyle.crop StudentAvatarHairStyle.wave StudentAvatarHairStyle.shag StudentAvatarHairStyle.bob "
       "StudentAvatarHairStyle.bun"},
      {textForms<StudentAvatarMood>(),
       "StudentAvatarMood.calm StudentAvatarMood.happy StudentAvatarMood.focused StudentAvatarMood.thinking"},
      {textForms<StudentAvatarShoes>(), "StudentAvatarShoes.runners StudentAvatarShoes.highTops StudentAvatarShoes.sneakers"},
      {textForms<StudentAvatarSkinTone>(),
       "StudentAvatarSkinTone.porcelain StudentAvatarSkinTone.light StudentAvatarSkinTone.warm "
       "StudentAvatarSkinTone.tan StudentAvatarSkinTone.deep"},
      {textForms<StudentAvatarTop>(),
       "StudentAvatarTop.campusHoodie StudentAvatarTop.varsityJacket StudentAvatarTop.smartShirt "
       "StudentAvatarTop.winterCoat"},
      {textForms<TaCourseRepeatType>(), "TaCourseRepeatType.weekly TaCourseRepeatType.singleWeek"},
      {textForms<FixedScheduleKind>(), "FixedScheduleKind.schedule FixedScheduleKind.ta"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.forms, c.expected);
  // The error's own text names the value as the enumeration does.
  EXPECT_EQ(AccountSyncReadException(AccountSyncReadError::keyUnavailable).toString(),
            QStringLiteral("AccountSyncReadException(keyUnavailable)"));
}

}  // namespace
}  // namespace zota
