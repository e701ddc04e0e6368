/*
 * Checks the digit reader at the edges of its ranges and runs one table of inputs through both
 * percent decoders.
 */
#include "app/base/hex_escapes.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(HexEscapesTest, DigitsAndBytes) {
  EXPECT_EQ(hexDigitValue(U'0'), 0);
  EXPECT_EQ(hexDigitValue(U'9'), 9);
  EXPECT_EQ(hexDigitValue(U'a'), 10);
  EXPECT_EQ(hexDigitValue(U'F'), 15);
  // Slash and colon flank the digits, and the at sign and backquote come just before the letters;
  // the last one is a full-width digit one, which must not count.
  for (const char32_t c : {U'g', U'G', U'/', U':', U'@', U'`', U' ', U'\uff11'}) EXPECT_EQ(hexDigitValue(c), -1);
  EXPECT_EQ(hexByteAt("=E4", 1), '\xe4');
  EXPECT_EQ(hexByteAt("=e4", 1), '\xe4');
  EXPECT_EQ(hexByteAt("=E", 1), std::nullopt);
  EXPECT_EQ(hexByteAt("=EZ", 1), std::nullopt);
  EXPECT_EQ(hexByteAt("E4", -1), std::nullopt);
}

TEST(HexEscapesTest, PercentDecoding) {
  // The refused column is nullopt exactly where a percent sign lacks two hex digits; a lone zero
  // byte needs the sized constructor, since a literal would end there.
  const struct {
    const char* in;
    QByteArray kept;
    std::optional<QByteArray> refused;
  } cases[] = {
      {"", "", ""},
      {"a%20b+c", "a b+c", "a b+c"},
      {"%E4%B8%ad", "\xe4\xb8\xad", "\xe4\xb8\xad"},
      {"100%", "100%", std::nullopt},
      {"%2", "%2", std::nullopt},
      {"%zz%41", "%zzA", std::nullopt},
      {"%%41", "%A", std::nullopt},
      {"%00", QByteArray(1, '\0'), QByteArray(1, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentDecodeBytes(c.in), c.kept) << c.in;
    EXPECT_EQ(percentDecodeBytesStrictly(c.in), c.refused) << c.in;
  }
}

}  // namespace
}  // namespace zota
