#include "app/ui/state/screen_state.h"

#include "app/ui/navigation/post_frame.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace zota {
namespace {

// Lives as a child of the view: renders on the view's language and theme events.
class ScreenRenderBinding : public QObject {
 public:
  ScreenRenderBinding(QWidget* view, ScreenState* state, std::function<void()> render, ScreenThemeRender onTheme)
      : QObject(view), state_(state), render_(std::move(render)), onTheme_(onTheme) {
    view->installEventFilter(this);
    connect(state, &ScreenState::changed, this, [this] { renderNow(); });
    connect(state, &ScreenState::disposed, this, [this] { state_ = nullptr; });
  }

  void renderNow() {
    if (state_ && !state_->isDisposed()) render_();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool theme = event->type() == QEvent::StyleChange && onTheme_ == ScreenThemeRender::render;
    if (watched == parent() && (event->type() == QEvent::LanguageChange || theme)) renderNow();
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<ScreenState> state_;
  std::function<void()> render_;
  ScreenThemeRender onTheme_;
};

}  // namespace

ScreenState::ScreenState(QObject* parent) : QObject(parent) {}

ScreenState::~ScreenState() { dispose(); }

void ScreenState::dispose() {
  if (disposed_) return;
  generation_.advance();
  disposed_ = true;
  auto releases = std::move(releases_);
  releases_.clear();
  for (auto it = releases.rbegin(); it != releases.rend(); ++it) (*it)();
  emit disposed();
}

void ScreenState::addRelease(std::function<void()> release) {
  if (!release) return;
  if (disposed_) {
    release();
    return;
  }
  releases_.push_back(std::move(release));
}

void ScreenState::releaseAfterFrame(std::function<void()> release) {
  if (!release) return;
  addRelease([release = std::move(release)]() mutable { addPostFrameCallback(nullptr, std::move(release)); });
}

void ScreenState::notifyChanged() {
  if (!disposed_) emit changed();
}

void bindScreenState(QWidget* view, ScreenState* state, std::function<void()> render, ScreenThemeRender onTheme) {
  if (!view || !state || !render) return;
  auto* binding = new ScreenRenderBinding(view, state, std::move(render), onTheme);
  binding->renderNow();
}

}  // namespace zota

#include "moc_screen_state.cpp"
