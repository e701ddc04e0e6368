// What the controller hands to the reminder service: the assistant's reminder with the session checks
// around it, and the course rebuild with the signed-in account's own fixed entries.
#include "app/accounts/session/school_login_fixture.h"

#include <gtest/gtest.h>

namespace zota::testing {
namespace {

using namespace std::chrono_literals;

class SchoolSessionReminderHooksTest : public SchoolLoginFixture {
 protected:
  std::optional<QString> remind(QString title = QStringLiteral("考试")) {
    return runTask(controller->setAssistantReminder(QStringLiteral("带上学生证"), clock.now() + 1h, std::move(title)));
  }
};

TEST_F(SchoolSessionReminderHooksTest, AssistantReminderNeedsTheSessionAndReportsEveryFailure) {
  EXPECT_EQ(remind(), QStringLiteral("请先登录后再让Kiwo设置提醒。"));
  EXPECT_TRUE(assistantReminders.isEmpty()) << "nothing scheduled while signed out";

  signIn();
  EXPECT_EQ(remind(), std::nullopt);
  EXPECT_EQ(assistantReminders, QStringList({"考试:带上学生证"}));

  assistantReminderAnswer = QStringLiteral("提醒时间必须至少晚于现在 1 分钟。");
  EXPECT_EQ(remind(), assistantReminderAnswer) << "the service's reason is passed on";
  assistantReminderAnswer.reset();

  assistantReminderFails = true;
  EXPECT_EQ(remind(), QStringLiteral("提醒设置失败，请稍后重试。"));
  assistantReminderFails = false;

  // The session moved on while the reminder was scheduled: it is taken back, and the user hears why.
  duringAssistantReminder = [&] { controller->beginSignOut(); };
  EXPECT_EQ(remind(), QStringLiteral("登录状态已变化，请重新设置提醒。"));
  EXPECT_EQ(assistantReminders.size(), 3) << "the reminder of the ended session is cancelled";
}

TEST_F(SchoolSessionReminderHooksTest, CourseRebuildGetsOnlyTheSignedInAccountsEntries) {
  FixedScheduleEntry entry;
  entry.id = QStringLiteral("club");
  entry.title = QStringLiteral("社团");
  controller->rescheduleCourseReminders();
  EXPECT_EQ(courseReminderRuns, 1) << "without a timetable too: the rebuild clears the course range";
  EXPECT_FALSE(lastCourseReminderTimetable);

  signIn();
  const QString owner = *controller->currentAccount();
  controller->adoptFixedEntries({entry}, owner);
  EXPECT_EQ(courseReminderRuns, 2) << "adopting entries reschedules";
  ASSERT_EQ(lastCourseReminderEntries.size(), 1);
  EXPECT_EQ(lastCourseReminderEntries.front().id, QStringLiteral("club"));

  controller->adoptFixedEntries({entry, entry}, QStringLiteral("someone-else"));
  EXPECT_EQ(courseReminderRuns, 2) << "another account's entries are ignored";

  controller->beginSignOut();
  controller->rescheduleCourseReminders();
  EXPECT_TRUE(lastCourseReminderEntries.isEmpty()) << "no one signed in owns the entries";
}

}  // namespace
}  // namespace zota::testing
