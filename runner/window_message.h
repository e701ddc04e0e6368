// A top-level window message as the runner's windows handle it: the Qt event it came from (or none
// for messages the window or the platform makes up), sorted into the kinds the windows act on.
#pragma once

#include <QRect>

class QEvent;

namespace zota::runner {

struct WindowMessage {
  enum class Kind {
    close,                     // the user or the system asks the window to close
    destroy,                   // the window is going away
    size,                      // the client area changed size
    activate,                  // the window became the active one
    getMinMaxInfo,             // the minimum tracking size is wanted
    dpiChanged,                // the window moved to a monitor with another DPI
    colorizationColorChanged,  // the desktop colour scheme changed
    fontChange,                // the system fonts changed
    other,
  };

  Kind kind = Kind::other;
  QEvent* event = nullptr;
  // dpiChanged: the rectangle to move to, physical pixels.
  QRect suggestedGeometry;
};

}  // namespace zota::runner
