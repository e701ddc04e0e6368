// The reminder rows of "通知与同步": the course and deadline switches, the course lead (only while course
// reminders are on) with its picker and custom sheet, and the deadline policy summary (only while deadline
// reminders are on). The rows follow the reminder settings state and re-render in place. A handler whose
// page has gone by the time its change completes shows nothing; the change itself still completes.
// UI thread only.
#pragma once

#include "app/schedule/reminders/deadline_reminder_policy.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace zota {

class AnimatedHeightBox;
class ReminderSettingsState;
class Route;
class SettingsEntry;
class ToneText;

// "45 分钟".
QString formatLeadMinutes(int minutes);
// "30 分钟", "2 小时", "1 小时 30 分钟".
QString formatLeadDuration(int minutes);
// Smart: "智能提醒 · n 次" translated; fixed: the leads in order, each translated, joined with ", " in
// English and "、" otherwise.
QString describeDeadlinePolicy(const QWidget* context, const DeadlineReminderPolicy& policy);

// The course lead picker's options, -1 standing for "自定义".
inline constexpr int kCourseLeadOptions[] = {5, 10, 15, 30, 60, 120, -1};
// The option shown selected for a lead: the lead itself when offered, else -1.
int selectedCourseLeadOption(int lead);
// The picker; its route closes with the chosen option (an int), or with nothing when dismissed.
Route* showCourseNotificationTimeModal(QWidget* context, int currentLead);

// The number a custom minutes field accepts: a decimal within [minimum, maximum], rounded to the nearest
// whole number (halves away from zero); none otherwise.
std::optional<int> acceptCustomMinutes(const QString& text, double minimum, double maximum);

struct CustomMinutesOptions {
  QString title;
  QString unit;
  QString initialText;
  double minimum = 0;
  double maximum = 0;
  QString rangeText;  // "5–120"
};

// Asks for a number of minutes; "保存" (or Enter) closes the route with the accepted number, else shows
// "请输入 <range> <unit>" and stays open.
class CustomMinutesDialog : public QWidget {
  Q_OBJECT

 public:
  explicit CustomMinutesDialog(CustomMinutesOptions options, QWidget* parent = nullptr);
  QLineEdit* field() const { return field_; }
  ToneText* errorText() const { return error_; }
  void submitCustomMinutes();

 private:
  CustomMinutesOptions options_;
  QLineEdit* field_;
  ToneText* error_;
};

class NotificationTimingSection : public QWidget {
  Q_OBJECT

 public:
  explicit NotificationTimingSection(ReminderSettingsState* state, QWidget* parent = nullptr);

  SettingsEntry* courseToggle() const { return courseToggle_; }
  SettingsEntry* courseLead() const { return courseLead_; }
  SettingsEntry* deadlineToggle() const { return deadlineToggle_; }
  SettingsEntry* deadlineLead() const { return deadlineLead_; }
  // The rows' box: a lead row shown or hidden moves the section's height over a short animation.
  AnimatedHeightBox* rowsBox() const { return rowsBox_; }
  // The line under the rows: reminders come from the app running on this desktop, nowhere else.
  ToneText* desktopNote() const { return desktopNote_; }

  void onCourseSwitchChanged(bool on);
  void onDeadlineSwitchChanged(bool on);
  void chooseCourseNotificationTime();
  void openDeadlineReminderSettings();

 private:
  void render();

  QPointer<ReminderSettingsState> state_;
  SettingsEntry* courseToggle_;
  SettingsEntry* courseLead_;
  SettingsEntry* deadlineToggle_;
  SettingsEntry* deadlineLead_;
  AnimatedHeightBox* rowsBox_;
  ToneText* desktopNote_;
};

}  // namespace zota
