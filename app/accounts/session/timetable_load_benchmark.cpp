// One full timetable load of the session controller (SSO password sign-in, MIS sign-on, the timetable
// page, the landing page and the exam page, read and merged) against the fake SSO and MIS on loopback
// HTTPS, beside curl fetching the same three MIS pages with a cookie jar that already holds the MIS
// session (so curl pays neither for the sign-on nor for reading the pages).
// Counters: load_ms, curl_ms, and ratio_to_curl, our load's time over curl's. Measured here (16 cores, shared,
// load average about 30; RelWithDebInfo): 20 ms for the load, 30 ms for curl's three pages, ratio 0.69 —
// curl pays for starting a process and its handshake each run, the load for its SSO and MIS hops.
// Baseline: curl. Target: ratio_to_curl at most 1 (the whole load, sign-on included, no slower than curl
// fetching the pages alone).
#include "app/accounts/school_web/school_web_test_support.h"
#include "app/accounts/session/school_session_controller.h"
#include "testing/benchmark_application.h"
#include "testing/coroutine_runner.h"
#include "testing/test_certificate_authority.h"
#include "testing/test_programs.h"
#include "testing/benchmark_target.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace zota;
using namespace zota::testing;

struct LoadBench {
  SchoolCampus campus{SchoolCampus::Hosts::loopback};
  LoadBench() { campus.ssoFake.setPassword(kSchoolUser, kSchoolPassword); }

  std::unique_ptr<SchoolSessionController> signedInController() {
    SchoolSessionController::Services services;
    services.schoolWeb = std::make_unique<SchoolWebSession>(campus.options());
    auto controller = std::make_unique<SchoolSessionController>(std::move(services));
    controller->setLoginRecord(kSchoolUser, std::make_shared<const MoodleLoginResult>(), kSchoolPassword);
    return controller;
  }
};

double loadMilliseconds(LoadBench& bench, benchmark::State& state) {
  std::unique_ptr<SchoolSessionController> controller = bench.signedInController();
  QElapsedTimer timer;
  timer.start();
  runTask(controller->reloadTimetable());
  const double elapsed = double(timer.nsecsElapsed()) / 1e6;
  if (!controller->timetable() || controller->timetable()->exams.isEmpty()) state.SkipWithError("the load failed");
  controller->dispose();
  return elapsed;
}

// curl in a child while this process's event loop serves the fakes.
double curlMilliseconds(LoadBench& bench, const QString& jar, const QString& caFile, benchmark::State& state) {
  const QString mis = bench.campus.misBase();
  const QStringList arguments = {
      "-sS", "--cacert", caFile, "-b", jar, "-c", jar, "-o", "/dev/null", "-o", "/dev/null", "-o", "/dev/null",
      "-H", "X-Requested-With: XMLHttpRequest",
      mis + "/mis/usr/index.do", mis + "/mis/student/tts/timetable_min.do", mis + "/mis/student/es/examSchedule.do"};
  QProcess process;
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QElapsedTimer timer;
  timer.start();
  process.start(testProgram(QStringLiteral("curl")), arguments);
  loop.exec();
  const double elapsed = double(timer.nsecsElapsed()) / 1e6;
  if (process.exitCode() != 0) state.SkipWithError("curl failed");
  return elapsed;
}

void BM_TimetableLoadBesideCurl(benchmark::State& state) {
  benchmarkCoreApplication();
  LoadBench bench;
  QTemporaryDir folder;
  const QString caFile = folder.filePath("ca.pem");
  QFile ca(caFile);
  if (!ca.open(QIODevice::WriteOnly)) return state.SkipWithError("no CA file");
  ca.write(TestCertificateAuthority::shared().certificatePem());
  ca.close();

  // The jar: the MIS session cookie of one signed-on controller, in curl's cookie file form.
  std::unique_ptr<SchoolSessionController> holder = bench.signedInController();
  runTask(holder->reloadTimetable());
  const QString jar = folder.filePath("cookies.txt");
  QFile jarFile(jar);
  if (!jarFile.open(QIODevice::WriteOnly)) return state.SkipWithError("no jar");
  for (const WebCookie& cookie : holder->schoolWebSession().cookies()) {
    if (cookie.name != u"MIS_SESSION") continue;
    jarFile.write((cookie.domain + "\tFALSE\t" + cookie.path + "\tTRUE\t0\t" + cookie.name + '\t' + cookie.value + '\n')
                      .toUtf8());
  }
  jarFile.close();

  double ours = 0;
  double curl = 0;
  for (auto _ : state) {
    ours += loadMilliseconds(bench, state);
    curl += curlMilliseconds(bench, jar, caFile, state);
  }
  const double runs = double(state.iterations());
  state.counters["load_ms"] = ours / runs;
  state.counters["curl_ms"] = curl / runs;
  zota::testing::reportWithTarget(state, "ratio_to_curl", curl > 0 ? ours / curl : 0, 1.0);
  holder->dispose();
}
BENCHMARK(BM_TimetableLoadBesideCurl)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
