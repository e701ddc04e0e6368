/*
 * Checks the placement maths with worked numbers: a table of inputs with expected limits and
 * corners, then the drag clamp, then the drop's snap and fractions. The last two tests feed
 * results of placeFloatingLauncher into the function under test, so a wrong limit there can fail
 * them too.
 */
#include "app/core/launcher/floating_launcher_placement.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// Everything else keeps its default, so the anchor is (1, 1) and the expected corner is (maxX,
// maxY) unless a case changes it.
FloatingLauncherInput window(double width, double height) {
  FloatingLauncherInput input;
  input.width = width;
  input.height = height;
  return input;
}

TEST(FloatingLauncherPlacementTest, PlacesTheCornerInsideTheFreeArea) {
  struct Case {
    const char* name;
    FloatingLauncherInput input;
    double minX, maxX, minY, maxY0, maxY;
    QPointF corner;
  };
  std::vector<Case> cases;
  // Compact windows keep room for the bottom navigation: 76 px more than a medium window.
  cases.push_back({"compact 699", window(699, 800), 12, 631, 10, 658, 658, {631, 658}});
  // 700 is already medium, so nothing is reserved for navigation: 800 - 10 - 56 = 734.
  cases.push_back({"medium 700", window(700, 800), 12, 632, 10, 734, 734, {632, 734}});
  {
    FloatingLauncherInput input = window(1000, 800);
    // Insets add to the margins: minX 20 + 12, maxX 1000 - 56 - 52, minY 30 + 10, maxY0 800 - 50 -
    // 10 - 56.
    input.safeArea = QMarginsF(20, 30, 40, 50);
    input.anchor = QPointF(0, 0);
    cases.push_back({"safe area", input, 32, 892, 40, 684, 684, {32, 40}});
  }
  {
    FloatingLauncherInput input = window(1000, 800);
    // Half of each span from its start: 12 + 920 / 2 = 472 and 10 + 724 / 2 = 372.
    input.anchor = QPointF(0.5, 0.5);
    cases.push_back({"anchor in the middle", input, 12, 932, 10, 734, 734, {472, 372}});
  }
  cases.push_back({"no horizontal room", window(80, 800), 12, 12, 10, 658, 658, {12, 658}});
  // 60 - 10 - 56 is -6, so maxY0 is raised to minY.
  cases.push_back({"no vertical room", window(1000, 60), 12, 932, 10, 10, 10, {932, 10}});
  {
    // The keyboard keeps the lower edge 64 px above it without a panel...
    FloatingLauncherInput input = window(1000, 800);
    // 800 - 300 - 64 - 56 = 380, while maxY0 stays 734.
    input.keyboardInset = 300;
    cases.push_back({"keyboard", input, 12, 932, 10, 734, 380, {932, 380}});
    // ...and 12 px with one.
    input.panelOpen = true;
    cases.push_back({"keyboard with panel", input, 12, 932, 10, 734, 432, {932, 432}});
  }
  {
    FloatingLauncherInput input = window(1000, 800);
    input.panelOpen = true;
    // The button at 932..988 lies within the widened 588..1012, so its bottom stops at 500 - 12 =
    // 488 and its corner at 432.
    input.obstacleRect = QRectF(600, 500, 400, 300);
    cases.push_back({"obstacle below", input, 12, 932, 10, 734, 432, {932, 432}});
    input.anchor = QPointF(0, 1);  // 12..68 stays clear of 588 (the obstacle's left edge less 12)
    cases.push_back({"obstacle beside", input, 12, 932, 10, 734, 734, {12, 734}});
    input.anchor = QPointF(1, 1);
    input.panelOpen = false;
    cases.push_back({"obstacle without panel", input, 12, 932, 10, 734, 734, {932, 734}});
  }
  {
    FloatingLauncherInput input = window(1000, 800);
    input.panelOpen = true;
    // No gap is added to a plain height: 800 - 200 - 56 = 544.
    input.obstacleHeight = 200;
    cases.push_back({"obstacle height", input, 12, 932, 10, 734, 544, {932, 544}});
    // The height stacks on the keyboard, 800 - 100 - 200 - 56 = 444, which is tighter than the
    // keyboard's own limit.
    input.keyboardInset = 100;
    cases.push_back({"obstacle height over keyboard", input, 12, 932, 10, 734, 444, {932, 444}});
  }
  {
    // A drag position is clamped to the drawn area, keyboard included.
    FloatingLauncherInput input = window(1000, 800);
    input.keyboardInset = 300;
    input.dragPosition = QPointF(-40, 700);
    cases.push_back({"drag position", input, 12, 932, 10, 734, 380, {12, 380}});
  }
  for (const Case& c : cases) {
    const FloatingLauncherPlacement p = placeFloatingLauncher(c.input);
    EXPECT_DOUBLE_EQ(p.minX, c.minX) << c.name;
    EXPECT_DOUBLE_EQ(p.maxX, c.maxX) << c.name;
    EXPECT_DOUBLE_EQ(p.minY, c.minY) << c.name;
    EXPECT_DOUBLE_EQ(p.maxY0, c.maxY0) << c.name;
    EXPECT_DOUBLE_EQ(p.maxY, c.maxY) << c.name;
    EXPECT_EQ(p.corner, c.corner) << c.name;
  }
}

TEST(FloatingLauncherPlacementTest, DragsStayInTheFreeAreaWithoutTheKeyboardLimit) {
  FloatingLauncherInput input = window(1000, 800);
  input.keyboardInset = 300;
  const FloatingLauncherPlacement last = placeFloatingLauncher(input);
  // y stops at maxY0, 734, although this placement's maxY is 380.
  EXPECT_EQ(clampFloatingLauncherDrag(last, QPointF(-5, 790)), QPointF(12, 734));
  EXPECT_EQ(clampFloatingLauncherDrag(last, QPointF(2000, -3)), QPointF(932, 10));
  EXPECT_EQ(clampFloatingLauncherDrag(last, QPointF(400, 500)), QPointF(400, 500));
}

TEST(FloatingLauncherPlacementTest, DropsSnapToTheSidesAndStoreFractions) {
  const FloatingLauncherPlacement wide = placeFloatingLauncher(window(1000, 800));  // x 12..932, y 10..734
  // The snap distance of 24 is inclusive, so 36 goes to 12 while 37 stays and stores 25 / 920.
  const struct {
    const char* name;
    FloatingLauncherPlacement last;
    QPointF drop;
    QPointF corner;
    QPointF anchor;
  } cases[] = {
      {"20 px from the left", wide, {32, 372}, {12, 372}, {0, 0.5}},
      {"24 px from the left", wide, {36, 10}, {12, 10}, {0, 0}},
      {"25 px from the left", wide, {37, 10}, {37, 10}, {25.0 / 920, 0}},
      {"middle", wide, {472, 372}, {472, 372}, {0.5, 0.5}},
      {"near the right", wide, {910, 734}, {932, 734}, {1, 1}},
      {"no horizontal room", placeFloatingLauncher(window(80, 800)), {12, 658}, {12, 658}, {0, 1}},
      {"no vertical room", placeFloatingLauncher(window(1000, 60)), {472, 10}, {472, 10}, {0.5, 0}},
  };
  for (const auto& c : cases) {
    const FloatingLauncherDrop drop = dropFloatingLauncher(c.last, c.drop);
    EXPECT_EQ(drop.corner, c.corner) << c.name;
    EXPECT_DOUBLE_EQ(drop.anchor.x(), c.anchor.x()) << c.name;
    EXPECT_DOUBLE_EQ(drop.anchor.y(), c.anchor.y()) << c.name;
  }
}

}  // namespace
}  // namespace zota
