// The toast: the app's one transient notice — a card at the top of the window with an icon and colour
// for its kind, the message, an optional action and a close button; it leaves by itself after its
// duration (4 s by default).
//
// Each root overlay (one per window, overlay.h) shows at most one toast; presenting another removes the
// shown one at once, without its exit animation. The process-wide registry maps an overlay to the handle
// of its toast; a handle is removed at most once (its removed flag), so a late dismissed callback of a
// replaced toast only removes its own entry and leaves the newer toast registered.
//
// Placement: in a window narrower than 600 logical pixels the card spans the width with 12 px margins;
// otherwise it is 360 px wide, 20 px from the right edge; its top is 12 px below the window's top inset,
// unless the card would cover the control whose action it reports (the one that has the focus when it is
// shown, or the button under the pointer): then it stands just below that control, or above it.
// The card's object name is "zota-notice". UI thread only.
#pragma once

#include "app/ui/text/app_enumerations.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QEasingCurve;
class QVariantAnimation;
class QGraphicsOpacityEffect;
class QTimer;

namespace zota {

class Overlay;
class Navigator;
class ToastView;

inline constexpr std::chrono::milliseconds kDefaultToastDuration{4000};

struct ToastOptions {
  ZotaToastKind kind = ZotaToastKind::info;
  QString actionLabel;               // empty: no action button
  std::function<void()> onAction;    // may be empty: the button then only dismisses
  std::chrono::milliseconds duration = kDefaultToastDuration;
};

struct ToastHandle {
  QPointer<ToastView> entry;
  QPointer<Overlay> overlay;
  bool removed = false;
  // What the view calls once it has finished dismissing itself.
  std::function<void()> dismissedCallback;
};

// The kind chosen from the words of an untranslated text: failure words give danger, request words
// warning, completion words success, anything else info (checked in that order).
ZotaToastKind toastKindForText(const QString& text);

// Shows the toast in the root overlay of `context`; nothing without a context or for a blank message.
void showToast(QWidget* context, const QString& message, ZotaToastKind kind = ZotaToastKind::info,
               std::chrono::milliseconds duration = kDefaultToastDuration);
void showToast(QWidget* context, const QString& message, const ToastOptions& options);
// An info toast of 4 s in the navigator's own overlay.
void showToastFromState(Navigator* navigator, const QString& message);

// Replaces the overlay's toast with a new one; returns its handle (nullptr for a blank message).
std::shared_ptr<ToastHandle> presentToast(Overlay* overlay, const QString& message, const ToastOptions& options);
// Removes the handle's entry at once; only the first call does anything.
void dismissToast(const std::shared_ptr<ToastHandle>& handle);
// Hides the toast of the context's root overlay: at once (unregistered and removed) or with the exit
// animation. Nothing when there is none.
void hideToast(QWidget* context, bool immediately = false);
void hideCurrentToast(QWidget* context, bool immediately = false);

// The handle registered for the overlay, if any.
std::shared_ptr<ToastHandle> activeToastOf(const Overlay* overlay);

// The card's rectangle in a host of the given size, for a card of the given height.
QRect toastCardGeometry(const QSize& hostSize, int cardHeight, int topInset = 0);
// The card moved off the control (host coordinates) that caused it: below it when it fits there, else
// above it; unchanged when it does not cover the control or fits on neither side.
QRect toastCardClearOf(const QRect& card, const QSize& hostSize, const QRect& control);

// The toast card itself: an overlay entry of the root overlay.
class ToastView : public QWidget {
  Q_OBJECT

 public:
  ToastView(const QString& message, const ToastOptions& options, std::function<void()> onDismissed,
            QWidget* parent = nullptr);
  ~ToastView() override;

  ZotaToastKind kind() const { return kind_; }
  const QString& message() const { return message_; }
  bool isDismissing() const { return dismissing_; }
  // Plays the exit animation (once), then calls the dismissed callback while still mounted.
  void dismiss();
  // Whether the entry and exit play (false when the platform asks to disable animations).
  int entryDurationMs() const { return entryMs_; }
  int exitDurationMs() const { return exitMs_; }
  QTimer* dismissTimer() const { return timer_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void startEntry();
  // A new animation_ that drives applyProgress from `from` to `to`; not started yet.
  void animateProgress(double from, double to, int durationMs, const QEasingCurve& curve);
  void applyProgress(double progress);
  void applyTheme();

  QString message_;
  QString actionLabel_;
  ZotaToastKind kind_;
  std::function<void()> onDismissed_;
  bool dismissing_ = false;
  int entryMs_ = 0;
  int exitMs_ = 0;
  QTimer* timer_ = nullptr;
  QVariantAnimation* animation_ = nullptr;
  QGraphicsOpacityEffect* opacity_ = nullptr;
  QPointer<QWidget> shadow_;
  QWidget* iconBadge_ = nullptr;
  int restingY_ = 0;
  bool placing_ = false;
};

}  // namespace zota
