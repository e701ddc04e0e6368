#include "app/assistant/agent/agent_turn_loop.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using S = AssistantContextSource;

AssistantContextSnapshot partOf(QList<S> sources, const char* version = "3") {
  AssistantContextSnapshot part;
  part.version = version;
  part.sources = std::move(sources);
  return part;
}

AssistantCatalogModule catalogModule(const char* name, const char* ref, const char* type = "page") {
  AssistantCatalogModule module;
  module.name = QString::fromUtf8(name);
  module.moduleRef = ref;
  module.moduleType = type;
  return module;
}

AssistantContextSnapshot catalogOf(QList<AssistantCatalogModule> modules) {
  AssistantContextSnapshot part = partOf({S::lernioCourseCatalog});
  AssistantCourseCatalog catalog;
  catalog.courses = {AssistantCatalogCourse{}};
  catalog.courses[0].sections = {AssistantCatalogSection{}};
  catalog.courses[0].sections[0].modules = std::move(modules);
  part.lernioCourseCatalog = catalog;
  return part;
}

TEST(AgentTurnLoopTest, MergingKeepsTheLaterSectionAndAppendsResultsByKey) {
  AssistantContextSnapshot first = partOf({S::schedule, S::mailToolResults}, "5");
  first.schedule = {AssistantSnapshotScheduleItem{"a", "旧", {}, {}, {}}};
  first.mailToolResults = {AssistantToolResult{}, AssistantToolResult{}};
  first.mailToolResults[0].resultKey = "m1";
  first.mailToolResults[1].resultKey = "m2";
  first.mailRadarAvailable = true;
  AssistantContextSnapshot second = partOf({S::mailToolResults, S::schedule, S::termCourses}, "x");
  second.schedule = {AssistantSnapshotScheduleItem{"b", "新", {}, {}, {}}};
  second.mailToolResults = {AssistantToolResult{}, AssistantToolResult{}};
  second.mailToolResults[0].resultKey = "m2";
  second.mailToolResults[1].resultKey = "m3";
  second.term = AssistantSnapshotTerm{"2026 春", {}};
  AssistantContextSnapshot ta = partOf({S::taCourses}, "2");
  ta.taCourses = {AssistantSnapshotFixedScheduleEntry{}};
  ta.taCourseCollectionRevision = 4;
  ta.fixedScheduleVersion = 2;
  ta.fixedScheduleCourses = {AssistantSnapshotFixedScheduleCourse{}};
  AssistantContextSnapshot termAgain = partOf({S::termCourses});  // no term: the pair goes together

  const AssistantContextSnapshot merged = mergeContextSnapshots({first, second, ta, termAgain});
  EXPECT_EQ(merged.sources, (QList<S>{S::schedule, S::mailToolResults, S::termCourses, S::taCourses}));
  EXPECT_EQ(merged.version, "5");
  EXPECT_FALSE(merged.mailRadarAvailable);
  ASSERT_EQ(merged.schedule.size(), 1);
  EXPECT_EQ(merged.schedule[0].courseId, "b");
  QStringList keys;
  for (const AssistantToolResult& result : merged.mailToolResults) keys.push_back(result.resultKey);
  EXPECT_EQ(keys, (QStringList{"m1", "m2", "m3"}));
  EXPECT_FALSE(merged.term);
  EXPECT_EQ(merged.taCourses.size(), 1);
  EXPECT_EQ(merged.taCourseCollectionRevision, 4);
  EXPECT_EQ(merged.fixedScheduleVersion, 2);
  EXPECT_EQ(merged.fixedScheduleCourses.size(), 1);

  EXPECT_EQ(mergeContextSnapshots({}).version, "3");  // never below 3
  EXPECT_EQ(mergeContextSnapshots({partOf({}, "2")}).version, "3");
}

TEST(AgentTurnLoopTest, WhichServerCodesFallBack) {
  const QList<S> screens{S::currentPage, S::mailSummaries};
  const QList<AssistantContextSnapshot> none;
  const QList<AssistantContextSnapshot> page{partOf({S::currentPage})};
  struct Row {
    const char* code;
    QList<S> available;
    QList<AssistantContextSnapshot> results;
    bool moduleExpected;
    bool fallsBack;
  } rows[] = {
      {"agent_step_limit", screens, none, false, true},
      {"agent_round_limit", screens, none, false, true},
      {"agent_state_too_large", {}, none, false, true},
      {"provider_invalid_output", screens, none, false, false},
      {"provider_invalid_output", screens, page, false, true},
      {"agent_token_budget_exceeded", screens, none, false, false},
      {"agent_token_budget_exceeded", screens, page, false, true},
      {"agent_required_context_missing", screens, page, false, true},  // mail summaries has a fallback tool
      {"agent_required_context_missing", {S::currentPage}, page, false, false},  // nothing left to read
      {"agent_required_context_missing", {S::courses}, {partOf({S::courses})}, false, true},
      {"agent_required_context_missing", {S::mailToolResults, S::currentPage}, none, false, false},  // no tool for mails
      {"agent_required_context_missing", {S::lernioCourseCatalog, S::deadlines}, none, false, true},
      {"agent_required_context_missing", {S::lernioCourseCatalog, S::lernioToolResults}, {catalogOf({})}, true, false},
      {"provider_timeout", screens, page, false, false},
      {"", screens, page, false, false},
  };
  for (const Row& row : rows) {
    const AgentFallbackFacts facts{row.available, row.results, row.moduleExpected, false};
    EXPECT_EQ(shouldFallBackOnAgentError(row.code, facts), row.fallsBack) << row.code;
  }
}

TEST(AgentTurnLoopTest, TheQuestionNamesOneModuleByQuotesOrByName) {
  const QList<AssistantContextSnapshot> results{
      catalogOf({catalogModule("实验报告 一", "m1:1:11:111:assign", "assign"), catalogModule("实验", "m1:1:12:112:page"),
                 catalogModule("期末复习", "m1:1:13:113:page"), catalogModule("无引用模块", "")})};
  struct Row {
    const char* question;
    std::optional<QString> ref;
  } rows[] = {
      {"帮我看看“实验”", QString("m1:1:12:112:page")},  // quoted: even a two-character name
      {"帮我看看\"实验\"的要求", QString("m1:1:12:112:page")},
      {"实验报告一 什么时候交", QString("m1:1:11:111:assign")},  // white space does not count
      {"实验是什么", std::nullopt},  // two characters without quotes are too short
      {"实验报告一和期末复习", std::nullopt},  // two modules
      {"无引用模块", std::nullopt},  // no reference
      {"随便问问", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(uniqueModuleRefOfQuestion(QString::fromUtf8(row.question), results), row.ref) << row.question;
}

TEST(AgentTurnLoopTest, TheFallbackCatalogQueryIsCutWithoutSplittingAPair) {
  EXPECT_EQ(fallbackCatalogQuery("  作业  "), "作业");
  const QString exact(300, u'课');
  EXPECT_EQ(fallbackCatalogQuery(exact + "  "), exact);
  EXPECT_EQ(fallbackCatalogQuery(exact + "多").size(), 300);
  const QString emoji = QString::fromUtf16(u"😀");
  const QString pairAtTheCut = QString(299, u'课') + emoji + "尾";
  EXPECT_EQ(fallbackCatalogQuery(pairAtTheCut), QString(299, u'课'));
}

}  // namespace
}  // namespace zota
