/*
 * Checks that a release descriptor was signed by a known release-root key. BuildReleaseKeyMap
 * turns the configured keys into raw bytes first; VerifyReleaseSignature then looks up the key the
 * descriptor names, decodes the signature and checks it over CanonicalSigningText. Keys and
 * signatures pass through the same strict Base64 decoder, but its JsonError escapes from the key
 * map and becomes a plain false during verification.
 */
#include "install_helper/release/release_signature.h"

#include "install_helper/common/base64_alphabet.h"
#include "install_helper/common/ed25519.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/release/native_install_authorization_error.h"

#include <span>

namespace palisor::runtime::internal {

namespace {

std::span<const std::uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string CanonicalSigningText(const ReleaseDescriptor& descriptor)
{
    JsonValue document = descriptor.normalizedDocument;
    // Only the copy is changed, so the descriptor stays intact. An unsigned one is serialized as
    // it stands, since at() throws for a missing member.
    if (descriptor.hasSignature)
        document.members.at("signature").members.at("value") = JsonValue::MakeString({});
    return SerializeCanonicalJson(document);
}

std::string DecodeBase64Strict(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0)
        throw JsonError("Invalid base64 length.");
    const std::size_t lastGroup = text.size() - 4;
    for (std::size_t group = 0; group < text.size(); group += 4) {
        for (std::size_t place = 0; place < 4; ++place) {
            if (text[group + place] != '=')
                continue;
            // Padding may fill only the last place or the last two places of the final group. In
            // "Zm=v" the '=' at place 2 is followed by 'v', so it is refused.
            if (group != lastGroup || place < 2 || (place == 2 && text[group + 3] != '='))
                throw JsonError("Invalid base64 padding.");
        }
    }
    for (const char c : text)
        if (c != '=' && Base64AlphabetValue(c) < 0)
            throw JsonError("Invalid base64 byte.");
    const std::size_t padding = text[text.size() - 1] == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
    // Bits that the padding cuts off must be zero. 'g' is 32, so "Zg==" passes (32 & 15 is 0); 'h'
    // is 33, so "Zh==" fails, though its first eight bits give the same byte.
    if ((padding == 2 && (Base64AlphabetValue(text[lastGroup + 1]) & 0x0F) != 0) ||
        (padding == 1 && (Base64AlphabetValue(text[lastGroup + 2]) & 0x03) != 0))
        throw JsonError("Non-canonical base64 padding bits.");

    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t group = 0; group < text.size(); group += 4) {
        std::uint32_t quad = 0;
        for (std::size_t place = 0; place < 4; ++place) {
            const char c = text[group + place];
            quad = (quad << 6) | static_cast<std::uint32_t>(c == '=' ? 0 : Base64AlphabetValue(c));
        }
        const std::size_t count = group == lastGroup ? 3 - padding : 3;
        for (std::size_t i = 0; i < count; ++i)
            bytes.push_back(static_cast<char>((quad >> (16 - 8 * i)) & 0xFF));
    }
    return bytes;
}

ReleaseKeyMap BuildReleaseKeyMap(const std::vector<ReleaseRootPublicKey>& keys)
{
    ReleaseKeyMap map;
    for (const ReleaseRootPublicKey& key : keys) {
        if (key.algorithm != "ed25519")
            ThrowAuthorizationError("unsupported sealed release-root algorithm");
        std::string bytes = DecodeBase64Strict(key.publicKeyBase64);
        // A duplicate id is refused here because emplace would silently keep the first key.
        if (bytes.size() != 32 || map.contains(key.keyId))
            ThrowAuthorizationError("invalid sealed release-root key");
        map.emplace(key.keyId, std::move(bytes));
    }
    return map;
}

bool VerifyReleaseSignature(const ReleaseDescriptor& descriptor, const ReleaseKeyMap& keys)
{
    if (!descriptor.hasSignature || descriptor.signature.algorithm != "ed25519")
        return false;
    const auto key = keys.find(descriptor.signature.publicKeyId);
    // The map is a plain std::map that can be filled without BuildReleaseKeyMap, so the length is
    // tested again.
    if (key == keys.end() || key->second.size() != 32)
        return false;
    std::string signature;
    try {
        signature = DecodeBase64Strict(descriptor.signature.value);
    } catch (const JsonError&) {
        return false;
    }
    if (signature.size() != 64)
        return false;
    return VerifyEd25519(Bytes(signature), Bytes(key->second), CanonicalSigningText(descriptor));
}

}  // namespace palisor::runtime::internal
