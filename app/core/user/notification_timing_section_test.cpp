// The reminder rows of "通知与同步" over the real reminder service and its settings state (an in-memory
// notification platform, real preferences): their texts, which rows show, the switch toasts (none once the
// page has gone), and the course lead picker with its custom sheet.
#include "app/core/user/notification_timing_section.h"

#include "app/core/user/user_tab_test_support.h"
#include "app/ui/kit/animated_height_box.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/text/app_locale.h"

#include <QLineEdit>

namespace zota {
namespace {

using namespace user_tab_testing;

TEST(ReminderRowTextsTest, LeadsPoliciesAndCustomMinutes) {
  EXPECT_EQ(formatLeadMinutes(45), QStringLiteral("45 分钟"));
  EXPECT_EQ(selectedCourseLeadOption(45), -1);
  EXPECT_EQ(selectedCourseLeadOption(30), 30);

  struct Entry {
    const char* text;
    std::optional<int> accepted;
  };
  const Entry entries[] = {{"4", std::nullopt}, {"121", std::nullopt}, {"120", 120}, {"5", 5},
                           {"7.6", 8},          {"7.5", 8},            {"", std::nullopt}, {".", std::nullopt}};
  for (const Entry& entry : entries) {
    EXPECT_EQ(acceptCustomMinutes(QString::fromUtf8(entry.text), 5, 120), entry.accepted) << entry.text;
  }

  QWidget chinese, english;
  setLocalAppText(&chinese, AppText(chineseAppLocale()));
  setLocalAppText(&english, AppText(AppLocale::fromTag(u"en")));
  DeadlineReminderPolicy fixed;
  fixed.mode = DeadlineReminderMode::fixed;
  fixed.leadMinutes = {1440, 90};
  EXPECT_EQ(describeDeadlinePolicy(&chinese, fixed), QStringLiteral("24 小时、1 小时 30 分钟"));
  EXPECT_EQ(describeDeadlinePolicy(&english, fixed), translateAppText(&english, QStringLiteral("24 小时")) +
                                                          QStringLiteral(", ") +
                                                          translateAppText(&english, QStringLiteral("1 小时 30 分钟")));
  EXPECT_FALSE(describeDeadlinePolicy(&english, fixed).contains(QStringLiteral("小时")));
  DeadlineReminderPolicy smart;
  smart.count = 2;
  EXPECT_EQ(describeDeadlinePolicy(&chinese, smart), QStringLiteral("智能提醒 · 2 次"));
  EXPECT_EQ(describeDeadlinePolicy(&english, smart), QStringLiteral("Smart · 2 reminders"));
  smart.count = 1;
  EXPECT_EQ(describeDeadlinePolicy(&english, smart), QStringLiteral("Smart · 1 reminder"));
  EXPECT_EQ(translateAppText(&english, QStringLiteral("1 次")), QStringLiteral("1 reminder"));
  EXPECT_EQ(translateAppText(&english, QStringLiteral("DDL 通知已开启，将智能安排 1 次提醒。")),
            QStringLiteral("Deadline notifications enabled with 1 smart reminder."));
}

class NotificationTimingSectionTest : public UserTabPageTest {
 protected:
  void SetUp() override {
    UserTabPageTest::SetUp();
    backing = std::make_unique<ReminderRowsBacking>(*preferences);
    platform = &backing->platform;
    reminderService = backing->service.get();
    reminders = backing->state.get();
  }
  void TearDown() override {
    UserTabPageTest::TearDown();
    backing.reset();
  }

  NotificationTimingSection* openReminderRows() {
    UserTabServices s = services();
    s.reminders = reminders;
    openPage(std::move(s));
    page->openSection(UserTabPage::Section::notificationsAndSync);
    settle();
    return find<NotificationTimingSection>(QStringLiteral("notification-content-settings"));
  }

  std::unique_ptr<ReminderRowsBacking> backing;
  testing::RecordingNotificationPlatform* platform = nullptr;
  LocalReminderService* reminderService = nullptr;
  ReminderSettingsState* reminders = nullptr;
};

TEST_F(NotificationTimingSectionTest, TheSwitchesShowTheirRowsAndToastTheOutcome) {
  DeadlineReminderPolicy fixed;
  fixed.mode = DeadlineReminderMode::fixed;
  fixed.leadMinutes = {90, 1440};
  runTask(reminders->saveDeadlineReminderPolicy(fixed));
  NotificationTimingSection* section = openReminderRows();
  ASSERT_TRUE(section);
  // Both stored on by default: all four rows, and under them where reminders come from.
  EXPECT_TRUE(section->courseLead()->isVisibleTo(window.get()));
  ASSERT_TRUE(section->desktopNote());
  EXPECT_TRUE(section->desktopNote()->isVisibleTo(window.get()));
  EXPECT_EQ(section->desktopNote()->text(), QStringLiteral("仅在本机运行 ZOTA.QX 时才会收到提醒。"));
  EXPECT_GE(section->desktopNote()->geometry().top(), section->rowsBox()->geometry().bottom());
  EXPECT_EQ(translateAppText(AppText(AppLocale::fromTag(u"en")), section->desktopNote()->text()),
            QStringLiteral("Reminders arrive only while ZOTA.QX is running on this computer."));
  EXPECT_EQ(section->deadlineLead()->options().value, QStringLiteral("24 小时、1 小时 30 分钟"));

  section->onDeadlineSwitchChanged(false);
  ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
  EXPECT_EQ(toastText(), QStringLiteral("DDL 通知已关闭，已排程的 DDL 通知已清除。"));
  EXPECT_FALSE(section->deadlineLead()->isVisibleTo(window.get()));
  EXPECT_FALSE(section->deadlineToggle()->options().switchValue.value_or(true));
  // The section's height follows the rows, over its animation where animations run.
  ASSERT_TRUE(waitUntil([&] {
    return !section->rowsBox()->isAnimating() && section->rowsBox()->height() == section->rowsBox()->targetHeight();
  }));
  EXPECT_EQ(section->rowsBox()->height(), section->deadlineToggle()->geometry().bottom() + 1);

  section->onDeadlineSwitchChanged(true);
  ASSERT_TRUE(waitUntil([&] { return toastText().startsWith(QStringLiteral("DDL 通知已开启")); }));
  EXPECT_EQ(toastText(), QStringLiteral("DDL 通知已开启，将智能安排 2 次提醒。"));
  EXPECT_TRUE(section->deadlineLead()->isVisibleTo(window.get()));

  runTask(reminders->saveCourseLeadMinutes(45));
  section->onCourseSwitchChanged(true);
  ASSERT_TRUE(waitUntil([&] { return toastText().startsWith(QStringLiteral("课表通知已开启")); }));
  EXPECT_EQ(toastText(), QStringLiteral("课表通知已开启，将在上课前 45 分钟提醒。"));
  EXPECT_EQ(section->courseLead()->options().value, QStringLiteral("45 分钟"));

  // The page goes while the change waits on the platform: the change completes, no toast.
  hideCurrentToast(window.get(), true);
  platform->listGate = std::make_shared<detail::AsyncLatch>();
  section->onCourseSwitchChanged(false);
  EXPECT_TRUE(reminders->courseBusy());
  window->hide();
  platform->listGate->open();
  ASSERT_TRUE(waitUntil([&] { return !reminders->courseBusy(); }));
  settle();
  EXPECT_FALSE(reminderService->settings().readCourseRemindersEnabled());
  EXPECT_EQ(toastText(), QString());
}

TEST_F(NotificationTimingSectionTest, TheLeadPickerOpensOnCustomAndTheSheetKeepsItsRange) {
  runTask(reminders->saveCourseLeadMinutes(45));
  NotificationTimingSection* section = openReminderRows();
  ASSERT_TRUE(section);
  section->chooseCourseNotificationTime();
  settle();
  auto* custom = find<ChoiceOptionTile>(QStringLiteral("notification-lead-option--1"));
  ASSERT_TRUE(custom);
  EXPECT_TRUE(custom->isSelected());
  EXPECT_FALSE(find<ChoiceOptionTile>(QStringLiteral("notification-lead-option-15"))->isSelected());
  emit custom->chosen(-1);
  ASSERT_TRUE(waitUntil([&] { return find<QLineEdit>(QStringLiteral("ios-live-activity-custom-time-input")) != nullptr; }));
  CustomMinutesDialog* sheet = find<CustomMinutesDialog>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->field()->text(), QStringLiteral("45"));

  sheet->field()->setText(QStringLiteral("121"));
  sheet->submitCustomMinutes();
  EXPECT_TRUE(sheet->errorText()->isVisibleTo(window.get()));
  EXPECT_EQ(sheet->errorText()->sourceText(), QStringLiteral("请输入 5–120 分钟"));
  EXPECT_EQ(reminders->courseLeadMinutes(), 45);

  sheet->field()->setText(QStringLiteral("7.6"));
  sheet->submitCustomMinutes();
  ASSERT_TRUE(waitUntil([&] { return reminders->courseLeadMinutes() == 8; }));
  EXPECT_EQ(reminderService->settings().readCourseLeadMinutes(), 8);
  settle();
  EXPECT_EQ(section->courseLead()->options().value, QStringLiteral("8 分钟"));

  // Dismissing the picker stores nothing.
  section->chooseCourseNotificationTime();
  settle();
  auto* option = find<ChoiceOptionTile>(QStringLiteral("notification-lead-option-8"));
  EXPECT_FALSE(option) << "8 is no preset";
  option = find<ChoiceOptionTile>(QStringLiteral("notification-lead-option--1"));
  ASSERT_TRUE(option);
  Route::of(option)->close();
  settle();
  EXPECT_FALSE(find<ChoiceOptionTile>(QStringLiteral("notification-lead-option--1")));
  EXPECT_TRUE(section->isVisibleTo(window.get()));
  EXPECT_EQ(reminderService->settings().readCourseLeadMinutes(), 8);
  EXPECT_FALSE(find<CustomMinutesDialog>());
}

}  // namespace
}  // namespace zota
