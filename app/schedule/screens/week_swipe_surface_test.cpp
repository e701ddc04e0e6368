// The week swipe: drags, flings and their thresholds on a narrow and a wide surface, the hand-off to an
// inner horizontal scroll, settles interrupted by a new drag, disabled animations, a cancelled drag and
// week changes from the host, and the springs frame by frame on a fake clock. The drags are synthetic mouse events on a real (offscreen) window, sent to
// the widget under the pointer as a window would.
#include "app/schedule/screens/week_swipe_surface.h"

#include "app/ui/state/widget_scope.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "testing/coroutine_runner.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace zota {
namespace {

const QDate kSwipeWeek(2026, 3, 9);

// A window holding one surface whose pages are labels (or, with an inner scroll, a wide scroll area).
class SwipeFixture {
 public:
  SwipeFixture(int width, bool innerScroll = false, bool animationsDisabled = false) : innerScroll_(innerScroll) {
    window_.resize(width, 400);
    if (animationsDisabled) provideScope(&window_, AppAccessibilityFeatures{true, false});
    auto builder = [this](QDate week, bool centre) -> QWidget* {
      ++builds;
      if (centre && innerScroll_) {
        auto* area = new QScrollArea;
        auto* content = new QLabel(week.toString(Qt::ISODate));
        content->setFixedSize(3 * window_.width(), 300);
        area->setWidget(content);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        centreScroll_ = area;
        return area;
      }
      return new QLabel(week.toString(Qt::ISODate));
    };
    WeekSwipeSurface::InnerScroll inner;
    if (innerScroll) inner = [this]() -> QScrollBar* { return centreScroll_ ? centreScroll_->horizontalScrollBar() : nullptr; };
    surface = new WeekSwipeSurface(kSwipeWeek, builder, [this](QDate week) { notified.append(week); }, true, inner, &window_);
    surface->setGeometry(0, 0, width, 400);
    window_.show();
    QApplication::processEvents();
  }

  QScrollBar* innerBar() const { return centreScroll_ ? centreScroll_->horizontalScrollBar() : nullptr; }

  // Press at x, then `steps` moves of dx / steps each, `stepMs` apart; release `holdMs` after the last move.
  void press(double x) {
    pressTarget_ = widgetAt(x);
    send(QEvent::MouseButtonPress, x, Qt::LeftButton);
    x_ = x;
  }
  void move(double dx, int steps, qint64 stepMs) {
    for (int i = 0; i < steps; ++i) {
      time_ += stepMs;
      x_ += dx / steps;
      send(QEvent::MouseMove, x_, Qt::LeftButton);
    }
  }
  void release(qint64 holdMs = 0) {
    time_ += holdMs;
    send(QEvent::MouseButtonRelease, x_, Qt::NoButton);
    pressTarget_ = nullptr;
  }
  void drag(double dx, int steps, qint64 stepMs, qint64 holdMs) {
    press(window_.width() / 2.0);
    move(dx, steps, stepMs);
    release(holdMs);
  }
  // A drag slow enough to carry no velocity at release.
  void slowDrag(double dx) { drag(dx, 20, 40, 200); }

  bool waitForRest() {
    return testing::waitUntil([this] { return !surface->isSettling() && surface->weekSwipeOffset() == 0; },
                              std::chrono::seconds(5));
  }

  QWidget window_;
  WeekSwipeSurface* surface;
  QList<QDate> notified;
  int builds = 0;

 private:
  QWidget* widgetAt(double x) {
    QWidget* hit = window_.childAt(QPoint(int(x), 200));
    return hit ? hit : &window_;
  }
  // Moves and the release go where the press went, as the window's implicit grab does.
  void send(QEvent::Type type, double x, Qt::MouseButtons buttons) {
    QWidget* target = pressTarget_ ? pressTarget_.data() : widgetAt(x);
    const QPointF global = window_.mapToGlobal(QPointF(x, 200));
    QMouseEvent event(type, target->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    event.setTimestamp(quint64(time_));
    QApplication::sendEvent(target, &event);
  }

  bool innerScroll_;
  QPointer<QScrollArea> centreScroll_;
  QPointer<QWidget> pressTarget_;
  double x_ = 0;
  qint64 time_ = 1000;
};

TEST(WeekSwipeSurfaceTest, ReleaseDecidesByDistanceOrFlingOnNarrowAndWideSurfaces) {
  struct Case {
    const char* name;
    int width;
    // Up to two drag legs within one press: pixels, steps, ms per step.
    double firstDx;
    int firstSteps;
    qint64 firstStepMs;
    double secondDx;
    int secondSteps;
    qint64 secondStepMs;
    qint64 holdMs;
    int weeksMoved;  // -1 previous, 0 none, +1 next
  };
  const Case cases[] = {
      {"360: slow 39 % springs back", 360, 0.39 * 360, 20, 40, 0, 0, 0, 200, 0},
      {"360: slow 41 % moves to the previous week", 360, 0.41 * 360, 20, 40, 0, 0, 0, 200, -1},
      {"360: slow 41 % leftwards moves to the next week", 360, -0.41 * 360, 20, 40, 0, 0, 0, 200, +1},
      {"360: flick of 60 px at 1200 px/s moves with the drag", 360, 60, 5, 10, 0, 0, 0, 0, -1},
      {"360: flick against the drag springs back", 360, 180, 20, 50, -30, 5, 5, 0, 0},
      {"360: flick of 50 px passes the 48 px floor", 360, 50, 5, 8, 0, 0, 0, 0, -1},
      {"360: flick of 45 px stays under the 48 px floor", 360, 45, 5, 7, 0, 0, 0, 0, 0},
      {"360: 60 px at 1000 px/s is no fling", 360, 60, 6, 10, 0, 0, 0, 0, 0},
      {"1000: slow 39 % springs back", 1000, 390, 20, 40, 0, 0, 0, 200, 0},
      {"1000: slow 41 % moves", 1000, -410, 20, 40, 0, 0, 0, 200, +1},
      {"1000: flick of 80 px stays under the 96 px cap", 1000, 80, 5, 10, 0, 0, 0, 0, 0},
      {"1000: flick of 100 px moves", 1000, 100, 5, 10, 0, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwipeFixture fixture(c.width);
    fixture.press(c.width / 2.0);
    fixture.move(c.firstDx, c.firstSteps, c.firstStepMs);
    if (c.secondSteps) fixture.move(c.secondDx, c.secondSteps, c.secondStepMs);
    fixture.release(c.holdMs);
    ASSERT_TRUE(fixture.waitForRest());
    const QDate expected = kSwipeWeek.addDays(7 * c.weeksMoved);
    EXPECT_EQ(fixture.surface->currentWeek(), expected);
    EXPECT_EQ(fixture.notified, c.weeksMoved ? QList<QDate>{expected} : QList<QDate>{});
    EXPECT_EQ(fixture.surface->flingDistance(), c.width == 360 ? 48 : 96);
  }
}

TEST(WeekSwipeSurfaceTest, PagesFollowTheOffsetAndOnlyTheCentreTakesInputAtRest) {
  SwipeFixture fixture(360);
  WeekSwipeSurface& surface = *fixture.surface;
  EXPECT_FALSE(surface.pageHolder(-1)->isVisible());
  EXPECT_FALSE(surface.pageHolder(1)->isVisible());
  EXPECT_EQ(qobject_cast<QLabel*>(surface.page(-1))->text(), QStringLiteral("2026-03-02"));
  EXPECT_EQ(qobject_cast<QLabel*>(surface.page(1))->text(), QStringLiteral("2026-03-16"));
  EXPECT_EQ(fixture.window_.childAt(180, 200), surface.page(0));

  fixture.press(180);
  fixture.move(90, 3, 40);  // a quarter of the width, still held
  EXPECT_DOUBLE_EQ(surface.weekSwipeOffset(), 0.25);
  EXPECT_TRUE(surface.pageHolder(-1)->isVisible());
  EXPECT_EQ(surface.pageHolder(-1)->x(), -270);
  EXPECT_EQ(surface.pageHolder(0)->objectName(), QStringLiteral("schedule-week-translation"));
  EXPECT_EQ(surface.pageHolder(0)->x(), 90);
  EXPECT_EQ(surface.pageHolder(1)->x(), 450);
  // Mid-drag no page is hit: a press lands on the swipe holder itself.
  QWidget* hit = fixture.window_.childAt(45, 200);
  EXPECT_EQ(hit ? hit->objectName() : QString(), QStringLiteral("schedule-mobile-week-swipe-surface"));
  // The offset never leaves -1..1.
  fixture.move(900, 3, 40);
  EXPECT_DOUBLE_EQ(surface.weekSwipeOffset(), 1);
  fixture.release(200);
  ASSERT_TRUE(fixture.waitForRest());
  EXPECT_EQ(surface.currentWeek(), kSwipeWeek.addDays(-7));
  EXPECT_FALSE(surface.pageHolder(1)->isVisible());
}

TEST(WeekSwipeSurfaceTest, AnInnerScrollTakesTheDragUntilItsEdge) {
  SwipeFixture fixture(360, true);
  QScrollBar* bar = fixture.innerBar();
  ASSERT_TRUE(bar);
  ASSERT_GT(bar->maximum(), 400);
  bar->setValue(bar->maximum() / 2);
  const int middle = bar->value();

  fixture.slowDrag(150);
  EXPECT_EQ(fixture.surface->handoff(), WeekSwipeSurface::Handoff::undecided);
  EXPECT_EQ(bar->value(), middle - 150);
  EXPECT_EQ(fixture.surface->weekSwipeOffset(), 0);
  EXPECT_EQ(fixture.surface->currentWeek(), kSwipeWeek);
  EXPECT_TRUE(fixture.notified.isEmpty());

  // At the left edge a rightward drag belongs to the surface.
  bar->setValue(bar->minimum());
  fixture.slowDrag(160);
  ASSERT_TRUE(fixture.waitForRest());
  EXPECT_EQ(fixture.surface->currentWeek(), kSwipeWeek.addDays(-7));
  EXPECT_EQ(fixture.notified, QList<QDate>{kSwipeWeek.addDays(-7)});

  // At the left edge a leftward drag still scrolls the content; the decision holds for the whole drag,
  // even once the drag turns back past the edge.
  QScrollBar* fresh = fixture.innerBar();
  ASSERT_TRUE(fresh);
  fresh->setValue(fresh->minimum());
  fixture.press(180);
  fixture.move(-100, 5, 40);
  fixture.move(200, 5, 40);
  fixture.release(200);
  EXPECT_EQ(fresh->value(), fresh->minimum());
  EXPECT_EQ(fixture.surface->weekSwipeOffset(), 0);
  EXPECT_EQ(fixture.notified.size(), 1);
}

TEST(WeekSwipeSurfaceTest, ADragDuringASettleTakesOverAndTheOldSettleNeverCommits) {
  SwipeFixture fixture(360);
  WeekSwipeSurface& surface = *fixture.surface;
  fixture.slowDrag(0.45 * 360);
  ASSERT_TRUE(surface.isSettling());
  ASSERT_EQ(surface.targetWeek(), kSwipeWeek.addDays(-7));
  ASSERT_TRUE(testing::waitUntil([&] { return surface.weekSwipeOffset() > 0.55; }, std::chrono::seconds(2)));
  ASSERT_LT(surface.weekSwipeOffset(), 0.99);
  const double caught = surface.weekSwipeOffset();
  fixture.press(180);
  EXPECT_FALSE(surface.isSettling());
  EXPECT_DOUBLE_EQ(surface.weekSwipeOffset(), caught);  // taken over where it was
  fixture.move(-0.5 * 360, 20, 40);
  fixture.release(200);
  ASSERT_TRUE(fixture.waitForRest());
  EXPECT_EQ(surface.currentWeek(), kSwipeWeek);
  EXPECT_TRUE(fixture.notified.isEmpty());
}

TEST(WeekSwipeSurfaceTest, WithAnimationsDisabledTheWeekChangesOnRelease) {
  SwipeFixture fixture(360, false, true);
  fixture.slowDrag(-0.41 * 360);
  EXPECT_FALSE(fixture.surface->isSettling());
  EXPECT_EQ(fixture.surface->weekSwipeOffset(), 0);
  EXPECT_EQ(fixture.surface->currentWeek(), kSwipeWeek.addDays(7));
  EXPECT_EQ(fixture.notified, QList<QDate>{kSwipeWeek.addDays(7)});
  // And a host change to the next week is a jump.
  fixture.surface->setWeekStart(kSwipeWeek.addDays(14));
  EXPECT_FALSE(fixture.surface->isSettling());
  EXPECT_EQ(fixture.surface->currentWeek(), kSwipeWeek.addDays(14));
}

TEST(WeekSwipeSurfaceTest, ACancelledDragSpringsBackToTheCurrentWeek) {
  SwipeFixture fixture(360);
  fixture.press(180);
  fixture.move(0.6 * 360, 10, 40);
  ASSERT_TRUE(fixture.surface->recognizer()->isTracking());
  fixture.surface->recognizer()->cancel();
  EXPECT_FALSE(fixture.surface->isDragging());
  EXPECT_EQ(fixture.surface->targetWeek(), kSwipeWeek);
  // The release after the cancel is no longer part of a drag.
  fixture.release(0);
  ASSERT_TRUE(fixture.waitForRest());
  EXPECT_EQ(fixture.surface->currentWeek(), kSwipeWeek);
  EXPECT_TRUE(fixture.notified.isEmpty());
}

TEST(WeekSwipeSurfaceTest, HostWeekChangesSlideToANeighbourAndJumpFurther) {
  SwipeFixture fixture(360);
  WeekSwipeSurface& surface = *fixture.surface;
  surface.setWeekStart(kSwipeWeek.addDays(7));
  EXPECT_TRUE(surface.isSettling());
  EXPECT_EQ(surface.currentWeek(), kSwipeWeek);
  ASSERT_TRUE(fixture.waitForRest());
  EXPECT_EQ(surface.currentWeek(), kSwipeWeek.addDays(7));
  EXPECT_TRUE(fixture.notified.isEmpty());

  surface.setWeekStart(kSwipeWeek.addDays(28));
  EXPECT_FALSE(surface.isSettling());
  EXPECT_EQ(surface.currentWeek(), kSwipeWeek.addDays(28));
  EXPECT_EQ(qobject_cast<QLabel*>(surface.page(0))->text(), QStringLiteral("2026-04-06"));

  // A second change during a slide wins; the first slide's end changes nothing.
  surface.setWeekStart(kSwipeWeek.addDays(35));
  ASSERT_TRUE(surface.isSettling());
  surface.setWeekStart(kSwipeWeek.addDays(21));
  ASSERT_TRUE(fixture.waitForRest());
  EXPECT_EQ(surface.currentWeek(), kSwipeWeek.addDays(21));
  EXPECT_TRUE(fixture.notified.isEmpty());
}

// The offset's frames on a clock the test moves: 16 ms per frame.
class FakeFrames {
 public:
  explicit FakeFrames(WeekSwipeSurface& surface) : surface_(surface) {
    surface.offsetAnimation().setClock([this] { return nanoseconds_; });
  }
  void advance(qint64 milliseconds) {
    nanoseconds_ += milliseconds * 1'000'000;
    surface_.offsetAnimation().step();
  }
  // The offsets of the frames until the spring has ended (at most `limit` frames).
  QList<double> runOut(int limit = 400) {
    QList<double> offsets;
    for (int frame = 0; frame < limit && surface_.isSettling(); ++frame) {
      advance(16);
      offsets.append(surface_.weekSwipeOffset());
    }
    return offsets;
  }

 private:
  WeekSwipeSurface& surface_;
  qint64 nanoseconds_ = 0;
};

// Pulls the offset by a fraction of the width, the way a drag update does.
void dragTo(WeekSwipeSurface& surface, double fraction) {
  surface.onWeekSwipeStart();
  surface.onWeekSwipeUpdate(fraction * surface.surfaceWidth());
}

TEST(WeekSwipeSurfaceTest, HostWeekChangesAnimateOrJumpByDistanceDragAndAnimationSwitch) {
  struct Case {
    const char* name;
    int weeks;
    bool dragging;
    bool animationsDisabled;
    double goal;  // NaN: a jump
  };
  const double jump = std::nan("");
  const Case cases[] = {
      {"+1 week slides the next page in", 1, false, false, -1},
      {"-1 week slides the previous page in", -1, false, false, 1},
      {"+3 weeks jump", 3, false, false, jump},
      {"-3 weeks jump", -3, false, false, jump},
      {"+1 week during a drag jumps", 1, true, false, jump},
      {"+1 week with animations off jumps", 1, false, true, jump},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwipeFixture fixture(360, false, c.animationsDisabled);
    WeekSwipeSurface& surface = *fixture.surface;
    FakeFrames frames(surface);
    if (c.dragging) dragTo(surface, 0.2);
    const QDate week = kSwipeWeek.addDays(7 * c.weeks);
    surface.setWeekStart(week);
    if (std::isnan(c.goal)) {
      EXPECT_FALSE(surface.isSettling());
      EXPECT_FALSE(surface.isDragging());
      EXPECT_EQ(surface.weekSwipeOffset(), 0);
      EXPECT_EQ(surface.currentWeek(), week);
    } else {
      ASSERT_TRUE(surface.isSettling());
      EXPECT_EQ(surface.targetWeek(), week);
      EXPECT_EQ(surface.currentWeek(), kSwipeWeek);
      const QList<double> offsets = frames.runOut();
      ASSERT_GE(offsets.size(), 2);
      EXPECT_EQ(std::signbit(offsets.first()), std::signbit(c.goal));
      EXPECT_EQ(surface.currentWeek(), week);
    }
    EXPECT_TRUE(fixture.notified.isEmpty()) << "the host's own change is never reported back";
  }

  // Back to the shown week while a slide heads away: it settles back, still without a report.
  SwipeFixture fixture(360);
  WeekSwipeSurface& surface = *fixture.surface;
  FakeFrames frames(surface);
  surface.setWeekStart(kSwipeWeek.addDays(7));
  frames.advance(48);
  ASSERT_LT(surface.weekSwipeOffset(), 0);
  surface.setWeekStart(kSwipeWeek);
  EXPECT_EQ(surface.targetWeek(), kSwipeWeek);
  frames.runOut();
  EXPECT_EQ(surface.weekSwipeOffset(), 0);
  EXPECT_EQ(surface.currentWeek(), kSwipeWeek);
  EXPECT_TRUE(fixture.notified.isEmpty());
}

TEST(WeekSwipeSurfaceTest, EachTransitionRunsItsSpringFromAClampedVelocity) {
  struct Case {
    const char* name;
    double from;
    double goal;
    double velocity;
    bool commit;
    SpringDescription spring;
    double startVelocity;  // after the clamp
  };
  const Case cases[] = {
      // Limit min(0.5 * sqrt(200), 3.5) = 3.5.
      {"commit, a fast fling is held to 3.5", -0.5, -1, -9, true, WeekSwipeSurface::kSwipeSpring, -3.5},
      {"commit, a slow release keeps its speed", -0.5, -1, -1.2, true, WeekSwipeSurface::kSwipeSpring, -1.2},
      // Limit 0.1 * sqrt(200) = 1.414...: a short way left gets a low cap.
      {"commit, near the goal the cap is low", -0.9, -1, -3, true, WeekSwipeSurface::kSwipeSpring, -0.1 * std::sqrt(200.0)},
      {"commit, back to rest against the velocity", 0.3, 0, 2, true, WeekSwipeSurface::kSwipeSpring, 2},
      {"no commit uses the stiffer spring", -0.5, -1, -9, false, WeekSwipeSurface::kHostChangeSpring, -3.5},
  };
  EXPECT_DOUBLE_EQ(WeekSwipeSurface::kSwipeSpring.stiffness, 200);
  EXPECT_DOUBLE_EQ(WeekSwipeSurface::kSwipeSpring.damping, 2 * std::sqrt(200.0));
  EXPECT_DOUBLE_EQ(WeekSwipeSurface::kHostChangeSpring.stiffness, 380);
  EXPECT_DOUBLE_EQ(WeekSwipeSurface::kHostChangeSpring.damping, 39);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwipeFixture fixture(360);
    WeekSwipeSurface& surface = *fixture.surface;
    FakeFrames frames(surface);
    dragTo(surface, c.from);
    ASSERT_DOUBLE_EQ(surface.weekSwipeOffset(), c.from);
    surface.animateWeekTransition(c.goal, c.velocity, c.commit);
    const SpringSimulation expected(c.spring, c.from, c.goal, c.startVelocity, SpringTolerance{0.001, 0.001, 0.01});
    qint64 at = 0;
    for (const qint64 ms : {16, 48, 96}) {
      frames.advance(ms - at);
      at = ms;
      EXPECT_NEAR(surface.weekSwipeOffset(), expected.x(ms / 1000.0), 1e-9) << ms << " ms";
    }
  }
}

TEST(WeekSwipeSurfaceTest, TheCommitSpringSettlesWithoutOvershootAndReportsOnce) {
  SwipeFixture fixture(360);
  WeekSwipeSurface& surface = *fixture.surface;
  FakeFrames frames(surface);
  dragTo(surface, -0.5);
  surface.onWeekSwipeEnd(-1500);
  ASSERT_EQ(surface.targetWeek(), kSwipeWeek.addDays(7));
  const QList<double> offsets = frames.runOut();
  ASSERT_FALSE(surface.isSettling());
  // Critically damped: it heads straight for -1 and never passes it; the last sampled frame before the
  // snap already lies within the distance tolerance's reach.
  ASSERT_GE(offsets.size(), 3);
  EXPECT_LT(offsets.size() * 16, 1200) << "settled within 1.2 s";
  for (int i = 0; i + 1 < offsets.size() - 1; ++i) {
    EXPECT_LE(offsets[i + 1], offsets[i] + 1e-12) << "frame " << i;
    EXPECT_GE(offsets[i], -1.0) << "frame " << i;
  }
  EXPECT_NEAR(offsets[offsets.size() - 2], -1.0, 0.01);
  EXPECT_EQ(surface.weekSwipeOffset(), 0);
  EXPECT_EQ(surface.currentWeek(), kSwipeWeek.addDays(7));
  EXPECT_EQ(fixture.notified, QList<QDate>{kSwipeWeek.addDays(7)});
}

TEST(WeekSwipeSurfaceTest, OnlyTheNewestTransitionApplies) {
  // Two drag ends within one frame: the first settle never reports its week.
  {
    SwipeFixture fixture(360);
    WeekSwipeSurface& surface = *fixture.surface;
    FakeFrames frames(surface);
    dragTo(surface, -0.5);
    surface.onWeekSwipeEnd(0);
    ASSERT_EQ(surface.targetWeek(), kSwipeWeek.addDays(7));
    dragTo(surface, 0.95);  // from -0.5 to 0.45
    surface.onWeekSwipeEnd(0);
    ASSERT_EQ(surface.targetWeek(), kSwipeWeek.addDays(-7));
    frames.runOut();
    EXPECT_EQ(surface.currentWeek(), kSwipeWeek.addDays(-7));
    EXPECT_EQ(fixture.notified, QList<QDate>{kSwipeWeek.addDays(-7)});
  }
  // A settle interrupted by the host's jump never reports, and leaves the jumped-to week.
  {
    SwipeFixture fixture(360);
    WeekSwipeSurface& surface = *fixture.surface;
    FakeFrames frames(surface);
    dragTo(surface, -0.5);
    surface.onWeekSwipeEnd(0);
    frames.advance(32);
    ASSERT_TRUE(surface.isSettling());
    surface.setWeekStart(kSwipeWeek.addDays(21));
    frames.runOut();
    for (int i = 0; i < 20; ++i) frames.advance(16);
    EXPECT_EQ(surface.currentWeek(), kSwipeWeek.addDays(21));
    EXPECT_EQ(surface.weekSwipeOffset(), 0);
    EXPECT_TRUE(fixture.notified.isEmpty());
  }
  // Removed mid-slide: the spring's end changes nothing.
  {
    SwipeFixture fixture(360);
    QPointer<WeekSwipeSurface> surface(fixture.surface);
    dragTo(*surface, -0.5);
    surface->onWeekSwipeEnd(0);
    ASSERT_TRUE(surface->isSettling());
    delete surface.data();
    QTest::qWait(600);
    EXPECT_TRUE(fixture.notified.isEmpty());
  }
}

TEST(WeekSwipeSurfaceTest, WithoutSwipeThereIsNoRecognizer) {
  QWidget window;
  window.resize(1000, 400);
  int changes = 0;
  auto* surface = new WeekSwipeSurface(kSwipeWeek, [](QDate week, bool) { return new QLabel(week.toString(Qt::ISODate)); },
                                       [&](QDate) { ++changes; }, false, {}, &window);
  surface->setGeometry(0, 0, 1000, 400);
  window.show();
  EXPECT_FALSE(surface->isSwipeEnabled());
  EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("schedule-mobile-week-swipe-surface")), nullptr);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(500, 200), window.mapToGlobal(QPointF(500, 200)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(surface->page(0), &press);
  EXPECT_FALSE(surface->isDragging());
  EXPECT_EQ(changes, 0);

  // Nothing drags a neighbour into view: only the centre page is built until the host slides a week in.
  EXPECT_EQ(surface->page(-1), nullptr);
  EXPECT_EQ(surface->page(1), nullptr);
  surface->setWeekStart(kSwipeWeek.addDays(7));
  ASSERT_TRUE(surface->isSettling());
  ASSERT_NE(surface->page(1), nullptr);
  EXPECT_EQ(qobject_cast<QLabel*>(surface->page(1))->text(), kSwipeWeek.addDays(7).toString(Qt::ISODate));
  EXPECT_TRUE(testing::waitUntil([&] { return surface->pageHolder(1)->isVisible(); })) << "it slides in";
  ASSERT_TRUE(testing::waitUntil([&] { return !surface->isSettling(); }));
  EXPECT_EQ(qobject_cast<QLabel*>(surface->page(0))->text(), kSwipeWeek.addDays(7).toString(Qt::ISODate));
  EXPECT_EQ(surface->page(1), nullptr);
}

}  // namespace
}  // namespace zota
