#include "runner/utf_conversion.h"

#include <gtest/gtest.h>

namespace zota::runner {
namespace {

TEST(ToUtf8, ConvertsValidTextAndRefusesUnpairedSurrogates) {
  struct Case {
    std::u16string text;
    std::string expected;
  };
  const Case cases[] = {
      {u"", ""},
      {u"b c", "b c"},
      {u"校园 é", "\xE6\xA0\xA1\xE5\x9B\xAD \xC3\xA9"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {std::u16string(u"a") + char16_t(0xD83D), ""},              // high surrogate at the end
      {std::u16string(1, char16_t(0xDE00)) + u"a", ""},           // low surrogate alone
      {std::u16string(1, char16_t(0xD83D)) + u"a", ""},           // high surrogate before a letter
      {std::u16string(u"ok") + char16_t(0xDCFF) + u"ok", ""},     // an escaped byte from argv
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toUtf8(c.text), c.expected);
  }
  EXPECT_EQ(toUtf8(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(toUtf8(u"null-terminated"), "null-terminated");
}

TEST(Utf16FromUtf8Bytes, DecodesValidSequencesAndEscapesEveryInvalidByte) {
  struct Case {
    std::string bytes;
    std::u16string expected;
  };
  const auto escaped = [](std::initializer_list<int> bytes) {
    std::u16string out;
    for (int b : bytes) out.push_back(static_cast<char16_t>(0xDC00 + b));
    return out;
  };
  const Case cases[] = {
      {"b c", u"b c"},
      {"\xE6\xA0\xA1", u"校"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xFF", escaped({0xFF})},
      {"\xC0\xAF", escaped({0xC0, 0xAF})},                // overlong "/"
      {"\xED\xA0\x80", escaped({0xED, 0xA0, 0x80})},      // an encoded surrogate
      {"\xF4\x90\x80\x80", escaped({0xF4, 0x90, 0x80, 0x80})},  // above U+10FFFF
      {"a\xE6\xA0", u"a" + escaped({0xE6, 0xA0})},        // truncated at the end
      {"\xE6" "a", escaped({0xE6}) + u"a"},               // decoding resumes after the bad byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16FromUtf8Bytes(c.bytes), c.expected) << c.bytes;
  }
}

}  // namespace
}  // namespace zota::runner
