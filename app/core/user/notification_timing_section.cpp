#include "app/core/user/notification_timing_section.h"

#include "app/core/user/deadline_policy_editor.h"
#include "app/core/user/settings_choice_picker.h"
#include "app/core/user/settings_entry.h"
#include "app/schedule/reminders/reminder_settings_state.h"
#include "app/ui/kit/animated_height_box.h"
#include "app/ui/kit/editor_sheet.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast.h"
#include "app/ui/notices/toast_messenger.h"
#include "app/ui/text/app_text.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QCryptographicHash>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cmath>

namespace zota {

QString formatLeadMinutes(int minutes) { return QString::number(minutes) + QStringLiteral(" 分钟"); }

QString formatLeadDuration(int minutes) {
  if (minutes < 60) return formatLeadMinutes(minutes);
  const int hours = minutes / 60;
  const int rest = minutes % 60;
  if (rest == 0) return QString::number(hours) + QStringLiteral(" 小时");
  return QString::number(hours) + QStringLiteral(" 小时 ") + formatLeadMinutes(rest);
}

QString describeDeadlinePolicy(const QWidget* context, const DeadlineReminderPolicy& policy) {
  if (policy.mode == DeadlineReminderMode::smart) {
    return translateAppText(context, QStringLiteral("智能提醒 · ") + QString::number(policy.count) + QStringLiteral(" 次"));
  }
  QStringList parts;
  for (const int lead : policy.leadMinutes) parts.append(translateAppText(context, formatLeadDuration(lead)));
  return parts.join(isEnglishLocale(appTextOf(context)) ? QStringLiteral(", ") : QStringLiteral("、"));
}

int selectedCourseLeadOption(int lead) {
  for (const int option : kCourseLeadOptions) {
    if (option == lead) return option;
  }
  return -1;
}

Route* showCourseNotificationTimeModal(QWidget* context, int currentLead) {
  SettingsChoicePicker picker;
  picker.title = QStringLiteral("课表通知时间");
  // Any stable text of the title serves as its part of the key.
  const QByteArray hash = QCryptographicHash::hash(picker.title.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
  picker.frameKey = QStringLiteral("notification-") + QString::fromLatin1(hash) + QStringLiteral("-modal");
  picker.keyPrefix = QStringLiteral("notification-lead-option-");
  for (const int option : kCourseLeadOptions)
    picker.choices.append({option, option == -1 ? QStringLiteral("自定义") : formatLeadMinutes(option)});
  picker.selected = selectedCourseLeadOption(currentLead);
  picker.maxHeight = 440;
  return showSettingsChoicePicker(context, picker);
}

std::optional<int> acceptCustomMinutes(const QString& text, double minimum, double maximum) {
  bool parsed = false;
  const double value = text.trimmed().toDouble(&parsed);
  if (!parsed || !std::isfinite(value) || value < minimum || value > maximum) return std::nullopt;
  return int(std::lround(value));
}

CustomMinutesDialog::CustomMinutesDialog(CustomMinutesOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  field_ = new QLineEdit(options_.initialText);
  field_->setObjectName(QStringLiteral("ios-live-activity-custom-time-input"));
  field_->setPlaceholderText(options_.rangeText + QLatin1Char(' ') + translateAppText(this, options_.unit));
  // Digits, and one decimal point: a decimal entry is rounded, not refused.
  field_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]*\\.?[0-9]*$")), field_));
  field_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  connect(field_, &QLineEdit::returnPressed, this, &CustomMinutesDialog::submitCustomMinutes);
  row->addWidget(field_, 1);
  row->addWidget(new ToneText(options_.unit, 16, 400, tone::of(&AppThemeTokens::textSecondary)));
  column->addLayout(row);
  error_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::dangerForeground));
  error_->setObjectName(QStringLiteral("custom-minutes-error"));
  error_->setWordWrap(true);
  error_->setVisible(false);
  column->addWidget(error_);
  auto* save = new PrimaryActionButton(QStringLiteral("保存"), [this] { submitCustomMinutes(); }, 16);
  save->setObjectName(QStringLiteral("ios-live-activity-custom-time-save"));
  // The sheet form would rise with an on-screen keyboard; the desktop has none to follow.
  auto* sheet = new EditorSheet({.title = options_.title, .action = save, .body = body, .showClose = true,
                                 .avoidKeyboard = true},
                                this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sheet);
}

void CustomMinutesDialog::submitCustomMinutes() {
  const std::optional<int> accepted = acceptCustomMinutes(field_->text(), options_.minimum, options_.maximum);
  if (!accepted) {
    error_->setSourceText(QStringLiteral("请输入 ") + options_.rangeText + QLatin1Char(' ') + options_.unit);
    error_->setVisible(true);
    return;
  }
  if (Route* route = Route::of(this)) route->close(*accepted);
}

namespace {

void showFor4Seconds(QWidget* page, const QString& text) {
  ToastMessenger messenger(page);
  messenger.hideCurrentToast();
  messenger.showText(text, std::chrono::seconds(4));
}

QCoro::Task<void> runCourseSwitch(QPointer<NotificationTimingSection> page, QPointer<ReminderSettingsState> state,
                                  bool on) {
  if (!state) co_return;
  QCoro::Task<std::optional<QString>> changing = state->setCourseRemindersEnabled(on);
  const std::optional<QString> message = co_await std::move(changing);
  if (!page || !page->isVisible() || !state) co_return;
  const QString text = message ? *message
                       : on    ? QStringLiteral("课表通知已开启，将在上课前 ") + formatLeadMinutes(state->courseLeadMinutes()) +
                                  QStringLiteral("提醒。")
                               : QStringLiteral("课表通知已关闭，已排程的课程通知已清除。");
  showFor4Seconds(page, text);
}

QCoro::Task<void> runDeadlineSwitch(QPointer<NotificationTimingSection> page, QPointer<ReminderSettingsState> state,
                                    bool on) {
  if (!state) co_return;
  QCoro::Task<std::optional<QString>> changing = state->setDeadlineRemindersEnabled(on);
  const std::optional<QString> message = co_await std::move(changing);
  if (!page || !page->isVisible() || !state) co_return;
  // The same wording in fixed mode, with the number of its leads.
  const int count = int(reminderLeadMinutes(state->deadlinePolicy()).size());
  const QString text = message ? *message
                       : on    ? QStringLiteral("DDL 通知已开启，将智能安排 ") + QString::number(count) +
                                  QStringLiteral(" 次提醒。")
                               : QStringLiteral("DDL 通知已关闭，已排程的 DDL 通知已清除。");
  showFor4Seconds(page, text);
}

QCoro::Task<void> runCourseLeadChoice(QPointer<NotificationTimingSection> page, QPointer<ReminderSettingsState> state) {
  if (!page || !state) co_return;
  const int current = state->courseLeadMinutes();
  Route* picker = showCourseNotificationTimeModal(page, current);
  QCoro::Task<QVariant> picking = picker->result();
  const QVariant picked = co_await std::move(picking);
  if (!picked.isValid()) co_return;
  int minutes = picked.toInt();
  if (minutes == -1) {
    if (!page) co_return;
    const QString title = QStringLiteral("自定义课表通知时间");
    ZotaTitledSheetOptions options;
    options.frameKey = QStringLiteral("course-reminder-custom-time-modal");
    options.maxWidth = 420;
    options.maxHeight = 300;
    CustomMinutesOptions custom{title, QStringLiteral("分钟"), QString::number(current), 5, 120, QStringLiteral("5–120")};
    Route* sheet = showZotaTitledSheet(
        [custom](QWidget*, ZotaAdaptiveModalPresentation) -> QWidget* { return new CustomMinutesDialog(custom); }, page,
        translateAppText(page, title), options);
    QCoro::Task<QVariant> asking = sheet->result();
    const QVariant entered = co_await std::move(asking);
    if (!entered.isValid() || !page) co_return;
    minutes = entered.toInt();
  }
  if (!state) co_return;
  QCoro::Task<std::optional<QString>> saving = state->saveCourseLeadMinutes(minutes);
  const std::optional<QString> message = co_await std::move(saving);
  if (message && page && page->isVisible()) showToast(page, *message, ZotaToastKind::warning);
}

QCoro::Task<void> runDeadlinePolicyEdit(QPointer<NotificationTimingSection> page, QPointer<ReminderSettingsState> state) {
  if (!page || !state) co_return;
  Route* editor = showDeadlinePolicyEditor(page, state->deadlinePolicy());
  QCoro::Task<QVariant> editing = editor->result();
  const QVariant edited = co_await std::move(editing);
  if (!edited.canConvert<DeadlineReminderPolicy>() || !state) co_return;
  QCoro::Task<std::optional<QString>> saving = state->saveDeadlineReminderPolicy(edited.value<DeadlineReminderPolicy>());
  const std::optional<QString> message = co_await std::move(saving);
  if (message && page && page->isVisible()) showToast(page, *message, ZotaToastKind::warning);
}

}  // namespace

NotificationTimingSection::NotificationTimingSection(ReminderSettingsState* state, QWidget* parent)
    : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("notification-content-settings"));
  auto* rows = new QWidget;
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  courseToggle_ = new SettingsEntry({}, rows);
  courseLead_ = new SettingsEntry({}, rows);
  deadlineToggle_ = new SettingsEntry({}, rows);
  deadlineLead_ = new SettingsEntry({}, rows);
  for (SettingsEntry* entry : {courseToggle_, courseLead_, deadlineToggle_, deadlineLead_}) column->addWidget(entry);
  rowsBox_ = new AnimatedHeightBox(rows);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(rowsBox_, 0, Qt::AlignTop);
  // The desktop has no notification service of its own: nothing arrives while the app is closed.
  desktopNote_ = new ToneText(QStringLiteral("仅在本机运行 ZOTA.QX 时才会收到提醒。"), 13, 400,
                              tone::of(&AppThemeTokens::textSecondary), this);
  desktopNote_->setObjectName(QStringLiteral("reminder-desktop-note"));
  desktopNote_->setWordWrap(true);
  desktopNote_->setContentsMargins(16, 4, 16, 10);
  outer->addWidget(desktopNote_, 0, Qt::AlignTop);
  if (state) connect(state, &ReminderSettingsState::changed, this, &NotificationTimingSection::render);
  render();
}

void NotificationTimingSection::onCourseSwitchChanged(bool on) { runCourseSwitch(this, state_, on); }

void NotificationTimingSection::onDeadlineSwitchChanged(bool on) { runDeadlineSwitch(this, state_, on); }

void NotificationTimingSection::chooseCourseNotificationTime() { runCourseLeadChoice(this, state_); }

void NotificationTimingSection::openDeadlineReminderSettings() { runDeadlinePolicyEdit(this, state_); }

void NotificationTimingSection::render() {
  const ReminderSettingsState* state = state_;
  const bool courseOn = state && state->courseEnabled();
  const bool deadlineOn = state && state->deadlineEnabled();

  SettingsEntryOptions course;
  course.title = QStringLiteral("课表通知");
  course.key = QStringLiteral("course-reminder-toggle");
  course.switchValue = courseOn;
  course.loading = !state || state->courseLoading();
  course.busy = state && state->courseBusy();
  course.onSwitch = [this](bool on) { onCourseSwitchChanged(on); };
  courseToggle_->setOptions(std::move(course));

  SettingsEntryOptions lead;
  lead.title = QStringLiteral("课表通知时间");
  lead.key = QStringLiteral("course-reminder-lead");
  lead.value = formatLeadMinutes(state ? state->courseLeadMinutes() : kDefaultCourseLeadMinutes);
  lead.onTap = [this] { chooseCourseNotificationTime(); };
  courseLead_->setOptions(std::move(lead));
  courseLead_->setVisible(courseOn);

  SettingsEntryOptions deadline;
  deadline.title = QStringLiteral("DDL 通知");
  deadline.key = QStringLiteral("deadline-reminder-toggle");
  deadline.switchValue = deadlineOn;
  deadline.loading = !state || state->deadlineLoading();
  deadline.busy = state && state->deadlineBusy();
  deadline.onSwitch = [this](bool on) { onDeadlineSwitchChanged(on); };
  deadlineToggle_->setOptions(std::move(deadline));

  SettingsEntryOptions policy;
  policy.title = QStringLiteral("DDL 通知设置");
  policy.key = QStringLiteral("deadline-reminder-lead");
  policy.value = describeDeadlinePolicy(this, state ? state->deadlinePolicy() : DeadlineReminderPolicy{});
  policy.onTap = [this] { openDeadlineReminderSettings(); };
  deadlineLead_->setOptions(std::move(policy));
  deadlineLead_->setVisible(deadlineOn);
}

}  // namespace zota

#include "moc_notification_timing_section.cpp"
