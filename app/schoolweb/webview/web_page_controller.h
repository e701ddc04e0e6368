// A screen's handle on the page of its web view: made and owned by the screen, handed to ZotaWebView,
// which attaches its four operations once its web view exists and detaches them when it goes. Until then,
// and afterwards, reload and clearSiteData do nothing, goBack answers false and evaluatePageScript
// answers what the evaluate fallback gives, or null without one. UI thread only.
#pragma once

#include "app/base/json_helpers.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace zota {

// The script worlds a caller may name: the page's own, or the isolated one the app's bridges use.
enum class PageScriptWorld { main, isolated };

class WebPageController {
 public:
  struct Operations {
    std::function<QCoro::Task<void>()> reload;
    std::function<bool()> goBack;
    std::function<QCoro::Task<void>()> clearSiteData;
    std::function<QCoro::Task<Json>(QString script, PageScriptWorld world)> evaluate;
  };

  QCoro::Task<void> reload();
  bool goBack();
  QCoro::Task<void> clearSiteData();

  bool isAttached() const { return attachedBy_ != nullptr; }
  // What evaluatePageScript answers while no web view is attached (a page drawn without its view).
  void setEvaluateFallback(std::function<QCoro::Task<Json>(QString script)> fallback) {
    evaluateFallback_ = std::move(fallback);
  }
  // For the web view: attach replaces whatever was attached; detach empties the operations only when
  // `owner` is the one that attached them.
  void attach(const void* owner, Operations operations);
  void detach(const void* owner);

 private:
  friend QCoro::Task<Json> evaluatePageScript(std::shared_ptr<WebPageController> controller, QString script,
                                              PageScriptWorld world);
  const void* attachedBy_ = nullptr;
  Operations operations_;
  std::function<QCoro::Task<Json>(QString script)> evaluateFallback_;
};

// Runs the script in the controller's page, in the world named (the isolated one by default), and
// answers its completion value as JSON (an integral number as an integer); without an attached web view,
// the controller's evaluate fallback's answer, or null without an error when it has none. An exception thrown by the script fails it with FormatError carrying the script's error
// text. A Promise is not awaited and nothing is cancelled: a caller's time budget is its own timer, and a
// result that comes after the caller gave up is dropped with the task.
QCoro::Task<Json> evaluatePageScript(std::shared_ptr<WebPageController> controller, QString script,
                                     PageScriptWorld world = PageScriptWorld::isolated);

}  // namespace zota
