/*
 * Keeps one listener on a ticker in step with the view: shown on an active tab and with a live
 * state means registered, anything else means not. Construction, the view's events and the tab
 * scope's signal go through updateRegistration(), while destruction and the state's release call
 * unregister() directly. remover_ is both the handle that ends the registration and the flag that
 * one exists.
 */
#include "app/community/landmark/landmark_policy_refresh.h"

#include "app/community/landmark/landmark_reviews_section_state.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/state/tab_active_scope.h"

#include <QEvent>

namespace zota {

LandmarkPolicyRefresh::LandmarkPolicyRefresh(LandmarkReviewsSectionState* state, QWidget* view, ForegroundTicker& ticker)
    : QObject(view), state_(state), view_(view), ticker_(ticker) {
  view->installEventFilter(this);
  if (state) {
    const QPointer<LandmarkPolicyRefresh> self(this);
    state->addRelease([self] {
      if (self) self->unregister();
    });
  }
  updateRegistration();
}

LandmarkPolicyRefresh::~LandmarkPolicyRefresh() { unregister(); }

void LandmarkPolicyRefresh::unregister() {
  if (!remover_) return;
  // remover_ is emptied before the handle runs, so a nested call finds nothing left and the handle
  // runs once.
  const ForegroundTicker::Remover remover = std::move(remover_);
  remover_ = nullptr;
  remover();
}

bool LandmarkPolicyRefresh::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                           event->type() == QEvent::ParentChange)) {
    updateRegistration();
  }
  return QObject::eventFilter(watched, event);
}

void LandmarkPolicyRefresh::updateRegistration() {
  if (!view_ || !state_ || state_->isDisposed()) {
    unregister();
    return;
  }
  // The tab scope may change with the parent: follow the current one.
  QObject::disconnect(tabConnection_);
  if (TabActiveScope* scope = TabActiveScope::of(view_)) {
    tabConnection_ = connect(scope, &TabActiveScope::activeChanged, this, [this] { updateRegistration(); });
  }
  const bool visible = view_->isVisible() && isTabActiveOf(view_);
  if (!visible) {
    unregister();
    return;
  }
  if (remover_) return;
  const QPointer<LandmarkPolicyRefresh> self(this);
  remover_ = ticker_.registerForegroundTickListener([self]() -> QCoro::Task<void> {
    if (self) self->tick();
    co_return;
  });
  if (registeredBefore_) {
    // A hide before the frame empties remover_, so the queued tick asks for it again before it
    // sends anything.
    addPostFrameCallback(this, [this] {
      if (remover_) tick();
    });
  }
  registeredBefore_ = true;
}

void LandmarkPolicyRefresh::tick() {
  if (!state_ || state_->isDisposed()) return;
  state_->refreshReviewsPolicy();
}

}  // namespace zota

#include "moc_landmark_policy_refresh.cpp"
