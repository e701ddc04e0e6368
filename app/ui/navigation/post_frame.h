// Post-frame callbacks: run once after the current event has been handled and the pending repaint and
// layout work of the frame has gone through.
//
// Callbacks are queued behind a low-priority event, so they run after the normal-priority events posted
// so far (layout requests, queued calls) and after the window's paint request. Callbacks added while the
// queue runs wait for the next frame. A callback whose context object is gone is skipped. UI thread only.
#pragma once

#include <QObject>

#include <functional>

namespace zota {

void addPostFrameCallback(const QObject* context, std::function<void()> callback);

// Runs every callback queued so far, now (tests and shutdown; callbacks added meanwhile run too).
void flushPostFrameCallbacks();

}  // namespace zota
