// ensureCommunityAccount: the gate every community write passes first. The school account must be bound to
// a QX account; when it is not, the QX account page is pushed on the root navigator so the user can bind
// it, and the answer is whether the account is bound once the page is closed. A missing or empty account,
// or a context gone while the binding loaded, answers false without a page. UI thread only.
#pragma once

#include "app/accounts/screens/qx_account_page.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace zota {

class QxAccountService;

QCoro::Task<bool> ensureCommunityAccount(QWidget* context, std::optional<QString> account, QxAccountService* qx,
                                         QxAccountPage::Options pageOptions = {});

}  // namespace zota
