// FloatingLauncherOverlay: the layer above every page that carries the floating assistant button.
//
// The layer keeps itself at its parent's full size (the root places it as the first entry of the root
// navigator's overlay, so dialogs cover it; never in a layout) and
// takes pointer input only on the button: everywhere else clicks, wheels and hovers reach the page below.
// It shows the button while the session is signed in and no view hides the launcher (hideCount 0), at the
// launcher state's anchor in the free area (floating_launcher_placement.h), moving there in 220 ms unless
// the window's accessibility settings disable animations. Dragging moves the button freely inside the free
// area; a drop snaps to a side edge when near one, stores the anchor and saves it. A tap opens the panel,
// or closes the open one.
//
// It lays itself out again whenever the session, the launcher state, the rebuild notifier or the shell
// navigation state notify, and when it is resized. None of the services is owned. UI thread only.
#pragma once

#include "app/core/launcher/floating_launcher_placement.h"

#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPropertyAnimation;

namespace zota {

class AssistantHost;
class AssistantLauncherState;
class FloatingAssistantButton;
class LauncherRebuildNotifier;
class SchoolSessionController;
class ShellNavigationState;

class FloatingLauncherOverlay : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMoveDurationMs = 220;

  FloatingLauncherOverlay(SchoolSessionController* session, AssistantLauncherState* launcher, AssistantHost* host,
                          LauncherRebuildNotifier* rebuildNotifier, ShellNavigationState* shellNavigation,
                          QWidget* parent = nullptr);
  ~FloatingLauncherOverlay() override;

  // A different launcher state: drops a drag under way and restores that state's stored anchor.
  void setLauncherState(AssistantLauncherState* launcher);
  AssistantLauncherState* launcherState() const { return launcher_.data(); }

  // The desktop has neither; platform layers and tests set them.
  void setSafeAreaPadding(const QMarginsF& padding);
  void setKeyboardInset(double inset);

  // The button (object name "assistant-overlay-drag-target"); hidden while the launcher is not shown.
  FloatingAssistantButton* button() const { return button_; }
  bool isButtonShown() const { return shown_; }
  bool isDragging() const { return dragging_; }
  const std::optional<QPointF>& dragPosition() const { return dragPosition_; }
  const FloatingLauncherPlacement& lastPlacement() const { return placement_; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void followParent();
  void connectLauncher();
  void rebuild() { relayout(true); }
  // A move by a window resize is not animated: the button keeps its place relative to the window.
  void relayout(bool mayAnimate);
  void placeButton(bool animate);
  void updateInputRegion();
  void onTapped();
  void onDragStarted();
  void onDragMoved(QPointF delta);
  void onDragEnded();
  void onDragCancelled();

  QPointer<SchoolSessionController> session_;
  QPointer<AssistantLauncherState> launcher_;
  QPointer<AssistantHost> host_;
  QPointer<LauncherRebuildNotifier> rebuildNotifier_;
  QPointer<ShellNavigationState> shellNavigation_;
  QPointer<QWidget> followedParent_;
  QMetaObject::Connection launcherConnection_;

  FloatingAssistantButton* button_;
  QPropertyAnimation* motion_;
  QMarginsF safeArea_;
  double keyboardInset_ = 0;
  FloatingLauncherPlacement placement_;
  std::optional<QPointF> dragPosition_;
  bool dragging_ = false;
  bool shown_ = false;
};

}  // namespace zota
