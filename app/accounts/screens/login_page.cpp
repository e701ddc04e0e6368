#include "app/accounts/screens/login_page.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/accounts/screens/login_hero.h"
#include "app/base/url_rules.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/session_restore_placeholder.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/status_notice.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {
namespace {

constexpr int kSheetOverlap = 24;
constexpr int kHeroMinHeight = 200;
constexpr int kHeroMaxHeight = 280;
constexpr qreal kHeroHeightShare = 0.31;
constexpr int kSignInHeight = 44;
constexpr int kSpinnerSize = 22;

const QString kUserIdMissing = QStringLiteral("Please enter your user ID");
const QString kPasswordMissing = QStringLiteral("Please enter your password");

// Keeps only printable ASCII (space included): other characters, typed or pasted, are dropped one by one
// and the rest of the text stays.
class PrintableAsciiFilter : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& position) const override {
    QString kept;
    kept.reserve(input.size());
    int cursor = position;
    for (qsizetype i = 0; i < input.size(); ++i) {
      const char16_t unit = input.at(i).unicode();
      if (unit >= 0x20 && unit <= 0x7E) {
        kept.append(input.at(i));
      } else if (i < position) {
        --cursor;
      }
    }
    input = kept;
    position = std::max(0, cursor);
    return Acceptable;
  }
};

// The form side's background: in the narrow layout a sheet with rounded top corners over the hero.
class FormSheet : public QWidget {
 public:
  explicit FormSheet(QWidget* parent) : QWidget(parent) {}
  void setRounded(bool rounded) {
    rounded_ = rounded;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!rounded_) {
      painter.fillRect(rect(), tokens.background);
      return;
    }
    const qreal radius = tokens.radiusL;
    QPainterPath path;
    path.moveTo(0, height());
    path.lineTo(0, radius);
    path.quadTo(0, 0, radius, 0);
    path.lineTo(width() - radius, 0);
    path.quadTo(width(), 0, width(), radius);
    path.lineTo(width(), height());
    path.closeSubpath();
    painter.fillPath(path, tokens.background);
  }

 private:
  bool rounded_ = false;
};

// The privacy box: 0.9 of the usual box in a 16.2 square, outlined while unticked, filled in the brand blue
// with a white tick when ticked.
class ConsentCheckBox : public QCheckBox {
 public:
  explicit ConsentCheckBox(QWidget* parent) : QCheckBox(parent) {
    setFixedSize(17, 17);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    const qreal side = 16.2 * 0.9;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    const QColor brand = QColor::fromRgba(kLoginBrandBlue);
    if (isChecked()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(brand);
      painter.drawRoundedRect(box, 3, 3);
      QPen tick(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      painter.setPen(tick);
      painter.setBrush(Qt::NoBrush);
      QPainterPath path;
      path.moveTo(box.left() + side * 0.24, box.top() + side * 0.52);
      path.lineTo(box.left() + side * 0.43, box.top() + side * 0.70);
      path.lineTo(box.left() + side * 0.77, box.top() + side * 0.32);
      painter.drawPath(path);
    } else {
      painter.setPen(QPen(tokens.textSecondary, 1.4));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(box.adjusted(0.7, 0.7, -0.7, -0.7), 3, 3);
    }
    if (hasFocus()) {
      painter.setPen(QPen(brand, 1));
      painter.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 4, 4);
    }
  }
  bool hitButton(const QPoint& point) const override { return rect().contains(point); }
};

// The consent text and the box form one tappable area that flips the acceptance.
class ConsentToggle : public QWidget {
 public:
  ConsentToggle(std::function<void()> flip, QWidget* parent) : QWidget(parent), flip_(std::move(flip)) {
    setObjectName(QStringLiteral("login-privacy-consent-toggle"));
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled()) flip_();
  }
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }

 private:
  std::function<void()> flip_;
};

// The field's box: the leading icon and the line edit, with an optional trailing button.
QWidget* fieldBox(const QString& key, char32_t icon, QLineEdit* field, QWidget* trailing, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(key);
  box->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 0, trailing ? 4 : 12, 0);
  row->setSpacing(8);
  row->addWidget(new LucideIconView(icon, 20, [](const AppThemeTokens& tokens) { return tokens.textSecondary; }, box));
  row->addWidget(field, 1);
  if (trailing) row->addWidget(trailing);
  box->setFixedHeight(52);
  return box;
}

void prepareField(QLineEdit* field) {
  // No input method: the school ids and passwords are plain ASCII, and no candidate window may see them.
  field->setAttribute(Qt::WA_InputMethodEnabled, false);
  field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData |
                             Qt::ImhPreferLatin);
  field->setFrame(false);
  field->setContextMenuPolicy(Qt::DefaultContextMenu);
}

// A line that comes and goes keeps its place, so what lies below it never moves.
void keepPlaceWhenHidden(QWidget* widget) {
  QSizePolicy policy = widget->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  widget->setSizePolicy(policy);
}

}  // namespace

LoginPage::LoginPage(SchoolSessionController* controller, Options options, QWidget* parent)
    : QWidget(parent), controller_(controller), options_(std::move(options)) {
  setObjectName(QStringLiteral("login-page"));
  // The page's style sheet before its children exist: each is then polished once, when first shown,
  // instead of a second time when restyle() below finds the sheet in place.
  appliedSheet_ = pageStyleSheet();
  setStyleSheet(appliedSheet_);
  hero_ = new LoginHero(options_.assetsFolder, this);

  auto* sheet = new FormSheet(this);
  sheet_ = sheet;
  auto* sheetLayout = new QVBoxLayout(sheet_);
  sheetLayout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(sheet_);
  scroll_->setObjectName(QStringLiteral("login-form-scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  // Transparent down to the content, so the sheet's rounded corners show the hero behind them.
  scroll_->setStyleSheet(QStringLiteral(
      "QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport, QWidget#login-form-side { background: transparent; }"));
  sheetLayout->addWidget(scroll_);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("login-form-side"));
  content->setAutoFillBackground(false);
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout_ = contentLayout;
  contentLayout->setContentsMargins(24, 28, 24, 16);
  contentLayout->setSpacing(0);
  contentLayout->addStretch(1);

  title_ = new TranslatedText(QStringLiteral("连接你的校园生活"), content);
  title_->setObjectName(QStringLiteral("login-title"));
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);

  column_ = new QWidget(content);
  column_->setObjectName(QStringLiteral("login-form"));
  column_->setMaximumWidth(formMaxWidth);
  column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* form = new QVBoxLayout(column_);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(6);

  userIdLabel_ = new TranslatedText(QStringLiteral("User Id"), column_);
  userId_ = new QLineEdit(column_);
  userId_->setObjectName(QStringLiteral("login-user-id-field"));
  prepareField(userId_);
  userId_->setValidator(new PrintableAsciiFilter(userId_));
  userId_->setPlaceholderText(translateAppText(this, QStringLiteral("Enter your ZOTA account")));
  userIdError_ = new TranslatedText(kUserIdMissing, column_);
  userIdError_->setObjectName(QStringLiteral("login-user-id-error"));
  keepPlaceWhenHidden(userIdError_);
  userIdError_->hide();

  passwordLabel_ = new TranslatedText(QStringLiteral("Password"), column_);
  password_ = new QLineEdit(column_);
  password_->setObjectName(QStringLiteral("login-password-field"));
  prepareField(password_);
  password_->setEchoMode(QLineEdit::Password);
  password_->setPlaceholderText(translateAppText(this, QStringLiteral("Enter your Lernio password")));
  visibility_ = new QToolButton(column_);
  visibility_->setObjectName(QStringLiteral("login-password-visibility-toggle"));
  visibility_->setAutoRaise(true);
  visibility_->setFixedSize(40, 40);
  visibility_->setCursor(Qt::PointingHandCursor);
  visibility_->setIconSize(QSize(20, 20));
  connect(visibility_, &QToolButton::clicked, this, [this] { togglePasswordObscured(); });
  passwordError_ = new TranslatedText(kPasswordMissing, column_);
  passwordError_->setObjectName(QStringLiteral("login-password-error"));
  keepPlaceWhenHidden(passwordError_);
  passwordError_->hide();

  form->addWidget(userIdLabel_);
  form->addWidget(fieldBox(QStringLiteral("login-user-id-box"), 0xE19F /* user */, userId_, nullptr, column_));
  form->addWidget(userIdError_);
  form->addSpacing(10);
  form->addWidget(passwordLabel_);
  form->addWidget(
      fieldBox(QStringLiteral("login-password-box"), 0xE10B /* lock */, password_, visibility_, column_));
  form->addWidget(passwordError_);

  messageSlot_ = new QWidget(column_);
  auto* messageLayout = new QVBoxLayout(messageSlot_);
  messageLayout->setContentsMargins(0, 4, 0, 0);
  form->addWidget(messageSlot_);
  form->addSpacing(12);

  auto* signIn = new QPushButton(column_);
  signIn_ = signIn;
  signIn->setObjectName(QStringLiteral("login-submit-button"));
  signIn->setFixedHeight(kSignInHeight);
  signIn->setCursor(Qt::PointingHandCursor);
  auto* signInLayout = new QHBoxLayout(signIn);
  signInLayout->setContentsMargins(0, 0, 0, 0);
  signInLabel_ = new TranslatedText(QStringLiteral("Sign In"), signIn);
  signInLabel_->setObjectName(QStringLiteral("login-submit-label"));
  signInLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  signInLabel_->setAlignment(Qt::AlignCenter);
  signInSpinner_ = new ProgressSpinner(kSpinnerSize, signIn, QColor(Qt::white));
  signInSpinner_->setObjectName(QStringLiteral("login-submit-spinner"));
  signInSpinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  signInLayout->addWidget(signInLabel_, 1);
  signInLayout->addWidget(signInSpinner_, 0, Qt::AlignCenter);
  connect(signIn, &QPushButton::clicked, this, [this] { submitLoginForm(); });
  form->addWidget(signIn);
  form->addSpacing(10);

  boundary_ = new TranslatedText(
      QStringLiteral("您的登录请求直达学校官方服务器，ZOTA.QX 服务器不会处理或存储您的密码。"), column_);
  boundary_->setObjectName(QStringLiteral("login-password-boundary"));
  boundary_->setWordWrap(true);
  form->addWidget(boundary_);
  form->addSpacing(6);

  auto* consentRow = new QWidget(column_);
  consentRow->setObjectName(QStringLiteral("login-privacy-consent-row"));
  auto* consentLayout = new QHBoxLayout(consentRow);
  consentLayout->setContentsMargins(0, 0, 0, 0);
  consentLayout->setSpacing(0);
  consentLayout->setAlignment(Qt::AlignVCenter);
  consentToggle_ = new ConsentToggle([this] { setPrivacyAccepted(!privacyAccepted_); }, consentRow);
  auto* toggleLayout = new QHBoxLayout(consentToggle_);
  toggleLayout->setContentsMargins(0, 6, 0, 6);
  toggleLayout->setSpacing(6);
  checkbox_ = new ConsentCheckBox(consentToggle_);
  checkbox_->setObjectName(QStringLiteral("login-privacy-checkbox-visual"));
  checkbox_->setAccessibleName(translateAppText(this, QStringLiteral("接受隐私政策")));
  connect(checkbox_, &QCheckBox::clicked, this, [this](bool checked) { setPrivacyAccepted(checked); });
  consentText_ = new TranslatedText(QStringLiteral("我已阅读并接受 "), consentToggle_);
  consentText_->setObjectName(QStringLiteral("login-privacy-consent-text"));
  toggleLayout->addWidget(checkbox_, 0, Qt::AlignVCenter);
  toggleLayout->addWidget(consentText_, 0, Qt::AlignVCenter);
  auto* link = new QPushButton(consentRow);
  policyLink_ = link;
  link->setObjectName(QStringLiteral("login-privacy-policy-link"));
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  connect(link, &QPushButton::clicked, this, [this] { openPrivacyPolicy(); });
  consentLayout->addWidget(consentToggle_, 0, Qt::AlignVCenter);
  consentLayout->addWidget(link, 0, Qt::AlignVCenter);
  consentLayout->addStretch(1);
  form->addWidget(consentRow);

  footer_ = new TranslatedText(QStringLiteral("非官方客户端"), content);
  footer_->setObjectName(QStringLiteral("login-footer-note"));
  footer_->setAlignment(Qt::AlignHCenter);

  contentLayout->addWidget(title_);
  contentLayout->addSpacing(28);
  // The column takes the width up to its maximum and stays centred beyond it.
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  centred->addWidget(column_, 1000);
  centred->addStretch(1);
  contentLayout->addLayout(centred);
  contentLayout->addStretch(1);
  contentLayout->addSpacing(24);
  contentLayout->addWidget(footer_);
  scroll_->setWidget(content);

  restoring_ = new SessionRestorePlaceholder(this);
  restoring_->setObjectName(QStringLiteral("login-restoring-overlay"));

  // "Next" moves to the password, "done" submits.
  connect(userId_, &QLineEdit::returnPressed, this, [this] { password_->setFocus(Qt::TabFocusReason); });
  connect(password_, &QLineEdit::returnPressed, this, [this] { submitLoginForm(); });
  // The first keystroke after a failed login takes its message away.
  for (QLineEdit* field : {userId_, password_}) {
    connect(field, &QLineEdit::textChanged, this, [this] {
      if (controller_) controller_->clearSessionMessage();
    });
  }
  setTabOrder(userId_, password_);
  setTabOrder(password_, visibility_);
  setTabOrder(visibility_, signIn_);
  setTabOrder(signIn_, checkbox_);
  setTabOrder(checkbox_, policyLink_);

  if (controller_) connect(controller_, &SchoolSessionController::changed, this, [this] { refresh(); });
  built_ = true;
  restyle();
  refresh();
  relayout();
}

LoginPage::~LoginPage() = default;

bool LoginPage::isBusy() const { return submitting_ || !controller_ || !controller_->isControllerIdle(); }

bool LoginPage::isRestoringLayerShown() const {
  return controller_ && controller_->isRestoring() && !controller_->isSignedIn();
}

void LoginPage::refresh() {
  const bool busy = isBusy();
  for (QWidget* control : std::initializer_list<QWidget*>{userId_, password_, visibility_, signIn_, consentToggle_,
                                                          checkbox_, policyLink_}) {
    control->setEnabled(!busy);
  }
  checkbox_->setChecked(privacyAccepted_);
  password_->setEchoMode(passwordObscured_ ? QLineEdit::Password : QLineEdit::Normal);
  visibility_->setIcon(lucideIcon(passwordObscured_ ? 0xE0BA /* eye */ : 0xE0BB /* eye-off */,
                                  appThemeTokensOf(this).textSecondary));
  const QString tooltip =
      translateAppText(this, passwordObscured_ ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
  visibility_->setToolTip(tooltip);
  visibility_->setAccessibleName(tooltip);

  const bool loginBusy = controller_ && controller_->isLoginBusy();
  signInLabel_->setVisible(!loginBusy);
  signInSpinner_->setVisible(loginBusy);

  const std::optional<QString> message = controller_ ? controller_->sessionMessage() : std::nullopt;
  const QString shown = message.value_or(QString());
  if (!message && message_) {
    delete message_;
    message_ = nullptr;
  } else if (message && (!message_ || message_->text()->sourceText() != shown)) {
    delete message_;
    message_ = new StatusNotice(shown, ZotaStatusKind::danger, std::nullopt, nullptr, messageSlot_);
    message_->setObjectName(QStringLiteral("login-session-message"));
    messageSlot_->layout()->addWidget(message_);
  }
  // The slot stays in place without a message (its height reserved in restyle), so the button and
  // the fields never move under a pointer on their way.

  restoring_->setVisible(isRestoringLayerShown());
  restoring_->raise();
}

QString LoginPage::pageStyleSheet() const {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QColor brand = QColor::fromRgba(kLoginBrandBlue);
  QColor brandDisabled = brand;
  brandDisabled.setAlphaF(0.55);
  return QStringLiteral(
          "#login-user-id-box, #login-password-box { background: %1; border: 1px solid %2; border-radius: %3px; }"
          "QLineEdit { background: transparent; border: none; color: %4; font-size: 16px;"
          " selection-background-color: %5; }"
          "#login-submit-button { background: %6; border: none; border-radius: %3px; }"
          "#login-submit-button:hover { background: %7; }"
          "#login-submit-button:disabled { background: %8; }"
          "#login-privacy-policy-link { border: none; background: transparent; color: %5; padding: 0;"
          " text-decoration: underline; font-size: 13px; }"
          "#login-privacy-policy-link:disabled { color: %9; }"
          "QToolButton#login-password-visibility-toggle { border: none; border-radius: 20px; }"
          "QToolButton#login-password-visibility-toggle:hover { background: %10; }")
          .arg(tokens.surface.name(), tokens.border.name())
          .arg(tokens.radiusM)
          .arg(tokens.textPrimary.name(), tokens.primary.name(), brand.name(), brand.darker(112).name(),
               brandDisabled.name(QColor::HexArgb), tokens.textTertiary.name(), tokens.surfaceMuted.name());
}

void LoginPage::restyle() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QString sheet = pageStyleSheet();
  if (sheet != appliedSheet_) {
    appliedSheet_ = sheet;
    setStyleSheet(sheet);
  }

  QFont titleFont = font();
  titleFont.setPixelSize(28);
  titleFont.setWeight(QFont::DemiBold);
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
  title_->setFont(titleFont);
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.textPrimary.name()));
  for (TranslatedText* label : {userIdLabel_, passwordLabel_}) label->setTextStyle(AppTextStyle::labelLarge);
  for (TranslatedText* error : {userIdError_, passwordError_}) {
    error->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(tokens.dangerForeground.name()));
  }
  QFont labelFont = font();
  labelFont.setPixelSize(18);
  labelFont.setWeight(QFont::Normal);
  signInLabel_->setFont(labelFont);
  signInLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  boundary_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(tokens.textSecondary.name()));
  consentText_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tokens.textSecondary.name()));
  footer_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(tokens.textTertiary.name()));
  footer_->setMinimumHeight(QFontMetrics(footer_->font()).height() * 3 / 2);  // line height 1.5
  policyLink_->setText(translateAppText(this, QStringLiteral("隐私政策")));
  // One line of the danger notice is kept free; a longer message still grows the slot.
  StatusNotice probe(QStringLiteral("登录失败"), ZotaStatusKind::danger, std::nullopt, nullptr, messageSlot_);
  probe.hide();
  const QMargins slotMargins = messageSlot_->layout()->contentsMargins();
  messageSlot_->setMinimumHeight(probe.sizeHint().height() + slotMargins.top() + slotMargins.bottom());
}

void LoginPage::relayout() {
  const int w = width();
  const int h = height();
  wide_ = w >= wideMinWidth && h >= wideMinHeight;
  auto* sheet = static_cast<FormSheet*>(sheet_);
  if (wide_) {
    const int heroWidth = w * 11 / 20;
    hero_->setGeometry(0, 0, heroWidth, h);
    sheet_->setGeometry(heroWidth, 0, w - heroWidth, h);
    sheet->setRounded(false);
    sheet_->setObjectName(QStringLiteral("login-wide-layout"));
    title_->show();
    contentLayout_->setStretch(0, 1);
  } else {
    const int heroHeight = std::clamp(int(std::lround(h * kHeroHeightShare)), kHeroMinHeight, kHeroMaxHeight);
    hero_->setGeometry(0, 0, w, heroHeight);
    const int top = std::max(0, heroHeight - kSheetOverlap);
    sheet_->setGeometry(0, top, w, std::max(0, h - top));
    sheet->setRounded(true);
    sheet_->setObjectName(QStringLiteral("login-narrow-layout"));
    title_->hide();
    // The form right below the sheet's edge, the footer at the bottom.
    contentLayout_->setStretch(0, 0);
  }
  restoring_->setGeometry(rect());
  restoring_->raise();
}

void LoginPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void LoginPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (!built_) return;
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
      event->type() == QEvent::LanguageChange) {
    userId_->setPlaceholderText(translateAppText(this, QStringLiteral("Enter your ZOTA account")));
    password_->setPlaceholderText(translateAppText(this, QStringLiteral("Enter your Lernio password")));
    checkbox_->setAccessibleName(translateAppText(this, QStringLiteral("接受隐私政策")));
    restyle();
    refresh();
  }
}

void LoginPage::mousePressEvent(QMouseEvent* event) {
  // A tap outside the fields takes the keyboard focus away.
  if (QWidget* focused = focusWidget(); focused == userId_ || focused == password_) focused->clearFocus();
  QWidget::mousePressEvent(event);
}

void LoginPage::setPrivacyAccepted(bool accepted) {
  if (isBusy() && !submitting_) return;
  privacyAccepted_ = accepted;
  refresh();
}

void LoginPage::togglePasswordObscured() {
  passwordObscured_ = !passwordObscured_;
  refresh();
}

bool LoginPage::validate() {
  const bool userIdOk = !userId_->text().trimmed().isEmpty();
  const bool passwordOk = !password_->text().isEmpty();
  userIdError_->setVisible(!userIdOk);
  passwordError_->setVisible(!passwordOk);
  return userIdOk && passwordOk;
}

void LoginPage::submitLoginForm() {
  QCoro::Task<void> submitting = runSubmission();
  Q_UNUSED(submitting);
}

QCoro::Task<void> LoginPage::runSubmission() {
  if (submitting_ || !controller_ || !controller_->isControllerIdle()) co_return;
  if (!validate()) co_return;
  QPointer<LoginPage> self(this);
  submitting_ = true;
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  refresh();

  if (!privacyAccepted_) {
    QCoro::Task<bool> asking = askForConsent();
    const bool agreed = co_await std::move(asking);
    if (!self) co_return;
    if (!agreed) {
      submitting_ = false;
      refresh();
      co_return;
    }
    privacyAccepted_ = true;
    refresh();
  }
  if (!controller_ || !controller_->isControllerIdle()) {
    submitting_ = false;
    refresh();
    co_return;
  }
  // Usage statistics are off on the desktop: the consent is not recorded anywhere.
  const QString userId = userId_->text().trimmed();
  const QString password = password_->text();
  QCoro::Task<LoginOutcome> loggingIn = controller_->loginWithCredentials(false, password, true, userId);
  co_await std::move(loggingIn);
  if (!self) co_return;
  submitting_ = false;
  refresh();
}

namespace {

QWidget* consentDialog(QWidget* context, std::function<void()> openPolicy) {
  const AppThemeTokens tokens = appThemeTokensOf(context);
  auto* dialog = new QWidget;
  dialog->setObjectName(QStringLiteral("login-privacy-consent-dialog"));
  dialog->setAttribute(Qt::WA_StyledBackground);
  dialog->setStyleSheet(QStringLiteral("#login-privacy-consent-dialog { background: %1; border-radius: %2px; }")
                            .arg(tokens.surface.name())
                            .arg(tokens.radiusL));
  dialog->setFixedWidth(360);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 24, 24, 16);
  layout->setSpacing(12);
  auto* title = new TranslatedText(QStringLiteral("隐私政策"), dialog);
  title->setTextStyle(AppTextStyle::titleLarge);
  auto* question = new TranslatedText(QStringLiteral("是否同意隐私政策并继续登录？"), dialog);
  question->setTextStyle(AppTextStyle::bodyMedium);
  question->setWordWrap(true);
  auto* read = new QPushButton(translateAppText(context, QStringLiteral("阅读隐私政策")), dialog);
  read->setObjectName(QStringLiteral("login-dialog-privacy-policy-link"));
  read->setFlat(true);
  read->setCursor(Qt::PointingHandCursor);
  read->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 4px 0; text-align: left; }")
                          .arg(tokens.primary.name()));
  QObject::connect(read, &QPushButton::clicked, dialog, [openPolicy] { openPolicy(); });
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = new QPushButton(translateAppText(context, QStringLiteral("取消")), dialog);
  cancel->setObjectName(QStringLiteral("login-dialog-cancel"));
  cancel->setCursor(Qt::PointingHandCursor);
  cancel->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 8px 14px; }")
                            .arg(tokens.primary.name()));
  auto* agree = new QPushButton(translateAppText(context, QStringLiteral("同意并登录")), dialog);
  agree->setObjectName(QStringLiteral("login-dialog-agree"));
  agree->setCursor(Qt::PointingHandCursor);
  agree->setStyleSheet(
      QStringLiteral("QPushButton { border: none; border-radius: 18px; background: %1; color: white; padding: 8px 18px; }")
          .arg(QColor::fromRgba(kLoginBrandBlue).name()));
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] {
    if (Route* route = Route::of(dialog)) route->close(QVariant(false));
  });
  QObject::connect(agree, &QPushButton::clicked, dialog, [dialog] {
    if (Route* route = Route::of(dialog)) route->close(QVariant(true));
  });
  actions->addWidget(cancel);
  actions->addWidget(agree);
  layout->addWidget(title);
  layout->addWidget(question);
  layout->addWidget(read, 0, Qt::AlignLeft);
  layout->addLayout(actions);
  return dialog;
}

// None when the page has no navigator to show it on (then there is no agreement).
Route* showConsentDialog(LoginPage* page) {
  try {
    return showZotaDialogRoute(consentDialog(page, [page = QPointer<LoginPage>(page)] {
                                 if (page) page->openPrivacyPolicy();
                               }),
                               page, {.useRootNavigator = true, .barrierDismissible = true});
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

QCoro::Task<bool> LoginPage::askForConsent() {
  Route* route = showConsentDialog(this);
  if (!route) co_return false;
  QCoro::Task<QVariant> closing = route->result();
  const QVariant result = co_await std::move(closing);
  // A tap outside closes it without a value: no agreement.
  co_return result.isValid() && result.toBool();
}

void LoginPage::openPrivacyPolicy() {
  if (options_.openPrivacyPolicy) {
    options_.openPrivacyPolicy(this);
    return;
  }
  if (!options_.openLink) return;
  options_.openLink(QUrl(privacyPolicyUrl()));
}

}  // namespace zota

#include "moc_login_page.cpp"
