// Owns an engine and the view it renders into. The view is a plain QWidget that the window embeds.
//
// A "frame" is one complete layout and render of the root view into the view's backing image; the
// engine produces one when the root view is attached and whenever a redraw is requested, and its
// next-frame callback fires after it. Once the view is visible, ordinary paints of the root count as
// frames too.
//
// Ownership: the controller owns the engine and the view. The window may reparent the view into
// itself; the controller deletes the view when it is destroyed, unless the window already did. The
// engine deletes the app's root view before it ends, so the app never outlives its messenger.
#pragma once

#include "embedding/engine.h"

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <memory>

namespace zota::embedding {

class EngineView : public QWidget {
  Q_OBJECT
 public:
  explicit EngineView(QWidget* parent = nullptr);
  ~EngineView() override;
  // The app's root view, a child that always fills this view; null until the app attaches one.
  QWidget* rootView() const;
  int framesRendered() const;
  // The last frame rendered into the backing image while the view was hidden (null before the first, and
  // once the view has been shown).
  const QImage& lastFrame() const { return frame_; }

 Q_SIGNALS:
  // After every frame.
  void frameRendered();

 private:
  friend class Engine;
  friend class ViewController;
  // Takes ownership of root (deleting a previous root) and schedules a frame.
  void setRootView(QWidget* root);
  // Coalesced: many requests before the event loop runs make one frame.
  void scheduleFrame();
  void renderFrame();
  void paintFinished();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  QPointer<QWidget> root_;
  QImage frame_;
  bool frameScheduled_ = false;
  bool paintPending_ = false;
  int frames_ = 0;
};

class ViewController {
 public:
  // size: the view's size in physical pixels.
  ViewController(QSize size, const EngineProject& project);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // Both null when the engine could not be created or run (the reason went to stderr).
  Engine* engine() const;
  EngineView* view() const;
  // Asks for a frame even when nothing changed (the frame follows once a root view is attached).
  void forceRedraw();
  // The embedding's own handling of top-level window events; true when it consumed the event.
  bool handleTopLevelWindowEvent(QEvent* event);

 private:
  QPointer<EngineView> view_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace zota::embedding
