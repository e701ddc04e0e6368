#include "app/core/user/sync_rows.h"

#include "app/accounts/qx/qx_account_service.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/core/user/settings_entry.h"
#include "app/settings/account_habit_store.h"
#include "app/accounts/qx/personal_sync/personal_sync_controller.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zota {

std::optional<QString> settingsAccountName(const SchoolSessionController* session) {
  if (!session) return std::nullopt;
  const QString name = session->userId().trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

void openQxAccountPageFromSettings(QWidget* context, SchoolSessionController* session, QxAccountService* qx,
                                   const QxAccountPage::Options& options) {
  const std::optional<QString> account = settingsAccountName(session);
  if (!account || !qx || !context) return;
  Navigator* root = Navigator::of(context, true);
  if (!root) return;
  QxAccountPage::Options pageOptions = options;
  if (!pageOptions.mailAccount) {
    QPointer<SchoolSessionController> owner(session);
    pageOptions.mailAccount = [owner]() -> QCoro::Task<std::optional<MailCredentials>> {
      if (!owner) co_return std::nullopt;
      QCoro::Task<std::optional<MailCredentials>> asking = owner->currentMailCredentials();
      std::optional<MailCredentials> credentials = co_await std::move(asking);
      co_return credentials;
    };
  }
  auto* page = new QxAccountPage(*account, qx, std::move(pageOptions));
  page->setObjectName(QStringLiteral("qx-account-page"));
  root->pushPage(page, QStringLiteral("QxAccountPage"));
}

QString syncChipStatusText(bool syncing, bool hasError, bool hasSynced) {
  if (syncing) return QStringLiteral("同步中");
  if (hasError) return QStringLiteral("等待重试");
  if (!hasSynced) return QStringLiteral("自动同步");
  return QStringLiteral("已同步");
}

SyncStatusChip::SyncStatusChip(PersonalSyncController* sync, AccountHabitStore* habits, QWidget* parent)
    : QWidget(parent), sync_(sync), habits_(habits) {
  setObjectName(QStringLiteral("personal-sync-status-chip"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* tile = new QWidget(this);
  tile->setObjectName(QStringLiteral("personal-sync-status"));
  tile->setMinimumHeight(SettingsEntry::kMinimumHeight);
  auto* row = new QHBoxLayout(tile);
  row->setContentsMargins(16, 8, 16, 8);
  row->addWidget(new ToneText(QStringLiteral("多端同步"), 16, 400, tone::of(&AppThemeTokens::textPrimary), tile), 1);
  status_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::textSecondary), tile);
  status_->setObjectName(QStringLiteral("personal-sync-status-text"));
  row->addWidget(status_);
  column->addWidget(tile);
  progress_ = new LoadingBar(this, 2);
  progress_->setObjectName(QStringLiteral("personal-sync-progress"));
  column->addWidget(progress_);

  errorBox_ = new QWidget(this);
  errorBox_->setObjectName(QStringLiteral("personal-sync-error"));
  auto* errorColumn = new QVBoxLayout(errorBox_);
  errorColumn->setContentsMargins(16, 0, 16, 8);
  errorColumn->setSpacing(4);
  error_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::dangerForeground), errorBox_);
  error_->setObjectName(QStringLiteral("personal-sync-error-text"));
  error_->setWordWrap(true);
  errorColumn->addWidget(error_);
  retry_ = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("重试"), [this] { retry(); }, errorBox_);
  retry_->setObjectName(QStringLiteral("personal-sync-retry"));
  errorColumn->addWidget(retry_, 0, Qt::AlignLeft);
  column->addWidget(errorBox_);

  if (sync) connect(sync, &PersonalSyncController::changed, this, &SyncStatusChip::render);
  if (habits) connect(habits, &AccountHabitStore::changed, this, &SyncStatusChip::render);
  render();
}

std::optional<QString> SyncStatusChip::errorText() const {
  if (sync_ && sync_->errorText()) return sync_->errorText();
  if (habits_ && habits_->errorText()) return habits_->errorText();
  return std::nullopt;
}

QString SyncStatusChip::statusText() const {
  const bool syncing = sync_ && sync_->isRunning();
  return syncChipStatusText(syncing, errorText().has_value(), sync_ && sync_->lastSuccess().has_value());
}

void SyncStatusChip::retry() {
  if (!sync_ || sync_->isRunning()) return;
  if (sync_->isLoaded()) {
    QCoro::Task<void> pass = sync_->syncNow();
    Q_UNUSED(pass);
  } else {
    sync_->rebind();
  }
}

void SyncStatusChip::render() {
  const bool syncing = sync_ && sync_->isRunning();
  status_->setSourceText(statusText());
  progress_->setVisible(syncing);
  progress_->setLoading(syncing);
  const std::optional<QString> error = errorText();
  errorBox_->setVisible(error.has_value());
  error_->setSourceText(error.value_or(QString()));
  retry_->setEnabled(!syncing);
}

SyncSettingsRows::SyncSettingsRows(SchoolSessionController* session, QxAccountService* qx, PersonalSyncController* sync,
                                   AccountHabitStore* habits, QxAccountPage::Options pageOptions, QWidget* parent)
    : QWidget(parent), session_(session), qx_(qx) {
  setObjectName(QStringLiteral("personal-sync-rows"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  SettingsEntryOptions options;
  options.title = QStringLiteral("多端同步设置");
  options.key = QStringLiteral("personal-sync-settings-entry");
  options.onTap = [this, pageOptions] { openQxAccountPageFromSettings(this, session_, qx_, pageOptions); };
  entry_ = new SettingsEntry(std::move(options), this);
  column->addWidget(entry_);
  chip_ = new SyncStatusChip(sync, habits, this);
  column->addWidget(chip_);
  if (qx) connect(qx, &QxAccountService::changed, this, &SyncSettingsRows::render);
  if (session) connect(session, &SchoolSessionController::changed, this, &SyncSettingsRows::render);
  render();
}

void SyncSettingsRows::render() {
  chip_->setVisible(qx_ && qx_->isCloudSyncEnabled(settingsAccountName(session_)));
}

}  // namespace zota

#include "moc_sync_rows.cpp"
