/*
 * Asks a Qt position source for one update and turns whichever answer comes first into a fix or a
 * failure reason. The signal handlers, a backup timer and a check made right after the request all
 * write to one shared outcome, then open its latch. The waiting coroutine resumes on that latch
 * and returns the result. The source lives in the coroutine until then, so its event loop must
 * keep running.
 */
#include "app/assistant/agent/context/current_position.h"

#include "app/base/async_latch.h"

#include <QGeoPositionInfoSource>
#include <QTimer>

#include <chrono>

namespace zota {
namespace {

// What the source's signals leave for the waiting request.
struct PositionOutcome {
  detail::AsyncLatch done;
  CurrentPositionResult result;
};

CurrentPositionFailure failureOf(QGeoPositionInfoSource::Error error) {
  switch (error) {
    case QGeoPositionInfoSource::AccessError:
      return CurrentPositionFailure::denied;
    case QGeoPositionInfoSource::ClosedError:
      return CurrentPositionFailure::serviceOff;
    // Covers time-outs as well as unknown source errors.
    default:
      return CurrentPositionFailure::noFix;
  }
}

AssistantLocationFix fixOf(const QGeoPositionInfo& info) {
  AssistantLocationFix fix;
  fix.latitude = info.coordinate().latitude();
  fix.longitude = info.coordinate().longitude();
  const bool hasAccuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy);
  // An accuracy of 0 also stands for a source that reports none. A negative reading is raised to
  // 0, so -1 becomes 0, and so does NaN, because its comparison in std::max is false.
  fix.accuracyMeters = hasAccuracy ? std::max(0.0, info.attribute(QGeoPositionInfo::HorizontalAccuracy)) : 0.0;
  // A fix without a valid time is stamped with the present, in milliseconds since the epoch.
  const QDateTime stamp = info.timestamp();
  fix.observedAt = Instant(std::chrono::milliseconds(stamp.isValid() ? stamp.toMSecsSinceEpoch()
                                                                     : QDateTime::currentMSecsSinceEpoch()));
  return fix;
}

}  // namespace

PositionSourceFactory defaultPositionSource() {
  // Created without a parent, so the unique_ptr is the sole owner.
  return [] { return std::unique_ptr<QGeoPositionInfoSource>(QGeoPositionInfoSource::createDefaultSource(nullptr)); };
}

QCoro::Task<CurrentPositionResult> requestCurrentPosition(PositionSourceFactory makeSource) {
  // An empty factory is treated like a system without a source.
  std::unique_ptr<QGeoPositionInfoSource> source = makeSource ? makeSource() : nullptr;
  if (!source) co_return CurrentPositionResult{std::nullopt, CurrentPositionFailure::serviceOff};
  if (source->supportedPositioningMethods() & QGeoPositionInfoSource::SatellitePositioningMethods) {
    source->setPreferredPositioningMethods(QGeoPositionInfoSource::SatellitePositioningMethods);
  }
  auto outcome = std::make_shared<PositionOutcome>();
  // Connected before requestUpdate, so an answer given during that call is not lost. The source is
  // also the context object, which ends the connection when it is destroyed.
  QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated, source.get(),
                   [outcome](const QGeoPositionInfo& info) {
                     if (outcome->done.isOpen()) return;
                     if (info.isValid()) {
                       outcome->result.fix = fixOf(info);
                     } else {
                       outcome->result.failure = CurrentPositionFailure::noFix;
                     }
                     outcome->done.open();
                   });
  QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred, source.get(),
                   [outcome](QGeoPositionInfoSource::Error error) {
                     if (outcome->done.isOpen()) return;
                     outcome->result.failure = failureOf(error);
                     outcome->done.open();
                   });
  // A source that never answers still ends the request a little after its own time limit.
  QTimer::singleShot(kCurrentPositionTimeoutMs + 1000, source.get(), [outcome] {
    // Fires 13000 ms after it is set, 1000 ms beyond the limit given to the source, so the
    // source's own time-out can be reported first.
    if (outcome->done.isOpen()) return;
    outcome->result.failure = CurrentPositionFailure::noFix;
    outcome->done.open();
  });
  source->requestUpdate(kCurrentPositionTimeoutMs);
  // A source may refuse at once (a closed service reports its error from requestUpdate itself).
  if (!outcome->done.isOpen() && source->error() != QGeoPositionInfoSource::NoError) {
    outcome->result.failure = failureOf(source->error());
    outcome->done.open();
  }
  co_await outcome->done.wait();
  CurrentPositionResult result = outcome->result;
  co_return result;
}

}  // namespace zota
