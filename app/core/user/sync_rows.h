// The multi-device sync rows of "通知与同步": "多端同步设置", which opens the QX account page, and, only while
// cloud sync is on for the signed-in account, the sync status chip. Both re-render in place on every change
// of what they show. UI thread only.
#pragma once

#include "app/accounts/screens/qx_account_page.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace zota {

class AccountHabitStore;
class LoadingBar;
class PersonalSyncController;
class QxAccountService;
class SchoolSessionController;
class SettingsEntry;
class ToneText;
class ZotaButton;

// The session's account name (its user id, trimmed); none when empty.
std::optional<QString> settingsAccountName(const SchoolSessionController* session);

// Pushes the QX account page of the session's account on the root navigator above `context`, handing it
// the session's mail credentials; nothing without an account name or a navigator.
void openQxAccountPageFromSettings(QWidget* context, SchoolSessionController* session, QxAccountService* qx,
                                   const QxAccountPage::Options& options);

// "同步中" while syncing, else "等待重试" with an error, else "自动同步" before the first sync, else "已同步".
QString syncChipStatusText(bool syncing, bool hasError, bool hasSynced);

class SyncStatusChip : public QWidget {
  Q_OBJECT

 public:
  SyncStatusChip(PersonalSyncController* sync, AccountHabitStore* habits, QWidget* parent = nullptr);

  QString statusText() const;
  // The controller's error, else the habit store's.
  std::optional<QString> errorText() const;
  LoadingBar* progress() const { return progress_; }
  QWidget* errorBox() const { return errorBox_; }
  ZotaButton* retryButton() const { return retry_; }
  // What "重试" does: a pass when the controller is ready, else a rebind that reads its record again.
  void retry();

 private:
  void render();

  QPointer<PersonalSyncController> sync_;
  QPointer<AccountHabitStore> habits_;
  ToneText* status_;
  LoadingBar* progress_;
  QWidget* errorBox_;
  ToneText* error_;
  ZotaButton* retry_;
};

class SyncSettingsRows : public QWidget {
  Q_OBJECT

 public:
  SyncSettingsRows(SchoolSessionController* session, QxAccountService* qx, PersonalSyncController* sync,
                   AccountHabitStore* habits, QxAccountPage::Options pageOptions, QWidget* parent = nullptr);
  SettingsEntry* settingsEntry() const { return entry_; }
  SyncStatusChip* chip() const { return chip_; }

 private:
  void render();

  QPointer<SchoolSessionController> session_;
  QPointer<QxAccountService> qx_;
  SettingsEntry* entry_;
  SyncStatusChip* chip_;
};

}  // namespace zota
