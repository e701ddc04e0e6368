// Process start to first frame: zota_qx (engine, plug-ins, the app image's real start-up) beside a bare
// Qt Widgets window opened the same way. Both run offscreen as child processes with
// ZOTA_REPORT_FIRST_FRAME set and print the wall time of their first frame; the benchmark takes the time
// from just before the start. Reported: both in milliseconds and their ratio (zota_qx / bare).
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

qint64 epochMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Milliseconds from the start of the process to its first frame; the process is ended afterwards.
double timeToFirstFrame(const QString& program, const QTemporaryDir& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("ZOTA_REPORT_FIRST_FRAME", "1");
  environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
  environment.insert("XDG_DATA_HOME", home.filePath("data"));
  environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
  environment.insert("XDG_RUNTIME_DIR", home.path());
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.setStandardErrorFile(QProcess::nullDevice());
  const qint64 started = epochMicroseconds();
  process.start(program, {});
  if (!process.waitForStarted(10000)) throw std::runtime_error("the program did not start");
  qint64 frame = -1;
  QByteArray output;
  while (frame < 0 && process.waitForReadyRead(20000)) {
    output += process.readAllStandardOutput();
    const qsizetype at = output.indexOf("first-frame ");
    const qsizetype end = at < 0 ? -1 : output.indexOf('\n', at);
    if (end > at) frame = output.mid(at + 12, end - at - 12).trimmed().toLongLong();
  }
  process.terminate();
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(5000);
  }
  if (frame < 0) throw std::runtime_error("no first frame reported");
  return static_cast<double>(frame - started) / 1000.0;
}

void ensureApplication() {
  static int argc = 1;
  static char name[] = "zota_app_start_benchmark";
  static char* argv[] = {name, nullptr};
  static auto* application = new QCoreApplication(argc, argv);
  (void)application;
}

void BM_ProcessStartToFirstFrame(benchmark::State& state) {
  ensureApplication();
  QTemporaryDir home;
  double zotaTotal = 0;
  double bareTotal = 0;
  try {
    // One of each first, unmeasured: the first start of a program pays for the disk cache.
    timeToFirstFrame(QStringLiteral(ZOTA_QX_PATH), home);
    timeToFirstFrame(QStringLiteral(ZOTA_BARE_WINDOW_PATH), home);
    for (auto _ : state) {
      const double zota = timeToFirstFrame(QStringLiteral(ZOTA_QX_PATH), home);
      const double bare = timeToFirstFrame(QStringLiteral(ZOTA_BARE_WINDOW_PATH), home);
      zotaTotal += zota;
      bareTotal += bare;
      state.SetIterationTime(zota / 1000.0);
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["zota_qx_ms"] = zotaTotal / iterations;
  state.counters["bare_window_ms"] = bareTotal / iterations;
  state.counters["ratio"] = zotaTotal / bareTotal;
}
BENCHMARK(BM_ProcessStartToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
