// Where the user tab shows its profile card.
//
// UserIdentityPanel (wide windows): the "user" page artwork centred over the whole panel, in the dark
// theme a #0B1724 overlay at 24 %, and the profile card at the top inside the safe area (the outer
// spacing on every side, 32 px more at the top), followed by the section spacing; the rest stays empty.
// UserTabBackground (narrow windows): the artwork aligned to the top centre with a gradient that blends
// it into the page background towards the bottom; the user tab lays its content, the card first, over it.
//
// Both take the artwork widget from the user tab (a UserHeaderBackdrop of the "user" slot, made with the
// alignment above), so this folder does not depend on the shell. UI thread only.
#pragma once

#include <QWidget>

namespace zota {

class UserProfileCard;

// The outer spacing and the section spacing of the user tab's identity area.
inline constexpr int kUserIdentityOuterSpacing = 16;
inline constexpr int kUserIdentitySectionSpacing = 24;

// The layers behind a profile card: the artwork and the widgets painted over it, which the card's glass
// blurs as one picture.
class UserBackdropLayers : public QWidget {
  Q_OBJECT

 public:
  UserBackdropLayers(QWidget* artwork, QWidget* parent = nullptr);
  QWidget* artwork() const { return artwork_; }
  // Added over the artwork (and over earlier overlays); each fills the layers.
  void addOverlay(QWidget* overlay);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* artwork_;
  QList<QWidget*> overlays_;
};

class UserIdentityPanel : public QWidget {
  Q_OBJECT

 public:
  // artwork: the "user" slot artwork, centred; owned by the panel from now on.
  UserIdentityPanel(QWidget* artwork, QString assetsFolder = QString(), QWidget* parent = nullptr);

  UserProfileCard* card() const { return card_; }
  QWidget* artwork() const { return layers_->artwork(); }
  // Shown only in the dark theme.
  QWidget* overlay() const { return overlay_; }

 QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  void place();

  UserBackdropLayers* layers_;
  QWidget* overlay_;
  UserProfileCard* card_;
};

class UserTabBackground : public UserBackdropLayers {
  Q_OBJECT

 public:
  // artwork: the "user" slot artwork, aligned to the top centre; owned by the background from now on.
  explicit UserTabBackground(QWidget* artwork, QWidget* parent = nullptr);
  QWidget* fade() const { return fade_; }

 private:
  QWidget* fade_;
};

}  // namespace zota
