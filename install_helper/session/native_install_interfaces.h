#pragma once

// The abstract seams between the one-shot session and what it drives: the wire channel, the
// caller exit monitor and its factory, the request authorizer and the prepared transaction. The
// session owns a prepared transaction once it is handed over and borrows everything else.

#include "install_helper/session/install_request.h"

#include <cstdint>
#include <memory>
#include <string>

namespace palisor::runtime::internal {

class NativeInstallWireChannelV1 {
public:
    virtual ~NativeInstallWireChannelV1() = default;
    virtual std::string Read() = 0;                                     // with the channel deadline
    virtual std::string Read(std::int64_t deadlineUnixMilliseconds) = 0;
    virtual void Write(const std::string& payload) = 0;
};

class NativeInstallCallerExitMonitorV1 {
public:
    virtual ~NativeInstallCallerExitMonitorV1() = default;
    // Returns once the caller has exited; throws when it did not before the deadline.
    virtual void WaitForExit(std::int64_t deadlineUnixMilliseconds) = 0;
};

class NativeInstallCallerExitMonitorFactoryV1 {
public:
    virtual ~NativeInstallCallerExitMonitorFactoryV1() = default;
    virtual std::unique_ptr<NativeInstallCallerExitMonitorV1> Create(const InstallCallerIdentity& caller) = 0;
};

class NativeInstallPreparedTransactionV1 {
public:
    virtual ~NativeInstallPreparedTransactionV1() = default;
    virtual std::string TransactionId() const = 0;
    virtual std::string Prepare() = 0;  // the journal text
    virtual void AcceptCommit() = 0;
    virtual void CommitAndRelaunch() = 0;
    virtual void Cancel() = 0;
};

class NativeInstallRequestAuthorizerV1 {
public:
    virtual ~NativeInstallRequestAuthorizerV1() = default;
    virtual std::string HelperEndpointIdentity() const = 0;  // SHA-256 text
    virtual std::unique_ptr<NativeInstallPreparedTransactionV1> Authorize(const NativeInstallRequestV1& request) = 0;
};

}  // namespace palisor::runtime::internal
