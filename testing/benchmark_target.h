// For benchmark programs: a figure printed beside the most it may be.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

namespace zota::testing {

// A figure and its target as counters `name` and `target_name`: scripts/benchmarks.sh reads every counter
// with a target_ twin and gives the row its verdict (met when the figure is at most the target).
inline void reportWithTarget(benchmark::State& state, const std::string& name, double value, double target) {
  state.counters[name] = value;
  state.counters["target_" + name] = target;
}

// The wall seconds per iteration of a benchmark's loop: made just before the loop, read after it. A loop
// that pauses its timing pauses this clock too.
class LoopClock {
 public:
  void pause() { pausedAt_ = std::chrono::steady_clock::now(); }
  void resume() { paused_ += std::chrono::steady_clock::now() - pausedAt_; }
  double secondsPerIteration(const benchmark::State& state) const {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_ - paused_).count();
    return state.iterations() > 0 ? seconds / double(state.iterations()) : 0;
  }

 private:
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point pausedAt_;
  std::chrono::steady_clock::duration paused_{};
};

// The seconds per iteration of each baseline run so far in this program, by name; a baseline is
// registered before the benchmarks that are held to it.
inline std::map<std::string, double>& baselineSeconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// ours over the named baseline as `name` beside its target; nothing when the baseline did not run.
inline void reportRatioToBaseline(benchmark::State& state, const std::string& name, double oursSeconds,
                                  const std::string& baseline, double target) {
  const auto found = baselineSeconds().find(baseline);
  if (found == baselineSeconds().end() || found->second <= 0) return;
  reportWithTarget(state, name, oursSeconds / found->second, target);
}

}  // namespace zota::testing
