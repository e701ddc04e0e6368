/*
 * Builds the version modal and the account rows, and runs the questions and actions behind them as
 * coroutines on the UI thread. A tap on one of the three destructive rows starts a coroutine that
 * waits for an answer or for the session. Pages, sessions and navigators can disappear during such
 * a wait, so they are held in QPointers and tested again before further use. AccountSecurityRows
 * renews its tap handlers whenever the session reports a change, which is how the sign-out row
 * opens and closes.
 */
#include "app/core/user/about_account_sections.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/accounts/screens/qx_screen_parts.h"
#include "app/core/user/settings_entry.h"
#include "app/core/user/settings_groups.h"
#include "app/core/user/sync_rows.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_choice_dialog.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/text/app_text_scope.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {
namespace {

// The member pointer selects which text to read. The value is trimmed before the test, so a field
// holding only spaces also shows as 不可用, just as absent package information does.
QString orUnavailable(const std::optional<PackageInfo>& info, QString PackageInfo::*field) {
  if (!info) return QStringLiteral("不可用");
  const QString value = ((*info).*field).trimmed();
  return value.isEmpty() ? QStringLiteral("不可用") : value;
}

// Returns a widget without a parent; the caller must put it into a layout or card that takes it
// over. versionText is shown as given, without the fallback the other two rows have.
QWidget* versionInfoRows(const std::optional<PackageInfo>& info, const QString& versionText) {
  auto* rows = new QWidget;
  auto* layout = new QVBoxLayout(rows);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  auto* name = new SettingsInfoRow(QStringLiteral("应用名称"), orUnavailable(info, &PackageInfo::appName));
  name->setObjectName(QStringLiteral("version-info-app-name"));
  auto* package = new SettingsInfoRow(QStringLiteral("包名"), orUnavailable(info, &PackageInfo::packageId));
  package->setObjectName(QStringLiteral("version-info-package-name"));
  auto* version = new SettingsInfoRow(QStringLiteral("版本"), versionText);
  version->setObjectName(QStringLiteral("version-info-version"));
  layout->addWidget(name);
  layout->addWidget(package);
  layout->addWidget(version);
  return rows;
}

// Still shown where it was: alive and, inside a route, on its navigator's stack (a popped page waits for its
// deletion a moment longer).
bool isMounted(const QPointer<QWidget>& page) {
  // The null test has to come first, because the route lookup below needs a living widget.
  if (!page) return false;
  const Route* route = Route::of(page);
  // A page outside any route counts as mounted for as long as it lives.
  return !route || route->isActive();
}

}  // namespace

// Only the value stretches, so it gets what the label's column leaves: in a row 300 px wide, 300 -
// 92 = 208 px. Top alignment keeps the label beside the first line of a value that wraps.
SettingsInfoRow::SettingsInfoRow(const QString& label, const QString& value, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  label_ = new ToneText(label, 14, 400, tone::of(&AppThemeTokens::textSecondary), this);
  label_->setFixedWidth(92);
  label_->setWordWrap(true);
  label_->setMaximumLines(2);
  label_->setElideMode(Qt::ElideRight);
  value_ = new ToneText(value, 14, 400, tone::of(&AppThemeTokens::textPrimary), this);
  value_->setObjectName(QStringLiteral("settings-info-value"));
  value_->setWordWrap(true);
  value_->setMaximumLines(4);
  value_->setElideMode(Qt::ElideRight);
  value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(label_, 0, Qt::AlignTop);
  row->addWidget(value_, 1, Qt::AlignTop);
}

Route* showVersionInfoModal(QWidget* context, const std::optional<PackageInfo>& packageInfo, const QString& versionText) {
  ZotaAdaptiveModalOptions options;
  options.frameKey = QStringLiteral("user-version-info-modal");
  options.semanticTitle = translateAppText(context, QStringLiteral("版本信息"));
  options.sheetBackgroundColor = QColor(Qt::transparent);
  options.maxWidth = 480;
  options.maxHeight = 520;
  options.useRootNavigator = true;
  // The builder captures copies of both texts, so it holds no reference to the caller's arguments
  // whenever it runs.
  return showZotaAdaptiveModal(
      [packageInfo, versionText](QWidget*, ZotaAdaptiveModalPresentation presentation) -> QWidget* {
        const bool dialog = presentation == ZotaAdaptiveModalPresentation::dialog;
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("version-info-content"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(0);
        auto* header = new QHBoxLayout;
        header->setContentsMargins(0, 0, 0, 0);
        auto* title = new ToneText(QStringLiteral("版本信息"), 17, 500, tone::of(&AppThemeTokens::textPrimary));
        title->setObjectName(QStringLiteral("version-info-title"));
        header->addWidget(title, 1);
        if (dialog) {
          auto* close = new KitIconButton(lucide::close, 20, QStringLiteral("关闭"));
          close->setObjectName(QStringLiteral("version-info-close"));
          // The content has no parent while it is being built, so its route can't be looked up
          // yet. The click does that instead, and the guard covers content deleted before then.
          QPointer<QWidget> guarded(content);
          close->setAction([guarded] {
            if (!guarded) return;
            if (Route* route = Route::of(guarded)) route->close();
          });
          header->addWidget(close);
        }
        column->addLayout(header);
        column->addSpacing(8);
        QWidget* rows = versionInfoRows(packageInfo, versionText);
        if (dialog) {
          // The column already keeps 16 px around everything, so the rows' own 16 px would indent
          // them to 32 px in the dialog. The sheet keeps them as padding inside its card.
          rows->layout()->setContentsMargins(0, 0, 0, 0);
          column->addWidget(rows);
          return content;
        }
        // The sheet: the rows on one group card in a scroll view, over the transparent sheet.
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("version-info-scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->viewport()->setAutoFillBackground(false);
        auto* inner = new QWidget;
        inner->setAutoFillBackground(false);
        auto* innerLayout = new QVBoxLayout(inner);
        innerLayout->setContentsMargins(0, 0, 0, 0);
        innerLayout->addWidget(makeSettingsGroupCard({rows}, QStringLiteral("version-info-group")));
        // The scroll area stretches its content to the viewport; this takes the spare height so
        // that the card stays at the top at its natural size.
        innerLayout->addStretch(1);
        scroll->setWidget(inner);
        content->setAutoFillBackground(false);
        column->addWidget(scroll, 1);
        return content;
      },
      context, options);
}

// The texts are taken by value because the coroutine suspends while the dialog is open, and
// references to the caller's temporaries would dangle by then. The context is used only before
// that wait.
QCoro::Task<bool> askSettingsConfirmation(QWidget* context, QString key, QString title, std::optional<QString> message,
                                          QString confirmLabel) {
  ZotaChoiceDialogSpec spec;
  spec.key = key;
  spec.title = title;
  spec.message = message;
  spec.maxWidth = 360;
  spec.buttons = {{QStringLiteral("取消"), false, ZotaButtonStyle::text, true, QStringLiteral("cancel")},
                  {confirmLabel, true, ZotaButtonStyle::destructiveFilled, true, QStringLiteral("confirm")}};
  QCoro::Task<QVariant> asking = askZotaChoice(spec, context);
  const QVariant answer = co_await std::move(asking);
  // An answer without a value counts as a refusal, like the false of the cancel button.
  co_return answer.isValid() && answer.toBool();
}

QCoro::Task<void> confirmClearAssistantHistory(QPointer<QWidget> page, SettingsAssistantAction clear) {
  if (!page) co_return;
  QCoro::Task<bool> asking = askSettingsConfirmation(page, QStringLiteral("clear-assistant-history-dialog"),
                                                     QStringLiteral("清空Kiwo历史？"),
                                                     QStringLiteral("本机与已同步的Kiwo问答都会被清空。"),
                                                     QStringLiteral("清空"));
  const bool confirmed = co_await std::move(asking);
  // The question may stay open for any length of time, so the page is tested again here. An empty
  // action must stop here too, since calling an empty std::function throws.
  if (!confirmed || !isMounted(page) || !clear) co_return;
  // The action is this coroutine's own copy and stays in its frame until the wait below ends. If
  // it is a lambda coroutine, its captures live in that copy and would otherwise be gone while its
  // task still runs.
  QCoro::Task<void> clearing = clear();
  co_await std::move(clearing);
}

// Runs the same steps as confirmClearAssistantHistory, but the dialog has a title and no message.
QCoro::Task<void> confirmDisableAssistant(QPointer<QWidget> page, SettingsAssistantAction disable) {
  if (!page) co_return;
  QCoro::Task<bool> asking = askSettingsConfirmation(page, QStringLiteral("disable-assistant-dialog"),
                                                     QStringLiteral("停用Kiwo？"), std::nullopt, QStringLiteral("停用"));
  const bool confirmed = co_await std::move(asking);
  if (!confirmed || !isMounted(page) || !disable) co_return;
  QCoro::Task<void> disabling = disable();
  co_await std::move(disabling);
}

QCoro::Task<void> signOutFromSettings(QPointer<QWidget> page, QPointer<SchoolSessionController> session) {
  if (!page || !session || !session->isControllerIdle()) co_return;
  // Looked up before the wait, while the page is known to be alive; signing out may take the page
  // away, and the navigator couldn't be found through it afterwards.
  QPointer<Navigator> root = Navigator::of(page, true);
  try {
    QCoro::Task<void> signingOut = session->signOutOnce();
    co_await std::move(signingOut);
  } catch (...) {
    // The session keeps its notice for a clean-up that failed; the page shows it.
  }
  // Reached after a failure too, so the session's state decides and not the exception: still
  // signed in leaves the routes alone, signed out pops them. With three routes on the stack the
  // loop pops twice. The page isn't tested, as the navigator no longer depends on it.
  if (!root || !session || session->isSignedIn()) co_return;
  while (root && root->canPop()) root->pop();
}

// session_ is read from services_ and not from the parameter, which has been moved from by then.
// This relies on services_ being declared before session_, since members are initialised in
// declaration order.
AccountSecurityRows::AccountSecurityRows(AccountSecurityServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), session_(services_.session) {
  setObjectName(QStringLiteral("account-security-rows"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  qx_ = new SettingsEntry({.title = QStringLiteral("QX 账户"), .key = QStringLiteral("qx-account-entry")}, this);
  clear_ = new SettingsEntry({.title = QStringLiteral("清空Kiwo历史"), .destructive = true,
                              .key = QStringLiteral("clear-assistant-history-setting")},
                             this);
  disable_ = new SettingsEntry(
      {.title = QStringLiteral("停用Kiwo"), .destructive = true, .key = QStringLiteral("disable-assistant-setting")}, this);
  signOut_ =
      new SettingsEntry({.title = QStringLiteral("退出登录"), .destructive = true, .key = QStringLiteral("sign-out-setting")}, this);
  column->addWidget(qx_);
  column->addWidget(clear_);
  column->addWidget(disable_);
  column->addWidget(signOut_);
  if (session_) connect(session_, &SchoolSessionController::changed, this, &AccountSecurityRows::render);
  render();
}

// Each row's current options are copied, given a new tap handler and set again, so title, key and
// colour stay as the constructor chose them. It runs once at construction and then at every change
// of the session.
void AccountSecurityRows::render() {
  SettingsEntryOptions qx = qx_->options();
  qx.onTap = [this] { openQxAccountPageFromSettings(this, session_, services_.qx, services_.qxPage); };
  qx_->setOptions(std::move(qx));

  SettingsEntryOptions clear = clear_->options();
  clear.onTap = [this] {
    // A QCoro task starts at once and keeps running after its Task object is dropped, so the
    // handler can return while the dialog is open. The coroutine has its own guard on this widget
    // and its own copy of the action.
    QCoro::Task<void> asking = confirmClearAssistantHistory(QPointer<QWidget>(this), services_.clearAssistantHistory);
    Q_UNUSED(asking);
  };
  clear_->setOptions(std::move(clear));

  SettingsEntryOptions disable = disable_->options();
  disable.onTap = [this] {
    QCoro::Task<void> asking = confirmDisableAssistant(QPointer<QWidget>(this), services_.disableAssistant);
    Q_UNUSED(asking);
  };
  disable_->setOptions(std::move(disable));

  SettingsEntryOptions signOut = signOut_->options();
  // The copied options still carry the handler of the previous render. Without this reset the row
  // would go on taking taps after the session became busy.
  signOut.onTap = nullptr;
  if (session_ && session_->isControllerIdle()) {
    // signOutFromSettings tests the busy flags again, so a tap that arrives after they were set
    // does nothing.
    signOut.onTap = [this] {
      QCoro::Task<void> signingOut = signOutFromSettings(QPointer<QWidget>(this), session_);
      Q_UNUSED(signingOut);
    };
  }
  signOut_->setOptions(std::move(signOut));
}

}  // namespace zota

#include "moc_about_account_sections.cpp"
