// The app's activity indicators.
//
// ProgressSpinner: a size × size box with a spoked activity indicator centred in it, its radius half the
// shorter side (at least 1), in the colour given or else the secondary colour of the theme's scheme. It
// turns while shown, and stands still when the window's accessibility settings disable animations.
// Announced as "正在加载".
//
// CenteredSpinner: a 20 px ProgressSpinner, centred; nothing at all (a zero-size box) while loading
// indicators are suppressed (loading_indicator_suppression.h). UI thread only.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QTimer;

namespace zota {

class ProgressSpinner : public QWidget {
  Q_OBJECT

 public:
  static constexpr int spokeCount = 12;

  explicit ProgressSpinner(qreal size = 20, QWidget* parent = nullptr, std::optional<QColor> color = std::nullopt);

  void setColor(std::optional<QColor> color);
  qreal spinnerSize() const { return size_; }
  void setSpinnerSize(qreal size);
  // Whether it is turning now (shown and animations allowed).
  bool isTurning() const;
  // The spoke drawn brightest.
  int phase() const { return phase_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateTimer();
  void retranslate();

  qreal size_;
  std::optional<QColor> color_;
  QTimer* timer_;
  int phase_ = 0;
};

class CenteredSpinner : public QWidget {
  Q_OBJECT

 public:
  explicit CenteredSpinner(QWidget* parent = nullptr);
  bool isSpinnerShown() const;
  ProgressSpinner* spinner() const { return spinner_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void follow();
  ProgressSpinner* spinner_;
};

}  // namespace zota
