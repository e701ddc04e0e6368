// AssistantLauncherState: what the floating assistant launcher and the assistant panel share, for the
// whole life of the root state.
//
// - The button's place: an anchor of two fractions of the launcher layer's free area (initially the
//   bottom-right corner), stored under "assistant.floating_anchor.v1" as {"x", "y", "edge_hidden"}. Every
//   anchor request raises anchorRevision, so a restore that began before the user moved the button drops
//   its late result.
// - hideCount: views that cover the launcher hold a FloatingLauncherHide while they are shown.
// - The area an open panel reserves at the bottom (rectangle or height, with the token of its owner).
// - The open panel route: at most one; opening while one is open joins it.
// - The status the button shows (busy, new reply) and the account context it belongs to: a change of
//   account (or a sign-out) replaces `identity` and drops what the panel left for its next opening.
//
// Notifies through changed(); never after dispose(). UI thread only.
#pragma once

#include "app/assistant/service/assistant_references.h"
#include "app/ui/app_state/assistant_item_reference.h"
#include "app/ui/app_state/floating_launcher_cover.h"

#include <QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zota {

class Navigator;
class PreferencesStore;
class Route;
class AssistantLauncherState;

inline constexpr const char* kFloatingAnchorPreferenceKey = "assistant.floating_anchor.v1";

class AssistantLauncherState : public FloatingLauncherCover {
  Q_OBJECT

 public:
  // Makes the panel's route; the state pushes it on the navigator it is given.
  using RouteFactory = std::function<Route*()>;

  // `preferences` holds the stored anchor; it may be null (nothing is restored or stored) and must outlive
  // the state.
  explicit AssistantLauncherState(PreferencesStore* preferences, QObject* parent = nullptr);
  ~AssistantLauncherState() override;

  PreferencesStore* preferences() const { return preferences_; }

  // Anchor.
  QPointF anchor() const { return anchor_; }
  bool isEdgeHidden() const { return edgeHidden_; }
  int anchorRevision() const { return anchorRevision_; }
  // Clamps each fraction to [0, 1], raises anchorRevision, stores and notifies when something differs.
  void setFloatingAnchor(QPointF anchor, bool edgeHidden = false);
  // Restores the stored anchor with the current revision, unless a restore is already running.
  void ensureFloatingAnchorLoaded();

  // Hiding.
  int hideCount() const { return hideCount_; }

  // The area an open panel reserves, in the launcher layer's coordinates.
  const std::optional<QRectF>& obstacleRect() const { return obstacleRect_; }
  double obstacleHeight() const { return obstacleHeight_; }
  const void* obstacleOwner() const { return obstacleOwner_; }
  // Stores the rectangle (or, without one, the height) with its owner and notifies.
  void registerLauncherObstacle(const void* owner, std::optional<QRectF> rect, double height = 0) override;
  // When `owner` registered the obstacle: clears owner and rectangle and sets the height to 0, silently.
  void releaseLauncherObstacle(const void* owner) override;

  // The open panel.
  bool isPanelOpen() const { return completion_ != nullptr; }
  Route* openPanel() const;
  // Pushes the route the factory makes and completes with its result; while a panel is open, the open
  // panel's completion instead. Opening clears the new-reply flag.
  QCoro::Task<QVariant> openAssistantPanel(Navigator* navigator, RouteFactory factory);
  // Removes the open panel's route and completes when it has completed; a panel whose route is already
  // gone is forgotten at once. Nothing when no panel is open.
  QCoro::Task<void> closeAssistantPanel();

  // Status.
  void updateLauncherStatus(bool signedIn, bool busy, std::optional<QString> account, int unreadReplies);
  bool isBusy() const { return busy_; }
  bool hasNewReply() const { return newReply_; }
  const std::optional<QString>& account() const { return account_; }
  // Changes whenever the account context is reset.
  quint64 identity() const { return identity_; }

  // What the panel leaves for its next opening; emptied when the account context resets.
  const QString& panelDraftText() const { return panelDraftText_; }
  void setPanelDraftText(QString text) { panelDraftText_ = std::move(text); }
  const QList<AssistantOutgoingAttachment>& panelDraftAttachments() const { return panelDraftAttachments_; }
  void setPanelDraftAttachments(QList<AssistantOutgoingAttachment> attachments) {
    panelDraftAttachments_ = std::move(attachments);
  }
  // A page keeps its draft only for the account context it was opened in: a draft stored or cleared under
  // an older identity is dropped. Silent.
  void storeComposerDraft(const QList<AssistantOutgoingAttachment>& attachments, quint64 draftKey, const QString& text);
  void clearComposerDraft(quint64 draftKey);

  bool isDisposed() const { return disposed_; }
  void dispose() { disposed_ = true; }

 signals:
  void changed();

 private:
  friend void restoreFloatingAnchor(AssistantLauncherState& state, int revision);
  struct PanelCompletion;

  void notify();
  void raiseHideCount() override;
  void lowerHideCount() override;
  void applyStoredAnchor(QPointF anchor, bool edgeHidden);
  void forgetPanel();
  static QCoro::Task<QVariant> waitForPanel(std::shared_ptr<PanelCompletion> completion);

  PreferencesStore* preferences_;
  QPointF anchor_{1, 1};
  bool edgeHidden_ = false;
  int anchorRevision_ = 0;
  bool restoring_ = false;
  int hideCount_ = 0;
  std::optional<QRectF> obstacleRect_;
  double obstacleHeight_ = 0;
  const void* obstacleOwner_ = nullptr;
  QPointer<Route> openPanel_;
  std::shared_ptr<PanelCompletion> completion_;
  std::optional<QString> account_;
  quint64 identity_ = 1;
  bool lastBusy_ = false;
  int lastUnread_ = 0;
  bool busy_ = false;
  bool newReply_ = false;
  QString panelDraftText_;
  QList<AssistantOutgoingAttachment> panelDraftAttachments_;
  bool disposed_ = false;
};

// Reads the stored anchor and applies it, unless the state's anchorRevision is no longer `revision` (the
// user moved the button since the restore began). A value that is missing, not JSON, not an object, or
// whose "x" or "y" is not a finite number is ignored; fractions are clamped to [0, 1]; "edge_hidden" counts
// only as the JSON value true. Never raises.
void restoreFloatingAnchor(AssistantLauncherState& state, int revision);
// Stores the state's anchor; a failed write is swallowed and the anchor in memory stays.
QCoro::Task<void> saveFloatingAnchor(AssistantLauncherState& state);

// The launcher state of the assistant scope above `view` keeps the launcher hidden while the result is
// held; an empty hold when there is no scope.
FloatingLauncherHide hideFloatingLauncher(const QWidget* view);

}  // namespace zota
