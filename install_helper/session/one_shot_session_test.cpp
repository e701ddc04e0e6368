#include "install_helper/common/testing/error_of.h"
#include "install_helper/common/sha256.h"
#include "install_helper/files/owned_handle.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/trust/helper_location.h"
#include "install_helper/session/native_install_session.h"
#include "install_helper/session/one_shot_pipe_channel.h"
#include "install_helper/session/testing/emulated_pipe_pair.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;
using State = rt::NativeInstallSessionState;

using palisor::helper::testing::ErrorOf;

using PipePair = testing::EmulatedPipePair;

std::string Prefix(std::uint32_t n)
{
    return {char(n >> 24), char((n >> 16) & 0xFF), char((n >> 8) & 0xFF), char(n & 0xFF)};
}

TEST(OneShotPipeChannelTest, FrameLengths)
{
    struct Case {
        std::uint32_t length;
        std::string error;
    };
    for (const Case& c : {Case{0, "invalid one-shot pipe frame length"}, Case{1, ""}, Case{256, ""},
             Case{1048576, ""}, Case{1048577, "invalid one-shot pipe frame length"}}) {
        PipePair pair;
        const std::string bytes = Prefix(c.length) + std::string(c.length <= 1048576 ? c.length : 8, 'x');
        std::thread writer([&] { send(pair.server, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
        std::string payload;
        const std::string error = ErrorOf([&] { payload = pair.channel(CurrentTimeMillis() + 10000).Read(); });
        shutdown(pair.server, SHUT_RDWR);  // unblocks the writer when the read stopped early
        writer.join();
        EXPECT_EQ(error, c.error) << c.length;
        if (c.error.empty()) {
            EXPECT_EQ(payload.size(), c.length);
        }
    }
}

TEST(OneShotPipeChannelTest, OneByteAtATimeAndWrites)
{
    PipePair pair;
    const std::string bytes = Prefix(3) + "abc";
    std::thread writer([&] {
        for (char c : bytes) {
            send(pair.server, &c, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_EQ(pair.channel(CurrentTimeMillis() + 10000).Read(), "abc");
    writer.join();
    pair.channel(0).Write("{}");  // a write has its own 30 s, whatever the channel's deadline
    char frame[6];
    ASSERT_EQ(recv(pair.server, frame, 6, MSG_WAITALL), 6);
    EXPECT_EQ(std::string(frame, 6), Prefix(2) + "{}");
    EXPECT_EQ(ErrorOf([&] { pair.channel(0).Write(""); }), "invalid one-shot pipe frame length");
}

TEST(OneShotPipeChannelTest, DeadlinesAndCallerExit)
{
    {
        PipePair pair;  // nothing arrives: a wait past the deadline is cancelled and reported
        EXPECT_EQ(ErrorOf([&] { pair.channel(CurrentTimeMillis() - 1).Read(); }), "one-shot pipe deadline expired");
        EXPECT_EQ(ErrorOf([&] { pair.channel(CurrentTimeMillis() + 50).Read(); }), "one-shot pipe transfer timed out");
        const std::string bytes = Prefix(1) + "z";  // data already waiting completes even after the deadline
        send(pair.server, bytes.data(), bytes.size(), 0);
        EXPECT_EQ(pair.channel(CurrentTimeMillis() - 1000).Read(), "z");
    }
    {
        PipePair pair;
        const pid_t child = fork();
        if (child == 0) {
            usleep(100000);
            _exit(0);
        }
        OwnedHandle caller(pair.root.platform().openProcess(platform::access::kSynchronize, static_cast<std::uint32_t>(child)));
        WindowsOneShotPipeChannel channel(pair.client.PeekOwnedHandle(), caller.PeekOwnedHandle(), CurrentTimeMillis() + 10000);
        EXPECT_EQ(ErrorOf([&] { channel.Read(); }), "caller exited during one-shot pipe transfer");
        waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(FormatProcessStartIdentity(0x1d9a2b3c4d5e6f7ull), "windows:01d9a2b3c4d5e6f7");
}

// --- the session over doubles -------------------------------------------------------------------

const std::string kTxid = "0f8fad5b-d9cb-469f-a165-70867728950e";

struct Log {
    std::vector<std::string> calls;
    bool failCancel = false;
    std::string id = kTxid;
};

class Prepared final : public rt::NativeInstallPreparedTransactionV1 {
public:
    explicit Prepared(Log& log) : m_log(log) {}
    std::string TransactionId() const override { return m_log.id; }
    std::string Prepare() override { return m_log.calls.push_back("prepare"), "journal"; }
    void AcceptCommit() override { m_log.calls.push_back("accept"); }
    void CommitAndRelaunch() override { m_log.calls.push_back("commit"); }
    void Cancel() override
    {
        m_log.calls.push_back("cancel");
        if (m_log.failCancel)
            throw std::runtime_error("cancel failed");
    }
    Log& m_log;
};

class Authorizer final : public rt::NativeInstallRequestAuthorizerV1 {
public:
    explicit Authorizer(Log& log) : m_log(log) {}
    std::string HelperEndpointIdentity() const override { return std::string(64, 'e'); }
    std::unique_ptr<rt::NativeInstallPreparedTransactionV1> Authorize(const rt::NativeInstallRequestV1&) override
    {
        return std::make_unique<Prepared>(m_log);
    }
    Log& m_log;
};

std::string Request()
{
    const std::string d(64, 'a');
    return "{\"caller\":{\"executableSha256\":\"" + d + "\",\"packageId\":\"zota.qx\",\"processId\":4242,"
        "\"processStartIdentity\":\"boot:1234\",\"signerIdentity\":\"ZOTA University\"},\"currentIdentity\":"
        "{\"buildNumber\":0,\"packageIdentitySha256\":\"" + d + "\",\"version\":\"1.2.4\"},\"desiredIdentity\":"
        "{\"buildNumber\":125,\"packageIdentitySha256\":\"" + d + "\",\"version\":\"1.2.5\"},\"packageId\":\"zota.qx\","
        "\"policyId\":\"zota.qx.policy\",\"protocolVersion\":1,\"provider\":\"platformDirectory\",\"requestNonce\":"
        "\"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234\",\"schemaVersion\":1,\"signedDescriptor\":{\"canonicalSha256\":\""
        + d + "\",\"keyId\":\"release-2024\",\"signatureAlgorithm\":\"ed25519\",\"signatureBase64\":\"" + std::string(86, 'A')
        + "==\"},\"stage\":{\"artifactLength\":4096,\"artifactSha256\":\"" + d + "\",\"ownershipNonce\":\"" + d
        + "\",\"pathHint\":\"C:\\\\ProgramData\\\\ZOTA\\\\stage\",\"provenanceSha256\":\"" + d + "\"},\"strategy\":"
        "\"directoryReplace\",\"target\":{\"class\":\"protectedApplication\",\"executableRelativePath\":\"bin/zota_qx.exe\","
        "\"identityProofSha256\":\"" + d + "\",\"pathHint\":\"C:\\\\Program Files\\\\ZOTA\",\"targetNameHint\":\"ZOTA\"},"
        "\"transactionId\":\"" + kTxid + "\"}";
}

std::string Command(const std::string& operation, const rt::NativeInstallReadyV1& ready, std::string token = "")
{
    return "{\"helperEndpointIdentitySha256\":\"" + ready.helperEndpointIdentitySha256 + "\",\"journalSha256\":\"" +
        ready.journalSha256 + "\",\"operation\":\"" + operation + "\",\"protocolVersion\":1,\"readyToken\":\"" +
        (token.empty() ? ready.readyToken : token) + "\",\"transactionId\":\"" + ready.transactionId + "\"}";
}

struct SessionFixture {
    Log log;
    Authorizer authorizer{log};
    std::int64_t now = 1000;
    rt::NativeInstallOneShotSession session{authorizer, [] { return std::string(43, 'T'); },
        [](std::string_view text) { return rt::Sha256Hex(text); }, [this] { return now; }, 300000};
};

TEST(OneShotSessionTest, StateTable)
{
    {  // commit path; the very millisecond of the expiry is still accepted
        SessionFixture f;
        const auto ready = f.session.Reserve(Request());
        EXPECT_EQ(ready.expiresAtUnixMilliseconds, 301000);
        EXPECT_EQ(f.session.state(), State::Reserved);
        EXPECT_EQ(ErrorOf([&] { f.session.Reserve(Request()); }), "invalid one-shot session state");
        f.now = 301000;
        f.session.AcceptCommit(Command("commitAfterExit", ready));
        EXPECT_EQ(f.session.state(), State::CommitAccepted);
        EXPECT_EQ(f.session.CommitAfterExit().resultCode, "completed");
        EXPECT_EQ(f.session.state(), State::Completed);
        EXPECT_EQ(f.log.calls, (std::vector<std::string>{"prepare", "accept", "commit"}));
    }
    {  // one millisecond later: rolled back
        SessionFixture f;
        const auto ready = f.session.Reserve(Request());
        f.now = 301001;
        EXPECT_EQ(ErrorOf([&] { f.session.AcceptCommit(Command("commitAfterExit", ready)); }), "reservation expired before commit");
        EXPECT_EQ(f.session.state(), State::RolledBack);
        EXPECT_EQ(f.log.calls, (std::vector<std::string>{"prepare", "cancel"}));
    }
    {  // a wrong token is refused and changes nothing; cancel answers the result
        SessionFixture f;
        const auto ready = f.session.Reserve(Request());
        EXPECT_EQ(ErrorOf([&] { f.session.AcceptCommit(Command("commitAfterExit", ready, std::string(42, 'T') + "U")); }),
            "reservation binding mismatch");
        EXPECT_EQ(ErrorOf([&] { f.session.CancelReservation(Command("commitAfterExit", ready)); }), "reservation binding mismatch");
        EXPECT_EQ(f.session.state(), State::Reserved);
        const auto result = f.session.CancelReservation(Command("cancelReservation", ready));
        EXPECT_EQ(result.verifiedOutcome, "oldTarget");
        EXPECT_EQ(result.journalSha256, ready.journalSha256);
        EXPECT_EQ(f.session.state(), State::RolledBack);
    }
    {  // another transaction ID from the authorizer: Failed, nothing prepared
        SessionFixture f;
        f.log.id = "11111111-1111-4111-8111-111111111111";
        EXPECT_EQ(ErrorOf([&] { f.session.Reserve(Request()); }), "authorized transaction binding mismatch");
        EXPECT_EQ(f.session.state(), State::Failed);
        EXPECT_TRUE(f.log.calls.empty());
    }
    {  // a failing cancel leaves the transaction to recovery
        SessionFixture f;
        const auto ready = f.session.Reserve(Request());
        f.log.failCancel = true;
        EXPECT_EQ(ErrorOf([&] { f.session.CancelReservation(Command("cancelReservation", ready)); }), "cancel failed");
        EXPECT_EQ(f.session.state(), State::Failed);
    }
    SessionFixture f;
    EXPECT_EQ(ErrorOf([&] { f.session.CommitAfterExit(); }), "invalid one-shot session state");
    EXPECT_EQ(ErrorOf([&] { rt::NativeInstallOneShotSession(f.authorizer, {}, {}, {}, 1); }),
        "invalid one-shot session dependencies");
}

}  // namespace
}  // namespace palisor::helper
