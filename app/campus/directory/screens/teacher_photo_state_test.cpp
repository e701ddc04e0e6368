#include "app/campus/directory/screens/teacher_photo_state.h"

#include "app/campus/directory/directory_test_support.h"
#include "app/base/clock.h"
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

class ResumeSource final : public AppLifecycleSource {
 public:
  AppLifecycleState state() const override { return AppLifecycleState::resumed; }
  void resume() { emit stateChanged(AppLifecycleState::resumed); }
};

// On a fake clock: the tries fall at 0, 1 and 2 s; a tap or a resume while the next try waits starts a new
// series of three and the waiting try never runs.
TEST(TeacherPhotoStateTest, TriesOnTheClockAndANewSeriesDropsTheWaitingTry) {
  enum class Restart { none, tap, resume };
  for (const Restart restart : {Restart::none, Restart::tap, Restart::resume}) {
    SCOPED_TRACE(int(restart));
    FakeClock clock;
    ResumeSource lifecycle;
    ScriptedPhotos photos;
    TeacherPhotoState state({.link = QStringLiteral("https://staff.campus.test/missing.png"), .shownSize = 48,
                             .load = photos.loader(), .lifecycle = &lifecycle, .sleeper = &clock});
    state.start();
    EXPECT_EQ(photos.sizes.size(), 1u) << "at once";
    EXPECT_EQ(clock.nextWakeIn(), std::chrono::microseconds(1s));
    clock.advance(999ms);
    EXPECT_EQ(photos.sizes.size(), 1u);
    std::size_t base = 0;
    if (restart != Restart::none) {
      EXPECT_TRUE(state.isRetryable());
      if (restart == Restart::tap) state.retryTeacherPhoto();
      if (restart == Restart::resume) lifecycle.resume();
      base = 1;
      EXPECT_EQ(photos.sizes.size(), 2u) << "the new series tries at once";
      EXPECT_EQ(state.retries(), 1);
    }
    if (restart != Restart::none) {
      clock.advance(1ms);
      EXPECT_EQ(photos.sizes.size(), 2u) << "the waiting try of the old series is dropped";
      clock.advance(998ms);
      EXPECT_EQ(photos.sizes.size(), 2u);
    }
    clock.advance(1ms);
    EXPECT_EQ(photos.sizes.size(), 2u + base) << "1 s after the first failure";
    clock.advance(1999ms);
    EXPECT_EQ(photos.sizes.size(), 2u + base);
    clock.advance(1ms);
    EXPECT_EQ(photos.sizes.size(), 3u + base) << "2 s after the second failure";
    clock.advance(60s);
    EXPECT_EQ(photos.sizes.size(), 3u + base) << "then none";
    EXPECT_EQ(clock.pendingSleepCount(), 0);
    EXPECT_FALSE(state.photo());
  }
}

TEST(TeacherPhotoStateTest, AnotherLinkOrSizeStartsOverAndAGoneStateNeverTriesAgain) {
  FakeClock clock;
  ScriptedPhotos photos{{QByteArray("old"), std::nullopt, QByteArray("new")}};
  std::vector<QString> links;
  TeacherPhotoState::Loader recordLinks = [&](QString link, bool refresh, int size) {
    links.push_back(link);
    return photos.loader()(std::move(link), refresh, size);
  };
  TeacherPhotoState state({.link = QStringLiteral("https://staff.campus.test/a.png"), .shownSize = 32,
                           .load = recordLinks, .sleeper = &clock});
  state.start();
  EXPECT_EQ(state.photo(), QByteArray("old"));
  // The same inputs change nothing.
  state.setInputs(QStringLiteral("https://staff.campus.test/a.png"), 32);
  EXPECT_EQ(photos.sizes.size(), 1u);
  state.setInputs(QStringLiteral("https://staff.campus.test/b.png"), 32);
  EXPECT_FALSE(state.photo()) << "the photo of the old link goes";
  clock.advance(1s);
  EXPECT_EQ(state.photo(), QByteArray("new"));
  state.setInputs(QStringLiteral("https://staff.campus.test/b.png"), 48);
  EXPECT_EQ(photos.sizes, (std::vector<int>{96, 96, 96, 320}));
  EXPECT_EQ(links.back(), QStringLiteral("https://staff.campus.test/b.png"));
  // An empty link asks nothing and waits for nothing.
  state.setInputs(QString(), 48);
  EXPECT_FALSE(state.isLoading());
  EXPECT_FALSE(state.isRetryable());
  clock.advance(5s);
  EXPECT_EQ(photos.sizes.size(), 4u);

  // A state that goes while its next try waits: the try never runs.
  ScriptedPhotos missing;
  auto gone = std::make_unique<TeacherPhotoState>(TeacherPhotoState::Options{
      .link = QStringLiteral("https://staff.campus.test/missing.png"), .load = missing.loader(), .sleeper = &clock});
  gone->start();
  ASSERT_EQ(clock.pendingSleepCount(), 1);
  gone.reset();
  clock.advance(10s);
  EXPECT_EQ(missing.sizes.size(), 1u);
}

}  // namespace
}  // namespace zota
