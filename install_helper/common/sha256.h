#pragma once

// The helper's one SHA-256. Digests of canonical JSON, policies and payloads are all taken with it,
// so that every component compares the same lower-case hexadecimal text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace palisor::runtime::internal {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental form for inputs read in pieces.
class Sha256 {
public:
    Sha256();
    void update(std::string_view bytes);
    Sha256Digest finish();

private:
    void compress(const std::uint8_t* blocks, std::size_t count);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_totalBytes = 0;
};

Sha256Digest Sha256Bytes(std::string_view bytes);

// 64 lower-case hexadecimal characters.
std::string Sha256Hex(std::string_view bytes);

std::string LowerHex(const Sha256Digest& digest);

// The compression runs on the CPU's SHA extensions where it has them (x86-64 with SHA, SSSE3 and
// SSE4.1), else on portable code; both give the same digests. Tests pin the portable code to
// compare the two.
bool Sha256UsesShaExtensions();
void PinPortableSha256ForTesting(bool pinned);

// The value of one hexadecimal digit of either case, or -1.
int HexDigitValue(char c);

}  // namespace palisor::runtime::internal
