#include "app/ui/icons/lucide_icons.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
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

// The colour most opaque pixels carry, with the highest alpha drawn.
std::pair<QRgb, int> inkColour(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  QRgb strongest = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > qAlpha(strongest)) strongest = image.pixel(x, y);
    }
  }
  return {qRgb(qRed(strongest), qGreen(strongest), qBlue(strongest)), qAlpha(strongest)};
}

TEST(LucideIconsTest, AGlyphDrawnAgainTakesItsNewColourSizeAndWeight) {
  // One glyph after another in the order a theme switch asks for them: nothing drawn earlier may stand in.
  struct Row {
    QColor color;
    int size;
    LucideWeight weight;
    qreal ratio;
  };
  const Row rows[] = {
      {QColor(0x1f, 0x23, 0x28), 20, LucideWeight::regular, 1.0},
      {QColor(0xe6, 0xed, 0xf3), 20, LucideWeight::regular, 1.0},
      {QColor(0xe6, 0xed, 0xf3, 128), 20, LucideWeight::regular, 1.0},
      {QColor(0xe6, 0xed, 0xf3), 24, LucideWeight::regular, 1.0},
      {QColor(0xe6, 0xed, 0xf3), 24, LucideWeight::w500, 1.0},
      {QColor(0xe6, 0xed, 0xf3), 24, LucideWeight::w500, 2.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.color.name(QColor::HexArgb).toStdString() << " " << row.size << " px, weight "
                                    << int(row.weight) << ", ratio " << row.ratio);
    const QPixmap drawn = lucideIconPixmap(0xE10F, row.size, row.color, row.weight, row.ratio);
    EXPECT_EQ(drawn.size(), QSize(row.size, row.size) * row.ratio);
    const auto [rgb, alpha] = inkColour(drawn);
    EXPECT_NEAR(qRed(rgb), row.color.red(), 2);
    EXPECT_NEAR(qGreen(rgb), row.color.green(), 2);
    EXPECT_NEAR(qBlue(rgb), row.color.blue(), 2);
    EXPECT_NEAR(alpha, row.color.alpha(), 2);
    // The same glyph drawn scaled (from the SVG, never a kept raster) inks as much of the square.
    QPixmap scaled(QSize(row.size, row.size) * row.ratio);
    scaled.fill(Qt::transparent);
    {
      QPainter painter(&scaled);
      painter.scale(row.ratio * 2, row.ratio * 2);
      paintLucideIcon(painter, QRectF(0, 0, row.size / 2.0, row.size / 2.0), 0xE10F, row.color, row.weight);
    }
    EXPECT_NEAR(inkPixels(drawn), inkPixels(scaled), inkPixels(scaled) / 10);
  }
}

}  // namespace
}  // namespace zota
