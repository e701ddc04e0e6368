/*
 * Exercises the Base64 decoder, the key map and the signature check, mostly through tables of
 * inputs that must be refused. The decoder and key map tests compare exact messages, so they also
 * pin which check fires first. The signature tests make a fresh key pair in SetUp, sign a fixture
 * document with it, and then either change the document before signing or damage the manifest
 * afterwards. A manifest that verifies is asserted before the damage, so that a later refusal can
 * be put down to the edit.
 */
#include "install_helper/release/release_signature.h"

#include "install_helper/json/strict_json_reader.h"
#include "install_helper/release/native_install_authorization_error.h"
#include "install_helper/release/testing/release_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace palisor::runtime::internal {
namespace {

using testing::EncodeBase64;
using testing::SignDocument;
using testing::WindowsZipDocument;

// Turns the outcome into text for the tables: the message of a JsonError, or an empty string when
// the input is accepted. An exception of another type passes through and fails the test.
std::string DecodeError(std::string_view text)
{
    try {
        DecodeBase64Strict(text);
        return "";
    } catch (const JsonError& error) {
        return error.what();
    }
}

TEST(DecodeBase64StrictTest, OneEncodingPerByteString)
{
    EXPECT_EQ(DecodeBase64Strict("Zg=="), "f");
    EXPECT_EQ(DecodeBase64Strict("Zm8="), "fo");
    EXPECT_EQ(DecodeBase64Strict("Zm9v"), "foo");
    // The explicit length 4 keeps the trailing zero byte, at which a plain C string would end. The
    // text also covers both symbols of the alphabet, '+' (62) and '/' (63).
    EXPECT_EQ(DecodeBase64Strict("+/+/AA=="), std::string("\xfb\xff\xbf\x00", 4));
    const std::string all = [] {
        std::string bytes;
        for (int i = 0; i < 256; ++i)
            bytes.push_back(static_cast<char>(i));
        return bytes;
    }();
    // Takes 1 to 6 bytes from the values 250 to 255, so each padding count occurs twice and the
    // bytes have their top bit set.
    for (std::size_t length = 0; length <= 5; ++length)
        EXPECT_EQ(DecodeBase64Strict(EncodeBase64(all.substr(250, length + 1))), all.substr(250, length + 1));

    // The messages follow the order of the checks: length, padding, alphabet, padding bits.
    // "Zm9vYg==\n" has 9 characters and fails on length before its line break is looked at, while
    // "Zm9v\nYg=" has 8 and gets as far as the alphabet.
    const struct {
        const char* text;
        const char* message;
    } rows[] = {
        {"", "Invalid base64 length."},
        {"Zm9vYg", "Invalid base64 length."},  // missing padding
        {"Zm9vYg==\n", "Invalid base64 length."},
        {"Zm9v\nYg=", "Invalid base64 byte."},  // a line break inside
        {"Zm9-", "Invalid base64 byte."},
        {"Zm9_", "Invalid base64 byte."},
        {"Zm 9", "Invalid base64 byte."},
        {"Zg==Zm9v", "Invalid base64 padding."},
        {"Z===", "Invalid base64 padding."},
        {"Zm=v", "Invalid base64 padding."},
        {"====", "Invalid base64 padding."},
        {"Zh==", "Non-canonical base64 padding bits."},  // also reads as "f" to a lenient decoder
        {"Zm9=", "Non-canonical base64 padding bits."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DecodeError(row.text), row.message) << row.text;
}

TEST(DecodeBase64StrictTest, SignatureWithBitsUnderThePadding)
{
    // 64 bytes are 21 full groups and one byte over, hence 88 characters ending in "==". The last
    // byte 0x5a is 01011010; its low two bits 10 followed by four zero bits give 32, the 'g' at
    // index 85.
    const std::string signature(64, '\x5a');
    std::string text = EncodeBase64(signature);
    ASSERT_EQ(text.size(), 88u);
    ASSERT_EQ(text.substr(86), "==");
    ASSERT_EQ(text[85], 'g');  // 'g' is 32: its low four bits are zero
    text[85] = 'h';
    EXPECT_EQ(DecodeError(text), "Non-canonical base64 padding bits.");
}

// The prefix tells the two exception types apart, so a test also pins whether the key map or the
// decoder refused the key.
std::string KeyMapError(const std::vector<ReleaseRootPublicKey>& keys)
{
    try {
        BuildReleaseKeyMap(keys);
        return "";
    } catch (const NativeInstallAuthorizationError& error) {
        return std::string("authorization: ") + error.what();
    } catch (const JsonError& error) {
        return std::string("json: ") + error.what();
    }
}

TEST(BuildReleaseKeyMapTest, EveryKeyIsChecked)
{
    const std::string good = EncodeBase64(Ed25519PublicKeyOf(GenerateEd25519Seed()));
    const std::string other = EncodeBase64(Ed25519PublicKeyOf(GenerateEd25519Seed()));
    const ReleaseKeyMap map = BuildReleaseKeyMap({{"a", "ed25519", good}, {"b", "ed25519", other}});
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("a"), DecodeBase64Strict(good));

    // The bad key comes second, after a good one, which shows that the loop does not stop at the
    // first usable key. The algorithm name is compared with its case.
    EXPECT_EQ(KeyMapError({{"a", "ed25519", good}, {"unused", "ED25519", other}}),
        "authorization: unsupported sealed release-root algorithm");
    EXPECT_EQ(KeyMapError({{"a", "ed25519", good}, {"a", "ed25519", other}}), "authorization: invalid sealed release-root key");
    // 31 bytes encode to valid Base64 of 44 characters, the same text length as 32 bytes, so only
    // the check of the decoded size can refuse this key.
    EXPECT_EQ(KeyMapError({{"a", "ed25519", good}, {"b", "ed25519", EncodeBase64(std::string(31, 'k'))}}),
        "authorization: invalid sealed release-root key");
    // 43 letters and the '-' make 44 characters, so the text passes the length check and fails on
    // the URL-safe letter.
    EXPECT_EQ(KeyMapError({{"a", "ed25519", good}, {"b", "ed25519", std::string(43, 'A') + "-"}}),
        "json: Invalid base64 byte.");
    // Key ids are exact bytes.
    EXPECT_EQ(KeyMapError({{"a", "ed25519", good}, {"A", "ed25519", other}}), "");
}

// Holds one key pair for a test: the seed signs and the map holds its public key. The members are
// public because the lambdas of the refusal table reach them through a ReleaseSignatureTest
// reference, which protected access from the derived test class would not allow.
class ReleaseSignatureTest : public ::testing::Test {
public:
    void SetUp() override
    {
        m_seed = GenerateEd25519Seed();
        m_keys = BuildReleaseKeyMap({{testing::kReleaseKeyId, "ed25519", EncodeBase64(Ed25519PublicKeyOf(m_seed))}});
    }

    bool Verifies(const std::string& manifest) const
    {
        return VerifyReleaseSignature(ParseReleaseDescriptor(manifest), m_keys);
    }

    Ed25519Seed m_seed{};
    ReleaseKeyMap m_keys;
};

TEST_F(ReleaseSignatureTest, SignedTextIsTheManifestWithTheValueEmptied)
{
    const std::string manifest = SignDocument(WindowsZipDocument(), m_seed);
    EXPECT_TRUE(Verifies(manifest));
    const ReleaseDescriptor descriptor = ParseReleaseDescriptor(manifest);
    // This equality also needs the fixture document to carry a signature member with an empty
    // value, and normalization to leave its canonical text unchanged.
    EXPECT_EQ(CanonicalSigningText(descriptor), SerializeCanonicalJson(WindowsZipDocument()));

    // Another signature value leaves the signed text as it is.
    JsonValue resigned = ParseStrictJson(manifest);
    // 86 letters 'A' and "==" form a well-formed value of 64 bytes, so it differs from the real
    // signature in content and not in shape.
    resigned.members.at("signature").members.at("value") = JsonValue::MakeString(std::string(86, 'A') + "==");
    EXPECT_EQ(CanonicalSigningText(ParseReleaseDescriptor(SerializeCanonicalJson(resigned))), CanonicalSigningText(descriptor));
}

// Each row breaks one thing of a correctly signed manifest; none verifies.
TEST_F(ReleaseSignatureTest, RefusalTable)
{
    using Edit = std::function<void(JsonObject&)>;
    // Flipping the lowest bit of the middle byte keeps ASCII text ASCII and its length the same,
    // for example '4' becomes '5'.
    const auto flip = [](std::string& text) { text[text.size() / 2] ^= 0x01; };
    // The lambda takes flip and the member name by value, since it runs after signedMember has
    // returned.
    const auto signedMember = [&](const char* member) -> Edit {
        return [member, flip](JsonObject& root) { flip(root.at(member).text); };
    };
    // Each function builds its manifest from the fixture it is given and may change the fixture's
    // key map as well.
    const struct {
        const char* label;
        std::function<std::string(ReleaseSignatureTest&)> manifest;
    } rows[] = {
        {"another key id named",
            [](ReleaseSignatureTest& t) {
                JsonValue document = WindowsZipDocument();
                // The document is signed after this change, so the signature fits the text and the
                // refusal comes from the key lookup.
                document.members["signature"].members["publicKeyId"] = JsonValue::MakeString("zota-release-2024");
                return SignDocument(document, t.m_seed);
            }},
        {"signed by a key the map holds under another id",
            [](ReleaseSignatureTest& t) {
                const Ed25519Seed other = GenerateEd25519Seed();
                // Verification tries just the key named in the manifest and does not search the
                // map for one that fits.
                t.m_keys["zota-release-2024"] = DecodeBase64Strict(EncodeBase64(Ed25519PublicKeyOf(other)));
                return SignDocument(WindowsZipDocument(), other);
            }},
        {"signed over the text with the value removed",
            [](ReleaseSignatureTest& t) {
                JsonValue document = WindowsZipDocument();
                JsonValue removed = document;
                // The verifier empties the value but keeps the member, so its text still contains
                // "value" and differs from the one signed here.
                removed.members["signature"].members.erase("value");
                document.members["signature"].members["value"] =
                    JsonValue::MakeString(EncodeBase64(SignEd25519(t.m_seed, SerializeCanonicalJson(removed))));
                return SerializeCanonicalJson(document);
            }},
        {"another algorithm",
            [](ReleaseSignatureTest& t) {
                JsonValue document = WindowsZipDocument();
                document.members["signature"].members["algorithm"] = JsonValue::MakeString("Ed25519");
                return SignDocument(document, t.m_seed);
            }},
        {"a signature of 63 bytes",
            [](ReleaseSignatureTest& t) {
                JsonValue document = ParseStrictJson(SignDocument(WindowsZipDocument(), t.m_seed));
                std::string& value = document.members["signature"].members["value"].text;
                // 63 bytes encode to 84 characters without padding. The decoder accepts them,
                // which leaves the refusal to the check for 64 bytes.
                value = EncodeBase64(DecodeBase64Strict(value).substr(0, 63));
                return SerializeCanonicalJson(document);
            }},
        {"a signature value with bits under the padding",
            [](ReleaseSignatureTest& t) {
                JsonValue document = ParseStrictJson(SignDocument(WindowsZipDocument(), t.m_seed));
                std::string& value = document.members["signature"].members["value"].text;
                // Character 85 carries two data bits and four padding bits, and the next letter
                // sets the lowest of those four. A decoder that ignored them would return the same
                // 64 bytes, and the signature would verify.
                value[85] = static_cast<char>(value[85] + 1);  // A Q g w become B R h x
                return SerializeCanonicalJson(document);
            }},
        {"a signature value with a line break",
            [](ReleaseSignatureTest& t) {
                JsonValue document = ParseStrictJson(SignDocument(WindowsZipDocument(), t.m_seed));
                std::string& value = document.members["signature"].members["value"].text;
                value = value.substr(0, 44) + "\n" + value.substr(44);
                return SerializeCanonicalJson(document);
            }},
        {"unsigned",
            [](ReleaseSignatureTest&) {
                JsonValue document = WindowsZipDocument();
                document.members.erase("signature");
                return SerializeCanonicalJson(document);
            }},
    };
    for (const auto& row : rows) {
        // Gives each row a new seed and map, so that a key added by one row cannot affect the
        // next. The row's function runs before Verifies reads m_keys, so its own map changes
        // count.
        SetUp();
        EXPECT_FALSE(Verifies(row.manifest(*this))) << row.label;
    }

    // One flipped byte in any signed member, after signing.
    const Edit edits[] = {
        signedMember("appName"),
        signedMember("version"),
        signedMember("channel"),
        signedMember("generatedAt"),
        signedMember("minimumUpdaterVersion"),
        [&](JsonObject& root) { flip(root.at("artifact").members.at("sha256").text); },
        [&](JsonObject& root) { flip(root.at("artifact").members.at("url").text); },
        [](JsonObject& root) { root.at("artifact").members.at("length").integer += 1; },
        [](JsonObject& root) { root.at("buildNumber").integer ^= 1; },
        [&](JsonObject& root) { flip(root.at("install").members.at("strategy").text); },
        [&](JsonObject& root) { flip(root.at("signature").members.at("publicKeyId").text); },
    };
    const std::string manifest = SignDocument(WindowsZipDocument(), m_seed);
    ASSERT_TRUE(Verifies(manifest));
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        // Parsing the signed manifest anew keeps the edits from adding up.
        JsonValue document = ParseStrictJson(manifest);
        edits[i](document.members);
        ReleaseDescriptor descriptor;
        // The edited manifest must still parse; otherwise the refusal would come from the parser
        // and say nothing about the signature.
        ASSERT_NO_THROW(descriptor = ParseReleaseDescriptor(SerializeCanonicalJson(document))) << "edit " << i;
        // The edit of publicKeyId would otherwise end at the key lookup. With the same key stored
        // under the changed id, the signature check itself has to notice the edit. The right side
        // is evaluated first, so begin() is taken before the new entry goes in.
        m_keys[descriptor.signature.publicKeyId] = m_keys.begin()->second;  // the key stays reachable
        EXPECT_FALSE(VerifyReleaseSignature(descriptor, m_keys)) << "edit " << i;
    }
}

}  // namespace
}  // namespace palisor::runtime::internal
