// Overlay: widgets floating above a host's content — toasts, the floating launcher, notices, and the
// dialogs and sheets of a navigator.
//
// Every top-level window has one overlay over its whole area, created on first use; every Navigator has
// its own over the navigator's area. The root overlay of a widget is the window's, unless the widget lies
// inside a root host: the root view makes its route stack one, so what the routes raise there (toasts)
// stays inside the layers laid around the routes, under the lock screen. Entries are child widgets of the host, kept
// above the host's other children in insertion order and placed again whenever the host is resized or
// relayout() is called. An entry without a placement fills the host. Only the entries themselves take
// mouse input; the rest of the host stays usable.
//
// The overlay does not own the meaning of its entries: remove() takes an entry out (hidden at once,
// deleted later); an entry deleted by its owner leaves the overlay by itself. UI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class QWidget;

namespace zota {

class Overlay : public QObject {
  Q_OBJECT

 public:
  // Where an entry goes, given the host's rectangle (host coordinates) and the entry.
  using Placement = std::function<QRect(const QRect& hostRect, QWidget* entry)>;

  // The overlay over `host`, created on first use; it lives as long as the host.
  static Overlay* forHost(QWidget* host);
  // The nearest overlay at or above `context` (a navigator's, else the window's); nullptr without context.
  static Overlay* of(const QWidget* context);
  // The root overlay of `context`: the overlay of the outermost root host above it, else of its window.
  // nullptr without context.
  static Overlay* rootOf(const QWidget* context);
  // Makes `host` a root host and returns its overlay.
  static Overlay* makeRootHost(QWidget* host);
  // The overlay whose host is `host`, if one was made.
  static Overlay* existingFor(const QWidget* host);

  QWidget* host() const { return host_; }

  // Reparents the entry into the host, places it, shows it and raises it above every other entry.
  void insert(QWidget* entry, Placement placement = {});
  // Hides the entry at once and deletes it later; nothing when it is not an entry of this overlay.
  void remove(QWidget* entry);
  bool contains(const QWidget* entry) const;
  QList<QWidget*> entries() const;

  // Places every entry again (after its preferred size changed, for example).
  void relayout();
  void relayout(QWidget* entry);

 signals:
  void entriesChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit Overlay(QWidget* host);
  struct Entry {
    QPointer<QWidget> widget;
    Placement placement;
  };
  void restack();
  void scheduleRestack();
  void forget(QObject* widget);

  QWidget* host_;
  QList<Entry> entries_;
  bool restackScheduled_ = false;
};

}  // namespace zota
