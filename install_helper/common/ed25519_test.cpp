#include "install_helper/common/ed25519.h"
#include "install_helper/common/testing/rfc8032_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace palisor::runtime::internal {
namespace {

using testing::BytesOfHex;
using testing::kRfc8032Vectors;

template <std::size_t N>
std::array<std::uint8_t, N> ArrayOfHex(std::string_view hex)
{
    const std::string bytes = BytesOfHex(hex);
    std::array<std::uint8_t, N> out{};
    std::memcpy(out.data(), bytes.data(), std::min(N, bytes.size()));
    return out;
}

std::span<const std::uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Ed25519Test, Rfc8032SectionSevenOne)
{
    for (const auto& vector : kRfc8032Vectors) {
        SCOPED_TRACE(std::string(vector.name));
        const auto seed = ArrayOfHex<32>(vector.secretKey);
        const auto publicKey = ArrayOfHex<32>(vector.publicKey);
        const auto signature = ArrayOfHex<64>(vector.signature);
        const std::string message = BytesOfHex(vector.message);
        EXPECT_EQ(Ed25519PublicKeyOf(seed), publicKey);
        EXPECT_EQ(SignEd25519(seed, message), signature);
        EXPECT_TRUE(VerifyEd25519(signature, publicKey, message));

        // One flipped bit anywhere in signature, key or message is refused.
        for (std::size_t i = 0; i < 64; i += 7) {
            auto flipped = signature;
            flipped[i] ^= 0x01;
            EXPECT_FALSE(VerifyEd25519(flipped, publicKey, message)) << "signature byte " << i;
        }
        auto otherKey = publicKey;
        otherKey[5] ^= 0x40;
        EXPECT_FALSE(VerifyEd25519(signature, otherKey, message));
        std::string changed = message.empty() ? std::string(1, '\0') : message;
        changed.back() ^= 0x01;
        EXPECT_FALSE(VerifyEd25519(signature, publicKey, changed));
    }
}

TEST(Ed25519Test, MalformedInputIsAFalseVerdict)
{
    const auto& vector = kRfc8032Vectors[2];
    const std::string signature = BytesOfHex(vector.signature);
    const std::string publicKey = BytesOfHex(vector.publicKey);
    const std::string message = BytesOfHex(vector.message);
    EXPECT_FALSE(VerifyEd25519(Bytes(signature.substr(0, 63)), Bytes(publicKey), message));
    EXPECT_FALSE(VerifyEd25519(Bytes(signature + '\0'), Bytes(publicKey), message));
    EXPECT_FALSE(VerifyEd25519(Bytes(signature), Bytes(publicKey.substr(0, 31)), message));
    EXPECT_FALSE(VerifyEd25519(Bytes(signature), {}, message));
    // y = 2 is on no point of the curve: the library's error is a false verdict, not an exception.
    std::string offCurve(32, '\0');
    offCurve[0] = 2;
    EXPECT_FALSE(VerifyEd25519(Bytes(signature), Bytes(offCurve), message));
    // Keys whose top eight bytes are zero (the sign bit aside) would abort libgcrypt 1.10; seven are
    // the library's to judge. Either way the answer is a verdict, and the process lives on.
    for (const std::size_t zeros : {7u, 8u, 12u}) {
        std::string key = publicKey;
        std::fill(key.end() - static_cast<std::ptrdiff_t>(zeros), key.end(), '\0');
        EXPECT_FALSE(VerifyEd25519(Bytes(signature), Bytes(key), message)) << zeros;
        key.back() = '\x80';
        EXPECT_FALSE(VerifyEd25519(Bytes(signature), Bytes(key), message)) << zeros << " with the sign bit";
    }
    EXPECT_FALSE(VerifyEd25519(Bytes(signature), Bytes(std::string(32, '\xff')), message));
    EXPECT_FALSE(VerifyEd25519(Bytes(std::string(64, '\xff')), Bytes(publicKey), message));
}

TEST(Ed25519Test, MessagesTheLibraryCannotCarryAreRefused)
{
    const Ed25519Seed seed = GenerateEd25519Seed();
    const Ed25519PublicKey publicKey = Ed25519PublicKeyOf(seed);
    std::string message(kMaxEd25519MessageBytes, 'm');
    const Ed25519Signature signature = SignEd25519(seed, message);
    EXPECT_TRUE(VerifyEd25519(signature, publicKey, message));
    message.back() = 'n';
    EXPECT_FALSE(VerifyEd25519(signature, publicKey, message));
    // One byte more, and the sizes at which libgcrypt 1.10 answers wrongly or aborts.
    for (const std::size_t size : {kMaxEd25519MessageBytes + 1, std::size_t{65473}, std::size_t{65535}, std::size_t{1} << 20})
        EXPECT_FALSE(VerifyEd25519(signature, publicKey, std::string(size, 'm'))) << size;
    EXPECT_THROW(SignEd25519(seed, std::string(kMaxEd25519MessageBytes + 1, 'm')), std::runtime_error);
}

TEST(Ed25519Test, GeneratedSeedsSignAndVerify)
{
    const Ed25519Seed first = GenerateEd25519Seed();
    const Ed25519Seed second = GenerateEd25519Seed();
    EXPECT_NE(first, second);
    const Ed25519PublicKey publicKey = Ed25519PublicKeyOf(first);
    const Ed25519Signature signature = SignEd25519(first, "release manifest");
    EXPECT_TRUE(VerifyEd25519(signature, publicKey, "release manifest"));
    EXPECT_FALSE(VerifyEd25519(signature, Ed25519PublicKeyOf(second), "release manifest"));
}

}  // namespace
}  // namespace palisor::runtime::internal
