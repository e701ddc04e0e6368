// Owns an engine and the view it renders into. The view is a plain QWidget that the window embeds.
//
// A "frame" is one complete layout and render of the root view into the view's backing image; the
// engine produces one when the root view is attached and whenever a redraw is requested, and its
// next-frame callback fires after it. Once the window is visible, ordinary paints count as frames.
#pragma once

#include "embedding/engine.h"

#include <QSize>
#include <QWidget>

#include <memory>

namespace zota::embedding {

class EngineView : public QWidget {
  Q_OBJECT
 public:
  explicit EngineView(QWidget* parent = nullptr);
  QWidget* rootView() const;
  int framesRendered() const;
  // Signals after every frame.
 Q_SIGNALS:
  void frameRendered();

 private:
  friend class Engine;
  friend class ViewController;
  void setRootView(QWidget* root);
  void scheduleFrame();
  void renderFrame();
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  QWidget* root_ = nullptr;
  bool frameScheduled_ = false;
  int frames_ = 0;
};

class ViewController {
 public:
  // size: the view's size in physical pixels.
  ViewController(QSize size, const EngineProject& project);
  ~ViewController();

  // Null when the engine could not be created or run (the reason went to stderr).
  Engine* engine() const;
  EngineView* view() const;
  // Asks for a frame even when nothing changed.
  void forceRedraw();
  // The embedding's own handling of top-level window events; true when it consumed the event.
  bool handleTopLevelWindowEvent(QEvent* event);

 private:
  std::unique_ptr<EngineView> view_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace zota::embedding
