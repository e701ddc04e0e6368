// The screen pattern: a state object holds what a screen (or a stateful control) shows and its
// operations, and notifies; the screen's widgets render from it.
//
//   class InboxState : public ScreenState { ... void setFilter(f) { if (assignIfChanged(filter_, f))
//     notifyChanged(); } };
//   class InboxView : public QWidget {
//     InboxView() : state_(new InboxState(this)) { bindScreenState(this, state_, [this] { render(); }); }
//   };
//
// Rendering: bindScreenState renders once at once, then again whenever the state notifies and whenever
// the view receives QEvent::LanguageChange (a new UI language, app_text_scope.h) or QEvent::StyleChange
// (a new theme, app_theme.h): one path updates the view for data, language and theme alike. A view whose
// widgets all take their colours from the theme themselves (tone pickers, painted colours) can skip the
// theme's render: building its widgets again would only give them the colours they take anyway.
//
// Construction: every flag false, every counter 0, every list empty; objects that need no context
// (timers, text and scroll controllers, keys) are made at once; what needs the view's context or inputs
// is made on first use ("late").
// Disposal (dispose(), also run by the destructor, idempotent): the generation is raised first, so that
// results of work started earlier are dropped; then the registered releases run, last first — listeners
// on services (connections made with listen()), registrations held by shared objects, channel handlers,
// native resources; the state never disposes a service it only observes. A release that would change
// another view while the tree is torn down goes through releaseAfterFrame(). A disposed state never
// notifies again.
// Update with new inputs: compare the inputs that derived state depends on (assignIfChanged) and reset
// the derived state or restart what the inputs drive only when they differ.
// Asynchronous work: capture an AliveGuard (alive_guard.h) before the first co_await and check it after
// every co_await before touching the state or its view. UI thread only.
#pragma once

#include "app/base/generation_guard.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <vector>

class QWidget;

namespace zota {

class ScreenState : public QObject {
  Q_OBJECT

 public:
  explicit ScreenState(QObject* parent = nullptr);
  ~ScreenState() override;

  bool isDisposed() const { return disposed_; }
  void dispose();

  GenerationGuard::Token generation() const { return generation_.token(); }
  bool isCurrent(GenerationGuard::Token token) const { return !disposed_ && generation_.isCurrent(token); }
  // Drops the results of work started so far (for example when the screen's account changed).
  GenerationGuard::Token advanceGeneration() { return generation_.advance(); }

  // Runs at disposal, in reverse order of registration.
  void addRelease(std::function<void()> release);
  // Runs after the frame in which the state is disposed.
  void releaseAfterFrame(std::function<void()> release);

  // Connects to a service's signal for the state's lifetime; the connection is dropped at disposal.
  template <typename Sender, typename Signal, typename Slot>
  QMetaObject::Connection listen(Sender* sender, Signal signal, Slot&& slot) {
    QMetaObject::Connection connection = connect(sender, signal, this, std::forward<Slot>(slot));
    addRelease([connection] { QObject::disconnect(connection); });
    return connection;
  }

  // Stores the value when it differs; returns whether it did.
  template <typename T, typename U>
  static bool assignIfChanged(T& field, U&& value) {
    if (field == value) return false;
    field = std::forward<U>(value);
    return true;
  }

 signals:
  void changed();
  void disposed();

 protected:
  // Tells the views; nothing once disposed.
  void notifyChanged();

 private:
  GenerationGuard generation_;
  bool disposed_ = false;
  std::vector<std::function<void()>> releases_;
};

// Renders `view` from the state now and on every notification, language change and theme change,
// until either is destroyed or the state is disposed.
enum class ScreenThemeRender { render, widgetsRestyleThemselves };
void bindScreenState(QWidget* view, ScreenState* state, std::function<void()> render,
                     ScreenThemeRender onTheme = ScreenThemeRender::render);

}  // namespace zota
