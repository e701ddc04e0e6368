#include "install_helper/common/strict_utf.h"

#include <gtest/gtest.h>

namespace palisor::runtime::internal {
namespace {

struct Utf8Case {
    const char* label;
    std::string bytes;
    bool valid;
    std::size_t scalars;
    std::u16string utf16;
};

std::vector<Utf8Case> utf8Cases()
{
    return {
        {"empty", "", true, 0, u""},
        {"ascii with NUL", std::string("a\0b", 3), true, 3, std::u16string(u"a\0b", 3)},
        {"two bytes", "\xC2\xA0", true, 1, u"\u00A0"},
        {"three bytes", "\xE4\xB8\xAD", true, 1, u"\u4E2D"},
        {"last BMP", "\xEF\xBF\xBF", true, 1, u"\uFFFF"},
        {"four bytes", "\xF0\x9F\x98\x80", true, 1, u"\U0001F600"},
        {"largest scalar", "\xF4\x8F\xBF\xBF", true, 1, u"\U0010FFFF"},
        {"C0 lead", "\xC0\x80", false, 0, u""},
        {"C1 lead", "\xC1\xBF", false, 0, u""},
        {"lone continuation", "a\x80", false, 0, u""},
        {"overlong three", "\xE0\x80\xAF", false, 0, u""},
        {"overlong four", "\xF0\x8F\xBF\xBF", false, 0, u""},
        {"encoded high surrogate", "\xED\xA0\x80", false, 0, u""},
        {"encoded low surrogate", "\xED\xBF\xBF", false, 0, u""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, 0, u""},
        {"F5 lead", "\xF5\x80\x80\x80", false, 0, u""},
        {"FF byte", "\xFF", false, 0, u""},
        {"truncated at end", "ab\xE4\xB8", false, 0, u""},
        {"continuation replaced by ASCII", "\xE4\x41\xAD", false, 0, u""},
    };
}

TEST(StrictUtfTest, DecodesOnlyWellFormedUtf8)
{
    for (const Utf8Case& c : utf8Cases()) {
        SCOPED_TRACE(c.label);
        std::size_t count = 99;
        EXPECT_EQ(CountUtf8Scalars(c.bytes, count) == UtfStatus::Ok, c.valid);
        EXPECT_EQ(IsStrictUtf8(c.bytes), c.valid);
        std::u16string utf16 = u"stale";
        EXPECT_EQ(Utf8ToUtf16(c.bytes, utf16) == UtfStatus::Ok, c.valid);
        if (c.valid) {
            EXPECT_EQ(count, c.scalars);
            EXPECT_EQ(utf16, c.utf16);
            std::string back;
            ASSERT_EQ(Utf16ToUtf8(utf16, back), UtfStatus::Ok);
            EXPECT_EQ(back, c.bytes);
        } else {
            EXPECT_TRUE(utf16.empty());
        }
    }
}

TEST(StrictUtfTest, RefusesUnpairedUtf16Surrogates)
{
    const std::u16string bad[] = {
        std::u16string(1, char16_t(0xD800)),
        std::u16string(1, char16_t(0xDC00)),
        std::u16string{char16_t(0xD83D), u'a'},
        std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
    };
    for (const std::u16string& text : bad) {
        std::string out = "stale";
        EXPECT_EQ(Utf16ToUtf8(text, out), UtfStatus::Malformed);
        EXPECT_TRUE(out.empty());
    }
}

TEST(StrictUtfTest, DecodeScalarLeavesPositionOnFailure)
{
    const std::string text = "a\xE4\xB8";
    std::size_t position = 0;
    char32_t scalar = 0;
    ASSERT_TRUE(DecodeUtf8Scalar(text, position, scalar));
    EXPECT_EQ(scalar, U'a');
    EXPECT_FALSE(DecodeUtf8Scalar(text, position, scalar));
    EXPECT_EQ(position, 1u);
}

}  // namespace
}  // namespace palisor::runtime::internal
