// AnimatedHeightBox: holds one content widget and follows its height with a short animation when rows
// inside it show or hide. The content changes at once and stays at the top; the box's own height moves
// to the new one and clips what lies below it meanwhile. Without animations (the accessibility request,
// or a box not shown) the height follows at once. UI thread only.
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace zota {

class AnimatedHeightBox final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDurationMs = 180;

  explicit AnimatedHeightBox(QWidget* content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  // The content's height at the box's width: where the animation ends.
  int targetHeight() const;
  bool isAnimating() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void followContent();
  void placeContent();

  QWidget* content_;
  QVariantAnimation* animation_;
};

}  // namespace zota
