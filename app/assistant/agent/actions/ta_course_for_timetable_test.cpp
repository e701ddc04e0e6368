// A TA slot for a timetable course the student never linked: the TA-course read of a turn over a real
// school session (the MIS timetable of the fake campus) names the timetable's courses by key, and the
// back end's add action for one of them is prepared into a linked TA entry.
#include "app/accounts/session/school_login_fixture.h"
#include "app/assistant/agent/actions/action_preparation.h"
#include "app/assistant/agent/actions/target_identities.h"
#include "app/assistant/agent/context/assistant_local_tools.h"
#include "app/assistant/agent/context/context_snapshot_builder.h"
#include "app/base/preferences_store.h"
#include "app/schedule/fixed_schedule_store.h"
#include "app/schedule/ta_course_sync_store.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

class TaCourseForTimetableTest : public testing::SchoolLoginFixture {
 protected:
  static QCoro::Task<bool> loadTimetableOf(SchoolSessionController& session) {
    co_await session.loadTimetable(true);
    co_return true;
  }
};

TEST_F(TaCourseForTimetableTest, AnAddForAnUnlinkedTimetableCourseIsPreparedIntoItsTaSlot) {
  signIn();
  std::exception_ptr failure;
  ASSERT_TRUE(runWithClock(loadTimetableOf(*controller), failure) && !failure);
  ASSERT_NE(controller->timetable(), nullptr);
  const TimetableSnapshot& timetable = *controller->timetable();
  ASSERT_FALSE(timetable.courses.isEmpty());

  QTemporaryDir folder;
  PreferencesStore storePreferences(folder.filePath(QStringLiteral("fixed.json")));
  FixedScheduleStore store(controller.get(), storePreferences);
  TaCourseCollection collection;
  collection.revision = 3;  // nothing linked yet
  store.applyFixedScheduleSnapshot(collection);

  AssistantScreenContextRegistry registry;
  AssistantLocalTools tools(controller.get(), &registry, &store, clock);
  tools.setFixedScheduleVersion2(true);
  const Json sent = buildContextSnapshot(tools, {AssistantContextSource::taCourses}, "5", {}).toJson();
  ASSERT_TRUE(sent.contains("fixed_schedule_courses"));
  ASSERT_EQ(sent["fixed_schedule_courses"].size(), size_t(timetable.courses.size()));
  EXPECT_TRUE(sent["ta_courses"].empty());

  // The back end can name only a course the snapshot listed; it takes the first one.
  const Json& offered = sent["fixed_schedule_courses"][0];
  AssistantAction add;
  add.type = AssistantActionType::addTaCourse;
  add.requiresConfirmation = true;
  add.sessionOwner = testing::kDemoUser;
  add.expiresAt = clock.now() + std::chrono::minutes(20);
  add.scheduleKind = QStringLiteral("ta");
  add.scheduleCourseKey = QString::fromStdString(offered["key"].get<std::string>());
  add.taTitle = QStringLiteral("Office hours");
  add.taWeekday = 3;
  add.taStartMinutes = 840;
  add.taEndMinutes = 930;
  add.taRepeatType = QStringLiteral("weekly");
  add.taExpectedCollectionRevision = sent["ta_course_collection_revision"].get<qint64>();
  add.targetIdentity = taCollectionReference(*add.taExpectedCollectionRevision);

  AssistantActionRunnerContext context;
  context.session = controller.get();
  context.fixedSchedule = &store;
  context.clock = &clock;
  std::exception_ptr refused;
  const std::optional<AssistantActionPreparation> prepared = runWithClock(prepareAction(context, add), refused);
  if (refused) {
    try {
      std::rethrow_exception(refused);
    } catch (const Error& error) {
      FAIL() << error.text().toStdString();
    }
  }
  ASSERT_TRUE(prepared && prepared->taIntent && prepared->taIntent->entry);
  const FixedScheduleEntry& entry = *prepared->taIntent->entry;
  EXPECT_EQ(entry.kind, FixedScheduleKind::ta);
  EXPECT_EQ(entry.courseKey, courseStableKey(timetable, timetable.courses[0]));
  EXPECT_EQ(entry.courseCode, timetable.courses[0].code);
  EXPECT_EQ(entry.title, timetable.courses[0].name);
  EXPECT_EQ(QString::fromStdString(offered["name"].get<std::string>()), timetable.courses[0].name.simplified().left(160));
  EXPECT_EQ(entry.semesterId, timetable.selectedSemesterId);
}

}  // namespace
}  // namespace zota
