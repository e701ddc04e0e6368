// One reading of the device position for the assistant's location tool, through Qt Positioning (GeoClue on
// Linux): high accuracy where the source offers satellite positioning, one update, 12 seconds at most.
//
// The outcome says why there is no fix: no position source at all or a source the system closed (the
// service is off), access refused, or no fix in time (a time-out or another error). The desktop has no
// "denied for ever": a refusal is always `denied`. UI thread only.
#pragma once

#include "app/assistant/service/assistant_context_snapshot.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QGeoPositionInfoSource;

namespace zota {

enum class CurrentPositionFailure { serviceOff, denied, noFix };

struct CurrentPositionResult {
  std::optional<AssistantLocationFix> fix;
  CurrentPositionFailure failure = CurrentPositionFailure::noFix;  // read only without a fix
};

inline constexpr int kCurrentPositionTimeoutMs = 12000;

// Makes the position source; null when the system has none. The default asks Qt for its default source.
using PositionSourceFactory = std::function<std::unique_ptr<QGeoPositionInfoSource>()>;
PositionSourceFactory defaultPositionSource();

QCoro::Task<CurrentPositionResult> requestCurrentPosition(PositionSourceFactory makeSource = defaultPositionSource());

}  // namespace zota
