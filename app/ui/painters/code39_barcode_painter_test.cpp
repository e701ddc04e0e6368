#include "app/ui/painters/code39_barcode_painter.h"

#include <QImage>
#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>

namespace zota {
namespace {

// Paints the text at `pixelsPerModule` and reads every module back from the middle row.
QString renderedModules(const QString& text, int pixelsPerModule, int totalModules) {
  QImage image(totalModules * pixelsPerModule, 12, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    Code39BarcodePainter(text).paint(painter, image.size());
  }
  QString modules;
  for (int module = 0; module < totalModules; ++module) {
    // Every pixel of a module must agree, or the module width is wrong.
    const QRgb first = image.pixel(module * pixelsPerModule, 6);
    for (int pixel = 1; pixel < pixelsPerModule; ++pixel) {
      EXPECT_EQ(image.pixel(module * pixelsPerModule + pixel, 6), first) << "module " << module;
    }
    EXPECT_EQ(image.pixel(module * pixelsPerModule, 0), image.pixel(module * pixelsPerModule, 11));
    modules += qGray(first) < 128 ? u'1' : u'0';
  }
  return modules;
}

TEST(Code39BarcodePainterTest, U01IsEightyFourModulesWithStandardPatterns) {
  // Published Code 39 module strings: * 100101101101, U 110010101011, 0 101001101101, 1 110100101011.
  const QString quiet(10, u'0');
  const QString expected = quiet + "100101101101" + "0" + "110010101011" + "0" + "101001101101" + "0" +
                           "110100101011" + "0" + "100101101101" + quiet;
  ASSERT_EQ(expected.size(), 84);
  EXPECT_EQ(Code39BarcodePainter::totalModules("U01"), 84);
  EXPECT_EQ(renderedModules("U01", 3, 84), expected);
  // The module width follows the size: the same code at 2 px a module.
  EXPECT_EQ(renderedModules("U01", 2, 84), expected);
}

TEST(Code39BarcodePainterTest, EveryCharacterIsTwelveModulesWithThreeWideElements) {
  const QString alphabet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%");
  ASSERT_EQ(alphabet.size(), 43);
  for (QChar character : alphabet) {
    const std::optional<QString> modules = Code39BarcodePainter::modules(QString(character));
    ASSERT_TRUE(modules) << int(character.unicode());
    // "*" + character + "*" and two gaps.
    ASSERT_EQ(modules->size(), 38) << int(character.unicode());
    const QString symbol = modules->mid(13, 12);
    EXPECT_EQ(symbol.front(), u'1');
    EXPECT_EQ(symbol.back(), u'1');
    EXPECT_EQ(modules->at(12), u'0');
    EXPECT_EQ(modules->at(25), u'0');
  }
  // No two characters share a pattern.
  QSet<QString> patterns;
  for (QChar character : alphabet) patterns.insert(Code39BarcodePainter::modules(QString(character))->mid(13, 12));
  EXPECT_EQ(patterns.size(), 43);
}

TEST(Code39BarcodePainterTest, TextsThatCannotBeEncodedDrawNothing) {
  struct Case {
    const char* text;
    int modules;
  } cases[] = {{"", 20 + 12 + 1 + 12}, {"u01", 0}, {"U*1", 20 + 5 * 12 + 4}, {"学号", 0}, {"A_B", 0}};
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(Code39BarcodePainter::totalModules(text), c.modules) << c.text;
    if (c.modules == 0) {
      QImage image(120, 10, QImage::Format_ARGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      Code39BarcodePainter(text).paint(painter, image.size());
      painter.end();
      QImage blank(120, 10, QImage::Format_ARGB32);
      blank.fill(Qt::white);
      EXPECT_EQ(image, blank) << c.text;
    }
  }
  // An empty text is the start and the stop symbol only.
  EXPECT_EQ(*Code39BarcodePainter::modules(""), "100101101101" "0" "100101101101");
}

TEST(Code39BarcodePainterTest, RepaintsOnlyForANewText) {
  EXPECT_FALSE(Code39BarcodePainter("U01").shouldRepaint(Code39BarcodePainter("U01")));
  EXPECT_TRUE(Code39BarcodePainter("U02").shouldRepaint(Code39BarcodePainter("U01")));
}

}  // namespace
}  // namespace zota
