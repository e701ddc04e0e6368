#include "app/accounts/screens/qx_account_page.h"

#include "app/accounts/qx/qx_account_service.h"
#include "app/accounts/qx/qx_device_identity.h"
#include "app/accounts/session/qx_mailbox_reader.h"
#include "app/accounts/screens/authorized_devices_page.h"
#include "app/accounts/screens/qx_screen_parts.h"
#include "app/base/periodic_timer.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/ui/kit/expandable_tile.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_page_width.h"
#include "app/ui/kit/zota_switch.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/status_notice.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {

namespace {

using namespace std::chrono_literals;

const QString kStoreUnavailable = QStringLiteral("设备身份存储不可用，请稍后重试。");
const QString kSyncFailed = QStringLiteral("同步设置保存失败，请重试。");
const QString kRecovered = QStringLiteral("恢复完成。开启多端同步后将与本机内容合并。");
const QString kRecoveredBeside = QStringLiteral("新账户已有部分数据，已保留新旧两边副本，未覆盖。");
constexpr auto kPollWindow = 10min;
constexpr int kPollEveryTicks = 5;

QCoro::Task<void> disconnectQuietly(std::shared_ptr<ImapMailService> mail) {
  try {
    QCoro::Task<void> closing = mail->disconnect();
    co_await std::move(closing);
  } catch (...) {
    // Nothing is left to close.
  }
}

ToneText* wrapped(ToneText* text) {
  text->setWordWrap(true);
  return text;
}

QString addressOf(const QString& account) {
  try {
    return schoolMailAddressOf(account);
  } catch (const std::exception&) {
    return account.trimmed().toLower();
  }
}

}  // namespace

QxAccountPage::QxAccountPage(QString account, QxAccountService* service, Options options, QWidget* parent)
    : QWidget(parent),
      account_(std::move(account)),
      address_(addressOf(account_)),
      service_(service),
      options_(std::move(options)),
      clock_(options_.clock ? options_.clock : (service ? &service->clock() : &systemClock())),
      state_(new QxAccountPageState(this)),
      mail_(options_.createMailService ? options_.createMailService() : std::make_shared<ImapMailService>()),
      timer_(std::make_unique<PeriodicTimer>(options_.sleeper ? *options_.sleeper : systemSleeper())) {
  setObjectName(QStringLiteral("qx-account-page"));
  ZotaAppBarOptions barOptions;
  barOptions.title = QStringLiteral("QX 账户");
  auto* bar = new ZotaAppBar(barOptions);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 12, 20, 32);
  column->setSpacing(0);

  changed_ = wrapped(new ToneText(kQxAccountChanged, 15, 400, tone::of(&AppThemeTokens::textSecondary)));
  changed_->setObjectName(QStringLiteral("qx-account-changed"));
  column->addWidget(changed_);

  body_ = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(0);
  heading_ = wrapped(new ToneText(QString(), 22, 600, tone::of(&AppThemeTokens::textPrimary)));
  heading_->setObjectName(QStringLiteral("qx-heading"));
  bodyLayout->addWidget(heading_);
  bodyLayout->addSpacing(6);
  address_label_ = new QLabel(address_);
  address_label_->setObjectName(QStringLiteral("qx-address"));
  address_label_->setTextFormat(Qt::PlainText);
  address_label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  address_label_->setCursor(Qt::IBeamCursor);
  bodyLayout->addWidget(address_label_);
  bodyLayout->addSpacing(24);

  // Bound: the legacy data, the devices and the sync switch.
  boundBox_ = new QWidget;
  auto* boundLayout = new QVBoxLayout(boundBox_);
  boundLayout->setContentsMargins(0, 0, 0, 0);
  boundLayout->setSpacing(12);
  legacy_ = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("查看并恢复旧云端数据"), [this] { recoverLegacyData(); });
  legacy_->setObjectName(QStringLiteral("qx-legacy-button"));
  devices_ = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("管理已授权设备"), [this] { manageDevices(); });
  devices_->setObjectName(QStringLiteral("qx-devices-button"));
  boundLayout->addWidget(legacy_);
  boundLayout->addWidget(devices_);
  auto* syncCard = new QWidget;
  auto* syncColumn = new QVBoxLayout(syncCard);
  syncColumn->setContentsMargins(16, 14, 16, 14);
  syncColumn->setSpacing(6);
  auto* syncRow = new QHBoxLayout;
  syncRow->setSpacing(12);
  auto* syncTitle = new ToneText(QStringLiteral("多端同步"), 16, 500, tone::of(&AppThemeTokens::textPrimary));
  syncTitle->setObjectName(QStringLiteral("qx-sync-title"));
  syncRow->addWidget(syncTitle, 1);
  sync_ = new ZotaSwitch(false);
  sync_->setObjectName(QStringLiteral("qx-sync-switch"));
  connect(sync_, &ZotaSwitch::toggled, this, [this](bool enabled) { setSyncEnabled(enabled); });
  syncRow->addWidget(sync_, 0, Qt::AlignVCenter);
  syncColumn->addLayout(syncRow);
  auto* note = wrapped(new ToneText(
      QStringLiteral("开启后同步本机的Kiwo历史、记忆、个人日程和账号设置。关闭后保留本机与已有云端内容。"), 13, 400,
      tone::of(&AppThemeTokens::textSecondary)));
  note->setObjectName(QStringLiteral("qx-sync-note"));
  syncColumn->addWidget(note);
  auto* syncSurface = new ZotaCard(syncCard);
  syncSurface->setPadding(QMargins(0, 0, 0, 0));
  syncSurface->setObjectName(QStringLiteral("qx-sync-card"));
  boundLayout->addSpacing(4);
  boundLayout->addWidget(syncSurface);
  bodyLayout->addWidget(boundBox_);

  // Unbound: the code, its button, verification and why.
  unboundBox_ = new QWidget;
  auto* unboundLayout = new QVBoxLayout(unboundBox_);
  unboundLayout->setContentsMargins(0, 0, 0, 0);
  unboundLayout->setSpacing(8);
  auto* codeLabel = new ToneText(QStringLiteral("邮箱验证码"), 14, 500, tone::of(&AppThemeTokens::textPrimary));
  codeLabel->setObjectName(QStringLiteral("qx-code-label"));
  unboundLayout->addWidget(codeLabel);
  auto* codeRow = new QHBoxLayout;
  codeRow->setSpacing(10);
  codeField_ = new QLineEdit;
  codeField_->setObjectName(QStringLiteral("qx-code-field"));
  codeField_->setMaxLength(6);
  codeField_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), codeField_));
  // A one-time code: digits, no prediction, nothing an input method should learn.
  codeField_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  codeField_->setStyleSheet(QStringLiteral("QLineEdit { font-size: 18px; }"));
  codeLabel->setBuddy(codeField_);
  connect(codeField_, &QLineEdit::textChanged, this, [this] { state_->touch(); });
  connect(codeField_, &QLineEdit::returnPressed, this, [this] { verify(); });
  codeRow->addWidget(codeField_, 1);
  codeButton_ = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("获取验证码"), [this] { requestCode(); });
  codeButton_->setObjectName(QStringLiteral("qx-code-button"));
  codeButton_->setMinimumWidth(128);
  codeRow->addWidget(codeButton_);
  unboundLayout->addLayout(codeRow);
  unboundLayout->addSpacing(8);
  verify_ = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("验证并绑定"), [this] { verify(); });
  verify_->setObjectName(QStringLiteral("qx-verify-button"));
  unboundLayout->addWidget(verify_);
  unboundLayout->addSpacing(12);
  auto* whyHeader = new ToneText(QStringLiteral("为什么需要绑定？"), 15, 500, tone::of(&AppThemeTokens::textPrimary));
  auto* whyBody = new QWidget;
  auto* whyLayout = new QVBoxLayout(whyBody);
  whyLayout->setContentsMargins(16, 0, 16, 14);
  whyLayout->setSpacing(8);
  whyLayout->addWidget(wrapped(new ToneText(
      QStringLiteral("学校登录请求由本机直接发送给学校。ZOTA.QX 服务端不接收您的学校密码或登录令牌，因此需要通过邮箱验证码确认邮箱归属。"
                     "绑定后可使用Kiwo、评论及多端同步；课程、课表、DDL、普通邮箱、TA和自建日程可在本机直接使用。"),
      14, 400, tone::of(&AppThemeTokens::textSecondary))));
  whyLayout->addWidget(wrapped(new ToneText(
      QStringLiteral("每台设备均需验证一次。重新安装或清除应用数据后需要重新验证，日常使用与正常升级无需重复操作。"), 14,
      400, tone::of(&AppThemeTokens::textSecondary))));
  why_ = new ExpandableTile(whyHeader, whyBody);
  why_->setObjectName(QStringLiteral("qx-why"));
  auto* whyCard = new ZotaCard(why_);
  whyCard->setPadding(QMargins(0, 0, 0, 0));
  whyCard->setObjectName(QStringLiteral("qx-why-card"));
  unboundLayout->addWidget(whyCard);
  bodyLayout->addWidget(unboundBox_);

  bodyLayout->addSpacing(16);
  progress_ = new LoadingBar(nullptr, 3);
  progress_->setObjectName(QStringLiteral("qx-progress"));
  bodyLayout->addWidget(progress_);
  bodyLayout->addSpacing(8);
  messageSlot_ = new QWidget;
  messageSlot_->setObjectName(QStringLiteral("qx-message-slot"));
  auto* slotLayout = new QVBoxLayout(messageSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->addWidget(messageSlot_);
  column->addWidget(body_);
  column->addStretch(1);

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("qx-account-scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* limited = new ZotaPageWidth(content, maxContentWidth);
  scroll_->setWidget(limited);
  limited->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(scroll_, 1);

  if (service_) state_->listen(service_.data(), &QxAccountService::changed, [this] { state_->touch(); });
  state_->countdown = service_ ? service_->resendWaitSeconds(account_) : 0;
  timer_->start(1s, [this] { onTick(); });
  bindScreenState(this, state_, [this] { render(); });
  start();
}

QxAccountPage::~QxAccountPage() {
  timer_->stop();
  state_->dispose();
  disconnectQuietly(mail_);
}

QCoro::Task<void> QxAccountPage::start() {
  AliveGuard alive(state_);
  if (!service_) co_return;
  QPointer<QxAccountService> service = service_;
  try {
    QCoro::Task<void> loading = service->loadStoredBindingOnce(account_);
    co_await std::move(loading);
  } catch (...) {
    if (alive) {
      state_->fail(kStoreUnavailable);
      state_->touch();
    }
  }
}

void QxAccountPage::onTick() {
  if (state_->isDisposed()) return;
  ++state_->tick;
  refreshCountdown();
  if (state_->challengeId && state_->tick % kPollEveryTicks == 0) pollMailbox();
}

void QxAccountPage::refreshCountdown() {
  const int wait = service_ ? service_->resendWaitSeconds(account_) : 0;
  if (wait == state_->countdown) return;
  state_->countdown = wait;
  state_->touch();
}

bool QxAccountPage::isVerifyAllowed() const {
  static const QRegularExpression sixDigits(QStringLiteral("\\A[0-9]{6}\\z"));
  return !state_->busy && state_->challengeId && sixDigits.match(codeField_->text().trimmed()).hasMatch();
}

bool QxAccountPage::isWideWindow() const { return window()->width() > narrowWindowWidth; }

void QxAccountPage::requestCode() {
  if (state_->busy || state_->countdown >= 1 || !service_) return;
  runRequestCode();
}

QCoro::Task<void> QxAccountPage::runRequestCode() {
  AliveGuard alive(state_);
  state_->busy = true;
  state_->message.reset();
  state_->challengeId.reset();
  state_->challengeSentAt.reset();
  state_->autoFilled = false;
  state_->touch();
  QPointer<QxAccountService> service = service_;
  try {
    QCoro::Task<QString> requesting = service->requestEmailChallenge(account_);
    const QString challenge = co_await std::move(requesting);
    if (!alive) co_return;
    state_->challengeId = challenge;
    state_->challengeSentAt = clock_->now();
    state_->countdown = service_->resendWaitSeconds(account_);
    pollMailbox();
  } catch (...) {
    if (!alive) co_return;
    state_->fail(qxScreenFailureText(std::current_exception()));
    state_->countdown = service_ ? service_->resendWaitSeconds(account_) : 0;
  }
  state_->endBusy();
}

void QxAccountPage::verify() {
  if (!isVerifyAllowed() || !service_) return;
  runVerify();
}

QCoro::Task<void> QxAccountPage::runVerify() {
  AliveGuard alive(state_);
  state_->beginBusy();
  QPointer<QxAccountService> service = service_;
  const QString challenge = *state_->challengeId;
  const QString code = codeField_->text();
  try {
    QCoro::Task<void> verifying = service->verifyEmailChallenge(account_, challenge, code);
    co_await std::move(verifying);
    if (!alive) co_return;
    codeField_->clear();
    state_->challengeId.reset();
    state_->challengeSentAt.reset();
  } catch (...) {
    if (!alive) co_return;
    state_->fail(qxScreenFailureText(std::current_exception()));
    state_->countdown = service_ ? service_->resendWaitSeconds(account_) : 0;
  }
  state_->endBusy();
}

QCoro::Task<void> QxAccountPage::pollMailbox() {
  if (state_->polling || state_->autoFilled || !state_->challengeId || !state_->challengeSentAt ||
      !options_.mailAccount)
    co_return;
  if (clock_->now() - *state_->challengeSentAt >= kPollWindow) co_return;
  AliveGuard alive(state_);
  state_->polling = true;
  const QString challenge = *state_->challengeId;
  const QString address = address_;
  std::shared_ptr<ImapMailService> mail = mail_;
  try {
    QCoro::Task<std::optional<MailCredentials>> asking = options_.mailAccount();
    const std::optional<MailCredentials> account = co_await std::move(asking);
    if (alive && account && account->address.toLower() == address) {
      QCoro::Task<std::optional<QString>> reading = readChallengeCodeFromMailbox(*mail, challenge, *account);
      const std::optional<QString> code = co_await std::move(reading);
      if (alive && state_->challengeId == challenge && code && !state_->busy) {
        state_->autoFilled = true;
        codeField_->setText(*code);
        verify();
      }
    }
  } catch (...) {
    // The user can still type the code.
  }
  if (alive) state_->polling = false;
}

void QxAccountPage::setSyncEnabled(bool enabled) {
  if (state_->busy || !service_) {
    state_->touch();  // the switch goes back to the service's value
    return;
  }
  runSync(enabled);
}

QCoro::Task<void> QxAccountPage::runSync(bool enabled) {
  AliveGuard alive(state_);
  state_->busy = true;
  state_->touch();
  QPointer<QxAccountService> service = service_;
  try {
    QCoro::Task<void> saving = service->setQxSyncEnabled(account_, enabled);
    co_await std::move(saving);
  } catch (...) {
    if (!alive) co_return;
    state_->fail(kSyncFailed);
  }
  if (!alive) co_return;
  state_->endBusy();
}

void QxAccountPage::manageDevices() {
  if (state_->busy || !service_) return;
  if (isWideWindow()) {
    runDeviceDialog();
  } else {
    runDevicesPage();
  }
}

QCoro::Task<void> QxAccountPage::runDeviceDialog() {
  AliveGuard alive(state_);
  state_->beginBusy();
  QPointer<QxAccountService> service = service_;
  try {
    QCoro::Task<QList<Json>> listing = service->listQxDevices(account_);
    const QList<Json> devices = co_await std::move(listing);
    if (!alive) co_return;
    Route* dialog = showZotaDialogRoute(qxDeviceListDialog(devices, this), this,
                                        {.useRootNavigator = true, .barrierDismissible = true});
    QCoro::Task<QVariant> closing = dialog->result();
    const QVariant chosen = co_await std::move(closing);
    if (!alive) co_return;
    if (chosen.isValid() && chosen.typeId() == QMetaType::QString) {
      QCoro::Task<void> revoking = service->revokeQxDevice(account_, chosen.toString());
      co_await std::move(revoking);
      if (!alive) co_return;
    }
  } catch (...) {
    if (!alive) co_return;
    state_->fail(qxScreenFailureText(std::current_exception()));
  }
  state_->endBusy();
}

QCoro::Task<void> QxAccountPage::runDevicesPage() {
  AliveGuard alive(state_);
  Navigator* navigator = Navigator::of(this, /*rootNavigator=*/true);
  if (!navigator) co_return;
  state_->beginBusy();
  Route* route = navigator->pushPage(new AuthorizedDevicesPage(account_, service_), QStringLiteral("qx-devices"));
  QCoro::Task<QVariant> closing = route->result();
  co_await std::move(closing);
  if (!alive) co_return;
  state_->endBusy();
}

void QxAccountPage::recoverLegacyData() {
  if (state_->busy || !service_) return;
  runLegacyRecovery();
}

QCoro::Task<void> QxAccountPage::runLegacyRecovery() {
  AliveGuard alive(state_);
  state_->beginBusy();
  QPointer<QxAccountService> service = service_;
  try {
    QCoro::Task<Json> fetching = service->fetchLegacyData(account_);
    const Json legacy = co_await std::move(fetching);
    if (!alive) co_return;
    auto* dialog = new LegacyRecoveryDialog(legacy, this);
    const std::shared_ptr<LegacyRecoverySelection> selection = dialog->selection();
    Route* route = showZotaDialogRoute(dialog, this, {.useRootNavigator = true, .barrierDismissible = true});
    QCoro::Task<QVariant> closing = route->result();
    const QVariant confirmed = co_await std::move(closing);
    if (!alive) co_return;
    if (confirmed.isValid() && confirmed.toBool()) {
      QCoro::Task<Json> recovering = service->recoverLegacyData(account_, selection->domains, selection->memoryIds);
      const Json answer = co_await std::move(recovering);
      if (!alive) co_return;
      const auto existing = answer.is_object() ? answer.find("existing") : answer.end();
      const bool nothingExisting =
          !answer.is_object() || existing == answer.end() || !existing->is_array() || existing->empty();
      state_->message = nothingExisting ? kRecovered : kRecoveredBeside;
      state_->messageIsError = false;
    }
  } catch (...) {
    if (!alive) co_return;
    state_->fail(qxScreenFailureText(std::current_exception()));
  }
  state_->endBusy();
}

void QxAccountPage::render() {
  const bool current = service_ && service_->isCurrentQxAccount(account_);
  changed_->setVisible(!current);
  body_->setVisible(current);
  if (!current) return;
  const bool bound = service_->isAccountBound(account_);
  const bool busy = state_->busy;
  const AppThemeTokens tokens = appThemeTokensOf(this);
  heading_->setSourceText(bound ? QStringLiteral("已绑定 QX 账户") : QStringLiteral("绑定 QX 账户"));
  address_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; background: transparent;")
                                    .arg(tokens.textSecondary.name()));
  boundBox_->setVisible(bound);
  unboundBox_->setVisible(!bound);
  legacy_->setEnabled(!busy);
  devices_->setEnabled(!busy);
  sync_->setEnabled(!busy);
  const bool syncOn = service_->isCloudSyncEnabled(account_);
  if (sync_->isChecked() != syncOn) {
    const QSignalBlocker quiet(sync_);
    sync_->setChecked(syncOn);
  }
  sync_->setAccessibleName(translateAppText(this, QStringLiteral("多端同步")));

  codeField_->setEnabled(!busy);
  codeField_->setPlaceholderText(translateAppText(this, QStringLiteral("邮箱验证码")));
  codeField_->setAccessibleName(translateAppText(this, QStringLiteral("邮箱验证码")));
  const int countdown = state_->countdown;
  codeButton_->setLabel(countdown < 1 ? QStringLiteral("获取验证码") : QString::number(countdown) + u's');
  codeButton_->setEnabled(!busy && countdown < 1);
  verify_->setEnabled(isVerifyAllowed());
  why_->setEnabled(!busy);

  progress_->setVisible(busy);
  progress_->setLoading(busy);
  const QString text = state_->message.value_or(QString());
  if (!message_ || text != shownMessage_ || state_->messageIsError != shownMessageIsError_) {
    if (message_) {
      message_->hide();
      message_->deleteLater();
      message_ = nullptr;
    }
    shownMessage_ = text;
    shownMessageIsError_ = state_->messageIsError;
    if (!text.isEmpty()) {
      auto* notice = new StatusNotice(text, state_->messageIsError ? ZotaStatusKind::danger : ZotaStatusKind::success);
      notice->setObjectName(QStringLiteral("qx-message"));
      notice->text()->setTextInteractionFlags(Qt::TextSelectableByMouse);
      notice->setAttribute(Qt::WA_StyledBackground);
      const QColor fill = state_->messageIsError ? tokens.dangerBackground : tokens.successBackground;
      notice->setStyleSheet(QStringLiteral("#qx-message { background: %1; border-radius: %2px; }")
                                .arg(fill.name())
                                .arg(tokens.radiusS));
      messageSlot_->layout()->addWidget(notice);
      message_ = notice;
    }
  }
  messageSlot_->setVisible(!text.isEmpty());
}

}  // namespace zota

#include "moc_qx_account_page.cpp"
