// The protected recovery host's registration rules and its readiness event, within one process and
// between processes.

#include "install_helper/persistence/protected_recovery_host.h"

#include "install_helper/files/owned_handle.h"
#include "install_helper/persistence/testing/persistence_fixture.h"
#include "install_helper/platform/emulated/emulated_test_root.h"
#include "install_helper/trust/protected_endpoint_registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

namespace palisor::helper {
namespace {

constexpr char kId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr char kNonce[] = "Zm9vYmFyYmF6cXV4cXV1eGZvb2JhcmJhenF1eHF1dXg";

HelperEndpointRecord Endpoint()
{
    HelperEndpointRecord endpoint;
    endpoint.policyId = "zota.qx.policy";
    endpoint.packageId = "zota.qx";
    endpoint.helperServiceId = "zota.qx.helper";
    endpoint.helperPath = u"C:\\Program Files\\ZOTA QX\\quenlo.exe";
    endpoint.policyPath = u"C:\\Program Files\\ZOTA QX\\palisor_helper_policy.json";
    endpoint.helperSha256 = std::string(64, 'a');
    endpoint.policySha256 = std::string(64, 'b');
    return endpoint;
}

std::string ErrorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

TEST(ProtectedRecoveryHost, RegistrationNamesTaskAndEventAfterEndpointTransactionAndNonce)
{
    const ProtectedRecoveryHostRegistration registration = RegisterProtectedRecoveryHost(Endpoint(), kId, kNonce);
    const std::u16string path = ResolveProtectedEndpointPath("zota.qx", Endpoint().helperPath);
    const std::u16string tag = path.substr(path.find_last_of(u'\\') + 1, 16);
    const std::u16string id(kId, kId + 36);
    EXPECT_EQ(registration.taskName, u"\\Palisor-" + tag + u"-" + id);
    EXPECT_EQ(registration.readyEventName,
        u"Global\\Palisor-RecoveryReady-" + tag + u"-" + id + u"-" + std::u16string(kNonce, kNonce + 43));
    EXPECT_EQ(registration.arguments, u"--recover-current " + id);
    EXPECT_EQ(registration.helperPath, Endpoint().helperPath);
    EXPECT_NO_THROW(registration.Validate());
    EXPECT_NO_THROW(RegisterProtectedRecoveryHost(Endpoint(), kId, kPlaceholderReadyNonce).Validate());
}

TEST(ProtectedRecoveryHost, EveryChangedFieldIsRefused)
{
    const ProtectedRecoveryHostRegistration good = RegisterProtectedRecoveryHost(Endpoint(), kId, kNonce);
    const std::vector<std::pair<const char*, std::function<void(ProtectedRecoveryHostRegistration&)>>> rows = {
        {"arguments", [](auto& r) { r.arguments += u" --extra"; }},
        {"helper file name", [](auto& r) { r.helperPath = u"C:\\Program Files\\ZOTA QX\\other.exe"; }},
        {"relative helper", [](auto& r) { r.helperPath = u"quenlo.exe"; }},
        {"event without the nonce", [](auto& r) { r.readyEventName += u"x"; }},
        {"event outside Global", [](auto& r) { r.readyEventName = u"Local" + r.readyEventName.substr(6); }},
        {"task name", [](auto& r) { r.taskName = u"\\Other-" + r.taskName.substr(9); }},
        {"wildcard", [](auto& r) { r.taskName += u"*"; }},
        {"descriptor", [](auto& r) { r.taskSecurityDescriptor = u"O:SYG:SYD:P(A;;GA;;;SY)"; }},
        {"principal", [](auto& r) { r.principalUser = u"Administrator"; }},
        {"logon type", [](auto& r) { r.logonType = 3; }},
        {"run level", [](auto& r) { r.runLevel = 0; }},
        {"trigger", [](auto& r) { r.triggerType = 9; }},
        {"registration flags", [](auto& r) { r.registrationFlags = 0x6; }},
        {"run flags", [](auto& r) { r.runFlags = 1; }},
        {"nonce", [](auto& r) { r.recoveryReadyNonce = "short"; }},
        {"transaction", [](auto& r) { r.transactionId = "0F8FAD5B-D9CB-469F-A165-70867728950E"; }},
    };
    for (const auto& [name, change] : rows) {
        ProtectedRecoveryHostRegistration changed = good;
        change(changed);
        EXPECT_EQ(ErrorOf([&] { changed.Validate(); }), "Windows recovery task definition is invalid") << name;
        EXPECT_EQ(ErrorOf([&] { SignalRecoveryReady(changed); }), "Windows recovery task definition is invalid") << name;
    }
}

TEST(ProtectedRecoveryHost, ReadinessIsSignalledOnlyWhileAnArmingSideWaits)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Global events are root's";
    platform::EmulatedTestRoot root;
    auto& os = root.platform();
    const ProtectedRecoveryHostRegistration registration = RegisterProtectedRecoveryHost(Endpoint(), kId, kNonce);
    // Nobody waits: nothing to signal, no error.
    EXPECT_NO_THROW(SignalRecoveryReady(registration));

    OwnedHandle event(os.createNamedEvent(registration.readyEventName, kProtectedReadinessEventSddl));
    ASSERT_TRUE(event.IsValidHandle());
    EXPECT_EQ(os.getLastError(), 0u);
    EXPECT_EQ(os.waitForSingleObject(event.PeekOwnedHandle(), 0), platform::wait::kTimeout);
    {
        // A second creation finds it: the arming side can tell its event is not new.
        OwnedHandle again(os.createNamedEvent(registration.readyEventName, kProtectedReadinessEventSddl));
        EXPECT_TRUE(again.IsValidHandle());
        EXPECT_EQ(os.getLastError(), platform::win32_error::kAlreadyExists);
    }
    // The host, another process, signals it.
    testing::ChildProcess host([&] {
        SignalRecoveryReady(registration);
        return 1;
    });
    EXPECT_EQ(host.result(), 1);
    EXPECT_EQ(os.waitForSingleObject(event.PeekOwnedHandle(), 5000), platform::wait::kObject0);

    // Once the last handle is closed the event is gone, even though a file is left behind.
    event.CloseOwnedHandle();
    host.kill();
    OwnedHandle gone(os.openNamedEvent(0x2, registration.readyEventName));
    EXPECT_FALSE(gone.IsValidHandle());
    EXPECT_EQ(os.getLastError(), platform::win32_error::kFileNotFound);
    OwnedHandle fresh(os.createNamedEvent(registration.readyEventName, kProtectedReadinessEventSddl));
    EXPECT_EQ(os.getLastError(), 0u);
    EXPECT_EQ(os.waitForSingleObject(fresh.PeekOwnedHandle(), 0), platform::wait::kTimeout);

    // A plain user may neither open nor signal it.
    testing::ChildProcess user(
        [&] {
            OwnedHandle opened(platform::CurrentPlatform().openNamedEvent(0x2, registration.readyEventName));
            return opened.IsValidHandle() ? 2 : 1;
        },
        65534);
    EXPECT_EQ(user.result(), 1);
}

}  // namespace
}  // namespace palisor::helper
