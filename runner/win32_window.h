// A top-level window of the runner, shaped like a Win32 window with a window procedure: the native
// window is a top-level QWidget whose events arrive here as WindowMessages, one content view (the
// engine's) fills it, and destroying it can end the program's event loop.
//
// Thread: the UI thread only. The live-window count and the class-registered flag are process-wide
// and used only there. Lifetime: the object owns its native window; closing the window destroys the
// native window (the object stays, with a null handle) and, when quit-when-destroyed is set, posts
// the quit of the event loop with exit code 0.
#pragma once

#include "runner/window_message.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace zota::runner {

class RunnerPlatform;
class NativeWindow;

class Win32Window {
 public:
  explicit Win32Window(RunnerPlatform& platform);
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the hidden top-level window at origin × scale with size × scale (logical pixels, the
  // scale of the monitor nearest the origin) and then the content. False when either fails; a
  // window made before stays until teardown.
  bool createWindow(const QString& title, QPoint origin, QSize size);
  void showNormal();
  // Drops the content and the native window; the last live object also unregisters the class.
  void teardown();
  // Makes content a child filling the client area, with the keyboard focus.
  void attachContentView(QWidget* content);
  void setQuitWhenDestroyed(bool quitWhenDestroyed) { quitWhenDestroyed_ = quitWhenDestroyed; }

  // The native window; null until created and again after it is destroyed.
  QWidget* handle() const;
  QWidget* contentView() const { return content_.data(); }

  // Called for every message of the native window; true when handled (the window then skips its
  // default processing). Public so tests can deliver messages a test display cannot produce.
  virtual bool handleMessage(QWidget* window, WindowMessage& message);

  static int liveWindowCount();
  static bool isWindowClassRegistered();

 protected:
  virtual bool createContent() { return true; }
  virtual void destroyContent() {}
  RunnerPlatform& platform() const { return platform_; }

 private:
  friend class NativeWindow;
  void applyTitleBarTheme(QWidget* window);
  void fillWithContent();

  bool quitWhenDestroyed_ = false;
  QPointer<NativeWindow> window_;
  QPointer<QWidget> content_;
  RunnerPlatform& platform_;
};

}  // namespace zota::runner
