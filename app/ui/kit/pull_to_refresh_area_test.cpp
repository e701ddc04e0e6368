#include "app/ui/kit/pull_to_refresh_area.h"

#include "app/ui/navigation/post_frame.h"
#include "app/ui/kit/progress_spinner.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QCoroSignal>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace zota {
namespace {

QScrollArea* longList() {
  auto* area = new QScrollArea;
  auto* content = new QWidget;
  content->setFixedSize(200, 3000);
  area->setWidget(content);
  return area;
}

// A refresh that lasts until the test releases it.
struct Gate : QObject {
  Q_OBJECT
 public:
  int started = 0;
  QCoro::Task<void> wait() {
    ++started;
    co_await qCoro(this, &Gate::opened);
  }
 signals:
  void opened();
};

void wheel(QWidget* viewport, int dy) {
  QWheelEvent event(QPointF(20, 20), viewport->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, dy), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &event);
}

struct Screen {
  Screen() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    first = new PullToRefreshArea([this] { return gate.wait(); }, longList());
    second = new PullToRefreshArea([this] { return gate.wait(); }, longList());
    elsewhere = new CenteredSpinner;
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(elsewhere);
    owner = new RefreshActivityOwner(column);
    owner->resize(400, 700);
    owner->show();
    QApplication::processEvents();
  }
  ~Screen() { delete owner; }
  Gate gate;
  RefreshActivityOwner* owner;
  PullToRefreshArea* first;
  PullToRefreshArea* second;
  CenteredSpinner* elsewhere;
};

TEST(PullToRefreshAreaTest, ActiveStatusesShowTheSpinnerAndSuppressIndicatorsUnderTheOwner) {
  Screen screen;
  ASSERT_EQ(screen.first->owner(), screen.owner);
  ASSERT_TRUE(screen.elsewhere->isSpinnerShown());
  struct Step {
    RefreshStatus status;
    bool active;
  } steps[] = {{RefreshStatus::drag, true},    {RefreshStatus::armed, true}, {RefreshStatus::snap, true},
               {RefreshStatus::refresh, true}, {RefreshStatus::done, false}, {RefreshStatus::drag, true},
               {RefreshStatus::canceled, false}};
  for (const Step& step : steps) {
    screen.first->reportStatus(step.status);
    EXPECT_EQ(screen.first->isActive(), step.active) << int(step.status);
    EXPECT_EQ(screen.first->spinner()->isVisibleTo(screen.first), step.active);
    EXPECT_EQ(screen.elsewhere->isSpinnerShown(), !step.active);
    EXPECT_EQ(loadingIndicatorsSuppressed(screen.first->scrollArea()), step.active);
  }
  // Without its spinner an area still suppresses the indicators while active.
  screen.second->setSpinnerShown(false);
  screen.second->reportStatus(RefreshStatus::refresh);
  EXPECT_FALSE(screen.second->spinner()->isVisibleTo(screen.second));
  EXPECT_TRUE(loadingIndicatorsSuppressed(screen.second->scrollArea()));
  EXPECT_FALSE(screen.elsewhere->isSpinnerShown());
}

TEST(PullToRefreshAreaTest, OwnerStaysSuppressedUntilBothAreasAreInactive) {
  Screen screen;
  screen.first->reportStatus(RefreshStatus::refresh);
  screen.second->reportStatus(RefreshStatus::drag);
  EXPECT_EQ(screen.owner->activeAreaCount(), 2);
  screen.first->reportStatus(RefreshStatus::done);
  EXPECT_TRUE(screen.owner->isSuppressed());
  EXPECT_FALSE(screen.elsewhere->isSpinnerShown());
  screen.second->reportStatus(RefreshStatus::canceled);
  EXPECT_FALSE(screen.owner->isSuppressed());
  EXPECT_TRUE(screen.elsewhere->isSpinnerShown());
}

TEST(PullToRefreshAreaTest, AnAreaLeavingDuringARefreshClearsItsEntryAfterTheFrame) {
  Screen screen;
  screen.first->reportStatus(RefreshStatus::refresh);
  ASSERT_TRUE(screen.owner->isSuppressed());
  delete screen.first;
  EXPECT_TRUE(screen.owner->isSuppressed());  // not before the frame
  flushPostFrameCallbacks();
  EXPECT_FALSE(screen.owner->isSuppressed());
  EXPECT_EQ(screen.owner->activeAreaCount(), 0);
}

TEST(PullToRefreshAreaTest, WheelPullAtTheTopRefreshesUntilTheOperationCompletes) {
  Screen screen;
  QWidget* viewport = screen.first->scrollArea()->viewport();
  wheel(viewport, 120);
  EXPECT_EQ(screen.first->status(), RefreshStatus::drag);
  wheel(viewport, 240);
  EXPECT_EQ(screen.first->status(), RefreshStatus::armed);
  // The wheel gesture ends when the wheel rests.
  EXPECT_TRUE(testing::waitUntil([&] { return screen.first->status() == RefreshStatus::refresh; }, std::chrono::seconds(20)));
  EXPECT_EQ(screen.gate.started, 1);
  EXPECT_TRUE(screen.owner->isSuppressed());
  emit screen.gate.opened();
  QApplication::processEvents();
  EXPECT_EQ(screen.first->status(), RefreshStatus::done);
  EXPECT_FALSE(screen.owner->isSuppressed());
}

TEST(PullToRefreshAreaTest, APullInTheMiddleOfTheListOrAShortOneDoesNotRefresh) {
  Screen screen;
  QScrollBar* bar = screen.first->scrollArea()->verticalScrollBar();
  bar->setValue(500);
  wheel(screen.first->scrollArea()->viewport(), 360);
  EXPECT_FALSE(screen.first->status().has_value());
  bar->setValue(0);
  wheel(screen.first->scrollArea()->viewport(), 120);
  // The wheel gesture ends on a timer; under load it may fire late.
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen.first->status() == RefreshStatus::canceled; }, 5000));
  EXPECT_EQ(screen.gate.started, 0);
}

TEST(PullToRefreshAreaTest, TheRefreshActionRunsOnceAtATime) {
  Screen screen;
  screen.second->refresh();
  screen.second->refresh();
  EXPECT_EQ(screen.gate.started, 1);
  EXPECT_EQ(screen.second->status(), RefreshStatus::refresh);
  emit screen.gate.opened();
  QApplication::processEvents();
  EXPECT_EQ(screen.second->status(), RefreshStatus::done);
}

}  // namespace
}  // namespace zota

#include "pull_to_refresh_area_test.moc"
