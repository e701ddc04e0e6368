// The fixture of the install pipe's end-to-end tests: a machine with bin/quenlo (or another build of
// it) installed in either form, a generated signed release staged for it and the fake updater that
// asks through the pipe. InstallPipeMachine is the machine on its own, for tests that set up several.
// Needs root (LocalSystem, its tasks, the emulated trust store and the test user).
#pragma once

#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/entry/helper_exit_code.h"
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/persistence/windows_persistent_transaction_store.h"
#include "install_helper/portable/testing/portable_test_machine.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/release/testing/release_fixture.h"
#include "install_helper/restage/testing/test_zip_writer.h"
#include "install_helper/trust/helper_location.h"
#include "install_helper/trust/protected_endpoint_registry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;
namespace rtt = palisor::runtime::internal::testing;
namespace fs = std::filesystem;

inline constexpr char kHelperFolder[] = "Program Files/Palisor";
inline constexpr char16_t kHelperPath[] = u"C:\\Program Files\\Palisor\\quenlo.exe";
inline constexpr char kTargetFolder[] = "Program Files/ZOTA/ZOTA.QX";
inline constexpr char kStageFolder[] = "ProgramData/ZOTA/updates/palisor_stage_3f2b8c1e-7a4d-4e9b-9c3f-5d6e7f8a9b0c";
inline constexpr char kStageNonce[] = "3f2b8c1e-7a4d-4e9b-9c3f-5d6e7f8a9b0c";
inline constexpr char kTransactionId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr char kPortableFolder[] = "Users/student/ZOTA.QX";
inline const std::string kIdentityMarker = "{\"packageId\":\"zota.qx\",\"schemaVersion\":1}";

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline rt::JsonValue S(std::string text) { return rt::JsonValue::MakeString(std::move(text)); }

// The files of a folder below the machine's root, as relative path=content lines.
inline std::string TreeOf(const std::string& host)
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
    std::string helperErrors;  // what the updater and the helper wrote to their stderr
};

class InstallPipeMachine {
public:
    // `base`: the host folder of the machine's root (the temporary folder when empty); `helperImage`:
    // the build installed as quenlo.exe.
    explicit InstallPipeMachine(
        const std::string& base = {}, std::string helperImage = std::string(ZOTA_BUILD_DIR) + "/bin/quenlo")
        : root(base), helperImage(std::move(helperImage))
    {
    }

    void SetUpProtected()
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "LocalSystem is root in the emulation";
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the helper and the relaunch come back to us
        seed = rt::GenerateEd25519Seed();
        root.platform().addTrustedSigner("zota-publisher", rt::Ed25519PublicKeyOf(seed));
        releaseSeed = rt::GenerateEd25519Seed();

        const std::string helper = ReadText(helperImage);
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
        root.makeFolder(std::string(kTargetFolder) + "/data");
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
        std::ofstream(root.root() + "/.platform/durable.log", std::ios::trunc).flush();
    }

    // The same-user form: bin/quenlo and its policy in the test user's programs folder, the
    // application folder the user's, the release carrying the identity marker the helper adopts.
    void SetUpPortable()
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the updater and its helper run as the test user";
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        const uid_t user = testing::PortableTestUid();
        root.platform().provisionLocalAppData(user);
        seed = rt::GenerateEd25519Seed();
        root.platform().addTrustedSigner("zota-publisher", rt::Ed25519PublicKeyOf(seed));
        releaseSeed = rt::GenerateEd25519Seed();
        const std::string helper = ReadText(helperImage);
        caller = ReadText(std::string(ZOTA_BUILD_DIR) + "/tests/quenlo_fake_updater");
        ASSERT_FALSE(helper.empty());
        ASSERT_FALSE(caller.empty());
        root.platform().addSignature(helper, "ZOTA University", seed);
        root.platform().addSignature(caller, "ZOTA University", seed);

        const std::u16string localAppData = *platform::EmulatedPlatform::localAppDataPathOf(user);
        std::string programs = root.root() + "/C";
        for (std::size_t i = 2; i < localAppData.size(); ++i)
            programs += localAppData[i] == u'\\' ? '/' : static_cast<char>(localAppData[i]);
        programs += "/Programs";
        portableHelper = programs + "/ZOTA/quenlo.exe";
        fs::create_directories(programs + "/ZOTA");
        std::ofstream(portableHelper, std::ios::binary) << helper;
        fs::permissions(portableHelper, fs::perms(0755));
        rt::JsonValue policy = rt::ParseStrictJson(PolicyText());
        auto digestSigner = [](const std::string& bytes) {
            return rt::JsonValue::MakeObject({{"kind", S("sha256")}, {"value", S(rt::Sha256Hex(bytes))}});
        };
        policy.members.at("allowedApplicationSigner") = digestSigner(caller);
        policy.members.at("allowedHelperSigner") = digestSigner(helper);
        policy.members.at("allowedTargetClasses") = rt::JsonValue::MakeArray({S("sameUserWritable")});
        policy.members.at("allowedInstallRoots") = rt::JsonValue::MakeArray({});
        std::ofstream(programs + "/ZOTA/palisor_helper_policy.json", std::ios::binary) << rt::SerializeCanonicalJson(policy);
        for (const std::string& path : {programs, programs + "/ZOTA", portableHelper, programs + "/ZOTA/palisor_helper_policy.json"})
            ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path;

        launches = root.root() + "/launches.txt";
        root.makeFolder(std::string(kPortableFolder) + "/data");
        root.writeFile(std::string(kPortableFolder) + "/zota_qx.exe", caller, 0755);
        root.writeFile(std::string(kPortableFolder) + "/data/old.txt", "old application data");
        newExecutable = "#!/bin/sh\necho launched >> " + launches + "\n";
        root.platform().addSignature(newExecutable, "ZOTA University", seed);
        StageRelease("zota_qx.exe", true);
        GiveToPortableUser();
        oldTree = TreeOf(root.host(kPortableFolder));
        for (const std::string& file : {launches, root.root() + "/.platform/events.log", root.root() + "/.platform/durable.log"}) {
            std::ofstream(file, std::ios::trunc).flush();
            chmod(file.c_str(), 0666);
        }
    }

    // The application folder and the stage become the test user's, as the portable form has them.
    void GiveToPortableUser()
    {
        const uid_t user = testing::PortableTestUid();
        for (const std::string& folder : {std::string("Users/student"), std::string(kStageFolder)}) {
            for (const auto& entry : fs::recursive_directory_iterator(root.host(folder)))
                ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0);
            ASSERT_EQ(lchown(root.host(folder).c_str(), user, user), 0);
        }
    }

    Exchange AskPortable(const std::string& scenario)
    {
        return Ask(scenario, callerProgram.empty() ? root.host(std::string(kPortableFolder) + "/zota_qx.exe") : callerProgram,
            portableHelper, true);
    }

    // Changes the request the updater sends (before it binds its own caller and nonce).
    void EditRequest(const std::function<void(rt::JsonValue&)>& edit)
    {
        rt::JsonValue request = rt::ParseStrictJson(ReadText(requestFile));
        edit(request);
        std::ofstream(requestFile, std::ios::binary | std::ios::trunc) << rt::SerializeCanonicalJson(request);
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
    void StageRelease(const std::string& executable = "bin/zota_qx.exe", bool withMarker = false)
    {
        std::ostringstream zipBytes;
        testing::TestZipWriter zip(zipBytes);
        zip.AddFile(executable, newExecutable);
        zip.AddFile("data/new.txt", "new application data");
        zip.Finish();
        const std::string archive = zipBytes.str();
        rt::JsonValue document = rtt::WindowsZipDocument();
        if (editDescriptor)
            editDescriptor(document);
        rt::JsonObject& artifact = document.members.at("artifact").members;
        artifact.at("sha256") = S(rt::Sha256Hex(archive));
        artifact.at("length") = rt::JsonValue::MakeInteger(static_cast<std::int64_t>(archive.size()));
        const std::string manifest = rtt::SignDocument(document, releaseSeed);
        auto file = [&](const std::string& path, const std::string& bytes) {
            return rt::JsonValue::MakeObject({{"kind", S("file")},
                {"length", rt::JsonValue::MakeInteger(static_cast<std::int64_t>(bytes.size()))}, {"path", S(path)},
                {"sha256", S(rt::Sha256Hex(bytes))}});
        };
        rt::JsonArray entries{file(".palisor_artifact.zip", archive)};
        root.makeFolder(kStageFolder);
        if (withMarker) {
            entries.push_back(file(".palisor_install_identity.json", kIdentityMarker));
            root.writeFile(std::string(kStageFolder) + "/.palisor_install_identity.json", kIdentityMarker);
        }
        entries.push_back(file(".palisor_release_manifest.json", manifest));
        const std::string provenance = rt::SerializeCanonicalJson(rt::JsonValue::MakeObject(
            {{"artifactSha256", S(rt::Sha256Hex(archive))}, {"descriptorSha256", S(rt::Sha256Hex(manifest))},
                {"entries", rt::JsonValue::MakeArray(std::move(entries))},
                {"nonce", S(kStageNonce)}, {"packageId", S("zota.qx")}, {"schemaVersion", rt::JsonValue::MakeInteger(1)}}));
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
        rt::JsonObject& target = request.members.at("target").members;
        target.at("identityProofSha256") = S(rt::Sha256Hex(kIdentityMarker));
        if (executable != "bin/zota_qx.exe") {
            target.at("class") = S("sameUserWritable");
            target.at("pathHint") = S("C:\\Users\\student\\ZOTA.QX");
            target.at("executableRelativePath") = S(executable);
        }
        requestFile = root.root() + "/request.json";
        std::ofstream(requestFile, std::ios::binary) << rt::SerializeCanonicalJson(request);
        chmod(requestFile.c_str(), 0644);
    }

    // The installed application plays `scenario` against the installed helper's protected pipe
    // mode; the helper, and what it relaunches, are waited for.
    Exchange Ask(const std::string& scenario)
    {
        return Ask(scenario, callerProgram.empty() ? root.host(std::string(kTargetFolder) + "/bin/zota_qx.exe") : callerProgram,
            root.host(std::string(kHelperFolder) + "/quenlo.exe"), false);
    }

    // As the test user from the start for the portable form; otherwise the updater drops to that
    // user once the elevated helper is started.
    Exchange Ask(const std::string& scenario, const std::string& program, const std::string& helper, bool portable)
    {
        const pid_t pid = StartAsk(scenario, program, helper, portable);
        int status = 0;
        waitpid(pid, &status, 0);
        Exchange exchange;
        exchange.report = Report();
        if (exchange.report.count("helperPid")) {
            const pid_t helperPid = std::stoi(exchange.report["helperPid"]);
            if (waitpid(helperPid, &status, 0) == helperPid && WIFEXITED(status))
                exchange.helperExit = WindowsExitCodeOfHostStatus(WEXITSTATUS(status));
        }
        // Whatever else came back to us (the relaunched application) has ended too.
        while (waitpid(-1, nullptr, 0) > 0) {
        }
        exchange.helperErrors = ReadText(root.root() + "/stderr.txt");
        return exchange;
    }

    // Starts the caller of Ask with `environment` ("NAME=value") added, which the helper inherits;
    // returns its process ID. What it saw goes to reportFile.
    pid_t StartAsk(const std::string& scenario, const std::string& program, const std::string& helper, bool portable,
        const std::vector<std::string>& environment = {})
    {
        reportFile = root.root() + "/report.txt";
        const std::string& report = reportFile;
        std::ofstream(report, std::ios::trunc).flush();
        chmod(report.c_str(), 0666);
        const std::string errors = root.root() + "/stderr.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            // The helper inherits it from the updater.
            const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (errorFile >= 0 && errorFile != 2) {
                dup2(errorFile, 2);
                close(errorFile);
            }
            setenv("PALISOR_EMULATED_ROOT", root.root().c_str(), 1);
            setenv("QUENLO_FAKE_UPDATER_REQUEST", requestFile.c_str(), 1);
            if (!callerOverride.empty())
                setenv("QUENLO_FAKE_UPDATER_CALLER", callerOverride.c_str(), 1);
            for (const std::string& entry : environment)
                putenv(const_cast<char*>(entry.c_str()));
            if (!portable)
                setenv("QUENLO_FAKE_UPDATER_UID", "65534", 1);
            else if (!testing::DropToPortableTestUser())
                _exit(126);
            execl(program.c_str(), program.c_str(), scenario.c_str(), helper.c_str(),
                portable ? "--portable-pipe" : "--pipe", report.c_str(), nullptr);
            _exit(127);
        }
        return pid;
    }

    // What the caller reported so far, one entry per "key value" line.
    std::map<std::string, std::string> Report() const
    {
        std::map<std::string, std::string> report;
        std::istringstream lines(ReadText(reportFile));
        for (std::string line; std::getline(lines, line);) {
            const auto space = line.find(' ');
            report[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        return report;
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

    // The folder replacement's and the relaunch's events (1001 to 1016), which only the pipe helper
    // logs, in order.
    std::vector<std::string> SwapEvents()
    {
        std::vector<std::string> ids;
        for (const std::string& id : HelperEvents())
            if (id >= "1001" && id <= "1016" && id != "1003")
                ids.push_back(id);
        return ids;
    }

    // The durable steps of process `pid` as milestones, each where it first happened: the
    // transaction's endpoint (or the portable transaction's locator), the record's states, the recovery host's start, the first change on
    // disk after it, the consumed resolver claim and the relaunch states.
    std::vector<std::string> Milestones(const std::string& pid)
    {
        std::vector<std::string> seen;
        auto note = [&](const std::string& milestone) {
            if (std::find(seen.begin(), seen.end(), milestone) == seen.end())
                seen.push_back(milestone);
        };
        auto member = [](const std::string& text, const std::string& name) {
            const std::string key = "\"" + name + "\":\"";
            const std::size_t at = text.find(key);
            return at == std::string::npos ? std::string()
                                           : text.substr(at + key.size(), text.find('"', at + key.size()) - at - key.size());
        };
        std::istringstream lines(ReadText(root.root() + "/.platform/durable.log"));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(pid + " ", 0) != 0)
                continue;
            const std::string what = line.substr(pid.size() + 1);
            // The same-user form keeps its record, claim and locator as files of the portable store.
            if (what.find("\\palisor_portable_transactions_v1") != std::string::npos) {
                const std::string path = what.substr(what.find(' ') + 1, what.find(' ', what.find(' ') + 1) - what.find(' ') - 1);
                if (what.starts_with("create ") && path.find("\\transaction_locators\\") != std::string::npos)
                    note("locator");
                else if (what.starts_with("write ") && path.ends_with("\\resolver_claim.next") &&
                    member(what, "state") == "consumed")
                    note("claim consumed");
                else if (what.starts_with("write ") && path.ends_with("\\record.next")) {
                    note(member(what, "recordState"));
                    const std::string relaunch = member(what, "relaunchState");
                    if (relaunch == "launchAttempting" || relaunch == "launched")
                        note(relaunch);
                }
            } else if (what.rfind("registryValue ", 0) == 0) {
                const std::string path = what.substr(14, what.find(' ', 14) - 14);
                if (path.find("\\transactionendpoints\\") != std::string::npos)
                    note("endpoint");
                else if (path.ends_with("\\ResolverClaim") && member(what, "state") == "consumed")
                    note("claim consumed");
                else if (path.ends_with("\\Record")) {
                    note(member(what, "recordState"));
                    const std::string relaunch = member(what, "relaunchState");
                    if (relaunch == "launchAttempting" || relaunch == "launched")
                        note(relaunch);
                }
            } else if (what.rfind("taskRun ", 0) == 0) {
                note("host armed");
            } else if (!what.starts_with("flush ") && !what.starts_with("registryFlush ") &&
                std::find(seen.begin(), seen.end(), "host armed") != seen.end()) {
                note("first disk change");
            }
        }
        return seen;
    }

    bool HostTaskLeft()
    {
        for (const auto& entry : fs::directory_iterator(root.root() + "/.platform/tasks"))
            if (entry.is_regular_file())
                return true;
        return false;
    }

    platform::EmulatedTestRoot root;
    std::string helperImage;
    std::string reportFile;
    rt::Ed25519Seed seed{};
    rt::Ed25519Seed releaseSeed{};
    std::unique_ptr<ProtectedHelperTrust> trust;
    std::string caller;
    std::string newExecutable;
    std::string launches;
    std::string requestFile;
    std::string oldTree;
    std::string portableHelper;
    // Left empty, the caller is the installed application, with the caller fields it binds itself.
    std::string callerProgram;
    std::string callerOverride;  // a JSON object whose members replace the bound caller's
    std::function<void(rt::JsonValue&)> editDescriptor;  // applied before StageRelease signs
};

class InstallPipe : public ::testing::Test, public InstallPipeMachine {};

class ProtectedInstallPipe : public InstallPipe {
protected:
    void SetUp() override { SetUpProtected(); }
};

class PortableInstallPipe : public InstallPipe {
protected:
    void SetUp() override { SetUpPortable(); }
};

}  // namespace palisor::helper
