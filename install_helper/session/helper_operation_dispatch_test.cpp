/*
 * Runs the dispatcher over an emulated pipe pair and checks the error text, the calls that reach
 * the recovery services and the frames that come back. DispatchFixture queues a frame and then
 * dispatches it in the same thread. Recovery stands in for the persistent store and logs its
 * calls, so a missing "resolved" shows that the acknowledgement threw. The install path is not
 * exercised; its authorizer throws if asked.
 */
#include "install_helper/session/helper_operation_dispatch.h"
#include "install_helper/session/one_shot_pipe_channel.h"
#include "install_helper/session/pipe_connection.h"
#include "install_helper/session/testing/emulated_pipe_pair.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <limits>

namespace palisor::helper {
namespace {

namespace rt = palisor::runtime::internal;

const std::string kDispatchNonce = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234";
const std::string kDispatchTxid = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kJournal(64, 'c');

// Builds the request in the canonical form the parser insists on: members in alphabetical order
// and no spaces. The arguments are pasted in unescaped, so they must not hold quotes or
// backslashes.
std::string Request(const std::string& operation, const std::string& nonce = kDispatchNonce,
    const std::string& policyId = "zota.qx.policy", const std::string& packageId = "zota.qx")
{
    return "{\"operation\":\"" + operation + "\",\"packageId\":\"" + packageId + "\",\"policyId\":\"" + policyId +
        "\",\"protocolVersion\":1,\"requestNonce\":\"" + nonce + "\",\"transactionId\":\"" + kDispatchTxid + "\"}";
}

class NoAuthorizer final : public rt::NativeInstallRequestAuthorizerV1 {
public:
    std::string HelperEndpointIdentity() const override { return std::string(64, 'e'); }
    std::unique_ptr<rt::NativeInstallPreparedTransactionV1> Authorize(const rt::NativeInstallRequestV1&) override
    {
        throw std::runtime_error("no install expected");
    }
};

// "resolved" is logged after acknowledge returns, so the log tells a resolution that went on from
// one that was stopped. beforeAcknowledge lets a test change conditions after the startup checks
// have passed.
class Recovery final : public PersistentRecoveryServices {
public:
    std::vector<std::string> calls;
    std::function<void()> beforeAcknowledge;
    rt::NativeInstallTransactionStatusV1 status{1, kDispatchTxid, "completed", "completed", kJournal};
    rt::NativeInstallTransactionStatusV1 QueryPersistentTransaction(
        const HelperTrustView&, PlatformHandle, const std::string& transactionId) override
    {
        calls.push_back("query " + transactionId);
        return status;
    }
    rt::NativeInstallTransactionStatusV1 ResolvePendingInstallAfterExit(const HelperTrustView&, PlatformHandle,
        const std::string& transactionId, const TransactionStatusAcknowledgement& acknowledge) override
    {
        calls.push_back("resolve " + transactionId);
        if (beforeAcknowledge)
            beforeAcknowledge();
        acknowledge(status);
        calls.push_back("resolved");
        return status;
    }
};

struct DispatchFixture {
    testing::EmulatedPipePair pair;
    HelperPolicy policy;
    NoAuthorizer authorizer;
    Recovery recovery;
    SessionServices services;
    DispatchFixture()
    {
        policy.policyId = "zota.qx.policy";
        policy.applicationPackageId = "zota.qx";
        // Reads the platform's clock on each call, so setClock on the platform moves the startup
        // deadline and the exit wait together. The lambda holds the fixture's address, so the
        // fixture must stay where it was built.
        services.clock = [this] { return pair.root.platform().currentTimeMillis(); };
        services.startupDeadlineMilliseconds = 5000;
    }
    // Returns the text of the exception, or an empty string on success. A caller of 0 selects the
    // handle of the test's own process, so a row that wants a bad handle has to pass another
    // value.
    std::string dispatch(const std::string& frame, PlatformHandle caller = 0)
    {
        pair.sendFrame(frame);
        try {
            DispatchHelperOperation(pair.client.PeekOwnedHandle(), static_cast<std::uint32_t>(getpid()),
                caller ? caller : pair.self.PeekOwnedHandle(), kDispatchNonce, HelperTrustView{policy}, authorizer, services,
                recovery);
            return "";
        } catch (const std::exception& error) {
            return error.what();
        }
    }
};

TEST(HelperOperationDispatchTest, BindingErrorsWriteNothing)
{
    struct Case {
        std::string frame;
        std::string error;
    };
    const std::string binding = "persistent recovery request transport binding changed";
    // The rows change one binding each: the first letter of the nonce, the policy, the package,
    // and the package in letter case only. recoverPendingInstall matches all bindings and is
    // refused for its operation. The last row puts a space after the opening brace, which leaves
    // valid JSON that is not canonical.
    const Case cases[] = {
        {Request("queryTransaction", "bbcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234"), binding},
        {Request("queryTransaction", kDispatchNonce, "other.policy"), binding},
        {Request("queryTransaction", kDispatchNonce, "zota.qx.policy", "other.app"), binding},
        {Request("resolvePendingInstallAfterExit", kDispatchNonce, "zota.qx.policy", "Zota.qx"), binding},
        {Request("recoverPendingInstall"), "direct persistent recovery is not an app-facing operation"},
        {Request("queryTransaction").insert(1, " "), "persistent recovery request is not canonical JSON"},
    };
    for (const Case& c : cases) {
        DispatchFixture f;
        EXPECT_EQ(f.dispatch(c.frame), c.error) << c.frame;
        EXPECT_TRUE(f.recovery.calls.empty());
        // An empty result means that no frame was waiting, so the error stayed inside the helper.
        EXPECT_EQ(f.pair.receiveFrame(), "");
    }
}

TEST(HelperOperationDispatchTest, DependenciesAndCallerHandle)
{
    struct Case {
        const char* name;
        std::function<void(DispatchFixture&)> change;
        std::string error;
        PlatformHandle caller = 0;
    };
    const std::string timing = "invalid helper dispatch timing dependencies";
    // The overflow row has the clock 10 below the maximum, where adding the fixture's 5000 would
    // not fit. A clock of -1 gives the same error, since negative times are refused by the same
    // test.
    const Case cases[] = {
        {"no clock", [](DispatchFixture& f) { f.services.clock = nullptr; }, timing},
        {"no startup deadline", [](DispatchFixture& f) { f.services.startupDeadlineMilliseconds = 0; }, timing},
        {"deadline overflows",
            [](DispatchFixture& f) { f.services.clock = [] { return std::numeric_limits<std::int64_t>::max() - 10; }; },
            "helper dispatch deadline overflow"},
        {"clock before 1970", [](DispatchFixture& f) { f.services.clock = [] { return std::int64_t(-1); }; },
            "helper dispatch deadline overflow"},
        {"no caller handle", [](DispatchFixture&) {}, "named-pipe caller cannot be retained", platform::kInvalidHandleValue},
    };
    for (const Case& c : cases) {
        DispatchFixture f;
        c.change(f);
        EXPECT_EQ(f.dispatch(Request("queryTransaction"), c.caller), c.error) << c.name;
        EXPECT_TRUE(f.recovery.calls.empty()) << c.name;
    }
}

TEST(HelperOperationDispatchTest, QueryAnswersOneStatusFrame)
{
    DispatchFixture f;
    EXPECT_EQ(f.dispatch(Request("queryTransaction")), "");
    EXPECT_EQ(f.recovery.calls, std::vector<std::string>{"query " + kDispatchTxid});
    EXPECT_EQ(f.pair.receiveFrame(), rt::WriteTransactionStatus(f.recovery.status));
    // The second read finds nothing, which proves that the query was answered once.
    EXPECT_EQ(f.pair.receiveFrame(), "");
}

TEST(HelperOperationDispatchTest, ResolveWaitsForTheCallerAfterTheAcknowledgement)
{
    {
        DispatchFixture f;
        const pid_t child = fork();
        if (child == 0) {
            // The child is still alive when dispatch starts and exits after 100 ms, far inside the
            // bound of 300000 ms, so the resolution goes on.
            usleep(100000);
            _exit(0);
        }
        OwnedHandle caller(f.pair.root.platform().openProcess(platform::access::kSynchronize, static_cast<std::uint32_t>(child)));
        EXPECT_EQ(f.dispatch(Request("resolvePendingInstallAfterExit"), caller.PeekOwnedHandle()), "");
        EXPECT_EQ(f.recovery.calls, (std::vector<std::string>{"resolve " + kDispatchTxid, "resolved"}));
        EXPECT_EQ(f.pair.receiveFrame(), rt::WriteTransactionStatus(f.recovery.status));
        waitpid(child, nullptr, 0);
    }  // one pipe pair at a time: they share the pipe name

    // A clock that jumps past the bound while the acknowledgement is written: the wait fails, and
    // the resolution does not go on.
    DispatchFixture g;
    std::int64_t now = 1000000;
    std::int64_t step = 0;
    // While step is 0 the clock stands at 1000000 and the startup checks pass. Once step is
    // 400000, each reading is that much later than the one before, so the reading after waitStart
    // is already past waitStart + 300000.
    g.pair.root.platform().setClock([&] { return now += step; });
    g.recovery.beforeAcknowledge = [&] { step = 400000; };
    EXPECT_EQ(g.dispatch(Request("resolvePendingInstallAfterExit")), "pending recovery caller exit wait failed");
    EXPECT_EQ(g.recovery.calls, std::vector<std::string>{"resolve " + kDispatchTxid});
    // The status frame was written before the wait failed, so the caller still receives it
    // although nothing was resolved.
    EXPECT_EQ(g.pair.receiveFrame(), rt::WriteTransactionStatus(g.recovery.status));
}

}  // namespace
}  // namespace palisor::helper
