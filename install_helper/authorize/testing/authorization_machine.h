#pragma once

// Test support: an emulated machine with the golden release staged where its install request says,
// the installed application folder that request targets and, running from it, the application
// that asks for the update (a signed copy of a small waiting program). The request is bound to
// that running process, so a test starts from a request both authorizers accept up to the steps
// built elsewhere (the identity markers and the prepared transaction), which are recorded here.

#include "install_helper/common/testing/error_of.h"
#include "install_helper/authorize/install_request_authorization.h"
#include "install_helper/common/ed25519.h"
#include "install_helper/common/sha256.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/replace/process_start_identity.h"
#include "install_helper/session/one_shot_pipe_channel.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace palisor::helper::testing {

namespace rt = palisor::runtime::internal;
namespace fs = std::filesystem;

inline std::string ReadHostFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The prepared transaction's stand-in: it keeps what the authorizer handed over.
// The endpoint record both authorizers are built with in tests: the installed helper's.
inline HelperEndpointRecord SampleEndpoint()
{
    HelperEndpointRecord endpoint;
    endpoint.policyId = "zota.qx.policy";
    endpoint.packageId = "zota.qx";
    endpoint.helperServiceId = "zota.qx.helper";
    endpoint.helperPath = u"C:\\Program Files\\Palisor\\quenlo.exe";
    endpoint.policyPath = u"C:\\Program Files\\Palisor\\palisor_helper_policy.json";
    endpoint.helperSha256 = std::string(64, 'c');
    endpoint.policySha256 = std::string(64, 'b');
    return endpoint;
}

class RecordedTransaction final : public rt::NativeInstallPreparedTransactionV1 {
public:
    explicit RecordedTransaction(AuthorizedDirectoryReplace authorized) : parts(std::move(authorized)) {}
    std::string TransactionId() const override { return parts.transactionId; }
    std::string Prepare() override { return {}; }
    void AcceptCommit() override {}
    void CommitAndRelaunch() override {}
    void Cancel() override {}

    AuthorizedDirectoryReplace parts;
};

// A running program, killed and reaped at the end; with a user ID it runs as that user.
class RunningCaller {
public:
    explicit RunningCaller(const std::string& hostExecutable, int uid = -1)
    {
        m_pid = fork();
        if (m_pid == 0) {
            if (uid >= 0 && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0))
                _exit(120);
            char name[] = "zota_qx.exe";
            char* argv[] = {name, nullptr};
            execv(hostExecutable.c_str(), argv);
            _exit(121);
        }
        // Wait for exec to replace the image (generously: the machine may be loaded).
        for (int i = 0; i < 6000; ++i) {
            char link[4096];
            const ssize_t length = readlink(("/proc/" + std::to_string(m_pid) + "/exe").c_str(), link, sizeof link);
            if (length > 0 && std::string(link, static_cast<std::size_t>(length)) == fs::canonical(hostExecutable).string())
                break;
            usleep(5000);
        }
    }
    ~RunningCaller()
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    RunningCaller(const RunningCaller&) = delete;
    RunningCaller& operator=(const RunningCaller&) = delete;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

class AuthorizationMachine : public ::testing::Test {
public:
    static constexpr const char* kGoldenDir = QUENLO_RELEASE_GOLDEN_DIR;
    static constexpr const char* kTargetFolder = "Program Files/ZOTA/ZOTA.QX";
    static constexpr const char16_t* kTargetPath = u"C:\\Program Files\\ZOTA\\ZOTA.QX";

    void SetUp() override
    {
        request = rt::ParseInstallRequest(ReadHostFile(fs::path(kGoldenDir) / "install_request.json"));
        const std::string policyBytes = ReadHostFile(fs::path(kGoldenDir) / "palisor_helper_policy.json");
        policy = LoadSealedHelperPolicy(policyBytes, rt::Sha256Hex(policyBytes), "zota.qx", std::string(64, 'c'));
        // The stage where the request says it is.
        std::string stageHost = root.root() + "/C/";
        for (char c : request.stage.pathHint.substr(3))
            stageHost += c == '\\' ? '/' : c;
        fs::create_directories(fs::path(stageHost).parent_path());
        fs::copy(fs::path(kGoldenDir) / "stage" / fs::path(stageHost).filename(), stageHost, fs::copy_options::recursive);
        stageFolder = stageHost.substr(root.root().size() + 3);

        seed = rt::GenerateEd25519Seed();
        root.platform().addTrustedSigner("test-publisher", rt::Ed25519PublicKeyOf(seed));
        callerBytes = ReadHostFile(QUENLO_AUTHORIZE_CALLER);
        root.platform().addSignature(callerBytes, "ZOTA University", seed);
        InstallCaller(std::string(kTargetFolder) + "/bin/zota_qx.exe");
        StartCaller(std::string(kTargetFolder) + "/bin/zota_qx.exe");
        request.caller.executableSha256 = rt::Sha256Hex(callerBytes);

        steps.checkInstalledIdentityMarker = [this](std::u16string_view target, const rt::NativeInstallRequestV1&,
                                                 const HelperPolicy&, PlatformHandle, ReportEventIfUnwinding*) {
            markerChecks.emplace_back(target);
            if (!markerRefusal.empty())
                throw std::runtime_error(markerRefusal);
        };
        steps.adoptPortableInstallIdentityMarker = [this](std::u16string_view target, std::u16string_view,
                                                       std::string_view, std::string_view, std::string_view,
                                                       const StageProvenance&) { markerAdoptions.emplace_back(target); };
    }

    // A signed copy of the waiting program below drive C.
    void InstallCaller(const std::string& relative)
    {
        fs::create_directories(fs::path(root.host(relative)).parent_path());
        root.writeFile(relative, callerBytes, 0755);
    }

    // Runs the caller from `relative` and binds the request to that process.
    void StartCaller(const std::string& relative, int uid = -1)
    {
        callerHandle = OwnedHandle();
        caller.reset();
        caller = std::make_unique<RunningCaller>(root.host(relative), uid);
        callerHandle = OwnedHandle(root.platform().openProcess(0x101000, static_cast<std::uint32_t>(caller->pid())));
        ASSERT_TRUE(callerHandle.IsValidHandle());
        request.caller.processId = caller->pid();
        request.caller.processStartIdentity =
            FormatProcessStartIdentity(static_cast<std::uint64_t>(ProcessStartIdentity(callerHandle.PeekOwnedHandle())));
    }

    PlatformHandle callerProcess() const { return callerHandle.PeekOwnedHandle(); }

    // Event IDs this machine has logged so far, in order.
    std::vector<std::uint32_t> Events() { return root.platform().recordedEventIds(); }

    platform::EmulatedTestRoot root;
    rt::NativeInstallRequestV1 request;
    HelperPolicy policy;
    std::string stageFolder;  // below drive C
    rt::Ed25519Seed seed{};
    std::string callerBytes;
    std::unique_ptr<RunningCaller> caller;
    OwnedHandle callerHandle;
    InstallAuthorizationSteps steps;
    std::vector<std::u16string> markerChecks;
    std::vector<std::u16string> markerAdoptions;
    std::string markerRefusal;
};


}  // namespace palisor::helper::testing
