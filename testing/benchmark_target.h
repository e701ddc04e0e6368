// For benchmark programs: a figure printed beside the most it may be.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace zota::testing {

// A figure and its target as counters `name` and `target_name`: scripts/benchmarks.sh reads every counter
// with a target_ twin and gives the row its verdict (met when the figure is at most the target).
inline void reportWithTarget(benchmark::State& state, const std::string& name, double value, double target) {
  state.counters[name] = value;
  state.counters["target_" + name] = target;
}

}  // namespace zota::testing
