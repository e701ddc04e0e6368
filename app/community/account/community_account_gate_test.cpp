/*
 * Runs the gate against a real navigator with two pages, Home and the asking page, over the
 * fixture's account service. Page counts show whether the binding page was opened. Where it is,
 * the gate is started as a task, the test changes the binding or pops a page, and only then takes
 * the answer.
 */
#include "app/community/account/community_account_gate.h"

#include "app/accounts/qx/qx_test_support.h"
#include "app/ui/navigation/navigator.h"
#include "testing/wait_until.h"

namespace zota {
namespace {

using testing::runTask;

class CommunityAccountGateTest : public testing::QxServiceFixture {
 protected:
  void SetUp() override {
    QxServiceFixture::SetUp();
    navigator_.resize(800, 600);
    navigator_.show();
    navigator_.pushPage(new QWidget, QStringLiteral("Home"));  // the stack's own bottom page stays
    context_ = new QWidget;
    navigator_.pushPage(context_, QStringLiteral("Landmark"));
  }

  int pages() const { return navigator_.pageCount(); }

  Navigator navigator_;
  QWidget* context_ = nullptr;
};

TEST_F(CommunityAccountGateTest, AMissingAccountOrABoundOneOpensNoPage) {
  const int before = pages();
  EXPECT_FALSE(runTask(ensureCommunityAccount(context_, std::nullopt, service_.get())));
  EXPECT_FALSE(runTask(ensureCommunityAccount(context_, QStringLiteral(" "), service_.get())));
  bind();
  EXPECT_TRUE(runTask(ensureCommunityAccount(context_, bob(), service_.get())));
  EXPECT_EQ(pages(), before);
}

TEST_F(CommunityAccountGateTest, AnUnboundAccountOpensTheQxPageAndAnswersTheBindingAfterIt) {
  const int before = pages();
  QCoro::Task<bool> gate = ensureCommunityAccount(context_, bob(), service_.get());
  // The page appears only after the stored binding has loaded, so the test waits for it before
  // acting.
  ASSERT_TRUE(testing::waitUntil([&] { return pages() == before + 1; }));
  EXPECT_EQ(navigator_.currentRoute()->name(), QStringLiteral("QxAccountPage"));
  // Binds while the page is open; the gate sees it only when the pop closes the route.
  bind();
  navigator_.pop();
  EXPECT_TRUE(runTask(std::move(gate)));

  runTask(service_->clearQxBinding(bob()));
  QCoro::Task<bool> again = ensureCommunityAccount(context_, bob(), service_.get());
  ASSERT_TRUE(testing::waitUntil([&] { return pages() == before + 1; }));
  // Closed without binding, so the answer is false.
  navigator_.pop();
  EXPECT_FALSE(runTask(std::move(again)));
}

TEST_F(CommunityAccountGateTest, AContextGoneWhileTheBindingLoadsAnswersFalse) {
  testing::GatedSecureStorage gated(storage_, 1);
  auto held = makeService(&gated);
  held->setQxCurrentAccount(bob());
  QCoro::Task<bool> gate = ensureCommunityAccount(context_, bob(), held.get());
  ASSERT_TRUE(testing::waitUntil([&] { return gated.isHolding(); }));
  navigator_.pop();  // the page that asked is gone
  gated.release();
  EXPECT_FALSE(runTask(std::move(gate)));
  // Only Home is left: the asking page was popped and no binding page was pushed.
  EXPECT_EQ(pages(), 1);
}

}  // namespace
}  // namespace zota
