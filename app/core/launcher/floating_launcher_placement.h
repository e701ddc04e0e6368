// Where the floating assistant button sits inside the launcher layer: pure maths over the layer's size, the
// window's insets, the stored anchor and the state of a drag or an open panel.
//
// The free area is [minX, maxX] x [minY, maxY0] for the button's top-left corner; the anchor is a pair of
// fractions of it, so the button keeps its relative place at every window size. The keyboard and an open
// panel's reserved area lower the bottom limit (maxY) only when the corner is drawn, never while dragging.
#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>

#include <optional>

namespace zota {

inline constexpr double kFloatingLauncherButtonSize = 56;

struct FloatingLauncherInput {
  double width = 0;
  double height = 0;
  QMarginsF safeArea;        // the window's safe-area padding
  double keyboardInset = 0;  // bottom inset of the on-screen keyboard, 0 when none
  QPointF anchor{1, 1};      // fractions of the free area
  std::optional<QPointF> dragPosition;
  bool panelOpen = false;
  std::optional<QRectF> obstacleRect;  // layer coordinates
  double obstacleHeight = 0;
};

struct FloatingLauncherPlacement {
  double minX = 0;
  double maxX = 0;
  double minY = 0;
  double maxY0 = 0;  // the free area's bottom, without keyboard or panel
  double maxY = 0;   // the bottom the drawn corner is clamped to
  QPointF corner;    // the button's top-left corner
};

FloatingLauncherPlacement placeFloatingLauncher(const FloatingLauncherInput& input);

// A drag position moved by the pointer, kept inside the free area of the last placement (without the
// keyboard and panel limits).
QPointF clampFloatingLauncherDrag(const FloatingLauncherPlacement& last, QPointF position);

// What a drop stores: the corner after the side-edge snap and its fractions of the last placement's area.
struct FloatingLauncherDrop {
  QPointF corner;
  QPointF anchor;
};
FloatingLauncherDrop dropFloatingLauncher(const FloatingLauncherPlacement& last, QPointF dragPosition);

}  // namespace zota
