// The mail radar's row of "通用设置": the range the radar analyses (7, 30 or 60 days) or "不使用", the
// picker that changes it, the consent dialog shown before a range is saved without a current consent, and,
// while the host cannot confirm the permission, its text with a control that checks again.
//
// The row follows the host (its permission check, its controller) and the section's own controller; it
// cannot be tapped while either is being prepared or a save runs. Every failure ends as a warning toast
// and leaves the settings as they were. A section that has gone ignores every late result; the work it
// started still completes. UI thread only.
#pragma once

#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;

namespace zota {

class MailRadarController;
class MailRadarHost;
class Route;
class SettingsEntry;
class ToneText;
class ZotaButton;

// The picker's choices in their order; 0 is "不使用".
inline constexpr int kMailRadarRangeChoices[] = {0, 7, 30, 60};

// "30 天", or "不使用" for 0.
QString mailRadarRangeLabel(int days);
// The adaptive modal titled "邮件雷达" with the four choices, `current` selected; its route closes with the
// chosen days (an int), or with nothing when dismissed.
Route* showMailRadarRangePicker(QWidget* context, int current);
// "启用邮件雷达" with the policy's paragraphs; true only for "同意".
QCoro::Task<bool> askMailRadarConsent(QPointer<QWidget> context, QStringList paragraphs);

class MailRadarSettingsState : public ScreenState {
  Q_OBJECT

 public:
  explicit MailRadarSettingsState(QObject* parent = nullptr) : ScreenState(parent) {}

  bool isLoading() const { return loading_; }
  bool isSaving() const { return saving_; }
  const std::shared_ptr<MailRadarController>& controller() const { return controller_; }

  void setLoading(bool loading);
  void setSaving(bool saving);
  // Follows the controller's changes while it is the section's.
  void setController(std::shared_ptr<MailRadarController> controller);

 private:
  bool loading_ = true;
  bool saving_ = false;
  std::shared_ptr<MailRadarController> controller_;
  QMetaObject::Connection controllerConnection_;
};

class MailRadarSettingsSection : public QWidget {
  Q_OBJECT

 public:
  static inline const QString refusedText = QStringLiteral("管理员暂未开放此权限");
  static inline const QString notPreparedText = QStringLiteral("邮件雷达暂时无法准备，请稍后重试。");
  static inline const QString policyUnreadableText = QStringLiteral("邮件信息源配置暂时无法读取。");
  static inline const QString saveFailedText = QStringLiteral("邮件雷达设置保存失败，请稍后重试。");

  // The host must outlive the section.
  explicit MailRadarSettingsSection(MailRadarHost* host, QWidget* parent = nullptr);
  ~MailRadarSettingsSection() override;

  MailRadarSettingsState* state() const { return state_; }
  SettingsEntry* row() const { return row_; }
  ZotaButton* retryButton() const { return retry_; }
  ToneText* unavailableText() const { return unavailable_; }

  // Loading, or the host checking its permission.
  bool isBusy() const;
  // The range the radar runs with, 0 when it is off or not available.
  int currentDays() const;
  // The host checked the permission and it is refused.
  bool isDenied() const;
  // "正在加载", "30 天" or "不使用".
  QString valueText() const;

  QCoro::Task<void> recheckRadarPermission();
  // The picker, then saveRadarRange with the chosen value.
  QCoro::Task<void> chooseRadarRange();
  QCoro::Task<void> saveRadarRange(int days);

 signals:
  // Every run of saveRadarRange ends with it, whichever step ended it (not once the section has gone).
  void radarRangeSaveEnded();

 private:
  void render();
  std::shared_ptr<MailRadarController> shownController() const;

  QPointer<MailRadarHost> host_;
  MailRadarSettingsState* state_;
  SettingsEntry* row_;
  QWidget* retryRow_;
  ToneText* unavailable_;
  ZotaButton* retry_;
};

}  // namespace zota
