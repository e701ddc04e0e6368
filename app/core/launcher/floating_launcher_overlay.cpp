/*
 * Places the assistant button over the parent widget and turns drags and taps into launcher
 * changes. Notifications end in relayout(), which settles visibility, copies the launcher's state
 * to the button and has placeButton() compute the corner. The drag handlers feed dragPosition_
 * into that same placement, and a drop converts it into the launcher's anchor. Filters on the
 * parent and the button keep the layer's size and input mask in step with them.
 */
#include "app/core/launcher/floating_launcher_overlay.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/screens/floating_assistant_button.h"
#include "app/core/launcher/assistant_host.h"
#include "app/core/launcher/assistant_launcher_state.h"
#include "app/core/launcher/launcher_rebuild_notifier.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/motion_curves.h"
#include "app/ui/app_state/shell_navigation_state.h"

#include <QEvent>
#include <QPropertyAnimation>
#include <QRegion>

#include <cmath>

namespace zota {
namespace {

// Rounds to the nearest pixel: 331.6 becomes 332, where a plain int cast would give 331.
QPoint pixelCorner(QPointF corner) { return QPoint(int(std::lround(corner.x())), int(std::lround(corner.y()))); }

}  // namespace

FloatingLauncherOverlay::FloatingLauncherOverlay(SchoolSessionController* session, AssistantLauncherState* launcher,
                                                 AssistantHost* host, LauncherRebuildNotifier* rebuildNotifier,
                                                 ShellNavigationState* shellNavigation, QWidget* parent)
    : QWidget(parent),
      session_(session),
      launcher_(launcher),
      host_(host),
      rebuildNotifier_(rebuildNotifier),
      shellNavigation_(shellNavigation),
      button_(new FloatingAssistantButton(this)),
      motion_(new QPropertyAnimation(button_, "pos", this)) {
  setObjectName(QStringLiteral("floating-launcher-overlay"));
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  button_->setObjectName(QStringLiteral("assistant-overlay-drag-target"));
  button_->hide();
  // The filter sees the button's Move, Show and Hide events, so the mask follows it through each
  // step of a glide.
  button_->installEventFilter(this);
  motion_->setDuration(kMoveDurationMs);
  motion_->setEasingCurve(easeOutCubicCurve());

  connect(button_, &QAbstractButton::clicked, this, &FloatingLauncherOverlay::onTapped);
  connect(button_, &FloatingAssistantButton::dragStarted, this, &FloatingLauncherOverlay::onDragStarted);
  connect(button_, &FloatingAssistantButton::dragMoved, this, &FloatingLauncherOverlay::onDragMoved);
  connect(button_, &FloatingAssistantButton::dragEnded, this, &FloatingLauncherOverlay::onDragEnded);
  connect(button_, &FloatingAssistantButton::dragCancelled, this, &FloatingLauncherOverlay::onDragCancelled);
  if (session_) connect(session_, &SchoolSessionController::changed, this, &FloatingLauncherOverlay::rebuild);
  if (rebuildNotifier_) {
    connect(rebuildNotifier_, &LauncherRebuildNotifier::changed, this, &FloatingLauncherOverlay::rebuild);
  }
  if (shellNavigation_) {
    connect(shellNavigation_, &ShellNavigationState::changed, this, &FloatingLauncherOverlay::rebuild);
  }
  // Connected before the anchor is requested below, so a change notified by the loading reaches
  // rebuild().
  connectLauncher();
  followParent();
  if (launcher_) launcher_->ensureFloatingAnchorLoaded();
  rebuild();
}

FloatingLauncherOverlay::~FloatingLauncherOverlay() {
  // The button outlives this part of the object while QWidget deletes its children; it must not reach
  // the handlers any more.
  disconnect(button_, nullptr, this, nullptr);
  motion_->stop();
  // Withdraws the reserved area, or pages would keep clear of a button that is gone.
  if (launcher_) launcher_->setLauncherArea(std::nullopt);
  if (followedParent_) followedParent_->removeEventFilter(this);
  button_->removeEventFilter(this);
}

void FloatingLauncherOverlay::connectLauncher() {
  disconnect(launcherConnection_);
  if (launcher_) {
    launcherConnection_ =
        connect(launcher_, &AssistantLauncherState::changed, this, &FloatingLauncherOverlay::rebuild);
  }
}

void FloatingLauncherOverlay::setLauncherState(AssistantLauncherState* launcher) {
  if (launcher == launcher_) return;
  // Must come before launcher_ is replaced, while the outgoing state can still be reached.
  if (launcher_) launcher_->setLauncherArea(std::nullopt);
  launcher_ = launcher;
  connectLauncher();
  // Later dragMoved signals of the same press are now ignored, and its dragEnded saves nothing.
  dragPosition_.reset();
  dragging_ = false;
  if (launcher_) launcher_->ensureFloatingAnchorLoaded();
  rebuild();
}

void FloatingLauncherOverlay::setSafeAreaPadding(const QMarginsF& padding) {
  if (padding == safeArea_) return;
  safeArea_ = padding;
  rebuild();
}

void FloatingLauncherOverlay::setKeyboardInset(double inset) {
  if (inset == keyboardInset_) return;
  keyboardInset_ = inset;
  rebuild();
}

// Moves the resize filter from the old parent to the new one. The constructor calls it directly
// because event() of this class is not reached while the QWidget base is being built.
void FloatingLauncherOverlay::followParent() {
  QWidget* parent = parentWidget();
  if (parent == followedParent_) return;
  if (followedParent_) followedParent_->removeEventFilter(this);
  followedParent_ = parent;
  if (parent) {
    parent->installEventFilter(this);
    setGeometry(parent->rect());
  }
}

bool FloatingLauncherOverlay::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) followParent();
  return QWidget::event(event);
}

bool FloatingLauncherOverlay::eventFilter(QObject* watched, QEvent* event) {
  // Qt updates the geometry before it sends Resize or Move, so rect() and geometry() already hold
  // the new values here.
  if (watched == followedParent_ && event->type() == QEvent::Resize) {
    setGeometry(followedParent_->rect());
  } else if (watched == button_ && (event->type() == QEvent::Move || event->type() == QEvent::Show ||
                                    event->type() == QEvent::Hide)) {
    updateInputRegion();
  }
  return QWidget::eventFilter(watched, event);
}

void FloatingLauncherOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Jumps to the new place and ends a running glide, whose target belonged to the old size.
  relayout(false);
}

void FloatingLauncherOverlay::updateInputRegion() {
  // Only the button takes pointer input; a layer without a button lets everything through.
  if (shown_ && button_->isVisibleTo(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // The mask clips painting as well as input: nothing outside the button's rectangle would be
    // drawn.
    setMask(QRegion(button_->geometry()));
  } else {
    clearMask();
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
  }
}

void FloatingLauncherOverlay::relayout(bool mayAnimate) {
  const bool show = session_ && session_->isSignedIn() && launcher_ && launcher_->hideCount() < 1;
  if (!show) {
    motion_->stop();
    dragPosition_.reset();
    dragging_ = false;
    shown_ = false;
    button_->hide();
    // Called explicitly because a button that is already hidden sends no Hide event, as in the
    // first layout while signed out.
    updateInputRegion();
    if (launcher_) launcher_->setLauncherArea(std::nullopt);
    return;
  }
  button_->setReplying(launcher_->isBusy());
  button_->setPanelOpen(launcher_->isPanelOpen());
  button_->setHasNewReply(launcher_->hasNewReply());
  button_->setEdgeHidden(false);
  // Reads shown_ before it is set below: a button that reappears is put in place at once instead
  // of gliding from its old spot.
  const bool animate = mayAnimate && shown_ && !dragging_ && !appAccessibilityFeaturesOf(this).disableAnimations;
  shown_ = true;
  placeButton(animate);
  button_->show();
  button_->raise();
  updateInputRegion();
}

void FloatingLauncherOverlay::placeButton(bool animate) {
  FloatingLauncherInput input;
  input.width = width();
  input.height = height();
  input.safeArea = safeArea_;
  input.keyboardInset = keyboardInset_;
  input.anchor = launcher_->anchor();
  input.dragPosition = dragPosition_;
  input.panelOpen = launcher_->isPanelOpen();
  input.obstacleRect = launcher_->obstacleRect();
  input.obstacleHeight = launcher_->obstacleHeight();
  // Kept as a member because the drag handlers clamp and snap against the latest placement.
  placement_ = placeFloatingLauncher(input);
  const QPoint target = pixelCorner(placement_.corner);
  // Where it comes to rest, not where a glide passes: pages keep their actions clear of that place.
  if (!dragging_) launcher_->setLauncherArea(QRect(mapTo(window(), target), button_->size()));
  if (animate && button_->pos() != target) {
    // Another rebuild during a glide to the same target leaves it running; a restart would begin
    // the full duration again and delay the arrival.
    if (motion_->state() == QAbstractAnimation::Running && motion_->endValue().toPoint() == target) return;
    motion_->stop();
    // A new target is approached from wherever the button is now, so a redirected glide does not
    // jump.
    motion_->setStartValue(button_->pos());
    motion_->setEndValue(target);
    motion_->start();
    return;
  }
  // A glide left running would overwrite this position at its next step.
  motion_->stop();
  button_->move(target);
}

void FloatingLauncherOverlay::onTapped() {
  if (!launcher_) return;
  if (launcher_->isPanelOpen()) {
    launcher_->closeAssistantPanel();
  } else if (host_) {
    host_->openAssistant();
  }
}

// dragging_ is set first, so the launcher keeps the last resting area during the drag.
// placeButton() then ends a glide and puts the button at its resting place, from which the
// movement is counted.
void FloatingLauncherOverlay::onDragStarted() {
  if (!shown_ || !launcher_) return;
  dragging_ = true;
  placeButton(false);
  dragPosition_ = placement_.corner;
}

void FloatingLauncherOverlay::onDragMoved(QPointF delta) {
  if (!dragging_ || !launcher_) return;
  // Adds the delta to the clamped corner, so overshoot is discarded. With the button held at (932,
  // 734), a pointer coming back by (-600, -500) moves it to (332, 234), however far outside it had
  // been.
  dragPosition_ = clampFloatingLauncherDrag(placement_, dragPosition_.value_or(placement_.corner) + delta);
  placeButton(false);
}

void FloatingLauncherOverlay::onDragEnded() {
  // No position means the drag did not start or a relayout dropped it; the anchor stays as it was.
  if (!dragPosition_ || !launcher_) {
    dragging_ = false;
    return;
  }
  // The anchor is a fraction of the free range: in a 1000x800 window a drop at (24, 372) snaps to
  // x = 12 and gives (0, 0.5).
  const FloatingLauncherDrop drop = dropFloatingLauncher(placement_, *dragPosition_);
  dragPosition_.reset();
  // Cleared before the anchor changes, so the rebuild which that change triggers may animate and
  // reports the new resting area.
  dragging_ = false;
  launcher_->setFloatingAnchor(drop.anchor, false);
  saveFloatingAnchor(*launcher_);
  // Also brings the button from the drop point to its resting place when the anchor comes out
  // unchanged.
  rebuild();
}

// The anchor was not touched during the drag, so the rebuild returns the button to where it rested
// before.
void FloatingLauncherOverlay::onDragCancelled() {
  dragPosition_.reset();
  dragging_ = false;
  rebuild();
}

}  // namespace zota

#include "moc_floating_launcher_overlay.cpp"
