/*
 * Lays the profile card over a stack of background widgets. The stack takes over the artwork and
 * keeps it and each overlay at its own full size; the panel adds a dark overlay and hands the
 * stack to the card as the picture its glass blurs. The panel sets geometry by hand, on resize and
 * on layout requests, while a style change decides whether the overlay shows. The narrow
 * background is the same stack with a fade instead of the overlay.
 */
#include "app/services/campus_card/user_identity_panel.h"

#include "app/services/campus_card/user_profile_card.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace zota {

namespace {

// The gradient that blends the artwork into the page: clear down to 72 % of the height, then the page
// background at 32 % by 90 % and in full at the bottom.
class ArtworkFade : public QWidget {
 public:
  explicit ArtworkFade(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("user-mobile-background-fade"));
    // The fade covers the whole background, so without this it would take the mouse events meant
    // for what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The colour is read at paint time, so a theme change needs only the repaint that changeEvent
    // asks for.
    const QColor background = appThemeTokensOf(this).background;
    QColor faint = background;
    faint.setAlphaF(0.32f);
    // The page colour at alpha 0, so that only the opacity changes along the gradient and not the
    // hue.
    QColor clear = background;
    clear.setAlpha(0);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.72, clear);
    gradient.setColorAt(0.9, faint);
    gradient.setColorAt(1, background);
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
  }
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange) update();
  }
};

class DarkOverlay : public QWidget {
 public:
  explicit DarkOverlay(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("user-desktop-background-overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QColor color(0x0B, 0x17, 0x24);
    color.setAlphaF(0.24f);
    QPainter(this).fillRect(rect(), color);
  }
};

}  // namespace

UserBackdropLayers::UserBackdropLayers(QWidget* artwork, QWidget* parent) : QWidget(parent), artwork_(artwork) {
  artwork_->setParent(this);
  artwork_->setGeometry(rect());
  // setParent hides a widget, so it has to be shown again.
  artwork_->show();
}

// Takes ownership. The geometry is set at once, as no resize of the stack need follow.
void UserBackdropLayers::addOverlay(QWidget* overlay) {
  overlay->setParent(this);
  overlay->setGeometry(rect());
  overlay->raise();
  overlay->show();
  overlays_.append(overlay);
}

void UserBackdropLayers::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  artwork_->setGeometry(rect());
  for (QWidget* overlay : overlays_) overlay->setGeometry(rect());
}

UserIdentityPanel::UserIdentityPanel(QWidget* artwork, QString assetsFolder, QWidget* parent)
    : QWidget(parent), layers_(new UserBackdropLayers(artwork, this)), overlay_(new DarkOverlay) {
  setObjectName(QStringLiteral("user-desktop-identity-panel"));
  layers_->addOverlay(overlay_);
  card_ = new UserProfileCard(std::move(assetsFolder), this);
  // Must come after addOverlay: the card collects the layers to watch at the moment it gets its
  // source.
  card_->setBackdropSource(layers_);
  card_->raise();
  restyle();
}

void UserIdentityPanel::restyle() {
  overlay_->setVisible(appBrightnessOf(this) == AppBrightness::dark);
}

void UserIdentityPanel::place() {
  layers_->setGeometry(rect());
  // The safe area is the whole panel on the desktop.
  const int inset = kUserIdentityOuterSpacing;
  // A 300 px panel leaves 300 - 32 = 268 px; one narrower than 32 px leaves 0, not a negative
  // width.
  const int available = std::max(0, width() - 2 * inset);
  const int cardWidth = std::min(available, int(UserProfileCard::maxWidth));
  card_->setGeometry(inset, inset + 32, cardWidth, card_->heightForWidth(cardWidth));
}

bool UserIdentityPanel::event(QEvent* event) {
  // The card's height follows its texts; it asks its parent to lay it out again.
  if (event->type() == QEvent::LayoutRequest) place();
  return QWidget::event(event);
}

// For a card of height h this asks for 16 + 32 + h + 24 = h + 72.
QSize UserIdentityPanel::sizeHint() const {
  const int cardWidth = int(UserProfileCard::maxWidth);
  return {cardWidth + 2 * kUserIdentityOuterSpacing,
          kUserIdentityOuterSpacing + 32 + card_->heightForWidth(cardWidth) + kUserIdentitySectionSpacing};
}

void UserIdentityPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void UserIdentityPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange) restyle();
}

UserTabBackground::UserTabBackground(QWidget* artwork, QWidget* parent)
    : UserBackdropLayers(artwork, parent), fade_(new ArtworkFade) {
  setObjectName(QStringLiteral("user-mobile-background"));
  addOverlay(fade_);
}

}  // namespace zota

#include "moc_user_identity_panel.cpp"
