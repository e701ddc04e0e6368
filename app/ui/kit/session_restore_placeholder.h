// Shown while the previous session is being restored: fills its area with a wash of the text colour at
// 24 % opacity and a LoadingStateView titled "Restoring previous session" in the centre (the Chinese UI
// shows "正在恢复登录状态" through the text translation). Laid over a page, it takes every mouse and
// wheel input, so nothing below it can be reached.
#pragma once

#include <QWidget>

namespace zota {

class SessionRestorePlaceholder : public QWidget {
  Q_OBJECT

 public:
  explicit SessionRestorePlaceholder(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};

}  // namespace zota
