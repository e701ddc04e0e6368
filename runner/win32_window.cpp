#include "runner/win32_window.h"

#include "runner/platform/runner_platform.h"
#include "runner/window_metrics.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWindow>

namespace zota::runner {
namespace {

int liveWindows = 0;
bool windowClassRegistered = false;

}  // namespace

// The native window: turns Qt's events into WindowMessages for its owner, the way a window
// procedure hands messages to the object stored in the window's user data.
class NativeWindow final : public QWidget {
 public:
  explicit NativeWindow(Win32Window* owner) : owner_(owner) {
    // Only our own destroy path may end the program; Qt must not quit behind it.
    setAttribute(Qt::WA_QuitOnClose, false);
  }

  void detach() { owner_ = nullptr; }

  // The system offers no "minimum size" query under Qt, so it is asked at creation and whenever
  // the DPI changes.
  void dispatchMinMaxInfo() {
    WindowMessage message{WindowMessage::Kind::getMinMaxInfo};
    dispatch(message);
  }

  void trackDpi(int dpi) {
    dpi_ = dpi;
    if (QWindow* handle = windowHandle()) {
      QObject::connect(handle, &QWindow::screenChanged, this, [this] { screenChanged(); });
    }
  }

 protected:
  // A message the owner consumed skips Qt's own processing (for a close: the window stays). Handled
  // size and activation messages return false, so Qt's bookkeeping for them still runs.
  bool event(QEvent* event) override {
    WindowMessage message{kindOf(event), event};
    if (owner_ && owner_->handleMessage(this, message)) {
      if (event->type() == QEvent::Close) event->ignore();
      return true;
    }
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::Close && event->isAccepted() && owner_) destroyNativeWindow();
    return result;
  }

  bool nativeEvent(const QByteArray& eventType, void* native, qintptr* result) override {
    WindowMessage message;
    if (owner_ && owner_->platform_.translateNativeMessage(eventType, native, message)) dispatch(message);
    return QWidget::nativeEvent(eventType, native, result);
  }

 private:
  static WindowMessage::Kind kindOf(QEvent* event) {
    switch (event->type()) {
      case QEvent::Close: return WindowMessage::Kind::close;
      case QEvent::Resize: return WindowMessage::Kind::size;
      case QEvent::WindowActivate: return WindowMessage::Kind::activate;
      case QEvent::ApplicationFontChange: return WindowMessage::Kind::fontChange;
      default: return WindowMessage::Kind::other;
    }
  }

  void dispatch(WindowMessage& message) {
    if (owner_) owner_->handleMessage(this, message);
  }

  // The close was accepted: the window is destroyed, as the default processing of a close does.
  void destroyNativeWindow() {
    WindowMessage message{WindowMessage::Kind::destroy};
    dispatch(message);
    detach();
    deleteLater();
  }

  void screenChanged() {
    if (!owner_) return;
    const int dpi = owner_->platform_.dpiForWindow(this);
    if (dpi == dpi_) return;
    dpi_ = dpi;
    // Qt keeps the logical geometry across monitors; the rectangle the system suggests is that
    // geometry at the new DPI.
    const QRect logical = geometry();
    WindowMessage message{WindowMessage::Kind::dpiChanged};
    message.suggestedGeometry = QRect(toPhysical(logical.topLeft(), dpi), toPhysical(logical.size(), dpi));
    dispatch(message);
    dispatchMinMaxInfo();
  }

  Win32Window* owner_;
  int dpi_ = baseDpi;
};

Win32Window::Win32Window(RunnerPlatform& platform) : platform_(platform) { ++liveWindows; }

Win32Window::~Win32Window() {
  --liveWindows;
  teardown();
}

int Win32Window::liveWindowCount() { return liveWindows; }

bool Win32Window::isWindowClassRegistered() { return windowClassRegistered; }

QWidget* Win32Window::handle() const { return window_.data(); }

bool Win32Window::createWindow(const QString& title, QPoint origin, QSize size) {
  teardown();
  // Qt has no window classes; the flag keeps their life cycle (first window to last object).
  windowClassRegistered = true;

  const int dpi = platform_.monitorDpiAt(origin);
  auto* window = new NativeWindow(this);
  window->setWindowTitle(title);
  platform_.setPhysicalGeometry(window, QRect(toPhysical(origin, dpi), toPhysical(size, dpi)));
  // The platform window exists from here on, still hidden.
  window->winId();
  if (!window->windowHandle()) {
    window->detach();
    delete window;
    return false;
  }
  platform_.enableNonClientDpiScaling(window);
  window_ = window;
  window->trackDpi(platform_.dpiForWindow(window));
  window->dispatchMinMaxInfo();

  applyTitleBarTheme(window);
  platform_.watchColorScheme(window, [this, window] {
    if (window_ != window) return;
    WindowMessage message{WindowMessage::Kind::colorizationColorChanged};
    handleMessage(window, message);
  });
  return createContent();
}

void Win32Window::showNormal() {
  if (window_) window_->showNormal();
}

void Win32Window::teardown() {
  destroyContent();
  if (NativeWindow* window = window_.data()) {
    window_ = nullptr;
    window->detach();
    delete window;
  }
  if (liveWindows == 0 && windowClassRegistered) windowClassRegistered = false;
}

void Win32Window::attachContentView(QWidget* content) {
  content_ = content;
  if (!window_ || !content) return;
  content->setParent(window_);
  fillWithContent();
  content->show();
  content->setFocus();
}

void Win32Window::fillWithContent() {
  if (!window_ || !content_) return;
  content_->setGeometry(window_->rect());
  content_->update();
}

bool Win32Window::handleMessage(QWidget* window, WindowMessage& message) {
  switch (message.kind) {
    case WindowMessage::Kind::destroy:
      window_ = nullptr;
      teardown();
      if (quitWhenDestroyed_) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
      }
      return true;
    case WindowMessage::Kind::size:
      fillWithContent();
      return false;
    case WindowMessage::Kind::activate:
      if (content_) content_->setFocus();
      return false;
    case WindowMessage::Kind::getMinMaxInfo:
      platform_.setMinimumPhysicalSize(window, minimumPhysicalSize(platform_.dpiForWindow(window)));
      return true;
    case WindowMessage::Kind::dpiChanged:
      platform_.setPhysicalGeometry(window, message.suggestedGeometry);
      return true;
    case WindowMessage::Kind::colorizationColorChanged:
      applyTitleBarTheme(window);
      return true;
    default:
      return false;
  }
}

void Win32Window::applyTitleBarTheme(QWidget* window) {
  const auto light = platform_.appsUseLightTheme();
  if (!light) return;
  platform_.setDarkTitleBar(window, *light == 0);
}

}  // namespace zota::runner
