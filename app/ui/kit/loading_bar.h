// The thin loading bar above a list or a page: a box of fixed height that holds an indeterminate linear
// progress bar while `loading` and loading indicators are not suppressed, and stays empty (same height,
// so nothing moves) otherwise. Transparent track; the bar in the colour given or the scheme's primary
// colour; a fixed 35 % bar when the window's accessibility settings disable animations. Announced as
// "正在加载" while shown. UI thread only.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace zota {

class LoadingBar : public QWidget {
  Q_OBJECT

 public:
  explicit LoadingBar(QWidget* parent = nullptr, int height = 2);

  bool isLoading() const { return loading_; }
  void setLoading(bool loading);
  void setColor(std::optional<QColor> color);
  void setBarHeight(int height);
  int barHeight() const { return height_; }

  // Whether the bar is drawn now (loading and not suppressed).
  bool isBarShown() const { return shown_; }
  // Whether the bar moves (shown and animations allowed).
  bool isAnimating() const;
  // The painted part of the width, as fractions [start, end).
  QPair<qreal, qreal> barExtent() const;

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void follow();

  bool loading_ = false;
  bool shown_ = false;
  int height_;
  std::optional<QColor> color_;
  QVariantAnimation* animation_;
};

}  // namespace zota
