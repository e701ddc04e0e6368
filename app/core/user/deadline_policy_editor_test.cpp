// The deadline policy editor's rules (leads at most three, the custom lead's range, the save checks) and the
// editor itself in the settings page's sheet, over the reminder rows' real state.
#include "app/core/user/deadline_policy_editor.h"

#include "app/core/user/notification_timing_section.h"
#include "app/core/user/user_tab_test_support.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/editor_sheet.h"
#include "app/ui/kit/zota_sheet_header.h"

#include <QLineEdit>
#include <QScrollArea>

namespace zota {
namespace {

using namespace user_tab_testing;

DeadlineReminderPolicy fixedPolicy(QList<int> leads) {
  DeadlineReminderPolicy policy;
  policy.mode = DeadlineReminderMode::fixed;
  policy.leadMinutes = std::move(leads);
  return policy;
}

TEST(DeadlinePolicyDraftTest, LeadsStayAtMostThreeAndCustomLeadsKeepTheirRange) {
  DeadlinePolicyDraft draft(fixedPolicy({1440, 480, 120}));
  draft.toggleLead(30);
  EXPECT_EQ(draft.error, QStringLiteral("每个 DDL 最多提醒 3 次"));
  EXPECT_EQ(draft.sortedLeads(), (QList<int>{1440, 480, 120}));
  draft.toggleLead(480);
  EXPECT_EQ(draft.error, std::nullopt);

  struct Custom {
    const char* hours;
    const char* minutes;
    std::optional<QString> error;
  };
  const QString range = QStringLiteral("请输入 30 分钟至 48 小时");
  const Custom entries[] = {{"0", "29", range}, {"48", "1", range}, {"49", "0", range},
                            {"", "30", range},  {"1", "60", range}, {"1", "0", std::nullopt},
                            {"1", "0", QStringLiteral("这个提醒时间已经添加")},
                            {"48", "0", QStringLiteral("每个 DDL 最多提醒 3 次")}};
  for (const Custom& entry : entries) {
    SCOPED_TRACE(std::string(entry.hours) + " h " + entry.minutes);
    draft.error.reset();
    draft.addCustomLead(QString::fromUtf8(entry.hours), QString::fromUtf8(entry.minutes));
    EXPECT_EQ(draft.error, entry.error);
  }
  EXPECT_EQ(draft.sortedLeads(), (QList<int>{1440, 120, 60}));
  EXPECT_TRUE(draft.customLeads().isEmpty()) << "60 minutes is a preset";
  draft.toggleLead(120);
  EXPECT_TRUE(draft.addCustomLead(QStringLiteral("48"), QStringLiteral("0")));
  EXPECT_EQ(draft.sortedLeads(), (QList<int>{2880, 1440, 60}));
  draft.toggleLead(60);
  EXPECT_TRUE(draft.addCustomLead(QStringLiteral("1"), QStringLiteral("30")));
  EXPECT_EQ(draft.customLeads(), (QList<int>{90}));
}

TEST(DeadlinePolicyDraftTest, SavingChecksTheQuietHoursAndTheFixedLeads) {
  DeadlinePolicyDraft fixed(fixedPolicy({30, 2880}));
  fixed.setQuietTime(true, 23 * 60);
  fixed.setQuietTime(false, 7 * 60);
  const std::optional<DeadlineReminderPolicy> saved = fixed.save();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->count, 2);
  EXPECT_EQ(saved->leadMinutes, (QList<int>{2880, 30}));
  EXPECT_EQ(saved->quietStartMinutes, 23 * 60);
  EXPECT_EQ(saved->quietEndMinutes, 7 * 60);

  fixed.setQuietTime(true, 8 * 60);
  fixed.setQuietTime(false, 8 * 60);
  EXPECT_FALSE(fixed.save());
  EXPECT_EQ(fixed.error, QStringLiteral("免打扰开始和结束时间不能相同"));
  fixed.setQuietTime(false, 9 * 60);
  fixed.toggleLead(30);
  fixed.toggleLead(2880);
  EXPECT_FALSE(fixed.save());
  EXPECT_EQ(fixed.error, QStringLiteral("请至少选择一个提醒时间"));
  // Smart mode needs no lead and keeps the policy's leads as they were.
  fixed.setMode(DeadlineReminderMode::smart);
  fixed.count = 2;
  const std::optional<DeadlineReminderPolicy> smart = fixed.save();
  ASSERT_TRUE(smart);
  EXPECT_EQ(smart->count, 2);
  EXPECT_EQ(smart->leadMinutes, (QList<int>{30, 2880}));
}

class DeadlinePolicyEditorTest : public UserTabPageTest {
 protected:
  void SetUp() override {
    UserTabPageTest::SetUp();
    backing = std::make_unique<ReminderRowsBacking>(*preferences);
  }
  void TearDown() override {
    UserTabPageTest::TearDown();
    backing.reset();
  }
  std::unique_ptr<ReminderRowsBacking> backing;
};

TEST_F(DeadlinePolicyEditorTest, TheRowOpensTheEditorAndASaveIsStored) {
  UserTabServices s = services();
  s.reminders = backing->state.get();
  openPage(std::move(s));
  page->openSection(UserTabPage::Section::notificationsAndSync);
  settle();
  auto* section = find<NotificationTimingSection>(QStringLiteral("notification-content-settings"));
  ASSERT_TRUE(section);
  section->openDeadlineReminderSettings();
  settle();
  auto* editor = find<DeadlinePolicyEditor>();
  ASSERT_TRUE(editor);
  EXPECT_TRUE(find<ChoiceOptionTile>(QStringLiteral("deadline-reminder-count-3")));
  // The dialog opens on the whole form, up to its height limit, not on a scrolled fragment of it.
  auto* dialog = find<QWidget>(QStringLiteral("zota-adaptive-modal-dialog"));
  ASSERT_TRUE(dialog);
  auto* sheet = editor->findChild<EditorSheet*>();
  ASSERT_TRUE(sheet);
  const int whole = sheet->header()->sizeHint().height() + sheet->scrollArea()->widget()->sizeHint().height();
  EXPECT_GT(whole, 420);
  EXPECT_GE(dialog->height(), std::min(680, whole));
  editor->draft().setMode(DeadlineReminderMode::fixed);
  editor->render();
  settle();
  ASSERT_TRUE(find<QWidget>(QStringLiteral("deadline-fixed-lead-1440")));
  editor->draft().toggleLead(480);
  editor->draft().setQuietTime(true, 23 * 60);
  editor->draft().setQuietTime(false, 7 * 60);
  editor->saveDeadlineReminderSettings();
  ASSERT_TRUE(waitUntil([&] { return backing->state->deadlinePolicy().mode == DeadlineReminderMode::fixed; }));
  const DeadlineReminderPolicy stored = backing->service->settings().readDeadlineReminderPolicy();
  EXPECT_EQ(stored.leadMinutes, (QList<int>{1440, 120}));
  EXPECT_EQ(stored.quietStartMinutes, 23 * 60);
  settle();
  EXPECT_EQ(section->deadlineLead()->options().value, QStringLiteral("24 小时、2 小时"));

  // A dismissed editor stores nothing.
  section->openDeadlineReminderSettings();
  settle();
  editor = find<DeadlinePolicyEditor>();
  ASSERT_TRUE(editor);
  editor->draft().toggleLead(1440);
  Route::of(editor)->close();
  settle();
  EXPECT_EQ(backing->service->settings().readDeadlineReminderPolicy().leadMinutes, (QList<int>{1440, 120}));
}

}  // namespace
}  // namespace zota
