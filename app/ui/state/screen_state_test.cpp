#include "app/ui/state/screen_state.h"

#include "app/base/async_latch.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/navigation/post_frame.h"
#include "testing/coroutine_runner.h"

#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

#include <memory>

namespace zota {
namespace {

class CounterState : public ScreenState {
  Q_OBJECT

 public:
  using ScreenState::ScreenState;
  int count() const { return count_; }
  void setCount(int count) {
    if (assignIfChanged(count_, count)) notifyChanged();
  }

 private:
  int count_ = 0;
};

class CounterView : public QWidget {
 public:
  CounterView() : state(new CounterState(this)), label(new QLabel(this)) {
    bindScreenState(this, state, [this] {
      ++renders;
      label->setText(QString::number(state->count()));
    });
  }
  CounterState* state;
  QLabel* label;
  int renders = 0;
};

class Notifier : public QObject {
  Q_OBJECT
 signals:
  void pinged();
};

TEST(ScreenStateTest, TheViewRendersForDataLanguageAndThemeChanges) {
  CounterView view;
  EXPECT_EQ(view.renders, 1);
  view.state->setCount(3);
  EXPECT_EQ(view.label->text(), QStringLiteral("3"));
  view.state->setCount(3);  // unchanged: no notification
  EXPECT_EQ(view.renders, 2);
  setLocalAppText(&view, AppText(AppLocale{QStringLiteral("en"), {}, {}}));
  EXPECT_EQ(view.renders, 3);
  const int before = view.renders;
  applyAppTheme(&view, darkThemeData());
  EXPECT_GT(view.renders, before);
  view.state->dispose();
  const int disposedAt = view.renders;
  view.state->setCount(9);
  EXPECT_EQ(view.renders, disposedAt);  // a disposed state never notifies
}

TEST(ScreenStateTest, DisposalRaisesTheGenerationThenReleasesInReverseOrderOnce) {
  auto notifier = std::make_unique<Notifier>();
  std::vector<int> order;
  int pings = 0;
  auto state = std::make_unique<CounterState>();
  const auto token = state->generation();
  state->listen(notifier.get(), &Notifier::pinged, [&] { ++pings; });
  state->addRelease([&] {
    order.push_back(1);
    EXPECT_FALSE(state->isCurrent(token));  // results of earlier work are already stale
  });
  state->addRelease([&] { order.push_back(2); });
  bool afterFrame = false;
  state->releaseAfterFrame([&] { afterFrame = true; });
  emit notifier->pinged();
  state->dispose();
  state->dispose();
  EXPECT_EQ(order, std::vector<int>({2, 1}));
  emit notifier->pinged();
  EXPECT_EQ(pings, 1);  // the listener went with the disposal; the service itself lives on
  EXPECT_FALSE(afterFrame);
  flushPostFrameCallbacks();
  EXPECT_TRUE(afterFrame);
}

// A load that awaits and then writes into the screen, as a screen's coroutine does.
QCoro::Task<bool> loadInto(CounterView* view, detail::AsyncLatch* reply) {
  AliveGuard alive(view->state);
  co_await reply->wait();
  if (!alive) co_return false;
  view->state->setCount(42);
  co_return true;
}

TEST(ScreenStateTest, ACoroutineFindsItsScreenGoneAfterTheAwaitAndTouchesNothing) {
  {
    auto view = std::make_unique<CounterView>();
    detail::AsyncLatch reply;
    auto load = loadInto(view.get(), &reply);
    reply.open();
    EXPECT_TRUE(testing::runTask(std::move(load)));
    EXPECT_EQ(view->state->count(), 42);
  }
  {
    auto* view = new CounterView;
    detail::AsyncLatch reply;
    auto load = loadInto(view, &reply);
    delete view;  // closed while loading
    reply.open();
    EXPECT_FALSE(testing::runTask(std::move(load)));
  }
  {
    CounterView view;
    detail::AsyncLatch reply;
    auto load = loadInto(&view, &reply);
    view.state->advanceGeneration();  // the screen moved on to another account
    reply.open();
    EXPECT_FALSE(testing::runTask(std::move(load)));
    EXPECT_EQ(view.state->count(), 0);
  }
}

TEST(ScreenStateTest, AliveGuardOnAPlainWidget) {
  auto* widget = new QWidget;
  AliveGuard alive(widget);
  EXPECT_TRUE(alive);
  delete widget;
  EXPECT_FALSE(alive);
}

}  // namespace
}  // namespace zota

#include "screen_state_test.moc"
