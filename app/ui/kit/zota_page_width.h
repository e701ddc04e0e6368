// Limits a page's content to a maximum width, aligned to the top centre (pages use 1440, 1280, 1120 and
// 1000). The child fills the width up to the limit and its own height.
#pragma once

#include <QWidget>

namespace zota {

class ZotaPageWidth : public QWidget {
  Q_OBJECT

 public:
  explicit ZotaPageWidth(QWidget* child, int maxWidth = 1440, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  int maxWidth() const { return maxWidth_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void place();
  QWidget* child_;
  int maxWidth_;
};

}  // namespace zota
