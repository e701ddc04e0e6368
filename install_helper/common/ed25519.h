#pragma once

// Ed25519 as RFC 8032 publishes it (pure Ed25519: SHA-512, no context, no pre-hash), computed by
// libgcrypt on every backend. The helper only verifies; signing and key derivation serve the
// build's signing step and the tests.
//
// libgcrypt is set up once per process on first use (version check, secure memory off,
// initialisation finished). A process that uses libgcrypt elsewhere must leave that to us.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace palisor::runtime::internal {

// libgcrypt takes the message inside an S-expression, whose atoms hold at most 64 KiB; its 1.10
// release already gives wrong answers or aborts the process a little below that. Longer messages
// are refused here (a false verdict, or an error when signing).
inline constexpr std::size_t kMaxEd25519MessageBytes = 64000;

using Ed25519Seed = std::array<std::uint8_t, 32>;        // the RFC 8032 private key
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// True only when `signature` (64 bytes) is a valid signature of `message` under `publicKey`
// (32 bytes). Every other outcome is false: wrong lengths, a message longer than
// kMaxEd25519MessageBytes, a key that is not a curve point, any error the library reports, a
// library that cannot be set up. Only memory exhaustion escapes, as std::bad_alloc.
bool VerifyEd25519(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> publicKey,
    std::string_view message);

// Tools and tests. Each throws std::runtime_error when the library fails.
Ed25519Seed GenerateEd25519Seed();
Ed25519PublicKey Ed25519PublicKeyOf(const Ed25519Seed& seed);
Ed25519Signature SignEd25519(const Ed25519Seed& seed, std::string_view message);

}  // namespace palisor::runtime::internal
