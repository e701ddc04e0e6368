#include "app/schoolweb/webview/web_page_controller.h"

#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

TEST(WebPageControllerTest, WithoutAViewTheFallbackAnswersOrNothingDoes) {
  const auto controller = std::make_shared<WebPageController>();
  EXPECT_TRUE(runTask(evaluatePageScript(controller, QStringLiteral("1 + 1"))).is_null());
  EXPECT_TRUE(runTask(evaluatePageScript(nullptr, QStringLiteral("1 + 1"))).is_null());

  QStringList asked;
  controller->setEvaluateFallback([&asked](QString script) -> QCoro::Task<Json> {
    asked << script;
    co_return Json("from the fallback");
  });
  EXPECT_EQ(runTask(evaluatePageScript(controller, QStringLiteral("a()"))), Json("from the fallback"));
  EXPECT_EQ(asked, QStringList{QStringLiteral("a()")});

  // An attached view answers; the fallback is not asked.
  int owner = 0;
  WebPageController::Operations operations;
  operations.evaluate = [](QString script, PageScriptWorld world) -> QCoro::Task<Json> {
    co_return Json(utf8Of(script) + (world == PageScriptWorld::main ? " main" : " isolated"));
  };
  controller->attach(&owner, operations);
  EXPECT_EQ(runTask(evaluatePageScript(controller, QStringLiteral("b()"), PageScriptWorld::main)), Json("b() main"));
  EXPECT_EQ(asked.size(), 1);
  controller->detach(&owner);
  EXPECT_EQ(runTask(evaluatePageScript(controller, QStringLiteral("c()"))), Json("from the fallback"));
}

}  // namespace
}  // namespace zota
