#include "app/ui/icons/lucide_icons.h"

#include <QFontMetrics>
#include <QImage>
#include <gtest/gtest.h>

namespace zota {
namespace {

int inkPixels(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
  }
  return count;
}

TEST(LucideIconsTest, CodePointsOfTheShellResolveToTheirIcons) {
  const auto houseName = lucideIconName(0xE0F5);  // "home" and "house" are one icon
  ASSERT_TRUE(houseName);
  EXPECT_EQ(lucideCodePoint(*houseName), 0xE0F5u);
  EXPECT_EQ(lucideCodePoint(QStringLiteral("home")), 0xE0F5u);
  EXPECT_EQ(lucideCodePoint(QStringLiteral("mail")), 0xE10Fu);
  EXPECT_EQ(lucideCodePoint(QStringLiteral("graduation-cap")), 0xE234u);
  EXPECT_EQ(lucideCodePoint(QStringLiteral("calendar-days")), 0xE2B9u);
  EXPECT_TRUE(hasLucideGlyph(0xE468));
  EXPECT_FALSE(hasLucideGlyph(0x41));
  EXPECT_EQ(lucideWeightForFamily(QStringLiteral("Lucide300")), LucideWeight::w300);
  EXPECT_EQ(lucideWeightForFamily(QStringLiteral("Lucide500")), LucideWeight::w500);
  EXPECT_FALSE(lucideWeightForFamily(QStringLiteral("Noto Sans")));
}

TEST(LucideIconsTest, TheFontIsRegisteredAndHasTheGlyphs) {
  ASSERT_FALSE(lucideFontFamily().isEmpty());
  const QFontMetrics metrics(lucideFont(24));
  EXPECT_TRUE(metrics.inFontUcs4(0xE0F5));
  EXPECT_TRUE(metrics.inFontUcs4(0xE10F));
}

TEST(LucideIconsTest, TheHeavierWeightDrawsMoreInk) {
  const QPixmap light = lucideIconPixmap(0xE10F, 48, Qt::black, LucideWeight::w300);
  const QPixmap regular = lucideIconPixmap(0xE10F, 48, Qt::black, LucideWeight::regular);
  const QPixmap heavy = lucideIconPixmap(0xE10F, 48, Qt::black, LucideWeight::w500);
  EXPECT_GT(inkPixels(light), 50);
  EXPECT_LT(inkPixels(light), inkPixels(regular));
  EXPECT_LT(inkPixels(regular), inkPixels(heavy));
  EXPECT_EQ(inkPixels(lucideIconPixmap(0x41, 48, Qt::black)), 0);
  EXPECT_FALSE(lucideIcon(0xE0F5, Qt::red).pixmap(QSize(20, 20)).isNull());
}

}  // namespace
}  // namespace zota
