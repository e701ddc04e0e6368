#include "install_helper/entry/helper_event_log.h"
#include "install_helper/entry/helper_exit_code.h"
#include "install_helper/entry/helper_mode_dispatcher.h"
#include "install_helper/platform/emulated/emulated_test_root.h"

#include <gtest/gtest.h>

#include <set>

namespace palisor::helper {
namespace {

const std::u16string kNonce = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234";
const std::u16string kTxid = u"0f8fad5b-d9cb-469f-a165-70867728950e";

// Services whose every step records its name; the pipe modes get a pipe nobody serves.
struct Recorder {
    std::vector<std::string> calls;
    bool elevated = false;
    std::string recovery = "completed";

    HelperModeServices services()
    {
        HelperModeServices s;
        s.isElevated = [this] { return elevated; };
        s.locateProtectedHelperForRegistration = [this] {
            calls.push_back("locate");
            return ProtectedHelperTrust{};
        };
        s.registerProtectedEndpoint = [this](const HelperEndpointRecord&) { calls.push_back("register"); };
        s.runPortableRecovery = [this](const std::string& id, const std::function<void()>& scheduled) {
            scheduled();
            calls.push_back("portable " + id);
            return recovery;
        };
        s.locateProtectedHelperForTransaction = [this](const std::string&) {
            calls.push_back("locate");
            return ProtectedHelperTrust{};
        };
        s.runProtectedRecovery = [this](const ProtectedHelperTrust&, const std::string& id) {
            calls.push_back("protected " + id);
            return recovery;
        };
        s.removeProtectedRecoveryHost = [this](const ProtectedHelperTrust&, const std::string&) { calls.push_back("remove"); };
        s.connectionTimeoutMilliseconds = 60;
        return s;
    }
};

TEST(HelperModeDispatcherTest, ArgumentAndElevationTable)
{
    platform::EmulatedTestRoot root;
    const std::u16string pipe = u"\\\\.\\pipe\\palisor-" + kNonce;
    struct Case {
        std::vector<std::u16string> arguments;
        bool elevated;
        std::uint32_t code;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {{u"quenlo"}, false, 160, {}},
        {{u"quenlo", u"--VERSION"}, false, 160, {}},
        {{u"quenlo", u"--version", u"x"}, false, 160, {}},
        {{u"quenlo", u"--version"}, false, 0, {}},
        {{u"quenlo", u"--register-endpoint"}, false, 740, {}},
        {{u"quenlo", u"--register-endpoint"}, true, 0, {"locate", "register"}},
        {{u"quenlo", u"--validate-endpoint"}, true, 0, {"locate"}},
        {{u"quenlo", u"--recover-current", kTxid.substr(1)}, true, 160, {}},
        {{u"quenlo", u"--recover-current", kTxid + u"0"}, true, 160, {}},
        {{u"quenlo", u"--recover-current", u"\u00e9" + kTxid.substr(1)}, true, 160, {}},
        {{u"quenlo", u"--recover-current", kTxid}, false, 0, {"locate", "protected 0f8fad5b-d9cb-469f-a165-70867728950e", "remove"}},
        {{u"quenlo", u"--portable-recover-current", u"short"}, true, 740, {}},
        {{u"quenlo", u"--portable-recover-current", u"short"}, false, 160, {}},
        {{u"quenlo", u"--portable-recover-current", kTxid}, false, 0, {"portable 0f8fad5b-d9cb-469f-a165-70867728950e"}},
        {{u"quenlo", u"--pipe", pipe, u"--nonce", u"bad"}, false, 740, {}},
        {{u"quenlo", u"--pipe", pipe, u"--nonce", kNonce.substr(1)}, true, 160, {}},
        {{u"quenlo", u"--pipe", pipe, u"--nonce", kNonce}, true, 258, {}},
        // An elevated portable helper is refused before its nonce is looked at.
        {{u"quenlo", u"--portable-pipe", pipe, u"--nonce", u"bad"}, true, 740, {}},
        {{u"quenlo", u"--portable-pipe", pipe, u"--nonce", kNonce.substr(1)}, false, 160, {}},
        {{u"quenlo", u"--portable-pipe", pipe, u"--nonce", kNonce}, false, 258, {}},
        {{u"quenlo", u"--portable-pipe", pipe, u"--nonce", u"\u0141" + kNonce.substr(1)}, false, 5, {}},
        {{u"quenlo", u"--portable-pipe", pipe, u"-nonce", kNonce}, false, 160, {}},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        recorder.elevated = c.elevated;
        EXPECT_EQ(HelperModeDispatcher(c.arguments, recorder.services()), c.code) << c.arguments.size();
        EXPECT_EQ(recorder.calls, c.calls);
    }
    EXPECT_TRUE(root.platform().recordedEvents().size() == 2);  // 1000 of each successful recovery run
}

TEST(HelperModeDispatcherTest, RecoveryResultCodes)
{
    platform::EmulatedTestRoot root;
    const std::tuple<std::string, std::uint32_t, std::uint32_t, bool> cases[] = {
        // result, protected exit, portable exit, task removed
        {"completed", 0, 0, true},
        {"relaunchFailure", 0, 0, true},
        {"manualActionRequired", 0, 1237, true},
        {"helperUnavailable", 2, 2, true},
        {"recoveryRequired", 1237, 1237, false},
    };
    for (const auto& [result, protectedCode, portableCode, removed] : cases) {
        Recorder recorder;
        recorder.recovery = result;
        EXPECT_EQ(HelperModeDispatcher({u"quenlo", u"--recover-current", kTxid}, recorder.services()), protectedCode);
        EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "remove"), removed ? 1 : 0) << result;
        EXPECT_EQ(HelperModeDispatcher({u"quenlo", u"--portable-recover-current", kTxid}, recorder.services()), portableCode);
    }
    // A failing portable recovery writes 1025 and ends with 5.
    Recorder failing;
    auto services = failing.services();
    services.runPortableRecovery = [](const std::string&, const std::function<void()>&) -> std::string {
        throw std::runtime_error("boom");
    };
    EXPECT_EQ(HelperModeDispatcher({u"quenlo", u"--portable-recover-current", kTxid}, services), 5u);
    EXPECT_EQ(root.platform().recordedEvents().back().eventId, 1025u);
}

TEST(HelperModeDispatcherTest, EveryModeHandsItsEscapedErrorOn)
{
    platform::EmulatedTestRoot root;
    const auto boom = [](const char* text) { return [text](auto&&...) -> ProtectedHelperTrust { throw std::runtime_error(text); }; };
    Recorder recorder;
    recorder.elevated = true;
    auto services = recorder.services();
    std::vector<std::string> texts;
    services.escapedError = [&](const char* text) { texts.push_back(text); };
    services.locateProtectedHelperForRegistration = boom("no endpoint");
    services.locateProtectedHelperForTransaction = boom("no transaction");
    EXPECT_EQ(HelperModeDispatcher({u"quenlo", u"--register-endpoint"}, services), 5u);
    EXPECT_EQ(HelperModeDispatcher({u"quenlo", u"--recover-current", kTxid}, services), 5u);
    services.isElevated = [] { return false; };
    services.runPortableRecovery = [](const std::string&, const std::function<void()>&) -> std::string {
        throw std::runtime_error("no portable helper");
    };
    EXPECT_EQ(HelperModeDispatcher({u"quenlo", u"--portable-recover-current", kTxid}, services), 5u);
    // Neither an argument error nor a success is one.
    EXPECT_EQ(HelperModeDispatcher({u"quenlo", u"--recover-current", u"short"}, services), 160u);
    EXPECT_EQ(HelperModeDispatcher({u"quenlo", u"--version"}, services), 0u);
    EXPECT_EQ(texts, (std::vector<std::string>{"no endpoint", "no transaction", "no portable helper"}));
}

TEST(HelperEventLogTest, RowsAndSilentFailures)
{
    platform::EmulatedTestRoot root;
    ReportHelperEvent(0);
    ReportHelperEvent(46);
    ReportHelperEvent(47);  // invalid: nothing written, no error
    const auto& events = root.platform().recordedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventId, 1000u);
    EXPECT_EQ(events[0].type, 4);
    EXPECT_EQ(events[0].text, "helper scheduled");
    EXPECT_EQ(events[0].source, "Palisor.InstallHelper.ProtocolV1");
    EXPECT_EQ(events[1].eventId, 1046u);
    EXPECT_EQ(events[1].type, 1);
    EXPECT_EQ(events[1].text, "portable stage payload identity failure");
    root.platform().setEventLogUnavailable(true);
    ReportHelperEvent(1);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(root.platform().openHandleCount(), 0u);
    for (std::size_t i = 0; i < kHelperEventCount; ++i)
        EXPECT_EQ(HelperEventTable()[i].eventId, 1000 + i);
}

TEST(HelperExitCodeTest, EveryCodeSurvivesTheHost)
{
    std::set<int> statuses;
    for (std::uint32_t code : {0u, 2u, 5u, 160u, 258u, 740u, 1237u}) {
        const int status = HostExitStatus(code);
        EXPECT_TRUE(status >= 0 && status <= 255) << code;
        EXPECT_TRUE(statuses.insert(status).second) << code;
        EXPECT_EQ(WindowsExitCodeOfHostStatus(status), code);
    }
    EXPECT_EQ(HostExitStatus(12345), HostExitStatus(5));
}

}  // namespace
}  // namespace palisor::helper
