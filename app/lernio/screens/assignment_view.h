// The assignment view of the activity detail page: the details section (facts, four dates, the pending
// deadline reminders, the description with its attachments) and the submission section (status, grading,
// feedback, the online text the site holds, notes, the submission controls), side by side from 880 px
// of the view's own width and stacked below that. The reminder row follows the controller's
// notifications. UI thread only.
#pragma once

#include "app/base/iso_time.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/activities/activity_detail.h"
#include "app/schedule/reminders/deadline_reminder_policy.h"
#include "app/ui/text/app_text.h"

#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;

namespace zota {

inline constexpr int kAssignmentSplitWidth = 880;

// The shown word of the site's submission status and grading status; an unknown word as given, trimmed.
QString submissionStatusText(const QString& status);
QString gradingStatusText(const QString& status);
// "未限制" below 1 byte; else B, KB, MB or GB with one decimal below 10 after a division.
QString formatSubmissionFileSize(qint64 bytes);

// The value of the "DDL 提醒" row: "已关闭" when switched off, else the send times of this item's
// reminders joined by ", " (English) or "、", or "暂无待发送提醒"; the Chinese words translated.
QString deadlineReminderRowText(bool enabled, const DeadlineReminderPolicy& policy, const LernioActivityItem& item,
                                Instant now, const QTimeZone& zone, const AppText& text);

class AccountHabitAccess;
class PreferencesStore;
class ReminderSettingsState;
class TimelineDetailPageState;

// The stored policy read afresh on each call; the default policy without preferences or when the stored
// one is unreadable.
std::function<DeadlineReminderPolicy()> storedDeadlineReminderPolicy(PreferencesStore* preferences,
                                                                     AccountHabitAccess* habits);

struct AssignmentViewInputs {
  LernioActivityDetail detail;
  QPointer<SchoolSessionController> controller;
  // The deadline reminder policy in force; none: the default policy.
  std::function<DeadlineReminderPolicy()> reminderPolicy;
  // The settings rows' reminder state: when given, its switch and policy are the row's, and the row follows
  // each of its changes (the controller and reminderPolicy are then not read for it).
  QPointer<ReminderSettingsState> reminders;
  // Opens an attachment's address (the opener shows it as a file page titled with the name).
  std::function<void(QString url, QString title)> onOpenAttachment;
  // Opens a link of the description.
  std::function<void(QString url)> onOpenLink;
  std::function<Instant()> now;  // none: the system clock
  // The page's state: its submission controls act through it; none shows only the closed-panel text.
  QPointer<TimelineDetailPageState> submission;
  QTimeZone zone = campusTimeZone();
};

class AssignmentView : public QWidget {
  Q_OBJECT

 public:
  explicit AssignmentView(AssignmentViewInputs inputs, QWidget* parent = nullptr);

  bool isSplit() const { return split_; }
  QWidget* detailsSection() const { return details_; }
  QWidget* submissionSection() const { return submission_; }
  QLabel* reminderRow() const { return reminderRow_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(int width);
  void refreshReminderRow();
  QWidget* buildDetails();
  QWidget* buildSubmission();

  AssignmentViewInputs inputs_;
  QBoxLayout* row_;
  QWidget* details_;
  QWidget* submission_;
  QLabel* reminderRow_ = nullptr;
  bool split_ = false;
};

}  // namespace zota
