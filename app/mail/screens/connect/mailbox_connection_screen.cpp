/*
 * Builds the form that connects a mailbox with its own password and keeps it in step with the
 * access controller. The state object reads the status from the controller at each question
 * instead of storing it, and passes the controller's change signal on as its own. A change leads
 * to render(), which writes the look again from the state. Input goes the other way, from the
 * field and buttons into coroutines that await the controller. The controller is held weakly, so
 * each of them first tests that it is still there.
 */
#include "app/mail/screens/connect/mailbox_connection_screen.h"

#include "app/mail/access/mail_access_controller.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace zota {

MailboxConnectionState::MailboxConnectionState(MailAccessController* access, QObject* parent)
    : ScreenState(parent), access_(access) {
  // The status is not stored here, so this forwarding is what tells the screen that the controller
  // has moved on. A null controller is accepted: the questions below then answer false and the
  // tasks return at once.
  if (access) listen(access, &MailAccessController::accessChanged, [this] { notifyChanged(); });
}

void MailboxConnectionState::togglePasswordHidden() {
  passwordHidden_ = !passwordHidden_;
  notifyChanged();
}

void MailboxConnectionState::setPassword(const QString& password) {
  // The field's edits come in here and render() compares the field with this text. Notifying only
  // on a real difference ends that round trip after one pass.
  if (assignIfChanged(password_, password)) notifyChanged();
}

bool MailboxConnectionState::isChecking() const { return access_ && access_->status() == MailAccessStatus::checking; }

// The text is not trimmed, so a single space can be submitted while an empty text cannot.
bool MailboxConnectionState::canSubmit() const { return access_ && !isChecking() && !password_.isEmpty(); }

// A running check has a status of its own, so the offer is withdrawn while a retry is being
// checked.
bool MailboxConnectionState::offersRetry() const {
  return access_ && (access_->status() == MailAccessStatus::unavailable || access_->status() == MailAccessStatus::pending);
}

QCoro::Task<void> MailboxConnectionState::submitMailboxPassword() {
  // Return in the field gets here without passing the button's enabled state, so the conditions of
  // canSubmit() are tested again.
  if (!access_ || isChecking() || password_.isEmpty()) co_return;
  // The screen and this state may be deleted while the check is awaited.
  AliveGuard alive(this);
  QCoro::Task<void> checking = access_->submitMailPassword(password_);
  co_await std::move(checking);
  // The order of the tests matters: access_ is itself a member, so alive has to come first. On any
  // other status the text stays, so a refused password can be corrected instead of typed anew.
  if (alive && access_ && access_->status() == MailAccessStatus::connected) setPassword(QString());
}

QCoro::Task<void> MailboxConnectionState::retryConnection() {
  if (!access_) co_return;
  // The typed text plays no part in a retry. Nothing of this object is used after the await, so
  // there is no AliveGuard; code added below it would need one.
  QCoro::Task<void> checking = access_->ensureMailAccess(true);
  co_await std::move(checking);
}

QCoro::Task<void> MailboxConnectionState::skipMailAccess() {
  if (!access_) co_return;
  // A running check does not block this: the user may skip while the controller is still waiting
  // for an answer.
  QCoro::Task<void> skipping = access_->skipMailPassword();
  co_await std::move(skipping);
}

// Whether skipping is offered is settled here for the screen's lifetime. Without it no button is
// built and skip_ stays null.
MailboxConnectionScreen::MailboxConnectionScreen(MailAccessController* access, bool allowSkip, QWidget* parent)
    : QWidget(parent), state_(new MailboxConnectionState(access, this)), allowSkip_(allowSkip) {
  // The tests look widgets up by these object names, so a renamed one has to be changed there too.
  setObjectName(QStringLiteral("mail-connection-screen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 24);
  outer->addStretch(1);
  auto* column = new QWidget(this);
  column->setObjectName(QStringLiteral("mail-connection-column"));
  // In a window 600 wide the outer margins leave 552; the column stops at 380 and the two side
  // stretches share the rest.
  column->setMaximumWidth(380);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Stretches beside the column let it grow to its maximum width on wide windows and shrink on narrow ones.
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  centred->addWidget(column, 100);
  centred->addStretch(1);
  outer->addLayout(centred);
  outer->addStretch(1);

  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(new LucideIconView(0xE10F /* mail */, 40, [](const AppThemeTokens& tokens) { return tokens.primary; },
                                       column),
                    0, Qt::AlignHCenter);
  auto* title = new TranslatedText(QStringLiteral("接入学校邮箱"), column);
  title->setObjectName(QStringLiteral("mail-connection-title"));
  title->setAlignment(Qt::AlignHCenter);
  QFont titleFont = title->font();
  titleFont.setPixelSize(22);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  layout->addWidget(title);
  auto* explanation =
      new TranslatedText(QStringLiteral("Lernio 已登录。邮箱密码可以不同，也可以稍后在邮箱页接入。"), column);
  explanation->setObjectName(QStringLiteral("mail-connection-explanation"));
  explanation->setWordWrap(true);
  explanation->setAlignment(Qt::AlignHCenter);
  layout->addWidget(explanation);
  layout->addSpacing(4);

  layout->addWidget(new TranslatedText(QStringLiteral("邮箱密码"), column));
  auto* fieldRow = new QWidget(column);
  fieldRow->setObjectName(QStringLiteral("mail-connection-password-box"));
  auto* row = new QHBoxLayout(fieldRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  password_ = new QLineEdit(fieldRow);
  password_->setObjectName(QStringLiteral("mail-connection-password"));
  // No input method and no predictions: nothing but the field may see the password.
  password_->setAttribute(Qt::WA_InputMethodEnabled, false);
  password_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  password_->setFixedHeight(44);
  fieldRow->setFixedHeight(48);
  // textEdited is emitted for the user's input but not for setText(), so render() can write the
  // field without coming back here.
  connect(password_, &QLineEdit::textEdited, state_, &MailboxConnectionState::setPassword);
  // The returned task is dropped; a QCoro coroutine runs on without its handle.
  connect(password_, &QLineEdit::returnPressed, state_, [this] { state_->submitMailboxPassword(); });
  visibility_ = new QToolButton(fieldRow);
  visibility_->setObjectName(QStringLiteral("mail-connection-password-visibility"));
  visibility_->setAutoRaise(true);
  visibility_->setFixedSize(40, 40);
  visibility_->setIconSize(QSize(20, 20));
  visibility_->setCursor(Qt::PointingHandCursor);
  connect(visibility_, &QToolButton::clicked, state_, &MailboxConnectionState::togglePasswordHidden);
  row->addWidget(password_, 1);
  row->addWidget(visibility_);
  layout->addWidget(fieldRow);

  message_ = new TranslatedText(column);
  message_->setObjectName(QStringLiteral("mail-connection-message"));
  message_->setWordWrap(true);
  layout->addWidget(message_);

  submit_ = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("验证并接入"),
                           [this] { state_->submitMailboxPassword(); }, column);
  submit_->setObjectName(QStringLiteral("mail-connection-submit"));
  submit_->setMinimumHeight(44);
  auto* submitLayout = new QHBoxLayout(submit_);
  submitLayout->setContentsMargins(0, 0, 0, 0);
  // White is only a starting value, as render() sets the colour on each pass.
  spinner_ = new ProgressSpinner(18, submit_, QColor(Qt::white));
  spinner_->setObjectName(QStringLiteral("mail-connection-spinner"));
  spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  submitLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  layout->addWidget(submit_);

  retry_ = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("重试连接"), [this] { state_->retryConnection(); },
                          column);
  retry_->setObjectName(QStringLiteral("mail-connection-retry"));
  layout->addWidget(retry_);
  if (allowSkip_) {
    skip_ = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("暂不接入邮箱"), [this] { state_->skipMailAccess(); },
                           column);
    skip_->setObjectName(QStringLiteral("mail-connection-skip"));
    layout->addWidget(skip_);
  }
  // Bound last, because render() uses the field, message, buttons and spinner, whose pointers have
  // no value before they are created above.
  bindScreenState(this, state_, [this] { render(); });
}

void MailboxConnectionScreen::render() {
  const bool checking = state_->isChecking();
  // setText() moves the cursor to the end, so writing an equal text would disturb typing in the
  // middle. A difference arises when the state clears the password after connecting.
  if (password_->text() != state_->password()) password_->setText(state_->password());
  // Locking the field keeps its text equal to the password being checked.
  password_->setEnabled(!checking);
  const bool hidden = state_->isPasswordHidden();
  password_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
  // Icon and tooltip name what a click will do, not the present state: a hidden password shows the
  // open eye.
  visibility_->setIcon(lucideIcon(hidden ? 0xE0BA /* eye */ : 0xE0BB /* eye-off */, appThemeTokensOf(this).textSecondary));
  const QString tooltip = translateAppText(this, hidden ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
  visibility_->setToolTip(tooltip);
  visibility_->setAccessibleName(tooltip);

  MailAccessController* access = state_->access();
  const std::optional<QString> message = access ? access->statusMessage() : std::nullopt;
  message_->setSourceText(message.value_or(QString()));
  // No message and an empty message both hide the label, so it takes no room in the column.
  message_->setVisible(message.has_value() && !message->isEmpty());
  message_->setStyleSheet(QStringLiteral("color: %1;").arg(appThemeTokensOf(this).dangerForeground.name()));

  // The label is emptied so that the spinner, centred on the same button, does not lie over text.
  submit_->setLabel(checking ? QString() : QStringLiteral("验证并接入"));
  submit_->setEnabled(state_->canSubmit());
  // The button is disabled while checking, so a white spinner would vanish into its grey.
  spinner_->setColor(appThemeTokensOf(this).primary);
  spinner_->setVisible(checking);
  retry_->setVisible(state_->offersRetry());
}

}  // namespace zota

#include "moc_mailbox_connection_screen.cpp"
