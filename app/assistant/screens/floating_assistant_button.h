// FloatingAssistantButton: the 56 x 56 round button that opens and closes the assistant panel.
//
// Its face is a white (dark theme: black) disc holding Kiwo's logo, with a badge over the top-right
// corner: a spinner while the assistant is replying, else a green dot when a new reply waits, else
// nothing; a change of badge switches over 180 ms. Its accessible name says what a press does and
// the assistant's state; the description tells that it can be dragged.
//
// The button tells a tap from a drag itself: a press that moves less than a few pixels and is released is
// a tap (clicked(), also from the keyboard); once it moves further it is a drag, reported as dragStarted,
// dragMoved (pointer movement in logical pixels since the last report, the first one counting from the
// press) and dragEnded, or dragCancelled when the button is hidden mid-drag. Where the button goes is the
// owner's business. UI thread only.
#pragma once

#include <QAbstractButton>
#include <QPointF>

class QVariantAnimation;

namespace zota {

class FloatingAssistantButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kSize = 56;

  explicit FloatingAssistantButton(QWidget* parent = nullptr);
  ~FloatingAssistantButton() override;

  bool isReplying() const { return replying_; }
  void setReplying(bool replying);
  bool isPanelOpen() const { return panelOpen_; }
  void setPanelOpen(bool open);
  bool hasNewReply() const { return hasNewReply_; }
  void setHasNewReply(bool hasNewReply);
  bool isEdgeHidden() const { return edgeHidden_; }
  void setEdgeHidden(bool edgeHidden);

  bool isDragging() const { return dragging_; }

  // "assistant-overlay-loading-indicator", "assistant-overlay-completion-indicator" or
  // "assistant-overlay-idle-indicator".
  QString badgeKey() const;
  // The key of the face and of the logo image in force.
  static QString faceKey() { return QStringLiteral("assistant-overlay-solid-surface"); }
  QString logoAssetKey() const;
  // Where the logo images are read; empty: the app's assets folder.
  void setLogoAssetsFolder(const QString& folder);
  // The badge switch in progress (0 at its start, 1 once settled).
  qreal badgeSwitchProgress() const;

  // The accessible name for the current state, in the language of the button's place.
  QString accessibilityLabel() const;
  QString accessibilityHint() const;

  QSize sizeHint() const override { return {kSize, kSize}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void dragStarted();
  void dragMoved(QPointF delta);
  void dragEnded();
  void dragCancelled();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& position) const override;

 private:
  void refreshAccessibility();
  void updateReplyingAnimation();
  void switchBadge();
  void paintBadge(QPainter& painter, const QString& key, const QRectF& box, qreal scale, qreal opacity);

  bool replying_ = false;
  bool panelOpen_ = false;
  bool hasNewReply_ = false;
  bool edgeHidden_ = false;
  bool hovered_ = false;

  bool pressed_ = false;
  bool dragging_ = false;
  QPointF pressGlobal_;
  QPointF lastGlobal_;

  QVariantAnimation* ring_;
  QVariantAnimation* badgeSwitch_;
  QString shownBadge_;
  QString leavingBadge_;
  QString logoAssetsFolder_;
};

}  // namespace zota
