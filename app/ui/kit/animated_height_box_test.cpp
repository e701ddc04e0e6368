#include "app/ui/kit/animated_height_box.h"

#include "app/ui/state/widget_scope.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "testing/coroutine_runner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

// Three 40 px rows in the box, the middle one shown or hidden by the rows below; a line under the box.
struct HeightBoxWindow {
  HeightBoxWindow(bool animations, bool middleShown) {
    window.resize(400, 300);
    provideScope(&window, AppAccessibilityFeatures{.disableAnimations = !animations});
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (QWidget*& row : this->rows) {
      row = new QWidget;
      row->setFixedHeight(40);
      rows->addWidget(row);
    }
    this->rows[1]->setVisible(middleShown);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    box = new AnimatedHeightBox(content);
    column->addWidget(box);
    below = new QWidget;
    below->setFixedHeight(10);
    column->addWidget(below);
    column->addStretch();
  }
  void show() {
    window.show();
    QApplication::processEvents();
  }

  QWidget window;
  QWidget* rows[3] = {};
  AnimatedHeightBox* box = nullptr;
  QWidget* below = nullptr;
};

TEST(AnimatedHeightBoxTest, TheHeightFollowsTheContentOverTheAnimationOrAtOnce) {
  struct Row {
    const char* name;
    bool animations, shown, showMiddle;
    int from, to;
    bool animates;
  };
  const Row rows[] = {
      {"a row hidden, animated", true, true, false, 120, 80, true},
      {"a row shown, animated", true, true, true, 80, 120, true},
      {"a row hidden, animations off", false, true, false, 120, 80, false},
      {"a row shown, animations off", false, true, true, 80, 120, false},
      {"a row shown in a box not on screen", true, false, true, 80, 120, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HeightBoxWindow f(row.animations, !row.showMiddle);
    if (row.shown) f.show();
    ASSERT_EQ(f.box->height(), row.from);

    QElapsedTimer elapsed;
    elapsed.start();
    f.rows[1]->setVisible(row.showMiddle);
    QApplication::processEvents();
    // The content takes its new height at once, at the top; the box clips or leaves room below it.
    EXPECT_EQ(f.box->content()->geometry(), QRect(0, 0, f.box->width(), row.to));
    EXPECT_EQ(f.box->targetHeight(), row.to);
    EXPECT_EQ(f.box->isAnimating(), row.animates);
    if (row.animates) {
      EXPECT_EQ(f.box->height(), row.from) << "the first frame still has the old height";
      ASSERT_TRUE(testing::waitUntil([&] { return !f.box->isAnimating(); }, std::chrono::seconds(5)));
      EXPECT_GE(elapsed.elapsed(), AnimatedHeightBox::kDurationMs - 10);
    }
    EXPECT_EQ(f.box->height(), row.to);
    if (row.shown) {
      QApplication::processEvents();
      EXPECT_EQ(f.below->y(), row.to) << "the parent's layout follows the box";
    }
  }
}

TEST(AnimatedHeightBoxTest, AChangeBackMidwayTurnsFromWhereTheBoxIs) {
  HeightBoxWindow f(true, true);
  f.show();
  f.rows[1]->setVisible(false);
  QApplication::processEvents();
  ASSERT_TRUE(f.box->isAnimating());
  ASSERT_TRUE(testing::waitUntil([&] { return f.box->height() < 120; }, std::chrono::seconds(5)));
  const int midway = f.box->height();
  f.rows[1]->setVisible(true);
  QApplication::processEvents();
  if (f.box->isAnimating()) {
    EXPECT_LE(f.box->height(), midway) << "no jump back to the old height";
  }
  ASSERT_TRUE(testing::waitUntil([&] { return !f.box->isAnimating(); }, std::chrono::seconds(5)));
  EXPECT_EQ(f.box->height(), 120);
}

}  // namespace
}  // namespace zota
