/*
 * Holds the state that the launcher button and the panel share, and reports changes through
 * notify(). A panel's life runs from openAssistantPanel(), which gives its callers a shared latch
 * to wait on, to the route's completion callback, which stores the result, opens the latch and
 * forgets the panel. Status updates drive the busy and new-reply flags and advance identity_, the
 * key that ties a composer draft to one account context. The free functions at the end move the
 * anchor to and from the preferences store.
 */
#include "app/core/launcher/assistant_launcher_state.h"

#include "app/base/account_id.h"
#include "app/base/async_latch.h"
#include "app/base/json_helpers.h"
#include "app/base/preferences_store.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/state/widget_scope.h"

#include <algorithm>
#include <cmath>

namespace zota {

// Shared by the route's callback and the coroutines waiting for the same panel, so the result
// outlives forgetPanel(), which drops just the state's own reference. The result is written before
// the latch opens, because waiters read it as soon as they resume.
struct AssistantLauncherState::PanelCompletion {
  detail::AsyncLatch latch;
  QVariant result;
};

namespace {

QPointF clampedAnchor(QPointF anchor) {
  return QPointF(std::clamp(anchor.x(), 0.0, 1.0), std::clamp(anchor.y(), 0.0, 1.0));
}

}  // namespace

AssistantLauncherState::AssistantLauncherState(PreferencesStore* preferences, QObject* parent)
    : FloatingLauncherCover(parent), preferences_(preferences) {}

AssistantLauncherState::~AssistantLauncherState() = default;

void AssistantLauncherState::notify() {
  if (!disposed_) emit changed();
}

void AssistantLauncherState::setFloatingAnchor(QPointF anchor, bool edgeHidden) {
  const QPointF clamped = clampedAnchor(anchor);
  // Raised before the equality test: dropping the button where it already was must still
  // invalidate a restore that carries an older revision.
  ++anchorRevision_;
  if (clamped == anchor_ && edgeHidden == edgeHidden_) return;
  anchor_ = clamped;
  edgeHidden_ = edgeHidden;
  notify();
}

// Leaves anchorRevision_ alone, because a restore is not a request from the user.
void AssistantLauncherState::applyStoredAnchor(QPointF anchor, bool edgeHidden) {
  const QPointF clamped = clampedAnchor(anchor);
  if (clamped == anchor_ && edgeHidden == edgeHidden_) return;
  anchor_ = clamped;
  edgeHidden_ = edgeHidden;
  notify();
}

void AssistantLauncherState::ensureFloatingAnchorLoaded() {
  // The read is synchronous; the flag only keeps a listener of the restore's notification from starting
  // a second one inside it.
  if (restoring_) return;
  restoring_ = true;
  restoreFloatingAnchor(*this, anchorRevision_);
  restoring_ = false;
}

void AssistantLauncherState::raiseHideCount() {
  if (disposed_) return;
  ++hideCount_;
  notify();
}

void AssistantLauncherState::lowerHideCount() {
  if (disposed_) return;
  // The floor at zero keeps an unmatched lower from cancelling a later raise.
  hideCount_ = std::max(0, hideCount_ - 1);
  notify();
}

void AssistantLauncherState::registerLauncherObstacle(const void* owner, std::optional<QRectF> rect, double height) {
  obstacleOwner_ = owner;
  obstacleRect_ = std::move(rect);
  // A rectangle wins over a height: with one the height is stored as 0, without one 240 stays 240
  // and -5 becomes 0.
  obstacleHeight_ = obstacleRect_ ? 0 : std::max(0.0, height);
  notify();
}

void AssistantLauncherState::releaseLauncherObstacle(const void* owner) {
  // A later registration replaces the owner, so a late release by the previous one must not clear
  // the new area. Null is refused because it stands for no owner.
  if (owner == nullptr || owner != obstacleOwner_) return;
  obstacleOwner_ = nullptr;
  obstacleRect_.reset();
  obstacleHeight_ = 0;
}

Route* AssistantLauncherState::openPanel() const { return openPanel_.data(); }

// Does not notify or open the latch; callers notify afterwards, and waiters keep their own
// reference to the completion.
void AssistantLauncherState::forgetPanel() {
  openPanel_.clear();
  completion_.reset();
  obstacleOwner_ = nullptr;
  obstacleHeight_ = 0;
}

// Static, with the completion passed by value, so the coroutine frame keeps it alive without
// touching the state.
QCoro::Task<QVariant> AssistantLauncherState::waitForPanel(std::shared_ptr<PanelCompletion> completion) {
  co_await completion->latch.wait();
  co_return QVariant(completion->result);
}

// Not a coroutine itself: the route is pushed before this returns, and just the waiting is left to
// the task.
QCoro::Task<QVariant> AssistantLauncherState::openAssistantPanel(Navigator* navigator, RouteFactory factory) {
  // The QPointer turns null when the route is destroyed, so a leftover completion_ alone does not
  // block a new panel.
  if (completion_ && openPanel_) return waitForPanel(completion_);
  Route* route = (navigator && factory) ? factory() : nullptr;
  auto completion = std::make_shared<PanelCompletion>();
  if (!route) {
    completion->latch.open();
    return waitForPanel(completion);
  }
  // The fields and the callback are set before notify() and push(), so a listener already sees the
  // panel as open and a completion cannot be missed.
  openPanel_ = route;
  completion_ = completion;
  newReply_ = false;
  route->onCompleted(this, [this, route, completion](const QVariant& result) {
    completion->result = result;
    completion->latch.open();
    // A late completion of an earlier route still serves its own waiters above, but must not
    // forget a newer panel.
    if (openPanel_.data() == route && completion_ == completion) {
      forgetPanel();
      notify();
    }
  });
  notify();
  navigator->push(route);
  return waitForPanel(completion);
}

QCoro::Task<void> AssistantLauncherState::closeAssistantPanel() {
  if (!completion_) co_return;
  Route* route = openPanel_.data();
  if (!route || !route->isActive()) {
    forgetPanel();
    notify();
    co_return;
  }
  // The completion callback resets completion_ through forgetPanel(), so the latch is awaited
  // through a local copy.
  const std::shared_ptr<PanelCompletion> completion = completion_;
  route->navigator()->removeRoute(route);
  co_await completion->latch.wait();
}

void AssistantLauncherState::storeComposerDraft(const QList<AssistantOutgoingAttachment>& attachments,
                                                quint64 draftKey, const QString& text) {
  if (draftKey != identity_) return;
  panelDraftText_ = text;
  panelDraftAttachments_ = attachments.mid(0, 3);
}

void AssistantLauncherState::clearComposerDraft(quint64 draftKey) {
  if (draftKey != identity_) return;
  panelDraftText_.clear();
  panelDraftAttachments_.clear();
}

void AssistantLauncherState::updateLauncherStatus(bool signedIn, bool busy, std::optional<QString> account,
                                                  int unreadReplies) {
  const std::optional<QString> normalized = accountKeyOf(account);
  if (!signedIn || !normalized || normalized != account_) {
    bool changedSomething = false;
    // Advances even when repeated signed-out updates change nothing visible, which is why notify()
    // depends on changedSomething.
    ++identity_;
    const std::optional<QString> stored = signedIn ? normalized : std::nullopt;
    if (stored != account_) {
      account_ = stored;
      changedSomething = true;
    }
    if (lastBusy_ || lastUnread_ != unreadReplies) changedSomething = true;
    // The busy argument is not used on a reset. The unread count becomes the new baseline, so
    // switching to an account with 4 unread replies marks none of them as new.
    lastBusy_ = false;
    lastUnread_ = unreadReplies;
    if (!panelDraftText_.isEmpty() || !panelDraftAttachments_.isEmpty()) {
      panelDraftText_.clear();
      panelDraftAttachments_.clear();
      changedSomething = true;
    }
    if (busy_) {
      busy_ = false;
      changedSomething = true;
    }
    if (newReply_) {
      newReply_ = false;
      changedSomething = true;
    }
    if (changedSomething) notify();
    return;
  }
  const bool wasNewReply = newReply_;
  const bool wasBusy = busy_;
  // An update with busy and 0 unread, followed by idle and 1 unread, sets the mark if the panel is
  // closed. It then stays until the panel opens or the account context resets.
  if (lastBusy_ && !busy && lastUnread_ < unreadReplies && !isPanelOpen() && !newReply_) newReply_ = true;
  busy_ = busy;
  lastBusy_ = busy;
  lastUnread_ = unreadReplies;
  if (newReply_ != wasNewReply || busy_ != wasBusy) notify();
}

void restoreFloatingAnchor(AssistantLauncherState& state, int revision) {
  if (state.isDisposed() || !state.preferences() || state.anchorRevision() != revision) return;
  try {
    const std::optional<QString> text = state.preferences()->readText(QString::fromLatin1(kFloatingAnchorPreferenceKey));
    if (!text) return;
    const Json value = parseJson(text->toUtf8());
    if (!value.is_object()) return;
    const auto x = value.find("x");
    const auto y = value.find("y");
    if (x == value.end() || y == value.end() || !x->is_number() || !y->is_number()) return;
    const double fx = x->get<double>();
    const double fy = y->get<double>();
    // Clamping would turn an infinity into an edge position and let NaN through, so both are
    // rejected first.
    if (!std::isfinite(fx) || !std::isfinite(fy)) return;
    const auto edge = value.find("edge_hidden");
    const bool edgeHidden = edge != value.end() && edge->is_boolean() && edge->get<bool>();
    state.applyStoredAnchor(QPointF(fx, fy), edgeHidden);
  } catch (...) {
    // A stored value that cannot be read is as good as none.
  }
}

QCoro::Task<void> saveFloatingAnchor(AssistantLauncherState& state) {
  PreferencesStore* preferences = state.preferences();
  if (!preferences) co_return;
  const Json value{{"x", state.anchor().x()}, {"y", state.anchor().y()}, {"edge_hidden", state.isEdgeHidden()}};
  // Serialized before the write is awaited, so a move made during the write is not part of it.
  const QString text = QString::fromUtf8(toJsonBytes(value));
  try {
    auto write = preferences->setText(QString::fromLatin1(kFloatingAnchorPreferenceKey), text);
    co_await std::move(write);
  } catch (...) {
    // The anchor in memory stays; the next drop tries again.
  }
}

FloatingLauncherHide hideFloatingLauncher(const QWidget* view) {
  return FloatingLauncherHide(serviceScopeOf<AssistantLauncherState>(view));
}

}  // namespace zota

#include "moc_assistant_launcher_state.cpp"
