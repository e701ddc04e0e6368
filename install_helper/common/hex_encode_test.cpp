#include "install_helper/common/hex_encode.h"
#include "install_helper/common/sha256.h"

#include <gtest/gtest.h>

namespace palisor::runtime::internal {
namespace {

TEST(HexEncodeLowerTest, HighNibbleFirstLowerCase)
{
    EXPECT_EQ(HexEncodeLower(std::string_view()), "");
    EXPECT_EQ(HexEncodeLower(std::string_view("\x00\x0f\xf0\xff\xa5", 5)), "000ff0ffa5");
    const std::uint8_t bytes[] = {0xde, 0xad, 0xbe, 0xef};
    EXPECT_EQ(HexEncodeLower(bytes), "deadbeef");
    // The digest writer is the same encoder.
    EXPECT_EQ(LowerHex(Sha256Bytes("abc")), HexEncodeLower(Sha256Bytes("abc")));
}

}  // namespace
}  // namespace palisor::runtime::internal
