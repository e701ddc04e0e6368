#include "app/assistant/service/assistant_write_summary.h"

#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(AssistantWriteSummaryTest, ATitleThatSaysTheOppositeOfTheCompletionStateContradictsIt) {
  struct Row {
    const char* title;
    bool completed;
    bool contradicts;
  };
  const Row rows[] = {
      {"标记为完成", true, false},  {"标记为完成", false, true},      {"标记为未完成", false, false},
      {"标记为未完成", true, true}, {"取消完成标记", true, true},      {"Mark as done", false, true},
      {"Mark as not done", true, true}, {"Mark as not done", false, false}, {"更新阅读材料", false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(completionTitleContradicts(QString::fromUtf8(row.title), row.completed), row.contradicts)
        << row.title << " " << row.completed;
  }
}

TEST(AssistantWriteSummaryTest, AReminderTitlesTimeIsReadInCampusTimeWithItsBound) {
  const Instant at = campusInstantOf(QDate(2026, 3, 2), std::chrono::hours(13) + std::chrono::minutes(50));
  struct Row {
    const char* title;
    bool contradicts;
  };
  const Row rows[] = {
      {"十分钟后提醒", false},  {"13:50 提醒我", false}, {"13：50 提醒我", false}, {"14:00 提醒我", true},
      {"14:00 前提醒我", false}, {"13:00 前提醒我", true}, {"after 13:30", false},  {"Remind me after 14:00", true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(reminderTitleContradicts(QString::fromUtf8(row.title), at), row.contradicts) << row.title;
  EXPECT_EQ(campusMinuteText(at), QStringLiteral("2026-03-02 13:50"));
}

TEST(AssistantWriteSummaryTest, AChoiceTitlesTimeMustBeAChosenOptionsTime) {
  EXPECT_FALSE(titleTimesContradict(QStringLiteral("选择周五 16:00"), {QStringLiteral("Friday 16:00")}));
  EXPECT_TRUE(titleTimesContradict(QStringLiteral("选择周四 10:00"), {QStringLiteral("Friday 16:00")}));
  EXPECT_FALSE(titleTimesContradict(QStringLiteral("提交投票"), {QStringLiteral("Friday 16:00")}));
}

TEST(AssistantWriteSummaryTest, TheSummaryNamesWhatThePayloadWrites) {
  AssistantAction completion;
  completion.type = AssistantActionType::setLernioCompletion;
  completion.targetId = QStringLiteral("m1:102:362:42:page");
  completion.lernioCompleted = false;
  const std::optional<AssistantWriteSummary> summary = writeSummaryOf(completion);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->lead, QStringLiteral("将标记为未完成"));
  EXPECT_EQ(summary->detail, QStringLiteral("page #362"));
  AssistantAction page;
  page.type = AssistantActionType::openCampusPage;
  EXPECT_FALSE(writeSummaryOf(page));
  EXPECT_FALSE(writesOnPress(AssistantActionType::openCampusPage));
  EXPECT_TRUE(writesOnPress(AssistantActionType::scheduleNotification));
}

}  // namespace
}  // namespace zota
