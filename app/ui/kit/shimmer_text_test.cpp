#include "app/ui/kit/shimmer_text.h"

#include "app/base/app_lifecycle.h"
#include "app/ui/theme/app_accessibility_features.h"

#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(ShimmerTextTest, TheSweepRunsOnlyWhileEveryConditionHolds) {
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
  QTest::qWait(120);
  const qreal before = text.animationValue();
  text.setActive(true);
  EXPECT_GE(text.animationValue(), before);
  EXPECT_GT(before, 0.0);
}

}  // namespace
}  // namespace zota
