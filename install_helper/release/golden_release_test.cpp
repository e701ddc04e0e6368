// The golden release made by golden/make_golden_release.py (Python and OpenSSL, no helper code):
// its stage, sealed policy and install request pass both checks, and the descriptor comes back.

#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/common/strict_utf.h"
#include "install_helper/release/native_install_authorization_error.h"
#include "install_helper/release/release_signature.h"
#include "install_helper/release/signed_descriptor_authorization.h"
#include "install_helper/release/stage_provenance.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/trust/helper_policy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace palisor::helper {
namespace {

namespace fs = std::filesystem;
namespace rt = palisor::runtime::internal;

const fs::path kGolden = QUENLO_RELEASE_GOLDEN_DIR;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class GoldenRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        request = rt::ParseInstallRequest(ReadFile(kGolden / "install_request.json"));
        const std::string policyBytes = ReadFile(kGolden / "palisor_helper_policy.json");
        policy = LoadSealedHelperPolicy(policyBytes, rt::Sha256Hex(policyBytes), "zota.qx", std::string(64, 'c'));
        ASSERT_EQ(rt::Utf8ToUtf16(request.stage.pathHint, stagePath), rt::UtfStatus::Ok);
        // The stage where the request says it is, below the emulated drive C.
        const std::string relative = request.stage.pathHint.substr(3);
        std::string host = root.root() + "/C/";
        for (char c : relative)
            host += c == '\\' ? '/' : c;
        stageHost = host;
        fs::create_directories(fs::path(stageHost).parent_path());
        fs::copy(kGolden / "stage" / fs::path(stageHost).filename(), stageHost, fs::copy_options::recursive);
        manifest = ReadFile(fs::path(stageHost) / ".palisor_release_manifest.json");
    }

    rt::ReleaseDescriptor Verify()
    {
        const StageProvenance provenance =
            VerifyStageAgainstProvenance(stagePath, request.stage.provenanceSha256, rt::Sha256Bytes);
        return rt::VerifySignedReleaseDescriptor(request, policy, "windows", manifest, provenance,
            request.stage.provenanceSha256, [](std::string_view bytes) { return rt::Sha256Hex(bytes); });
    }

    platform::EmulatedTestRoot root;
    rt::NativeInstallRequestV1 request;
    HelperPolicy policy;
    std::u16string stagePath;
    std::string stageHost;
    std::string manifest;
};

TEST_F(GoldenRelease, StageAndSignedDescriptorPass)
{
    const rt::ReleaseDescriptor descriptor = Verify();
    EXPECT_EQ(descriptor.artifact.kind, "zip");
    EXPECT_EQ(descriptor.version, "1.4.0");
    EXPECT_EQ(descriptor.buildNumber, 140);
    EXPECT_EQ(descriptor.artifact.sha256, request.stage.artifactSha256);
    EXPECT_EQ(descriptor.artifact.length, request.stage.artifactLength);
    EXPECT_EQ(descriptor.deltaArtifacts.size(), 1u);
    EXPECT_EQ(root.platform().openHandleCount(), 0u);
}

TEST_F(GoldenRelease, SignatureIsOpenSslsAndOneFlippedByteFails)
{
    const rt::ReleaseDescriptor descriptor = rt::ParseReleaseDescriptor(manifest);
    const rt::ReleaseKeyMap keys = rt::BuildReleaseKeyMap(policy.releaseRootPublicKeys);
    EXPECT_TRUE(rt::VerifyReleaseSignature(descriptor, keys));
    const std::string signature = rt::DecodeBase64Strict(descriptor.signature.value);
    const std::string& key = keys.begin()->second;
    const auto bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    const std::string signedText = rt::CanonicalSigningText(descriptor);
    EXPECT_TRUE(rt::VerifyEd25519(bytes(signature), bytes(key), signedText));
    for (std::size_t i = 0; i < signedText.size(); i += 97) {
        std::string flipped = signedText;
        flipped[i] ^= 0x20;
        EXPECT_FALSE(rt::VerifyEd25519(bytes(signature), bytes(key), flipped)) << "byte " << i;
    }
}

TEST_F(GoldenRelease, ChangedArtifactIsRefused)
{
    {
        std::fstream zip(fs::path(stageHost) / ".palisor_artifact.zip", std::ios::in | std::ios::out | std::ios::binary);
        zip.seekp(100);
        zip.put('\x00');
    }
    try {
        Verify();
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Staged update inventory changed.");
    }
}

// OpenSSL signed it, but its signed text is longer than libgcrypt can take in one call: refused,
// never checked against a cut-off text, and the process lives on.
TEST_F(GoldenRelease, ManifestLongerThanTheLibraryCarriesIsRefused)
{
    const std::string large = ReadFile(kGolden / "large_release_manifest.json");
    const rt::ReleaseDescriptor descriptor = rt::ParseReleaseDescriptor(large);
    ASSERT_GT(rt::CanonicalSigningText(descriptor).size(), rt::kMaxEd25519MessageBytes);
    EXPECT_FALSE(rt::VerifyReleaseSignature(descriptor, rt::BuildReleaseKeyMap(policy.releaseRootPublicKeys)));
}

TEST_F(GoldenRelease, RequestForAnotherVersionIsRefused)
{
    request.desiredIdentity.version = "1.4.1";
    try {
        Verify();
        ADD_FAILURE() << "accepted";
    } catch (const rt::NativeInstallAuthorizationError& error) {
        EXPECT_STREQ(error.what(), "signed descriptor request fields changed");
    }
}

}  // namespace
}  // namespace palisor::helper
