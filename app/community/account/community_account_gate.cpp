/*
 * Loads the stored binding, answers at once if the account is bound, and otherwise pushes the
 * binding page and waits for its route to close. The coroutine is suspended twice, and the widget
 * or the service may be deleted meanwhile, so both are held in QPointers and checked again after
 * each wait that precedes their use.
 */
#include "app/community/account/community_account_gate.h"

#include "app/accounts/qx/qx_account_service.h"
#include "app/ui/navigation/navigator.h"

#include <QPointer>

#include <algorithm>

namespace zota {

namespace {

// Alive and still on its page stack: a popped page lingers until its deferred deletion.
bool isMounted(const QPointer<QWidget>& view) {
  if (!view) return false;
  // Climbs to the top, so with nested navigators the page must still be on the stack of each one.
  for (QWidget* widget = view; widget; widget = widget->parentWidget()) {
    auto* navigator = qobject_cast<Navigator*>(widget->parentWidget());
    if (!navigator) continue;
    const QList<Route*>& routes = navigator->routes();
    if (std::none_of(routes.begin(), routes.end(), [widget](Route* route) { return route->content() == widget; })) {
      return false;
    }
  }
  return true;
}

}  // namespace

QCoro::Task<bool> ensureCommunityAccount(QWidget* context, std::optional<QString> account, QxAccountService* qx,
                                         QxAccountPage::Options pageOptions) {
  if (!account || account->trimmed().isEmpty() || !qx) co_return false;
  const QPointer<QWidget> view(context);
  const QPointer<QxAccountService> service(qx);
  QCoro::Task<void> loading = qx->loadStoredBindingOnce(*account);
  co_await std::move(loading);
  if (!isMounted(view) || !service) co_return false;
  if (service->isAccountBound(account)) co_return true;
  Navigator* navigator = Navigator::of(view, true);
  if (!navigator) co_return false;
  auto* page = new QxAccountPage(*account, service, std::move(pageOptions));
  page->setObjectName(QStringLiteral("qx-account-page"));
  Route* route = navigator->pushPage(page, QStringLiteral("QxAccountPage"));
  QCoro::Task<QVariant> closing = route->result();
  co_await std::move(closing);
  // Closing the page says nothing about success, so the binding itself is asked again.
  co_return service && service->isAccountBound(account);
}

}  // namespace zota
