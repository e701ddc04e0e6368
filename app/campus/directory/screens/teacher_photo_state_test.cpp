#include "app/campus/directory/screens/teacher_photo_state.h"

#include "app/campus/directory/directory_test_support.h"
#include "testing/wait_until.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;

// Answers each load with the next of `answers` (none when they run out), counting the loads.
struct ScriptedPhotos {
  std::vector<std::optional<QByteArray>> answers;
  std::vector<int> sizes;
  std::chrono::milliseconds delay{0};
  TeacherPhotoState::Loader loader() {
    return [this](QString, bool, int size) -> QCoro::Task<std::optional<QByteArray>> {
      sizes.push_back(size);
      const std::size_t index = sizes.size() - 1;
      co_await systemSleeper().sleepFor(delay);
      co_return index < answers.size() ? answers[index] : std::nullopt;
    };
  }
};

TEST(TeacherPhotoStateTest, MissingPhotoIsTriedTwiceMoreAfterOneAndTwoSeconds) {
  testing::PauseRecorder pauses;
  ScriptedPhotos photos{{std::nullopt, std::nullopt, QByteArray("png")}};
  TeacherPhotoState state({.link = QStringLiteral("https://staff.campus.test/p.png"), .shownSize = 48,
                           .load = photos.loader(), .sleeper = &pauses});
  state.start();
  ASSERT_TRUE(testing::waitUntil([&] { return !state.isLoading(); }));
  EXPECT_EQ(state.photo(), QByteArray("png"));
  EXPECT_EQ(photos.sizes, (std::vector<int>{320, 320, 320})) << "three times 48 is above 96";
  EXPECT_EQ(pauses.pauses, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms}));
}

TEST(TeacherPhotoStateTest, SizesAndGivingUpAfterTwoRetries) {
  testing::PauseRecorder pauses;
  ScriptedPhotos photos;
  TeacherPhotoState state({.link = QStringLiteral("https://staff.campus.test/p.png"), .shownSize = 32,
                           .load = photos.loader(), .sleeper = &pauses});
  state.start();
  ASSERT_TRUE(testing::waitUntil([&] { return !state.isLoading(); }));
  EXPECT_FALSE(state.photo());
  EXPECT_EQ(photos.sizes, (std::vector<int>{96, 96, 96}));
  // Without a link nothing is asked.
  ScriptedPhotos none;
  TeacherPhotoState unlinked({.shownSize = 48, .load = none.loader(), .sleeper = &pauses});
  unlinked.start();
  EXPECT_TRUE(none.sizes.empty());
}

TEST(TeacherPhotoStateTest, ATapStartsANewSeriesOnlyForALinkWithoutAPhoto) {
  testing::PauseRecorder pauses;
  ScriptedPhotos photos;
  TeacherPhotoState state({.link = QStringLiteral("https://staff.campus.test/missing.png"), .shownSize = 48,
                           .load = photos.loader(), .sleeper = &pauses});
  state.start();
  ASSERT_TRUE(testing::waitUntil([&] { return photos.sizes.size() == 3 && !state.isLoading(); }));
  EXPECT_TRUE(state.isRetryable());
  state.retryTeacherPhoto();
  ASSERT_TRUE(testing::waitUntil([&] { return photos.sizes.size() == 6 && !state.isLoading(); }));
  EXPECT_EQ(pauses.pauses, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms, 1000ms, 2000ms}));
  ScriptedPhotos none;
  TeacherPhotoState unlinked({.shownSize = 48, .load = none.loader(), .sleeper = &pauses});
  unlinked.start();
  EXPECT_FALSE(unlinked.isRetryable());
  unlinked.retryTeacherPhoto();
  EXPECT_TRUE(none.sizes.empty());
}

TEST(TeacherPhotoStateTest, CacheChangeLoadsAgainOnlyWhenIdle) {
  testing::PauseRecorder pauses;
  ScriptedPhotos photos{{QByteArray("a"), QByteArray("b")}, {}, 50ms};
  TeacherPhotoState state({.link = QStringLiteral("https://staff.campus.test/p.png"), .shownSize = 48,
                           .load = photos.loader(), .sleeper = &pauses});
  state.start();
  ASSERT_TRUE(state.isLoading());
  state.onCacheChanged();
  ASSERT_TRUE(testing::waitUntil([&] { return !state.isLoading(); }));
  EXPECT_EQ(state.loadCount(), 1);
  state.onCacheChanged();
  ASSERT_TRUE(testing::waitUntil([&] { return !state.isLoading(); }));
  EXPECT_EQ(state.loadCount(), 2);
  EXPECT_EQ(state.photo(), QByteArray("b"));
}

}  // namespace
}  // namespace zota
