// Reading a full timeline: 50 pages of 50 action events in Moodle's shape (about 1.5 KB each), parsed by
// the app's JSON reader into timeline items and sorted, beside a bare nlohmann parse of the same bytes.
// The ratio of the two is the cost of the records over the JSON parse itself.
// Baseline: the bare nlohmann parse. Target: ratio_to_bare_json at most 2.
#include "app/base/json_helpers.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/lernio/client/moodle_json_readers.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zota {
namespace {

Json eventOf(int id) {
  const int course = 100 + id % 7;
  const std::string name = "Week " + std::to_string(id % 16) + " exercise " + std::to_string(id);
  const qint64 time = 1790000000 + qint64(id) * 3571 % 4000000;
  Json courseObject = {{"id", course}, {"fullname", "课程 " + std::to_string(course) + " Introduction to Programming"},
                       {"shortname", "CS" + std::to_string(course)}, {"idnumber", ""}, {"summary", "<p>Summary</p>"},
                       {"summaryformat", 1}, {"startdate", 1756656000}, {"enddate", 1767196800}, {"visible", true},
                       {"fullnamedisplay", "Introduction to Programming"},
                       {"viewurl", "https://lernio.zota.edu.cn/course/view.php?id=" + std::to_string(course)},
                       {"courseimage", "data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIC8+"},
                       {"progress", 42}, {"hasprogress", true}, {"isfavourite", false}, {"hidden", false},
                       {"showshortname", false}, {"coursecategory", "Computer Science"}};
  return Json{{"id", id},
              {"name", name + " is due"},
              {"description", "<p>Hand in <b>" + name + "</b> before the deadline.</p>"},
              {"descriptionformat", 1},
              {"location", ""},
              {"categoryid", nullptr},
              {"groupid", nullptr},
              {"userid", 4021},
              {"component", "mod_assign"},
              {"modulename", "assign"},
              {"activityname", name},
              {"activitystr", "Assignment"},
              {"instance", id + 10000},
              {"eventtype", "due"},
              {"timestart", time},
              {"timeduration", 0},
              {"timesort", time},
              {"timeusermidnight", time - time % 86400},
              {"visible", 1},
              {"timemodified", 1756000000},
              {"overdue", id % 5 == 0},
              {"icon", {{"key", "monologo"}, {"component", "assign"}, {"alttext", "Activity event"}, {"iconurl", ""}}},
              {"course", courseObject},
              {"subscription", {{"displayeventsource", false}}},
              {"canedit", false},
              {"candelete", false},
              {"viewurl", "https://lernio.zota.edu.cn/mod/assign/view.php?id=" + std::to_string(id + 20000)},
              {"formattedtime", "<span class=\"dimmed_text\"><a href=\"https://lernio.zota.edu.cn/calendar/view.php\">"
                                "Wednesday, 17 December</a>, 23:59</span>"},
              {"isactionevent", true},
              {"normalisedeventtype", "course"},
              {"normalisedeventtypetext", "Course event"},
              {"action", {{"name", "Add submission"},
                          {"url", "https://lernio.zota.edu.cn/mod/assign/view.php?id=" + std::to_string(id + 20000) +
                                      "&action=editsubmission"},
                          {"itemcount", 1},
                          {"actionable", true},
                          {"showitemcount", false}}},
              {"purpose", "assessment"},
              {"url", "https://lernio.zota.edu.cn/mod/assign/view.php?id=" + std::to_string(id + 20000)}};
}

const std::vector<std::string>& timelinePages() {
  static const std::vector<std::string> pages = [] {
    std::vector<std::string> result;
    for (int page = 0; page < 50; ++page) {
      Json events = Json::array();
      for (int i = 1; i <= 50; ++i) events.push_back(eventOf(page * 50 + i));
      Json answer = {{"events", events}, {"firstid", page * 50 + 1}, {"lastid", page * 50 + 50}};
      result.push_back(answer.dump());
    }
    return result;
  }();
  return pages;
}

std::int64_t pageBytes() {
  std::int64_t total = 0;
  for (const std::string& page : timelinePages()) total += std::int64_t(page.size());
  return total;
}

void BM_TimelineItemsFromPages(benchmark::State& state) {
  const std::vector<std::string>& pages = timelinePages();
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    QList<LernioActivityItem> items;
    items.reserve(2500);
    for (const std::string& page : pages) {
      const Json answer = parseJson(QByteArrayView(page.data(), qsizetype(page.size())));
      for (const Json& event : readMapList(member(answer, "events"))) items.append(parseTimelineEvent(event));
    }
    std::stable_sort(items.begin(), items.end(), [](const LernioActivityItem& a, const LernioActivityItem& b) {
      return timelineSortTime(a) < timelineSortTime(b);
    });
    benchmark::DoNotOptimize(items.data());
  }
  state.SetBytesProcessed(state.iterations() * pageBytes());
  state.counters["items"] = 2500;
  zota::testing::reportRatioToBaseline(state, "ratio_to_bare_json", clock.secondsPerIteration(state), "bare_json", 2.0);
}

void BM_BareJsonParseOfPages(benchmark::State& state) {
  const std::vector<std::string>& pages = timelinePages();
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    for (const std::string& page : pages) {
      Json answer = Json::parse(page);
      benchmark::DoNotOptimize(answer);
    }
  }
  state.SetBytesProcessed(state.iterations() * pageBytes());
  zota::testing::baselineSeconds()["bare_json"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_BareJsonParseOfPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineItemsFromPages)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zota
