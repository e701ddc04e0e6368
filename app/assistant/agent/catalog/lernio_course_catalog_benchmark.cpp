// The catalog tool over 24 courses whose contents each answer after 100 ms, beside the same 24 loads run
// one after another, on the fake course platform over loopback HTTPS in this process.
// Counters: catalog_seconds, sequential_seconds and ratio_to_sequential (catalog over sequential). Batches of 4 are
// awaited whole, so six rounds of 100 ms bound the catalog: measured on the shared machine (RelWithDebInfo,
// 3 runs) 0.61 s against 2.43 s sequential, ratio 0.25.
// Baseline: the loads one after another. Target: ratio_to_sequential at most 0.35 (six rounds of four are
// 0.25).
#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/agent/catalog/lernio_course_catalog.h"
#include "testing/benchmark_lernio_session.h"
#include "testing/benchmark_runner.h"
#include "testing/campus/fake_course_platform.h"
#include "testing/fake_https_server.h"
#include "testing/test_certificate_authority.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace zota;
using zota::testing::campus::CampusJson;
using zota::testing::campus::CoursePlatformFault;

constexpr int kCourses = 24;
const QString kContents = QStringLiteral("core_course_get_contents");

void BM_CatalogBesideSequentialLoads(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  zota::testing::FakeHttpsServer server;
  QTemporaryDir folder;
  zota::testing::campus::FakeCoursePlatform platform(folder.path());
  platform.mount(server);
  CampusJson courses = CampusJson::array();
  for (int c = 0; c < kCourses; ++c) {
    courses.push_back({{"id", 600 + c}, {"fullname", "Course " + std::to_string(c)}, {"shortname", "C" + std::to_string(c)},
                       {"visible", 1}, {"hidden", false}});
    CampusJson modules = CampusJson::array();
    for (int m = 0; m < 10; ++m) {
      modules.push_back({{"id", 9000 + c * 10 + m}, {"instance", m + 1}, {"name", "Module " + std::to_string(m)},
                         {"modname", "page"}, {"uservisible", true}});
    }
    platform.setCourseContents(600 + c, CampusJson::array({{{"id", 1}, {"section", 0}, {"name", "Week"},
                                                             {"uservisible", true}, {"modules", modules}}}));
  }
  platform.setAnswer(QStringLiteral("core_enrol_get_users_courses"), courses);

  const std::unique_ptr<SchoolSessionController> session = zota::testing::signedInBenchmarkSession(server, true);
  if (!session) {
    state.SkipWithError("sign-in failed");
    return;
  }
  SchoolSessionController& controller = *session;
  if (controller.courses().size() != kCourses) {
    state.SkipWithError("courses did not load");
    return;
  }
  for (auto _ : state) {
    // A fresh runtime each round: nothing comes from the caches.
    AssistantLocalTools tools(&controller, nullptr, nullptr);
    platform.faults().add(kContents, CoursePlatformFault::delayed(std::chrono::milliseconds(100)), kCourses);
    QElapsedTimer timer;
    timer.start();
    CatalogSearchRequest request;
    request.question = QStringLiteral("all my courses");
    request.detailLevel = AssistantLernioCatalogDetailLevel::aggregates;
    const AssistantCourseCatalog catalog = zota::testing::runToEnd(searchLernioCourseCatalog(tools, request));
    const double catalogSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (catalog.courses.size() != kCourses) state.SkipWithError("the catalog missed courses");

    platform.faults().add(kContents, CoursePlatformFault::delayed(std::chrono::milliseconds(100)), kCourses);
    timer.restart();
    for (const MoodleCourse& course : controller.courses()) zota::testing::runToEnd(controller.fetchCourseContents(course.id));
    const double sequentialSeconds = double(timer.nsecsElapsed()) / 1e9;
    state.counters["catalog_seconds"] = catalogSeconds;
    state.counters["sequential_seconds"] = sequentialSeconds;
    zota::testing::reportWithTarget(state, "ratio_to_sequential", catalogSeconds / sequentialSeconds, 0.35);
  }
}

}  // namespace

BENCHMARK(BM_CatalogBesideSequentialLoads)->Iterations(3)->Unit(benchmark::kMillisecond);
