#include "app/assistant/agent/context/context_snapshot_builder.h"

#include "app/base/errors.h"
#include "app/schedule/model/schedule_model_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using S = AssistantContextSource;
using schedule_test::at;

AssistantSnapshotMailSummary snapshotRow(qint64 uid) {
  AssistantSnapshotMailSummary row;
  row.uid = uid;
  row.folder = "inbox";
  row.mailboxUidValidity = 1;
  return row;
}

AssistantToolResult mailResult(const char* key) {
  AssistantToolResult result;
  result.resultKey = key;
  result.kind = "mail_search";
  return result;
}

// Writes the snapshot for every protocol version: building never produces what the writer cannot take.
void expectWritable(AssistantContextSnapshot snapshot) {
  for (const char* version : {"2", "3", "4", "5"}) {
    snapshot.version = version;
    const Json json = snapshot.toJson();
    EXPECT_EQ(json["version"], version);
    EXPECT_EQ(json.contains("mail_radar_available"), std::string(version) == "5");
  }
}

TEST(ContextSnapshotBuilderTest, PartsOnlyForTheSourcesOfTheSet) {
  AssistantLocalData data;
  data.now = at("2026-03-02T00:00:00Z");
  ScreenContextSnapshot screens;
  screens.page = AssistantPageContext{"mail", "x", {}, {}, {}};
  screens.items = {snapshotRow(1)};
  AssistantSnapshotInputs inputs;
  inputs.mailResults = {mailResult("a"), mailResult("b")};
  inputs.catalog = AssistantCourseCatalog{};
  inputs.location = AssistantLocationFix{31, 121, 5, data.now};

  const AssistantContextSnapshot mailOnly = buildContextSnapshot(data, screens, {S::mailToolResults}, "5", inputs);
  EXPECT_EQ(mailOnly.sources, QList<S>{S::mailToolResults});
  ASSERT_EQ(mailOnly.mailToolResults.size(), 2);
  EXPECT_TRUE(mailOnly.mailRadarAvailable);
  AssistantContextSnapshot empty;
  empty.version = "5";
  empty.sources = {S::mailToolResults};
  empty.mailRadarAvailable = true;
  empty.mailToolResults = inputs.mailResults;
  EXPECT_EQ(mailOnly, empty);  // nothing else filled, the catalog and location given included
  expectWritable(mailOnly);

  const AssistantContextSnapshot screenParts =
      buildContextSnapshot(data, screens, {S::currentPage, S::mailSummaries, S::currentLocation, S::examTimetable}, "3", inputs);
  EXPECT_EQ(screenParts.currentPage->pageType, "mail");
  EXPECT_EQ(screenParts.mailSummaries.size(), 1);
  EXPECT_EQ(screenParts.currentLocation, inputs.location);
  EXPECT_EQ(screenParts.examTimetable->availability, "unavailable");
  EXPECT_FALSE(screenParts.lernioCourseCatalog);
  inputs.mailSummaries = QList<AssistantSnapshotMailSummary>{snapshotRow(7), snapshotRow(8)};
  EXPECT_EQ(buildContextSnapshot(data, screens, {S::mailSummaries}, "3", inputs).mailSummaries.size(), 2);
  expectWritable(screenParts);
}

TEST(ContextSnapshotBuilderTest, TaCoursesWithoutVersionTwoAndTheActiveWeekRefusal) {
  AssistantLocalData data;
  data.now = at("2026-03-01T16:00:00Z");  // Monday 00:00 campus
  data.fixedEntries = {schedule_test::plainEntry("e1", 1, 600, 660)};
  data.fixedRevision = 5;
  const AssistantContextSnapshot ta = buildContextSnapshot(data, {}, {S::taCourses, S::schedule}, "4", {});
  EXPECT_EQ(ta.taCourses.size(), 1);
  EXPECT_EQ(ta.taCourseCollectionRevision, 5);
  EXPECT_EQ(ta.fixedScheduleVersion, 0);
  EXPECT_TRUE(ta.fixedScheduleCourses.isEmpty());
  expectWritable(ta);

  data.fixedEntries[0].activeWeekStarts = QList<QDate>{QDate(2026, 3, 2)};
  EXPECT_THROW(buildContextSnapshot(data, {}, {S::taCourses}, "4", {}), StateError);
  const AssistantContextSnapshot wide = buildContextSnapshot(data, {}, {S::taCourses, S::schedule}, "4", {});
  EXPECT_EQ(wide.sources, QList<S>{S::schedule});
  EXPECT_TRUE(wide.taCourses.isEmpty());
  EXPECT_FALSE(wide.taCourseCollectionRevision);
  ASSERT_EQ(wide.schedule.size(), 1);
  EXPECT_EQ(wide.schedule[0].courseId, "schedule:e1");
  expectWritable(wide);
}

TEST(ContextSnapshotBuilderTest, VersionTwoSendsTheTimetablesCoursesAsFixedScheduleCourses) {
  TimetableSnapshot timetable;
  timetable.selectedSemesterId = "2025-2026-2";
  for (int i = 0; i < 85; ++i)
    timetable.courses.push_back(schedule_test::course(QString("COMP%1").arg(3000 + i), QString("课程  %1").arg(i), {}, "L01"));
  AssistantLocalData data;
  data.now = at("2026-03-01T16:00:00Z");
  data.timetable = &timetable;
  // No entry links any course yet: every course is still offered by its key.
  data.fixedEntries = {schedule_test::plainEntry("e1", 1, 600, 660)};
  data.fixedRevision = 7;
  data.fixedScheduleVersion2 = true;
  const AssistantContextSnapshot snapshot = buildContextSnapshot(data, {}, {S::taCourses}, "5", {});
  EXPECT_EQ(snapshot.fixedScheduleVersion, 2);
  EXPECT_EQ(snapshot.taCourses.size(), 1);
  ASSERT_EQ(snapshot.fixedScheduleCourses.size(), 80);
  const Json json = snapshot.toJson();
  ASSERT_EQ(json["fixed_schedule_courses"].size(), 80u);
  const Json first = json["fixed_schedule_courses"][0];
  EXPECT_EQ(first["key"], courseStableKey(timetable, timetable.courses[0]).toStdString());
  EXPECT_EQ(first["name"], "课程 0");
  EXPECT_EQ(first["code"], "COMP3000");
  EXPECT_EQ(first["semester_id"], "2025-2026-2");
  EXPECT_EQ(json["fixed_schedule_courses"][79]["code"], "COMP3079");

  // Without the TA source nothing of the fixed schedule goes out, nor without a timetable or outside version 2;
  // active weeks drop both lists.
  EXPECT_TRUE(buildContextSnapshot(data, {}, {S::schedule}, "5", {}).fixedScheduleCourses.isEmpty());
  AssistantLocalData bare = data;
  bare.timetable = nullptr;
  EXPECT_TRUE(buildContextSnapshot(bare, {}, {S::taCourses}, "5", {}).fixedScheduleCourses.isEmpty());
  bare = data;
  bare.fixedScheduleVersion2 = false;
  EXPECT_FALSE(buildContextSnapshot(bare, {}, {S::taCourses}, "5", {}).toJson().contains("fixed_schedule_courses"));
  data.fixedEntries[0].activeWeekStarts = QList<QDate>{QDate(2026, 3, 2)};
  const AssistantContextSnapshot wide = buildContextSnapshot(data, {}, {S::taCourses, S::schedule}, "5", {});
  EXPECT_TRUE(wide.fixedScheduleCourses.isEmpty());
  EXPECT_FALSE(wide.toJson().contains("fixed_schedule_courses"));
}

TEST(ContextSnapshotBuilderTest, ScreensThroughTheRegistry) {
  AssistantScreenContextRegistry registry;
  FakeClock clock(at("2026-03-02T00:00:00Z"));
  AssistantLocalTools tools(nullptr, &registry, nullptr, clock);
  const auto mail = [](qint64 uid) {
    return ScreenContextProvider{.selectedMail = [uid] {
      AssistantSnapshotSelectedMail selected;
      selected.uid = uid;
      return std::optional(selected);
    }};
  };
  auto first = registry.registerScreenContext(mail(1));
  auto rows = registry.registerScreenContext({.items = [] {
    QList<AssistantSnapshotMailSummary> items;
    for (qint64 uid = 1; uid <= 30; ++uid) items.push_back(snapshotRow(uid));
    return items;
  }});
  auto second = registry.registerScreenContext(mail(2));
  auto throwing = registry.registerScreenContext(
      {.page = []() -> std::optional<AssistantPageContext> { throw std::runtime_error("gone"); }});

  const AssistantContextSnapshot snapshot =
      buildContextSnapshot(tools, {S::selectedMail, S::mailSummaries, S::currentPage}, "5", {});
  ASSERT_TRUE(snapshot.selectedMail);
  EXPECT_EQ(snapshot.selectedMail->uid, 2);
  EXPECT_EQ(snapshot.mailSummaries.size(), 24);
  EXPECT_FALSE(snapshot.currentPage);
  EXPECT_EQ(snapshot.term, std::nullopt);

  const ContextSourceFacts facts = tools.sourceFacts();
  EXPECT_FALSE(facts.signedIn);
  EXPECT_TRUE(facts.mailRows && facts.mailProviders && facts.selectedMail);
  EXPECT_FALSE(facts.currentPage);
  EXPECT_EQ(contextSourcesWithLocalData(tools),
            (QList<S>{S::academicCalendar, S::mailSummaries, S::selectedMail, S::taCourses}));
  EXPECT_EQ(utf8ByteLength(Json("é")), 4);  // the quotes and two bytes
}

}  // namespace
}  // namespace zota
