#include "app/mail/screens/compose/compose_toolbar_values.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

QStringList labelsOf(const QList<FontFamilyOption>& options) {
  QStringList labels;
  for (const FontFamilyOption& option : options) labels << option.label;
  return labels;
}

TEST(ComposeToolbarValuesTest, FontSizeLabels) {
  const struct {
    std::optional<QString> size;
    const char* shown;
  } cases[] = {
      {QStringLiteral("16px"), "12"},   {QStringLiteral("12pt"), "12"},   {QStringLiteral("13.5px"), "10.1"},
      {QStringLiteral("16"), "12"},     {QStringLiteral("0"), "11"},      {QStringLiteral("-1"), "11"},
      {QStringLiteral("abc"), "11"},    {std::nullopt, "11"},             {QStringLiteral("  "), "11"},
      {QStringLiteral(" 16PX "), "12"}, {QStringLiteral("14.6667px"), "11"}, {QStringLiteral("14.666666px"), "11"},
      {QStringLiteral("10.5pt"), "10.5"}, {QStringLiteral("12em"), "11"},  {QStringLiteral("1e3px"), "11"},
      {QStringLiteral(".5px"), "11"},   {QStringLiteral("0.0px"), "11"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(fontSizeLabel(row.size), QString::fromLatin1(row.shown)) << row.size.value_or(QStringLiteral("<absent>")).toStdString();
  }
}

TEST(ComposeToolbarValuesTest, FontFamilyLabels) {
  const struct {
    std::optional<QString> family;
    QString shown;
  } cases[] = {
      {std::nullopt, QStringLiteral("默认字体")},
      {QString(), QStringLiteral("默认字体")},
      {QStringLiteral("system-ui"), QStringLiteral("默认字体")},
      {QStringLiteral("PingFang SC, sans-serif"), QStringLiteral("苹方")},
      {QStringLiteral("Songti SC, serif"), QStringLiteral("宋体")},
      {QStringLiteral("Kaiti SC, serif"), QStringLiteral("楷体")},
      {QStringLiteral("\"Helvetica Neue\", Arial, sans-serif"), QStringLiteral("Helvetica Neue")},
      {QStringLiteral("\"Times New Roman\", serif"), QStringLiteral("Times New Roman")},
      {QStringLiteral("  Georgia  "), QStringLiteral("Georgia")},
  };
  for (const auto& row : cases) EXPECT_EQ(fontFamilyLabel(row.family), row.shown) << row.shown.toStdString();
}

TEST(ComposeToolbarValuesTest, FontSearchAndCurrentFont) {
  EXPECT_EQ(labelsOf(fontFamiliesMatching(QStringLiteral("songti"))), QStringList{QStringLiteral("宋体")});
  EXPECT_EQ(labelsOf(fontFamiliesMatching(QStringLiteral(" SERIF "))),
            QStringList({QStringLiteral("苹方"), QStringLiteral("宋体"), QStringLiteral("楷体"),
                         QStringLiteral("Helvetica Neue"), QStringLiteral("Arial"), QStringLiteral("Times New Roman")}));
  EXPECT_EQ(labelsOf(fontFamiliesMatching(QStringLiteral("arial"))),
            QStringList({QStringLiteral("Helvetica Neue"), QStringLiteral("Arial")}));
  EXPECT_EQ(fontFamiliesMatching(QStringLiteral("  ")).size(), 7);
  EXPECT_EQ(labelsOf(fontFamiliesMatching(QStringLiteral("楷"))), QStringList{QStringLiteral("楷体")});
  EXPECT_TRUE(fontFamiliesMatching(QStringLiteral("comic")).isEmpty());

  const FontFamilyOption& standard = composeFontFamilies().at(0);
  const FontFamilyOption& songti = composeFontFamilies().at(2);
  EXPECT_TRUE(isCurrentFontFamily(standard, std::nullopt));
  EXPECT_TRUE(isCurrentFontFamily(standard, QString()));
  EXPECT_TRUE(isCurrentFontFamily(standard, QStringLiteral("system-ui")));
  EXPECT_FALSE(isCurrentFontFamily(standard, QStringLiteral("Songti SC, serif")));
  EXPECT_TRUE(isCurrentFontFamily(songti, QStringLiteral("Songti SC, serif")));
  EXPECT_FALSE(isCurrentFontFamily(songti, QStringLiteral("Songti SC")));
}

TEST(ComposeToolbarValuesTest, ColorInputAndSizes) {
  const struct {
    const char* text;
    bool applies;
  } cases[] = {{"#3187F4", true}, {"#abcdef", true}, {" #ABCDEF ", true}, {"abcdef", false}, {"#abcde", false},
               {"#abcdefa", false}, {"#ghijkl", false}, {"", false}, {"#31 87F", false}};
  for (const auto& row : cases) EXPECT_EQ(isHexColorInput(QString::fromLatin1(row.text)), row.applies) << row.text;
  for (const QString& swatch : composeColorSwatches()) {
    EXPECT_EQ(swatch, swatch.toUpper());
    EXPECT_TRUE(isHexColorInput(swatch));
  }
  EXPECT_DOUBLE_EQ(fontSizeCommandValue(12), 16.0);
  EXPECT_DOUBLE_EQ(fontSizeCommandValue(11), 44.0 / 3.0);
  EXPECT_NE(fontSizeCommandValue(11), 14.67);
  EXPECT_EQ(compactMoreMenuMaximumHeight(900), 560);
  EXPECT_EQ(compactMoreMenuMaximumHeight(400), 336);
  EXPECT_EQ(compactMoreMenuMaximumHeight(400, 40), 296);
  EXPECT_EQ(compactMoreMenuMaximumHeight(90), 48);
}

}  // namespace
}  // namespace zota
