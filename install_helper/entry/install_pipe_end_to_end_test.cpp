// An install request from the updater plug-in's stand-in through bin/quenlo's protected pipe mode
// with its production services: a generated, signed release installed over the installed folder
// the caller runs from, committed after the caller exits or cancelled. Needs root (LocalSystem,
// its tasks and the emulated trust store).

#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/entry/helper_exit_code.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/release/testing/release_fixture.h"
#include "install_helper/restage/testing/test_zip_writer.h"
#include "install_helper/trust/helper_location.h"
#include "install_helper/trust/protected_endpoint_registry.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;
namespace rtt = palisor::runtime::internal::testing;
namespace fs = std::filesystem;

constexpr char kHelperFolder[] = "Program Files/Palisor";
constexpr char16_t kHelperPath[] = u"C:\\Program Files\\Palisor\\quenlo.exe";
constexpr char kTargetFolder[] = "Program Files/ZOTA/ZOTA.QX";
constexpr char kStageFolder[] = "ProgramData/ZOTA/updates/palisor_stage_3f2b8c1e-7a4d-4e9b-9c3f-5d6e7f8a9b0c";
constexpr char kStageNonce[] = "3f2b8c1e-7a4d-4e9b-9c3f-5d6e7f8a9b0c";
constexpr char kTransactionId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kIdentityMarker = "{\"packageId\":\"zota.qx\",\"schemaVersion\":1}";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

rt::JsonValue S(std::string text) { return rt::JsonValue::MakeString(std::move(text)); }

// The files of a folder below the machine's root, as relative path=content lines.
std::string TreeOf(const std::string& host)
{
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(host))
        if (entry.is_regular_file())
            lines.push_back(fs::relative(entry.path(), host).string() + "=" + rt::Sha256Hex(ReadText(entry.path().string())));
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

struct Exchange {
    std::map<std::string, std::string> report;
    std::int64_t helperExit = -1;
};

class ProtectedInstallPipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "LocalSystem is root in the emulation";
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the helper and the relaunch come back to us
        seed = rt::GenerateEd25519Seed();
        root.platform().addTrustedSigner("zota-publisher", rt::Ed25519PublicKeyOf(seed));
        releaseSeed = rt::GenerateEd25519Seed();

        const std::string helper = ReadText(std::string(ZOTA_BUILD_DIR) + "/bin/quenlo");
        ASSERT_FALSE(helper.empty());
        root.makeFolder(kHelperFolder);
        root.writeFile(std::string(kHelperFolder) + "/quenlo.exe", helper, 0755);
        root.platform().addSignature(helper, "ZOTA University", seed);
        root.writeFile(std::string(kHelperFolder) + "/palisor_helper_policy.json", PolicyText());
        root.platform().setModulePath(kHelperPath);
        trust = std::make_unique<ProtectedHelperTrust>(LocateProtectedHelperForRegistration());
        root.platform().setModulePath({});
        RegisterProtectedEndpoint(trust->endpoint);

        // The installed application: the updater's stand-in, signed, with its identity marker.
        launches = root.root() + "/launches.txt";
        caller = ReadText(std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_fake_updater");
        ASSERT_FALSE(caller.empty());
        root.platform().addSignature(caller, "ZOTA University", seed);
        root.makeFolder(std::string(kTargetFolder) + "/bin");
        root.writeFile(std::string(kTargetFolder) + "/bin/zota_qx.exe", caller, 0755);
        root.writeFile(std::string(kTargetFolder) + "/data/old.txt", "old application data");
        root.writeFile(std::string(kTargetFolder) + "/.palisor_install_identity.json", kIdentityMarker);
        newExecutable = "#!/bin/sh\necho launched >> " + launches + "\n";
        root.platform().addSignature(newExecutable, "ZOTA University", seed);
        StageRelease();
        oldTree = TreeOf(root.host(kTargetFolder));
        std::ofstream(root.root() + "/.platform/events.log", std::ios::trunc).flush();
        // The relaunch runs as the caller's user.
        std::ofstream(launches, std::ios::trunc).flush();
        chmod(launches.c_str(), 0666);
    }

    std::string PolicyText() const
    {
        rt::JsonValue policy = rt::ParseStrictJson(
            ReadText(std::string(ZOTA_SOURCE_DIR) + "/install_helper/release/golden/palisor_helper_policy.json"));
        policy.members.at("releaseRootPublicKeys") = rt::JsonValue::MakeArray({rt::JsonValue::MakeObject(
            {{"algorithm", S("ed25519")}, {"keyId", S(rtt::kReleaseKeyId)},
                {"publicKeyBase64", S(rtt::EncodeBase64(rt::Ed25519PublicKeyOf(releaseSeed)))}})});
        policy.members.at("allowedInstallRoots") =
            rt::JsonValue::MakeArray({S("C:\\Program Files\\ZOTA"), S("C:\\Program Files\\Palisor")});
        return rt::SerializeCanonicalJson(policy);
    }

    // A release of the new executable and one data file, signed with this test's release key, staged
    // where the request says, and the request for it.
    void StageRelease()
    {
        std::ostringstream zipBytes;
        testing::TestZipWriter zip(zipBytes);
        zip.AddFile("bin/zota_qx.exe", newExecutable);
        zip.AddFile("data/new.txt", "new application data");
        zip.Finish();
        const std::string archive = zipBytes.str();
        rt::JsonValue document = rtt::WindowsZipDocument();
        rt::JsonObject& artifact = document.members.at("artifact").members;
        artifact.at("sha256") = S(rt::Sha256Hex(archive));
        artifact.at("length") = rt::JsonValue::MakeInteger(static_cast<std::int64_t>(archive.size()));
        const std::string manifest = rtt::SignDocument(document, releaseSeed);
        auto file = [&](const std::string& path, const std::string& bytes) {
            return rt::JsonValue::MakeObject({{"kind", S("file")},
                {"length", rt::JsonValue::MakeInteger(static_cast<std::int64_t>(bytes.size()))}, {"path", S(path)},
                {"sha256", S(rt::Sha256Hex(bytes))}});
        };
        const std::string provenance = rt::SerializeCanonicalJson(rt::JsonValue::MakeObject(
            {{"artifactSha256", S(rt::Sha256Hex(archive))}, {"descriptorSha256", S(rt::Sha256Hex(manifest))},
                {"entries", rt::JsonValue::MakeArray({file(".palisor_artifact.zip", archive),
                                file(".palisor_release_manifest.json", manifest)})},
                {"nonce", S(kStageNonce)}, {"packageId", S("zota.qx")}, {"schemaVersion", rt::JsonValue::MakeInteger(1)}}));
        root.makeFolder(kStageFolder);
        root.writeFile(std::string(kStageFolder) + "/.palisor_artifact.zip", archive);
        root.writeFile(std::string(kStageFolder) + "/.palisor_release_manifest.json", manifest);
        root.writeFile(std::string(kStageFolder) + "/.palisor_stage_provenance.json", provenance);

        rt::JsonValue request = rt::ParseStrictJson(
            ReadText(std::string(ZOTA_SOURCE_DIR) + "/install_helper/release/golden/install_request.json"));
        rt::JsonObject& stage = request.members.at("stage").members;
        stage.at("artifactSha256") = S(rt::Sha256Hex(archive));
        stage.at("artifactLength") = rt::JsonValue::MakeInteger(static_cast<std::int64_t>(archive.size()));
        stage.at("provenanceSha256") = S(rt::Sha256Hex(provenance));
        stage.at("ownershipNonce") = S(rt::Sha256Hex(kStageNonce));
        rt::JsonObject& descriptor = request.members.at("signedDescriptor").members;
        descriptor.at("canonicalSha256") = S(rt::Sha256Hex(manifest));
        descriptor.at("signatureBase64") = rt::ParseStrictJson(manifest).At("signature").At("value");
        request.members.at("desiredIdentity").members.at("packageIdentitySha256") = S(rt::Sha256Hex(manifest));
        request.members.at("target").members.at("identityProofSha256") = S(rt::Sha256Hex(kIdentityMarker));
        requestFile = root.root() + "/request.json";
        std::ofstream(requestFile, std::ios::binary) << rt::SerializeCanonicalJson(request);
        chmod(requestFile.c_str(), 0644);
    }

    // The installed application plays `scenario` against the installed helper's protected pipe
    // mode; the helper, and what it relaunches, are waited for.
    Exchange Ask(const std::string& scenario)
    {
        const std::string report = root.root() + "/report.txt";
        std::ofstream(report, std::ios::trunc).flush();
        chmod(report.c_str(), 0666);
        const std::string helper = root.host(std::string(kHelperFolder) + "/quenlo.exe");
        const std::string program = root.host(std::string(kTargetFolder) + "/bin/zota_qx.exe");
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("PALISOR_EMULATED_ROOT", root.root().c_str(), 1);
            setenv("QUENLO_FAKE_UPDATER_UID", "65534", 1);
            setenv("QUENLO_FAKE_UPDATER_REQUEST", requestFile.c_str(), 1);
            execl(program.c_str(), program.c_str(), scenario.c_str(), helper.c_str(), "--pipe", report.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Exchange exchange;
        std::istringstream lines(ReadText(report));
        for (std::string line; std::getline(lines, line);) {
            const auto space = line.find(' ');
            exchange.report[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        if (exchange.report.count("helperPid")) {
            const pid_t helperPid = std::stoi(exchange.report["helperPid"]);
            if (waitpid(helperPid, &status, 0) == helperPid && WIFEXITED(status))
                exchange.helperExit = WindowsExitCodeOfHostStatus(WEXITSTATUS(status));
        }
        // Whatever else came back to us (the relaunched application) has ended too.
        while (waitpid(-1, nullptr, 0) > 0) {
        }
        return exchange;
    }

    std::optional<PersistentTransactionRecord> Record()
    {
        WindowsPersistentTransactionStore store(trust->policy, platform::kInvalidHandleValue, false);
        return store.ReadRecord(kTransactionId);
    }

    // The event IDs the pipe helper logged, in order. The armed recovery host (bin/quenlo
    // --recover-current) logs into the same file: its start (the second 1000) and its own progress
    // (1042 to 1045) are left out, as their place among the helper's lines is a matter of timing.
    std::vector<std::string> HelperEvents()
    {
        std::vector<std::string> ids;
        int starts = 0;
        std::istringstream lines(ReadText(root.root() + "/.platform/events.log"));
        for (std::string line; std::getline(lines, line);) {
            const std::string id = line.substr(0, line.find(' '));
            if ((id == "1000" && ++starts == 2) || (id >= "1042" && id <= "1045"))
                continue;
            ids.push_back(id);
        }
        return ids;
    }

    bool HostTaskLeft()
    {
        for (const auto& entry : fs::directory_iterator(root.root() + "/.platform/tasks"))
            if (entry.is_regular_file())
                return true;
        return false;
    }

    platform::EmulatedTestRoot root;
    rt::Ed25519Seed seed{};
    rt::Ed25519Seed releaseSeed{};
    std::unique_ptr<ProtectedHelperTrust> trust;
    std::string caller;
    std::string newExecutable;
    std::string launches;
    std::string requestFile;
    std::string oldTree;
};

TEST_F(ProtectedInstallPipe, CommitAfterExitReplacesTheFolderAndRelaunchesOnce)
{
    Exchange exchange = Ask("commit");
    ASSERT_EQ(exchange.report["error"], "");
    EXPECT_EQ(exchange.report["acknowledgementMatches"], "1") << exchange.report["ready"];
    EXPECT_EQ(exchange.helperExit, 0);
    const std::string target = root.host(kTargetFolder);
    EXPECT_EQ(ReadText(target + "/bin/zota_qx.exe"), newExecutable);
    EXPECT_EQ(ReadText(target + "/data/new.txt"), "new application data");
    EXPECT_FALSE(fs::exists(target + "/data/old.txt"));
    EXPECT_EQ(ReadText(launches), "launched\n");
    const auto record = Record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recordState, "completed");
    EXPECT_EQ(record->verifiedOutcome, "newTarget");
    EXPECT_EQ(record->relaunchState, "launched");
    EXPECT_FALSE(HostTaskLeft());
    // Scheduled, authorized, the caller's exit awaited, backup, move, cleanup, the one relaunch.
    EXPECT_EQ(HelperEvents(), (std::vector<std::string>{"1000", "1003", "1001", "1002", "1004", "1005", "1007",
                                  "1008", "1013", "1014", "1016"}));
}

TEST_F(ProtectedInstallPipe, CancelReservationRollsBackAndKeepsTheOldTree)
{
    Exchange exchange = Ask("cancel");
    ASSERT_EQ(exchange.report["error"], "");
    EXPECT_NE(exchange.report["result"].find("\"resultCode\":\"rolledBack\""), std::string::npos) << exchange.report["result"];
    EXPECT_EQ(exchange.report["closedAfter"], "1");
    EXPECT_EQ(exchange.helperExit, 0);
    EXPECT_EQ(TreeOf(root.host(kTargetFolder)), oldTree);
    EXPECT_EQ(ReadText(launches), "");
    const auto record = Record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recordState, "rolledBack");
    EXPECT_FALSE(HostTaskLeft());
    EXPECT_EQ(HelperEvents(), (std::vector<std::string>{"1000", "1003", "1010", "1011"}));
}

}  // namespace
}  // namespace palisor::helper
