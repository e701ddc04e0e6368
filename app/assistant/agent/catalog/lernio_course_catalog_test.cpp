// The catalog tool over a real school session on the fake course platform (real HTTPS on loopback).
#include "app/assistant/agent/catalog/lernio_course_catalog.h"

#include "app/assistant/agent/client_tool_runner.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "testing/school_session_fixture.h"

#include <QGeoPositionInfoSource>

#include <gtest/gtest.h>

namespace zota {
namespace {

using Level = AssistantLernioCatalogDetailLevel;
using testing::campus::CampusJson;
using testing::campus::CoursePlatformFault;

CampusJson courseJson(qint64 id, const std::string& fullName, const std::string& shortName, qint64 start = 0,
                      qint64 end = 0) {
  return {{"id", id},          {"fullname", fullName}, {"shortname", shortName}, {"visible", 1},
          {"hidden", false},   {"category", 5},        {"startdate", start},     {"enddate", end},
          {"progress", 40},    {"showgrades", true},   {"enablecompletion", true}};
}

CampusJson moduleJson(qint64 id, const std::string& name, const std::string& type, int files = 0) {
  CampusJson contents = CampusJson::array();
  for (int f = 0; f < files; ++f) {
    contents.push_back({{"type", "file"},
                        {"filename", "讲义第" + std::to_string(f + 1) + "讲.pdf"},
                        {"fileurl", "https://lernio.zota.edu.cn/webservice/pluginfile.php/1/f" + std::to_string(f)},
                        {"filesize", 1000 + f},
                        {"mimetype", "application/pdf"},
                        {"timemodified", 1750000000},
                        {"author", "王老师"}});
  }
  return {{"id", id},       {"instance", id + 10000}, {"name", name},     {"modname", type},
          {"visible", 1},   {"uservisible", true},    {"completion", 0}, {"downloadcontent", 1},
          {"contents", contents},
          {"dates", CampusJson::array({{{"label", "Due:"}, {"timestamp", 1791244799}, {"dataid", "duedate"}}})}};
}

CampusJson sectionJson(qint64 id, qint64 number, CampusJson modules, bool visible = true) {
  return {{"id", id}, {"section", number}, {"name", "Week " + std::to_string(number)}, {"visible", 1},
          {"uservisible", visible}, {"modules", std::move(modules)}};
}

class LernioCourseCatalogTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    testing::SchoolSessionFixture::SetUp();
    toolsHolder = std::make_unique<AssistantLocalTools>(controller.get(), &registry, nullptr, clock);
    platform.setHandler(QStringLiteral("core_course_get_courses_by_field"), [this](const auto&) {
      ++teacherCalls;
      CampusJson contacts = CampusJson::array();
      for (int t = 0; t < 10; ++t) contacts.push_back({{"fullname", "Teacher " + std::to_string(t)}});
      return CampusJson{{"courses", CampusJson::array({{{"id", 1}, {"contacts", contacts}}})},
                        {"warnings", CampusJson::array()}};
    });
  }

  void enrol(const CampusJson& courses) {
    platform.setAnswer(testing::kCoursesFunction, courses);
    testing::runTask(controller->loadEnrolledCourses());
    ASSERT_EQ(controller->courses().size(), qsizetype(courses.size()));
  }

  // Three small courses, one of them big (40 sections of 5 modules), one with manual completion.
  void enrolDemo() {
    signIn();
    enrol(CampusJson::array({courseJson(201, "Operating Systems", "OS201", 1756656000, 1767196800),
                             courseJson(202, "Big Course", "BIG202"), courseJson(203, "Studio", "ST203")}));
    CampusJson small = CampusJson::array();
    CampusJson first = CampusJson::array({moduleJson(1, "Lab 1", "assign", 3), moduleJson(2, "Notes", "resource", 12),
                                          moduleJson(3, "Odd", "Weird-Type")});
    first[0]["availabilityinfo"] = "<p>Available</p><p>from Monday</p>";
    small.push_back(sectionJson(11, 0, first));
    small.push_back(sectionJson(12, 1, CampusJson::array({moduleJson(4, "Hidden quiz", "quiz")}), false));
    platform.setCourseContents(201, small);
    CampusJson big = CampusJson::array();
    for (int s = 0; s < 40; ++s) {
      CampusJson modules = CampusJson::array();
      for (int m = 0; m < 5; ++m) modules.push_back(moduleJson(1000 + s * 5 + m, "Item " + std::to_string(s * 5 + m), "page"));
      big.push_back(sectionJson(100 + s, s, modules));
    }
    platform.setCourseContents(202, big);
    CampusJson manual = CampusJson::array({moduleJson(50, "Read the brief", "page"), moduleJson(51, "Watch", "url"),
                                           moduleJson(52, "Auto", "quiz")});
    for (int m = 0; m < 3; ++m) {
      manual[m]["completion"] = m < 2 ? 1 : 2;
      manual[m]["completiondata"] = {{"state", m == 0 ? 1 : 0}, {"timecompleted", m == 0 ? 1750000000 : 0},
                                     {"istrackeduser", true}, {"uservisible", true}, {"isautomatic", m == 2}};
    }
    platform.setCourseContents(203, CampusJson::array({sectionJson(30, 0, manual)}));
  }

  AssistantCourseCatalog search(CatalogSearchRequest request) {
    std::exception_ptr failure;
    std::optional<AssistantCourseCatalog> catalog =
        runWithClock(searchLernioCourseCatalog(tools(), std::move(request), [this](const AssistantCatalogStats& s) {
          stats.push_back(s);
        }), failure);
    if (failure) std::rethrow_exception(failure);
    return *catalog;
  }

  static CatalogSearchRequest at(Level level, const char* question = "all my courses") {
    CatalogSearchRequest request;
    request.question = QString::fromUtf8(question);
    request.detailLevel = level;
    return request;
  }

  const AssistantCatalogCourse* courseOf(const AssistantCourseCatalog& catalog, qint64 id) {
    for (const AssistantCatalogCourse& course : catalog.courses) {
      if (course.courseId == id) return &course;
    }
    return nullptr;
  }

  AssistantScreenContextRegistry registry;
  std::unique_ptr<AssistantLocalTools> toolsHolder;
  AssistantLocalTools& tools() { return *toolsHolder; }
  std::vector<AssistantCatalogStats> stats;
  int teacherCalls = 0;
};

TEST_F(LernioCourseCatalogTest, FieldsAndLoadsPerDetailLevel) {
  enrolDemo();
  struct Row {
    Level level;
    bool counts;
    bool sections;
    bool files;
    bool teachers;
    qint64 contentLoads;
    qint64 teacherLoads;
  } rows[] = {
      {Level::summary, false, false, false, false, 0, 0},   {Level::aggregates, true, false, false, false, 3, 0},
      {Level::modules, true, true, false, false, 0, 0},     {Level::files, true, true, true, false, 0, 0},
      {Level::teachers, false, false, false, true, 0, 3},   {Level::full, true, true, true, true, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(enumValueName(row.level).toStdString());
    stats.clear();
    const AssistantCourseCatalog catalog = search(at(row.level));
    ASSERT_EQ(catalog.courses.size(), 3);
    const AssistantCatalogCourse& os = *courseOf(catalog, 201);
    EXPECT_EQ(os.moduleCount.has_value(), row.counts);
    EXPECT_EQ(!os.sections.isEmpty(), row.sections);
    EXPECT_EQ(!os.sections.isEmpty() && !os.sections[0].modules[0].files.isEmpty(), row.files);
    EXPECT_EQ(os.teachers.size(), row.teachers ? 8 : 0);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].detailLevel, row.level);
    EXPECT_EQ(stats[0].selectedCourseCount, 3);
    // Within 120 s every later level finds the loads of the first ones in the caches.
    EXPECT_EQ(stats[0].contentNetworkLoads, row.contentLoads);
    EXPECT_EQ(stats[0].teacherNetworkLoads, row.teacherLoads);
    EXPECT_EQ(stats[0].serializedBytes, qint64(catalog.toJson().dump().size()));
  }
  EXPECT_EQ(teacherCalls, 3);

  const AssistantCourseCatalog full = search(at(Level::full));
  const AssistantCatalogCourse& os = *courseOf(full, 201);
  EXPECT_EQ(os.moduleCount, 4);
  EXPECT_EQ(os.visibleModuleCount, 3);  // the quiz sits in a hidden section
  EXPECT_EQ(os.sectionCount, 2);
  EXPECT_EQ(os.visibleSectionCount, 1);
  EXPECT_EQ(os.moduleTypeCounts, (AssistantCountTable{{"assignment", 1}, {"resource", 1}, {"unknown", 1}, {"quiz", 1}}));
  const AssistantCatalogModule& lab = os.sections[0].modules[0];
  EXPECT_EQ(lab.moduleRef, u"m1:201:1:10001:assign");
  EXPECT_EQ(lab.availabilityInfo, u"Available from Monday");
  EXPECT_EQ(lab.files[0].name, u"讲义第1讲.pdf");
  EXPECT_EQ(lab.files[0].author, u"王老师");
  EXPECT_TRUE(lab.canDownloadFiles);
  EXPECT_EQ(os.sections[0].modules[1].files.size(), 8);  // 8 files per module
  EXPECT_TRUE(os.truncated);
  const AssistantCatalogModule& hidden = os.sections[1].modules[0];
  EXPECT_FALSE(hidden.userVisible);
  EXPECT_TRUE(hidden.moduleRef.isEmpty());
  EXPECT_TRUE(hidden.files.isEmpty());
}

TEST_F(LernioCourseCatalogTest, CapsPerCourseAndPerSearch) {
  enrolDemo();
  const AssistantCourseCatalog catalog = search(at(Level::modules));
  const AssistantCatalogCourse& big = *courseOf(catalog, 202);
  EXPECT_EQ(big.moduleCount, 200);
  ASSERT_EQ(big.sections.size(), 10);
  qsizetype listed = 0;
  for (const AssistantCatalogSection& section : big.sections) listed += section.modules.size();
  EXPECT_EQ(listed, 32);
  EXPECT_TRUE(big.sections[9].modules.isEmpty());  // the module cap came first
  EXPECT_TRUE(big.truncated);
  EXPECT_TRUE(catalog.truncated);
  EXPECT_FALSE(catalog.complete);

  // 120 modules per search: five big courses list 32, 32, 32, 24 and then none.
  CampusJson five = CampusJson::array();
  for (int c = 0; c < 5; ++c) five.push_back(courseJson(300 + c, "Big " + std::to_string(c), "B" + std::to_string(c)));
  enrol(five);
  CampusJson big40 = CampusJson::array();
  for (int s = 0; s < 40; ++s) {
    CampusJson modules = CampusJson::array();
    for (int m = 0; m < 5; ++m) modules.push_back(moduleJson(5000 + s * 5 + m, "M" + std::to_string(s * 5 + m), "page"));
    big40.push_back(sectionJson(500 + s, s, modules));
  }
  for (int c = 0; c < 5; ++c) platform.setCourseContents(300 + c, big40);
  const AssistantCourseCatalog shared = search(at(Level::modules));
  QList<qsizetype> perCourse;
  for (const AssistantCatalogCourse& course : shared.courses) {
    qsizetype count = 0;
    for (const AssistantCatalogSection& section : course.sections) count += section.modules.size();
    perCourse.append(count);
  }
  EXPECT_EQ(perCourse, (QList<qsizetype>{32, 32, 32, 24, 0}));
}

TEST_F(LernioCourseCatalogTest, ShrinksToTheByteBudgetFromTheEnd) {
  signIn();
  CampusJson many = CampusJson::array();
  for (int c = 0; c < 24; ++c) many.push_back(courseJson(400 + c, "Course " + std::to_string(c), "C" + std::to_string(c)));
  enrol(many);
  // 32 modules with 8 dates each and long names: about 9 KB of JSON per course.
  CampusJson modules = CampusJson::array();
  for (int m = 0; m < 32; ++m) {
    CampusJson module = moduleJson(7000 + m, std::string(200, 'n'), "page");
    for (int d = 0; d < 8; ++d) module["dates"].push_back({{"label", std::string(100, 'l')}, {"timestamp", 1}, {"dataid", "x"}});
    modules.push_back(module);
  }
  for (int c = 0; c < 24; ++c) platform.setCourseContents(400 + c, CampusJson::array({sectionJson(900, 0, modules)}));
  const AssistantCourseCatalog catalog = search(at(Level::modules));
  const qint64 size = qint64(catalogCoursesJson(catalog.courses).dump().size());
  EXPECT_LE(size, kCatalogJsonBudget);
  ASSERT_LT(catalog.courses.size(), 24);
  ASSERT_FALSE(catalog.courses.isEmpty());
  // One more course would not have fitted; every dropped course counts as omitted.
  const qint64 perCourse = qint64(catalog.courses.back().toJson().dump().size());
  EXPECT_GT(size + perCourse + 1, kCatalogJsonBudget);
  EXPECT_EQ(catalog.omittedCourseCount, 24 - catalog.courses.size());
  EXPECT_EQ(catalog.courses.back().courseId, 400 + catalog.courses.size() - 1);
  EXPECT_TRUE(catalog.truncated);
  EXPECT_FALSE(catalog.complete);
}

TEST_F(LernioCourseCatalogTest, ManualCompletionListsOnlyManualModules) {
  enrolDemo();
  CatalogSearchRequest request = at(Level::modules, "列出 Studio 里我可见的手动完成活动");
  const AssistantCourseCatalog catalog = search(request);
  const AssistantCatalogCourse& studio = *courseOf(catalog, 203);
  ASSERT_EQ(studio.sections.size(), 1);
  EXPECT_EQ(studio.sections[0].sectionId, u"manual-completion");
  EXPECT_EQ(studio.sections[0].name, u"Manual completion");
  ASSERT_EQ(studio.sections[0].modules.size(), 2);
  EXPECT_EQ(studio.sections[0].modules[0].moduleId, u"manual-1");
  EXPECT_EQ(studio.sections[0].modules[1].moduleId, u"manual-2");
  EXPECT_TRUE(studio.sections[0].modules[0].moduleRef.isEmpty());
  EXPECT_EQ(studio.sections[0].modules[0].completionState, 1);
  EXPECT_TRUE(studio.sections[0].modules[0].completedAt.has_value());
}

TEST_F(LernioCourseCatalogTest, AFailingCourseIsCountedAndCachesExpire) {
  enrolDemo();
  // Less than the runner's first retry pause: the stalled course gets no second attempt.
  tools().lernioTools().setLoadLimit(std::chrono::milliseconds(300));
  platform.faults().add(QStringLiteral("core_course_get_contents"), CoursePlatformFault::hang());
  const AssistantCourseCatalog catalog = search(at(Level::aggregates));
  EXPECT_EQ(catalog.courses.size(), 2);
  EXPECT_EQ(catalog.failedCourseCount, 1);
  EXPECT_FALSE(catalog.complete);
  // The stalled load was aborted before its permit went back.
  EXPECT_EQ(tools().lernioTools().permits().holderCount(), 0);

  stats.clear();
  search(at(Level::aggregates));
  EXPECT_EQ(stats[0].contentNetworkLoads, 1);  // only the failed course loads again
  EXPECT_EQ(stats[0].contentCacheHits, 2);
  clock.advance(std::chrono::seconds(121));
  stats.clear();
  search(at(Level::aggregates));
  EXPECT_EQ(stats[0].contentNetworkLoads, 3);
  // A confirmed write raises the data revision: the caches start over.
  controller->noteConfirmedLernioWrite();
  stats.clear();
  search(at(Level::aggregates));
  EXPECT_EQ(stats[0].contentNetworkLoads, 3);
}

TEST_F(LernioCourseCatalogTest, RefusalsAndASessionChangeMidSearch) {
  try {
    search(at(Level::modules));
    ADD_FAILURE();
  } catch (const StateError& error) {
    EXPECT_EQ(error.text(), u"学校当前未开放 Lernio 课程目录能力。");
  }
  enrolDemo();
  platform.faults().add(QStringLiteral("core_course_get_contents"),
                        CoursePlatformFault::delayed(std::chrono::milliseconds(200)), 3);
  std::exception_ptr failure;
  bool done = false;
  auto running = [&]() -> QCoro::Task<void> {
    try {
      co_await searchLernioCourseCatalog(tools(), at(Level::modules), [this](const AssistantCatalogStats& s) { stats.push_back(s); });
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  }();
  ASSERT_TRUE(testing::waitUntil([&] { return platform.requestCount(QStringLiteral("core_course_get_contents")) >= 1; }));
  const qint64 epochBefore = tools().lernioTools().cacheEpoch();
  controller->moveGeneration();
  ASSERT_TRUE(testing::waitUntil([&] { return done; }));
  ASSERT_TRUE(failure);
  EXPECT_TRUE(isLoginStateError(failure));
  EXPECT_TRUE(stats.empty());
  // Nothing of the old session reached the caches.
  stats.clear();
  signIn();
  search(at(Level::aggregates));
  EXPECT_GT(tools().lernioTools().cacheEpoch(), epochBefore);
  EXPECT_EQ(stats[0].contentNetworkLoads, 3);
}

TEST_F(LernioCourseCatalogTest, RunnerArgumentsAndLevels) {
  enrolDemo();
  AssistantToolRunner runner(tools(), [] { return std::unique_ptr<QGeoPositionInfoSource>(); }, clock);
  const auto call = [&](Json arguments, const char* question) {
    AssistantToolCallInput input;
    input.call = AgentToolCall{QStringLiteral("c1"), QStringLiteral("search_lernio_course_catalog"), std::move(arguments)};
    input.contextProtocol = QStringLiteral("5");
    input.question = QString::fromUtf8(question);
    input.catalogStats = [this](const AssistantCatalogStats& s) { stats.push_back(s); };
    std::exception_ptr failure;
    std::optional<AssistantClientToolOutcome> outcome = runWithClock(runner.runClientToolCall(std::move(input)), failure);
    if (failure) std::rethrow_exception(failure);
    return *outcome;
  };
  for (Json bad : {Json::object(), Json{{"query", ""}}, Json{{"query", std::string(301, 'q')}}, Json{{"query", 3}},
                   Json{{"query", "os"}, {"include_details", "yes"}}, Json{{"query", "os"}, {"detail_level", "deep"}}}) {
    try {
      call(bad, "");
      ADD_FAILURE() << bad.dump();
    } catch (const AssistantServiceException& error) {
      EXPECT_EQ(error.text(), u"Kiwo课程目录工具参数无效。") << bad.dump();
    }
  }
  // A question that quotes a course and something in it lifts a summary to modules.
  stats.clear();
  const AssistantClientToolOutcome outcome =
      call(Json{{"query", "labs"}, {"detail_level", "summary"}, {"other", 1}}, "“Operating Systems” 的 “Lab 1” 是什么时候？");
  ASSERT_TRUE(outcome.context.lernioCourseCatalog);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].detailLevel, Level::modules);
  ASSERT_EQ(outcome.context.lernioCourseCatalog->courses.size(), 1);
  EXPECT_EQ(outcome.context.lernioCourseCatalog->courses[0].courseId, 201);
  // The named module's section comes first.
  EXPECT_EQ(outcome.context.lernioCourseCatalog->courses[0].sections[0].modules[0].name, u"Lab 1");
  stats.clear();
  call(Json{{"query", "courses"}, {"detail_level", "summary"}}, "“Operating Systems” and “Studio”");
  EXPECT_EQ(stats[0].detailLevel, Level::summary);
}

}  // namespace
}  // namespace zota
