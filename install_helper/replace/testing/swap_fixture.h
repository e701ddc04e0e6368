#pragma once

// Test support: the folders of one directory swap on an emulated machine.
//   C:\Apps\App                        the installed application, an old signed tree
//   C:\Apps\palisor_stage_<id>         the verified payload beside it, a new signed tree
// Both trees hold bin\app.exe (signed by "ZOTA University" in the root-owned trust store), a
// readme and `files` library files in a few folders. The pristine trees are built once under
// C:\Pristine and copied into place by Reset, so every row of a matrix starts from fresh objects
// without signing again (signatures follow the content). Each tree is told apart by its payload
// seal. Signatures count only while the trust store is root's: the tests that use this need root.

#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/files/owned_handle.h"
#include "install_helper/platform/emulated/emulated_platform.h"
#include "install_helper/restage/payload_seal.h"
#include "install_helper/transaction/transaction_journal_record.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace palisor::helper::testing {

inline constexpr char kSwapTransactionId[] = "6f1c2b9e-3d4a-4f5b-8c7d-9e0f1a2b3c4d";
inline constexpr char16_t kSwapParentPath[] = u"C:\\Apps";
inline constexpr char16_t kSwapTargetPath[] = u"C:\\Apps\\App";
inline constexpr char16_t kSwapStagePath[] = u"C:\\Apps\\palisor_stage_6f1c2b9e3d4a4f5b8c7d9e0f1a2b3c4d";
inline constexpr char16_t kSwapStageName[] = u"palisor_stage_6f1c2b9e3d4a4f5b8c7d9e0f1a2b3c4d";
inline constexpr char kSwapStageHostName[] = "palisor_stage_6f1c2b9e3d4a4f5b8c7d9e0f1a2b3c4d";
inline constexpr char kSwapPackageId[] = "palisor.desktop";
inline constexpr char kSwapPublisher[] = "ZOTA University";

// The names next to the target, as host paths relative to C:\Apps.
inline std::string SwapJournalHostName()
{
    return ".App.palisor-" + std::string(kSwapTransactionId) + ".journal.json";
}

class SwapFixtureBuilder {
public:
    // Writes and signs the pristine trees below `root` (the emulated machine's root folder).
    // With `program` (a host executable), each tree's bin\app.exe is that program with the build's
    // name appended, so tests can run the installed application as a process.
    SwapFixtureBuilder(platform::EmulatedPlatform& machine, std::string root, int files, std::string program = {})
        : m_machine(machine), m_root(std::move(root))
    {
        if (!program.empty()) {
            std::ifstream in(program, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            m_program = bytes.str();
        }
        const palisor::runtime::internal::Ed25519Seed seed = palisor::runtime::internal::GenerateEd25519Seed();
        m_machine.addTrustedSigner("swap-publisher", palisor::runtime::internal::Ed25519PublicKeyOf(seed));
        WriteTree("Pristine/Old", "old", files);
        WriteTree("Pristine/New", "new", files);
        m_machine.addSignature(Executable("old"), kSwapPublisher, seed);
        m_machine.addSignature(Executable("new"), kSwapPublisher, seed);
        m_oldSeal = SealOf(u"C:\\Pristine", u"Old").value_or("");
        m_expected = PayloadIdentityFor("new", SealOf(u"C:\\Pristine", u"New"));
    }

    // C:\Apps holds the old tree under App and the new one under its stage name, nothing else.
    void Reset() const
    {
        std::error_code ignored;
        std::filesystem::remove_all(Host("Apps"), ignored);
        std::filesystem::create_directories(Host("Apps"));
        chmod(Host("Apps").c_str(), 0755);
        std::filesystem::copy(Host("Pristine/Old"), Host("Apps/App"), std::filesystem::copy_options::recursive);
        std::filesystem::copy(
            Host("Pristine/New"), Host(std::string("Apps/") + kSwapStageHostName), std::filesystem::copy_options::recursive);
    }

    const ExpectedPayloadIdentity& expected() const { return m_expected; }
    const std::string& oldSeal() const { return m_oldSeal; }
    const std::string& newSeal() const { return m_expected.payloadSealSha256; }
    std::string Host(const std::string& relative) const { return m_root + "/C/" + relative; }

    // The seal of the folder `name` in `parent`, or nothing when it cannot be sealed (missing,
    // partly deleted trees still seal, to another digest).
    std::optional<std::string> SealOf(std::u16string_view parent, std::u16string_view name) const
    {
        try {
            OwnedHandle folder(m_machine.createFile(parent, 0x100081, 7, platform::file::kOpenExisting,
                platform::file::kFlagBackupSemantics | platform::file::kFlagOpenReparsePoint));
            if (!folder.IsValidHandle())
                return std::nullopt;
            RetainedHandleList handles;
            return SealPayloadAt(folder.PeekOwnedHandle(), name, m_expected.packageId.empty() ? kSwapPackageId : m_expected.packageId,
                std::string(64, 'd'), std::string(64, 'a'), &handles)
                .sealSha256;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

private:
    std::string Executable(const std::string& build) const { return m_program + "the application, " + build + " build"; }

    void WriteTree(const std::string& folder, const std::string& build, int files) const
    {
        std::filesystem::create_directories(Host(folder + "/bin"));
        Write(folder + "/bin/app.exe", Executable(build));
        chmod(Host(folder + "/bin/app.exe").c_str(), 0755);
        Write(folder + "/readme.txt", "read me (" + build + ")");
        for (int i = 0; i < files; ++i) {
            const std::string sub = folder + "/lib/part" + std::to_string(i % 4);
            std::filesystem::create_directories(Host(sub));
            Write(sub + "/module" + std::to_string(i) + ".dll", build + " module " + std::to_string(i));
        }
    }

    void Write(const std::string& relative, const std::string& bytes) const
    {
        std::ofstream(Host(relative), std::ios::binary | std::ios::trunc) << bytes;
    }

    ExpectedPayloadIdentity PayloadIdentityFor(const std::string& build, std::optional<std::string> seal) const
    {
        ExpectedPayloadIdentity identity;
        identity.packageId = kSwapPackageId;
        identity.authenticodePublisher = kSwapPublisher;
        identity.packageIdentitySha256 = std::string(64, 'd');
        identity.stageProvenanceSha256 = std::string(64, 'e');
        identity.artifactSha256 = std::string(64, 'a');
        identity.executableRelativePath = u"bin\\app.exe";
        identity.executableSha256 = palisor::runtime::internal::Sha256Hex(Executable(build));
        identity.payloadSealSha256 = seal.value_or("");
        return identity;
    }

    platform::EmulatedPlatform& m_machine;
    std::string m_root;
    std::string m_program;
    ExpectedPayloadIdentity m_expected;
    std::string m_oldSeal;
};

}  // namespace palisor::helper::testing
