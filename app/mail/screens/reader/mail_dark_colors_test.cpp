/*
 * Pins the dark recolouring from whole style sheets down to single tokens and the parsers beneath
 * them. Table tests run row by row under SCOPED_TRACE, so a failure names the input that caused
 * it. Exact strings are compared where the written text matters, and tolerances or luminance
 * bounds where a colour has passed through rounding.
 */
#include "app/mail/screens/reader/mail_dark_colors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zota {
namespace {

// Both strings are UTF-8. Where they are equal, the row proves that the rewrite leaves that sheet
// untouched.
struct ColorRewriteRow {
  const char* sheet;
  const char* expected;
};

// The property picks the treatment: `#333` as `color` turns into light text, while white as a
// background or border turns into the page colour. `outline`, `fill` and `border-left` are not
// rewritten, and a colour the parser refuses, such as `0.5turn`, stays as written.
TEST(MailDarkColorsTest, RewritesColourDeclarationsOfStyleSheets) {
  const ColorRewriteRow rows[] = {
      {"p{color:#333}", "p{color:#f2f3f5}"},
      {"p{background-color:#ffffff}", "p{background-color:#18191b}"},
      {"p { border: 1px solid #eee; }", "p { border: 1px solid #18191b; }"},
      {"p{border-top-color:WHITE}", "p{border-top-color:#18191b}"},
      {"p{color:var(--text, #000)}", "p{color:var(--text, #000)}"},
      {"p{background:url(red.png)}", "p{background:url(red.png)}"},
      {"p{background:url( \"a b red.png\" ) white}", "p{background:url( \"a b red.png\" ) #18191b}"},
      {"p{font-family:Red, \"White Sans\"}", "p{font-family:Red, \"White Sans\"}"},
      {"p{outline:1px solid #fff;fill:#fff;border-left:1px solid #fff}",
       "p{outline:1px solid #fff;fill:#fff;border-left:1px solid #fff}"},
      {"p{color:currentcolor;background:transparent;color:inherit}",
       "p{color:currentcolor;background:transparent;color:inherit}"},
      {"p{color:hsl(0.5turn, 50%, 50%)}", "p{color:hsl(0.5turn, 50%, 50%)}"},
      {"p{color:#333 !important}", "p{color:#f2f3f5 !important}"},
      {"/* p{color:#333} */ p{COLOR:#333}", "/* p{color:#333} */ p{COLOR:#f2f3f5}"},
      {"@media (max-width: 600px) { td { background: #fff } }", "@media (max-width: 600px) { td { background: #18191b } }"},
      {"@font-face{font-family:x} a{color:#333}", "@font-face{font-family:x} a{color:#f2f3f5}"},
      {"a[title=\"}{\"]{color:#333}", "a[title=\"}{\"]{color:#f2f3f5}"},
      {"<!-- a{color:#333} -->", "<!-- a{color:#f2f3f5} -->"},
      // A stray brace ends the rule where a browser ends it; what follows is read as the browser reads it.
      {"x{color:#333}}", "x{color:#f2f3f5}}"},
      {"x{color:#333;{background:#fff}", "x{color:#f2f3f5;{background:#fff}"},
      {"x{color:#333", "x{color:#f2f3f5"},
      {"x{color:\"#333", "x{color:\"#f2f3f5"},  // an unclosed string is no string to the token pattern
      {"查看原始样式 x{color:#333}", "查看原始样式 x{color:#f2f3f5}"},
      {"", ""},
  };
  for (const ColorRewriteRow& row : rows) {
    SCOPED_TRACE(row.sheet);
    EXPECT_EQ(rewriteStyleSheetColors(QString::fromUtf8(row.sheet)), QString::fromUtf8(row.expected));
  }
}

// HSL lightness, the mean of the largest and smallest channel. `#0f1f3d` gives (61 + 15) / 2 / 255
// = 0.149, which the 0.15 check below accepts.
double lightnessOf(const CssColor& color) {
  return (std::max({color.red, color.green, color.blue}) + std::min({color.red, color.green, color.blue})) / 2;
}

double luminanceOf(const CssColor& color) {
  auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
}

TEST(MailDarkColorsTest, DarkModeColourTreatments) {
  EXPECT_EQ(darkModeColor(u"#333", false), u"#f2f3f5");
  EXPECT_EQ(darkModeColor(u"#ffffff", true), u"#18191b");
  EXPECT_EQ(darkModeColor(u"white", true), u"#18191b");
  EXPECT_EQ(darkModeColor(u"Solid", true), u"Solid");
  EXPECT_EQ(darkModeColor(u"rgba(0,0,0,0)", true), u"rgba(0,0,0,0)");

  // A saturated surface keeps its hue and becomes dark.
  const QString blue = darkModeColor(u"#3366cc", true);
  // The result is parsed back so that its lightness and channel order can be measured, not just
  // its spelling.
  const std::optional<CssColor> darkBlue = parseCssColor(blue);
  ASSERT_TRUE(darkBlue);
  EXPECT_NEAR(lightnessOf(*darkBlue), 0.15, 0.005);
  EXPECT_GT(darkBlue->blue, darkBlue->red);
  EXPECT_EQ(blue, u"#0f1f3d");
  EXPECT_EQ(darkModeColor(u"#0a1a3a", true), u"#0a1a3a");  // dark already

  // Text is lifted until it reads: the alpha stays, written last.
  const QString text = darkModeColor(u"rgba(0, 0, 255, 0.5)", false);
  // Nine characters are `#`, six colour digits and two alpha digits. Alpha 0.5 is 127.5 of 255,
  // rounded to 128 and written `80`; `left(7)` then cuts it off.
  ASSERT_EQ(text.size(), 9);
  EXPECT_TRUE(text.endsWith(u"80"));
  const std::optional<CssColor> lifted = parseCssColor(text.left(7));
  ASSERT_TRUE(lifted);
  EXPECT_GE(luminanceOf(*lifted), 0.52);
  // The upper bound shows that lifting stops soon after the text reads, instead of washing the
  // blue out to white.
  EXPECT_LT(luminanceOf(*parseCssColor(darkModeColor(u"hsl(240, 100%, 40%)", false))), 0.6);
  EXPECT_EQ(darkModeColor(u"#FFEE00", false), u"#ffee00");  // bright enough
}

TEST(MailDarkColorsTest, ParsesCssColours) {
  struct Row {
    const char* token;
    std::optional<CssColor> expected;
  };
  // Channels are given as bytes and divided by 255; alpha is already a fraction.
  auto rgb = [](int r, int g, int b, double a = 1) { return CssColor{a, r / 255.0, g / 255.0, b / 255.0}; };
  // Out-of-range input is clamped or wrapped, not refused: 300 becomes 255, -5 becomes 0 and alpha
  // 2 becomes 1, while hue 480 is 120 (green) and -120 is 240 (blue).
  const Row rows[] = {
      {"rgb(50%, 0, 0)", rgb(128, 0, 0)},
      {"rgb(255 128 0 / 50%)", rgb(255, 128, 0, 0.5)},
      {"rgba(300, -5, 0, 2)", rgb(255, 0, 0)},
      {"hsl(120deg 100% 25%)", rgb(0, 128, 0)},
      {"hsla(480, 100%, 50%, 0.5)", rgb(0, 255, 0, 0.5)},
      {"hsl(-120, 100%, 50%)", rgb(0, 0, 255)},
      {"hsl(0.5turn, 50%, 50%)", std::nullopt},
      {"rgb(1, 2)", std::nullopt},
      {"rgb(1, 2, 3, 4, 5)", std::nullopt},
      {"rgb(a, 2, 3)", std::nullopt},
      {"#abc", rgb(0xaa, 0xbb, 0xcc)},
      {"#abcd", rgb(0xaa, 0xbb, 0xcc, 0xdd / 255.0)},
      {" #AABBCC ", rgb(0xaa, 0xbb, 0xcc)},
      {"#11223380", rgb(0x11, 0x22, 0x33, 0x80 / 255.0)},
      {"#ab", std::nullopt},
      {"#abcde", std::nullopt},
      {"#abcdefa", std::nullopt},
      {"#abcdefabc", std::nullopt},
      {"#ggg", std::nullopt},
      {"transparent", CssColor{0, 0, 0, 0}},
      {"RebeccaPurple", std::nullopt},  // a Level 4 name
      {"aliceblue", rgb(240, 248, 255)},
      {"yellowgreen", rgb(154, 205, 50)},
      {"grey", rgb(128, 128, 128)},
      {"DarkSlateGray", rgb(47, 79, 79)},
      {"currentcolor", std::nullopt},
      {"inherit", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.token);
    const std::optional<CssColor> parsed = parseCssColor(QString::fromUtf8(row.token));
    // Presence is compared first, because the checks below dereference both optionals. A mismatch
    // ends the whole test, so later rows do not run.
    ASSERT_EQ(parsed.has_value(), row.expected.has_value());
    if (!parsed) continue;
    EXPECT_NEAR(parsed->alpha, row.expected->alpha, 1e-9);
    // The channel tolerance covers expectations rounded to bytes: 50% is 0.5, but 128 / 255 is
    // 0.50196, a difference of about 0.002.
    EXPECT_NEAR(parsed->red, row.expected->red, 0.003);
    EXPECT_NEAR(parsed->green, row.expected->green, 0.003);
    EXPECT_NEAR(parsed->blue, row.expected->blue, 0.003);
  }
}

TEST(MailDarkColorsTest, ParsesCssNumbers) {
  struct Row {
    const char* text;
    double scale;
    std::optional<double> expected;
  };
  // The scale applies to percentages only: `50%` of 255 is 127.5, while a plain `0.5` stays 0.5.
  // Negative numbers pass through, so range limits are the caller's work.
  const Row rows[] = {
      {"50%", 255, 127.5}, {"50%", 1, 0.5},  {"0.5", 255, 0.5},     {"-10", 1, -10},
      {"1e2", 1, 100},     {"100%", 1, 1},   {"%", 1, std::nullopt}, {"abc", 1, std::nullopt},
      {"12px", 1, std::nullopt}, {"", 1, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<double> parsed = parseCssNumber(QString::fromUtf8(row.text), row.scale);
    ASSERT_EQ(parsed.has_value(), row.expected.has_value());
    if (parsed) {
      EXPECT_DOUBLE_EQ(*parsed, *row.expected);
    }
  }
}

// One value mixes the protected forms with a bare `red` at the end. Only the last word changes,
// which also shows that the scan goes on after each protected stretch.
TEST(MailDarkColorsTest, LeavesQuotedAndReferencedWordsAlone) {
  EXPECT_EQ(rewriteColorTokens(u"var(--x, red) 'red' \"red\" url(red.png) red", false),
            u"var(--x, red) 'red' \"red\" url(red.png) #ffb3b3");
}

}  // namespace
}  // namespace zota
