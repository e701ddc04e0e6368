/*
 * Checks that a hide changes the count of the cover found through the widget scope once up and
 * once down, across moves, repeated releases and the loss of the cover.
 */
#include "app/ui/app_state/floating_launcher_cover.h"

#include "app/ui/state/widget_scope.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace zota {
namespace {

// Without a cover in scope the lookup gives null, and the hide then holds nothing.
FloatingLauncherHide hideAbove(const QWidget* view) {
  return FloatingLauncherHide(serviceScopeOf<FloatingLauncherCover>(view));
}

class CountingCover : public FloatingLauncherCover {
 public:
  // Raises minus lowers, so a double release would show as a negative number.
  int hides = 0;
  void registerLauncherObstacle(const void*, std::optional<QRectF>, double) override {}
  void releaseLauncherObstacle(const void*) override {}

 protected:
  void raiseHideCount() override { ++hides; }
  void lowerHideCount() override { --hides; }
};

TEST(FloatingLauncherCoverTest, AScreenBelowTheCoverHidesTheLauncherWhileItHoldsTheHide) {
  QWidget root;
  auto* screen = new QWidget(&root);
  CountingCover cover;
  provideServiceScope<FloatingLauncherCover>(&root, &cover);
  {
    FloatingLauncherHide hide = hideAbove(screen);
    EXPECT_TRUE(hide.isHeld());
    EXPECT_EQ(cover.hides, 1);
    FloatingLauncherHide moved = std::move(hide);
    EXPECT_FALSE(hide.isHeld());
    EXPECT_EQ(cover.hides, 1);
    moved.release();
    moved.release();
    EXPECT_EQ(cover.hides, 0);
    // This one is never released by hand: its destructor at the closing brace brings the count
    // back to 0.
    FloatingLauncherHide again = hideAbove(screen);
    EXPECT_EQ(cover.hides, 1);
  }
  EXPECT_EQ(cover.hides, 0);
}

TEST(FloatingLauncherCoverTest, WithoutACoverOrAfterItIsGoneTheHoldIsEmpty) {
  QWidget root;
  FloatingLauncherHide none = hideAbove(&root);
  EXPECT_FALSE(none.isHeld());

  auto cover = std::make_unique<CountingCover>();
  provideServiceScope<FloatingLauncherCover>(&root, cover.get());
  FloatingLauncherHide hide = hideAbove(&root);
  EXPECT_TRUE(hide.isHeld());
  // hide still counts as held here, but its QPointer has turned null, so release() skips the
  // cover.
  cover.reset();
  hide.release();  // the cover is gone: nothing to lower, nothing to crash on
  EXPECT_FALSE(hideAbove(&root).isHeld());
}

}  // namespace
}  // namespace zota
