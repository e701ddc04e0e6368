// The local tools over a real school session on the fake course platform (real HTTPS on loopback): what
// the source rules see before and after sign-in, and the snapshot parts read from the session's data.
#include "app/assistant/agent/context/assistant_local_tools.h"
#include "app/assistant/agent/context/context_snapshot_builder.h"

#include "testing/school_session_fixture.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using S = AssistantContextSource;

class AssistantLocalToolsTest : public testing::SchoolSessionFixture {
 protected:
  void load(QCoro::Task<void> task) { testing::runTask(std::move(task)); }
};

TEST_F(AssistantLocalToolsTest, TheSourcesGrowWithTheSignedInSession) {
  AssistantScreenContextRegistry registry;
  AssistantLocalTools tools(controller.get(), &registry, nullptr, clock);
  EXPECT_FALSE(tools.sourceFacts().signedIn);
  EXPECT_EQ(availableContextSources(tools), (QList<S>{S::academicCalendar, S::taCourses, S::currentLocation}));

  signIn();
  load(controller->loadEnrolledCourses());
  load(controller->refreshTimeline());
  ASSERT_FALSE(controller->courses().isEmpty());
  ASSERT_FALSE(controller->timeline().isEmpty());
  const ContextSourceFacts facts = tools.sourceFacts();
  EXPECT_TRUE(facts.signedIn);
  EXPECT_TRUE(facts.enrolledCourses);
  EXPECT_TRUE(facts.timelineItems);
  EXPECT_TRUE(facts.catalogReadable);  // the demo site offers the course contents functions
  const QList<S> local = contextSourcesWithLocalData(tools);
  for (const S source : {S::courses, S::lernioCourseCatalog, S::lernioToolResults, S::lernioActivity, S::deadlines,
                         S::examTimetable, S::mailToolResults}) {
    EXPECT_TRUE(local.contains(source)) << assistantWireName(source).toStdString();
  }
  EXPECT_FALSE(local.contains(S::termCourses));  // no timetable loaded
  EXPECT_TRUE(availableContextSources(tools).contains(S::termCourses));  // a read on demand can load it

  const AssistantContextSnapshot snapshot =
      buildContextSnapshot(tools, {S::courses, S::deadlines, S::examTimetable}, "5", {});
  ASSERT_EQ(snapshot.courses.size(), controller->courses().size());
  EXPECT_EQ(snapshot.courses[0].courseId, controller->courses()[0].id);
  EXPECT_EQ(snapshot.examTimetable->availability, "unavailable");
  for (const AssistantSnapshotDeadline& deadline : snapshot.deadlines) EXPECT_GE(deadline.dueAt, clock.now() - std::chrono::hours(1));
  EXPECT_NO_THROW(snapshot.toJson());
}

}  // namespace
}  // namespace zota
