// Route: one entry of a Navigator's stack — a page, or a dialog, bottom sheet, menu or other pop-up.
//
// A route is made with its content widget and pushed on a navigator, which takes ownership of both. Page
// routes fill the navigator and hide the pages below them; pop-up routes float in the navigator's overlay
// above the pages, over a barrier. Route observers tell the kinds apart with isPageRoute().
//
// Result: every route completes exactly once — with the value it was popped or removed with, or with an
// invalid QVariant ("no value") when it was dismissed, or when its navigator went away first. Callers wait
// for it either with a callback (onCompleted, called at once, in the completing call) or with a coroutine
// (co_await route->result(), resumed from the event loop after the completing call has returned). A route
// whose navigator is destroyed completes from the event loop instead, so that nothing is called on the
// navigator's owner while it is being destroyed (a callback whose context has gone by then is skipped).
// The route object is deleted later once it has left its navigator; a coroutine must not touch it after
// the co_await. UI thread only.
#pragma once

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QWidget;

namespace zota {

class Navigator;

enum class RouteKind { page, dialog, bottomSheet, menu, popup };

struct RouteSettings {
  QString name;
  QVariant arguments;
};

class Route : public QObject {
  Q_OBJECT

 public:
  // Where a pop-up's content goes inside the barrier's rectangle (navigator coordinates).
  using Placement = std::function<QRect(const QRect& area, QWidget* content)>;

  Route(RouteKind kind, RouteSettings settings, QWidget* content);
  ~Route() override;

  RouteKind kind() const { return kind_; }
  bool isPageRoute() const { return kind_ == RouteKind::page; }
  const RouteSettings& settings() const { return settings_; }
  const QString& name() const { return settings_.name; }
  QWidget* content() const { return content_; }

  // The navigator holding the route; nullptr before its push and after it left the stack.
  Navigator* navigator() const { return navigator_; }
  // On a navigator's stack.
  bool isActive() const { return navigator_ != nullptr; }
  // The top route of its navigator.
  bool isCurrent() const;
  // The bottom route of its navigator.
  bool isFirst() const;

  // The route whose content holds `widget` (the nearest, for nested navigators); nullptr when none.
  static Route* of(const QWidget* widget);

  // Whether the back action and maybePop may take the route off (a route may refuse). Default true.
  bool isPopAllowed() const { return popAllowed_; }
  void setPopAllowed(bool allowed) { popAllowed_ = allowed; }

  // Pop-ups: a tap on the barrier closes the route without a value when dismissible (default true).
  bool isBarrierDismissible() const { return barrierDismissible_; }
  void setBarrierDismissible(bool dismissible) { barrierDismissible_ = dismissible; }
  QColor barrierColor() const { return barrierColor_; }
  void setBarrierColor(const QColor& color) { barrierColor_ = color; }
  // Bottom sheets: dragging the sheet down closes it (default true).
  bool isDragToCloseEnabled() const { return dragToClose_; }
  void setDragToCloseEnabled(bool enabled) { dragToClose_ = enabled; }
  // Pop-ups: where the content goes; the default centres dialogs, puts sheets at the bottom (full width
  // up to 640, height following the content up to the whole area) and leaves menus where they are.
  void setPlacement(Placement placement) { placement_ = std::move(placement); }
  QRect placeContent(const QRect& area) const;

  // Removes the route from its navigator with the result, whether or not it is the top route; nothing
  // when it is no longer active.
  void close(const QVariant& result = {});

  bool isCompleted() const;
  // Called once with the result; at once when the route has already completed. Skipped when `context`
  // (if given) is gone by then.
  void onCompleted(const QObject* context, std::function<void(const QVariant&)> callback);
  // The result, awaited. Safe to await after the route object itself is gone.
  QCoro::Task<QVariant> result() const;

 signals:
  // The route became the top route of its navigator, or stopped being it.
  void currentChanged(bool isCurrent);
  void completed(const QVariant& result);
  // A back action, Escape, barrier tap or drag would have closed the route, but it refuses popping: the
  // content may finish its work and close itself.
  void popRefused();

 private:
  friend class Navigator;
  struct Completion;
  void attach(Navigator* navigator);
  void detach();
  // Its navigator is being destroyed: completes without a value from the event loop, then goes.
  void orphan();
  void complete(const QVariant& result);
  void setCurrent(bool current);

  RouteKind kind_;
  RouteSettings settings_;
  QPointer<QWidget> content_;
  Navigator* navigator_ = nullptr;
  bool current_ = false;
  bool popAllowed_ = true;
  bool barrierDismissible_ = true;
  bool dragToClose_ = true;
  // Black at 52 %: reads as a dim over the dark theme's pages too, not only over light ones.
  QColor barrierColor_ = QColor(0, 0, 0, 133);
  Placement placement_;
  std::shared_ptr<Completion> completion_;
};

}  // namespace zota
