/*
 * Builds the lock screen's widgets once and then only updates them. refresh() takes the message
 * and the busy state from the service, restyle() takes spacing and colour from the theme, and
 * retranslate() sets the button's label. The constructor runs all three; later the changed signal
 * calls refresh() and changeEvent() calls the other two. A click on the button only requests an
 * attempt, and its outcome comes back through changed.
 */
#include "app/settings/app_lock_screen.h"

#include "app/settings/app_lock_service.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/kit/zota_card.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace zota {

namespace {

constexpr int kColumnMaxWidth = 360;
constexpr int kEmblemSize = 72;
constexpr int kIdentityIconSize = 34;
constexpr int kProgressSize = 28;
const QString kUnlockLabel = QStringLiteral("验证身份");

}  // namespace

AppLockScreen::AppLockScreen(AppLockService& service, QWidget* parent) : QWidget(parent), service_(service) {
  setObjectName(QStringLiteral("app-protection-lock-screen"));

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The body follows the viewport's size, which gives the stretches room to centre the column.
  // When the window is too low for the column, the body keeps its minimum height and scrolls.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The screen paints the background; the scroll area lets it through.
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);

  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  bodyLayout_ = new QVBoxLayout(body);
  auto* column = new QWidget;
  column->setMaximumWidth(kColumnMaxWidth);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The column takes the width up to its maximum; the two stretches share what is left, centring it.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // The factor of 1000 against 1 and 1 leaves the stretches almost nothing until the column
  // reaches its maximum. In a row of 1002 px the column's share would be 1000; it stops at 360 and
  // each stretch gets about 321.
  row->addWidget(column, 1000);
  row->addStretch(1);
  bodyLayout_->addStretch(1);
  bodyLayout_->addLayout(row);
  bodyLayout_->addStretch(1);
  scroll->setWidget(body);

  columnLayout_ = new QVBoxLayout(column);
  columnLayout_->setContentsMargins(0, 0, 0, 0);
  columnLayout_->setSpacing(0);

  auto* icon = new LucideIconView(kAppLockIdentityIcon, kIdentityIconSize,
                                  [](const AppThemeTokens& tokens) { return tokens.primary; });
  emblem_ = new ZotaCard(icon);
  emblem_->setObjectName(QStringLiteral("app-protection-emblem"));
  // (72 - 34) / 2 = 19 on each side, so the padding and the icon fill the fixed size exactly: 19 +
  // 34 + 19 = 72.
  const int inset = (kEmblemSize - kIdentityIconSize) / 2;
  emblem_->setPadding(QMargins(inset, inset, inset, inset));
  emblem_->setFixedSize(kEmblemSize, kEmblemSize);
  columnLayout_->addWidget(emblem_, 0, Qt::AlignHCenter);

  // Both gaps start at zero height and are kept as members because restyle() sets their real size
  // from the theme.
  titleGap_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  columnLayout_->addSpacerItem(titleGap_);
  title_ = new TranslatedText(QStringLiteral("ZOTA.QX"));
  title_->setObjectName(QStringLiteral("app-protection-title"));
  title_->setTextStyle(AppTextStyle::titleLarge);
  title_->setAlignment(Qt::AlignCenter);
  columnLayout_->addWidget(title_);

  // The message and the small gap above it come and go together.
  messageBox_ = new QWidget;
  auto* messageLayout = new QVBoxLayout(messageBox_);
  messageLayout->setContentsMargins(0, 0, 0, 0);
  message_ = new TranslatedText;
  message_->setObjectName(QStringLiteral("app-protection-message"));
  message_->setTextStyle(AppTextStyle::bodyMedium);
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  messageLayout->addWidget(message_);
  columnLayout_->addWidget(messageBox_);

  actionGap_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  columnLayout_->addSpacerItem(actionGap_);

  progress_ = new ProgressSpinner(kProgressSize);
  progress_->setObjectName(QStringLiteral("app-protection-progress"));
  progress_->setFixedSize(kProgressSize, kProgressSize);
  columnLayout_->addWidget(progress_, 0, Qt::AlignHCenter);

  unlock_ = new QPushButton;
  unlock_->setObjectName(QStringLiteral("app-protection-unlock"));
  unlock_->setProperty("zotaButton", QStringLiteral("filled"));
  unlock_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  unlock_->setIconSize(QSize(18, 18));
  // The returned task is not awaited. A click during a running attempt has no effect, since the
  // service returns at once while it is authenticating.
  connect(unlock_, &QPushButton::clicked, this, [this] { service_.authenticateAppUnlock(); });
  columnLayout_->addWidget(unlock_);

  // These calls use the widgets, layouts and gaps created above, so they come last. refresh() is
  // called directly because the service may have notified before this screen existed.
  restyle();
  retranslate();
  refresh();
  connect(&service_, &AppLockService::changed, this, &AppLockScreen::refresh);
}

void AppLockScreen::refresh() {
  const auto& message = service_.message();
  message_->setSourceText(message.value_or(QString()));
  // Hiding the whole box removes the gap along with the text, so the column closes up when there
  // is no message.
  messageBox_->setVisible(message.has_value());
  const bool busy = service_.isBusy();
  const bool buttonHadFocus = unlock_->hasFocus();
  progress_->setVisible(busy);
  unlock_->setVisible(!busy);
  if (!busy && buttonHadFocus) unlock_->setFocus(Qt::OtherFocusReason);
}

void AppLockScreen::focusUnlockButton() {
  // isHidden() looks at the button's own flag and not at its parents, so a request made before the
  // window is shown still counts. While the service is busy the button is hidden and the focus
  // stays where it is.
  if (!unlock_->isHidden()) unlock_->setFocus(Qt::OtherFocusReason);
}

void AppLockScreen::restyle() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  bodyLayout_->setContentsMargins(tokens.spaceXl, tokens.spaceXl, tokens.spaceXl, tokens.spaceXl);
  titleGap_->changeSize(0, tokens.spaceL, QSizePolicy::Minimum, QSizePolicy::Fixed);
  actionGap_->changeSize(0, tokens.spaceXl, QSizePolicy::Minimum, QSizePolicy::Fixed);
  messageBox_->layout()->setContentsMargins(0, tokens.spaceS, 0, 0);
  // A layout does not notice changeSize() on its spacers; without this call the old gaps would
  // stay until something else caused a new layout.
  columnLayout_->invalidate();
  // The filled button's label colour (the scheme's on-primary) is the palette's highlighted text.
  unlock_->setIcon(lucideIcon(kAppLockIdentityIcon, unlock_->palette().color(QPalette::HighlightedText)));
  update();
}

// The button is a plain QPushButton and needs its label set again by hand; the title and the
// message are TranslatedText widgets that hold their source text.
void AppLockScreen::retranslate() { unlock_->setText(translateAppText(this, kUnlockLabel)); }

// The scroll area, its viewport and the body fill no background, so without this the content in
// the same cell of the overlay would show through.
void AppLockScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), appThemeTokensOf(this).background); }

void AppLockScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A palette change matters as well as a style change, because the button's icon is drawn in a
  // colour read from the palette.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) restyle();
  if (event->type() == QEvent::LanguageChange) retranslate();
}

}  // namespace zota

#include "moc_app_lock_screen.cpp"
