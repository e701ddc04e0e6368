/*
 * Works out where the button may sit and where it is drawn, and turns a dropped position back into
 * an anchor. placeFloatingLauncher derives the limits from its input alone;
 * clampFloatingLauncherDrag and dropFloatingLauncher reuse the limits of an earlier result, so
 * that result must belong to the current layer size. No function keeps state between calls.
 */
#include "app/core/launcher/floating_launcher_placement.h"

#include "app/ui/navigation/zota_window_class.h"

#include <algorithm>
#include <limits>

namespace zota {
namespace {

constexpr double kSideMargin = 12;
constexpr double kTopMargin = 10;
constexpr double kBottomMargin = 10;
// Room for the bottom navigation, which only compact windows have.
constexpr double kCompactBottomNavigation = 76;
constexpr double kKeyboardGap = 64;
constexpr double kKeyboardGapWithPanel = 12;
constexpr double kObstacleGap = 12;
constexpr double kSnapDistance = 24;

}  // namespace

FloatingLauncherPlacement placeFloatingLauncher(const FloatingLauncherInput& input) {
  const double size = kFloatingLauncherButtonSize;
  const double w = input.width;
  const double h = input.height;
  const double k = input.keyboardInset;
  const QMarginsF& p = input.safeArea;

  FloatingLauncherPlacement placement;
  placement.minX = std::max(kSideMargin, p.left() + kSideMargin);
  const double rightMargin = std::max(kSideMargin, p.right() + kSideMargin);
  // Never below minX, since std::clamp is undefined when its bounds are reversed. A width of 80
  // gives 80 - 56 - 12 = 12, so the button cannot move sideways.
  placement.maxX = std::max(placement.minX, w - size - rightMargin);
  placement.minY = p.top() + kTopMargin;
  const double bottomNavigation =
      zotaWindowClassForWidth(w) == ZotaWindowClass::compact ? kCompactBottomNavigation : 0;
  placement.maxY0 = std::max(placement.minY, h - p.bottom() - bottomNavigation - kBottomMargin - size);

  const QPointF fallback(placement.minX + (placement.maxX - placement.minX) * input.anchor.x(),
                         placement.minY + (placement.maxY0 - placement.minY) * input.anchor.y());
  const QPointF candidate = input.dragPosition.value_or(fallback);
  const QRectF candidateRect(candidate, QSizeF(size, size));

  double limit = std::numeric_limits<double>::infinity();
  if (k > 0) limit = h - k - (input.panelOpen ? kKeyboardGapWithPanel : kKeyboardGap);
  if (input.panelOpen) {
    if (input.obstacleRect) {
      const QRectF& obstacle = *input.obstacleRect;
      // Tested on the candidate before clamping, so the limit it causes cannot switch the test off
      // again.
      const bool overlapsHorizontally = candidateRect.left() < obstacle.right() + kObstacleGap &&
                                        candidateRect.right() > obstacle.left() - kObstacleGap;
      if (overlapsHorizontally && candidateRect.bottom() > obstacle.top() - kObstacleGap) {
        limit = std::min(limit, obstacle.top() - kObstacleGap);
      }
    } else if (input.obstacleHeight > 0) {
      // Without a rectangle the reserved height counts from the keyboard's top edge, at any x: 800
      // - 100 - 200 = 500.
      limit = std::min(limit, h - k - input.obstacleHeight);
    }
  }
  // The limit is for the button's bottom edge, so its size comes off; minY wins when too little
  // height is left.
  placement.maxY = std::max(placement.minY, std::min(placement.maxY0, limit - size));
  placement.corner = QPointF(std::clamp(candidate.x(), placement.minX, placement.maxX),
                             std::clamp(candidate.y(), placement.minY, placement.maxY));
  return placement;
}

QPointF clampFloatingLauncherDrag(const FloatingLauncherPlacement& last, QPointF position) {
  return QPointF(std::clamp(position.x(), last.minX, last.maxX), std::clamp(position.y(), last.minY, last.maxY0));
}

FloatingLauncherDrop dropFloatingLauncher(const FloatingLauncherPlacement& last, QPointF dragPosition) {
  double x = dragPosition.x();
  if (x <= last.minX + kSnapDistance) {
    x = last.minX;
  } else if (x >= last.maxX - kSnapDistance) {
    x = last.maxX;
  }
  const double y = dragPosition.y();
  const double spanX = last.maxX - last.minX;
  const double spanY = last.maxY0 - last.minY;
  FloatingLauncherDrop drop;
  drop.corner = QPointF(x, y);
  // An axis without room stores 0 instead of dividing by zero. A y outside the area gives a
  // fraction outside 0 to 1, as it is not clamped here.
  drop.anchor = QPointF(spanX > 0 ? (x - last.minX) / spanX : 0, spanY > 0 ? (y - last.minY) / spanY : 0);
  return drop;
}

}  // namespace zota
