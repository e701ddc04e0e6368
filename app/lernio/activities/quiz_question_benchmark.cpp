// Reading the questions of a quiz attempt of 20 pages × 10 questions in the markup of the site's question
// renderer (multiple choice, check boxes, short answers, essays, selects), beside gumbo's bare fragment
// parse of the same HTML: the ratio is what the DOM copy, the selector queries and the field reading add.
// Baseline: gumbo's bare parse. Target: ratio_to_gumbo at most 3.
#include "app/lernio/activities/quiz_question.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace zota;

constexpr int kPages = 20;
constexpr int kQuestionsPerPage = 10;

std::string questionHtml(int slot) {
  const std::string q = "q4711:" + std::to_string(slot) + "_";
  std::string html = "<div id=\"question-4711-" + std::to_string(slot) + "\" class=\"que multichoice deferredfeedback notyetanswered\">"
                     "<div class=\"info\"><h3 class=\"no\">Question <span class=\"qno\">" + std::to_string(slot) +
                     "</span></h3><div class=\"state\">Not yet answered</div><div class=\"grade\">Marked out of 1.00</div>"
                     "<div class=\"questionflag editable\"><input type=\"hidden\" name=\"" + q + ":flagged\" value=\"0\" />"
                     "<input type=\"checkbox\" id=\"" + q + ":flaggedcheckbox\" name=\"" + q + ":flagged\" value=\"1\" disabled />"
                     "<label for=\"" + q + ":flaggedcheckbox\">Flag question</label></div></div><div class=\"content\">"
                     "<div class=\"formulation clearfix\"><h4 class=\"accesshide\">Question text</h4>"
                     "<input type=\"hidden\" name=\"" + q + ":sequencecheck\" value=\"1\" />"
                     "<div class=\"qtext\"><p>Question " + std::to_string(slot) +
                     ": which of the statements below about <b>pointers</b> and <code>references</code> hold?</p></div>"
                     "<div class=\"ablock\"><div class=\"prompt\">Select one:</div><div class=\"answer\">";
  switch (slot % 5) {
    case 0:
    case 1:
      for (int i = 0; i < 5; ++i) {
        const std::string id = q + "answer" + std::to_string(i);
        html += "<div class=\"r" + std::to_string(i % 2) + "\"><input type=\"radio\" name=\"" + q + "answer\" value=\"" +
                std::to_string(i) + "\" id=\"" + id + "\" /><label for=\"" + id + "\" class=\"ml-1\"><span class=\"answernumber\">" +
                char('a' + i) + ". </span>A reference must be initialised when it is declared, option " + std::to_string(i) +
                "</label></div>";
      }
      html += "<input type=\"hidden\" name=\"" + q + "answer\" value=\"-1\" />";
      break;
    case 2:
      for (int i = 0; i < 5; ++i) {
        const std::string id = q + "choice" + std::to_string(i);
        html += "<div class=\"r0\"><input type=\"hidden\" name=\"" + id + "\" value=\"0\" /><input type=\"checkbox\" name=\"" + id +
                "\" value=\"1\" id=\"" + id + "\" /><label for=\"" + id + "\">Statement " + std::to_string(i) + "</label></div>";
      }
      break;
    case 3:
      html += "<label for=\"" + q + "answer\">Answer:</label><input type=\"text\" name=\"" + q + "answer\" id=\"" + q +
              "answer\" size=\"30\" maxlength=\"100\" class=\"form-control d-inline\" />";
      html += "<textarea name=\"" + q + "comment\" id=\"" + q + "comment\" rows=\"5\" cols=\"60\">draft</textarea>";
      break;
    default:
      for (int row = 0; row < 4; ++row) {
        const std::string id = "menu" + q + "sub" + std::to_string(row);
        html += "<label class=\"subq accesshide\" for=\"" + id + "\">Answer " + std::to_string(row + 1) + "</label><select id=\"" + id +
                "\" class=\"select custom-select\" name=\"" + q + "sub" + std::to_string(row) +
                "\"><option selected=\"selected\" value=\"0\">Choose...</option><option value=\"1\">std::vector</option>"
                "<option value=\"2\">std::map</option><option value=\"3\">std::set</option></select>";
      }
  }
  html += "</div></div></div></div></div>";
  return html;
}

std::vector<Json> attemptQuestions() {
  std::vector<Json> questions;
  for (int page = 0; page < kPages; ++page) {
    for (int i = 0; i < kQuestionsPerPage; ++i) {
      const int slot = page * kQuestionsPerPage + i + 1;
      questions.push_back(Json{{"slot", slot}, {"type", "multichoice"}, {"page", page}, {"html", questionHtml(slot)},
                               {"sequencecheck", 1}, {"status", "Not yet answered"}});
    }
  }
  return questions;
}

double bareSecondsPerRun = 0;

void BM_GumboBareFragmentParse(benchmark::State& state) {
  const std::vector<Json> questions = attemptQuestions();
  std::vector<std::string> htmls;
  std::size_t bytes = 0;
  for (const Json& question : questions) {
    htmls.push_back(question.at("html").get<std::string>());
    bytes += htmls.back().size();
  }
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const std::string& html : htmls) {
      GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
      benchmark::DoNotOptimize(output);
      gumbo_destroy_output(&options, output);
    }
  }
  bareSecondsPerRun = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                      double(state.iterations());
  state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes));
}
BENCHMARK(BM_GumboBareFragmentParse)->Unit(benchmark::kMillisecond);

void BM_ParseQuizAttemptQuestions(benchmark::State& state) {
  const std::vector<Json> questions = attemptQuestions();
  std::size_t fields = 0;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    fields = 0;
    for (const Json& question : questions) {
      const std::optional<QuizQuestion> parsed = parseQuizQuestion(question);
      fields += parsed ? std::size_t(parsed->fields.size()) : 0;
      benchmark::DoNotOptimize(parsed);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                         double(state.iterations());
  state.counters["fields"] = double(fields);
  if (bareSecondsPerRun > 0) zota::testing::reportWithTarget(state, "ratio_to_gumbo", seconds / bareSecondsPerRun, 3.0);
}
BENCHMARK(BM_ParseQuizAttemptQuestions)->Unit(benchmark::kMillisecond);

}  // namespace
