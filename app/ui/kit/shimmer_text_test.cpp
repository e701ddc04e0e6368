/*
 * Checks when ShimmerText animates, on real shown widgets. The first test toggles one condition at
 * a time with a lifecycle source set directly. The second takes the source from a scope, walks
 * through the combinations of five inputs and then checks that a pause keeps the sweep's position.
 * Accessibility features are set for the whole application, so both tests put the defaults back.
 */
#include "app/ui/kit/shimmer_text.h"

#include "app/base/app_lifecycle.h"
#include "app/ui/state/tab_active_scope.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "testing/wait_until.h"

#include <QApplication>

#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(ShimmerTextTest, TheSweepRunsOnlyWhileEveryConditionHolds) {
  // Declared before the text, so it is destroyed after the widget that listens to it.
  ManualLifecycleSource lifecycle(AppLifecycleState::resumed);
  ShimmerText text;
  text.setText(QStringLiteral("查询作业"));
  text.setLifecycleSource(&lifecycle);
  text.setActive(true);
  EXPECT_FALSE(text.isAnimating());  // not shown yet
  text.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
  EXPECT_TRUE(text.isAnimating());

  struct Row {
    const char* change;
    std::function<void()> apply;
    bool animating;
  };
  // The order matters: each change that stops the sweep is undone by the row after it, so a
  // failure points to a single condition.
  const Row rows[] = {
      {"paused", [&] { lifecycle.setState(AppLifecycleState::paused); }, false},
      {"resumed", [&] { lifecycle.setState(AppLifecycleState::resumed); }, true},
      {"still", [&] { text.setStill(true); }, false},
      {"moving", [&] { text.setStill(false); }, true},
      {"inactive", [&] { text.setActive(false); }, false},
      {"active", [&] { text.setActive(true); }, true},
      {"animations off",
       [&] {
         setApplicationAccessibilityFeatures(AppAccessibilityFeatures{true, false});
         text.updateLoopingAnimation();
       },
       false},
      {"animations on",
       [&] {
         setApplicationAccessibilityFeatures(AppAccessibilityFeatures{});
         text.updateLoopingAnimation();
       },
       true},
      {"hidden", [&] { text.hide(); }, false},
      {"shown", [&] { text.show(); }, true},
  };
  for (const Row& row : rows) {
    row.apply();
    EXPECT_EQ(text.isAnimating(), row.animating) << row.change;
  }
  // A running sweep is not restarted by a repeated request: its value keeps moving on.
  testing::waitUntil([&] { return text.animationValue() > 0.0; }, std::chrono::seconds(20));
  // No events are processed between the two readings, so the value cannot wrap from 1 to 0 here. A
  // restart would drop it to 0 and fail the comparison.
  const qreal before = text.animationValue();
  text.setActive(true);
  EXPECT_GE(text.animationValue(), before);
  EXPECT_GT(before, 0.0);
}

// Every combination of the five inputs, one after the other on one widget, so each is also a change from
// the one before. The lifecycle comes from the scope around the text, as in the app.
TEST(ShimmerTextTest, EveryCombinationOfTheInputsAnimatesOnlyWhenAllHold) {
  ManualLifecycleSource lifecycle(AppLifecycleState::paused);
  TabActiveScope scope(AppTab::home, true);
  // Provided before the text is put inside, so the lookup on the parent change or on show can find
  // it.
  provideServiceScope<AppLifecycleSource>(&scope, &lifecycle);
  auto* text = new ShimmerText;
  text->setText(QStringLiteral("正在查看课程"));
  scope.setContent(text);
  scope.resize(300, 40);
  scope.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));
  EXPECT_EQ(text->lifecycleSource(), &lifecycle);
  // The source starts paused, so this shows that its state was read on lookup, without any
  // stateChanged signal.
  EXPECT_FALSE(text->isResumed());

  struct Row {
    bool active, still, resumed, animationsAllowed, tickerEnabled;
  };
  // Bit 0 is active, bit 1 still, bit 2 resumed, bit 3 animations allowed and bit 4 the ticker.
  // Only 29 (1 + 4 + 8 + 16) should animate; 13 lacks the ticker and 31 is still.
  std::vector<Row> rows;
  for (int bits = 0; bits < 32; ++bits)
    rows.push_back({bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8), bool(bits & 16)});
  for (const Row& row : rows) {
    text->setActive(row.active);
    text->setStill(row.still);
    lifecycle.setState(row.resumed ? AppLifecycleState::resumed : AppLifecycleState::hidden);
    setApplicationAccessibilityFeatures(AppAccessibilityFeatures{!row.animationsAllowed, false});
    scope.setActive(row.tickerEnabled);
    QApplication::processEvents();  // the tab's change arrives after its event
    const bool expected = row.active && !row.still && row.resumed && row.animationsAllowed && row.tickerEnabled;
    EXPECT_EQ(text->isAnimating(), expected)
        << "active " << row.active << ", still " << row.still << ", resumed " << row.resumed << ", animations "
        << row.animationsAllowed << ", ticker " << row.tickerEnabled;
  }

  // Standing still keeps the sweep where it is; it goes on from there.
  text->setStill(false);
  // The loop ended on 31, where everything but still allows the sweep, so clearing still is enough
  // to set it moving.
  setApplicationAccessibilityFeatures(AppAccessibilityFeatures{});
  ASSERT_TRUE(text->isAnimating());
  // 150 ms is about 0.075 of the 2 s sweep, far from the wrap back to 0 that would upset the
  // comparisons below.
  QTest::qWait(150);
  const qreal moving = text->animationValue();
  lifecycle.setState(AppLifecycleState::paused);
  // Read straight after the state change, with no event loop in between: the pause has to take
  // effect inside setState.
  const qreal stopped = text->animationValue();
  QTest::qWait(150);
  // Exact equality is meant, since a paused animation must not advance at all during the wait.
  EXPECT_EQ(text->animationValue(), stopped);
  EXPECT_GE(stopped, moving);
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_TRUE(text->isAnimating());
  EXPECT_GE(text->animationValue(), stopped);
  setApplicationAccessibilityFeatures(AppAccessibilityFeatures{});
}

}  // namespace
}  // namespace zota
