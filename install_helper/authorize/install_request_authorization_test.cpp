// Both authorizers against the golden release on an emulated machine, with the application that
// asks for the update really running from the installed folder: the accepted request, one refused
// request per rule with its exact text, and the portable authorizer's events in order.

#include "install_helper/authorize/install_identity_marker.h"
#include "install_helper/authorize/testing/authorization_machine.h"
#include "install_helper/authorize/testing/top_level_release.h"
#include "install_helper/authorize/testing/uninstall_record.h"
#include "install_helper/authorize/windows_native_install_authorizer.h"
#include "install_helper/authorize/windows_portable_install_authorizer.h"
#include "install_helper/json/strict_json_reader.h"
#include "install_helper/relaunch/installed_application_lookup.h"
#include "install_helper/release/testing/release_fixture.h"
#include "install_helper/restage/testing/test_zip_writer.h"
#include "install_helper/trust/windows_path.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

namespace palisor::helper {
namespace {

using testing::AuthorizationMachine;
using testing::ErrorOf;
using testing::RecordedTransaction;
using testing::SampleEndpoint;
using testing::StageTopLevelRelease;

namespace rt = palisor::runtime::internal;
namespace fs = std::filesystem;

// Runs the elevated authorizer with a last step that records the authorized parts instead of
// replacing a folder, so the tests can look at exactly what a transaction would have received.
class ProtectedAuthorization : public AuthorizationMachine {
public:
    void SetUp() override
    {
        AuthorizationMachine::SetUp();
        // Runs only when the checks before it have passed, so handedEndpoint stays at its default
        // after a refusal. The lambda captures the fixture and must not be called after the
        // fixture is gone.
        steps.createProtectedTransaction = [this](AuthorizedDirectoryReplace&& authorized, const HelperEndpointRecord& endpoint) {
            handedEndpoint = endpoint;
            return std::make_unique<RecordedTransaction>(std::move(authorized));
        };
    }

    std::unique_ptr<RecordedTransaction> Authorize()
    {
        WindowsNativeInstallAuthorizer authorizer(policy, SampleEndpoint(), callerProcess(), steps);
        std::unique_ptr<rt::NativeInstallPreparedTransactionV1> prepared = authorizer.Authorize(request);
        // The cast holds because SetUp's step makes RecordedTransaction objects. A test that
        // installs a step returning another type must call the authorizer itself. Releasing the
        // pointer moves ownership, and a null result stays null.
        return std::unique_ptr<RecordedTransaction>(static_cast<RecordedTransaction*>(prepared.release()));
    }

    // Filled by the transaction step, to show that the authorizer passes its endpoint record
    // through.
    HelperEndpointRecord handedEndpoint;
};

// The base case for the refusal tables below: with nothing changed the request is accepted, so a
// row's refusal comes from that row's change.
TEST_F(ProtectedAuthorization, GoldenRequestBecomesATransactionOverTheRestagedRelease)
{
    const std::unique_ptr<RecordedTransaction> prepared = Authorize();
    ASSERT_TRUE(prepared);
    const AuthorizedDirectoryReplace& parts = prepared->parts;
    EXPECT_EQ(parts.targetPath, kTargetPath);
    EXPECT_EQ(parts.transactionId, request.transactionId);
    // The same handle value arrives, not a duplicate: the transaction borrows the caller process
    // as well.
    EXPECT_EQ(parts.callerProcess, callerProcess());
    EXPECT_EQ(parts.policy.policyId, policy.policyId);
    EXPECT_EQ(handedEndpoint.helperPath, SampleEndpoint().helperPath);
    // The marker was checked exactly once, with the resolved target path. Adoption belongs to the
    // portable authorizer, so its list stays empty.
    EXPECT_EQ(markerChecks, std::vector<std::u16string>{kTargetPath});
    EXPECT_TRUE(markerAdoptions.empty());

    const ExpectedPayloadIdentity& expected = parts.expected;
    EXPECT_EQ(expected.packageId, "zota.qx");
    EXPECT_EQ(expected.authenticodePublisher, "ZOTA University");
    EXPECT_EQ(expected.packageIdentitySha256, request.signedDescriptor.canonicalSha256);
    EXPECT_EQ(expected.stageProvenanceSha256, request.stage.provenanceSha256);
    EXPECT_EQ(expected.artifactSha256, request.stage.artifactSha256);
    EXPECT_EQ(expected.executableRelativePath, u"bin/zota_qx.exe");
    // The release's executable is rebuilt here, 64 lines of 35 bytes or 2240 in all, so the
    // expected digest comes from the content and not from the inventory under test.
    std::string executable;
    for (int i = 0; i < 64; ++i)
        executable += "MZ golden zota_qx 1.4.0 build 140\r\n";
    EXPECT_EQ(expected.executableSha256, rt::Sha256Hex(executable));
    // The seal in the expected identity must be that of the restage handed over with it; a seal
    // from another restage could not match the payload later.
    EXPECT_EQ(expected.payloadSealSha256, ArchiveRestage::PayloadSealSha256(parts.restage));

    // The restage sits beside the target and holds the release's executable.
    const std::u16string restaged = ArchiveRestage::StagePath(parts.restage);
    EXPECT_EQ(NormalizePathForComparison(ParentWindowsPath(restaged)), NormalizePathForComparison(u"C:\\Program Files\\ZOTA"));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // path begins with the long-path prefix. Those four characters are dropped because hostPath is
    // given a drive path.
    const std::u16string drivePath = restaged.rfind(u"\\\\?\\", 0) == 0 ? restaged.substr(4) : restaged;
    EXPECT_EQ(testing::ReadHostFile(root.platform().hostPath(drivePath) + "/bin/zota_qx.exe"), executable);
    // The elevated authorizer reports nothing but that it started.
    EXPECT_EQ(Events(), std::vector<std::uint32_t>{1003});
}

// Needs construction alone: the identity can be asked for before any request is authorized.
TEST_F(ProtectedAuthorization, EndpointIdentityIsThePolicyHelperDigest)
{
    const WindowsNativeInstallAuthorizer authorizer(policy, SampleEndpoint(), callerProcess(), steps);
    EXPECT_EQ(authorizer.HelperEndpointIdentity(), std::string(64, 'c'));
}

// Windows uses both null and the invalid handle value to mean "no handle", so both are tried. A
// portable policy is refused with the same text, which keeps it away from the elevated path.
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
    // Differs from the folder name in letter case only. It has to match the folder the link leads
    // to, ZOTA.QX, and not the link's own name, App, because the hint is compared after the path
    // is resolved.
    request.target.targetNameHint = "zota.QX";
    const std::unique_ptr<RecordedTransaction> prepared = Authorize();
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->parts.targetPath, kTargetPath);
}

// Names of the direct entries only. They are sorted because directory iteration has no fixed order
// and the tests compare whole lists.
std::vector<std::string> HostNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A bind mount plays a junction: the folder it leads to is the target. It needs root and a mount
// namespace of its own, so it runs in a child that reports by exit code.
TEST_F(ProtectedAuthorization, JunctionLeadsToItsFolder)
{
    root.makeFolder("Links/Mounted");
    // The mount changes belong to the child's own namespace, so they vanish with it and leave the
    // parent's tree alone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The tree is made private before the bind mount, so that the mount does not spread back
        // to the parent's namespace. If one of the three steps is not permitted, code 3 tells the
        // parent to skip and not to fail.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(root.host(kTargetFolder).c_str(), root.host("Links/Mounted").c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(3);
        // Descriptors opened before the unshare still see the old mount tree: start the machine afresh.
        platform::EmulatedPlatform machine(root.root());
        // CanonicalDirectoryPath takes its platform from CurrentPlatform(), so the fresh machine
        // has to be installed there for the call to use it.
        const platform::ScopedPlatform scope(machine);
        // A wrong path is thrown as an error too, so one string covers both a refusal and a wrong
        // answer; empty means the path was the expected one.
        const std::string text = ErrorOf([] {
            if (CanonicalDirectoryPath("C:\\Links\\Mounted", "target path") != u"C:\\Program Files\\ZOTA\\ZOTA.QX")
                throw std::runtime_error("the junction's own path");
        });
        // A failed expectation in the child would not reach the parent's test result, so the
        // reason goes to the error stream.
        if (!text.empty())
            std::fprintf(stderr, "junction: %s\n", text.c_str());
        // Ends the child without running exit handlers or destructors on its copies of the
        // parent's state.
        _exit(text.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Tested first because an exit code exists only after a normal exit, not after a signal.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "bind mounts need root and mount namespaces";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A step that is not there refuses where it would run; a restage no transaction took is undone.
TEST_F(ProtectedAuthorization, MissingStepsRefuseWhereTheyWouldRun)
{
    // The marker check still runs, so the count of one shows that the missing step is noticed at
    // its own place and not at the start. By then the restage exists, and the folder listing shows
    // it was removed again.
    steps.createProtectedTransaction = nullptr;
    EXPECT_EQ(ErrorOf([&] { Authorize(); }), "prepared directory transaction is unavailable in this build");
    EXPECT_EQ(markerChecks.size(), 1u);
    EXPECT_EQ(HostNames(root.host("Program Files/ZOTA")), std::vector<std::string>{"ZOTA.QX"});
    // Both steps are missing now, and the marker text wins because that step comes first.
    steps.checkInstalledIdentityMarker = nullptr;
    EXPECT_EQ(ErrorOf([&] { Authorize(); }), "install identity marker check is unavailable in this build");
}

// One change to an otherwise acceptable request, with the exact text it must cause. `change` is a
// plain function pointer, so the lambdas in the table cannot capture anything. `name` becomes part
// of the test name and must be letters, digits or underscores.
struct RefusalRow {
    const char* name;
    void (*change)(AuthorizationMachine&);
    const char* text;
};

// Without this, googletest prints the raw bytes of the row, here pointers that can differ from run
// to run.
void PrintTo(const RefusalRow& row, std::ostream* out)
{
    *out << row.name;
}

const char* const kStageOverlap = "stage and target paths overlap";
// The shared text of the last test in BindNamedPipeCaller, so rows about signer, digest and
// location all expect it.
const char* const kCallerRejected = "retained caller executable identity is rejected";

// The rows lean on the order of the checks: each change must get past the earlier ones to reach
// the rule it is about. Moving a check in the authorizer can therefore change the text of a row
// that seems unrelated.
const RefusalRow kProtectedRefusals[] = {
    {"SingleFileStrategy", [](AuthorizationMachine& m) { m.request.strategy = "singleFileReplace"; },
        "Windows provider transaction is not directory replacement"},
    {"OtherProvider", [](AuthorizationMachine& m) { m.request.provider = "platformInstaller"; },
        "Windows provider transaction is not directory replacement"},
    {"StageInsideTarget",
        [](AuthorizationMachine& m) {
            // The folder has to exist, or the refusal would be about a missing stage and not about
            // the overlap.
            m.root.makeFolder(std::string(AuthorizationMachine::kTargetFolder) + "/stage");
            m.request.stage.pathHint = "C:\\Program Files\\ZOTA\\ZOTA.QX\\stage";
        },
        kStageOverlap},
    {"TargetInsideStage",
        [](AuthorizationMachine& m) {
            // Made for the same reason: the target must resolve before the two paths can be
            // compared, this time with the target on the inside.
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
            // The caller really runs from the other folder while the request still names the
            // target. Process, signer and digest agree, which leaves the path comparison in
            // BindNamedPipeCaller to refuse.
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

// Joins the elevated fixture with a table row, so the row's change can work on the same policy,
// request and machine that Authorize uses.
class ProtectedRefusal : public ProtectedAuthorization, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(ProtectedRefusal, RefusesWithItsText)
{
    // Applied after SetUp and before Authorize constructs the authorizer, so a change to the
    // policy takes effect like one to the request. "Other" is allowed in the listing below for the
    // row that installs a second copy of the caller.
    GetParam().change(*this);
    EXPECT_EQ(ErrorOf([&] { Authorize(); }), GetParam().text);
    // Nothing was restaged beside the target.
    for (const std::string& name : HostNames(root.host("Program Files/ZOTA")))
        EXPECT_TRUE(name == "ZOTA.QX" || name == "Other") << name;
}

// Names each case after its row, so a failure shows the rule and not an index.
INSTANTIATE_TEST_SUITE_P(Rows, ProtectedRefusal, ::testing::ValuesIn(kProtectedRefusals),
    [](const ::testing::TestParamInfo<RefusalRow>& info) { return std::string(info.param.name); });

// The same-user form: the application runs as an ordinary user from its own folder
// "C:\Users\student\ZOTA.QX", which the user owns, in a folder the user owns too.
class PortableAuthorization : public AuthorizationMachine {
public:
    // Also the last part of the user identifier passed to BuildPortableRecoverySource below;
    // change the two together.
    static constexpr int kUser = 65534;
    static constexpr const char* kUserFolder = "Users/student";
    static constexpr const char* kPortableTarget = "Users/student/ZOTA.QX";

    void SetUp() override
    {
        // Changing file owners and starting a process as another user both need root. The skip
        // returns before the base set-up, so a derived fixture has to ask IsSkipped before it goes
        // on.
        if (geteuid() != 0)
            GTEST_SKIP() << "the caller is started as another user";
        AuthorizationMachine::SetUp();
        policy.portable = true;
        policy.applicationSignerKind = "sha256";
        // The portable policy pins the executable by digest, so this must be the digest of the
        // same bytes InstallCaller puts in the target.
        policy.applicationSignerValue = rt::Sha256Hex(callerBytes);
        // A portable policy is not tested against install roots; leaving the list empty shows that
        // acceptance does not rest on one.
        policy.installRoots.clear();
        policy.allowedTargetClasses = {"sameUserWritable"};
        request.target.targetClass = "sameUserWritable";
        request.target.pathHint = "C:\\Users\\student\\ZOTA.QX";
        // The executable lies directly in the target because CheckPortableCallerRoot wants the
        // caller's own folder to be exactly the target.
        request.target.executableRelativePath = "zota_qx.exe";
        root.makeFolder(kUserFolder);
        InstallCaller(std::string(kPortableTarget) + "/zota_qx.exe");
        // Ownership is changed after the files are in place, since root creates them, and before
        // the caller starts. Without it the user could not change the parent folder, and the
        // access check would refuse.
        OwnTree(kUserFolder);
        StartCaller(std::string(kPortableTarget) + "/zota_qx.exe", kUser);
        // The recovery location lies inside the user's folder but outside the target. The row
        // RecoveryHostInsideTarget moves the target up until it contains this path.
        source = BuildPortableRecoverySource(u"C:\\Users\\student\\AppData\\Local", policy, policy.helperSha256,
            std::string(64, 'b'), u"S-1-22-1-65534");
        steps.createPortableTransaction = [](AuthorizedDirectoryReplace&& authorized, const PortableRecoverySource&) {
            return std::make_unique<RecordedTransaction>(std::move(authorized));
        };
    }

    // Gives a folder and all below it to the user. lchown changes a link itself and not what it
    // leads to. The iterator does not yield the starting folder, so that is changed separately at
    // the end.
    void OwnTree(const std::string& relative)
    {
        for (const auto& entry : fs::recursive_directory_iterator(root.host(relative)))
            ASSERT_EQ(lchown(entry.path().c_str(), kUser, kUser), 0);
        ASSERT_EQ(lchown(root.host(relative).c_str(), kUser, kUser), 0);
    }

    // Returns the refusal text, or an empty string when the request was accepted. The prepared
    // transaction is dropped, so tests that look inside it call the authorizer directly.
    std::string Authorize()
    {
        return ErrorOf([&] { WindowsPortableInstallAuthorizer(policy, source, callerProcess(), steps).Authorize(request); });
    }

    PortableRecoverySource source;
};

TEST_F(PortableAuthorization, ConstructionRefusals)
{
    const std::string text = "portable named-pipe caller or policy is invalid";
    // The unchanged arguments are accepted first, so the refusals below come from the one argument
    // that differs.
    EXPECT_EQ(ErrorOf([&] { WindowsPortableInstallAuthorizer(policy, source, callerProcess()); }), "");
    EXPECT_EQ(WindowsPortableInstallAuthorizer(policy, source, callerProcess()).HelperEndpointIdentity(), std::string(64, 'c'));
    HelperPolicy privileged = policy;
    privileged.portable = false;
    EXPECT_EQ(ErrorOf([&] { WindowsPortableInstallAuthorizer(privileged, source, callerProcess()); }), text);
    EXPECT_EQ(ErrorOf([&] { WindowsPortableInstallAuthorizer(policy, source, platform::kNullHandle); }), text);
    EXPECT_EQ(ErrorOf([&] { WindowsPortableInstallAuthorizer(policy, source, platform::kInvalidHandleValue); }), text);
    // The recovery source must agree with the policy in three members. Each turn starts from a
    // fresh copy and spoils one: 0 the policy ID, 1 the package ID, 2 the helper digest. The index
    // is printed on failure to tell which.
    for (int member = 0; member < 3; ++member) {
        PortableRecoverySource other = source;
        (member == 0 ? other.policyId : member == 1 ? other.applicationPackageId : other.helperSha256) += "x";
        EXPECT_EQ(ErrorOf([&] { WindowsPortableInstallAuthorizer(policy, other, callerProcess()); }), text) << member;
    }
}

TEST_F(PortableAuthorization, TopLevelReleaseBecomesATransaction)
{
    // Replaces the golden release by one whose executable lies at the top, as a portable target
    // needs; with the golden one the last step refuses.
    StageTopLevelRelease(*this, "new application build");
    // Both steps write here, which records their order and also that each ran once.
    std::vector<std::string> order;
    steps.adoptPortableInstallIdentityMarker = [&](std::u16string_view, std::u16string_view, std::string_view packageId,
                                                   std::string_view proof, std::string_view transactionId,
                                                   const StageProvenance& provenance) {
        EXPECT_EQ(packageId, "zota.qx");
        EXPECT_EQ(proof, request.target.identityProofSha256);
        EXPECT_EQ(transactionId, request.transactionId);
        EXPECT_EQ(provenance.entries.size(), 2u);
        order.push_back("adopt");
    };
    steps.checkInstalledIdentityMarker = [&](std::u16string_view, const rt::NativeInstallRequestV1&, const HelperPolicy&,
                                             PlatformHandle, ReportEventIfUnwinding* guard) {
        // The portable authorizer passes its event guard to the marker check, so that a refusal
        // there can be logged under its own event.
        EXPECT_NE(guard, nullptr);
        order.push_back("check");
    };
    PortableRecoverySource handed;
    steps.createPortableTransaction = [&](AuthorizedDirectoryReplace&& authorized, const PortableRecoverySource& given) {
        handed = given;
        return std::make_unique<RecordedTransaction>(std::move(authorized));
    };
    // The authorizer is called directly because the fixture's Authorize returns only a text.
    WindowsPortableInstallAuthorizer authorizer(policy, source, callerProcess(), steps);
    std::unique_ptr<rt::NativeInstallPreparedTransactionV1> prepared = authorizer.Authorize(request);
    ASSERT_TRUE(prepared);
    // A reference into the transaction, which `prepared` goes on owning; the cast fits the type
    // made by the step above.
    const AuthorizedDirectoryReplace& parts = static_cast<RecordedTransaction&>(*prepared).parts;
    EXPECT_EQ(parts.targetPath, u"C:\\Users\\student\\ZOTA.QX");
    EXPECT_EQ(parts.expected.executableRelativePath, u"zota_qx.exe");
    EXPECT_EQ(parts.expected.executableSha256, rt::Sha256Hex("new application build"));
    // For a portable policy the publisher comes from the request, because the policy's signer
    // value is a digest.
    EXPECT_EQ(parts.expected.authenticodePublisher, request.caller.signerIdentity);
    EXPECT_TRUE(parts.policy.portable);
    EXPECT_EQ(handed, source);
    // Adoption has to come first: on a first update the target has no marker yet, and the check
    // would find nothing to read.
    EXPECT_EQ(order, (std::vector<std::string>{"adopt", "check"}));
    EXPECT_EQ(Events(), std::vector<std::uint32_t>{1003});
}

TEST_F(PortableAuthorization, TransactionThatCannotBeBuiltReports1025)
{
    StageTopLevelRelease(*this, "new application build");
    // Fails in the last step, when the restage already exists and has been handed over.
    steps.createPortableTransaction = [](AuthorizedDirectoryReplace&&, const PortableRecoverySource&)
        -> std::unique_ptr<rt::NativeInstallPreparedTransactionV1> { throw std::runtime_error("derived transaction artifact already exists"); };
    EXPECT_EQ(Authorize(), "derived transaction artifact already exists");
    // 1003 marks the start. The others are written as the exception passes outwards: the failed
    // step, its phase, then the whole authorization.
    EXPECT_EQ(Events(), (std::vector<std::uint32_t>{1003, 1025, 1029, 1024}));
    EXPECT_EQ(HostNames(root.host(kUserFolder)), std::vector<std::string>{"ZOTA.QX"});
}

// Every step the golden release passes, up to the payload identity: the release's executable lies
// in "bin", where no same-user caller's own folder could be, so the last step refuses it.
TEST_F(PortableAuthorization, GoldenReleasePassesEveryStepUpToThePayloadIdentity)
{
    EXPECT_EQ(Authorize(), "staged executable is missing from frozen inventory");
    // Adoption and check both ran on the target, so the refusal comes after the marker steps.
    EXPECT_EQ(markerAdoptions, std::vector<std::u16string>{u"C:\\Users\\student\\ZOTA.QX"});
    EXPECT_EQ(markerChecks, std::vector<std::u16string>{u"C:\\Users\\student\\ZOTA.QX"});
    // 1046 is the event of the payload identity step; it stands where 1025 stands when the
    // transaction cannot be built.
    EXPECT_EQ(Events(), (std::vector<std::uint32_t>{1003, 1046, 1029, 1024}));
    // The restage no transaction took over is gone again.
    EXPECT_EQ(HostNames(root.host(kUserFolder)), std::vector<std::string>{"ZOTA.QX"});
}

// Like RefusalRow with the expected events added. `change` takes the portable fixture itself, so
// that rows can use OwnTree and its folder names.
struct PortableRow {
    const char* name;
    void (*change)(PortableAuthorization&);
    const char* text;
    // The complete list in the order written, so an extra, missing or swapped event fails the row
    // too.
    std::vector<std::uint32_t> events;
};

void PrintTo(const PortableRow& row, std::ostream* out)
{
    *out << row.name;
}

// One text for three causes, which only the events tell apart: 1032 for the wrong folder, 1033 for
// a target the caller cannot list, 1034 for a parent it cannot change.
const char* const kNotCallerRoot = "portable target is not the exact writable caller application root";

// The events show how far each request came. The first four rows have no 1003, so they are refused
// before the start is reported. 1026 to 1030 name the phase or check that failed, and 1024 closes
// each list. In the two access rows 1041 is 35 plus result 6, access denied.
const PortableRow kPortableRefusals[] = {
    {"ProtectedTargetClass", [](PortableAuthorization& m) { m.request.target.targetClass = "protectedApplication"; },
        "portable Windows provider exceeds same-user directory authority", {1026, 1024}},
    {"SingleFileStrategy", [](PortableAuthorization& m) { m.request.strategy = "singleFileReplace"; },
        "portable Windows provider exceeds same-user directory authority", {1026, 1024}},
    {"OtherProvider", [](PortableAuthorization& m) { m.request.provider = "platformInstaller"; },
        "portable Windows provider exceeds same-user directory authority", {1026, 1024}},
    {"ProtocolBelowThePolicy", [](PortableAuthorization& m) { m.policy.minimumHelperProtocolVersion = 2; },
        "portable Windows provider exceeds same-user directory authority", {1026, 1024}},
    {"StageIsTarget", [](PortableAuthorization& m) { m.request.stage.pathHint = "C:\\Users\\student\\zota.qx\\"; },
        "stage and target paths overlap", {1003, 1026, 1024}},
    {"TargetIsMissing", [](PortableAuthorization& m) { m.request.target.pathHint = "C:\\Users\\student\\Gone"; },
        "target path is not a canonical directory", {1003, 1026, 1024}},
    {"RecoveryHostInsideTarget",
        [](PortableAuthorization& m) {
            // The target becomes the parent of the real one and so contains the recovery location.
            // The hint follows the new folder name, so the name rule is not what refuses.
            m.request.target.pathHint = "C:\\Users\\student";
            m.request.target.targetNameHint = "student";
        },
        "portable recovery host overlaps a mutation root", {1003, 1026, 1024}},
    {"AnotherProcessId", [](PortableAuthorization& m) { m.request.caller.processId += 1; },
        "caller process ID does not match the retained pipe server", {1003, 1027, 1024}},
    {"CallerSignerNameDiffers", [](PortableAuthorization& m) { m.request.caller.signerIdentity = "ZOTA"; },
        "retained caller executable identity is rejected", {1003, 1027, 1024}},
    {"NameHintDiffersBeyondCase", [](PortableAuthorization& m) { m.request.target.targetNameHint = "ZOTA.QY"; },
        "target name hint changed", {1003, 1030, 1028, 1024}},
    {"CallerInASubFolderOfTheTarget",
        [](PortableAuthorization& m) {
            // The caller is consistent in itself, with executable, running process and request all
            // naming "bin", so BindNamedPipeCaller accepts it. What fails is the comparison of the
            // target with the caller's folder, which is one level deeper.
            m.InstallCaller(std::string(PortableAuthorization::kPortableTarget) + "/bin/zota_qx.exe");
            // The new files were created by root, so ownership is set again before the caller
            // starts.
            m.OwnTree(PortableAuthorization::kUserFolder);
            m.StartCaller(std::string(PortableAuthorization::kPortableTarget) + "/bin/zota_qx.exe", PortableAuthorization::kUser);
            m.request.target.executableRelativePath = "bin/zota_qx.exe";
        },
        kNotCallerRoot, {1003, 1032, 1028, 1024}},
    {"TargetNotListableByTheCaller",
        [](PortableAuthorization& m) { chmod(m.root.host(PortableAuthorization::kPortableTarget).c_str(), 0300); },
        kNotCallerRoot, {1003, 1041, 1033, 1028, 1024}},
    {"ParentNotWritableByTheCaller",
        [](PortableAuthorization& m) { lchown(m.root.host(PortableAuthorization::kUserFolder).c_str(), 0, 0); },
        kNotCallerRoot, {1003, 1041, 1034, 1028, 1024}},
    {"IdentityMarkerRefused", [](PortableAuthorization& m) { m.markerRefusal = "install identity marker is invalid"; },
        "install identity marker is invalid", {1003, 1035, 1028, 1024}},
    {"StageProvenanceOfAnotherStage", [](PortableAuthorization& m) { m.request.stage.provenanceSha256 = std::string(64, 'a'); },
        "Stage provenance marker digest changed.", {1003, 1042, 1029, 1024}},
    {"DescriptorOfAnotherRelease", [](PortableAuthorization& m) { m.request.desiredIdentity.version = "1.4.1"; },
        "signed descriptor request fields changed", {1003, 1044, 1029, 1024}},
};

// Adds the row to the portable fixture; on a machine without root these cases are skipped along
// with it.
class PortableRefusal : public PortableAuthorization, public ::testing::WithParamInterface<PortableRow> {};

TEST_P(PortableRefusal, RefusesWithItsTextAndEvents)
{
    GetParam().change(*this);
    // Kept in a variable so that the request is authorized once; a second call would add events of
    // its own.
    const std::string error = Authorize();
    EXPECT_EQ(error, GetParam().text);
    EXPECT_EQ(Events(), GetParam().events);
    // The user's folder holds the target alone, so a row refused after the restage was made must
    // also have cleaned it up.
    EXPECT_EQ(HostNames(root.host(kUserFolder)), std::vector<std::string>{"ZOTA.QX"});
}

INSTANTIATE_TEST_SUITE_P(Rows, PortableRefusal, ::testing::ValuesIn(kPortableRefusals),
    [](const ::testing::TestParamInfo<PortableRow>& info) { return std::string(info.param.name); });

// The exact bytes a marker for this package must have. The refusal rows show that the same members
// in another order or with a space added are not accepted, so keep this string byte for byte.
const std::string kIdentityMarker = "{\"packageId\":\"zota.qx\",\"schemaVersion\":1}";
// Must stay above the refusal table, whose rows copy it. Objects like these are initialized in the
// order they are defined within a file.
const std::string kIdentityMismatch = "installed target identity marker mismatch";

// The same-user authorizer with the real marker steps over a release that carries the marker.
class PortableMarkerAuthorization : public PortableAuthorization {
public:
    void SetUp() override
    {
        PortableAuthorization::SetUp();
        // A skip in the base fixture returns from that SetUp only. Without this test the code
        // below would go on with a fixture that was not prepared.
        if (IsSkipped())
            return;
        steps.adoptPortableInstallIdentityMarker = AdoptPortableInstallIdentityMarker;
        steps.checkInstalledIdentityMarker = CheckInstalledIdentityMarker;
        // The request carries the digest of the marker's bytes, which binds it to this very
        // marker.
        request.target.identityProofSha256 = rt::Sha256Hex(kIdentityMarker);
    }

    // Where the marker lies in the installed target, as a path on the host, so that tests can read
    // it without the emulated platform.
    std::string TargetMarkerHost() const { return root.host(std::string(kPortableTarget) + "/.palisor_install_identity.json"); }
};

TEST_F(PortableMarkerAuthorization, AdoptsTheStagedMarkerAndBecomesATransaction)
{
    // The third argument is the marker placed in the staged release; the installed target has none
    // at this point.
    StageTopLevelRelease(*this, "new application build", kIdentityMarker);
    EXPECT_EQ(Authorize(), "");
    // The marker is now in the installed folder although the transaction was only recorded.
    // Adoption writes to the target itself and does not wait for the replacement.
    EXPECT_EQ(testing::ReadHostFile(TargetMarkerHost()), kIdentityMarker);
    EXPECT_EQ(Events(), std::vector<std::uint32_t>{1003});
    // The next request of the installation finds the marker and leaves it as it is.
    EXPECT_EQ(Authorize(), "");
    EXPECT_EQ(testing::ReadHostFile(TargetMarkerHost()), kIdentityMarker);
}

// A pair of markers, one in the release and one in the target, and the text their combination must
// cause. Null means the file is absent, which is not the same as an empty file.
struct PortableMarkerRow {
    const char* name;
    const char* stagedMarker;  // nullptr: the release carries none
    const char* installedMarker;  // nullptr: the target has none yet
    std::string text;
};

void PrintTo(const PortableMarkerRow& row, std::ostream* out)
{
    *out << row.name;
}

// The rows with an installed marker stage a canonical one, so the refusal is due to the installed
// copy. The row without any marker gets the text of ReadHelperMetadataFile, because there the file
// cannot be opened at all.
const PortableMarkerRow kPortableMarkerRefusals[] = {
    {"StagedMarkerReordered", "{\"schemaVersion\":1,\"packageId\":\"zota.qx\"}", nullptr, kIdentityMismatch},
    {"StagedMarkerWithExtraMember", "{\"packageId\":\"zota.qx\",\"schemaVersion\":1,\"x\":1}", nullptr, kIdentityMismatch},
    {"StagedMarkerSchemaVersion2", "{\"packageId\":\"zota.qx\",\"schemaVersion\":2}", nullptr, kIdentityMismatch},
    {"ReleaseWithoutAMarker", nullptr, nullptr, "helper metadata file is unavailable"},
    {"InstalledMarkerSpaced", "{\"packageId\":\"zota.qx\",\"schemaVersion\":1}", "{\"packageId\":\"zota.qx\", \"schemaVersion\":1}",
        kIdentityMismatch},
    {"InstalledMarkerSchemaVersion2", "{\"packageId\":\"zota.qx\",\"schemaVersion\":1}",
        "{\"packageId\":\"zota.qx\",\"schemaVersion\":2}", kIdentityMismatch},
};

class PortableMarkerRefusal : public PortableMarkerAuthorization, public ::testing::WithParamInterface<PortableMarkerRow> {};

// Refused at the marker: its event, the target phase, the authorization; an installed marker stays
// as it was and none is written.
TEST_P(PortableMarkerRefusal, RefusesAtTheMarker)
{
    const PortableMarkerRow& row = GetParam();
    // An empty string stands for a release without a marker, so the row's null is turned into one
    // here.
    StageTopLevelRelease(*this, "new application build", row.stagedMarker ? row.stagedMarker : "");
    if (row.installedMarker)
        root.writeFile(std::string(kPortableTarget) + "/.palisor_install_identity.json", row.installedMarker);
    // All rows expect the same events, so the text alone tells a missing marker from a wrong one.
    EXPECT_EQ(Authorize(), row.text);
    EXPECT_EQ(Events(), (std::vector<std::uint32_t>{1003, 1035, 1028, 1024}));
    if (row.installedMarker)
        EXPECT_EQ(testing::ReadHostFile(TargetMarkerHost()), row.installedMarker);
    else
        EXPECT_FALSE(fs::exists(TargetMarkerHost()));
    // The executable, plus the marker if one was installed; a leftover temporary file would raise
    // the count.
    EXPECT_EQ(HostNames(root.host(kPortableTarget)).size(), row.installedMarker ? 2u : 1u);
    EXPECT_EQ(HostNames(root.host(kUserFolder)), std::vector<std::string>{"ZOTA.QX"});
}

INSTANTIATE_TEST_SUITE_P(Rows, PortableMarkerRefusal, ::testing::ValuesIn(kPortableMarkerRefusals),
    [](const ::testing::TestParamInfo<PortableMarkerRow>& info) { return std::string(info.param.name); });

// The elevated authorizer with the real marker check: the golden request bound to the canonical
// marker in the installed folder.
class ProtectedMarkerAuthorization : public ProtectedAuthorization {
public:
    void SetUp() override
    {
        ProtectedAuthorization::SetUp();
        steps.checkInstalledIdentityMarker = CheckInstalledIdentityMarker;
        // The elevated path has to work without an adoption step. An authorizer that tried to use
        // it would refuse, and the accepting test below would show it.
        steps.adoptPortableInstallIdentityMarker = nullptr;
        // Digest and file are made from the same bytes; a test that changes the marker must also
        // change the digest, or it tests something else.
        request.target.identityProofSha256 = rt::Sha256Hex(kIdentityMarker);
        WriteMarker(kIdentityMarker);
    }

    // Replaces the marker in the installed folder, so one test can go through several of them.
    void WriteMarker(const std::string& bytes) { root.writeFile(std::string(kTargetFolder) + "/.palisor_install_identity.json", bytes); }
};

TEST_F(ProtectedMarkerAuthorization, InstalledMarkerProvesTheTarget)
{
    // Accepted with the real check in place, and with no event besides the start.
    EXPECT_TRUE(Authorize());
    EXPECT_EQ(Events(), std::vector<std::uint32_t>{1003});
}

// A record that names the folder and the package proves the target for a caller that cannot
// write its key, even without a marker; a record the caller could write proves nothing.
TEST_F(ProtectedMarkerAuthorization, UninstallRecordProvesUnlessTheCallerCouldWriteIt)
{
    constexpr int kUser = 65534;
    // The caller is started again as an ordinary user, because the outcome depends on what the
    // caller itself may write.
    StartCaller(std::string(kTargetFolder) + "/bin/zota_qx.exe", kUser);
    // With the marker gone, only the uninstall record can prove the target.
    fs::remove(root.host(std::string(kTargetFolder) + "/.palisor_install_identity.json"));
    std::string binding = "palisor-uninstall-record-v1";
    // Each part is preceded by its length, so that two different lists cannot run together into
    // the same text. The parts become "2:64", "7:zota.qx", "29:c:\program files\zota\zota.qx" and
    // "7:zota.qx". The path is in lower case although the folder's name is not.
    for (const std::string part : {"64", "zota.qx", "c:\\program files\\zota\\zota.qx", "zota.qx"})
        binding += std::to_string(part.size()) + ":" + part;
    request.target.identityProofSha256 = rt::Sha256Hex(binding);

    auto& os = root.platform();
    const std::u16string key = std::u16string(kUninstallKeyPath) + u"\\ZOTA.QX";
    // System and administrators get full control of the key, ordinary users may only read it, so
    // the caller could not have written the record.
    testing::WriteUninstallRecord(os, kTargetPath, "O:SYG:SYD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;BU)");
    // A failed assertion inside the helper returns from the helper only, so the test has to stop
    // here itself.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(ErrorOf([&] { Authorize(); }), "");
    // The record stays the same, but the caller's user may now write the key. The record no longer
    // counts, the check turns to the marker file, and the removed file gives the text expected
    // below.
    os.setRegistryKeySecurity(platform::RegistryHive::LocalMachine, key,
        "O:SYG:SYD:P(A;;KA;;;SY)(A;;KRKW;;;S-1-22-1-" + std::to_string(kUser) + ")", 0);
    EXPECT_EQ(ErrorOf([&] { Authorize(); }), "helper metadata file is unavailable");
}

TEST_F(ProtectedMarkerAuthorization, MarkerRefusals)
{
    // The rest of the marker takes 34 bytes, 14 before the name and 20 after it, so 65503 letters
    // make 65537, one more than 65536.
    const std::string longPackage(65503, 'p');
    struct Row {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // The first four are well-formed JSON, so it is their exact form or content that is refused.
    // The last is refused by its size before it is read.
    const Row rows[] = {
        {"reordered", "{\"schemaVersion\":1,\"packageId\":\"zota.qx\"}", kIdentityMismatch},
        {"spaced", "{\"packageId\":\"zota.qx\",\"schemaVersion\": 1}", kIdentityMismatch},
        {"extra member", "{\"packageId\":\"zota.qx\",\"schemaVersion\":1,\"signed\":true}", kIdentityMismatch},
        {"schemaVersion 2", "{\"packageId\":\"zota.qx\",\"schemaVersion\":2}", kIdentityMismatch},
        {"65537 bytes", "{\"packageId\":\"" + longPackage + "\",\"schemaVersion\":1}", "helper metadata file is not a bounded regular file"},
    };
    for (const Row& row : rows) {
        WriteMarker(row.bytes);
        // The request gets the digest of the wrong marker itself, so a matching digest is shown
        // not to be enough.
        request.target.identityProofSha256 = rt::Sha256Hex(row.bytes);
        // The row's name is printed because all rows run inside one test.
        EXPECT_EQ(ErrorOf([&] { Authorize(); }), row.text) << row.name;
    }
    // Nothing was restaged beside the target.
    EXPECT_EQ(HostNames(root.host("Program Files/ZOTA")), std::vector<std::string>{"ZOTA.QX"});
}

// The executable path rule on its own (the request reader refuses these forms too).
TEST_F(ProtectedAuthorization, ExecutablePathMustBeCanonicalAndStayInside)
{
    // CheckInstalledTarget is called directly with the resolved path. Through the authorizer,
    // BindNamedPipeCaller would refuse most of these spellings first, with another text.
    const std::u16string target = kTargetPath;
    struct Row {
        const char* path;
        const char* text;
    };
    // An empty text means accepted. "../ZOTA.QX/bin/zota_qx.exe" would lead back into the target
    // and is refused all the same, because the rule looks at the spelling. The empty path fails in
    // WidenUtf8Field, before the rule runs.
    const Row rows[] = {
        {"bin/zota_qx.exe", ""},
        {"bin\\zota_qx.exe", ""},
        {"bin/./zota_qx.exe", "target executable path is not canonical relative"},
        {"bin/../bin/zota_qx.exe", "target executable path is not canonical relative"},
        {"./bin/zota_qx.exe", "target executable path is not canonical relative"},
        {"bin//zota_qx.exe", ""},
        {"C:\\Program Files\\ZOTA\\ZOTA.QX\\bin\\zota_qx.exe", "target executable path is not canonical relative"},
        {"C:bin\\zota_qx.exe", "target executable path is not canonical relative"},
        {"\\bin\\zota_qx.exe", "target executable path is not canonical relative"},
        {"\\\\server\\share\\zota_qx.exe", "target executable path is not canonical relative"},
        {"../ZOTA.QX/bin/zota_qx.exe", "target executable path escapes target"},
        {"..", "target executable path escapes target"},
        {"", "target executable is invalid UTF-8"},
    };
    for (const Row& row : rows) {
        request.target.executableRelativePath = row.path;
        // Without a guard no events are set; the checks themselves are the same.
        EXPECT_EQ(ErrorOf([&] { CheckInstalledTarget(target, request, policy, callerProcess(), nullptr); }), row.text)
            << row.path;
    }
}

// An installed executable the policy's publisher did not sign.
TEST_F(ProtectedAuthorization, InstalledExecutableMustCarryThePolicySigner)
{
    // Only the policy's publisher changes. The file keeps its good signature, and the request's
    // signer name is not consulted in this check.
    policy.applicationSignerValue = "Another University";
    ReportEventIfUnwinding* none = nullptr;
    EXPECT_EQ(ErrorOf([&] { CheckInstalledTarget(kTargetPath, request, policy, callerProcess(), none); }),
        "installed executable Authenticode identity mismatch");
    // A new file in its place (the running one cannot be written over).
    ASSERT_EQ(unlink(root.host(std::string(kTargetFolder) + "/bin/zota_qx.exe").c_str()), 0);
    root.writeFile(std::string(kTargetFolder) + "/bin/zota_qx.exe", "unsigned bytes", 0755);
    // The right publisher is put back, so what refuses now is the file, whose new bytes carry no
    // signature.
    policy.applicationSignerValue = "ZOTA University";
    EXPECT_EQ(ErrorOf([&] { CheckInstalledTarget(kTargetPath, request, policy, callerProcess(), none); }),
        "installed executable Authenticode identity mismatch");
}

TEST_F(ProtectedAuthorization, MetadataFileIsARegularBoundedFile)
{
    root.makeFolder("Meta");
    root.writeFile("Meta/empty.json", "");
    // Larger than one read piece of 65536 bytes, so reading it takes two rounds of the loop.
    root.writeFile("Meta/limit.json", std::string(100000, 'x'));
    ASSERT_EQ(symlink(root.host("Meta/limit.json").c_str(), root.host("Meta/link.json").c_str()), 0);
    root.makeFolder("Meta/folder.json");
    // An empty file is accepted and gives an empty string: its size is within the limit and the
    // read loop does not run.
    EXPECT_EQ(ReadHelperMetadataFile(u"C:\\Meta\\empty.json", 10), "");
    EXPECT_EQ(ReadHelperMetadataFile(u"C:\\Meta\\limit.json", 100000), std::string(100000, 'x'));
    // The same file with a limit one byte too small: the limit itself is allowed, one byte more is
    // not.
    EXPECT_EQ(ErrorOf([] { ReadHelperMetadataFile(u"C:\\Meta\\limit.json", 99999); }),
        "helper metadata file is not a bounded regular file");
    // The file behind the link would fit the limit; being a link is the reason for the refusal.
    EXPECT_EQ(ErrorOf([] { ReadHelperMetadataFile(u"C:\\Meta\\link.json", 100000); }),
        "helper metadata file is not a bounded regular file");
    // CreateFileW opens no folder without backup semantics, so a folder never gets as far as its size.
    EXPECT_EQ(ErrorOf([] { ReadHelperMetadataFile(u"C:\\Meta\\folder.json", 100000); }), "helper metadata file is unavailable");
    EXPECT_EQ(ErrorOf([] { ReadHelperMetadataFile(u"C:\\Meta\\missing.json", 100000); }), "helper metadata file is unavailable");
    // One byte over the manifest limit.
    root.writeFile("Meta/large.json", std::string(kReleaseManifestByteLimit + 1, ' '));
    EXPECT_EQ(ErrorOf([] { ReadHelperMetadataFile(u"C:\\Meta\\large.json", kReleaseManifestByteLimit); }),
        "helper metadata file is not a bounded regular file");
    // Successful and refused reads alike have closed their handles by now, since OwnedHandle also
    // closes when an exception leaves the function.
    EXPECT_EQ(root.platform().openHandleCount(), 1u);  // the caller process only
}

TEST_F(ProtectedAuthorization, ExpectedPayloadIdentityNeedsTheExecutableAndASeal)
{
    const std::string seal(64, '5');
    // The folder entry is there so that the lookup has to pass over something before it reaches
    // the file.
    StageInventory inventory{{"bin", "directory", 0, "", ""}, {"bin/zota_qx.exe", "file", 10, std::string(64, '7'), ""}};
    // Written with a backslash, while the inventory uses a slash: the lookup converts it, but the
    // result below keeps the request's spelling.
    request.target.executableRelativePath = "bin\\zota_qx.exe";
    const ExpectedPayloadIdentity expected = BuildExpectedPayloadIdentity(request, inventory, seal, policy);
    EXPECT_EQ(expected.executableSha256, std::string(64, '7'));
    EXPECT_EQ(expected.payloadSealSha256, seal);
    EXPECT_EQ(expected.executableRelativePath, u"bin\\zota_qx.exe");
    EXPECT_EQ(expected.authenticodePublisher, "ZOTA University");
    HelperPolicy portable = policy;
    portable.portable = true;
    // Made different from the policy's value, so the result shows which of the two was taken.
    request.caller.signerIdentity = "ZOTA University (student build)";
    EXPECT_EQ(BuildExpectedPayloadIdentity(request, inventory, seal, portable).authenticodePublisher,
        "ZOTA University (student build)");

    // Upper-case A is a hexadecimal digit, but only lower case counts as a digest here. The next
    // case has good digits and is one short of 64.
    EXPECT_EQ(ErrorOf([&] { BuildExpectedPayloadIdentity(request, inventory, std::string(64, 'A'), policy); }),
        "helper payload seal is invalid");
    EXPECT_EQ(ErrorOf([&] { BuildExpectedPayloadIdentity(request, inventory, std::string(63, 'a'), policy); }),
        "helper payload seal is invalid");
    const std::string missing = "staged executable is missing from frozen inventory";
    // Copied afresh before each change, so every refusal below has a single cause: an empty file,
    // an entry that is no file, a digest in upper case.
    StageInventory changed = inventory;
    changed[1].length = 0;
    EXPECT_EQ(ErrorOf([&] { BuildExpectedPayloadIdentity(request, changed, seal, policy); }), missing);
    changed = inventory;
    changed[1].kind = "symlink";
    EXPECT_EQ(ErrorOf([&] { BuildExpectedPayloadIdentity(request, changed, seal, policy); }), missing);
    changed = inventory;
    changed[1].sha256 = std::string(64, 'F');
    EXPECT_EQ(ErrorOf([&] { BuildExpectedPayloadIdentity(request, changed, seal, policy); }), missing);
    request.target.executableRelativePath = "bin/ZOTA_QX.exe";  // inventory paths compare exactly
    EXPECT_EQ(ErrorOf([&] { BuildExpectedPayloadIdentity(request, inventory, seal, policy); }), missing);
}

TEST(InstallRequestAuthorization, WideningAndDigest)
{
    // Six bytes of UTF-8 become two UTF-16 units, so the result is not a byte-by-byte widening.
    EXPECT_EQ(WidenUtf8Field("\xE6\xA0\xA1\xE5\x9B\xAD", "target name"), u"\u6821\u56ed");
    EXPECT_EQ(ErrorOf([] { WidenUtf8Field("", "caller signer"); }), "caller signer is invalid UTF-8");
    // These bytes would encode the surrogate U+D800, which strict UTF-8 does not allow.
    EXPECT_EQ(ErrorOf([] { WidenUtf8Field("\xED\xA0\x80", "stage path"); }), "stage path is invalid UTF-8");
    // The well-known SHA-256 test value for "abc", which also fixes the lower-case output that
    // digests are compared in.
    EXPECT_EQ(AuthorizationSha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace palisor::helper
