#include "app/campus/directory/screens/teacher_reviews_start.h"

#include <gtest/gtest.h>

#include <vector>

namespace zota {
namespace {

// Records each load with whether the polling timer already existed.
class RecordingReviewsLoader final : public TeacherReviewsLoader {
 public:
  QCoro::Task<void> loadTeacherReviews() override {
    polledBeforeLoad.push_back(start && start->isPolling());
    co_return;
  }
  bool isBusy() const override { return busy; }

  TeacherReviewsStart* start = nullptr;
  bool busy = false;
  std::vector<bool> polledBeforeLoad;
};

TEST(TeacherReviewsStartTest, LoadsBeforePollingAndFollowsTheLifecycle) {
  RecordingReviewsLoader loader;
  ManualLifecycleSource lifecycle;
  TeacherReviewsStart start(&loader, &lifecycle);
  loader.start = &start;
  start.start();
  ASSERT_EQ(loader.polledBeforeLoad, std::vector<bool>{false});
  EXPECT_TRUE(start.isPolling());
  EXPECT_EQ(start.pollTimer().interval(), 20'000);

  loader.busy = true;
  start.poll();
  EXPECT_EQ(loader.polledBeforeLoad.size(), 1u) << "a busy section skips the tick";
  loader.busy = false;
  start.poll();
  EXPECT_EQ(loader.polledBeforeLoad.size(), 2u);

  lifecycle.setState(AppLifecycleState::hidden);
  EXPECT_FALSE(start.isPolling());
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_EQ(loader.polledBeforeLoad.size(), 3u);
  EXPECT_TRUE(start.isPolling());
}

}  // namespace
}  // namespace zota
