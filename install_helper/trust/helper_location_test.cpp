#include "install_helper/trust/helper_location.h"

#include "install_helper/trust/helper_trust_errors.h"
#include "install_helper/trust/protected_endpoint_registry.h"
#include "install_helper/trust/trust_test_fixture.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>

namespace palisor::helper {
namespace {

// A process standing for the named-pipe caller; with `dropToUid` it gives up root first, as the
// unelevated updater would be.
class CallerProcess {
public:
    explicit CallerProcess(std::optional<uid_t> dropToUid)
    {
        int ready[2];
        if (pipe(ready) != 0)
            throw std::runtime_error("pipe");
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            if (dropToUid && (setgroups(0, nullptr) != 0 || setresgid(*dropToUid, *dropToUid, *dropToUid) != 0 ||
                                 setresuid(*dropToUid, *dropToUid, *dropToUid) != 0))
                _exit(1);
            const char byte = 1;
            (void)!write(ready[1], &byte, 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char byte = 0;
        m_ready = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~CallerProcess()
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    bool isReady() const { return m_ready; }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(m_pid); }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

class HelperLocation : public InstalledHelper {};

TEST_F(HelperLocation, RegistersOnceAndValidatesWithoutWriting)
{
    const ProtectedHelperTrust trust = LocateProtectedHelperForRegistration();
    EXPECT_EQ(trust.endpoint.helperPath, u"\\\\?\\C:\\Program Files\\Palisor\\quenlo.exe");
    EXPECT_EQ(trust.endpoint.policyPath, u"\\\\?\\C:\\Program Files\\Palisor\\palisor_helper_policy.json");
    EXPECT_EQ(trust.endpoint.policySha256, rt::Sha256Hex(PolicyText()));
    EXPECT_TRUE(trust.helper.protectedLocation);
    EXPECT_EQ(trust.helper.publisher, u"ZOTA University");
    EXPECT_TRUE(trust.helperHandle.IsValidHandle() && trust.policyHandle.IsValidHandle());

    RegisterProtectedEndpoint(trust.endpoint);
    EXPECT_EQ(root.platform().registryWriteCount(), 1u);
    const auto stored = ReadPackageEndpoint("zota.qx", u"c:/program files/palisor/QUENLO.EXE");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->Equals(trust.endpoint));

    // A second registration and a validation write nothing.
    RegisterProtectedEndpoint(LocateProtectedHelperForRegistration().endpoint);
    LocateProtectedHelperForRegistration();
    EXPECT_EQ(root.platform().registryWriteCount(), 1u);
}

TEST_F(HelperLocation, CallerFormNeedsTheRegistrationAndACallerThatCannotWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a caller under another uid";
    CallerProcess user(65534);
    ASSERT_TRUE(user.isReady());
    EXPECT_EQ(ErrorOf([&] { LocateProtectedHelperForCaller(user.pid()); }),
        "registered protected helper endpoint is unavailable");

    RegisterProtectedEndpoint(LocateProtectedHelperForRegistration().endpoint);
    const ProtectedHelperTrust trust = LocateProtectedHelperForCaller(user.pid());
    EXPECT_EQ(trust.policy.applicationPackageId, "zota.qx");

    // An elevated caller may write the anchors.
    CallerProcess administrator(std::nullopt);
    ASSERT_TRUE(administrator.isReady());
    EXPECT_EQ(ErrorOf([&] { LocateProtectedHelperForCaller(administrator.pid()); }),
        "protected helper parent is writable by the named-pipe caller");
}

TEST_F(HelperLocation, AReplacedHelperCannotTakeOverTheRegistration)
{
    RegisterProtectedEndpoint(LocateProtectedHelperForRegistration().endpoint);
    installHelper("helper build 2");
    const ProtectedHelperTrust replaced = LocateProtectedHelperForRegistration();
    EXPECT_EQ(ErrorOf([&] { RegisterProtectedEndpoint(replaced.endpoint); }),
        "protected helper endpoint immutable binding changed");
    EXPECT_EQ(ErrorOf([&] { LocateProtectedHelperForTransaction("00000000-0000-4000-8000-000000000000"); }),
        "registered protected helper endpoint is unavailable");
    EXPECT_EQ(root.platform().registryWriteCount(), 1u);
}

TEST_F(HelperLocation, AnchorFaultsFailWithTheirLabel)
{
    std::string folder;
    std::string policy;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"group-writable policy", [&] { chmod(policy.c_str(), 0664); },
            "protected helper policy grants untrusted write authority"},
        {"linked policy",
            [&] {
                root.writeFile("elsewhere.json", PolicyText());
                unlink(policy.c_str());
                symlink(root.host("elsewhere.json").c_str(), policy.c_str());
            },
            "protected helper policy has unsafe filesystem metadata"},
        {"non-canonical policy", [&] { root.writeFile(std::string(kFolder) + "/palisor_helper_policy.json", PolicyText() + " "); },
            "protected helper policy is not canonical JSON"},
        {"missing policy", [&] { unlink(policy.c_str()); }, "protected helper policy is unavailable"},
        {"empty policy", [&] { root.writeFile(std::string(kFolder) + "/palisor_helper_policy.json", ""); },
            "protected policy is not a bounded regular file"},
        {"policy named in upper case is adjacent",
            [&] { rename(policy.c_str(), (folder + "/PALISOR_HELPER_POLICY.JSON").c_str()); }, ""},
        {"folder writable by others", [&] { chmod(folder.c_str(), 0757); },
            "protected helper parent grants untrusted write authority"},
        {"unsigned helper", [&] { unlink(root.platform().signatureEntryPath("helper build 1").c_str()); },
            "helper executable is not a retained protected signed binary"},
        {"another publisher", [&] { installHelper("helper build 1", "ZOTA university"); },
            "helper Authenticode publisher mismatch"},
        {"inheriting DACL", [&] { root.platform().setStoredFileSecurity(policy, "O:BAG:BAD:(A;;FA;;;BA)"); },
            "protected helper policy owner or DACL protection is invalid"},
        {"generic write for Users",
            [&] { root.platform().setStoredFileSecurity(policy, "O:BAG:BAD:P(A;;FA;;;BA)(A;;GW;;;BU)"); },
            "protected helper policy grants untrusted write authority"},
        {"inherit-only generic write for Users",
            [&] { root.platform().setStoredFileSecurity(policy, "O:BAG:BAD:P(A;;FA;;;BA)(A;OICIIO;GW;;;BU)(A;;FR;;;BU)"); },
            ""},
        {"denied entry for everyone", [&] { root.platform().setStoredFileSecurity(policy, "O:BAG:BAD:P(D;;FA;;;WD)(A;;FA;;;BA)"); },
            ""},
        {"callback entry", [&] { root.platform().setStoredFileSecurity(policy, "O:BAG:BAD:P(XA;;FR;;;BU)"); },
            "protected helper policy DACL authority is unsupported"},
        {"TrustedInstaller owner",
            [&] { root.platform().setStoredFileSecurity(policy, "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464G:SYD:P(A;;FA;;;SY)"); },
            ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledHelper::TearDown();
        root.~EmulatedTestRoot();
        new (&root) platform::EmulatedTestRoot();
        SetUp();
        folder = root.host(kFolder);
        policy = folder + "/palisor_helper_policy.json";
        c.arrange();
        EXPECT_EQ(ErrorOf([] { LocateProtectedHelperForRegistration(); }), c.expected);
    }
}

TEST_F(HelperLocation, AHelperStartedThroughALinkIsLocatedAtItsFinalPath)
{
    ASSERT_EQ(symlink(root.host(kFolder).c_str(), root.host("Shortcut").c_str()), 0);
    root.platform().setModulePath(u"C:\\Shortcut\\quenlo.exe");
    const ProtectedHelperTrust trust = LocateProtectedHelperForRegistration();
    EXPECT_EQ(trust.helper.finalPath, u"\\\\?\\C:\\Program Files\\Palisor\\quenlo.exe");
    EXPECT_EQ(trust.endpoint.policyPath, u"\\\\?\\C:\\Program Files\\Palisor\\palisor_helper_policy.json");
}

TEST_F(HelperLocation, StillSameCatchesReplacementAndChange)
{
    const VerifiedFileIdentity identity = CaptureFixedFileIdentity(kHelperPath);
    EXPECT_TRUE(identity.trusted);
    EXPECT_TRUE(StillSameVerifiedFile(kHelperPath, identity));

    installHelper("helper build 1");  // same bytes, another file
    EXPECT_FALSE(StillSameVerifiedFile(kHelperPath, identity));

    const VerifiedFileIdentity second = CaptureFixedFileIdentity(kHelperPath);
    root.writeFile(std::string(kFolder) + "/quenlo.exe", "helper build !", 0755);  // same file, changed bytes
    EXPECT_FALSE(StillSameVerifiedFile(kHelperPath, second));
    EXPECT_FALSE(CaptureFixedFileIdentity(kHelperPath).trusted);  // the signature no longer matches

    EXPECT_FALSE(StillSameVerifiedFile(u"C:\\Program Files\\Palisor\\missing.exe", second));
    EXPECT_EQ(ErrorOf([] { CaptureFixedFileIdentity(u"C:\\Program Files\\Palisor\\missing.exe"); }),
        "cannot open fixed helper executable");
}

TEST_F(HelperLocation, VerificationOrderAndRoots)
{
    VerifiedFileIdentity identity = CaptureFixedFileIdentity(kHelperPath);
    const std::string bytes = PolicyText();
    HelperPolicy policy = LoadSealedHelperPolicy(bytes, rt::Sha256Hex(bytes), "zota.qx", identity.sha256);
    EXPECT_EQ(ErrorOf([&] { VerifyHelperExecutable(identity, policy, true); }), "helper is in a user-writable location");
    identity.protectedLocation = true;
    EXPECT_EQ(ErrorOf([&] { VerifyHelperExecutable(identity, policy, true); }), "");
    policy.installRoots = {u"C:\\Program Files\\Pali"};
    EXPECT_EQ(ErrorOf([&] { VerifyHelperExecutable(identity, policy, true); }), "helper is outside sealed install roots");
    identity.trusted = false;
    identity.sha256 = std::string(64, 'f');
    EXPECT_EQ(ErrorOf([&] { VerifyHelperExecutable(identity, policy, true); }), "unsigned or untrusted helper");
}

TEST(ReadyToken, HasFortyThreeUrlSafeCharacters)
{
    platform::EmulatedTestRoot root;
    const std::string token = GenerateReadyToken();
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    EXPECT_NE(token, GenerateReadyToken());
}

}  // namespace
}  // namespace palisor::helper
