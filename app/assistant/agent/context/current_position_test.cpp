/*
 * Runs the position request against a scripted source and checks the fix or failure for each kind
 * of answer. The factory builds a new source per row, and the source records the time limit it was
 * given. Most answers come by signal from a zero-delay timer, so the coroutine is already waiting;
 * one is visible only through the error state, which covers the check after the request.
 */
#include "app/assistant/agent/context/current_position.h"

#include "testing/coroutine_runner.h"

#include <QGeoPositionInfoSource>
#include <QTimer>
#include <gtest/gtest.h>

namespace zota {
namespace {

// A position source that answers one request the way a test says, after the request returned.
class ScriptedPositionSource final : public QGeoPositionInfoSource {
 public:
  enum class Answer { fix, timeout, denied, closed, closedAtOnce };
  ScriptedPositionSource(Answer answer, double accuracy, int* requestedTimeout)
      : QGeoPositionInfoSource(nullptr), answer_(answer), accuracy_(accuracy), requestedTimeout_(requestedTimeout) {}

  QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
  // Includes satellite positioning, so the request also goes through its step of setting preferred
  // methods.
  PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
  int minimumUpdateInterval() const override { return 0; }
  Error error() const override { return error_; }
  void startUpdates() override {}
  void stopUpdates() override {}
  void requestUpdate(int timeout) override {
    *requestedTimeout_ = timeout;
    // Sets the error without emitting a signal or starting a timer. The request must notice it by
    // reading error(), or it would wait for its backup timer.
    if (answer_ == Answer::closedAtOnce) {
      error_ = ClosedError;
      return;
    }
    // Runs on a later turn of the event loop, after requestUpdate has returned. error_ stays
    // NoError on this path, so the outcome has to come from the signal.
    QTimer::singleShot(0, this, [this] {
      switch (answer_) {
        case Answer::fix: {
          QGeoPositionInfo info(QGeoCoordinate(22.3364, 114.2655),
                                QDateTime::fromMSecsSinceEpoch(1772409600000, Qt::UTC));
          info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, accuracy_);
          emit positionUpdated(info);
          break;
        }
        case Answer::timeout:
          emit errorOccurred(UpdateTimeoutError);
          break;
        case Answer::denied:
          emit errorOccurred(AccessError);
          break;
        // Reached for closed; closedAtOnce returned earlier.
        default:
          emit errorOccurred(ClosedError);
      }
    });
  }

 private:
  Answer answer_;
  double accuracy_;
  int* requestedTimeout_;
  Error error_ = NoError;
};

TEST(CurrentPositionTest, EachAnswerOfTheSource) {
  using Answer = ScriptedPositionSource::Answer;
  struct Row {
    const char* name;
    std::optional<Answer> answer;  // none: the system has no source
    double accuracy;
    std::optional<double> expectedAccuracy;
    CurrentPositionFailure failure;
  };
  // The failure of the first two rows is only a filler, as it is compared just when no fix
  // arrives. An accuracy of -1 must come out as 0, and 35.5 must pass unchanged.
  const Row rows[] = {
      {"a fix", Answer::fix, 35.5, 35.5, {}},
      {"a negative accuracy is written as 0", Answer::fix, -1, 0.0, {}},
      {"no fix in time", Answer::timeout, 0, std::nullopt, CurrentPositionFailure::noFix},
      {"access refused", Answer::denied, 0, std::nullopt, CurrentPositionFailure::denied},
      {"the service closed", Answer::closed, 0, std::nullopt, CurrentPositionFailure::serviceOff},
      {"closed before it could answer", Answer::closedAtOnce, 0, std::nullopt, CurrentPositionFailure::serviceOff},
      {"no source", std::nullopt, 0, std::nullopt, CurrentPositionFailure::serviceOff},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Differs from the real limit, so the check at the end also proves that requestUpdate was
    // called.
    int timeout = -2;
    const std::optional<Answer> answer = row.answer;
    const double accuracy = row.accuracy;
    // Holds timeout by reference, which works because runTask finishes the request within this
    // pass of the loop.
    PositionSourceFactory factory = [answer, accuracy, &timeout]() -> std::unique_ptr<QGeoPositionInfoSource> {
      if (!answer) return nullptr;
      return std::make_unique<ScriptedPositionSource>(*answer, accuracy, &timeout);
    };
    const CurrentPositionResult result = testing::runTask(requestCurrentPosition(factory));
    EXPECT_EQ(result.fix.has_value(), row.expectedAccuracy.has_value());
    if (result.fix) {
      EXPECT_DOUBLE_EQ(result.fix->latitude, 22.3364);
      EXPECT_DOUBLE_EQ(result.fix->longitude, 114.2655);
      EXPECT_DOUBLE_EQ(result.fix->accuracyMeters, *row.expectedAccuracy);
      // The same millisecond count as the source's timestamp, so the conversion must not lose or
      // shift time.
      EXPECT_EQ(result.fix->observedAt, Instant(std::chrono::milliseconds(1'772'409'600'000)));
    } else {
      EXPECT_EQ(result.failure, row.failure);
    }
    // Without a source nobody writes the timeout, so there is nothing to compare.
    if (answer) {
      EXPECT_EQ(timeout, kCurrentPositionTimeoutMs);
    }
  }
}

}  // namespace
}  // namespace zota
