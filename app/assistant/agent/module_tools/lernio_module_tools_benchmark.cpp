// The module tool's worst shrink case: a quiz module whose result would be about 200 KB of JSON (an attempt
// page of 40 questions, each a 1,600-character CJK prompt with four options) cut down to 22,528 bytes one
// question at a time, each step serialising the whole result again, beside one serialisation of the final
// result. The quiz attempt page is read from the fake platform on every call (the module tool keeps no quiz
// cache), so the same call on the demo quiz's own page (three short questions, no shrink) is timed as well:
// the shrink's own cost is roughly tool_seconds − plain_seconds.
// Counters: tool_seconds, plain_seconds, serialise_seconds, ratio_to_one_serialisation (tool over one serialisation),
// shrink_ratio_to_one_serialisation ((tool − plain) over one serialisation), result_bytes, questions_kept.
// Measured 2026-12-18 (RelWithDebInfo, 16 cores under load ≈ 19): removing one question at a time (36 whole
// serialisations) gave tool 112 ms, plain 4.7 ms, one serialisation 0.24 ms, ratio 475, 4 questions kept
// (21,209 bytes). With the list steps found by halving (shrinkListAtOnce): tool 63 ms, plain 6.4 ms,
// serialisation 0.31 ms, ratio 204, the same 4 questions and 21,209 bytes; what is left is mostly the page's
// transfer and question parsing, which the plain run does not have.
// Baseline: one serialisation of the final result. Target: shrink_ratio_to_one_serialisation at most 250 (the
// halving search as measured; one question at a time was about 450). ratio_to_one_serialisation is shown
// without a target: it holds the page transfer.
#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/agent/module_tools/lernio_module_tools.h"
#include "app/assistant/agent/module_tools/module_reads.h"
#include "app/lernio/activities/quiz_attempt.h"
#include "testing/benchmark_lernio_session.h"
#include "testing/benchmark_runner.h"
#include "testing/campus/fake_course_platform.h"
#include "testing/campus/fake_course_quizzes.h"
#include "testing/fake_https_server.h"
#include "testing/test_certificate_authority.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace zota;
using zota::testing::campus::CampusJson;

std::string repeated(const char* text, int times) {
  std::string out;
  out.reserve(std::size_t(times) * 3);
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The demo quiz's first question again as slot `slot`, its question text `prompt`.
CampusJson bigQuestion(const CampusJson& model, int slot, const std::string& prompt) {
  std::string html = model["html"].get<std::string>();
  const std::string number = std::to_string(slot);
  replaceAll(html, "{usage}:1_", "{usage}:" + number + "_");
  replaceAll(html, "question-{usage}-1\"", "question-{usage}-" + number + "\"");
  replaceAll(html, "<span class=\"qno\">1</span>", "<span class=\"qno\">" + number + "</span>");
  replaceAll(html, "Which keyword declares a constant in C++?", prompt);
  CampusJson question = model;
  question["slot"] = slot;
  question["html"] = html;
  return question;
}

void BM_WorstShrinkBesideOneSerialisation(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  zota::testing::FakeHttpsServer server;
  QTemporaryDir folder;
  zota::testing::campus::FakeCoursePlatform platform(folder.path());
  platform.mount(server);
  // Quiz 21 (module 346 of course 101) gets a first page of 40 long questions; its other pages stay.
  CampusJson& quiz = platform.quizzes().quiz(21);
  const CampusJson plainPage = quiz["pages"][0];
  const CampusJson model = plainPage[0];
  CampusJson bigPage = CampusJson::array();
  for (int slot = 1; slot <= 40; ++slot) bigPage.push_back(bigQuestion(model, slot, repeated("题", 1600)));
  for (std::size_t page = 1; page < quiz["pages"].size(); ++page) {
    for (CampusJson& question : quiz["pages"][page]) question["slot"] = question["slot"].get<int>() + 40;
  }

  const std::unique_ptr<SchoolSessionController> session = zota::testing::signedInBenchmarkSession(server, true);
  if (!session) {
    state.SkipWithError("sign-in failed");
    return;
  }
  SchoolSessionController& controller = *session;
  const QString reference = QStringLiteral("m1:101:346:21:quiz");
  AssistantLocalTools tools(&controller, nullptr, nullptr);
  const auto timedRead = [&](AssistantLernioToolResult* out) {
    QElapsedTimer timer;
    timer.start();
    *out = zota::testing::runToEnd(readLernioModule(tools, reference, true));
    return double(timer.nsecsElapsed()) / 1e9;
  };
  double plain = 0;
  try {
    // The plain page first: an attempt on the demo quiz as it is.
    const LernioActivityItem item = zota::testing::runToEnd(moduleAsActivityItem(controller, reference));
    zota::testing::runToEnd(startQuizAttempt(controller, item));
    AssistantLernioToolResult small;
    timedRead(&small);  // warm
    plain = timedRead(&small);
    if (small.truncated) state.SkipWithError("the plain quiz was shrunk");
  } catch (...) {
    state.SkipWithError("the plain quiz could not be read");
    return;
  }
  // The attempt's page 0 is served from the quiz's pages, so the big page takes effect from here on.
  quiz["pages"][0] = bigPage;
  AssistantLernioToolResult warm;
  try {
    timedRead(&warm);
  } catch (...) {
    state.SkipWithError("the big quiz could not be read");
    return;
  }
  if (!warm.truncated || !warm.quizAttempt || warm.quizAttempt->questions.size() >= 40 ||
      warm.quizAttempt->questions.size() < 2) {
    state.SkipWithError("the module did not need the long shrink");
  }
  for (auto _ : state) {
    AssistantLernioToolResult result;
    const double tool = timedRead(&result);
    QElapsedTimer timer;
    timer.restart();
    const std::string json = result.toJson().dump();
    const double serialise = double(timer.nsecsElapsed()) / 1e9;
    if (qint64(json.size()) > kModuleResultBudget) state.SkipWithError("the result is over the budget");
    state.counters["tool_seconds"] = tool;
    state.counters["plain_seconds"] = plain;
    state.counters["serialise_seconds"] = serialise;
    state.counters["ratio_to_one_serialisation"] = tool / serialise;
    zota::testing::reportWithTarget(state, "shrink_ratio_to_one_serialisation", (tool - plain) / serialise, 250);
    state.counters["result_bytes"] = double(json.size());
    state.counters["questions_kept"] = double(result.quizAttempt ? result.quizAttempt->questions.size() : 0);
  }
}

}  // namespace

BENCHMARK(BM_WorstShrinkBesideOneSerialisation)->Iterations(3)->Unit(benchmark::kMillisecond);
