#include "app/schedule/reminders/reminder_settings_state.h"

#include <QPointer>

namespace zota {

namespace {

void runHook(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

ReminderSettingsState::ReminderSettingsState(LocalReminderService& service, SessionHooks hooks, QObject* parent)
    : QObject(parent), service_(service), hooks_(std::move(hooks)) {}

void ReminderSettingsState::dispose() { disposed_ = true; }

void ReminderSettingsState::notify() {
  if (!disposed_) emit changed();
}

void ReminderSettingsState::tellDeadlineSwitch() {
  if (hooks_.deadlineSwitch) hooks_.deadlineSwitch(deadlineEnabled_);
}

void ReminderSettingsState::loadDeadlineReminderSettings() {
  if (disposed_) return;
  const int generation = deadlineGeneration_;
  bool enabled = false;
  DeadlineReminderPolicy policy;
  bool readable = true;
  try {
    enabled = service_.settings().readDeadlineRemindersEnabled();
    policy = service_.settings().readDeadlineReminderPolicy();
  } catch (...) {
    readable = false;
  }
  if (generation != deadlineGeneration_) return;
  deadlineEnabled_ = readable && enabled;
  if (readable) deadlinePolicy_ = policy;
  deadlineLoading_ = false;
  tellDeadlineSwitch();
  notify();
}

void ReminderSettingsState::loadCourseReminderSettings() {
  if (disposed_) return;
  const int generation = courseGeneration_;
  bool enabled = false;
  int lead = kDefaultCourseLeadMinutes;
  bool readable = true;
  try {
    enabled = service_.settings().readCourseRemindersEnabled();
    lead = service_.settings().readCourseLeadMinutes();
  } catch (...) {
    readable = false;
  }
  if (generation != courseGeneration_) return;
  courseEnabled_ = readable && enabled;
  if (readable) courseLeadMinutes_ = lead;
  if (courseEnabled_) runHook(hooks_.rescheduleHeldCourses);
  courseLoading_ = false;
  notify();
}

// One kind's switch: its fields, texts and service calls.
struct ReminderSettingsState::SwitchKind {
  bool ReminderSettingsState::*enabled;
  bool ReminderSettingsState::*loading;
  bool ReminderSettingsState::*busy;
  int ReminderSettingsState::*generation;
  QString busyText, enableFailed, disableFailed;
  QCoro::Task<std::optional<QString>> (LocalReminderService::*enable)();
  QCoro::Task<void> (LocalReminderService::*disable)();
  std::function<void()> SessionHooks::*rebuild;
  bool tellsSession;
};

QCoro::Task<std::optional<QString>> ReminderSettingsState::setDeadlineRemindersEnabled(bool enabled) {
  return setEnabled(SwitchKind{&ReminderSettingsState::deadlineEnabled_, &ReminderSettingsState::deadlineLoading_,
                               &ReminderSettingsState::deadlineBusy_, &ReminderSettingsState::deadlineGeneration_,
                               QStringLiteral("DDL 提醒设置处理中，请稍后再试。"),
                               QStringLiteral("DDL 提醒开启失败，请稍后重试。"),
                               QStringLiteral("DDL 提醒关闭失败，请稍后重试。"),
                               &LocalReminderService::enableDeadlineReminders,
                               &LocalReminderService::disableDeadlineReminders, &SessionHooks::rebuildDeadlines, true},
                    enabled);
}

QCoro::Task<std::optional<QString>> ReminderSettingsState::setCourseRemindersEnabled(bool enabled) {
  return setEnabled(SwitchKind{&ReminderSettingsState::courseEnabled_, &ReminderSettingsState::courseLoading_,
                               &ReminderSettingsState::courseBusy_, &ReminderSettingsState::courseGeneration_,
                               QStringLiteral("课表通知设置处理中，请稍后再试。"),
                               QStringLiteral("课表通知开启失败，请稍后重试。"),
                               QStringLiteral("课表通知关闭失败，请稍后重试。"),
                               &LocalReminderService::enableCourseReminders,
                               &LocalReminderService::disableCourseReminders, &SessionHooks::rebuildCourses, false},
                    enabled);
}

QCoro::Task<std::optional<QString>> ReminderSettingsState::setEnabled(SwitchKind kind, bool enabled) {
  if (this->*kind.busy) co_return kind.busyText;
  QPointer<ReminderSettingsState> self(this);
  ++(this->*kind.generation);
  this->*kind.loading = false;
  this->*kind.busy = true;
  notify();
  const auto showSwitch = [this, &kind](bool on) {
    this->*kind.enabled = on;
    if (kind.tellsSession) tellDeadlineSwitch();
  };
  try {
    if (enabled) {
      QCoro::Task<std::optional<QString>> enabling = (service_.*kind.enable)();
      std::optional<QString> refused = co_await std::move(enabling);
      if (!self) co_return refused;
      if (refused) {
        showSwitch(false);
        this->*kind.busy = false;
        notify();
        co_return refused;
      }
      showSwitch(true);
      notify();
      if (!disposed_) runHook(hooks_.*kind.rebuild);
    } else {
      QCoro::Task<void> disabling = (service_.*kind.disable)();
      co_await std::move(disabling);
      if (!self) co_return std::nullopt;
      showSwitch(false);
    }
  } catch (...) {
    if (self) {
      this->*kind.busy = false;
      notify();
    }
    co_return enabled ? kind.enableFailed : kind.disableFailed;
  }
  this->*kind.busy = false;
  notify();
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ReminderSettingsState::saveDeadlineReminderPolicy(DeadlineReminderPolicy policy) {
  QPointer<ReminderSettingsState> self(this);
  ++deadlineGeneration_;
  deadlineLoading_ = false;
  try {
    QCoro::Task<DeadlineReminderPolicy> storing = service_.settings().storeDeadlineReminderPolicy(std::move(policy));
    DeadlineReminderPolicy stored = co_await std::move(storing);
    if (!self) co_return std::nullopt;
    deadlinePolicy_ = std::move(stored);
    notify();
  } catch (...) {
    co_return QStringLiteral("DDL 通知设置保存失败，请稍后重试。");
  }
  if (deadlineEnabled_ && !disposed_) runHook(hooks_.rebuildDeadlines);
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ReminderSettingsState::saveCourseLeadMinutes(int minutes) {
  QPointer<ReminderSettingsState> self(this);
  ++courseGeneration_;
  courseLoading_ = false;
  try {
    QCoro::Task<int> storing = service_.settings().storeCourseLeadMinutes(minutes);
    const int stored = co_await std::move(storing);
    if (!self) co_return std::nullopt;
    courseLeadMinutes_ = stored;
    notify();
  } catch (...) {
    co_return QStringLiteral("课表通知时间保存失败，请稍后重试。");
  }
  if (courseEnabled_ && !disposed_) runHook(hooks_.rebuildCourses);
  co_return std::nullopt;
}

}  // namespace zota

#include "moc_reminder_settings_state.cpp"
