// For benchmark programs: a Qt application for coroutines and futures, a task run to its end on it, and
// turns between our client and a baseline.
#pragma once

#include "testing/benchmark_target.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <type_traits>

namespace zota::testing {

inline void ensureBenchmarkApplication() {
  static int argc = 1;
  static char name[] = "zota_benchmark";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when absent.
inline double processStatusKib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1));
  }
  return 0;
}

// Starts the peak resident size ("VmHWM") afresh at the current size.
inline void resetPeakResidentSize() { std::ofstream("/proc/self/clear_refs") << "5"; }

// How far this process's peak resident size rose above its size at construction.
class PeakResidentGrowth {
 public:
  PeakResidentGrowth() : before_(processStatusKib("VmRSS")) { resetPeakResidentSize(); }
  double mib() const { return (processStatusKib("VmHWM") - before_) / 1024.0; }

 private:
  double before_;
};

// The counters of a run beside curl: ours_seconds, curl_seconds, ratio_to_curl (ours over curl) with its target,
// peak_rss_growth_mib (ours) and curl_max_rss_mib (the largest child this process waited for).
inline void reportBesideCurl(benchmark::State& state, double oursSeconds, double curlSeconds, double peakGrowthMib,
                             double targetRatio) {
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  state.counters["ours_seconds"] = oursSeconds;
  state.counters["curl_seconds"] = curlSeconds;
  reportWithTarget(state, "ratio_to_curl", oursSeconds / curlSeconds, targetRatio);
  state.counters["peak_rss_growth_mib"] = peakGrowthMib;
  state.counters["curl_max_rss_mib"] = double(children.ru_maxrss) / 1024.0;
}

// Runs the task on the calling thread's event loop; its exception reaches the caller.
template <typename T>
T runToEnd(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  auto wrapper = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        result.emplace(true);
      } else {
        result.emplace(co_await std::move(task));
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = wrapper();
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

inline double secondsSince(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

struct TurnTotals {
  double ours = 0;      // seconds, all turns
  double baseline = 0;
};

// Ours and the baseline take turns, in alternating order, so each meets the server as the other left it.
// Each returns the seconds of what it measured; the iteration's time is ours (UseManualTime).
template <typename Ours, typename Baseline>
TurnTotals takeTurns(benchmark::State& state, Ours&& ours, Baseline&& baseline) {
  TurnTotals totals;
  long long turn = 0;
  for (auto _ : state) {
    double oursThis = 0;
    if (turn++ % 2 == 0) {
      oursThis = ours();
      totals.baseline += baseline();
    } else {
      totals.baseline += baseline();
      oursThis = ours();
    }
    totals.ours += oursThis;
    state.SetIterationTime(oursThis);
  }
  return totals;
}

// Runs work(text) every iteration, counts the text's UTF-16 bytes as processed and gives the mean seconds
// per run, for the ratio of a piece of work to its baseline on the same text.
template <typename Work>
double secondsPerTextRun(benchmark::State& state, const QString& text, Work work) {
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto out = work(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
         double(state.iterations());
}

}  // namespace zota::testing
