#pragma once

// The persistent transactions' pipe operations over the real store, the caller checks and the
// pending-install hand-over. The production program uses them; the test build does when a test
// asks for them.

#include "install_helper/session/helper_operation_dispatch.h"

namespace palisor::helper {

// Each operation opens the store for its trust record and caller and closes it, with the
// launcher's token, before it returns.
class ProductionPersistentRecovery final : public PersistentRecoveryServices {
public:
    palisor::runtime::internal::NativeInstallTransactionStatusV1 QueryPersistentTransaction(
        const HelperTrustView& trust, PlatformHandle callerProcess, const std::string& transactionId) override;
    palisor::runtime::internal::NativeInstallTransactionStatusV1 ResolvePendingInstallAfterExit(
        const HelperTrustView& trust, PlatformHandle callerProcess, const std::string& transactionId,
        const TransactionStatusAcknowledgement& acknowledge) override;
};

}  // namespace palisor::helper
