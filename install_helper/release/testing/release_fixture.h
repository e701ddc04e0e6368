#pragma once

// Test support: a normalized Windows ZIP release descriptor, signed here with a test key, and the
// Base64 encoder the tests sign with (the helper itself only decodes).

#include "install_helper/common/ed25519.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/json_value.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace palisor::runtime::internal::testing {

inline std::string EncodeBase64(std::string_view bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group = (group << 8) | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0);
        for (std::size_t j = 0; j < 4; ++j)
            text += j <= count ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
    return text;
}

template <std::size_t N>
std::string EncodeBase64(const std::array<std::uint8_t, N>& bytes)
{
    return EncodeBase64(std::string_view(reinterpret_cast<const char*>(bytes.data()), N));
}

inline const std::string kArtifactSha256(64, 'e');
inline constexpr const char* kReleaseKeyId = "zota-release-2025";

// The descriptor as a release writes it: normalized, with an empty signature value.
inline JsonValue WindowsZipDocument()
{
    auto s = [](std::string text) { return JsonValue::MakeString(std::move(text)); };
    return JsonValue::MakeObject({{"schemaVersion", JsonValue::MakeInteger(3)}, {"packageId", s("zota.qx")},
        {"appName", s("ZOTA.QX")}, {"version", s("1.4.0")}, {"buildNumber", JsonValue::MakeInteger(140)},
        {"platform", s("windows")}, {"channel", s("stable")},
        {"artifact", JsonValue::MakeObject({{"kind", s("zip")}, {"url", s("https://updates.campus.test/a.zip")},
                         {"sha256", s(kArtifactSha256)}, {"length", JsonValue::MakeInteger(4096)}})},
        {"install", JsonValue::MakeObject({{"strategy", s("directoryReplace")}})},
        {"signature", JsonValue::MakeObject({{"algorithm", s("ed25519")}, {"publicKeyId", s(kReleaseKeyId)}, {"value", s("")}})},
        {"minimumUpdaterVersion", s("1.0.0")}, {"generatedAt", s("2025-01-02T03:04:05.500Z")}});
}

// Signs the canonical text with the value emptied and returns the canonical signed text.
inline std::string SignDocument(JsonValue document, const Ed25519Seed& seed)
{
    JsonValue& value = document.members.at("signature").members.at("value");
    value = JsonValue::MakeString("");
    value = JsonValue::MakeString(EncodeBase64(SignEd25519(seed, SerializeCanonicalJson(document))));
    return SerializeCanonicalJson(document);
}

}  // namespace palisor::runtime::internal::testing
