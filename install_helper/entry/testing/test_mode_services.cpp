// The test build of quenlo: the real entry, pipe, channel, caller monitor and session, with doubles
// in place of what an installed helper and the later subsystems provide (the located trust record,
// the authorizer and its prepared transaction, the recovery source and the persistent store).
// The doubles are steered by environment variables and append what was called to a trace file:
//   QUENLO_TEST_TRACE          trace file (one line per call)
//   QUENLO_TEST_CALLER_SHA256  the digest the portable policy allows for the caller's executable
//   QUENLO_TEST_FAIL           the step that throws: locate, prepareSource, authorize, cancel, commit
//   QUENLO_TEST_RECOVERY       the result code the recovery modes end with
//   QUENLO_TEST_REAL_RECOVERY  "1": the pipe operations of persistent recovery run the real store
//                              and caller checks, and the protected pipe mode locates the installed
//                              helper's real trust record, which the store's records are bound to

#include "install_helper/common/sha256.h"
#include "install_helper/entry/helper_mode_dispatcher.h"
#include "install_helper/entry/persistent_recovery_services.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace palisor::helper {

namespace rt = palisor::runtime::internal;

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void Trace(const std::string& line)
{
    const std::string path = Env("QUENLO_TEST_TRACE");
    if (!path.empty())
        std::ofstream(path, std::ios::app) << line << "\n";
}

void MaybeFail(const std::string& step)
{
    if (Env("QUENLO_TEST_FAIL") == step) {
        Trace("fail " + step);
        throw std::runtime_error("test double failure: " + step);
    }
}

HelperPolicy TestPolicy(bool portable)
{
    HelperPolicy policy;
    policy.policyId = "zota.qx.policy";
    policy.applicationPackageId = "zota.qx";
    policy.helperServiceId = "zota.qx.helper";
    policy.portable = portable;
    policy.applicationSignerKind = portable ? "sha256" : "authenticodePublisher";
    policy.applicationSignerValue = portable ? Env("QUENLO_TEST_CALLER_SHA256") : "ZOTA University";
    return policy;
}

class PreparedTransactionDouble final : public rt::NativeInstallPreparedTransactionV1 {
public:
    explicit PreparedTransactionDouble(std::string id) : m_id(std::move(id)) {}
    std::string TransactionId() const override { return m_id; }
    std::string Prepare() override
    {
        Trace("prepare " + m_id);
        return "journal of " + m_id;
    }
    void AcceptCommit() override { Trace("acceptCommit"); }
    void CommitAndRelaunch() override
    {
        MaybeFail("commit");
        Trace("commitAndRelaunch");
    }
    void Cancel() override
    {
        MaybeFail("cancel");
        Trace("cancel");
    }

private:
    std::string m_id;
};

class AuthorizerDouble final : public rt::NativeInstallRequestAuthorizerV1 {
public:
    std::string HelperEndpointIdentity() const override { return rt::Sha256Hex("test helper endpoint"); }
    std::unique_ptr<rt::NativeInstallPreparedTransactionV1> Authorize(const rt::NativeInstallRequestV1& request) override
    {
        Trace("authorize " + request.transactionId);
        MaybeFail("authorize");
        return std::make_unique<PreparedTransactionDouble>(request.transactionId);
    }
};

class PersistentRecoveryDouble final : public PersistentRecoveryServices {
public:
    rt::NativeInstallTransactionStatusV1 QueryPersistentTransaction(
        const HelperTrustView&, PlatformHandle, const std::string& transactionId) override
    {
        Trace("query " + transactionId);
        return {1, transactionId, "rolledBack", "rolledBack", rt::Sha256Hex("journal of " + transactionId)};
    }
    rt::NativeInstallTransactionStatusV1 ResolvePendingInstallAfterExit(const HelperTrustView&, PlatformHandle,
        const std::string& transactionId, const TransactionStatusAcknowledgement& acknowledge) override
    {
        Trace("resolve " + transactionId);
        const rt::NativeInstallTransactionStatusV1 status{
            1, transactionId, "completed", "completed", rt::Sha256Hex("journal of " + transactionId)};
        acknowledge(status);
        Trace("resolved after exit");
        return status;
    }
};

}  // namespace

HelperModeServices MakeHelperModeServices()
{
    HelperModeServices services;
    services.isElevated = IsHelperElevated;
    services.locateProtectedHelperForRegistration = [] {
        MaybeFail("locate");
        ProtectedHelperTrust trust{TestPolicy(false), {}, {}, {}, {}};
        return trust;
    };
    services.registerProtectedEndpoint = [](const HelperEndpointRecord&) { Trace("register endpoint"); };
    services.locateProtectedHelperForCaller = [](std::uint32_t callerProcessId) {
        MaybeFail("locate");
        if (Env("QUENLO_TEST_REAL_RECOVERY") == "1")
            return LocateProtectedHelperForCaller(callerProcessId);
        ProtectedHelperTrust trust{TestPolicy(false), {}, {}, {}, {}};
        return trust;
    };
    services.locatePortableHelper = [](std::uint32_t) {
        Trace("locate portable");
        MaybeFail("locate");
        PortableHelperTrust trust{TestPolicy(true), {}, {}, {}};
        return trust;
    };
    services.locateProtectedHelperForTransaction = [](const std::string&) {
        MaybeFail("locate");
        ProtectedHelperTrust trust{TestPolicy(false), {}, {}, {}, {}};
        return trust;
    };
    services.preparePortableRecoverySource = [](const PortableHelperTrust&, std::uint32_t, PlatformHandle) {
        Trace("prepare recovery source");
        MaybeFail("prepareSource");
        PortableRecoverySource source;
        source.policyId = "zota.qx.policy";
        return source;
    };
    services.makeProtectedAuthorizer = [](const ProtectedHelperTrust&, PlatformHandle) -> std::unique_ptr<InstallAuthorizer> {
        return std::make_unique<AuthorizerDouble>();
    };
    services.makePortableAuthorizer = [](const PortableHelperTrust&, const PortableRecoverySource& source,
                                          PlatformHandle) -> std::unique_ptr<InstallAuthorizer> {
        Trace("portable authorizer for " + source.policyId);
        return std::make_unique<AuthorizerDouble>();
    };
    services.persistentRecovery = []() -> PersistentRecoveryServices& {
        static PersistentRecoveryDouble recovery;
        static ProductionPersistentRecovery real;
        if (Env("QUENLO_TEST_REAL_RECOVERY") == "1")
            return real;
        return recovery;
    };
    services.runPortableRecovery = [](const std::string& transactionId, const std::function<void()>& scheduled) {
        MaybeFail("locate");
        scheduled();
        Trace("portable recovery " + transactionId);
        return Env("QUENLO_TEST_RECOVERY");
    };
    services.runProtectedRecovery = [](const ProtectedHelperTrust&, const std::string& transactionId) {
        Trace("protected recovery " + transactionId);
        return Env("QUENLO_TEST_RECOVERY");
    };
    services.removeProtectedRecoveryHost = [](const ProtectedHelperTrust&, const std::string& transactionId) { Trace("remove host " + transactionId); };
    services.session.generateReadyToken = GenerateReadyToken;
    services.session.sha256Hex = [](std::string_view text) { return rt::Sha256Hex(text); };
    services.session.clock = CurrentTimeMillis;
    return services;
}

}  // namespace palisor::helper
