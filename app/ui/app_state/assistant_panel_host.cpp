#include "app/ui/app_state/assistant_panel_host.h"

#include "app/ui/state/widget_scope.h"

#include <QPointer>

namespace zota {

namespace {

QCoro::Task<void> askThroughHost(QPointer<AssistantPanelHost> host, AssistantItemReference item) {
  if (!host) co_return;
  QCoro::Task<void> asking = host->askAssistantAboutItem(std::move(item));
  co_await std::move(asking);
}

}  // namespace

AssistantPanelHost::~AssistantPanelHost() = default;

std::optional<AssistantAskAboutItem> assistantLauncherOf(const QWidget* context) {
  AssistantPanelHost* host = serviceScopeOf<AssistantPanelHost>(context);
  if (!host) return std::nullopt;
  return AssistantAskAboutItem(
      [weak = QPointer<AssistantPanelHost>(host)](AssistantItemReference item) { return askThroughHost(weak, std::move(item)); });
}

}  // namespace zota

#include "moc_assistant_panel_host.cpp"
