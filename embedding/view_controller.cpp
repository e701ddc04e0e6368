#include "embedding/view_controller.h"

#include <QEvent>
#include <QLayout>
#include <QMetaObject>
#include <QResizeEvent>

namespace zota::embedding {

EngineView::EngineView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
}

EngineView::~EngineView() = default;

QWidget* EngineView::rootView() const { return root_.data(); }

int EngineView::framesRendered() const { return frames_; }

void EngineView::setRootView(QWidget* root) {
  if (root_ == root) return;
  if (root_) delete root_.data();
  root_ = root;
  if (!root) return;
  root->setParent(this);
  root->setGeometry(rect());
  root->installEventFilter(this);
  root->show();
  setFocusProxy(root);
  scheduleFrame();
}

void EngineView::scheduleFrame() {
  if (root_ && isVisible()) root_->update();
  if (frameScheduled_) return;
  frameScheduled_ = true;
  QMetaObject::invokeMethod(this, &EngineView::renderFrame, Qt::QueuedConnection);
}

void EngineView::renderFrame() {
  frameScheduled_ = false;
  if (!root_) return;
  if (root_->geometry() != rect()) root_->setGeometry(rect());
  // Qt paints nothing for a hidden widget, so a frame is rendered into our own image; render()
  // polishes the tree and activates its layouts first.
  const qreal ratio = devicePixelRatioF();
  QSize pixels = (QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  root_->render(&image);
  // Once the view is visible its window holds what is shown; a copy kept here would only cost memory.
  frame_ = isVisible() ? QImage() : std::move(image);
  ++frames_;
  emit frameRendered();
}

void EngineView::paintFinished() {
  paintPending_ = false;
  ++frames_;
  emit frameRendered();
}

bool EngineView::eventFilter(QObject* watched, QEvent* event) {
  // The paint has not happened yet when the filter sees it; the frame counts once the event loop
  // comes back, after the whole tree has painted.
  if (watched == root_ && event->type() == QEvent::Paint && isVisible() && !paintPending_) {
    paintPending_ = true;
    QMetaObject::invokeMethod(this, &EngineView::paintFinished, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void EngineView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  frame_ = QImage();
}

void EngineView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (root_) root_->setGeometry(rect());
}

ViewController::ViewController(QSize size, const EngineProject& project) {
  auto* view = new EngineView;
  const qreal ratio = view->devicePixelRatioF();
  view->resize((QSizeF(size) / ratio).toSize());
  auto engine = std::make_unique<Engine>(project, view);
  if (!engine->run()) {
    engine.reset();
    delete view;
    return;
  }
  view_ = view;
  engine_ = std::move(engine);
}

ViewController::~ViewController() {
  engine_.reset();
  delete view_.data();
}

Engine* ViewController::engine() const { return engine_.get(); }

EngineView* ViewController::view() const { return view_.data(); }

void ViewController::forceRedraw() {
  if (view_) view_->scheduleFrame();
}

bool ViewController::handleTopLevelWindowEvent(QEvent* event) {
  // Qt already routes input, focus and DPI changes to the view; nothing needs taking over here.
  Q_UNUSED(event);
  return false;
}

}  // namespace zota::embedding

#include "moc_view_controller.cpp"
