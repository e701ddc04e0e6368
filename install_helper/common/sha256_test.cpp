#include "install_helper/common/sha256.h"

#include <gtest/gtest.h>

#include <vector>

namespace palisor::runtime::internal {
namespace {

TEST(Sha256Test, KnownVectors)
{
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 55, 56 and 64 bytes sit on the padding boundaries.
    EXPECT_EQ(Sha256Hex(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    EXPECT_EQ(Sha256Hex(std::string(56, 'a')), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
    EXPECT_EQ(Sha256Hex(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(Sha256Test, PiecewiseEqualsWhole)
{
    const std::string million(1000000, 'a');
    Sha256 hasher;
    std::size_t offset = 0;
    for (std::size_t piece = 1; offset < million.size(); piece = piece * 7 % 193 + 1) {
        const std::size_t take = std::min(piece, million.size() - offset);
        hasher.update(std::string_view(million).substr(offset, take));
        offset += take;
    }
    const std::string expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    EXPECT_EQ(LowerHex(hasher.finish()), expected);
    EXPECT_EQ(Sha256Hex(million), expected);
}

// Both compressions meet the vectors and agree on every length around the block boundaries; on a
// machine without SHA extensions both runs take the portable code.
TEST(Sha256Test, ShaExtensionsAndPortableCodeAgree)
{
    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::vector<std::string> automatic;
    for (std::size_t length = 0; length <= bytes.size(); length += length < 200 ? 1 : 37)
        automatic.push_back(Sha256Hex(std::string_view(bytes).substr(0, length)));
    const std::string million = Sha256Hex(std::string(1000000, 'a'));
    PinPortableSha256ForTesting(true);
    EXPECT_FALSE(Sha256UsesShaExtensions());
    std::size_t index = 0;
    for (std::size_t length = 0; length <= bytes.size(); length += length < 200 ? 1 : 37)
        EXPECT_EQ(Sha256Hex(std::string_view(bytes).substr(0, length)), automatic[index++]) << length;
    EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), million);
    EXPECT_EQ(million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    PinPortableSha256ForTesting(false);
}

}  // namespace
}  // namespace palisor::runtime::internal
