#pragma once

// Test support: an installed payload "C:\apps\App" (bin\app.exe signed by "ZOTA University", a
// readme, a library folder) on a scratch emulated machine with a trusted signer, and the expected
// payload identity of exactly that tree.

#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/platform/helper_platform.h"
#include "install_helper/restage/payload_seal.h"
#include "install_helper/transaction/transaction_journal_record.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

namespace palisor::helper::testing {

inline constexpr const char* kPayloadPackageId = "palisor.desktop";
inline constexpr const char* kPayloadPublisher = "ZOTA University";

template <typename Call>
std::string ErrorText(Call&& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

class PayloadFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Signatures count only in a root-owned trust store.
        if (geteuid() != 0)
            GTEST_SKIP() << "the emulated trust store needs root";
        m_seed = palisor::runtime::internal::GenerateEd25519Seed();
        root.platform().addTrustedSigner("test-publisher", palisor::runtime::internal::Ed25519PublicKeyOf(m_seed));
        Install("apps/App", "the application build 7");
        expected = ExpectedFor("apps/App", u"App");
    }

    // Plants the payload at `folder` (relative to drive C) with `executable` as bin/app.exe.
    void Install(const std::string& folder, const std::string& executable)
    {
        root.makeFolder(folder + "/bin");
        root.makeFolder(folder + "/lib");
        root.writeFile(folder + "/bin/app.exe", executable, 0755);
        root.writeFile(folder + "/readme.txt", "read me");
        Sign(executable);
    }
    void Sign(const std::string& content, const std::string& signer = kPayloadPublisher)
    {
        root.platform().addSignature(content, signer, m_seed);
    }

    OwnedHandle OpenApps()
    {
        return OwnedHandle(platform::CurrentPlatform().createFile(u"C:\\apps", 0x100081, 7,
            platform::file::kOpenExisting, platform::file::kFlagBackupSemantics | platform::file::kFlagOpenReparsePoint));
    }

    ExpectedPayloadIdentity ExpectedFor(const std::string& folder, std::u16string_view name)
    {
        ExpectedPayloadIdentity identity;
        identity.packageId = kPayloadPackageId;
        identity.authenticodePublisher = kPayloadPublisher;
        identity.packageIdentitySha256 = std::string(64, 'd');
        identity.stageProvenanceSha256 = std::string(64, 'e');
        identity.artifactSha256 = std::string(64, 'a');
        identity.executableRelativePath = u"bin\\app.exe";
        std::ifstream in(root.host(folder + "/bin/app.exe"), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        identity.executableSha256 = palisor::runtime::internal::Sha256Hex(bytes.str());
        OwnedHandle apps = OpenApps();
        RetainedHandleList handles;
        identity.payloadSealSha256 = SealPayloadAt(apps.PeekOwnedHandle(), name, identity.packageId,
            identity.packageIdentitySha256, identity.artifactSha256, &handles).sealSha256;
        return identity;
    }

    platform::EmulatedTestRoot root;
    ExpectedPayloadIdentity expected;

private:
    palisor::runtime::internal::Ed25519Seed m_seed{};
};

}  // namespace palisor::helper::testing
