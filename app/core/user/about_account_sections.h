// The sections "关于应用" and "账户与安全" of the settings page: the version modal, the assistant
// confirmations and the sign-out the page drives.
//
// Confirmations act only on their confirming button and only while the page that asked still lives. The
// sign-out row takes taps only while the session's busy flags are clear; the sign-out joins one
// already running and, once nobody is signed in, returns the root navigator it started from (when that
// still exists) to its first route. UI thread only.
#pragma once

#include "app/accounts/screens/qx_account_page.h"
#include "app/base/package_info.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace zota {

class QxAccountService;
class Route;
class SchoolSessionController;
class SettingsEntry;
class ToneText;

using SettingsAssistantAction = std::function<QCoro::Task<void>()>;

// A label in a 92 px column (secondary colour, at most 2 lines) and its value (14 px, at most 4 lines).
class SettingsInfoRow : public QWidget {
  Q_OBJECT

 public:
  SettingsInfoRow(const QString& label, const QString& value, QWidget* parent = nullptr);
  ToneText* labelText() const { return label_; }
  ToneText* valueText() const { return value_; }

 private:
  ToneText* label_;
  ToneText* value_;
};

// "版本信息": the application name, package name and version text ("不可用" for what the package
// information lacks), as a dialog with a close button or as a sheet holding one group card.
Route* showVersionInfoModal(QWidget* context, const std::optional<PackageInfo>& packageInfo, const QString& versionText);

// The two confirmations; each resolves true only for its confirming button.
QCoro::Task<bool> askSettingsConfirmation(QWidget* context, QString key, QString title, std::optional<QString> message,
                                          QString confirmLabel);
QCoro::Task<void> confirmClearAssistantHistory(QPointer<QWidget> page, SettingsAssistantAction clear);
QCoro::Task<void> confirmDisableAssistant(QPointer<QWidget> page, SettingsAssistantAction disable);

// The sign-out of "退出登录"; nothing while a busy flag is set.
QCoro::Task<void> signOutFromSettings(QPointer<QWidget> page, QPointer<SchoolSessionController> session);

struct AccountSecurityServices {
  SchoolSessionController* session = nullptr;
  QxAccountService* qx = nullptr;
  SettingsAssistantAction clearAssistantHistory;
  SettingsAssistantAction disableAssistant;
  QxAccountPage::Options qxPage;
};

// "QX 账户", "清空Kiwo历史", "停用Kiwo" and "退出登录", following the session's busy flags.
class AccountSecurityRows : public QWidget {
  Q_OBJECT

 public:
  explicit AccountSecurityRows(AccountSecurityServices services, QWidget* parent = nullptr);
  SettingsEntry* qxEntry() const { return qx_; }
  SettingsEntry* clearEntry() const { return clear_; }
  SettingsEntry* disableEntry() const { return disable_; }
  SettingsEntry* signOutEntry() const { return signOut_; }

 private:
  void render();

  AccountSecurityServices services_;
  QPointer<SchoolSessionController> session_;
  SettingsEntry* qx_;
  SettingsEntry* clear_;
  SettingsEntry* disable_;
  SettingsEntry* signOut_;
};

}  // namespace zota
