// The binary SID form the emulated SID calls hand out: Windows' own layout, both ways.

#include "install_helper/platform/sid_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palisor::helper::platform {
namespace {

TEST(SidBytes, WindowsLayoutBothWays)
{
    struct Row {
        const char* text;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Row> rows = {
        {"S-1-5-18", {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}},
        {"S-1-1-0", {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"S-1-5-32-544", {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0}},
        {"S-1-22-1-4294967294", {1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"S-1-0x00FFFFFFFF01-7", {1, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 7, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SidBytesFromText(row.text), row.bytes) << row.text;
        EXPECT_EQ(ValidSidLength(row.bytes), row.bytes.size()) << row.text;
    }
    EXPECT_EQ(SidTextFromBytes(rows[3].bytes), "S-1-22-1-4294967294");
    EXPECT_EQ(SidTextFromBytes(rows[4].bytes), "S-1-0x00FFFFFFFF01-7");

    for (const char* bad : {"", "S-1", "S-1-5", "S-2-5-18", "S-1-5-18-", "S-1--18", "S-1-5-4294967296", "S-1-5-x",
             "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", "nobody"})
        EXPECT_FALSE(SidBytesFromText(bad)) << bad;
    // A header claiming more sub-authorities than the bytes hold, or another revision, is invalid.
    EXPECT_EQ(ValidSidLength(std::vector<std::uint8_t>{1, 2, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}), 0u);
    EXPECT_EQ(ValidSidLength(std::vector<std::uint8_t>{2, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}), 0u);
    EXPECT_EQ(SidTextFromBytes(std::vector<std::uint8_t>{1, 16}), "");
}

}  // namespace
}  // namespace palisor::helper::platform
