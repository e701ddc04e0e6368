// ZotaSwitch: the kit's on/off switch — a rounded track with a round thumb that sits right when on.
// Painted from the theme in force (track in the primary colour when on, the muted surface with a border
// line when off; the thumb white, or the dark background on the dark theme's light primary), 46 × 28,
// half opacity while disabled. It is a checkable button: a click or Space toggles it, `toggled` tells the
// new value, and accessibility reads it as a checkable button with its checked state. The thumb slides over 140 ms
// unless animations are disabled for the window. The accessible name is the caller's (the row's title).
// UI thread only.
#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace zota {

class ZotaSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ZotaSwitch(bool checked = false, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // Where the thumb stands: 0 off, 1 on (in between while it slides).
  qreal thumbPosition() const { return position_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void checkStateSet() override;
  void nextCheckState() override;
  bool hitButton(const QPoint& point) const override { return rect().contains(point); }
  void changeEvent(QEvent* event) override;

 private:
  void follow(bool animated);

  qreal position_ = 0;
  QVariantAnimation* slide_;
};

}  // namespace zota
