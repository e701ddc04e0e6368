// Both authorizers against the golden release on an emulated machine, with the application that
// asks for the update really running from the installed folder: the accepted request, one refused
// request per rule with its exact text, and the portable authorizer's events in order.

#include "install_helper/authorize/testing/authorization_machine.h"
#include "install_helper/authorize/windows_native_install_authorizer.h"
#include "install_helper/authorize/windows_portable_install_authorizer.h"
#include "install_helper/trust/windows_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace palisor::helper {
namespace {

using testing::AuthorizationMachine;
using testing::ErrorOf;
using testing::RecordedTransaction;

namespace rt = palisor::runtime::internal;
namespace fs = std::filesystem;

HelperEndpointRecord SampleEndpoint()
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

class ProtectedAuthorization : public AuthorizationMachine {
public:
    void SetUp() override
    {
        AuthorizationMachine::SetUp();
        steps.createProtectedTransaction = [this](AuthorizedDirectoryReplace&& authorized, const HelperEndpointRecord& endpoint) {
            handedEndpoint = endpoint;
            return std::make_unique<RecordedTransaction>(std::move(authorized));
        };
    }

    std::unique_ptr<RecordedTransaction> Authorize()
    {
        WindowsNativeInstallAuthorizer authorizer(policy, SampleEndpoint(), callerProcess(), steps);
        std::unique_ptr<rt::NativeInstallPreparedTransactionV1> prepared = authorizer.Authorize(request);
        return std::unique_ptr<RecordedTransaction>(static_cast<RecordedTransaction*>(prepared.release()));
    }

    HelperEndpointRecord handedEndpoint;
};

TEST_F(ProtectedAuthorization, GoldenRequestBecomesATransactionOverTheRestagedRelease)
{
    const std::unique_ptr<RecordedTransaction> prepared = Authorize();
    ASSERT_TRUE(prepared);
    const AuthorizedDirectoryReplace& parts = prepared->parts;
    EXPECT_EQ(parts.targetPath, kTargetPath);
    EXPECT_EQ(parts.transactionId, request.transactionId);
    EXPECT_EQ(parts.callerProcess, callerProcess());
    EXPECT_EQ(parts.policy.policyId, policy.policyId);
    EXPECT_EQ(handedEndpoint.helperPath, SampleEndpoint().helperPath);
    EXPECT_EQ(markerChecks, std::vector<std::u16string>{kTargetPath});
    EXPECT_TRUE(markerAdoptions.empty());

    const ExpectedPayloadIdentity& expected = parts.expected;
    EXPECT_EQ(expected.packageId, "zota.qx");
    EXPECT_EQ(expected.authenticodePublisher, "ZOTA University");
    EXPECT_EQ(expected.packageIdentitySha256, request.signedDescriptor.canonicalSha256);
    EXPECT_EQ(expected.stageProvenanceSha256, request.stage.provenanceSha256);
    EXPECT_EQ(expected.artifactSha256, request.stage.artifactSha256);
    EXPECT_EQ(expected.executableRelativePath, u"bin/zota_qx.exe");
    std::string executable;
    for (int i = 0; i < 64; ++i)
        executable += "MZ golden zota_qx 1.4.0 build 140\r\n";
    EXPECT_EQ(expected.executableSha256, rt::Sha256Hex(executable));
    EXPECT_EQ(expected.payloadSealSha256, ArchiveRestage::PayloadSealSha256(parts.restage));

    // The restage sits beside the target and holds the release's executable.
    const std::u16string restaged = ArchiveRestage::StagePath(parts.restage);
    EXPECT_EQ(NormalizePathForComparison(ParentWindowsPath(restaged)), NormalizePathForComparison(u"C:\\Program Files\\ZOTA"));
    const std::u16string drivePath = restaged.rfind(u"\\\\?\\", 0) == 0 ? restaged.substr(4) : restaged;
    EXPECT_EQ(testing::ReadHostFile(root.platform().hostPath(drivePath) + "/bin/zota_qx.exe"), executable);
    // The elevated authorizer reports nothing but that it started.
    EXPECT_EQ(Events(), std::vector<std::uint32_t>{1003});
}

TEST_F(ProtectedAuthorization, EndpointIdentityIsThePolicyHelperDigest)
{
    const WindowsNativeInstallAuthorizer authorizer(policy, SampleEndpoint(), callerProcess(), steps);
    EXPECT_EQ(authorizer.HelperEndpointIdentity(), std::string(64, 'c'));
}

TEST_F(ProtectedAuthorization, ConstructionRefusesAPortablePolicyOrNoCaller)
{
    HelperPolicy portable = policy;
    portable.portable = true;
    const std::string text = "named-pipe caller process is invalid";
    EXPECT_EQ(ErrorOf([&] { WindowsNativeInstallAuthorizer(portable, SampleEndpoint(), callerProcess()); }), text);
    EXPECT_EQ(ErrorOf([&] { WindowsNativeInstallAuthorizer(policy, SampleEndpoint(), platform::kNullHandle); }), text);
    EXPECT_EQ(ErrorOf([&] { WindowsNativeInstallAuthorizer(policy, SampleEndpoint(), platform::kInvalidHandleValue); }), text);
}

// Paths the folder layout admits besides the exact one: a link is followed to its folder, and the
// name hint may differ in letter case.
TEST_F(ProtectedAuthorization, LinkedTargetAndCaseOfTheNameHint)
{
    root.makeFolder("Links");
    ASSERT_EQ(symlink(root.host(kTargetFolder).c_str(), root.host("Links/App").c_str()), 0);
    request.target.pathHint = "C:\\Links\\App";
    request.target.targetNameHint = "zota.QX";
    const std::unique_ptr<RecordedTransaction> prepared = Authorize();
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->parts.targetPath, kTargetPath);
}

std::vector<std::string> HostNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A step that is not there refuses where it would run; a restage no transaction took is undone.
TEST_F(ProtectedAuthorization, MissingStepsRefuseWhereTheyWouldRun)
{
    steps.createProtectedTransaction = nullptr;
    EXPECT_EQ(ErrorOf([&] { Authorize(); }), "prepared directory transaction is unavailable in this build");
    EXPECT_EQ(markerChecks.size(), 1u);
    EXPECT_EQ(HostNames(root.host("Program Files/ZOTA")), std::vector<std::string>{"ZOTA.QX"});
    steps.checkInstalledIdentityMarker = nullptr;
    EXPECT_EQ(ErrorOf([&] { Authorize(); }), "install identity marker check is unavailable in this build");
}

struct RefusalRow {
    const char* name;
    void (*change)(AuthorizationMachine&);
    const char* text;
};

void PrintTo(const RefusalRow& row, std::ostream* out)
{
    *out << row.name;
}

const char* const kStageOverlap = "stage and target paths overlap";
const char* const kCallerRejected = "retained caller executable identity is rejected";

const RefusalRow kProtectedRefusals[] = {
    {"SingleFileStrategy", [](AuthorizationMachine& m) { m.request.strategy = "singleFileReplace"; },
        "Windows provider transaction is not directory replacement"},
    {"OtherProvider", [](AuthorizationMachine& m) { m.request.provider = "platformInstaller"; },
        "Windows provider transaction is not directory replacement"},
    {"StageInsideTarget",
        [](AuthorizationMachine& m) {
            m.root.makeFolder(std::string(AuthorizationMachine::kTargetFolder) + "/stage");
            m.request.stage.pathHint = "C:\\Program Files\\ZOTA\\ZOTA.QX\\stage";
        },
        kStageOverlap},
    {"TargetInsideStage",
        [](AuthorizationMachine& m) {
            m.root.makeFolder(m.stageFolder + "/inner");
            m.request.target.pathHint = m.request.stage.pathHint + "\\inner";
        },
        kStageOverlap},
    {"StageIsTargetByCase", [](AuthorizationMachine& m) { m.request.stage.pathHint = "c:\\program files\\zota\\zota.qx"; },
        kStageOverlap},
    {"StageIsTargetBySlash", [](AuthorizationMachine& m) { m.request.stage.pathHint = "C:/Program Files/ZOTA/ZOTA.QX"; },
        kStageOverlap},
    {"StageIsTargetWithTrailingSeparator",
        [](AuthorizationMachine& m) { m.request.stage.pathHint = "C:\\Program Files\\ZOTA\\ZOTA.QX\\"; }, kStageOverlap},
    {"TargetIsAFile",
        [](AuthorizationMachine& m) { m.request.target.pathHint = "C:\\Program Files\\ZOTA\\ZOTA.QX\\bin\\zota_qx.exe"; },
        "target path is not a canonical directory"},
    {"TargetIsMissing", [](AuthorizationMachine& m) { m.request.target.pathHint = "C:\\Program Files\\ZOTA\\Gone"; },
        "target path is not a canonical directory"},
    {"StageIsMissing", [](AuthorizationMachine& m) { m.request.stage.pathHint = "C:\\ProgramData\\ZOTA\\updates\\gone"; },
        "stage path is not a canonical directory"},
    {"TargetIsNotUtf8", [](AuthorizationMachine& m) { m.request.target.pathHint = "C:\\\xC3"; },
        "target path is invalid UTF-8"},
    {"CallerRunsFromElsewhere",
        [](AuthorizationMachine& m) {
            // Correctly signed, the same bytes, but not the target's executable.
            m.InstallCaller("Program Files/ZOTA/Other/bin/zota_qx.exe");
            m.StartCaller("Program Files/ZOTA/Other/bin/zota_qx.exe");
        },
        kCallerRejected},
    {"AnotherInstanceOfTheProcessId",
        [](AuthorizationMachine& m) { m.request.caller.processStartIdentity = "windows:0000000000000001"; },
        "caller process start identity changed"},
    {"AnotherProcessId", [](AuthorizationMachine& m) { m.request.caller.processId += 1; },
        "caller process ID does not match the retained pipe server"},
    {"RequestForAnotherPackage", [](AuthorizationMachine& m) { m.request.packageId = "zota.other"; },
        "caller package or signer binding is rejected"},
    {"CallerOfAnotherPackage", [](AuthorizationMachine& m) { m.request.caller.packageId = "zota.other"; },
        "caller package or signer binding is rejected"},
    {"CallerNamesAnotherSigner", [](AuthorizationMachine& m) { m.request.caller.signerIdentity = "ZOTA University Ltd"; },
        kCallerRejected},
    {"CallerSignedByAnother",
        [](AuthorizationMachine& m) { m.root.platform().addSignature(m.callerBytes, "Someone Else", m.seed); },
        kCallerRejected},
    {"CallerDigestDiffers", [](AuthorizationMachine& m) { m.request.caller.executableSha256 = std::string(64, '0'); },
        kCallerRejected},
    // The binding joins the path as given, so a "." never reaches the executable path rule here.
    {"DotInTheExecutablePath", [](AuthorizationMachine& m) { m.request.target.executableRelativePath = "bin/./zota_qx.exe"; },
        kCallerRejected},
    {"OutsideTheInstallRoots", [](AuthorizationMachine& m) { m.policy.installRoots = {u"C:\\Program Files\\ZOTA.QX"}; },
        "target is outside sealed install roots"},
    {"NameHintDiffersBeyondCase", [](AuthorizationMachine& m) { m.request.target.targetNameHint = "ZOTA.QY"; },
        "target name hint changed"},
    {"IdentityMarkerRefused", [](AuthorizationMachine& m) { m.markerRefusal = "install identity marker is invalid"; },
        "install identity marker is invalid"},
    {"StageProvenanceOfAnotherStage", [](AuthorizationMachine& m) { m.request.stage.provenanceSha256 = std::string(64, 'a'); },
        "Stage provenance marker digest changed."},
};

class ProtectedRefusal : public ProtectedAuthorization, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(ProtectedRefusal, RefusesWithItsText)
{
    GetParam().change(*this);
    EXPECT_EQ(ErrorOf([&] { Authorize(); }), GetParam().text);
    // Nothing was restaged beside the target.
    for (const std::string& name : HostNames(root.host("Program Files/ZOTA")))
        EXPECT_TRUE(name == "ZOTA.QX" || name == "Other") << name;
}

INSTANTIATE_TEST_SUITE_P(Rows, ProtectedRefusal, ::testing::ValuesIn(kProtectedRefusals),
    [](const ::testing::TestParamInfo<RefusalRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palisor::helper
