#include "app/schoolweb/webview/web_page_controller.h"

namespace zota {

QCoro::Task<void> WebPageController::reload() {
  // A copy: a detach while the operation runs must not destroy the function it runs in.
  const auto operation = operations_.reload;
  if (!operation) co_return;
  QCoro::Task<void> running = operation();
  co_await std::move(running);
}

bool WebPageController::goBack() { return operations_.goBack ? operations_.goBack() : false; }

QCoro::Task<void> WebPageController::clearSiteData() {
  const auto operation = operations_.clearSiteData;
  if (!operation) co_return;
  QCoro::Task<void> running = operation();
  co_await std::move(running);
}

void WebPageController::attach(const void* owner, Operations operations) {
  attachedBy_ = owner;
  operations_ = std::move(operations);
}

void WebPageController::detach(const void* owner) {
  if (attachedBy_ != owner) return;
  attachedBy_ = nullptr;
  operations_ = {};
}

QCoro::Task<Json> evaluatePageScript(std::shared_ptr<WebPageController> controller, QString script,
                                     PageScriptWorld world) {
  if (!controller) co_return Json();
  if (!controller->isAttached()) {
    const auto fallback = controller->evaluateFallback_;
    if (!fallback) co_return Json();
    QCoro::Task<Json> answering = fallback(std::move(script));
    Json answer = co_await std::move(answering);
    co_return answer;
  }
  const auto operation = controller->operations_.evaluate;
  if (!operation) co_return Json();
  QCoro::Task<Json> running = operation(std::move(script), world);
  Json value = co_await std::move(running);
  co_return value;
}

}  // namespace zota
