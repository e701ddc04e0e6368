// The kit's switch: clicks and Space toggle it and tell the new value, a disabled switch stays, the checked
// state reaches accessibility, and the track follows the theme.
#include "app/ui/kit/zota_switch.h"

#include "app/ui/kit/zota_button.h"
#include "app/ui/theme/app_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(ZotaSwitchTest, ClickAndSpaceToggleAndAccessibilityReadsTheState) {
  QWidget window;
  auto* toggle = new ZotaSwitch(false, &window);
  toggle->setAccessibleName(QStringLiteral("多端同步"));
  window.show();
  QSignalSpy toggled(toggle, &ZotaSwitch::toggled);

  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(toggle->isChecked());
  toggle->setFocus();
  QTest::keyClick(toggle, Qt::Key_Space);
  EXPECT_FALSE(toggle->isChecked());
  ASSERT_EQ(toggled.size(), 2);
  EXPECT_EQ(toggled[0][0].toBool(), true);
  EXPECT_EQ(toggled[1][0].toBool(), false);

  toggle->setChecked(true);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
  ASSERT_NE(accessible, nullptr);
  EXPECT_TRUE(accessible->state().checkable);
  EXPECT_TRUE(accessible->state().checked);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("多端同步"));
  // Set from outside, the thumb stands at once (no slide to wait for).
  EXPECT_EQ(toggle->thumbPosition(), 1.0);

  toggle->setEnabled(false);
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_EQ(toggled.size(), 3);  // only the setChecked above
}

TEST(ZotaSwitchTest, TrackTakesThePrimaryColourWhenOnInBothThemes) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    QWidget window;
    auto* toggle = new ZotaSwitch(true, &window);
    toggle->resize(toggle->sizeHint());
    window.show();
    const AppThemeTokens tokens = appThemeTokensOf(toggle);
    const QImage on = toggle->grab().toImage();
    // Between the thumb and the track's left end: the track itself.
    EXPECT_EQ(on.pixelColor(8, toggle->height() / 2).rgb(), tokens.primary.rgb());
    toggle->setChecked(false);
    const QImage off = toggle->grab().toImage();
    EXPECT_EQ(off.pixelColor(toggle->width() - 8, toggle->height() / 2).rgb(), tokens.surfaceMuted.rgb());
  }
  applyApplicationTheme(lightThemeData());
}

TEST(ZotaButtonTest, LabelIsTranslatedAndFollowsNewSources) {
  ZotaButton button(ZotaButtonStyle::filled, QStringLiteral("获取验证码"));
  EXPECT_EQ(button.text(), QStringLiteral("获取验证码"));
  button.setLabel(QStringLiteral("37s"));
  EXPECT_EQ(button.text(), QStringLiteral("37s"));
  int presses = 0;
  button.setOnPressed([&] { ++presses; });
  button.click();
  EXPECT_EQ(presses, 1);
  button.setEnabled(false);
  button.click();
  EXPECT_EQ(presses, 1);
}

}  // namespace
}  // namespace zota
